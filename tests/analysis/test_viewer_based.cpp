// The `based` stand-in of testing/standins: its z-matrix (bond lengths in
// Angstrom, angles and twist angles in degrees, connectivity) against values
// worked out by hand, the layout the MOPAC-style file's reader parses, and
// the two files it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_process.h"
#include "support/temp_dir.h"
#include "viewer_fixtures.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;

struct zrow {
  std::string symbol;
  double r = 0, a = 0, t = 0;
  int na = 0, nb = 0, nc = 0;
};

class BasedStandIn : public test::TempDirTest {
 protected:
  // Runs the stand-in on `coord` with the three commands qvk sends;
  // returns its exit status and the atom rows of the file it wrote.
  int run(const std::string& coord, std::vector<zrow>& rows) {
    write("coord", coord);
    write("commands", "re coord tm\nwr FOR005 mop\nx\n");
    const int status = run_program({"/bin/sh", "-c", shell_quote(viewer_test::standins() + "/based") + " < commands"});
    rows.clear();
    if (status != 0) return status;
    std::istringstream in(slurp("FOR005"));
    std::string line;
    for (int k = 0; k < 3; ++k) std::getline(in, line);  // three header lines
    // (A2,A2,3(F14.8,I4),A2,3I4), read by columns
    while (std::getline(in, line)) {
      line.resize(72, ' ');
      zrow z;
      z.symbol = line.substr(0, 2);
      z.r = std::stod(line.substr(4, 14));
      z.a = std::stod(line.substr(22, 14));
      z.t = std::stod(line.substr(40, 14));
      z.na = std::stoi(line.substr(60, 4));
      z.nb = std::stoi(line.substr(64, 4));
      z.nc = std::stoi(line.substr(68, 4));
      rows.push_back(z);
    }
    return status;
  }
};

constexpr double b2a = 0.5291772086073878;  // Angstrom per bohr

// Water, O at the origin and H at (0, +-1.5, 1.0) bohr: O-H = sqrt(3.25)
// bohr, H-O-H = 2 atan(1.5 / 1.0) = 112.61986495 degrees.
TEST_F(BasedStandIn, WaterBondLengthAndAngle) {
  std::vector<zrow> z;
  ASSERT_EQ(run("$coord\n 0 0 0 o\n 0 1.5 1.0 h\n 0 -1.5 1.0 h\n$end\n", z), 0);
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[0].symbol, "O ");
  EXPECT_EQ(z[1].symbol, "H ");
  EXPECT_NEAR(z[1].r, std::sqrt(3.25) * b2a, 1e-8);
  EXPECT_EQ(z[1].na, 1);
  EXPECT_NEAR(z[2].r, std::sqrt(3.25) * b2a, 1e-8);
  EXPECT_NEAR(z[2].a, 112.61986495, 1e-7);
  EXPECT_EQ(z[2].na, 1);  // bonded to O, not to the other H
  EXPECT_EQ(z[2].nb, 2);
  EXPECT_TRUE(fs::exists("fort.41"));
  EXPECT_TRUE(fs::exists("TMP.LOG"));
}

// A hydrogen-peroxide-like frame: O1 at the origin, O2 at (0,0,2.8), H3 at
// (1.8,0,0) bohr, H4 at 1.8 bohr from O2 in the plane z = 2.8, turned by phi
// from the x axis.  O-O 2.8 bohr, O-H 1.8 bohr, both O-O-H angles 90
// degrees; the twist H4-O2-O1-H3 is +phi: looking from O2 to O1 (along -z,
// x to the right, y up) H4 at phi counter-clockwise from x turns clockwise
// by phi onto H3.
TEST_F(BasedStandIn, TwistAnglesWithSign) {
  for (double phi : {90.0, 120.0, -120.0, -45.0}) {
    const double c = std::cos(phi * M_PI / 180.0), s = std::sin(phi * M_PI / 180.0);
    std::ostringstream coord;
    coord.precision(17);
    coord << "$coord\n 0 0 0 o\n 0 0 2.8 o\n 1.8 0 0 h\n " << 1.8 * c << " " << 1.8 * s << " 2.8 h\n$end\n";
    std::vector<zrow> z;
    ASSERT_EQ(run(coord.str(), z), 0);
    ASSERT_EQ(z.size(), 4u);
    EXPECT_NEAR(z[1].r, 2.8 * b2a, 1e-8);
    EXPECT_EQ(z[1].na, 1);
    EXPECT_NEAR(z[2].r, 1.8 * b2a, 1e-8);
    EXPECT_NEAR(z[2].a, 90.0, 1e-7);
    EXPECT_EQ(z[2].na, 1);
    EXPECT_EQ(z[2].nb, 2);
    EXPECT_NEAR(z[3].r, 1.8 * b2a, 1e-8);
    EXPECT_NEAR(z[3].a, 90.0, 1e-7);
    EXPECT_NEAR(z[3].t, phi, 1e-7) << "phi " << phi;
    EXPECT_EQ(z[3].na, 2);
    EXPECT_EQ(z[3].nb, 1);
    EXPECT_EQ(z[3].nc, 3);
  }
}

TEST_F(BasedStandIn, FailsOnMissingCoordAndUnknownCommands) {
  write("commands", "re nothere tm\nwr FOR005 mop\nx\n");
  const std::string based = shell_quote(viewer_test::standins() + "/based");
  EXPECT_NE(run_program({"/bin/sh", "-c", based + " < commands 2>/dev/null"}), 0);
  write("commands", "frobnicate\n");
  EXPECT_NE(run_program({"/bin/sh", "-c", based + " < commands 2>/dev/null"}), 0);
  EXPECT_FALSE(fs::exists("FOR005"));
}

}  // namespace
}  // namespace qvk
