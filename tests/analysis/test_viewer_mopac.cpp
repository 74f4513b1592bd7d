// The MOPAC-style normal-mode file: its layout for water against a
// hand-written text, the blocks and pages of larger cases read back by a
// reader written from the description of qvkdefine's reader of these
// blocks, and the z-matrix step with the `based` stand-in: the rows it
// gives, the script run by its path and created fresh, the scratch names,
// and the clean-up of exactly what the step created.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_mopac.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "viewer_fixtures.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;
using viewer_test::scoped_env;
using viewer_test::water;
using viewer_test::water_modes;

std::string pad78(const std::string& s) { return s + std::string(78 - s.size(), ' ') + "\n"; }

const std::string banner = "  MOPAC:  VERSION fudged MOPAC output for molden ...\n";

const std::string water_geometry =
    "  \n"
    "         ORIENTATION OF MOLECULE IN FORCE CALCULATION\n"
    "  \n"
    "    NO.       ATOM         X         Y         Z\n"
    "  \n"
    "     1         8        0.0000    0.0000    0.0000\n"
    "     2         1        0.0000    0.7938    0.5292\n"
    "     3         1        0.0000   -0.7938    0.5292\n"
    "\n"
    "           MASS-WEIGHTED COORDINATE ANALYSIS\n";

const std::string water_block =
    "\n\n\n\n"
    "    ROOT NO.    1           2           3\n"
    "\n"
    "          1600.12340  3650.50000  3750.25000\n"
    "  \n"
    "         1   0.00000     0.00000     0.00000\n"
    "         2   0.00000     0.00000     2.40000\n"
    "         3   0.40000    -2.40000     0.00000\n"
    "         4   0.00000     0.00000     0.00000\n"
    "         5   0.60000     0.40000    -0.40000\n"
    "         6  -0.20000     0.40000     0.40000\n"
    "         7   0.00000     0.00000     0.00000\n"
    "         8  -0.60000    -0.40000    -0.40000\n"
    "         9  -0.20000     0.40000    -0.40000\n"
    "\n";

// The z-matrix of water: O-H 1.80278 bohr = 0.95399 Angstrom, H-O-H
// 2 atan(1.5) = 112.61986 degrees, the second H bonded to O (atom 1).
const std::string water_zmat = "\n"
                               "    ATOM   CHEMICAL  BOND LENGTH    BOND ANGLE     TWIST ANGLE\n"
                               "   NUMBER  SYMBOL    (ANGSTROMS)     (DEGREES)      (DEGREES)\n"
                               "    (I)                  NA:I          NB:NA:I      NC:NB:NA:I     NA   NB   NC\n"
                               "\n" +
                               pad78("      1      O") +
                               pad78("      2      H         0.95399  *" + std::string(31, ' ') + "   1") +
                               pad78("      3      H         0.95399  *     112.61986  *" + std::string(14, ' ') +
                                     "   1    2");

const std::string water_coord =
    "$coord\n"
    "    0.0000000000      0.0000000000      0.0000000000      o\n"
    "    0.0000000000      1.5000000000      1.0000000000      h\n"
    "    0.0000000000     -1.5000000000      1.0000000000      h\n"
    "$end\n";

class MopacFile : public test::TempDirTest {};

TEST_F(MopacFile, WaterLayoutWithoutZmatrix) {
  std::ostringstream report;
  ASSERT_TRUE(print_mopac_frequencies(water(), water_modes(false), false, "mopac.out", &report));
  EXPECT_EQ(slurp("mopac.out"), banner + water_geometry + water_block);
  EXPECT_EQ(report.str(), "   Created mopac fake output file : mopac.out\n");
  EXPECT_FALSE(fs::exists("bas.bat"));  // no z-matrix: nothing run
  EXPECT_FALSE(fs::exists("FOR005"));
}

// A first mode of wavenumber exactly 0 drops the wavenumber line (and the
// empty line before it) from every block, whatever the other modes hold.
TEST_F(MopacFile, ZeroFirstWavenumberDropsTheWavenumberLines) {
  spectrum_t s = water_modes(false);
  s[0].wavenumber = 0.0;
  std::ostringstream text;
  print_mopac_norm_modes(s, &text);
  EXPECT_EQ(text.str().find("3650.50000"), std::string::npos);
  const std::string head = "\n\n\n\n    ROOT NO.    1           2           3\n  \n         1   0.00000";
  EXPECT_EQ(text.str().substr(0, head.size()), head);
}

// Reader of the mode blocks written from the description of qvkdefine's
// reader: find " ROOT NO. "; per block skip a line, read the wavenumbers,
// skip a line, read 3N rows (10x,f10.5,5f12.5) skipping one line after
// every 40 rows when rows remain; between blocks skip one line when 3N > 25
// and then five.  Skipped lines are checked for what they must hold.
struct mop_modes {
  std::vector<double> wavenumbers;
  std::vector<std::vector<double>> vec;  // vec[mode][coordinate]
  std::vector<std::string> problems;
};

mop_modes read_root_blocks(const std::string& text, int ncart, int nm) {
  mop_modes r;
  r.wavenumbers.assign(nm, 0.0);
  r.vec.assign(nm, std::vector<double>(ncart, 0.0));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find("ROOT NO. ") == std::string::npos) ++i;
  if (i == lines.size()) {
    r.problems.push_back("no ROOT NO. line");
    return r;
  }
  ++i;
  auto skip = [&](const std::string& must) {
    if (i >= lines.size() || lines[i] != must)
      r.problems.push_back("line " + std::to_string(i + 1) + " is not '" + must + "'");
    ++i;
  };
  int first = 1, last = std::min(6, nm);
  for (;;) {
    skip("");
    std::istringstream wn(i < lines.size() ? lines[i] : "");
    for (int m = first; m <= last; ++m) wn >> r.wavenumbers[m - 1];
    ++i;
    skip("  ");
    for (int row = 1; row <= ncart; ++row, ++i) {
      const std::string l = i < lines.size() ? lines[i] : "";
      for (int m = first; m <= last; ++m) {
        const std::size_t col = m == first ? 10 : 20 + 12 * static_cast<std::size_t>(m - first - 1);
        const std::size_t width = m == first ? 10 : 12;
        if (l.size() < col + width) {
          r.problems.push_back("row too short: " + l);
          break;
        }
        r.vec[m - 1][row - 1] = std::stod(l.substr(col, width));
      }
      if (row % 40 == 0 && row < ncart) {
        ++i;
        skip("1");
        --i;
      }
    }
    if (last == nm) break;
    first = last + 1;
    last = std::min(first + 5, nm);
    if (ncart > 25) skip("1");
    for (int k = 0; k < 4; ++k) skip("");
    if (i >= lines.size() || lines[i].find(" ROOT NO.") == std::string::npos) r.problems.push_back("no next ROOT NO.");
    ++i;
  }
  return r;
}

double value(int r, int m) { return ((r * 7 + m * 13) % 200 - 100) / 100.0; }

// 15 atoms (3N = 45) and 8 modes: blocks of 6 and 2, pages of 40 and 5 rows
// with a "1" between them, and a "1" between the blocks; 8 atoms (3N = 24)
// and 18 modes: three blocks and no "1" at all.
TEST_F(MopacFile, BlocksAndPagesReadBack) {
  struct page_case {
    int natoms, nmodes, ones;
  } cases[] = {{15, 8, 3}, {8, 18, 0}, {3, 3, 0}, {20, 11, 3}};
  for (const auto& c : cases) {
    const int ncart = 3 * c.natoms;
    spectrum_t s(c.nmodes);
    for (int m = 1; m <= c.nmodes; ++m) {
      s[m - 1].wavenumber = m == 1 ? -250.5 : 100.0 * m + 0.125;
      for (int r = 1; r <= ncart; ++r) s[m - 1].norm_mode.push_back(value(r, m));
    }
    std::ostringstream text;
    print_mopac_norm_modes(s, &text);
    const mop_modes got = read_root_blocks(text.str(), ncart, c.nmodes);
    EXPECT_TRUE(got.problems.empty()) << c.natoms << " atoms: " << got.problems.front();
    for (int m = 1; m <= c.nmodes; ++m) {
      EXPECT_DOUBLE_EQ(got.wavenumbers[m - 1], s[m - 1].wavenumber);
      for (int r = 1; r <= ncart; ++r) EXPECT_DOUBLE_EQ(got.vec[m - 1][r - 1], value(r, m)) << m << " " << r;
    }
    int ones = 0;
    std::istringstream in(text.str());
    for (std::string l; std::getline(in, l);) ones += l == "1";
    EXPECT_EQ(ones, c.ones) << c.natoms << " atoms, " << c.nmodes << " modes";
  }
}

// ---- the z-matrix step ---------------------------------------------------------------

class MopacZmat : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    echo_ = (dir_ / "based_input.txt").string();
  }
  // Runs the file writer with the stand-ins in front of PATH; returns the report.
  std::string run(bool expect_ok, const std::string& extra_path = "") {
    scoped_env path("PATH", (extra_path.empty() ? "" : extra_path + ":") + viewer_test::path_with_standins());
    scoped_env echo("QVK_STANDIN_BASED_ECHO", echo_);
    std::ostringstream report;
    testing::internal::CaptureStdout();
    const bool ok = print_mopac_frequencies(water(), water_modes(false), true, "mopac.out", &report);
    stdout_ = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, expect_ok) << report.str() << stdout_;
    return report.str();
  }
  std::string based_input() const { return fs::exists(echo_) ? slurp(echo_) : ""; }
  // Nothing of the step is left behind: based worked in a directory of
  // its own, which has gone, and nothing under its names is made here.
  void expect_clean() {
    for (const char* f : {"bas.bat", "FOR005", "zmat.coord", "fort.41", "TMP.LOG"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(f))) << f << " left behind";
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_FALSE(e.path().filename().string().starts_with(".qvk-based.")) << e.path() << " left behind";
  }
  std::string echo_, stdout_;
};

TEST_F(MopacZmat, WaterZmatrixFromTheStandIn) {
  write("coord", water_coord);
  const std::string report = run(true);
  EXPECT_EQ(slurp("mopac.out"), banner + water_zmat + water_geometry + water_block);
  EXPECT_EQ(report, "   Created mopac fake output file : mopac.out\n");
  // "coord" holds the molecule: based reads it.
  EXPECT_EQ(based_input(), "re coord tm\nwr FOR005 mop\nx\n");
  // The progress notices go to standard output, not into the file.
  EXPECT_NE(stdout_.find("Calling based to generate mopac z-matrix."), std::string::npos);
  EXPECT_NE(stdout_.find("Mopac z-matrix completed."), std::string::npos);
  expect_clean();
  EXPECT_EQ(slurp("coord"), water_coord);
  // The z-matrix section does not disturb the reader of the mode blocks.
  const mop_modes got = read_root_blocks(slurp("mopac.out"), 9, 3);
  EXPECT_TRUE(got.problems.empty()) << got.problems.front();
  const spectrum_t s = water_modes(false);
  for (int m = 0; m < 3; ++m) {
    EXPECT_DOUBLE_EQ(got.wavenumbers[m], s[m].wavenumber);
    for (int r = 0; r < 9; ++r) EXPECT_NEAR(got.vec[m][r], s[m].norm_mode[r], 1e-12);
  }
}

// When "coord" is missing, holds dummy atoms, or another geometry than the
// analysed molecule, based gets a temporary coord file written from the
// molecule, and the z-matrix belongs to the geometry printed beside it.
TEST_F(MopacZmat, CoordThatIsNotTheMoleculeIsReplacedByATemporaryFile) {
  const std::string stretched = "$coord\n 0.0 0.0 0.0 o\n 0.0 2.0 1.0 h\n 0.0 -2.0 1.0 h\n$end\n";
  const std::string dummy = "$coord\n 0.0 0.0 0.0 o\n 0.0 1.5 1.0 h\n 0.0 -1.5 1.0 h\n 0.0 0.0 3.0 q\n$end\n";
  for (const std::string* coord : {static_cast<const std::string*>(nullptr), &stretched, &dummy}) {
    fs::remove("coord");
    fs::remove(echo_);
    if (coord) write("coord", *coord);
    run(true);
    EXPECT_EQ(based_input(), "re coord tm\nwr FOR005 mop\nx\n");  // the coord file of its directory
    EXPECT_EQ(slurp("mopac.out"), banner + water_zmat + water_geometry + water_block);
    expect_clean();
    if (coord) {
      EXPECT_EQ(slurp("coord"), *coord);
    }
  }
}

// What the step of an earlier QVK left under its fixed names (bas.bat, a
// link bas.bat that points nowhere, zmat.coord, FOR005) blocks nothing and
// stays as it is: based works in a directory of its own.
TEST_F(MopacZmat, LeftoversOfEarlierRunsBlockNothingAndStay) {
  write("coord", water_coord);
  write("bas.bat", "keep me\n");
  write("zmat.coord", "keep me too\n");
  write("FOR005", "old 0\n");
  const std::string report = run(true);
  EXPECT_EQ(report, "   Created mopac fake output file : mopac.out\n");
  EXPECT_EQ(slurp("mopac.out"), banner + water_zmat + water_geometry + water_block);
  EXPECT_EQ(slurp("bas.bat"), "keep me\n");
  EXPECT_EQ(slurp("zmat.coord"), "keep me too\n");
  EXPECT_EQ(slurp("FOR005"), "old 0\n");

  fs::remove("bas.bat");
  fs::create_symlink("elsewhere.sh", "bas.bat");
  run(true);
  EXPECT_FALSE(fs::exists("elsewhere.sh"));
  EXPECT_TRUE(fs::is_symlink("bas.bat"));
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_FALSE(e.path().filename().string().starts_with(".qvk-based.")) << e.path() << " left behind";
}

// A full disk after the mark of the directory of based and the coord file
// are written: bas.bat cannot be, the program ends naming it, and the
// directory of based goes with all it holds (the end of the program
// removes it).
TEST_F(MopacZmat, AScriptThatCannotBeWrittenEndsTheProgramAndLeavesNoTemporaryFile) {
  test::small_disk disk;
  const fs::path at = dir_ / "disk";
  if (const std::string why = disk.mount(at, 1 << 20); !why.empty())
    GTEST_SKIP() << "no small disk can be mounted here: " << why;
  fs::current_path(at);  // no coord: the molecule goes to a temporary file
  scoped_env path("PATH", viewer_test::path_with_standins());  // based there: the step runs
  ASSERT_TRUE(disk.leave_free(2));  // room for the mark and that file, none for bas.bat
  EXPECT_EXIT(
      {
        std::ostringstream report;
        print_mopac_frequencies(water(), water_modes(false), true, "mopac.out", &report);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(1), "cannot write \\./\\.qvk-based\\.[A-Za-z0-9]{6}/bas\\.bat: No space left on device");
  disk.unfill();
  expect_clean();
  fs::current_path(dir_);
}

// The script runs by its path in the working directory: a bas.bat found
// through PATH is never run.
TEST_F(MopacZmat, ScriptIsRunByItsPathNotThroughPATH) {
  write("coord", water_coord);
  fs::create_directory("pathdir");
  const std::string marker = (dir_ / "path_script_ran").string();
  write("pathdir/bas.bat", "#!/bin/sh\ntouch '" + marker + "'\nexit 0\n");
  fs::permissions("pathdir/bas.bat", fs::perms::owner_all);
  run(true, (dir_ / "pathdir").string());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(slurp("mopac.out").find("112.61986  *"), std::string::npos);
  EXPECT_TRUE(fs::exists("pathdir/bas.bat"));
  expect_clean();
}

// fort.41 (also the log of the qvkdc master) and TMP.LOG of the working
// directory are never touched: based leaves its own in its directory, and
// a based that leaves none is no error.
TEST_F(MopacZmat, FilesUnderTheNamesBasedLeavesAreNotTouched) {
  write("coord", water_coord);
  write("fort.41", "qvkdc log\n");
  write("TMP.LOG", "user log\n");
  run(true);
  EXPECT_EQ(slurp("fort.41"), "qvkdc log\n");
  EXPECT_EQ(slurp("TMP.LOG"), "user log\n");
  fs::remove("fort.41");
  fs::remove("TMP.LOG");

  scoped_env no_logs("QVK_STANDIN_BASED_NO_LOGS", "1");
  const std::string report = run(true);
  EXPECT_EQ(report, "   Created mopac fake output file : mopac.out\n");
  expect_clean();
}

// The scratch name is the first free one of FOR005, FOR005.1, ...; in the
// directory of based that is FOR005, and files of those names in the
// working directory stay untouched.
TEST_F(MopacZmat, ScratchNameSkipsExistingFiles) {
  write("coord", water_coord);
  write("FOR005", "old 0\n");
  write("FOR005.1", "old 1\n");
  EXPECT_EQ(mopac_scratch_name(), "FOR005.2");
  run(true);
  EXPECT_EQ(based_input(), "re coord tm\nwr FOR005 mop\nx\n");
  EXPECT_EQ(slurp("FOR005"), "old 0\n");
  EXPECT_EQ(slurp("FOR005.1"), "old 1\n");
  EXPECT_FALSE(fs::exists("FOR005.2"));
  EXPECT_NE(slurp("mopac.out").find("112.61986  *"), std::string::npos);
}

// based failing: error box on the report unit, what it said on standard
// error below it (not on qvk's own), no file (a mopac.out of an earlier
// run goes: it would stand beside the box as if made now), and the
// clean-up done all the same.  based not found at all: one warning says that the file goes
// without its z-matrix, and the file is written so; based is not called.
TEST_F(MopacZmat, FailingOrMissingToolAndCleanUp) {
  write("coord", water_coord);
  {
    scoped_env fail("QVK_STANDIN_BASED_FAIL", "1");
    write("mopac.out", "of an earlier run\n");
    testing::internal::CaptureStderr();
    const std::string report = run(false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_NE(report.find("Could not execute based"), std::string::npos) << report;
    EXPECT_NE(report.find("   Messages of based on bas.bat:\n     based (stand-in): failing as asked"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Created"), std::string::npos);
    EXPECT_EQ(stdout_.find("Mopac z-matrix completed."), std::string::npos);
    EXPECT_FALSE(fs::exists("mopac.out"));
    expect_clean();
  }
  {
    // Only the shell's own directories on PATH: no based.
    scoped_env path("PATH", "/usr/bin:/bin");
    std::ostringstream report;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(print_mopac_frequencies(water(), water_modes(false), true, "mopac.out", &report));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.find("Calling based"), std::string::npos) << out;
    const std::string r = report.str();
    const std::string said = "based is not on the PATH: mopac.out is written without its z-matrix section.";
    ASSERT_NE(r.find(said), std::string::npos) << r;
    EXPECT_EQ(r.find(said, r.find(said) + 1), std::string::npos) << r;  // once
    EXPECT_EQ(r.find("Could not execute based"), std::string::npos) << r;
    EXPECT_NE(r.find("   Created mopac fake output file : mopac.out\n"), std::string::npos) << r;
    EXPECT_EQ(slurp("mopac.out"), banner + water_geometry + water_block);
    expect_clean();
  }
}

// The reformatting of one atom line: every value with five decimals and
// "  *", whatever flag based wrote; a line that does not read is refused.
TEST(MopacZmatRow, RowsOfTheFourKinds) {
  // (A2,A2,3(F14.8,I4),A2,3I4)
  const std::string line = std::string("C ") + "  " + "    1.53000000" + "   0" + "  109.47120000" + "   0" +
                           "  -60.00000000" + "   1" + "  " + "   2" + "   1" + "   3";
  struct row_case {
    int n;
    std::string expected;
  } cases[] = {
      {1, "      1      C"},
      {2, "      2      C         1.53000  *" + std::string(31, ' ') + "   2"},
      {3, "      3      C         1.53000  *     109.47120  *" + std::string(14, ' ') + "   2    1"},
      {4, "      4      C         1.53000  *     109.47120  *  -60.00000  *   2    1    3"},
  };
  for (const auto& c : cases) {
    const auto row = mopac_zmat_row(c.n, line);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row + "\n", pad78(c.expected)) << "n " << c.n;
  }
  // A blank line gives a row of zeros with a blank symbol.
  EXPECT_EQ(*mopac_zmat_row(4, "") + "\n",
            pad78("      4" + std::string(6 + 2 + 1, ' ') + "       0.00000  *" + "       0.00000  *" +
                  "    0.00000  *" + "   0    0    0"));
  // A twist of -0 shows no minus sign.
  const std::string flat = std::string("H ") + "  " + "    1.00000000" + "   1" + "  120.00000000" + "   1" +
                           "   -0.00000000" + "   1" + "  " + "   1" + "   2" + "   3";
  EXPECT_EQ(*mopac_zmat_row(5, flat) + "\n",
            pad78("      5      H         1.00000  *     120.00000  *    0.00000  *   1    2    3"));
  EXPECT_FALSE(mopac_zmat_row(2, "C     one point five").has_value());
}

}  // namespace
}  // namespace qvk
