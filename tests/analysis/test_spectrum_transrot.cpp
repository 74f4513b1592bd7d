// Translations and rotations: their projection out of a basis (H2, HD and
// D2 keep exactly one vibration, CO2 along any axis loses five vectors,
// water's symmetry blocks lose their textbook share), the mass weighting of
// given Cartesian modes, and the identification table and filtering of
// modes built as exact rigid motions.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_norm_modes.h"
#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_basis.h"
#include "fd_models.h"

namespace qvk {
namespace {

constexpr double m_h = 1.007825032, m_d = 2.014101778, m_c = 12.0, m_o = 15.9949146221;

atom_rec at(const char* symbol, double mass, double x, double y, double z) {
  atom_rec a;
  a.symbol = symbol;
  a.mass = mass;
  a.cartcoord = {x, y, z};
  return a;
}

molecule_t diatomic(double m1, double m2) { return {at("H", m1, 0, 0, 0.7), at("H", m2, 0, 0, -0.7)}; }
molecule_t co2_z() { return {at("C", m_c, 0, 0, 0), at("O", m_o, 0, 0, 2.1944), at("O", m_o, 0, 0, -2.1944)}; }
molecule_t co2_x() { return {at("C", m_c, 0, 0, 0), at("O", m_o, 2.1944, 0, 0), at("O", m_o, -2.1944, 0, 0)}; }
molecule_t water() {
  return {at("O", m_o, 0, 0, -0.1241349), at("H", m_h, 0, 1.4314220, 0.9850753),
          at("H", m_h, 0, -1.4314220, 0.9850753)};
}
molecule_t ammonia() { return ndtest::ammonia(); }
molecule_t methane() { return ndtest::methane(); }

std::vector<double> normalised(std::vector<double> v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  for (double& x : v) x /= std::sqrt(s);
  return v;
}

std::array<double, 3> centre(const molecule_t& mol) {
  std::array<double, 3> c{0, 0, 0};
  double m = 0.0;
  for (const auto& a : mol) {
    m += a.mass;
    for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] += a.mass * a.cartcoord[static_cast<std::size_t>(k)];
  }
  for (double& x : c) x /= m;
  return c;
}

// Mass-weighted rigid translation along axis c (0, 1, 2) and rigid rotation
// about axis c through the centre of mass, not normalised.
std::vector<double> translation(const molecule_t& mol, int c) {
  std::vector<double> v(3 * mol.size(), 0.0);
  for (std::size_t a = 0; a < mol.size(); ++a) v[3 * a + static_cast<std::size_t>(c)] = std::sqrt(mol[a].mass);
  return v;
}
std::vector<double> rotation(const molecule_t& mol, int c) {
  const auto g = centre(mol);
  std::vector<double> v(3 * mol.size(), 0.0);
  for (std::size_t a = 0; a < mol.size(); ++a) {
    std::array<double, 3> r{};
    for (int k = 0; k < 3; ++k)
      r[static_cast<std::size_t>(k)] = mol[a].cartcoord[static_cast<std::size_t>(k)] - g[static_cast<std::size_t>(k)];
    std::array<double, 3> e{0, 0, 0};
    e[static_cast<std::size_t>(c)] = 1.0;
    const std::array<double, 3> d{e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2], e[0] * r[1] - e[1] * r[0]};
    for (int k = 0; k < 3; ++k) v[3 * a + static_cast<std::size_t>(k)] = std::sqrt(mol[a].mass) * d[static_cast<std::size_t>(k)];
  }
  return v;
}

dmatrix identity(int n) {
  dmatrix u(n, n);
  for (int i = 1; i <= n; ++i) u(i, i) = 1.0;
  return u;
}

// Largest |component| of a column along any rigid motion, and the largest
// deviation of the columns from orthonormality.
double rigid_overlap(const molecule_t& mol, const dmatrix& c2p) {
  double worst = 0.0;
  for (int c = 0; c < 3; ++c)
    for (const auto& v : {translation(mol, c), rotation(mol, c)})
      for (int j = 1; j <= c2p.extent(2); ++j) {
        double d = 0.0;
        for (int i = 1; i <= c2p.extent(1); ++i) d += v[static_cast<std::size_t>(i - 1)] * c2p(i, j);
        worst = std::max(worst, std::abs(d));
      }
  return worst;
}
double orthonormality_error(const dmatrix& c2p) {
  double worst = 0.0;
  for (int j = 1; j <= c2p.extent(2); ++j)
    for (int k = 1; k <= c2p.extent(2); ++k) {
      double d = 0.0;
      for (int i = 1; i <= c2p.extent(1); ++i) d += c2p(i, j) * c2p(i, k);
      worst = std::max(worst, std::abs(d - (j == k ? 1.0 : 0.0)));
    }
  return worst;
}

std::array<double, 3> principal_moments(const molecule_t& mol) {
  molecule_t m = mol;
  move_to_center_of_mass(m);
  double t[3][3] = {};
  for (const auto& a : m) {
    const auto& r = a.cartcoord;
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] += a.mass * ((i == j ? r2 : 0.0) - r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(j)]);
  }
  // Every molecule used here lies in its principal-axes frame.
  return {t[0][0], t[1][1], t[2][2]};
}

// ---- projection -------------------------------------------------------------------------

struct projection_case {
  const char* name;
  molecule_t (*make)();
  int external;  // translations and rotations
};
void PrintTo(const projection_case& c, std::ostream* os) { *os << c.name; }

class Projection : public ::testing::TestWithParam<projection_case> {};

TEST_P(Projection, FullBasisKeepsOnlyVibrations) {
  const molecule_t mol = GetParam().make();
  const int n3 = 3 * static_cast<int>(mol.size());
  dmatrix c2p = identity(n3);
  project_off_transrot(mol, c2p, "all");
  ASSERT_EQ(c2p.extent(1), n3);
  EXPECT_EQ(c2p.extent(2), n3 - GetParam().external);
  EXPECT_LT(orthonormality_error(c2p), 1e-10);
  EXPECT_LT(rigid_overlap(mol, c2p), 1e-10);
}

molecule_t h2() { return diatomic(m_h, m_h); }
molecule_t hd() { return diatomic(m_h, m_d); }
molecule_t d2() { return diatomic(m_d, m_d); }

INSTANTIATE_TEST_SUITE_P(Molecules, Projection,
                         ::testing::Values(projection_case{"H2", h2, 5}, projection_case{"HD", hd, 5},
                                           projection_case{"D2", d2, 5}, projection_case{"CO2_z", co2_z, 5},
                                           projection_case{"CO2_x", co2_x, 5}, projection_case{"water", water, 6},
                                           projection_case{"ammonia", ammonia, 6},
                                           projection_case{"methane", methane, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// H2's moments (0, 0.99, 0.99) amu bohr^2 lie below 1: only their ratio
// makes the axis moment zero.  The one vibration keeps the centre of mass.
TEST(ProjectionDetail, HydrogenIsotopesKeepTheStretch) {
  for (const auto& mol : {h2(), hd(), d2()}) {
    const auto moments = principal_moments(mol);
    EXPECT_NEAR(moments[2], 0.0, 1e-15);
    if (mol[1].mass == m_h) {
      EXPECT_LT(moments[0], 1.0);  // H2: below 1 amu bohr^2
    }
    EXPECT_EQ(count_transrot(moments), 5);
    dmatrix c2p = identity(6);
    project_off_transrot(mol, c2p, "all");
    ASSERT_EQ(c2p.extent(2), 1);
    // Cartesian stretch with a fixed centre of mass: dz1 = m2, dz2 = -m1.
    const double m1 = mol[0].mass, m2 = mol[1].mass;
    const std::vector<double> want = normalised({0, 0, std::sqrt(m1) * m2, 0, 0, -std::sqrt(m2) * m1});
    double dot = 0.0;
    for (int i = 1; i <= 6; ++i) dot += c2p(i, 1) * want[static_cast<std::size_t>(i - 1)];
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-12);
  }
  EXPECT_EQ(count_transrot({1e-3, 50.0, 50.0}), 6);
  EXPECT_EQ(count_transrot({1e-14, 50.0, 50.0}), 5);
}

// The one vibration of H2, HD and D2 from a bond of force constant k:
// projected basis, diagonalised block, wavenumber 5140.48714798366 sqrt(k/mu).
TEST(ProjectionDetail, HydrogenIsotopesWavenumber) {
  const double k = 0.37;  // [hartree/bohr^2]
  for (const auto& mol : {h2(), hd(), d2()}) {
    const double m1 = mol[0].mass, m2 = mol[1].mass;
    // Cartesian Hessian of 1/2 k (z1 - z2 - r0)^2, mass-weighted.
    dmatrix hm(6, 6);
    hm(3, 3) = k / m1;
    hm(6, 6) = k / m2;
    hm(3, 6) = hm(6, 3) = -k / std::sqrt(m1 * m2);
    dmatrix c2p = identity(6);
    project_off_transrot(mol, c2p, "all");
    ASSERT_EQ(c2p.extent(2), 1);
    double lambda = 0.0;
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) lambda += c2p(i, 1) * hm(i, j) * c2p(j, 1);
    spectrum_t s(1);
    calc_frequencies(std::vector<double>{lambda}, s, 1.0);
    const double mu = m1 * m2 / (m1 + m2);
    EXPECT_NEAR(s[0].wavenumber, 5140.48714798366 * std::sqrt(k / mu), 1e-8);
  }
}

// Water (C2v, C2 along z, plane yz) in symmetry-adapted bases: a1 loses T_z,
// b1 T_x and R_y, b2 T_y and R_x, a2 R_z, leaving 2 + 0 + 1 + 0 vibrations.
TEST(ProjectionDetail, WaterSymmetryBlocks) {
  const molecule_t mol = water();
  const double s = 1.0 / std::sqrt(2.0);
  struct block {
    const char* irrep;
    std::vector<std::vector<std::pair<int, double>>> columns;  // (row, value)
    int keep;
  };
  const block blocks[] = {
      {"a1", {{{3, 1.0}}, {{5, s}, {8, -s}}, {{6, s}, {9, s}}}, 2},
      {"b1", {{{1, 1.0}}, {{4, s}, {7, s}}}, 0},
      {"b2", {{{2, 1.0}}, {{5, s}, {8, s}}, {{6, s}, {9, -s}}}, 1},
      {"a2", {{{4, s}, {7, -s}}}, 0},
  };
  for (const auto& b : blocks) {
    dmatrix c2p(9, static_cast<int>(b.columns.size()));
    for (std::size_t j = 0; j < b.columns.size(); ++j)
      for (const auto& [row, v] : b.columns[j]) c2p(row, static_cast<int>(j + 1)) = v;
    const dmatrix before = c2p;
    project_off_transrot(mol, c2p, "all");
    EXPECT_EQ(c2p.extent(2), b.keep) << b.irrep;
    EXPECT_LT(rigid_overlap(mol, c2p), 1e-10) << b.irrep;
    EXPECT_LT(orthonormality_error(c2p), 1e-10) << b.irrep;
    // The kept vectors stay inside the block.
    for (int j = 1; j <= c2p.extent(2); ++j) {
      double in = 0.0;
      for (int k = 1; k <= before.extent(2); ++k) {
        double d = 0.0;
        for (int i = 1; i <= 9; ++i) d += before(i, k) * c2p(i, j);
        in += d * d;
      }
      EXPECT_NEAR(in, 1.0, 1e-12) << b.irrep;
    }
  }
}

// The split the mode analysis uses on a basis in blocks: water's b2 block
// (T_y, R_x and one vibration) as the basis (a block on the rows of y and z
// of every atom), the components of the rigid motions along it, the
// reflectors.  Q2 (split_apply of the unit matrix) is orthonormal and
// orthogonal to the counted components; c Q2 is orthogonal to every rigid
// motion; split_congruence is Q2^T h Q2 and split_apply is Q2 e, against
// those products written out.
TEST(ProjectionDetail, SplitOfABlockBasis) {
  const molecule_t mol = water();
  const double s = 1.0 / std::sqrt(2.0);
  basis_rec c;
  c.ncart = 9;
  c.n = 3;
  basis_block blk;
  blk.rows = {2, 5, 8, 6, 9};
  blk.v.resize(5, 3);
  blk.v(1, 1) = 1.0;                   // y of O
  blk.v(2, 2) = s, blk.v(3, 2) = s;    // y of both H
  blk.v(4, 3) = s, blk.v(5, 3) = -s;   // z of the H, antisymmetric
  c.blocks.push_back(blk);

  dmatrix t, comp;
  transrot_modes(mol, t);
  basis_project(c, t, comp);
  transrot_split_rec split;
  split_transrot(comp, "all", split);
  ASSERT_EQ(split.nremove, 2);  // T_y and R_x

  const dmatrix unit = identity(3 - split.nremove);
  dmatrix q2;
  split_apply(split, unit, q2);
  ASSERT_EQ(q2.extent(1), 3);
  ASSERT_EQ(q2.extent(2), 1);
  EXPECT_LT(orthonormality_error(q2), 1e-14);
  for (int k = 1; k <= 6; ++k) {
    double d = 0.0;
    for (int i = 1; i <= 3; ++i) d += q2(i, 1) * comp(i, k);
    EXPECT_LT(std::abs(d), 1e-14) << k;
  }
  dmatrix vib;
  basis_apply(c, q2, vib);
  EXPECT_LT(rigid_overlap(mol, vib), 1e-12);

  dmatrix h(3, 3);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) h(i, j) = 1.0 / (i + j) + (i == j ? 2.0 : 0.0);
  dmatrix block;
  split_congruence(split, h, block);
  ASSERT_EQ(block.extent(1), 1);
  double want = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) want += q2(i, 1) * h(i, j) * q2(j, 1);
  EXPECT_NEAR(block(1, 1), want, 1e-14);
  dmatrix e(1, 2), qe;
  e(1, 1) = 2.0;
  e(1, 2) = -0.5;
  split_apply(split, e, qe);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(qe(i, 1), 2.0 * q2(i, 1), 1e-15);
    EXPECT_NEAR(qe(i, 2), -0.5 * q2(i, 1), 1e-15);
  }
}

TEST(ProjectionDetail, TranslationsOfEqualMasses) {
  molecule_t mol{at("C", m_c, 0, 0, 0), at("C", m_c, 1, 0, 0), at("C", m_c, 0, 1, 0), at("C", m_c, 0, 0, 1)};
  dmatrix t;
  generate_trans_modes(mol, t);
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 12; ++i) EXPECT_NEAR(t(i, k), (i - 1) % 3 == k - 1 ? 0.5 : 0.0, 1e-15);
}

TEST(ProjectionDetail, GivenModesAreMassWeightedAndNormalised) {
  const molecule_t mol = water();
  dmatrix modes(9, 9);
  for (int k = 1; k <= 9; ++k) {
    modes(1, k) = 0.1 * k;
    modes(2, k) = k % 2 ? 1.0 : -1.0;
  }
  const dmatrix before = modes;
  dmatrix unchanged = modes;
  nmod_c2m(unchanged, 3, mol, 0);
  EXPECT_EQ(unchanged, before);

  nmod_c2m(modes, 3, mol, 3);  // row 3 is zero and stays zero
  for (int m = 1; m <= 2; ++m) {
    std::vector<double> want(9);
    for (int k = 1; k <= 9; ++k) want[static_cast<std::size_t>(k - 1)] = before(m, k) * std::sqrt(mol[static_cast<std::size_t>((k - 1) / 3)].mass);
    want = normalised(want);
    for (int k = 1; k <= 9; ++k) EXPECT_NEAR(modes(m, k), want[static_cast<std::size_t>(k - 1)], 1e-14);
  }
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(modes(3, k), 0.0);
    EXPECT_EQ(modes(4, k), before(4, k));
  }
}

// ---- identification of translations and rotations ----------------------------------------

spectrum_rec mode(const std::vector<double>& v, double w, const char* irrep = "a1   ") {
  spectrum_rec e;
  e.norm_mode = normalised(v);
  e.wavenumber = w;
  e.irrep = irrep;
  return e;
}

std::vector<double> combine(const std::vector<double>& a, double fa, const std::vector<double>& b, double fb) {
  std::vector<double> v(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) v[i] = fa * a[i] + fb * b[i];
  return v;
}

TEST(Identification, HydrogenTableByteExact) {
  molecule_t mol = h2();
  spectrum_t s{mode(translation(mol, 2), 0.12, "sigg+"), mode(rotation(mol, 0), 10.0),
               mode({0, 0, 1, 0, 0, -1}, 4400.0)};
  std::ostringstream os;
  get_translation_and_rotation(s, mol, -1, &os);
  EXPECT_EQ(os.str(),
            "\n"
            "   Type identification for irrep: sigg+\n"
            "\n"
            "   type of mode | No. | wavenumber | trans. frac. | rot. frac. \n"
            "   -------------|-----|------------|--------------|------------\n"
            "    translation |   1 |       0.12 |       100.00 |       0.00\n"
            "    rotational  |   2 |      10.00 |         0.00 |     100.00\n"
            "    vibrational |   1 |    4400.00 |         0.00 |       0.00\n");
  EXPECT_EQ(s.size(), 3u);  // the table changes no mode
}

// Rigid motions of non-linear molecules and of CO2 along x and z: every
// translation and rotation is found, mixtures are "rot+trans. ", and the
// projected vibrations are vibrations.
TEST(Identification, RigidMotionsAreRecognised) {
  for (auto make : {water, ammonia, co2_x, co2_z}) {
    molecule_t mol = make();
    const bool linear = testlin(mol);
    spectrum_t s;
    for (int c = 0; c < 3; ++c) s.push_back(mode(translation(mol, c), 1.0));
    std::vector<int> rot_axes;
    for (int c = 0; c < 3; ++c) {
      const auto r = rotation(mol, c);
      double len = 0.0;
      for (double x : r) len += x * x;
      if (len > 1e-12) s.push_back(mode(r, 2.0)), rot_axes.push_back(c);
    }
    EXPECT_EQ(rot_axes.size(), linear ? 2u : 3u);
    s.push_back(mode(combine(normalised(translation(mol, 0)), 1.0, normalised(rotation(mol, rot_axes[0])), 1.0), 3.0));
    dmatrix c2p = identity(static_cast<int>(3 * mol.size()));
    project_off_transrot(mol, c2p, "all");
    for (int j = 1; j <= c2p.extent(2); ++j) s.push_back(mode(std::vector<double>(c2p.col(j), c2p.col(j) + c2p.extent(1)), 1000.0));

    std::ostringstream os;
    get_translation_and_rotation(s, mol, -1, &os);
    std::istringstream in(os.str());
    std::string line;
    int trans = 0, rot = 0, both = 0, vib = 0;
    while (std::getline(in, line)) {
      trans += line.rfind("    translation |", 0) == 0 && line.find("|       100.00 |       0.00") != std::string::npos;
      rot += line.rfind("    rotational  |", 0) == 0 && line.find("|         0.00 |     100.00") != std::string::npos;
      both += line.rfind("    rot+trans.  |", 0) == 0 && line.find("|        70.71 |      70.71") != std::string::npos;
      vib += line.rfind("    vibrational |", 0) == 0;
    }
    EXPECT_EQ(trans, 3) << os.str();
    EXPECT_EQ(rot, linear ? 2 : 3) << os.str();
    EXPECT_EQ(both, 1) << os.str();
    EXPECT_EQ(vib, c2p.extent(2)) << os.str();
    const auto g = centre(mol);
    for (double x : g) EXPECT_NEAR(x, 0.0, 1e-12);  // the molecule is centred on return
  }
}

TEST(Identification, FilteringKeepsTheVibrations) {
  molecule_t mol = h2();
  spectrum_t s;
  for (int c = 0; c < 3; ++c) s.push_back(mode(translation(mol, c), 0.5));
  s.push_back(mode(rotation(mol, 0), 1.5));
  s.push_back(mode({0, 0, 1, 0, 0, -1}, 4400.0));
  s.push_back(mode(rotation(mol, 1), 2.5));
  std::ostringstream os;
  get_translation_and_rotation(s, mol, 5, &os);
  EXPECT_EQ(os.str(), "\nomitted 5 translational and/or rotational modes\n");  // linear: no inertia block
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].wavenumber, 4400.0);

  // Water: the inertia block, then the count against what was expected.
  struct count_case {
    int nexpected;
    std::string tail;
  };
  const count_case cases[] = {
      {6, "\nomitted 6 translational and/or rotational modes\n"},
      {7, "\n " + std::string(34, '*') + "\n ERROR: Too many vibrational modes!\n There are              3\n"
          " There should be        2\n " + std::string(34, '*') + "\n"},
      {5, "\n\n " + std::string(57, '*') + "\n ERROR: Too many translational and rotational modes found! \n"
          " There are              6\n There should be        5\n " + std::string(57, '*') + "\n"},
  };
  for (const auto& c : cases) {
    molecule_t w = water();
    spectrum_t ws;
    for (int k = 0; k < 3; ++k) ws.push_back(mode(translation(w, k), 0.1));
    for (int k = 0; k < 3; ++k) ws.push_back(mode(rotation(w, k), 0.2));
    dmatrix c2p = identity(9);
    project_off_transrot(w, c2p, "all");
    for (int j = 1; j <= 3; ++j) ws.push_back(mode(std::vector<double>(c2p.col(j), c2p.col(j) + 9), 1000.0 * j));
    std::ostringstream wos;
    get_translation_and_rotation(ws, w, c.nexpected, &wos);
    const std::string out = wos.str();
    EXPECT_EQ(out.rfind("\nmolecular weight:     18.01 g/mol\n\nmoments of inertia matrix\n"
                        "-------------------------\n\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nprincipal moments of inertia and eigenvectors\n" + std::string(45, '-') + "\n\n"),
              std::string::npos);
    ASSERT_GE(out.size(), c.tail.size());
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << out;
    ASSERT_EQ(ws.size(), 3u);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ws[static_cast<std::size_t>(j)].wavenumber, 1000.0 * (j + 1));
  }
}

}  // namespace
}  // namespace qvk
