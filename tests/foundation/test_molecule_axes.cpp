// Geometry of the molecule model: point and atom comparisons, principal axes
// (checked against hand-derived moments and an independent numpy
// diagonalisation), the rotor classification line and the linearity test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace {

using qvk::atom_rec;
using qvk::axes_rec;
using qvk::molecule_t;

constexpr double m_h = 1.007825032;
constexpr double m_c = 12.0;
constexpr double m_o = 15.9949146221;

atom_rec atom(const char* symbol, double mass, double x, double y, double z) {
  atom_rec a;
  a.symbol = symbol;
  a.nucl_charge = qvk::find_nucl_charge(symbol);
  a.mass = mass;
  a.cartcoord = {x, y, z};
  return a;
}

// Inertia tensor of coordinates taken as they stand (no centring).
std::array<std::array<double, 3>, 3> tensor(const molecule_t& mol) {
  std::array<std::array<double, 3>, 3> t{};
  for (const auto& a : mol) {
    const auto& r = a.cartcoord;
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] += a.mass * ((i == j ? r2 : 0.0) - r[i] * r[j]);
  }
  return t;
}

double distance(const atom_rec& a, const atom_rec& b) {
  const double dx = a.cartcoord[0] - b.cartcoord[0], dy = a.cartcoord[1] - b.cartcoord[1],
               dz = a.cartcoord[2] - b.cartcoord[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- comparisons --------------------------------------------------------------------

TEST(Comparisons, ToleranceEdgesSymbolsAndMasses) {
  const std::array<double, 3> p{1.0, 2.0, 3.0};
  EXPECT_TRUE(qvk::coord_equal(p, {1.0, 2.0, 3.4}, 0.5));
  EXPECT_FALSE(qvk::coord_equal(p, {1.0, 2.0, 3.5}, 0.5));  // exactly tol apart
  EXPECT_FALSE(qvk::coord_equal(p, p, 0.0));
  EXPECT_TRUE(qvk::coord_equal({0, 0, 0}, {3e-5, 4e-5, 0}, 5.0001e-5));
  EXPECT_FALSE(qvk::coord_equal({0, 0, 0}, {3e-5, 4e-5, 0}, 4.9999e-5));

  const atom_rec h1 = atom("H", m_h, 1.0, 2.0, 3.0);
  const atom_rec h2 = atom("H", 2.014101778, 1.0, 2.0, 3.0);
  const atom_rec d = atom("D", 2.014101778, 1.0, 2.0, 3.0);
  EXPECT_FALSE(qvk::atom_equal(h1, d, 0.1));
  EXPECT_TRUE(qvk::atom_equal(h1, h2, 0.1));  // masses are not compared
  EXPECT_FALSE(qvk::isotope_equal(h1, h2, 0.1));
  EXPECT_FALSE(qvk::atom_equal(h1, h1, 0.0));
  EXPECT_FALSE(qvk::isotope_equal(h1, h1, 0.0));
  EXPECT_FALSE(qvk::atom_equal(h1, atom("H", m_h, 1.0, 2.0, 3.5), 0.5));
  EXPECT_FALSE(qvk::isotope_equal(h1, atom("H", m_h, 1.0, 2.0, 3.5), 0.5));
  EXPECT_TRUE(qvk::isotope_equal(h1, atom("H", m_h, 1.0, 2.0, 3.4), 0.5));

  const atom_rec c = atom("C", 12.0, 0, 0, 0);
  EXPECT_TRUE(qvk::isotope_equal(c, atom("C", 12.005, 0, 0, 0), 0.1));
  EXPECT_FALSE(qvk::isotope_equal(c, atom("C", 12.02, 0, 0, 0), 0.1));

  // The comparison is handed around as a function pointer.
  const qvk::atom_compare cmp = qvk::isotope_equal;
  EXPECT_FALSE(cmp(h1, h2, 0.1));
}

// ---- principal axes -----------------------------------------------------------------

// Captures what classrot writes to standard output.
std::string classify(molecule_t mol) {
  axes_rec ax;
  testing::internal::CaptureStdout();
  qvk::hauptax_trans(mol, ax, true);
  return testing::internal::GetCapturedStdout();
}

std::string kind_line(const std::string& kind) { return "\n  This molecule is " + kind + "\n\n"; }

TEST(PrincipalAxes, LinearCarbonDioxide) {
  const double d = 2.1944;  // C=O [bohr]
  const molecule_t co2 = {atom("O", m_o, 0, 0, -d), atom("C", m_c, 0, 0, 0), atom("O", m_o, 0, 0, d)};
  const double moment = 2.0 * m_o * d * d;  // both oxygens at d from the axis through C

  molecule_t mol = co2;
  axes_rec ax;
  qvk::hauptax_trans(mol, ax, false);
  EXPECT_EQ(ax.totmass, 2.0 * m_o + m_c);
  EXPECT_NEAR(ax.p_inertia[0], 0.0, 1e-12);
  EXPECT_NEAR(ax.p_inertia[1], moment, 1e-12 * moment);
  EXPECT_NEAR(ax.p_inertia[2], moment, 1e-12 * moment);
  EXPECT_TRUE(qvk::testlin(co2));
  EXPECT_TRUE(qvk::testlin(mol));
  // Without classification x belongs to the smallest moment: the molecule lies along x.
  EXPECT_NEAR(std::abs(mol[0].cartcoord[0]), d, 1e-13);
  EXPECT_NEAR(mol[0].cartcoord[0], -mol[2].cartcoord[0], 1e-13);
  for (const auto& a : mol) {
    EXPECT_NEAR(a.cartcoord[1], 0.0, 1e-13);
    EXPECT_NEAR(a.cartcoord[2], 0.0, 1e-13);
  }

  // With classification z belongs to the smallest moment, and the kind is printed.
  mol = co2;
  testing::internal::CaptureStdout();
  qvk::hauptax_trans(mol, ax, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kind_line("a prolate symmetric top"));
  EXPECT_NEAR(ax.p_inertia[2], 0.0, 1e-12);
  EXPECT_NEAR(std::abs(mol[2].cartcoord[2]), d, 1e-13);
  EXPECT_NEAR(mol[1].cartcoord[2], 0.0, 1e-13);
}

TEST(PrincipalAxes, WaterAgainstNumpy) {
  const molecule_t water = {atom("O", m_o, 0.1, -0.2, 0.3), atom("H", m_h, 1.5, 1.0, 0.4),
                            atom("H", m_h, -1.3, 1.1, 0.2)};
  // Obtained once with /usr/bin/python3 and numpy 1.24:
  //   m = [15.9949146221, 1.007825032, 1.007825032]; r = the coordinates above
  //   x = r - (m[:,None]*r).sum(0)/m.sum()
  //   I = sum(mi*(xi@xi*eye(3) - outer(xi, xi))); numpy.linalg.eigvalsh(I)
  const double numpy_moments[3] = {2.7851457801886057, 3.987706537569727, 6.7728523177583355};
  const double numpy_centre_y = -0.06010641;  // printed to 8 decimals

  molecule_t mol = water;
  axes_rec ax;
  qvk::hauptax_trans(mol, ax, false);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(ax.p_inertia[k], numpy_moments[k], 1e-10 * numpy_moments[k]) << k;
  }
  EXPECT_NEAR(ax.totmass, m_o + 2 * m_h, 1e-14);

  // inertia is the tensor of the centred, unrotated molecule.
  const auto unrot = [&] {
    molecule_t c = water;
    const double cy = (m_o * -0.2 + m_h * 1.0 + m_h * 1.1) / (m_o + 2 * m_h);
    EXPECT_NEAR(cy, numpy_centre_y, 5e-9);
    for (auto& a : c) {
      a.cartcoord[0] -= 0.1;
      a.cartcoord[1] -= cy;
      a.cartcoord[2] -= 0.3;
    }
    return c;
  }();
  const auto t = tensor(unrot);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ax.inertia[i][j], t[i][j], 1e-13) << i << j;

  // The axes are orthonormal, and the rotated molecule has a diagonal tensor
  // with the moments in ascending order, its centre of mass at the origin and
  // its distances kept.
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      double dot = 0.0;
      for (int i = 0; i < 3; ++i) dot += ax.p_axes[i][k] * ax.p_axes[i][l];
      EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-14);
    }
  const auto tr = tensor(mol);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(tr[i][j], i == j ? numpy_moments[i] : 0.0, 1e-12) << i << j;
  for (int i = 0; i < 3; ++i) {
    double s = 0.0;
    for (const auto& a : mol) s += a.mass * a.cartcoord[i];
    EXPECT_NEAR(s, 0.0, 1e-13);
  }
  EXPECT_NEAR(distance(mol[0], mol[1]), distance(water[0], water[1]), 1e-14);
  EXPECT_NEAR(distance(mol[1], mol[2]), distance(water[1], water[2]), 1e-14);

  EXPECT_EQ(classify(water), kind_line("an asymmetric top      "));
}

// A molecule already centred and in its principal frame keeps its
// coordinates up to the order and signs of the axes.
TEST(PrincipalAxes, AlreadyInPrincipalFrame) {
  // Planar water in the yz plane, centre of mass at the origin; three distinct moments.
  const double cz = -2.0 * m_h * 0.4 / m_o;  // O placed so that the centre of mass is the origin
  const molecule_t in = {atom("O", m_o, 0, 0, cz), atom("H", m_h, 0, 1.4, 0.4), atom("H", m_h, 0, -1.4, 0.4)};
  molecule_t mol = in;
  axes_rec ax;
  qvk::hauptax_trans(mol, ax, false);
  for (std::size_t a = 0; a < in.size(); ++a) {
    std::vector<double> before{std::abs(in[a].cartcoord[0]), std::abs(in[a].cartcoord[1]),
                               std::abs(in[a].cartcoord[2])};
    std::vector<double> after{std::abs(mol[a].cartcoord[0]), std::abs(mol[a].cartcoord[1]),
                              std::abs(mol[a].cartcoord[2])};
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-13) << a;
  }
}

TEST(PrincipalAxes, RotorKinds) {
  // Prolate: two triangles of equal atoms far apart along z (I1 = I2 > I3).
  // Oblate: one equilateral triangle (I, I, 2I).  Spherical: a tetrahedron
  // around a centre atom.  Asymmetric: formaldehyde-like planar.
  const double r = 1.0, h = 3.0, s3 = std::sqrt(3.0) / 2.0;
  const molecule_t prolate = {atom("C", m_c, r, 0, h),         atom("C", m_c, -r / 2, r * s3, h),
                              atom("C", m_c, -r / 2, -r * s3, h), atom("C", m_c, r, 0, -h),
                              atom("C", m_c, -r / 2, r * s3, -h), atom("C", m_c, -r / 2, -r * s3, -h)};
  const molecule_t oblate = {atom("B", 11.0093054, 2.0, 0, 0), atom("B", 11.0093054, -1.0, 2.0 * s3, 0),
                             atom("B", 11.0093054, -1.0, -2.0 * s3, 0)};
  const molecule_t spherical = {atom("C", m_c, 0, 0, 0), atom("H", m_h, 1.2, 1.2, 1.2),
                                atom("H", m_h, -1.2, -1.2, 1.2), atom("H", m_h, -1.2, 1.2, -1.2),
                                atom("H", m_h, 1.2, -1.2, -1.2)};
  const molecule_t asymmetric = {atom("C", m_c, 0, 0, 0), atom("O", m_o, 0, 0, 2.28),
                                 atom("H", m_h, 0, 1.77, -1.1), atom("H", m_h, 0, -1.77, -1.1)};
  EXPECT_EQ(classify(prolate), kind_line("a prolate symmetric top"));
  EXPECT_EQ(classify(oblate), kind_line("an oblate symmetric top"));
  EXPECT_EQ(classify(spherical), kind_line("a spherical top        "));
  EXPECT_EQ(classify(asymmetric), kind_line("an asymmetric top      "));
  EXPECT_EQ(classify({atom("NE", 19.9924401754, 1.0, 2.0, 3.0)}), kind_line("a spherical top        "));

  // The oblate triangle: moments I, I, 2I with I = m * 3 * 2^2 / 2.
  molecule_t mol = oblate;
  axes_rec ax;
  testing::internal::CaptureStdout();
  qvk::hauptax_trans(mol, ax, true);
  testing::internal::GetCapturedStdout();
  const double i = 11.0093054 * 6.0;
  EXPECT_NEAR(ax.p_inertia[0], 2.0 * i, 1e-12 * i);
  EXPECT_NEAR(ax.p_inertia[1], i, 1e-12 * i);
  EXPECT_NEAR(ax.p_inertia[2], i, 1e-12 * i);
  for (const auto& a : mol) EXPECT_NEAR(a.cartcoord[0], 0.0, 1e-13);  // x: the largest moment, normal to the plane
}

TEST(Classrot, SortsMomentsWithTheirAxesAndUsesAbsoluteThresholds) {
  std::array<double, 3> p{1.0, 3.0, 2.0};
  std::array<std::array<double, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::ostringstream os;
  qvk::classrot(p, axes, os);
  EXPECT_EQ(p, (std::array<double, 3>{3.0, 2.0, 1.0}));
  // Column k belongs to moment k: the unit vectors e2, e3, e1.
  EXPECT_EQ(axes, (std::array<std::array<double, 3>, 3>{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}));
  EXPECT_EQ(os.str(), kind_line("an asymmetric top      "));

  struct kind_case {
    std::array<double, 3> p;
    const char* kind;
  };
  const kind_case cases[] = {
      {{5.0, 5.0 + 0.9e-4, 1.0}, "a prolate symmetric top"},
      {{5.0, 5.0 + 1.1e-4, 1.0}, "an asymmetric top      "},
      {{1.0, 2.0, 1.00005}, "an oblate symmetric top"},
      {{0.0, 7.0, 7.0}, "a prolate symmetric top"},
      {{4.0, 4.0, 4.0}, "a spherical top        "},
      {{1000.0, 1000.00005, 1000.0}, "a spherical top        "},
  };
  for (const auto& c : cases) {
    auto pc = c.p;
    std::ostringstream out;
    qvk::classrot(pc, axes, out);
    EXPECT_EQ(out.str(), kind_line(c.kind)) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
}

void to_stderr() { std::cout.rdbuf(std::cerr.rdbuf()); }

TEST(PrincipalAxesDeathTest, NoAtomsOrNoMassStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  axes_rec ax;
  molecule_t none;
  EXPECT_EXIT((to_stderr(), qvk::hauptax_trans(none, ax, false)), ::testing::ExitedWithCode(1),
              "No atoms in the molecule");
  molecule_t dummies = {atom("Q", 0.0, 0, 0, 0), atom("Q", 0.0, 1, 0, 0)};
  EXPECT_EXIT((to_stderr(), qvk::hauptax_trans(dummies, ax, false)), ::testing::ExitedWithCode(1),
              "total mass of the molecule is not positive");
}

// ---- linearity --------------------------------------------------------------------------

molecule_t chain(std::initializer_list<std::array<double, 3>> points) {
  molecule_t mol;
  for (const auto& p : points) mol.push_back(atom("C", m_c, p[0], p[1], p[2]));
  return mol;
}

TEST(Testlin, Cases) {
  struct lin_case {
    const char* what;
    molecule_t mol;
    bool linear;
  };
  const lin_case cases[] = {
      {"two atoms anywhere", chain({{0.3, -1, 2}, {5, 7, -1}}), true},
      {"along z", chain({{0, 0, 0}, {0, 0, 1.1}, {0, 0, -2.5}, {0, 0, 7}}), true},
      {"along z, third off by 1e-7 in x", chain({{0, 0, 0}, {0, 0, 1.1}, {1e-7, 0, -2.5}}), false},
      {"along z, third off by 1e-9 in x", chain({{0, 0, 0}, {0, 0, 1.1}, {1e-9, 0, -2.5}}), true},
      {"oblique line", chain({{1, 1, 1}, {2, 3, 4}, {-1, -3, -5}, {4, 7, 10}}), true},
      {"oblique, third off the line", chain({{1, 1, 1}, {2, 3, 4}, {3, 5, 7.001}}), false},
      {"in the xy plane along x=y", chain({{0, 0, 0}, {1, 1, 0}, {-2, -2, 0}}), true},
      {"bent", chain({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false},
      {"fourth atom off", chain({{0, 0, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0.5}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(qvk::testlin(c.mol), c.linear) << c.what;
}

TEST(TestlinDeathTest, AtomsAndCoincidentAtomsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((to_stderr(), qvk::testlin(chain({{1, 2, 3}}))), ::testing::ExitedWithCode(1),
              "You can't calculate vibrational spectra for atoms");
  EXPECT_EXIT((to_stderr(), qvk::testlin(chain({{1, 2, 3}, {1, 2, 3 + 1e-9}, {0, 0, 0}}))),
              ::testing::ExitedWithCode(1), "Detected two  atoms with identical coordinates");
  EXPECT_EXIT((to_stderr(), qvk::testlin(molecule_t{})), ::testing::ExitedWithCode(1), "No atoms in the molecule");
}

TEST(CalcDeltaI, OneAtomByHand) {
  // One atom of mass 2 at (1, 0, 0), axes the unit vectors:
  // D = 2 * (0.001 |r| I + |0.0005 x_i| + |0.0005 x_j|).
  const molecule_t mol = {atom("H", 2.0, 1.0, 0.0, 0.0)};
  axes_rec ax;
  ax.p_axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<double, 3> delta{};
  double ds = 0.0;
  qvk::calc_delta_i(mol, delta, ds, ax);
  EXPECT_EQ(ds, 0.001);
  EXPECT_NEAR(delta[0], 2.0 * 0.002, 1e-18);
  EXPECT_NEAR(delta[1], 2.0 * 0.001, 1e-18);
  EXPECT_NEAR(delta[2], 2.0 * 0.001, 1e-18);
  // Axis (1,1,0)/sqrt2: (D11 + 2 D12 + D22) / 2 = (0.004 + 2 * 0.001 + 0.002) / 2.
  const double s = std::sqrt(0.5);
  ax.p_axes = {{{s, -s, 0}, {s, s, 0}, {0, 0, 1}}};
  qvk::calc_delta_i(mol, delta, ds, ax);
  EXPECT_NEAR(delta[0], 0.004, 1e-15);
}

}  // namespace
