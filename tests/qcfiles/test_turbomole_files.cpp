// Turbomole coord, gradient and basis files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "support/memory_cap.h"
#include "qcfiles/qvk_rbas.h"
#include "qcfiles/qvk_rgrad.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

namespace fs = std::filesystem;
using qvk::molecule_t;
using qvk::test::to_stderr;

// The alias's name ends in DeathTest, so googletest runs the death tests of this file before the
// others, while both share the same fixture and its write, fixture and slurp helpers.
class TurbomoleFiles : public qvk::test::InTempDir {};
using TurbomoleFilesDeathTest = TurbomoleFiles;

// ---- coord ----------------------------------------------------------------

TEST_F(TurbomoleFiles, CoordGroupWithFlagsLowerCaseAndBlankLines) {
  // The input mixes lower-case symbols, a flag after "$coord" (natoms=4), a blank line, a Fortran
  // D exponent and a word after the symbol ("h f"); three atoms are expected, so the blank line
  // yields no atom and natoms is not taken as the count.
  write("mycoord",
        "$title\nwater\n$coord   natoms=4\n"
        "   0.0  0.0  0.5   cl\n"
        "\n"
        "   1.0 -2.0  3.0D-01  h f\n"
        "  -1.5E+00 0 0  d\n"
        "$end\n");
  molecule_t mol;
  qvk::read_tm_coord("mycoord", mol);
  ASSERT_EQ(mol.size(), 3u);
  EXPECT_EQ(mol[0].symbol, "CL");
  EXPECT_EQ(mol[0].nucl_charge, 17);
  EXPECT_EQ(mol[0].mass, 34.96885271);
  EXPECT_EQ(mol[1].symbol, "H");
  // Compared exactly: "3.0D-01" must parse to the same double as the literal 0.3.
  EXPECT_EQ(mol[1].cartcoord, (std::array<double, 3>{1.0, -2.0, 0.3}));  // bohr, unchanged
  // The symbol d becomes D with nuclear charge 1 but its own mass, distinct from the entry for H.
  EXPECT_EQ(mol[2].symbol, "D");
  EXPECT_EQ(mol[2].nucl_charge, 1);
  EXPECT_EQ(mol[2].mass, 2.014101778);
  EXPECT_EQ(mol[2].cartcoord[0], -1.5);
}

TEST_F(TurbomoleFilesDeathTest, CoordFilesThatCannotBeRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"$title\n$end\n", "No \\$coord data group in file coord"},
      {"$coord\n 0 0 0 o\n", "not closed by a line beginning with \"\\$\".*file coord, line 1"},
      {"$coord\n 0 0 o\n$end\n", "three coordinates and an element symbol.*line 2"},
      {"$coord\n 0 0 0\n$end\n", "three coordinates and an element symbol.*line 2"},
  };
  for (const auto& [text, message] : cases) {
    write("coord", text);
    molecule_t mol;
    // The comma expression puts to_stderr and the reader into the one statement that EXPECT_EXIT
    // runs in the child process.
    EXPECT_EXIT((to_stderr(), qvk::read_tm_coord("coord", mol)), ::testing::ExitedWithCode(1), message);
  }
}

TEST_F(TurbomoleFiles, WriteCoordLayoutAndRoundTrip) {
  molecule_t mol(2);
  mol[0].cartcoord = {0.0, 0.0, 1.5};
  mol[0].symbol = "H";
  mol[1].cartcoord = {-12.25, 3.0000000001, 123456.75};
  mol[1].symbol = "CL";
  // The exact comparison below proves the old content is replaced entirely, not overwritten in
  // front of leftover text.
  write("coord", "old content that must go\n");
  qvk::write_tm_coord("coord", mol);
  // (3F18.10,5X,A2), counted by hand.
  EXPECT_EQ(slurp("coord"),
            "$coord\n"
            "      0.0000000000      0.0000000000      1.5000000000     H \n"
            "    -12.2500000000      3.0000000001 123456.7500000000     CL\n"
            "$end\n");
  // A coordinate that large is no molecule's: the reader refuses it.
  const auto read_far = [] {
    qvk::test::to_stderr();
    molecule_t far;
    qvk::read_tm_coord("coord", far);
  };
  EXPECT_EXIT(read_far(), ::testing::ExitedWithCode(1), "coord, line 3: the coordinate 123456.75 lies far outside");
  // A value the reader accepts; ten decimals hold .75 exactly, so the round trip is compared with
  // EXPECT_EQ.
  mol[1].cartcoord[2] = -9999.75;
  qvk::write_tm_coord("coord", mol);
  molecule_t back;
  qvk::read_tm_coord("coord", back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].cartcoord, mol[1].cartcoord);
  EXPECT_EQ(back[1].symbol, "CL");
  // After two writes, only coord is in the directory.
  for (const auto& e : fs::directory_iterator(".")) EXPECT_EQ(e.path().filename(), "coord");  // no temporary left
}

// ---- gradient -----------------------------------------------------------------

TEST_F(TurbomoleFiles, GradientKeepsTheLastCompleteCycle) {
  fixture("gradient.truncated", "gradient");
  double energy = 0.0;
  // The 7.0 fill and status 99 make any element or status the reader fails to set visible.
  std::vector<double> grad(9, 7.0);
  int status = 99;
  qvk::read_gradient(energy, grad, status);
  EXPECT_EQ(status, 0);
  // The exact comparison requires the parsed text to give the same double as this literal.
  EXPECT_EQ(energy, -74.9659012173);  // cycle 2; cycle 3 is cut off
  const std::vector<double> cycle2 = {0.0, 0.0, -0.5125e-2, 0.0, -0.375e-2, 0.25625e-2, 0.0, 0.375e-2, 0.25625e-2};
  // EXPECT_DOUBLE_EQ allows a few units in the last place, since these values are parsed from
  // text.
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(grad[i], cycle2[i]) << i;
}

TEST_F(TurbomoleFiles, GradientStatusWithoutFileOrCompleteBlock) {
  struct gcase {
    const char* what;
    const char* fixture;  // nullptr: no file
    std::size_t n;        // size of grad
    int status;
  };
  // Status -1 means no file, -2 means no complete block. A block whose atom count differs from
  // grad.size()/3 counts as incomplete whether the file holds more atoms or fewer: 9 values
  // against 6 or 12.
  const gcase cases[] = {
      {"no file", nullptr, 9, -1},
      {"only a cut-off block", "gradient.nocomplete", 9, -2},
      {"three atoms in the file, two expected", "gradient.truncated", 6, -2},
      {"three atoms in the file, four expected", "gradient.truncated", 12, -2},
  };
  for (const gcase& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file before each case keeps one case's fixture from being read by the next,
    // above all by the no-file case.
    fs::remove("gradient");
    if (c.fixture) fixture(c.fixture, "gradient");
    double energy = 42.0;
    std::vector<double> grad(c.n, 7.0);
    int status = 99;
    qvk::read_gradient(energy, grad, status);
    EXPECT_EQ(status, c.status);
    // Even on failure, grad is zeroed while energy stays as it was.
    EXPECT_EQ(energy, 42.0);  // no complete block: untouched
    EXPECT_EQ(grad, std::vector<double>(c.n, 0.0));
    // The reader neither creates nor deletes the gradient file.
    EXPECT_EQ(fs::exists("gradient"), c.fixture != nullptr);
  }
}

// Cycle 2 has its coordinate line but no gradient line before cycle 3 starts. The reader still
// takes cycle 3, the last complete one, for a grad of size 3, that is, one atom.
TEST_F(TurbomoleFiles, GradientBlockCutShortByTheNextCycle) {
  write("gradient",
        "$grad\n"
        "  cycle =      1    SCF energy =   -1.5   |dE/dxyz| =  0.1\n"
        "  0.0 0.0 0.0 h\n"
        "  0.1D0 0.2D0 0.3D0\n"
        "  cycle =      2    SCF energy =   -2.5   |dE/dxyz| =  0.1\n"
        "  0.0 0.0 0.1 h\n"
        "  cycle =      3    SCF energy =   -3.5   |dE/dxyz| =  0.1\n"
        "  0.0 0.0 0.2 h\n"
        "  0.4 0.5 0.6\n"
        "$end\n");
  double energy = 0.0;
  std::vector<double> grad(3);
  int status = 0;
  qvk::read_gradient(energy, grad, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(energy, -3.5);
  EXPECT_EQ(grad, (std::vector<double>{0.4, 0.5, 0.6}));
}

// ---- basis --------------------------------------------------------------------

TEST_F(TurbomoleFiles, BasisSetsWithCommentsUpperCaseTypesAndAGap) {
  fixture("basis", "basis");
  std::vector<qvk::basis_set_rec> basis;
  qvk::read_tm_bas(basis);
  ASSERT_EQ(basis.size(), 2u);

  const auto& h = basis[0];
  EXPECT_EQ(h.setname, "h def-SV(P)");
  EXPECT_EQ(h.charge, 1);
  ASSERT_EQ(h.basset.size(), 2u);
  // lqn counts from 1 for s: s is 1, p is 2.
  EXPECT_EQ(h.basset[0].lqn, 1);
  EXPECT_EQ(h.basset[1].lqn, 2);
  ASSERT_EQ(h.basset[0].con.size(), 2u);
  EXPECT_EQ(h.basset[0].con[0].expo, (std::vector<double>{13.010701, 1.9622572, 0.44453796}));
  EXPECT_EQ(h.basset[0].con[0].coef, (std::vector<double>{0.019682158, 0.13796524, 0.47831935}));
  EXPECT_EQ(h.basset[0].con[1].expo, (std::vector<double>{0.12194962}));
  ASSERT_EQ(h.basset[1].con.size(), 1u);
  EXPECT_EQ(h.basset[1].con[0].expo, (std::vector<double>{0.8}));

  const auto& o = basis[1];
  EXPECT_EQ(o.charge, 8);
  ASSERT_EQ(o.basset.size(), 3u);  // s and d, with an empty p between
  EXPECT_EQ(o.basset[0].con.size(), 1u);
  EXPECT_EQ(o.basset[0].con[0].coef, (std::vector<double>{-0.53431809926e-2, -0.39890039230e-1}));
  // A shell without contractions keeps its place, so basset[k] still has lqn k+1 across the gap.
  EXPECT_TRUE(o.basset[1].con.empty());
  EXPECT_EQ(o.basset[1].lqn, 2);
  ASSERT_EQ(o.basset[2].con.size(), 2u);
  EXPECT_EQ(o.basset[2].con[1].expo, (std::vector<double>{0.4}));
  // read_tm_bas also leaves a file fort.43 in the working directory.
  EXPECT_TRUE(fs::exists("fort.43"));
}

TEST_F(TurbomoleFilesDeathTest, BasisFilesThatCannotBeUsed) {
  const std::string set_h = "*\nh test\n*\n";
  const std::pair<std::string, const char*> cases[] = {
      {"$basis\n" + set_h + "  1 s\n 1.0 1.0\n  1 p\n 1.0 1.0\n  1 s\n 0.5 1.0\n*\n$end\n",
       "Sort basis functions in ascending order of l-quantum numbers.*line 9"},
      {"$basis\n" + set_h + "  2 sp\n 1.0 1.0 1.0\n 0.5 1.0 1.0\n*\n$end\n", "sp can't be used"},
      {"$basis\n$ecp\n" + set_h + "  1 s\n 1.0 1.0\n*\n$end\n", "No basis sets found !"},
      {"$basis\n" + set_h + "  2 s\n 1.0 1.0\n*\n$end\n", "exponent and a coefficient.*line 7"},
      {"$basis\n" + set_h + "  1 s\n 1.0 1.0\n$end\n", "Basis set not complete: h test.*line 3"},
      {"$basis\n" + set_h + "  1 x\n 1.0 1.0\n*\n$end\n", "getbas: unknown basis set type x.*Basis set not complete"},
  };
  for (const auto& [text, message] : cases) {
    write("basis", text);
    std::vector<qvk::basis_set_rec> basis;
    EXPECT_EXIT((to_stderr(), qvk::read_tm_bas(basis)), ::testing::ExitedWithCode(1), message);
  }
  // The removal runs in the child, so read_tm_bas finds no file named basis.
  EXPECT_EXIT((to_stderr(), fs::remove("basis"), qvk::read_tm_bas(*new std::vector<qvk::basis_set_rec>)),
              ::testing::ExitedWithCode(1), "file basis does not exist");
}

// The primitive count of a contraction header sizes the contraction: a
// count that the lines after the header cannot hold is refused at its line,
// under a memory cap that an array sized from it would break.
std::string one_contraction(const std::string& count, int primitives) {
  std::string text = "$basis\n*\nh test\n*\n" + count + "  s\n";  // the header is line 5
  for (int p = 1; p <= primitives; ++p) text += "  " + std::to_string(p) + ".0  0.5\n";
  // With two primitives, four lines follow the header: two primitives, "*" and "$end". That
  // matches the "only 4 lines" of the messages below.
  return text + "*\n$end\n";
}

TEST_F(TurbomoleFilesDeathTest, PrimitiveCountsBeyondTheFile) {
  const std::pair<std::string, const char*> cases[] = {
      {one_contraction("   " + std::string(20, '9'), 2),
       "announces 99999999999999999999 primitives.*only 4 lines follow it.*file basis, line 5"},
      {one_contraction("   5", 2), "announces 5 primitives.*only 4 lines follow it.*file basis, line 5"},
      // Within the file, but the closing lines are no primitives.
      {one_contraction("   4", 2), "exponent and a coefficient.*file basis, line 8"},
  };
  for (const auto& [text, message] : cases) {
    write("basis", text);
    std::vector<qvk::basis_set_rec> basis;
    // The cap is set in the child only, right before the reader, so the parent test process keeps
    // its full address space.
    EXPECT_EXIT((to_stderr(), qvk::test::cap_memory(), qvk::read_tm_bas(basis)), ::testing::ExitedWithCode(1),
                message)
        << text;
  }
}

TEST_F(TurbomoleFiles, ContractionOfManyPrimitivesIsReadWhole) {
  // The header's count and the lines written agree: 40 primitives.
  write("basis", one_contraction("  40", 40));
  std::vector<qvk::basis_set_rec> basis;
  qvk::read_tm_bas(basis);
  ASSERT_EQ(basis.size(), 1u);
  ASSERT_EQ(basis[0].basset.size(), 1u);
  ASSERT_EQ(basis[0].basset[0].con.size(), 1u);
  const auto& con = basis[0].basset[0].con[0];
  ASSERT_EQ(con.expo.size(), 40u);
  EXPECT_EQ(con.expo.front(), 1.0);
  EXPECT_EQ(con.expo.back(), 40.0);
  EXPECT_EQ(con.coef.back(), 0.5);
}

// The inputs that once broke the reader (fuzz/regressions/fuzz_structures,
// whose first byte picks the reader: 6 the basis file) stop with a message
// naming the file and the line.
TEST_F(TurbomoleFilesDeathTest, FuzzRegressionInputs) {
  // The pattern 8{20}\.\.\. expects the reported count cut to twenty eights followed by "...".
  const std::pair<const char*, const char*> cases[] = {
      {"basis-contraction-count-oom", "announces 8{20}\\.\\.\\. primitives.*file basis, line 10"},
  };
  for (const auto& [name, message] : cases) {
    const std::string input =
        qvk::test::slurp(fs::path(QVK_SOURCE_DIR) / "fuzz" / "regressions" / "fuzz_structures" / name);
    // Checked first, since input[0] is read next.
    ASSERT_FALSE(input.empty()) << name;
    ASSERT_EQ(input[0] % 8, 6) << name << " is no basis file";
    // The selector byte is dropped, so the line numbers in the messages count lines of the
    // remaining text.
    write("basis", input.substr(1));
    std::vector<qvk::basis_set_rec> basis;
    EXPECT_EXIT((to_stderr(), qvk::test::cap_memory(), qvk::read_tm_bas(basis)), ::testing::ExitedWithCode(1),
                message)
        << name;
  }
}

}  // namespace
