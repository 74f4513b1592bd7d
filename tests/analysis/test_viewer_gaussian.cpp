// The Gaussian-style normal-mode file: its layout for water with hand-made
// modes against a hand-written text, the Cartesian conversion (L / sqrt(m),
// normalised) worked out by hand, a reader written from the layout that
// qvkdefine relies on (six lines between " Frequencies --" and the atom
// rows in every block), and the skipped file when a mode cannot be
// normalised.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_gaussian.h"
#include "support/temp_dir.h"
#include "viewer_fixtures.h"

namespace qvk {
namespace {

using viewer_test::water;
using viewer_test::water_modes;

class GaussianFile : public test::TempDirTest {};

const std::string header =
    " Entering Gaussian System\n"
    " *********************************************\n"
    " Gaussian 98:\n"
    " frequency fake output\n"
    " *********************************************\n"
    "                         Standard orientation:\n"
    " --------------------------------------------------------------------\n"
    "  Center     Atomic     Atomic              Coordinates (Angstroms)\n"
    "  Number     Number      Type              X           Y           Z\n"
    " --------------------------------------------------------------------\n"
    "    1          8             0        0.000000    0.000000    0.000000\n"
    "    2          1             0        0.000000    0.793766    0.529177\n"
    "    3          1             0        0.000000   -0.793766    0.529177\n"
    " --------------------------------------------------------------------\n"
    "     1 basis functions        1 primitive gaussians\n"
    "     1 alpha electrons        1 beta electrons\n"
    "\n"
    " Harmonic frequencies (cm**-1), IR intensities (KM/Mole),\n"
    " Raman scattering activities (A**4/amu), Raman depolarization ratios,\n"
    " reduced masses (AMU), force constants (mDyne/A) and normal coordinates:\n"
    "                      1                      2                      3\n"
    "                     a1                     a1                     b2   \n"
    " Frequencies --  1600.1234              3650.5000              3750.2500\n"
    " Red. masses --     1.0823                 1.0452                 1.0830\n"
    " Frc consts  --     1.6327                 8.2055                 8.9743\n"
    " IR Inten    --    70.1234                 2.5000                45.7500\n";

const std::string atoms =
    " Atom AN      X      Y      Z        X      Y      Z        X      Y      Z\n"
    "   1   8     0.00   0.00   0.11     0.00   0.00  -0.60     0.00   0.60   0.00\n"
    "   2   1     0.00   0.67  -0.22     0.00   0.40   0.40     0.00  -0.40   0.40\n"
    "   3   1     0.00  -0.67  -0.22     0.00  -0.40   0.40     0.00  -0.40  -0.40\n"
    "   \n";

TEST_F(GaussianFile, WaterLayoutWithAndWithoutRaman) {
  struct layout_case {
    bool raman;
    std::string rows;
  } cases[] = {
      {true,
       " Raman Activ --     5.5000                60.2500                30.1250\n"
       " Depolar     --     0.6543                 0.1234                 0.7500\n"},
      // Without Raman data the two rows stay, with zeros, so every block
      // keeps six lines before its atom rows.
      {false,
       " Raman Activ --     0.0000                 0.0000                 0.0000\n"
       " Depolar     --     0.0000                 0.0000                 0.0000\n"},
  };
  for (const auto& c : cases) {
    spectrum_t s = water_modes(c.raman);
    std::ostringstream report;
    ASSERT_TRUE(print_gaussian_frequencies(water(), s, "g98.out", c.raman, &report));
    EXPECT_EQ(slurp("g98.out"), header + c.rows + atoms) << "raman " << c.raman;
    EXPECT_EQ(report.str(), "   Created gaussian fake output file : g98.out\n");
  }
}

// The conversion by hand: mode 1's L / sqrt(m) is (0,0,0.1, 0,0.6,-0.2,
// 0,-0.6,-0.2) of length 0.9; modes 2 and 3 come out with length 1.
TEST_F(GaussianFile, ConversionReplacesVectorsByCartesianUnitVectors) {
  spectrum_t s = water_modes(false);
  ASSERT_TRUE(transform_to_cartesian(water(), s));
  const std::vector<std::vector<double>> expected = {
      {0, 0, 0.1 / 0.9, 0, 0.6 / 0.9, -0.2 / 0.9, 0, -0.6 / 0.9, -0.2 / 0.9},
      {0, 0, -0.6, 0, 0.4, 0.4, 0, -0.4, 0.4},
      {0, 0.6, 0, 0, -0.4, 0.4, 0, -0.4, -0.4}};
  for (int m = 0; m < 3; ++m) {
    ASSERT_EQ(s[m].norm_mode.size(), 9u);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(s[m].norm_mode[k], expected[m][k], 1e-14) << "mode " << m + 1 << " k " << k;
  }
}

// A mode that cannot be normalised: an error box on the report unit (not in
// the file), no file, no "Created" line, and the spectrum as it was.
TEST_F(GaussianFile, ZeroVectorSkipsTheFileAndKeepsTheModes) {
  spectrum_t s = water_modes(false);
  s[1].norm_mode.assign(9, 0.0);
  const spectrum_t before = s;
  std::ostringstream report;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(print_gaussian_frequencies(water(), s, "g98.out", false, &report));
  const std::string stdout_text = testing::internal::GetCapturedStdout();
  EXPECT_NE(report.str().find("could not normalize normalmodes"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find("ERROR!!!"), std::string::npos);
  EXPECT_EQ(report.str().find("Created"), std::string::npos);
  EXPECT_EQ(stdout_text, "");
  EXPECT_FALSE(std::filesystem::exists("g98.out"));
  for (int m = 0; m < 3; ++m) EXPECT_EQ(s[m].norm_mode, before[m].norm_mode);
}

// A file that cannot be written ends the run with status 1 and one line on
// standard error that names it and gives the system's reason.
TEST_F(GaussianFile, UnwritableFileEndsTheRunNamingIt) {
  std::filesystem::create_directory("sub");
  spectrum_t s = water_modes(false);
  std::ostringstream report;
  EXPECT_EXIT(print_gaussian_frequencies(water(), s, "nodir/g98.out", false, &report), ::testing::ExitedWithCode(1),
              "^ [a-z_]+: cannot write nodir/g98.out: No such file or directory\n$");
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

// The reader qvkdefine uses on this layout: a line whose first word begins
// with "Frequencies" gives up to three wavenumbers (columns 17-132), six
// lines are skipped, then one row per atom gives nine numbers from column 10.
struct g98_mode {
  double wavenumber = 0.0;
  std::vector<double> vec;
};

std::vector<g98_mode> read_g98(const std::string& text, int natoms, std::vector<std::string>& problems) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<g98_mode> modes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream words(lines[i]);
    std::string first;
    words >> first;
    if (first.rfind("Frequencies", 0) != 0) continue;
    std::istringstream wn(lines[i].size() > 16 ? lines[i].substr(16) : "");
    std::vector<double> f;
    for (double x; wn >> x;) f.push_back(x);
    // The six lines the layout fixes between the two.
    const char* skipped[6] = {" Red. masses --", " Frc consts  --", " IR Inten    --", " Raman Activ --",
                              " Depolar     --", " Atom AN"};
    for (int k = 0; k < 6; ++k)
      if (i + 1 + k >= lines.size() || lines[i + 1 + k].rfind(skipped[k], 0) != 0)
        problems.push_back("line " + std::to_string(i + 2 + k) + " is not" + skipped[k]);
    std::vector<g98_mode> block(f.size());
    for (std::size_t m = 0; m < f.size(); ++m) block[m].wavenumber = f[m];
    for (int a = 0; a < natoms; ++a) {
      const std::size_t r = i + 7 + static_cast<std::size_t>(a);
      if (r >= lines.size()) {
        problems.push_back("file ends inside a block");
        break;
      }
      std::istringstream row(lines[r].substr(std::min<std::size_t>(9, lines[r].size())));
      std::vector<double> v;
      for (double x; row >> x;) v.push_back(x);
      if (v.size() != 3 * f.size()) problems.push_back("atom row " + std::to_string(r + 1) + ": wrong count");
      for (std::size_t m = 0; m < f.size() && 3 * m + 2 < v.size(); ++m)
        block[m].vec.insert(block[m].vec.end(), v.begin() + 3 * m, v.begin() + 3 * m + 3);
    }
    modes.insert(modes.end(), block.begin(), block.end());
  }
  return modes;
}

// Seven modes give blocks of 3, 3 and 1; the reader finds every mode, its
// wavenumber and a vector of unit length to print precision.
TEST_F(GaussianFile, SevenModesReadBackBlockByBlock) {
  spectrum_t s;
  for (int m = 0; m < 7; ++m) {
    spectrum_t w = water_modes(false);
    spectrum_rec e = w[m % 3];
    e.wavenumber = m == 0 ? -120.5 : 500.0 * m + 0.25;  // an imaginary mode first
    for (double& c : e.norm_mode) c *= (m + 1);          // any length: the conversion normalises
    s.push_back(e);
  }
  std::ostringstream report;
  ASSERT_TRUE(print_gaussian_frequencies(water(), s, "g98.out", false, &report));  // s now holds the Cartesian vectors
  std::vector<std::string> problems;
  const std::string text = slurp("g98.out");
  const std::vector<g98_mode> modes = read_g98(text, 3, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(modes.size(), 7u);
  int blocks = 0;
  for (std::size_t p = text.find(" Frequencies --"); p != std::string::npos; p = text.find(" Frequencies --", p + 1))
    ++blocks;
  EXPECT_EQ(blocks, 3);
  for (int m = 0; m < 7; ++m) {
    EXPECT_DOUBLE_EQ(modes[m].wavenumber, m == 0 ? -120.5 : 500.0 * m + 0.25);
    ASSERT_EQ(modes[m].vec.size(), 9u);
    double len2 = 0.0;
    for (int k = 0; k < 9; ++k) {
      len2 += modes[m].vec[k] * modes[m].vec[k];
      EXPECT_NEAR(modes[m].vec[k], s[m].norm_mode[k], 0.005 + 1e-12) << "mode " << m + 1;
    }
    EXPECT_NEAR(std::sqrt(len2), 1.0, 0.015) << "mode " << m + 1;  // nine values rounded to 0.005
  }
  // The last block holds one column only.
  const std::string last_block = std::string(22, ' ') + "7\n" + std::string(21, ' ') + "a1   \n" +
                                 " Frequencies --  3000.2500\n";
  EXPECT_NE(text.find(last_block), std::string::npos) << text;
}

}  // namespace
}  // namespace qvk
