// The XYZ animation file: the frame layout against a hand-written text, a
// frame-by-frame reader written from the XYZ layout, the vectors it shows
// after the Gaussian-style conversion, and its failures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_gaussian.h"
#include "analysis/qvk_xmol.h"
#include "support/temp_dir.h"
#include "viewer_fixtures.h"

namespace qvk {
namespace {

using viewer_test::water;
using viewer_test::water_modes;

class XmolFile : public test::TempDirTest {};

// Vectors given as they stand (no conversion here): scale 2 doubles them.
TEST_F(XmolFile, WaterFramesLayout) {
  spectrum_t s = water_modes(false);
  s[0].wavenumber = -35.5;  // an imaginary mode shows its negative wavenumber
  s[1].norm_mode = {0, 0, -0.6, 0, 0.4, 0.4, 0, -0.4, 0.4};
  std::ostringstream report;
  ASSERT_TRUE(print_xmol_norm(water(), s, "xmol.XYZ.out", 2.0, &report));
  const std::string expected =
      "    3\n"
      "* Frequency(1)    -35.50000 cm-1\n"
      "  8    0.0000    0.0000    0.0000    0.0000    0.0000    0.8000\n"
      "  1    0.0000    0.7938    0.5292    0.0000    1.2000   -0.4000\n"
      "  1    0.0000   -0.7938    0.5292    0.0000   -1.2000   -0.4000\n"
      "    3\n"
      "* Frequency(2)   3650.50000 cm-1\n"
      "  8    0.0000    0.0000    0.0000    0.0000    0.0000   -1.2000\n"
      "  1    0.0000    0.7938    0.5292    0.0000    0.8000    0.8000\n"
      "  1    0.0000   -0.7938    0.5292    0.0000   -0.8000    0.8000\n"
      "    3\n"
      "* Frequency(3)   3750.25000 cm-1\n"
      "  8    0.0000    0.0000    0.0000    0.0000    4.8000    0.0000\n"
      "  1    0.0000    0.7938    0.5292    0.0000   -0.8000    0.8000\n"
      "  1    0.0000   -0.7938    0.5292    0.0000   -0.8000   -0.8000\n";
  EXPECT_EQ(slurp("xmol.XYZ.out"), expected);
  EXPECT_EQ(report.str(), "   Created xmol XYZ input file : xmol.XYZ.out\n");
}

TEST_F(XmolFile, ModeNumberStandsInsideTheParenthesesWithoutBlanks) {
  spectrum_t s;
  for (int m = 0; m < 12; ++m) s.push_back(water_modes(false)[0]);
  ASSERT_TRUE(print_xmol_norm(water(), s, "x.xyz", 0.0, nullptr));
  const std::string text = slurp("x.xyz");
  EXPECT_NE(text.find("* Frequency(7)   1600.12340 cm-1\n"), std::string::npos);
  EXPECT_NE(text.find("* Frequency(12)   1600.12340 cm-1\n"), std::string::npos);
  // Scale 0: every displacement column is 0.0000.
  EXPECT_NE(text.find("  1    0.0000    0.7938    0.5292    0.0000    0.0000    0.0000\n"), std::string::npos);
}

// A reader written from the XYZ layout: a count line, a comment line, then
// that many rows "Z x y z dx dy dz", frame after frame.
struct frame {
  std::string comment;
  std::vector<std::vector<double>> rows;
};

std::vector<frame> read_xyz(const std::string& text, std::string& problem) {
  std::istringstream in(text);
  std::vector<frame> frames;
  for (std::string line; std::getline(in, line);) {
    std::istringstream c(line);
    int n = 0;
    if (!(c >> n) || n <= 0) {
      problem = "bad count line: " + line;
      return frames;
    }
    frame f;
    if (!std::getline(in, f.comment)) {
      problem = "no comment line";
      return frames;
    }
    for (int a = 0; a < n; ++a) {
      if (!std::getline(in, line)) {
        problem = "frame cut short";
        return frames;
      }
      std::istringstream r(line);
      std::vector<double> v;
      for (double x; r >> x;) v.push_back(x);
      if (v.size() != 7) problem = "row without 7 numbers: " + line;
      f.rows.push_back(v);
    }
    frames.push_back(f);
  }
  return frames;
}

// After the Gaussian-style file the XYZ file shows the Cartesian unit
// vectors times the scale: mode 1 is (0,0,0.1, 0,0.6,-0.2, ...)/0.9.
TEST_F(XmolFile, AfterGaussianFileShowsScaledCartesianUnitVectors) {
  spectrum_t s = water_modes(false);
  std::ostringstream report;
  ASSERT_TRUE(print_gaussian_frequencies(water(), s, "g98.out", false, &report));
  ASSERT_TRUE(print_xmol_norm(water(), s, "xmol.XYZ.out", 2.0, &report));
  std::string problem;
  const std::vector<frame> frames = read_xyz(slurp("xmol.XYZ.out"), problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(frames.size(), 3u);
  const double h = 0.5291772086073878;
  const std::vector<std::vector<double>> mode1 = {{8, 0, 0, 0, 0, 0, 2 * 0.1 / 0.9},
                                                  {1, 0, 1.5 * h, 1.0 * h, 0, 2 * 0.6 / 0.9, -2 * 0.2 / 0.9},
                                                  {1, 0, -1.5 * h, 1.0 * h, 0, -2 * 0.6 / 0.9, -2 * 0.2 / 0.9}};
  EXPECT_EQ(frames[0].comment, "* Frequency(1)   1600.12340 cm-1");
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(frames[0].rows[a][k], mode1[a][k], 5e-5 + 1e-12) << a << " " << k;
  for (const frame& f : frames) {
    double len2 = 0.0;
    for (const auto& r : f.rows)
      for (int k = 4; k < 7; ++k) len2 += r[k] * r[k];
    EXPECT_NEAR(len2, 4.0, 1e-3) << f.comment;  // (2 x unit vector)^2
  }
}

TEST_F(XmolFile, VectorThatDoesNotMatchTheMoleculeSkipsTheFile) {
  spectrum_t s = water_modes(false);
  s[2].norm_mode.clear();  // released
  std::ostringstream report;
  EXPECT_FALSE(print_xmol_norm(water(), s, "xmol.XYZ.out", 2.0, &report));
  EXPECT_NE(report.str().find("ERROR!!!"), std::string::npos);
  EXPECT_EQ(report.str().find("Created"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("xmol.XYZ.out"));
}

}  // namespace
}  // namespace qvk
