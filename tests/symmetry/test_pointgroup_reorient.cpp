// Point-group detection with re-orientation: molecules turned by random
// rotations and shifted off the origin come back with their full group, in
// coordinates that pass the group's own generator test and are a rigid
// motion of the input; the geometry helpers against hand-derived turns.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "symmetry/qvk_pointgroup.h"
#include "test_pointgroup_fixtures.h"

namespace {

using namespace pgfix;

constexpr double tol = 0.001;  // [bohr]

// Rotation matrix of a random unit quaternion (uniform over rotations).
std::array<std::array<double, 3>, 3> random_rotation(std::mt19937& rng) {
  std::normal_distribution<double> g;
  double q[4];
  double n = 0.0;
  for (double& x : q) {
    x = g(rng);
    n += x * x;
  }
  n = std::sqrt(n);
  const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

molecule_t moved(molecule_t m, const std::array<std::array<double, 3>, 3>& r, const std::array<double, 3>& shift) {
  for (auto& a : m) {
    const auto p = a.cartcoord;
    for (int i = 0; i < 3; ++i) a.cartcoord[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + shift[i];
  }
  return m;
}

double dist(const atom_rec& a, const atom_rec& b) {
  return std::hypot(a.cartcoord[0] - b.cartcoord[0], a.cartcoord[1] - b.cartcoord[1], a.cartcoord[2] - b.cartcoord[2]);
}

int count_lines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    if (text.compare(p, prefix.size(), prefix) == 0) ++n;
    const auto e = text.find('\n', p);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return n;
}

std::string reorient(molecule_t& m, std::string* out = nullptr) {
  std::string name;
  testing::internal::CaptureStdout();
  qvk::get_rpoint_grp(m, tol, qvk::atom_equal, name);
  const std::string text = testing::internal::GetCapturedStdout();
  if (out) *out = text;
  return name;
}

TEST(PointGroupReorientation, TurnedAndShiftedMoleculesRegainTheirGroup) {
  struct Case {
    const char* what;
    molecule_t mol;
    const char* expected;
  };
  const std::vector<Case> cases{{"benzene", benzene(), "d6h"},
                                {"methane", methane(), "td "},
                                {"SF6", sf6(), "oh "},
                                {"C20, five-fold axes through no atom", c20(), "ih "}};
  std::mt19937 rng(20240611);
  for (const auto& c : cases) {
    for (int trial = 0; trial < 4; ++trial) {
      const molecule_t input = moved(c.mol, random_rotation(rng), {1.7, -2.3, 0.9});
      molecule_t m = input;
      std::string out;
      const std::string name = reorient(m, &out);
      EXPECT_EQ(name, c.expected) << c.what << " trial " << trial << "\n" << out;
      EXPECT_TRUE(qvk::is_point_grp(m, tol, qvk::atom_equal, name)) << c.what << " trial " << trial;
      EXPECT_EQ(out.rfind(" point group check for original orientation yields: ", 0), 0u) << out;
      // A rigid motion: every distance kept, the centre of mass at the origin.
      std::array<double, 3> com{};
      double mass = 0.0;
      for (std::size_t a = 0; a < m.size(); ++a) {
        for (std::size_t b = a + 1; b < m.size(); ++b) EXPECT_NEAR(dist(m[a], m[b]), dist(input[a], input[b]), 1e-10);
        for (int i = 0; i < 3; ++i) com[i] += m[a].mass * m[a].cartcoord[i];
        mass += m[a].mass;
        EXPECT_EQ(m[a].symbol, input[a].symbol);
      }
      for (double x : com) EXPECT_NEAR(x / mass, 0.0, 1e-10) << c.what;
    }
  }
}

TEST(PointGroupReorientation, StandardOrientationIsKept) {
  // Benzene in the table orientation: no candidate ranks higher, so only the
  // first two progress lines appear and nothing moves.
  molecule_t m = benzene();
  std::string out;
  EXPECT_EQ(reorient(m, &out), "d6h");
  EXPECT_EQ(count_lines(out, " point group"), 2) << out;
  for (std::size_t a = 0; a < m.size(); ++a) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[a].cartcoord[i], benzene()[a].cartcoord[i], 1e-12);
  }
  EXPECT_NE(out.find(" point group check for original orientation yields: d6h\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" point group after transformation into I eigenvector basis: "), std::string::npos) << out;

  // Water in the yz plane keeps c2v.
  molecule_t w{atom("O", 0, 0, 0), atom("H", 0, 1.43, 1.1), atom("H", 0, -1.43, 1.1)};
  EXPECT_EQ(reorient(w), "c2v");

  // CO2 along z is already found as d4h (its table replaces d8h); lying
  // along y it would only be d2h.
  molecule_t co = co2();
  EXPECT_EQ(reorient(co), "d4h");
  EXPECT_NEAR(std::abs(co[0].cartcoord[2]), 2.19, 1e-12);
}

TEST(PointGroupReorientation, WaterTurnedOutOfItsFrame) {
  // C2 axis along x, molecule in the xy plane: cs as given; the stages find
  // c2v.
  molecule_t m{atom("O", 0.3, 0, 0), atom("H", 1.4, 1.43, 0), atom("H", 1.4, -1.43, 0)};
  std::string out;
  EXPECT_EQ(reorient(m, &out), "c2v") << out;
  EXPECT_TRUE(qvk::is_point_grp(m, tol, qvk::atom_equal, "c2v"));
}

// ---- geometry helpers ----------------------------------------------------------------

TEST(PointGroupGeometryHelpers, TurnsAboutZ) {
  // rotzx: (1, 1, 5) onto +x at radius sqrt(2); (1, -1, 0) onto -x.
  qvk::dmatrix c(3, 2);
  c(1, 1) = 1; c(2, 1) = 1; c(3, 1) = 5;
  c(1, 2) = 3; c(2, 2) = 0; c(3, 2) = -1;
  qvk::rotzx(c, 2, 1);
  EXPECT_NEAR(c(1, 1), std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(c(2, 1), 0.0, 1e-14);
  EXPECT_EQ(c(3, 1), 5.0);
  // The second column turned with it by -45 degrees.
  EXPECT_NEAR(c(1, 2), 3.0 / std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(c(2, 2), -3.0 / std::sqrt(2.0), 1e-14);

  qvk::dmatrix d(3, 1);
  d(1, 1) = 1; d(2, 1) = -1; d(3, 1) = 0;
  qvk::rotveczx(d, 1, {1.0, -1.0, 7.0});
  EXPECT_NEAR(d(1, 1), -std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(d(2, 1), 0.0, 1e-14);

  // rotate takes degrees: 90 about z sends x to y.
  qvk::dmatrix e(3, 1);
  e(1, 1) = 2;
  qvk::rotate(e, 1, {0, 0, 1}, 90.0);
  EXPECT_NEAR(e(1, 1), 0.0, 1e-15);
  EXPECT_NEAR(e(2, 1), 2.0, 1e-15);

  EXPECT_NEAR(qvk::getangle({1, 0, 0}, {1, 1, 0}), std::numbers::pi / 4, 1e-15);
  EXPECT_EQ(qvk::getangle({2, 0, 0}, {1, 0, 0}), 0.0);
  EXPECT_EQ(qvk::scalarprod({1, 2, 3}, {4, -5, 6}), 12.0);
}

TEST(PointGroupGeometryHelpers, TransiaxProjectsOntoTheAxes) {
  qvk::axes_rec ax;
  // Columns: (0, 1, 0), (0, 0, 1), (1, 0, 0).
  ax.p_axes = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
  molecule_t m{atom("H", 1, 2, 3)};
  qvk::transiax(m, ax, 1, 2, 3);
  EXPECT_EQ(m[0].cartcoord, (std::array<double, 3>{2, 3, 1}));
  qvk::transiax(m, ax, 3, 2, 1);
  EXPECT_EQ(m[0].cartcoord, (std::array<double, 3>{2, 1, 3}));
}

}  // namespace
