// Removal of dummy atoms from the molecule and the per-step arrays of the
// restart data.  Every element of the arrays carries its own old indices as
// its value, so each kept element is checked against the position it must
// come from, written down by hand for each molecule.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "control/qvk_dummy.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"

namespace {

using qvk::dmatrix;
using qvk::molecule_t;

qvk::atom_rec atom(const std::string& symbol, double x, double mass) {
  qvk::atom_rec a;
  a.symbol = symbol;
  a.cartcoord = {x, -x, 2 * x};
  a.mass = mass;
  a.nucl_charge = symbol == "Q" ? 0 : 1;
  a.isomass = mass > 2;
  return a;
}

// Value of element (i, j, k, l): its old indices, readable in a failure.
double code(int i, int j, int k, int l) { return 1e6 * i + 1e3 * j + 10 * k + l; }

dmatrix coded(int n1, int n2, int n3, int n4 = 1) {
  dmatrix a(n1, n2, n3, n4);
  for (int l = 1; l <= n4; ++l)
    for (int k = 1; k <= n3; ++k)
      for (int j = 1; j <= n2; ++j)
        for (int i = 1; i <= n1; ++i) a(i, j, k, l) = code(i, j, k, l);
  return a;
}

// Checks that `a` is the old array restricted to the old coordinates `keep`
// (new coordinate q is old keep[q-1]) in dimension 2, and in dimension 1
// too when `both`.
void expect_reduced(const dmatrix& a, const std::vector<int>& keep, int n1, int n3, int n4, bool both,
                    const char* what) {
  const int m = static_cast<int>(keep.size());
  ASSERT_EQ(a.extent(1), both ? m : n1) << what;
  ASSERT_EQ(a.extent(2), m) << what;
  ASSERT_EQ(a.extent(3), n3) << what;
  ASSERT_EQ(a.extent(4), n4) << what;
  for (int l = 1; l <= n4; ++l)
    for (int k = 1; k <= n3; ++k)
      for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= a.extent(1); ++i)
          ASSERT_EQ(a(i, j, k, l), code(both ? keep[i - 1] : i, keep[j - 1], k, l))
              << what << " (" << i << "," << j << "," << k << "," << l << ")";
}

struct restart_arrays {
  molecule_t molecule;
  dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
  std::vector<std::string> nvmach;
  std::vector<int> istepfl;

  restart_arrays(molecule_t mol, int nd, int nf) : molecule(std::move(mol)) {
    const int nvar = 3 * static_cast<int>(molecule.size());
    gradients = coded(nvar, nvar, nd);
    dipols = coded(3, nvar, nd);
    pols = coded(8, nvar, nd, nf);
    gtenlao = coded(9, nvar, nd, nf);
    gtenao = coded(9, nvar, nd, nf);
    aten = coded(27, nvar, nd, nf);
    for (int e = 1; e <= nvar * nd; ++e) {
      istepfl.push_back(e);
      nvmach.push_back("node" + std::to_string(e));
    }
  }
  void remove(int nd, bool raman, bool vroa, int nf) {
    qvk::rm_dummies(molecule, gradients, dipols, pols, gtenlao, gtenao, aten, nvmach, istepfl, nd, raman, vroa, nf);
  }
};

// Old step entries that survive: those of the kept coordinates, nd per coordinate.
std::vector<int> kept_steps(const std::vector<int>& keep, int nd) {
  std::vector<int> e;
  for (int q : keep)
    for (int s = 1; s <= nd; ++s) e.push_back((q - 1) * nd + s);
  return e;
}

TEST(DummyRemoval, DummyInTheMiddle) {
  // O, Q, H with nd 4 and two laser frequencies, optical activity on: the
  // dummy's coordinates 4..6 go, H's 7..9 move to 4..6.
  const int nd = 4, nf = 2;
  restart_arrays r({atom("O", 0.5, 15.99), atom("Q", 0.0, 0.0), atom("H", 1.5, 1.008)}, nd, nf);
  r.remove(nd, false, true, nf);
  const std::vector<int> keep{1, 2, 3, 7, 8, 9};
  ASSERT_EQ(r.molecule.size(), 2u);
  EXPECT_EQ(r.molecule[0].symbol, "O");
  EXPECT_EQ(r.molecule[0].mass, 15.99);
  EXPECT_TRUE(r.molecule[0].isomass);
  EXPECT_EQ(r.molecule[1].symbol, "H");
  EXPECT_EQ(r.molecule[1].cartcoord[2], 3.0);
  expect_reduced(r.gradients, keep, 9, nd, 1, true, "gradients");
  expect_reduced(r.dipols, keep, 3, nd, 1, false, "dipols");
  expect_reduced(r.pols, keep, 8, nd, nf, false, "pols");
  expect_reduced(r.gtenlao, keep, 9, nd, nf, false, "gtenlao");
  expect_reduced(r.gtenao, keep, 9, nd, nf, false, "gtenao");
  expect_reduced(r.aten, keep, 27, nd, nf, false, "aten");
  // Step entries 1..12 of O stay, 13..24 of Q go, 25..36 of H become 13..24.
  std::vector<int> flags;
  for (int e = 1; e <= 12; ++e) flags.push_back(e);
  for (int e = 25; e <= 36; ++e) flags.push_back(e);
  EXPECT_EQ(r.istepfl, flags);
  EXPECT_EQ(kept_steps(keep, nd), flags);
  ASSERT_EQ(r.nvmach.size(), 24u);
  EXPECT_EQ(r.nvmach[11], "node12");
  EXPECT_EQ(r.nvmach[12], "node25");
  EXPECT_EQ(r.nvmach[23], "node36");
}

TEST(DummyRemoval, FirstAtomDummy) {
  // Three atoms, the first a dummy, nd 2: istepfl 18 -> 12 entries, new 1..6
  // old 7..12, new 7..12 old 13..18; gradients 9x9x2 -> 6x6x2 with new
  // (1..3, 1..3) old (4..6, 4..6) and new (4..6, 1..3) old (7..9, 4..6).
  const int nd = 2;
  restart_arrays r({atom("Q", 0.0, 0.0), atom("C", 1.0, 12.0), atom("H", 2.0, 1.008)}, nd, 1);
  r.remove(nd, true, false, 1);
  std::vector<int> flags;
  for (int e = 7; e <= 18; ++e) flags.push_back(e);
  EXPECT_EQ(r.istepfl, flags);
  ASSERT_EQ(r.gradients.extent(1), 6);
  EXPECT_EQ(r.gradients(1, 1, 2), code(4, 4, 2, 1));
  EXPECT_EQ(r.gradients(3, 3, 1), code(6, 6, 1, 1));
  EXPECT_EQ(r.gradients(4, 1, 1), code(7, 4, 1, 1));
  EXPECT_EQ(r.gradients(6, 3, 2), code(9, 6, 2, 1));
  expect_reduced(r.gradients, {4, 5, 6, 7, 8, 9}, 9, nd, 1, true, "gradients");
  expect_reduced(r.pols, {4, 5, 6, 7, 8, 9}, 8, nd, 1, false, "pols");
  // Raman only: the optical-activity tensors stay as they were.
  EXPECT_EQ(r.gtenlao, coded(9, 9, nd));
  EXPECT_EQ(r.aten, coded(27, 9, nd));
}

TEST(DummyRemoval, DummiesAtTheEndLeaveTheLeadingPart) {
  const int nd = 6;
  restart_arrays r({atom("N", 1.0, 14.0), atom("N", -1.0, 14.0), atom("Q", 0.0, 0.0), atom("Q", 3.0, 0.0)}, nd, 1);
  const dmatrix pols_before = r.pols;
  r.remove(nd, false, false, 1);
  expect_reduced(r.gradients, {1, 2, 3, 4, 5, 6}, 12, nd, 1, true, "gradients");
  expect_reduced(r.dipols, {1, 2, 3, 4, 5, 6}, 3, nd, 1, false, "dipols");
  ASSERT_EQ(r.istepfl.size(), 36u);
  for (int e = 1; e <= 36; ++e) EXPECT_EQ(r.istepfl[e - 1], e);
  // Neither switch: the polarizabilities keep their old extents and values.
  EXPECT_EQ(r.pols, pols_before);
}

TEST(DummyRemoval, OnlyDummies) {
  restart_arrays r({atom("Q", 0.0, 0.0), atom("Q", 1.0, 0.0)}, 2, 1);
  r.remove(2, true, false, 1);
  EXPECT_TRUE(r.molecule.empty());
  EXPECT_TRUE(r.gradients.empty());
  EXPECT_TRUE(r.dipols.empty());
  EXPECT_TRUE(r.pols.empty());
  EXPECT_TRUE(r.istepfl.empty());
  EXPECT_TRUE(r.nvmach.empty());
}

TEST(DummyRemoval, ArraysThatDoNotFitTheMoleculeStop) {
  restart_arrays r({atom("C", 0.0, 12.0), atom("Q", 1.0, 0.0)}, 2, 1);
  r.dipols = coded(3, 9, 2);  // three atoms' worth of coordinates for two atoms
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        r.remove(2, false, false, 1);
      },
      ::testing::ExitedWithCode(1), "The restart array dipols does not match the molecule");
  restart_arrays s({atom("C", 0.0, 12.0), atom("Q", 1.0, 0.0)}, 2, 1);
  s.istepfl.pop_back();
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        s.remove(2, false, false, 1);
      },
      ::testing::ExitedWithCode(1), "The restart array istepfl does not match the molecule");
}

}  // namespace
