// The Hessian completion and symmetrisation transform by the operations of
// the displacement representation, which move whole atoms and turn each by
// the operation's 3 x 3 matrix.  These tests hold the transforms to the plain
// matrix products R^T h R of the same operations written out in full, for
// operations with irrational entries.  Both sides add the same products in
// different orders, so they agree to the standard rounding bound of matrix
// products: each of the two products of R^T h R is off by at most
// gamma_K |.|^T |.| elementwise (gamma_K = K eps / (1 - K eps), K the
// terms of a dot product), the group average adds one more rounding per
// operation.  The bound is taken twice, once for each side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/qvk_hessian.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_lapack.h"
#include "symmetry/qvk_representation.h"

namespace {

using qvk::dmatrix;
using qvk::representation_rec;

double gamma(int k) {
  const double u = std::numeric_limits<double>::epsilon() / 2.0;
  return k * u / (1.0 - k * u);
}

// An operation: the rotation by angle t about the axis (ax, ay, az),
// followed by the reflection through the plane perpendicular to it when
// mirror is -1; atom i goes to atom image[i - 1].
struct operation {
  double t;
  double ax, ay, az;
  double mirror;
  std::vector<int> image;
};

dmatrix op_matrix(const operation& o) {
  const double len = std::sqrt(o.ax * o.ax + o.ay * o.ay + o.az * o.az);
  const double n[3] = {o.ax / len, o.ay / len, o.az / len};
  const double c = std::cos(o.t), s = std::sin(o.t);
  dmatrix m(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double r = (i == j ? c : 0.0) + (1.0 - c) * n[i] * n[j];
      const int k = 3 - i - j;  // the third index for the cross-product term
      if (i != j) r += (((i + 1) % 3 == j) ? -1.0 : 1.0) * s * n[k];
      m(i + 1, j + 1) = r;
    }
  if (o.mirror < 0.0) {
    // the reflection through the plane perpendicular to the axis: M = (I - 2 n n^T) R
    dmatrix f(3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double v = 0.0;
        for (int l = 0; l < 3; ++l) v += ((i == l ? 1.0 : 0.0) - 2.0 * n[i] * n[l]) * m(l + 1, j + 1);
        f(i + 1, j + 1) = v;
      }
    m = f;
  }
  return m;
}

// The representation of the operations, and each matrix in full, written
// here from its definition: R(3(i-1)+a, 3(j-1)+b) = M(b, a) for j = image(i).
void build(const std::vector<operation>& ops, int natoms, representation_rec& rep, std::vector<dmatrix>& full) {
  const int n = 3 * natoms;
  rep.natoms = natoms;
  rep.nsymel = static_cast<int>(ops.size());
  rep.image.resize(natoms, rep.nsymel);
  rep.mat.resize(3, 3, rep.nsymel);
  full.assign(ops.size(), dmatrix(n, n));
  for (int s = 1; s <= rep.nsymel; ++s) {
    const operation& o = ops[static_cast<std::size_t>(s - 1)];
    const dmatrix m = op_matrix(o);
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b) rep.mat(a, b, s) = m(a, b);
    for (int i = 1; i <= natoms; ++i) {
      const int j = o.image[static_cast<std::size_t>(i - 1)];
      rep.image(i, s) = j;
      for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) full[static_cast<std::size_t>(s - 1)](3 * (i - 1) + a, 3 * (j - 1) + b) = m(b, a);
    }
  }
}

dmatrix product(char ta, const dmatrix& a, const dmatrix& b) {
  const int n = a.extent(1);
  dmatrix c(n, n);
  qvk::lapack::dgemm(ta, 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
  return c;
}

dmatrix absolute(const dmatrix& a) {
  dmatrix b = a;
  for (double& x : b.vec()) x = std::abs(x);
  return b;
}

const std::vector<operation> four_atom_ops = {
    {0.0, 0, 0, 1, 1.0, {1, 2, 3, 4}},                              // identity
    {2.0 * M_PI / 3.0, 0, 0, 1, 1.0, {1, 3, 4, 2}},                 // threefold turn cycling atoms 2-4
    {2.0 * M_PI / 7.0, 0, 0, 1, -1.0, {1, 2, 4, 3}},                // a 2 pi / 7 turn and a reflection, 3 <-> 4
    {std::sqrt(2.0), 1.0, std::sqrt(3.0), -0.5, 1.0, {2, 1, 4, 3}},  // a turn about a skew axis, 1 <-> 2, 3 <-> 4
};

TEST(HessianTransform, SymmetrisationAgreesWithThePlainProducts) {
  const int natoms = 4, n = 3 * natoms;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix h(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) h(i, j) = h(j, i) = u(rng);
  representation_rec rep;
  std::vector<dmatrix> full;
  build(four_atom_ops, natoms, rep, full);
  const int nops = rep.nsymel;

  dmatrix expected(n, n), bound(n, n);
  for (const dmatrix& r : full) {
    const dmatrix t = product('T', r, product('N', h, r));
    const dmatrix b = product('T', absolute(r), product('N', absolute(h), absolute(r)));
    for (std::size_t k = 0; k < t.size(); ++k) {
      expected.vec()[k] += t.vec()[k] / nops;
      bound.vec()[k] += b.vec()[k] / nops;
    }
  }

  testing::internal::CaptureStdout();  // h is not invariant: "average error" warnings
  dmatrix got = h;
  qvk::symmetrize_hessian(got, rep);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING! from module symmetrize_hessian"), std::string::npos);
  const double tol = 2.0 * (2.0 * gamma(n) + gamma(nops + 1));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_LE(std::abs(got(i, j) - expected(i, j)), tol * bound(i, j)) << i << "," << j;
}

TEST(HessianTransform, CompletionTakesEachColumnBlockFromItsOperation) {
  const int natoms = 3, n = 3 * natoms;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix h(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) h(i, j) = u(rng);
  const std::vector<operation> ops = {{0.0, 0, 0, 1, 1.0, {1, 2, 3}}, {2.0 * M_PI / 5.0, 0, 0, 1, 1.0, {1, 3, 2}}};
  representation_rec rep;
  std::vector<dmatrix> full;
  build(ops, natoms, rep, full);
  qvk::imatrix symm_index(natoms);
  symm_index(1) = 1;
  symm_index(2) = 2;
  symm_index(3) = 2;

  dmatrix got = h;
  qvk::expand_hessian(got, rep, symm_index);
  const dmatrix e1 = product('T', full[0], product('N', h, full[0]));
  const dmatrix e2 = product('T', full[1], product('N', h, full[1]));
  const dmatrix b2 = product('T', absolute(full[1]), product('N', absolute(h), absolute(full[1])));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      if (j <= 3) {
        EXPECT_EQ(got(i, j), h(i, j)) << i << "," << j;  // the identity's columns, unchanged
        EXPECT_EQ(got(i, j), e1(i, j)) << i << "," << j;
      } else {
        EXPECT_LE(std::abs(got(i, j) - e2(i, j)), 2.0 * 2.0 * gamma(n) * b2(i, j)) << i << "," << j;
      }
    }
}

}  // namespace
