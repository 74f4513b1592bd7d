// qvk from start to end on fixtures of analytic harmonic force fields: the
// wavenumbers in qvk.out against numpy's diagonalisation of the model's
// mass-weighted Hessian, the modes per irreducible representation against
// the textbook reduction, the zero-point energy against the printed
// wavenumbers, the symmetry-unique-atom runs ($maxsym), dummy atoms,
// isotopomers, H2, the rewrite of the restart file after a failed Hessian
// symmetry check, the thermochemistry of an electronic energy that was
// never read and the translation at the temperature and pressure of
// qvk_control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_qvk_util.h"
#include "thermo_reference.h"

namespace qvk::runtest {
namespace {

constexpr double wavenumber_tol = 0.01;  // [cm^-1]

// The wavenumbers of both tables of qvk.out equal the reference.
void expect_reference(const fs::path& dir, const run_result& r) {
  const auto ref = read_numbers(dir / "reference.txt");
  const auto printed = eigval_lines(r.report);
  const auto table = mode_table_wavenumbers(r.report);
  ASSERT_EQ(printed.size(), ref.size()) << r.report;
  ASSERT_EQ(table.size(), ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    EXPECT_NEAR(printed[k], ref[k], wavenumber_tol) << "mode " << k + 1;
    EXPECT_NEAR(table[k], ref[k], wavenumber_tol) << "mode " << k + 1;
  }
}

double printed_zpe(const std::string& report) {
  for (const auto& l : lines_of(report))
    if (l.rfind("   Zero point energy (ZPE) [kJ/mol]   :", 0) == 0) return std::stod(l.substr(39));
  return -1.0;
}

struct molecule_case {
  const char* molecule;
  int numderiv;
  const char* irreps;  // vibrations per label in the type-identification tables
};

void PrintTo(const molecule_case& c, std::ostream* os) { *os << c.molecule << " nd " << 2 * c.numderiv; }

class QvkMolecules : public QvkDir, public ::testing::WithParamInterface<molecule_case> {};

TEST_P(QvkMolecules, WavenumbersIrrepsAndZeroPointEnergy) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  ASSERT_TRUE(make_fixture(dir_, std::string("{\"molecule\": \"") + c.molecule +
                                     "\", \"numderiv\": " + std::to_string(c.numderiv) + "}"));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_reference(dir_, r);
  EXPECT_EQ(counts_text(vibrations_per_irrep(r.report)), c.irreps);

  // ZPE (F10.1) from the printed positive wavenumbers (f10.3 each).
  double sum = 0.0;
  const auto printed = eigval_lines(r.report);
  for (double w : printed)
    if (w > 0.0) sum += w;
  EXPECT_NEAR(printed_zpe(r.report), 0.005981328248851091 * sum, 0.051);  // F10.1

  // The frame of the report: banner first, the closing time line last.
  EXPECT_EQ(r.report.rfind("\n +------", 0), 0u);
  const auto lines = lines_of(r.report);
  ASSERT_GE(lines.size(), 3u);
  const std::string& time = lines[lines.size() - 2];
  EXPECT_EQ(time.rfind("** time used in qvk: ", 0), 0u);
  EXPECT_EQ(time.substr(time.size() - 3), " **");
  EXPECT_NE(time[time.size() - 4], ' ');  // the time text ends at its last non-blank
  EXPECT_EQ(lines.back(), std::string(time.size(), '*'));
  EXPECT_EQ(lines[lines.size() - 3], std::string(time.size(), '*'));
}

// Textbook reductions of the displacement representation minus translations
// and rotations, in the orientation of the fixtures (ethylene in the yz
// plane with C=C along z: 3ag + b2g + 2b3g + au + 2b1u + 2b2u + b3u).
INSTANTIATE_TEST_SUITE_P(
    Harmonic, QvkMolecules,
    ::testing::Values(molecule_case{"water", 1, "a1:2 b2:1"}, molecule_case{"water", 2, "a1:2 b2:1"},
                      molecule_case{"water", 3, "a1:2 b2:1"}, molecule_case{"ammonia", 1, "a1:2 e:4"},
                      molecule_case{"ammonia", 2, "a1:2 e:4"}, molecule_case{"ammonia", 3, "a1:2 e:4"},
                      molecule_case{"methane", 1, "a1:1 e:2 t2:6"}, molecule_case{"methane", 2, "a1:1 e:2 t2:6"},
                      molecule_case{"methane", 3, "a1:1 e:2 t2:6"},
                      molecule_case{"ethylene", 1, "ag:3 au:1 b1u:2 b2g:1 b2u:2 b3g:2 b3u:1"},
                      molecule_case{"ethylene", 2, "ag:3 au:1 b1u:2 b2g:1 b2u:2 b3g:2 b3u:1"},
                      molecule_case{"ethylene", 3, "ag:3 au:1 b1u:2 b2g:1 b2u:2 b3g:2 b3u:1"},
                      molecule_case{"co2", 1, "a1g:1 a2u:1 eu:2"}, molecule_case{"co2", 2, "a1g:1 a2u:1 eu:2"},
                      molecule_case{"co2", 3, "a1g:1 a2u:1 eu:2"}, molecule_case{"h2", 2, "a1g:1"}),
    [](const auto& info) {
      return std::string(info.param.molecule) + "_nd" + std::to_string(2 * info.param.numderiv);
    });

// Only the symmetry-unique atoms computed, every other step garbage: the
// same spectrum as the complete calculation.  For water the steps computed
// are exactly the non-redundant distortions (O: x+, y+, z+, z-; H: x+, y+-,
// z+-), so the rebuilding of the redundant ones is used as well.
struct maxsym_case {
  const char* molecule;
  int numderiv;
  const char* unique;  // generator option and value
};

void PrintTo(const maxsym_case& c, std::ostream* os) { *os << c.molecule << " " << c.unique; }

class QvkMaxsym : public QvkDir, public ::testing::WithParamInterface<maxsym_case> {};

TEST_P(QvkMaxsym, SameSpectrumAsTheCompleteCalculation) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  const std::string common = std::string("\"molecule\": \"") + c.molecule +
                             "\", \"numderiv\": " + std::to_string(c.numderiv);
  const fs::path full = dir_ / "full", sym = dir_ / "maxsym";
  ASSERT_TRUE(make_fixture(full, "{" + common + "}"));
  ASSERT_TRUE(make_fixture(sym, "{" + common + ", " + c.unique + ", \"fill\": \"garbage\"}"));
  ASSERT_NE(slurp(sym / "qvk_control").find("$maxsym on"), std::string::npos);

  const run_result a = run_qvk(full);
  const run_result b = run_qvk(sym);
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  expect_reference(sym, b);
  const auto wa = mode_table_wavenumbers(a.report), wb = mode_table_wavenumbers(b.report);
  ASSERT_EQ(wa.size(), wb.size());
  for (std::size_t k = 0; k < wa.size(); ++k) EXPECT_NEAR(wa[k], wb[k], 1.5e-5) << "mode " << k + 1;  // F12.5
}

INSTANTIATE_TEST_SUITE_P(
    UniqueAtoms, QvkMaxsym,
    ::testing::Values(maxsym_case{"water", 1, "\"unique_steps\": \"1,3,5,6,7,9-12\""},
                      maxsym_case{"water", 2, "\"unique_atoms\": \"1,2\""},
                      maxsym_case{"ammonia", 2, "\"unique_atoms\": \"1,2\""},
                      maxsym_case{"methane", 3, "\"unique_atoms\": \"1,2\""},
                      maxsym_case{"ethylene", 1, "\"unique_atoms\": \"1,3\""},
                      maxsym_case{"co2", 2, "\"unique_atoms\": \"1,2\""}),
    [](const auto& info) {
      return std::string(info.param.molecule) + "_nd" + std::to_string(2 * info.param.numderiv) +
             (std::string(info.param.unique).find("steps") != std::string::npos ? "_steps" : "_atoms");
    });

// The structure read from the input of each quantum-chemistry program:
// water in Angstrom (Gaussian, ADF, Molpro from tests/data/qcfiles) or bohr
// (Dalton), the restart data of the same structure.
struct program_case {
  int progno;
  const char* input;  // file name in the working directory
  const char* data;   // file of tests/data/qcfiles, or nullptr for the Dalton text below
};

void PrintTo(const program_case& c, std::ostream* os) { *os << c.input; }

class QvkPrograms : public QvkDir, public ::testing::WithParamInterface<program_case> {};

TEST_P(QvkPrograms, ReadTheStructureOfTheirInput) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  const double b = 1.88972613282355;  // bohr per Angstrom
  const double z_o = 0.1173 * b, y_h = 0.7572 * b, z_h = -0.4692 * b;
  char atoms[400];
  std::snprintf(atoms, sizeof atoms,
                R"({"atoms": [["O", 0.0, 0.0, %.17g], ["H", 0.0, %.17g, %.17g], ["H", 0.0, %.17g, %.17g]],)"
                R"( "symmetry": "c2v", "progno": %d})",
                z_o, y_h, z_h, -y_h, z_h, c.progno);
  ASSERT_TRUE(make_fixture(dir_, atoms));
  if (c.data) {
    fs::copy_file(fs::path(QVK_TEST_DATA) / "qcfiles" / c.data, dir_ / c.input);
  } else {
    char mol[400];
    std::snprintf(mol, sizeof mol,
                  "BASIS\nSTO-3G\nwater\nwritten by hand\n    2    0\n        8.    1\n"
                  "O1    0.0000000000   0.0000000000 %15.10f\n        1.    2\n"
                  "H1    0.0000000000 %15.10f %15.10f\nH2    0.0000000000 %15.10f %15.10f\n",
                  z_o, y_h, z_h, -y_h, z_h);
    write(dir_ / "molecule.mol", mol);
    write(dir_ / "molecule.dal", "**DALTON INPUT\n.RUN PROPERTIES\n**WAVE FUNCTIONS\n.HF\n**END OF DALTON INPUT\n");
  }
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_reference(dir_, r);
  EXPECT_EQ(counts_text(vibrations_per_irrep(r.report)), "a1:2 b2:1");
}

INSTANTIATE_TEST_SUITE_P(Inputs, QvkPrograms,
                         ::testing::Values(program_case{2, "molecule.mol", nullptr},
                                           program_case{3, "gaussian.com", "water.gaussian.com"},
                                           program_case{4, "adf.in", "water.adf.in"},
                                           program_case{5, "molpro.in", "water.molpro.in"}),
                         [](const auto& info) { return "progno" + std::to_string(info.param.progno); });

using QvkRun = QvkDir;

// Water with a dummy atom on its C2 axis between the oxygen and the
// hydrogens (atom 2 of 4): the data of the third and fourth atom move down.
TEST_F(QvkRun, DummyAtomInsideTheMolecule) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_,
                           R"({"atoms": [["O", 0.0, 0.0, -0.1241349], ["Q", 0.0, 0.0, 0.9850753],)"
                           R"( ["H", 0.0, 1.4314220, 0.9850753], ["H", 0.0, -1.4314220, 0.9850753]],)"
                           R"( "symmetry": "c2v", "numderiv": 2, "embed_dummies": true})"));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.report.find("*** Dummy atoms are neglected in all further evaluations ***"), std::string::npos);
  expect_reference(dir_, r);
  EXPECT_EQ(counts_text(vibrations_per_irrep(r.report)), "a1:2 b2:1");
}

// HDO: the isotopomer is analysed in the group of its masses and matches
// numpy with the deuterium mass.
TEST_F(QvkRun, IsotopomerHdo) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water", "masses": [15.9949146221, 2.014101778, 1.007825032]})"));
  set_key(dir_ / "qvk_control", "$changemass", "$changemass 2 2.014101778");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_reference(dir_, r);
  // The water plane is yz; the only plane of the tables' cs is xy, so HDO
  // keeps no operation in this orientation.
  EXPECT_NE(r.report.find(" ALL FOLLOWING RESULTS WERE OBTAINED USING c1  SYMMETRY"), std::string::npos);
  EXPECT_EQ(counts_text(vibrations_per_irrep(r.report)), "a:3");
}

// CO2 along z with one oxygen-18: the group falls from d4h to c4v, the run
// goes through, the bend stays degenerate.
TEST_F(QvkRun, LinearIsotopomerCo2) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "co2", "numderiv": 2, "masses": [12.0, 17.9991604, 15.9949146221]})"));
  set_key(dir_ / "qvk_control", "$changemass", "$changemass 2 17.9991604");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_reference(dir_, r);
  EXPECT_NE(r.report.find(" ALL FOLLOWING RESULTS WERE OBTAINED USING c4v SYMMETRY"), std::string::npos);
  EXPECT_NE(r.report.find("*** Found linear molecule."), std::string::npos);
  EXPECT_EQ(counts_text(vibrations_per_irrep(r.report)), "a1:2 e:2");
}

// One corrupted gradient value of the unique oxygen (the y component at the
// +x step): the Hessian error block, the old file kept byte for byte as
// restart.1, and a new restart file that differs from it only in the flags
// of the two coordinates of the bad pair, reopened with all their steps.
// The run is no success: qvk.out is whole, one line on standard error names
// the reopened steps (1-4: x of atom 1, 5-8: y) and the backup, status 2.
TEST_F(QvkRun, CorruptedGradientReopensItsSteps) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water", "numderiv": 2})"));
  const auto lines = corrupt_first_gradient(dir_ / "restart");
  const std::string text = slurp(dir_ / "restart");

  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.err,
            " qvk: the Hessian is not symmetric: steps 1-8 are reopened in restart (the old file kept as restart.1); "
            "run qvkdc again to compute them\n");
  EXPECT_NE(r.report.find("** time used in qvk: "), std::string::npos);
  EXPECT_NE(r.report.find("ERROR: Hessian is not symmetric"), std::string::npos);
  EXPECT_NE(r.report.find("atom   1 coordinate x has to be recalculated"), std::string::npos);
  EXPECT_NE(r.report.find("atom   1 coordinate y has to be recalculated"), std::string::npos);
  EXPECT_NE(r.report.find(" Calculation is not valid due to an unsymmetric hessian."), std::string::npos);
  EXPECT_NE(r.report.find(" was saved as restart.1."), std::string::npos);

  ASSERT_TRUE(fs::exists(dir_ / "restart.1"));
  EXPECT_EQ(slurp(dir_ / "restart.1"), text);
  const auto now = lines_of(slurp(dir_ / "restart"));
  ASSERT_EQ(now.size(), lines.size());
  // Line 7: the flags of atom 1 (24I3): its number, then 4 steps of x, y and z.
  std::string flags = "  1";
  for (int s = 1; s <= 12; ++s) flags += s <= 8 ? "  0" : "  1";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 6)
      EXPECT_EQ(now[i], flags);
    else
      EXPECT_EQ(now[i], lines[i]) << "line " << i + 1;
  }
}

// The intensities-only mode: its banner on standard output and in the
// report, one pass over the given modes, no full-analysis blocks.
TEST_F(QvkRun, IntensitiesOnlyModeRunsThroughTheGivenModes) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "ammonia", "modes": "1,3-5"})"));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string banner = "\n ***************************************\n"
                             " Running QVK in intensities-only-mode...\n"
                             " ***************************************\n\n";
  EXPECT_EQ(r.out, banner);
  EXPECT_NE(r.report.find(banner), std::string::npos);
  EXPECT_EQ(r.report.find("Type identification"), std::string::npos);
  EXPECT_EQ(r.report.find("Frequencies and mass-weighted normal coordinates"), std::string::npos);
  EXPECT_NE(r.report.find("** time used in qvk: "), std::string::npos);
}

// The same fault with a dummy atom in the data: the data in memory no longer
// fit the file, so the file stays as it is and the analysis runs to its end.
// Nothing was reopened, so running qvkdc again would not mend it: status 1,
// and the line names the bad steps as the file numbers them.
TEST_F(QvkRun, CorruptedGradientWithDummyAtomKeepsTheFile) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_,
                           R"({"atoms": [["O", 0.0, 0.0, -0.1241349], ["Q", 0.0, 0.0, 0.9850753],)"
                           R"( ["H", 0.0, 1.4314220, 0.9850753], ["H", 0.0, -1.4314220, 0.9850753]],)"
                           R"( "symmetry": "c2v", "embed_dummies": true})"));
  corrupt_first_gradient(dir_ / "restart");
  const std::string before = slurp(dir_ / "restart");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            " qvk: the Hessian is not symmetric: steps 1-4 of restart are bad, but with dummy atoms qvk writes no new "
            "restart file, so nothing was reopened; set their flags to 0 by hand and run qvkdc again\n");
  EXPECT_NE(r.report.find("ERROR: Hessian is not symmetric"), std::string::npos);
  EXPECT_NE(r.report.find("*** QVK is not yet able to write new restart files"), std::string::npos);
  EXPECT_NE(r.report.find(" (restart) is unchanged: with dummy atoms no new one is written."), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "restart"), before);
  EXPECT_FALSE(fs::exists(dir_ / "restart.1"));
  EXPECT_NE(r.report.find("** time used in qvk: "), std::string::npos);
}

// The dummy atom first: the steps of the oxygen (atom 2 of the file) are
// named as the file numbers them, 7-10 (x and y of atom 2, two steps each),
// not as the data without the dummy atom number them (1-4).
TEST_F(QvkRun, CorruptedGradientBehindADummyAtomNamesTheStepsOfTheFile) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_,
                           R"({"atoms": [["Q", 0.0, 0.0, 0.9850753], ["O", 0.0, 0.0, -0.1241349],)"
                           R"( ["H", 0.0, 1.4314220, 0.9850753], ["H", 0.0, -1.4314220, 0.9850753]],)"
                           R"( "symmetry": "c2v", "embed_dummies": true})"));
  // The gradient's y component of the oxygen (value 5 of 12: the first of
  // the block's second line) at the oxygen's +x step.
  auto lines = lines_of(slurp(dir_ / "restart"));
  std::size_t block = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(" gradients atom", 0) == 0 && lines[i].substr(lines[i].find_last_not_of(' ')) == "2") block = i;
  ASSERT_GT(block, 0u);
  lines.at(block + 2).replace(0, 20, "    0.1000000000D+00");
  test::write_lines(dir_ / "restart", lines);
  const std::string before = slurp(dir_ / "restart");

  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            " qvk: the Hessian is not symmetric: steps 7-10 of restart are bad, but with dummy atoms qvk writes no new "
            "restart file, so nothing was reopened; set their flags to 0 by hand and run qvkdc again\n");
  EXPECT_EQ(slurp(dir_ / "restart"), before);
}

// The lines of the thermochemistry block, from its heading to the second
// "ln(Q(v=0))" line (that of the contributions).
std::vector<std::string> thermo_block(const std::string& report) {
  std::vector<std::string> block;
  int lnq = 0;
  for (const auto& l : lines_of(report)) {
    if (block.empty() && l != " Thermochemical data") continue;
    block.push_back(l);
    if (l.rfind("   ln(Q(v=0))", 0) == 0 && ++lnq == 2) break;
  }
  return block;
}

// The electronic energy comes from qvk_control alone.  0 was never read:
// the electronic and the total energy (which would be the thermal
// correction alone) say "not known" where the number stood, and one line
// says where to give it; a real value gives E_elec and E_elec + G.  Every
// other line of the block is the same in both runs.
TEST_F(QvkRun, ElectronicEnergyOfZeroIsNotKnown) {
  QVK_REQUIRE_NUMPY();
  const std::string ee = "   Electronic Energy  [Hartree] :", et = "   Total Energy  [Hartree]      :";
  const std::string advice = "   Electronic energy not known: give it in Hartree on the line "
                             "\"$total electronic energy\" of qvk_control";
  struct energy_case {
    const char* name;
    const char* energy;  // [hartree] as the fixture writes it into qvk_control
    bool known;
  };
  const energy_case cases[] = {{"zero", "0.0", false}, {"real", "-76.4123456789", true}};
  std::vector<std::vector<std::string>> others;  // per case, the block without its energy lines
  for (const energy_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / c.name;
    ASSERT_TRUE(make_fixture(d, std::string(R"({"molecule": "water", "energy": )") + c.energy + "}"));
    const run_result r = run_qvk(d);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto block = thermo_block(r.report);
    ASSERT_GT(block.size(), 20u) << r.report;
    auto line_of = [&](const std::string& label) {
      for (const auto& l : block)
        if (l.rfind(label, 0) == 0) return l;
      ADD_FAILURE() << "no line " << label;
      return std::string();
    };
    const bool advised = std::find(block.begin(), block.end(), advice) != block.end();
    if (!c.known) {
      EXPECT_EQ(line_of(ee), ee + "           not known");
      EXPECT_EQ(line_of(et), et + "           not known");
      EXPECT_TRUE(advised) << r.report;
    } else {
      EXPECT_EQ(line_of(ee), ee + "      -76.4123456789");
      const double g = std::stod(line_of("   Gibbs Enthalpy G [kJ/mol]    :").substr(34));  // F15.2
      const double total = std::stod(line_of(et).substr(et.size()));
      EXPECT_NEAR(total, -76.4123456789 + g / 2625.4996394799, 3e-6);  // G rounded to 0.005 kJ/mol
      EXPECT_FALSE(advised);
      EXPECT_EQ(r.report.find("not known"), std::string::npos);
    }
    std::vector<std::string> rest;
    for (const auto& l : block)
      if (l.rfind(ee, 0) != 0 && l.rfind(et, 0) != 0 && l != advice) rest.push_back(l);
    others.push_back(rest);
  }
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0], others[1]);
}

// The temperature and pressure of qvk_control reach the thermochemistry:
// at 500 K and 250000 Pa the translational columns (they depend on the mass
// alone) agree with the ideal gas in quadruple precision to their last digit,
// where the standard atmosphere or room temperature would be far off.
TEST_F(QvkRun, TranslationAtTheTemperatureAndPressureOfTheControlFile) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  set_key(dir_ / "qvk_control", "$temp", "$temp       500.00");
  set_key(dir_ / "qvk_control", "$press", "$press   250000.00");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto block = thermo_block(r.report);
  auto fields = [&](const std::string& label, int nth) {
    int seen = 0;
    for (const auto& l : block)
      if (l.rfind(label, 0) == 0 && ++seen == nth) return l.substr(l.find(':') + 1, 15);  // the first field
    ADD_FAILURE() << "no line " << label << "\n" << r.report;
    return std::string();
  };
  thermo_test::thermo_setting water;
  water.t = 500.0;
  water.p = 250000.0;
  water.mass_kg = (15.9949146221 + 2 * 1.007825032) / (1000.0 * 6.02214199e23);  // H-1 and O-16
  const thermo_test::quad_block want = thermo_test::quad_reference(water);
  EXPECT_EQ(fields("   Temperature  [K]", 1), "         500.00");
  EXPECT_EQ(fields("   Pressure  [Pa]", 1), "      250000.00");
  thermo_test::expect_f_field(fields("   Entropy  [J/(Mol K)]", 1), want.s_trans, 15, 2, "S translation");
  thermo_test::expect_f_field(fields("   Enthalpy  [kJ/mol]", 1), want.h_trans, 15, 2, "H translation");
  thermo_test::expect_e_of_log(fields("   Partition function (bottom)", 2), want.ln_q_trans, "Q(bottom) translation");
  thermo_test::expect_e_of_log(fields("   Partition function (v=0)", 2), want.ln_q_trans, "Q(v=0) translation");
  thermo_test::expect_f_field(fields("   ln(Q(bottom))", 2), want.ln_q_trans, 15, 6, "ln Q(bottom) translation");
  thermo_test::expect_f_field(fields("   ln(Q(v=0))", 2), want.ln_q_trans, 15, 6, "ln Q(v=0) translation");
}

// A one-sided test run: the type tables of every representation, then the
// stop without a report, exit status 0.
TEST_F(QvkRun, TestRunStopsAfterTheTypeTables) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water", "dtype": "fward", "gradient_file": true})"));
  const run_result r = run_qvk(dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "No intensities are computed in this testrun");
  EXPECT_NE(r.out.find("*** Type of derivatives used for Hessian: fward ***"), std::string::npos);
  EXPECT_NE(r.report.find("*** Type of derivatives used for Hessian: fward ***"), std::string::npos);
  EXPECT_NE(r.report.find("   Type identification for irrep: b2"), std::string::npos);
  EXPECT_EQ(r.report.find("Frequencies and mass-weighted normal coordinates"), std::string::npos);
  EXPECT_EQ(r.report.find("time used in qvk"), std::string::npos);
}


// CO2 with one oxygen moved off the axis by `offset` bohr, the force field
// that of the straight molecule (as an optimisation without symmetry leaves
// such a structure).  The thermochemistry takes the rotor of the modes qvk
// prints: 3N-5 = 4 vibrations go with the linear rotor and the symmetry
// number of the straight molecule in the group (2 in d4h, 1 in c1 and cs),
// 3N-6 = 3 with the rotor of the three moments.  The rotational entropy is
// derived by hand from the structure (moments of inertia of the planar
// molecule in closed form, R (ln(T / (sigma theta)) + 1) or
// R (ln(sqrt(pi T^3 / (theta_a theta_b theta_c)) / sigma) + 3/2)); never NaN,
// Infinity or asterisks in the block, never a negative rotational entropy.
struct offset_case {
  const char* name;
  double offset;       // [bohr]
  const char* group;
  bool along_x;        // the molecule along x, the oxygen moved along y (the plane of cs is xy)
  bool linear;
  int sigma;
};

class NearlyLinear : public QvkDir, public ::testing::WithParamInterface<offset_case> {};

TEST_P(NearlyLinear, ThermochemistryTakesTheRotorOfThePrintedModes) {
  QVK_REQUIRE_NUMPY();
  const offset_case& c = GetParam();
  constexpr double zo = 2.1944, mc = 12.0, mo = 15.9949146221;  // [bohr], [amu]
  // (symbol, position along the axis, position off it)
  const double atoms[3][2] = {{0.0, 0.0}, {zo, c.offset}, {-zo, 0.0}};
  const char* symbols[3] = {"C", "O", "O"};
  auto json_atoms = [&](bool bent) {
    std::string j = "[";
    for (int a = 0; a < 3; ++a) {
      char buf[160];
      const double along = atoms[a][0], off = bent ? atoms[a][1] : 0.0;
      if (c.along_x)
        std::snprintf(buf, sizeof buf, "[\"%s\", %.17g, %.17g, 0.0]", symbols[a], along, off);
      else
        std::snprintf(buf, sizeof buf, "[\"%s\", %.17g, 0.0, %.17g]", symbols[a], off, along);
      j += std::string(a ? ", " : "") + buf;
    }
    return j + "]";
  };
  ASSERT_TRUE(make_fixture(dir_, "{\"atoms\": " + json_atoms(true) + ", \"model_atoms\": " + json_atoms(false) +
                                     ", \"symmetry\": \"" + c.group + "\"}"));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // The modes printed and the line that says the molecule is linear.
  EXPECT_EQ(mode_table_wavenumbers(r.report).size(), c.linear ? 4u : 3u) << r.report;
  EXPECT_EQ(r.report.find("*** Found linear molecule.") != std::string::npos, c.linear);

  // The moments of inertia [amu bohr^2] of the planar molecule: the one
  // perpendicular to its plane and the two of the in-plane tensor.
  const double m[3] = {mc, mo, mo};
  double mt = 0.0, cz = 0.0, cx = 0.0;
  for (int a = 0; a < 3; ++a) {
    mt += m[a];
    cz += m[a] * atoms[a][0];
    cx += m[a] * atoms[a][1];
  }
  cz /= mt;
  cx /= mt;
  double szz = 0.0, sxx = 0.0, sxz = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double z = atoms[a][0] - cz, x = atoms[a][1] - cx;
    szz += m[a] * z * z;
    sxx += m[a] * x * x;
    sxz += m[a] * x * z;
  }
  const double mean = 0.5 * (szz + sxx), half = std::sqrt(0.25 * (szz - sxx) * (szz - sxx) + sxz * sxz);
  const double ia = mean - half, ib = mean + half, ic = szz + sxx;  // ia: about the (nearly) molecular axis
  // theta = h^2 / (8 pi^2 k_B I) [K] with QVK's constants (CODATA 1998).
  auto theta = [](double moment) { return 4.027526926903518e-46 / moment * 1000.0 * 6.02214199e23 * 3.571064857076249e20; };
  constexpr double t = 298.15, rgas = 8.314472145136097, pi = 3.14159265358979323846;
  const double s_rot = c.linear ? rgas * (std::log(t / (c.sigma * theta(ib))) + 1.0)
                                : rgas * (std::log(std::sqrt(pi * t * t * t / (theta(ia) * theta(ib) * theta(ic))) /
                                                   c.sigma) +
                                          1.5);

  const auto block = thermo_block(r.report);
  ASSERT_FALSE(block.empty()) << r.report;
  for (const auto& l : block) {
    EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
    EXPECT_EQ(l.find("Infinity"), std::string::npos) << l;
    EXPECT_EQ(l.find("****"), std::string::npos) << l;  // a value wider than its field
  }
  int sigma = 0;
  double s_trans = 0.0, s_rot_printed = -1.0;
  for (const auto& l : block) {
    if (l.rfind("   Symmetry number", 0) == 0) sigma = std::stoi(l.substr(34));
    if (l.rfind("   Entropy  [J/(Mol K)]", 0) == 0) {
      s_trans = std::stod(l.substr(34, 15));
      s_rot_printed = std::stod(l.substr(49, 15));
    }
  }
  EXPECT_EQ(sigma, c.sigma);
  EXPECT_GT(s_trans, 0.0);
  EXPECT_GE(s_rot_printed, 0.0);
  EXPECT_NEAR(s_rot_printed, s_rot, 0.0051) << "moments " << ia << " " << ib << " " << ic;
}

INSTANTIATE_TEST_SUITE_P(
    Co2OffItsAxis, NearlyLinear,
    ::testing::Values(offset_case{"c1_1e_9", 1e-9, "c1", false, true, 1},
                      offset_case{"c1_1_1e_8", 1.1e-8, "c1", false, true, 1},
                      offset_case{"c1_3e_8", 3e-8, "c1", false, true, 1},
                      offset_case{"c1_1e_7", 1e-7, "c1", false, true, 1},
                      offset_case{"c1_1e_5", 1e-5, "c1", false, true, 1},
                      offset_case{"c1_1e_4", 1e-4, "c1", false, true, 1},
                      offset_case{"c1_1e_3", 1e-3, "c1", false, false, 1},
                      offset_case{"c1_1e_2", 1e-2, "c1", false, false, 1},
                      offset_case{"d4h_1e_9", 1e-9, "d4h", false, true, 2},
                      offset_case{"d4h_1e_7", 1e-7, "d4h", false, true, 2},
                      offset_case{"d4h_1e_5", 1e-5, "d4h", false, true, 2},
                      offset_case{"cs_1e_7", 1e-7, "cs", true, true, 1},
                      offset_case{"cs_1e_3", 1e-3, "cs", true, false, 1},
                      offset_case{"cs_1e_2", 1e-2, "cs", true, false, 1}),
    [](const ::testing::TestParamInfo<offset_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvk::runtest
