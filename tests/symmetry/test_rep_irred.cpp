// Symmetry-unique atoms and distortions, and the rebuilding of the data of
// redundant distortions.  The counts are hand-counted from the site
// symmetry of each atom; the rebuilt per-step data are compared with
// analytic models (a pair force field, point charges with a nonlinear term,
// bond-type tensors) evaluated directly at every displaced structure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_irred_atoms.h"
#include "symmetry/qvk_irred_dist.h"
#include "symmetry/qvk_representation.h"
#include "support/streams.h"
#include "symmetry/qvk_symmat.h"
#include "test_rep_molecules.h"

namespace {

using qvk::char_table_rec;
using qvk::dmatrix;
using qvk::imatrix;
using qvk::molecule_t;
using qvk::vec3;
namespace rt = qvk::reptest;

using rt::table;

std::vector<int> values(const imatrix& a, int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}

dmatrix steps(int ncart, double h) {
  dmatrix d(ncart);
  d.fill(h);
  return d;
}

// ---- symmetry-unique atoms ------------------------------------------------------------

struct molecule_case {
  const char* name;
  const char* group;
  std::function<molecule_t()> molecule;
  int nirred;                 // unique atoms, counted by hand
  std::vector<int> unique;    // their numbers
  int nirred_dist[3];         // non-redundant distortions for nstep 2, 4, 6, counted by hand
};

void PrintTo(const molecule_case& c, std::ostream* os) { *os << c.name; }

// Non-redundant steps per atom, from the site symmetry (nstep = 2; steps of
// other lengths are never related, so nstep 4 and 6 double and triple):
//   water     O (C2v): +x +y +z -z = 4;  H (plane xz): +x -x +y +z -z = 5
//   ammonia   N (C3v): +x -x +y +z -z = 5 (only the xz plane maps an axis onto
//             an axis);  H (plane xz): 5
//   methane   C (Td): 1 (all six steps related);  H (C3v about 111): +x, -x = 2
//   sf6       S (Oh): 1;  F on x (C4v about x): +x, -x, +y = 3
//   benzene   C and H on x (C2v: x axis, planes xy and xz): +x -x +y +z = 4 each
//   allene    central C (D2d): +x, +z = 2;  end C (C2v, planes at +-45 degrees):
//             +x +z -z = 3;  H (plane through 1,1,0 and z): +x -x +z -z = 4
const molecule_case molecules[] = {
    {"water", "c2v", rt::water, 2, {1, 2}, {9, 18, 27}},
    {"ammonia", "c3v", rt::ammonia, 2, {1, 2}, {10, 20, 30}},
    {"methane", "td ", rt::methane, 2, {1, 2}, {3, 6, 9}},
    {"sf6", "oh ", rt::sf6, 2, {1, 2}, {4, 8, 12}},
    {"benzene", "d6h", rt::benzene, 2, {1, 7}, {8, 16, 24}},
    {"allene", "d2d", rt::allene, 3, {1, 2, 4}, {9, 18, 27}},
    {"water_c1", "c1 ", rt::water, 3, {1, 2, 3}, {18, 36, 54}},
};

class RepMolecule : public ::testing::TestWithParam<molecule_case> {};

TEST_P(RepMolecule, HandCountsAndMappings) {
  const molecule_case& tc = GetParam();
  const molecule_t mol = tc.molecule();
  const int n = static_cast<int>(mol.size());
  const char_table_rec ct = table(tc.group);
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = -1;
  qvk::create_irred_atoms(mol, ct, atom_index, symm_index, irred_atom_index, nirred);
  EXPECT_EQ(nirred, tc.nirred);
  EXPECT_EQ(values(irred_atom_index, nirred), tc.unique);
  for (int j = 1; j <= n; ++j) {
    const int i = atom_index(j);
    ASSERT_GE(i, 1);
    EXPECT_EQ(atom_index(i), i) << "atom " << j << " belongs to a unique atom";
    EXPECT_EQ(symm_index(i), 1);
    // The recorded operation carries the unique atom onto atom j.
    const vec3 image = qvk::mat3_apply(qvk::symel_mat(ct.symel(symm_index(j))), mol[i - 1].cartcoord);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image[c], mol[j - 1].cartcoord[c], 1e-12) << "atom " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Molecules, RepMolecule, ::testing::ValuesIn(molecules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepUniqueAtomsBasics, OrderOfTheAtomsDecides) {
  const char_table_rec ct = table("c2v");
  struct order_case {
    std::vector<int> order;  // atoms of water() in this order
    std::vector<int> atom_index, symm_index, irred;
  };
  // C2v operations: cz1_1, cz2_1, sv2_0, sd2_0; the second hydrogen is the
  // first one's image under the rotation, operation 2.
  const order_case cases[] = {
      {{0, 1, 2}, {1, 2, 2}, {1, 1, 2}, {1, 2}},
      {{1, 0, 2}, {1, 2, 1}, {1, 1, 2}, {1, 2}},
  };
  const molecule_t w = rt::water();
  for (const auto& c : cases) {
    molecule_t mol;
    for (int k : c.order) mol.push_back(w[k]);
    imatrix atom_index, symm_index, irred_atom_index;
    int nirred = 0;
    qvk::create_irred_atoms(mol, ct, atom_index, symm_index, irred_atom_index, nirred);
    EXPECT_EQ(values(atom_index, 3), c.atom_index);
    EXPECT_EQ(values(symm_index, 3), c.symm_index);
    EXPECT_EQ(values(irred_atom_index, nirred), c.irred);
  }
}

TEST(RepUniqueAtomsBasics, DummyAtomIsNeitherUniqueNorImage) {
  const char_table_rec ct = table("c2v");
  molecule_t mol = rt::water();
  mol.insert(mol.begin() + 1, rt::atom("Q", 0, 0, 1.0));  // on the axis
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
  qvk::create_irred_atoms(mol, ct, atom_index, symm_index, irred_atom_index, nirred);
  EXPECT_EQ(nirred, 2);
  EXPECT_EQ(values(irred_atom_index, 2), (std::vector<int>{1, 3}));
  EXPECT_EQ(values(atom_index, 4), (std::vector<int>{1, -1, 3, 3}));
  EXPECT_EQ(values(symm_index, 4), (std::vector<int>{1, 0, 1, 2}));
}

TEST(RepUniqueAtomsBasics, ToleranceOfTheImage) {
  const char_table_rec ct = table("c2 ");
  // Two atoms related by the rotation about z, the second off by `off`.
  auto pair = [](double off) {
    return molecule_t{rt::atom("H", 1.0, 0.0, 0.3), rt::atom("H", -1.0 + off, 0.0, 0.3)};
  };
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
  qvk::create_irred_atoms(pair(5.0e-5), ct, atom_index, symm_index, irred_atom_index, nirred);
  EXPECT_EQ(nirred, 1);
  EXPECT_EQ(values(atom_index, 2), (std::vector<int>{1, 1}));
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_irred_atoms(pair(2.0e-4), ct, atom_index, symm_index, irred_atom_index, nirred);
      },
      ::testing::ExitedWithCode(1),
      "\\*{52}\n ERROR: Molecule has not desired symmetry\\.\n Could definitively not map symmetry equivalent "
      "atoms\n Check failed for symmetry element: cz2_1  \n \\*{52}\n");
}

// ---- symmetry-unique distortions ------------------------------------------------------

TEST(RepDistortions, Numbering) {
  // The second step of x of atom 2 with nstep 2 is distortion 8.
  EXPECT_EQ(qvk::atomofdist(2, 8), 2);
  EXPECT_EQ(qvk::atomofdist(2, 6), 1);
  EXPECT_EQ(qvk::atomofdist(2, 7), 2);
  EXPECT_EQ(qvk::dfac(2, 2), -1.0);
  EXPECT_EQ(qvk::dfac(6, 1), 3.0);
  EXPECT_EQ(qvk::dfac(6, 4), -1.0);
  EXPECT_EQ(qvk::dfac(4, 2), 1.0);
  EXPECT_EQ(qvk::dfac(4, 4), -2.0);
  // Unique atoms 2 and 5, nstep 4 (blocks of 12): local 13 is the first step
  // of atom 5, global (5 - 1) * 12 + 1 = 49; local 24 is its last, 60.
  imatrix irred(2);
  irred(1) = 2;
  irred(2) = 5;
  EXPECT_EQ(qvk::origdist(irred, 4, 1), 13);
  EXPECT_EQ(qvk::origdist(irred, 4, 12), 24);
  EXPECT_EQ(qvk::origdist(irred, 4, 13), 49);
  EXPECT_EQ(qvk::origdist(irred, 4, 24), 60);

  // distcoord moves exactly one coordinate: global 16 with nstep 6 is atom 1,
  // coordinate z (15 div 6 = 2), step 4 (factor -1).
  const molecule_t mol = rt::water();
  const dmatrix h = steps(9, 0.01);
  dmatrix pos;
  qvk::distcoord(mol, h, 16, pos, 6);
  ASSERT_EQ(pos.extent(1), 3);
  ASSERT_EQ(pos.extent(2), 3);
  for (int a = 1; a <= 3; ++a)
    for (int c = 1; c <= 3; ++c) {
      const double expect = mol[a - 1].cartcoord[c - 1] + ((a == 1 && c == 3) ? -0.01 : 0.0);
      EXPECT_EQ(pos(c, a), expect) << a << "," << c;
    }
}

struct site_case {
  const char* name;
  const char* group;
  int nstep;
  std::vector<int> nonredundant;  // global numbers
  std::vector<int> dist_index;    // per local number
  std::vector<int> dsymm_index;
};

void PrintTo(const site_case& c, std::ostream* os) { *os << c.name; }

// One atom on the main axis: block order +x -x +y -y +z -z (nstep 2) or
// +2x +1x -1x -2x ... (nstep 4).
const site_case sites[] = {
    // c2 (cz1_1, cz2_1): -x and -y follow from +x and +y by the rotation.
    {"c2_nstep2", "c2 ", 2, {1, 3, 5, 6}, {1, 1, 3, 3, 5, 6}, {1, 2, 1, 2, 1, 1}},
    {"c2_nstep4",
     "c2 ",
     4,
     {1, 2, 5, 6, 9, 10, 11, 12},
     {1, 2, 2, 1, 5, 6, 6, 5, 9, 10, 11, 12},
     {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1}},
    // oh at the centre: only +x is computed (nstep 2), +2x and +1x (nstep 4).
    {"oh_nstep2", "oh ", 2, {1}, {1, 1, 1, 1, 1, 1}, {}},
    {"oh_nstep4", "oh ", 4, {1, 2}, {1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1}, {}},
    // c1: everything.
    {"c1_nstep2", "c1 ", 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}},
};

class RepSiteSymmetry : public ::testing::TestWithParam<site_case> {};

TEST_P(RepSiteSymmetry, DistortionsOfOneAxialAtom) {
  const site_case& tc = GetParam();
  const char_table_rec ct = table(tc.group);
  // On the main axis; the centre for oh.
  const molecule_t mol{rt::atom("C", 0, 0, std::string(tc.group) == "oh " ? 0.0 : 0.4)};
  imatrix irred(1);
  irred(1) = 1;
  imatrix dist_index, dsymm_index, irred_dist_index;
  int nirred_dist = -1;
  qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, 1, irred, tc.nstep,
                         steps(3, 0.02), false);
  const int n = 3 * tc.nstep;
  ASSERT_EQ(dist_index.extent(1), n);
  EXPECT_EQ(nirred_dist, static_cast<int>(tc.nonredundant.size()));
  EXPECT_EQ(values(irred_dist_index, nirred_dist), tc.nonredundant);
  for (int i = nirred_dist + 1; i <= n; ++i) EXPECT_EQ(irred_dist_index(i), 0);
  EXPECT_EQ(values(dist_index, n), tc.dist_index);
  if (!tc.dsymm_index.empty()) {
    EXPECT_EQ(values(dsymm_index, n), tc.dsymm_index);
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, RepSiteSymmetry, ::testing::ValuesIn(sites),
                         [](const auto& info) { return std::string(info.param.name); });

// Every molecule: the hand counts, and for every redundant distortion the
// recorded operation really carries the source's displaced atom onto its
// own (checked on positions built here, not through distcoord).
TEST_P(RepMolecule, DistortionCountsAndOperations) {
  const molecule_case& tc = GetParam();
  const molecule_t mol = tc.molecule();
  const char_table_rec ct = table(tc.group);
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
  qvk::create_irred_atoms(mol, ct, atom_index, symm_index, irred_atom_index, nirred);
  const double h = 0.01;
  for (int nstep : {2, 4, 6}) {
    imatrix dist_index, dsymm_index, irred_dist_index;
    int nirred_dist = 0;
    qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, nirred,
                           irred_atom_index, nstep, steps(3 * static_cast<int>(mol.size()), h), false);
    EXPECT_EQ(nirred_dist, tc.nirred_dist[nstep / 2 - 1]) << "nstep " << nstep;
    const int block = 3 * nstep;
    auto displaced = [&](int d) {  // local number -> position of its atom
      const int a = irred_atom_index((d - 1) / block + 1);
      const int r = (d - 1) % block, c = r / nstep, s = r % nstep;
      const double factor = s < nstep / 2 ? nstep / 2 - s : nstep / 2 - s - 1;
      vec3 p = mol[a - 1].cartcoord;
      p[c] += factor * h;
      return p;
    };
    int counted = 0;
    for (int d = 1; d <= nirred * block; ++d) {
      const int src = dist_index(d);
      ASSERT_GE(src, 1);
      ASSERT_LE(src, d);
      EXPECT_EQ((src - 1) / block, (d - 1) / block) << "same atom";
      EXPECT_EQ(dist_index(src), src);
      if (src == d) {
        EXPECT_EQ(dsymm_index(d), 1);
        EXPECT_EQ(irred_dist_index(++counted), qvk::origdist(irred_atom_index, nstep, d));
        continue;
      }
      const vec3 image = qvk::mat3_apply(qvk::symel_mat(ct.symel(dsymm_index(d))), displaced(src));
      const vec3 target = displaced(d);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(image[c], target[c], 1e-12) << "distortion " << d;
    }
    EXPECT_EQ(counted, nirred_dist);
  }
}

TEST(RepDistortions, PrepareRestart2) {
  imatrix irred(6);
  irred(1) = 2;
  irred(2) = 5;
  irred(3) = 7;
  // Empty flags: allocated as natoms x nstep x 3 = 2 x 2 x 3.
  std::vector<int> flags;
  qvk::prepare_restart2(2, flags, irred, 2, 3);
  EXPECT_EQ(flags, (std::vector<int>{1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
  // Given flags keep their length and are all overwritten.
  std::vector<int> given(15, -1);
  qvk::prepare_restart2(2, given, irred, 2, 0);
  EXPECT_EQ(given, std::vector<int>(15, 1));
  // Flags too short for the steps to compute: a message, not a write past them.
  std::vector<int> short_flags(6, 0);
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::prepare_restart2(2, short_flags, irred, 2, 3);
      },
      ::testing::ExitedWithCode(1), "Step 7 of a symmetry-unique distortion lies beyond the 6 step flags");
}

// ---- rebuilding redundant data ----------------------------------------------------------

// Analytic models of a molecule whose atoms keep their symbols: each is a
// function of the positions that turns with every orthogonal operation that
// permutes like atoms (the point group fixes the origin).
double pair_weight(const std::string& a, const std::string& b) {
  return 0.3 + 0.1 * a.size() + 0.07 * static_cast<unsigned char>(a[0] % 7) +
         0.013 * static_cast<unsigned char>(b[0] % 5);  // deliberately not symmetric in a, b
}

using positions = std::vector<vec3>;

// Pair potential sum k_ab/2 (d - d0)^2 + c (d - d0)^3: the gradient, 3N.
std::vector<double> model_gradient(const molecule_t& mol, const positions& r) {
  const std::size_t n = r.size();
  std::vector<double> g(3 * n, 0.0);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const double k = pair_weight(mol[a].symbol, mol[b].symbol) + pair_weight(mol[b].symbol, mol[a].symbol);
      vec3 u{r[a][0] - r[b][0], r[a][1] - r[b][1], r[a][2] - r[b][2]};
      const double d = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      const double x = d - 2.0;
      const double de = k * x + 0.3 * x * x;
      for (int c = 0; c < 3; ++c) g[3 * a + c] += de * u[c] / d;
    }
  return g;
}

// Point charges with a polarisable term: sum q_a (1 + 0.1 |r_a|^2) r_a.
vec3 model_dipole(const molecule_t& mol, const positions& r) {
  vec3 mu{0, 0, 0};
  for (std::size_t a = 0; a < r.size(); ++a) {
    const double q = (mol[a].symbol == "H" ? 0.4 : -0.7) * (1.0 + 0.1 * (r[a][0] * r[a][0] + r[a][1] * r[a][1] +
                                                                       r[a][2] * r[a][2]));
    for (int c = 0; c < 3; ++c) mu[c] += q * r[a][c];
  }
  return mu;
}

// sum_ab w(a, b) r_a r_b^T: a general (not symmetric) tensor.
dmatrix model_tensor(const molecule_t& mol, const positions& r) {
  dmatrix t(3, 3);
  for (std::size_t a = 0; a < r.size(); ++a)
    for (std::size_t b = 0; b < r.size(); ++b) {
      const double w = pair_weight(mol[a].symbol, mol[b].symbol);
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) t(i, j) += w * r[a][i - 1] * r[b][j - 1];
    }
  return t;
}

struct per_step {
  dmatrix gradients, dipols, pols, gten;
};

// All per-step data of a molecule from the models; `filled(q, s)` says which
// slots receive model data, the rest get a recognisable garbage value.
per_step model_data(const molecule_t& mol, int nstep, double h, const std::function<bool(int, int)>& filled) {
  const int ncart = 3 * static_cast<int>(mol.size());
  const int nf = 2;
  per_step p{dmatrix(ncart, ncart, nstep), dmatrix(3, ncart, nstep), dmatrix(8, ncart, nstep, nf),
             dmatrix(9, ncart, nstep, nf)};
  for (int q = 1; q <= ncart; ++q)
    for (int s = 1; s <= nstep; ++s) {
      const bool real = filled(q, s);
      positions r;
      for (const auto& a : mol) r.push_back(a.cartcoord);
      const double factor = s <= nstep / 2 ? nstep / 2 - s + 1 : nstep / 2 - s;
      r[(q - 1) / 3][(q - 1) % 3] += factor * h;
      const auto g = model_gradient(mol, r);
      const vec3 mu = model_dipole(mol, r);
      const dmatrix t = model_tensor(mol, r);
      for (int m = 1; m <= ncart; ++m) p.gradients(m, q, s) = real ? g[m - 1] : 777.0;
      for (int c = 1; c <= 3; ++c) p.dipols(c, q, s) = real ? mu[c - 1] : 777.0;
      for (int f = 1; f <= nf; ++f) {
        const double scale = f;  // the second laser frequency gets other values
        const double packed[6] = {t(1, 1) + t(1, 1), t(1, 2) + t(2, 1), t(1, 3) + t(3, 1),
                                  t(2, 2) + t(2, 2), t(2, 3) + t(3, 2), t(3, 3) + t(3, 3)};
        for (int c = 1; c <= 6; ++c) p.pols(c, q, s, f) = real ? scale * packed[c - 1] : 777.0;
        p.pols(7, q, s, f) = 1000.0 + q;  // carried along, never transformed
        p.pols(8, q, s, f) = 2000.0 + s;
        for (int i = 1; i <= 3; ++i)
          for (int j = 1; j <= 3; ++j) p.gten(3 * (i - 1) + j, q, s, f) = real ? scale * t(i, j) : 777.0;
      }
    }
  return p;
}

double max_diff(const dmatrix& a, const dmatrix& b) {
  double worst = 0.0;
  for (std::size_t e = 0; e < a.size(); ++e) worst = std::max(worst, std::abs(a.vec()[e] - b.vec()[e]));
  return worst;
}

TEST_P(RepMolecule, RebuiltDataEqualTheModels) {
  const molecule_case& tc = GetParam();
  const molecule_t mol = tc.molecule();
  const int ncart = 3 * static_cast<int>(mol.size());
  const char_table_rec ct = table(tc.group);
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
  qvk::create_irred_atoms(mol, ct, atom_index, symm_index, irred_atom_index, nirred);
  qvk::representation_rec rep;
  qvk::create_representation_for_vib(rep, mol, ct);
  const double h = 0.01;
  for (int nstep : {2, 4, 6}) {
    imatrix dist_index, dsymm_index, irred_dist_index;
    int nirred_dist = 0;
    qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, nirred,
                           irred_atom_index, nstep, steps(ncart, h), false);
    std::vector<bool> computed(static_cast<std::size_t>(ncart * nstep), false);
    for (int i = 1; i <= nirred_dist; ++i) computed[irred_dist_index(i) - 1] = true;
    auto is_computed = [&](int q, int s) { return computed[(q - 1) * nstep + s - 1]; };
    auto of_unique_atom = [&](int q, int) { return atom_index((q - 1) / 3 + 1) == (q - 1) / 3 + 1; };

    // Only the non-redundant slots hold data, as in a restart file of $maxsym.
    per_step data = model_data(mol, nstep, h, is_computed);
    // The truth: every slot of a unique atom from the models; the slots of the
    // other atoms keep their garbage.
    const per_step truth = model_data(mol, nstep, h, [&](int q, int s) { return is_computed(q, s) || of_unique_atom(q, s); });

    qvk::create_red_grad(data.gradients, dist_index, dsymm_index, nirred, irred_atom_index, nstep, rep);
    qvk::create_red_dip(data.dipols, dist_index, dsymm_index, nirred, irred_atom_index, nstep, ct);
    for (int f = 1; f <= 2; ++f) {
      qvk::create_red_pol(data.pols, dist_index, dsymm_index, nirred, irred_atom_index, nstep, ct, f);
      qvk::create_red_gten(data.gten, dist_index, dsymm_index, nirred, irred_atom_index, nstep, ct, f);
    }
    EXPECT_LT(max_diff(data.gradients, truth.gradients), 1e-10) << "gradients, nstep " << nstep;
    EXPECT_LT(max_diff(data.dipols, truth.dipols), 1e-10) << "dipoles, nstep " << nstep;
    EXPECT_LT(max_diff(data.pols, truth.pols), 1e-10) << "polarizabilities, nstep " << nstep;
    EXPECT_LT(max_diff(data.gten, truth.gten), 1e-10) << "G' tensors, nstep " << nstep;
  }
}

// A structure whose steps are lost in the rounding of its coordinates (an
// atom at 1e20 bohr on the c2 axis: +z and -z give the same position, so the
// second step matches no image of itself) is refused with a message naming
// the atom and the direction, never handed on as a distortion without
// a source (an index outside the data, an assertion of the arrays).
TEST(RepRebuilding, StepsLostInTheRoundingAreRefused) {
  const char_table_rec ct = table("c2 ");
  const molecule_t mol{rt::atom("C", 0, 0, 1e20), rt::atom("H", 1.0, 0.5, 0.9), rt::atom("H", -1.0, -0.5, 0.9)};
  imatrix irred(2);
  irred(1) = 1;
  irred(2) = 2;
  const auto build = [&] {
    qvk::test::to_stderr();
    imatrix dist_index, dsymm_index, irred_dist_index;
    int nirred_dist = 0;
    qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, 2, irred, 2,
                           steps(9, 0.01), false);
    dmatrix grad(9, 9, 2);
    qvk::representation_rec rep;
    qvk::create_representation_for_vib(rep, mol, ct);
    qvk::create_red_grad(grad, dist_index, dsymm_index, 2, irred, 2, rep);
  };
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(1), "displaced structures of atom 1 along z cannot be told apart");

  // The rebuilding itself refuses a distortion without a source.
  const auto rebuild = [&] {
    qvk::test::to_stderr();
    dmatrix grad(3, 3, 2);
    const molecule_t one{rt::atom("C", 0, 0, 0.4)};
    qvk::representation_rec rep;
    qvk::create_representation_for_vib(rep, one, ct);
    imatrix unique(1);
    unique(1) = 1;
    imatrix d6(6), s6(6);
    for (int d = 1; d <= 6; ++d) {
      d6(d) = d;
      s6(d) = 1;
    }
    d6(2) = -1;  // what the search leaves where it found nothing
    s6(2) = 0;
    qvk::create_red_grad(grad, d6, s6, 1, unique, 2, rep);
  };
  EXPECT_EXIT(rebuild(), ::testing::ExitedWithCode(1), "Distortion 2 has no symmetry-unique source");
}

// The hand example: c2, an atom on the z axis, nstep 2; the target -x (local
// 2) has the source +x and the rotation diag(-1, -1, 1).
TEST(RepRebuilding, AxialAtomUnderTheRotation) {
  const char_table_rec ct = table("c2 ");
  const molecule_t mol{rt::atom("C", 0, 0, 0.4), rt::atom("H", 1.0, 0.5, 0.9), rt::atom("H", -1.0, -0.5, 0.9)};
  imatrix irred(1);
  irred(1) = 1;
  imatrix dist_index, dsymm_index, irred_dist_index;
  int nirred_dist = 0;
  qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, 1, irred, 2, steps(9, 0.02),
                         false);
  ASSERT_EQ(dist_index(2), 1);
  ASSERT_EQ(dsymm_index(2), 2);
  qvk::representation_rec rep;
  qvk::create_representation_for_vib(rep, mol, ct);

  dmatrix dip(3, 9, 2), pol(8, 9, 2), gten(9, 9, 2), grad(9, 9, 2);
  for (int c = 1; c <= 3; ++c) dip(c, 1, 1) = c;  // (mu_x, mu_y, mu_z) at +x
  for (int c = 1; c <= 8; ++c) {
    pol(c, 1, 1) = c;  // xx xy xz yy yz zz, 7, 8 at +x
    pol(c, 1, 2) = 50.0 + c;
  }
  for (int c = 1; c <= 9; ++c) gten(c, 1, 1) = 10.0 + c;
  for (int m = 1; m <= 9; ++m) grad(m, 1, 1) = m;
  qvk::create_red_dip(dip, dist_index, dsymm_index, 1, irred, 2, ct);
  qvk::create_red_pol(pol, dist_index, dsymm_index, 1, irred, 2, ct);
  qvk::create_red_gten(gten, dist_index, dsymm_index, 1, irred, 2, ct);
  qvk::create_red_grad(grad, dist_index, dsymm_index, 1, irred, 2, rep);

  const double dip_expect[] = {-1, -2, 3};
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(dip(c, 1, 2), dip_expect[c - 1]);
  const double pol_expect[] = {1, 2, -3, 4, -5, 6, 57, 58};  // 7 and 8 keep what they held
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(pol(c, 1, 2), pol_expect[c - 1]) << c;
  // G' elements (1,3) (2,3) (3,1) (3,2) change sign under the rotation.
  const double gten_expect[] = {11, 12, -13, 14, 15, -16, -17, -18, 19};
  for (int c = 1; c <= 9; ++c) EXPECT_EQ(gten(c, 1, 2), gten_expect[c - 1]) << c;
  // The gradient on each atom's image: C stays (x, y negated); the two
  // hydrogens swap places.
  const double grad_expect[] = {-1, -2, 3, -7, -8, 9, -4, -5, 6};
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(grad(m, 1, 2), grad_expect[m - 1]) << m;
  // The +y slot (non-redundant) and the other atoms' slots stay untouched.
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(grad(m, 2, 1), 0.0);
}

// A reflection in the xy plane: G' turns exactly like the polarizability,
// without the factor det R = -1.
TEST(RepRebuilding, ReflectionKeepsTheSignOfGPrime) {
  const char_table_rec ct = table("cs ");
  // cs: cz1_1, sh.  An atom in the plane: +z and -z are related.
  const molecule_t mol{rt::atom("O", 0.3, 0.2, 0.0)};
  imatrix irred(1);
  irred(1) = 1;
  imatrix dist_index, dsymm_index, irred_dist_index;
  int nirred_dist = 0;
  qvk::create_irred_dist(mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, 1, irred, 2, steps(3, 0.02),
                         false);
  ASSERT_EQ(nirred_dist, 5);
  ASSERT_EQ(dist_index(6), 5);
  ASSERT_EQ(dsymm_index(6), 2);
  dmatrix gten(9, 3, 2);
  for (int c = 1; c <= 9; ++c) gten(c, 3, 1) = c;
  qvk::create_red_gten(gten, dist_index, dsymm_index, 1, irred, 2, ct);
  const double expect[] = {1, 2, -3, 4, 5, -6, -7, -8, 9};
  for (int c = 1; c <= 9; ++c) EXPECT_EQ(gten(c, 3, 2), expect[c - 1]) << c;
}

}  // namespace
