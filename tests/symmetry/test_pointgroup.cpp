// Point-group tests and detection in the given orientation: the generator
// tests of is_point_grp, the tolerance ladder of check_geometry (expected
// lines written by hand, layouts confirmed with gfortran), and the decision
// tree of get_point_grp on molecules built from bond lengths and angles,
// including the replacement of groups that have no character table.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_pointgroup.h"
#include "test_pointgroup_fixtures.h"

namespace {

using namespace pgfix;

constexpr double tol = 0.001;  // [bohr], what every caller passes

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string detect(const molecule_t& m, qvk::atom_compare cmp, std::string* out = nullptr) {
  std::string name;
  testing::internal::CaptureStdout();
  qvk::get_point_grp(m, tol, cmp, name);
  const std::string text = testing::internal::GetCapturedStdout();
  if (out) *out = text;
  return name;
}

// ---- check_symel ---------------------------------------------------------------------

TEST(PointGroupCheckSymel, ToleranceIsStrictAndPartnersNeedNotBeUnique) {
  // sigma_h moves an atom at z = 0.0005 by exactly 0.001.
  const molecule_t one{atom("H", 1.0, 0.0, 0.0005)};
  EXPECT_FALSE(qvk::check_symel(one, "sh", 0.001, qvk::atom_equal));
  EXPECT_TRUE(qvk::check_symel(one, "sh", 0.0010001, qvk::atom_equal));

  // Two atoms 1e-4 apart on the z axis, one at the origin: sigma_h sends the
  // upper one onto the lower, which is its own image as well.
  const molecule_t pair{atom("H", 0, 0, 0), atom("H", 0, 0, 1e-4)};
  EXPECT_TRUE(qvk::check_symel(pair, "sh", 1e-3, qvk::atom_equal));

  EXPECT_TRUE(qvk::check_symel(molecule_t{}, "cz3_1", 1e-16, qvk::atom_equal));
  // The element counts: a C and an N exchanged by C2 are not images.
  EXPECT_FALSE(qvk::check_symel({atom("C", 1, 0, 0), atom("N", -1, 0, 0)}, "cz2_1", tol, qvk::atom_equal));
}

// ---- is_point_grp --------------------------------------------------------------------

TEST(PointGroupIsPointGrp, GeneratorsInTheTableOrientation) {
  struct Case {
    const char* what;
    molecule_t mol;
    const char* name;
    bool expected;
  };
  const std::vector<Case> cases{
      {"anything is c1", water(), "c1 ", true},
      {"empty molecule", {}, "oh ", true},
      {"water c2v", water(), "c2v", true},
      {"water cs tests only sigma(xy)", water(), "cs ", false},
      {"ammonia c3v, N-H in xz", ammonia(), "c3v", true},
      {"ammonia turned 90 degrees: no xz mirror", ammonia(90.0), "c3v", false},
      {"ammonia turned 90 degrees is still c3", ammonia(90.0), "c3 ", true},
      {"ammonia is not c3h", ammonia(), "c3h", false},
      {"ethane d3d with C2 on x", ethane(), "d3d", true},
      {"ethane turned 90 degrees: C2 on y", ethane(90.0), "d3d", false},
      {"ethane is s6", ethane(), "s6 ", true},
      {"ethane is not d3h", ethane(), "d3h", false},
      {"benzene d6h (cx12_0, two digits)", benzene(), "d6h", true},
      {"benzene is c6v", benzene(), "c6v", true},
      {"allene d2d", allene(), "d2d", true},
      {"allene is s4", allene(), "s4 ", true},
      {"allene is not d2h", allene(), "d2h", false},
      {"methane td", methane(), "td ", true},
      {"methane t", methane(), "t  ", true},
      {"methane is not th", methane(), "th ", false},
      {"methane is not oh", methane(), "oh ", false},
      {"SF6 oh", sf6(), "oh ", true},
      {"SF6 th", sf6(), "th ", true},
      {"C20 ih", c20(), "ih ", true},
      {"C20 i", c20(), "i  ", true},
      {"C20 is not oh", c20(), "oh ", false},
      {"CO2 along z: c7v has no table but is tested", co2(), "c7v", true},
      {"S10 molecule, two-digit order", s10_molecule(), "s10", true},
      {"S10 molecule has no sigma_d", s10_molecule(), "d5d", false},
      {"HDO: atom_equal ignores masses", hdo(), "c2v", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::is_point_grp(c.mol, tol, qvk::atom_equal, c.name), c.expected) << c.what;
  }
  EXPECT_FALSE(qvk::is_point_grp(hdo(), tol, qvk::isotope_equal, "c2v"));
  EXPECT_TRUE(qvk::is_point_grp(hdo(), tol, qvk::isotope_equal, "c1"));
}

TEST(PointGroupIsPointGrpDeathTest, UnknownFirstLetterIsFatal) {
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());  // the box goes to standard output
        qvk::is_point_grp(water(), tol, qvk::atom_equal, "x2v");
      },
      testing::ExitedWithCode(1), "ERROR!!! in module is_point_grp[^\\n]*\n \\*\\*\\* Unknown point-group: x2v");
}

// ---- check_geometry ------------------------------------------------------------------

std::string geometry_report(const molecule_t& m, const char* pg) {
  qvk::char_table_rec ct;
  qvk::create_char_table(ct, pg);
  std::ostringstream os;
  qvk::check_geometry(m, ct, qvk::atom_equal, &os);
  qvk::destroy_char_table(ct);
  return os.str();
}

TEST(PointGroupCheckGeometry, TightestToleranceOfTheLoosestOperation) {
  // One hydrogen 3e-10 out of the plane: C2 and sigma(yz) hold at 1e-9
  // (3e-10 off), sigma(xz) at 1e-9 (6e-10 off).
  molecule_t w = water();
  w[1].cartcoord[1] += 3e-10;
  EXPECT_EQ(geometry_report(w, "c2v"), "\n   Geometry fits to c2v symmetry within  0.10E-08 bohr.\n");

  // Exact water: every operation at the first tolerance.
  EXPECT_EQ(geometry_report(water(), "c2v"), "\n   Geometry fits to c2v symmetry within  0.10E-15 bohr.\n");
  // Only the identity: largest stays 0.
  EXPECT_EQ(geometry_report(water(), "c1 "), "\n   Geometry fits to c1  symmetry within   0.0     bohr.\n");
}

TEST(PointGroupCheckGeometry, FailedOperationsAreListed) {
  // Oxygen 1e-3 off the xz plane: C2 and sigma(xz) miss by 2e-3, beyond the
  // last tolerance 1e-4; sigma(yz) still maps every atom exactly.
  molecule_t w = water();
  w[0].cartcoord[1] = 1e-3;
  EXPECT_EQ(geometry_report(w, "c2v"),
            // List-directed: the leading blank, then texts that begin with one.
            "  *************************************************\n"
            "  ERROR: Molecule has not desired symmetry: c2v\n"
            "  *************************************************\n"
            "  Symmetry operation cz2_1   failed.\n"
            "  Symmetry operation sv2_0   failed.\n"
            " Symmetry operation sd2_0   within:    0.1000000000E-15\n");
}

// ---- get_point_grp -------------------------------------------------------------------

TEST(PointGroupDetection, MoleculesInTheTableOrientation) {
  struct Case {
    const char* what;
    molecule_t mol;
    qvk::atom_compare cmp;
    const char* expected;
    const char* message;  // the warning row, or "" for none
  };
  const std::vector<Case> cases{
      {"water", water(), qvk::atom_equal, "c2v", ""},
      {"ammonia", ammonia(), qvk::atom_equal, "c3v", ""},
      {"methane", methane(), qvk::atom_equal, "td ", ""},
      {"SF6", sf6(), qvk::atom_equal, "oh ", ""},
      {"benzene", benzene(), qvk::atom_equal, "d6h", ""},
      {"staggered ethane", ethane(), qvk::atom_equal, "d3d", ""},
      {"allene", allene(), qvk::atom_equal, "d2d", ""},
      {"C20 dodecahedron", c20(), qvk::atom_equal, "ih ", ""},
      // The molecular plane is xz; only sigma(xy) stands for cs.
      {"HDO in the xz plane", hdo(), qvk::isotope_equal, "c1 ", ""},
      {"HDO without masses", hdo(), qvk::atom_equal, "c2v", ""},
      {"water in the yz plane", {atom("O", 0, 0, 0), atom("H", 0, 1.43, 1.1), atom("H", 0, -1.43, 1.1)},
       qvk::atom_equal, "c2v", ""},
      {"water with C2 along x", {atom("O", 0, 0, 0), atom("H", 1.1, 1.43, 0), atom("H", 1.1, -1.43, 0)},
       qvk::atom_equal, "cs ", ""},
      {"ethane turned 90 degrees", ethane(90.0), qvk::atom_equal, "c3v", ""},
      {"HCN along z", hcn(), qvk::atom_equal, "c4v", "QVK cannot handle c8v symmetry. Replaced by c4v."},
      {"CO2 along z", co2(), qvk::atom_equal, "d4h", "QVK cannot handle d8h symmetry. Replaced by d4h."},
      {"16O-C-18O along z", co2_18(), qvk::isotope_equal, "c4v",
       "QVK cannot handle c8v symmetry. Replaced by c4v."},
      {"CO2 along x", {atom("O", -2.19, 0, 0), atom("C", 0, 0, 0), atom("O", 2.19, 0, 0)}, qvk::atom_equal, "d2h",
       ""},
      {"C7v ring", c7v_molecule(), qvk::atom_equal, "c7 ", "QVK cannot handle c7v symmetry. Replaced by c7."},
      {"S10 molecule", s10_molecule(), qvk::atom_equal, "c5 ", "QVK cannot handle s10 symmetry. Replaced by c5."},
  };
  for (const auto& c : cases) {
    const molecule_t before = c.mol;
    std::string out;
    const std::string name = detect(c.mol, c.cmp, &out);
    EXPECT_EQ(name, c.expected) << c.what;
    const std::string msg = c.message;
    if (msg.empty()) {
      EXPECT_EQ(out, "") << c.what;
    } else {
      EXPECT_EQ(count(out, "*** WARNING! from module get_point_grp"), 1) << c.what << "\n" << out;
      EXPECT_EQ(count(out, "*** " + msg + " ***"), 1) << c.what << "\n" << out;
    }
    // Every result has a character table, and the molecule has the group.
    int flag = 0;
    qvk::checkpg(name, flag);
    EXPECT_EQ(flag, 1) << c.what;
    EXPECT_TRUE(qvk::is_point_grp(c.mol, tol, c.cmp, name)) << c.what;
    for (std::size_t a = 0; a < before.size(); ++a) EXPECT_EQ(c.mol[a].cartcoord, before[a].cartcoord) << c.what;
  }
}

TEST(PointGroupDetection, LinearIsotopomerBuildsItsCharacterTable) {
  // The isotopomer's group goes straight into create_char_table.
  for (const auto& m : {co2(), co2_18(), hcn()}) {
    const std::string name = detect(m, qvk::isotope_equal);
    qvk::char_table_rec ct;
    qvk::create_char_table(ct, name);
    EXPECT_EQ(ct.pgname, name);
    qvk::destroy_char_table(ct);
  }
}

TEST(PointGroupDetection, DistortionBeyondTheToleranceLosesTheOperation) {
  // One hydrogen pushed out along its C-H bond: every image of it, and every
  // image that lands on it, is the push length away from its partner.
  for (const double push : {0.00099, 0.00101}) {
    molecule_t m = methane();
    for (auto& x : m[1].cartcoord) x += push / std::sqrt(3.0);
    EXPECT_EQ(detect(m, qvk::atom_equal) == "td ", push < 0.001) << push;
  }
}

}  // namespace
