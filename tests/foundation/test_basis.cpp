// The products with a sparse basis against the plain dgemm calls they stand
// for, value for value, on a basis with most entries zero (and one with
// none), and for the unit matrix.
#include <gtest/gtest.h>

#include <random>

#include "foundation/qvk_array.h"
#include "foundation/qvk_basis.h"
#include "foundation/qvk_lapack.h"

namespace {

using qvk::dmatrix;

dmatrix random_matrix(int r, int c, std::mt19937_64& rng, double zero_fraction) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix a(r, c);
  for (double& x : a.vec()) x = u(rng) < 2.0 * zero_fraction - 1.0 ? 0.0 : u(rng) * 1e3;
  return a;
}

void expect_same(const dmatrix& a, const dmatrix& b) {
  ASSERT_EQ(a.extent(1), b.extent(1));
  ASSERT_EQ(a.extent(2), b.extent(2));
  for (int j = 1; j <= a.extent(2); ++j)
    for (int i = 1; i <= a.extent(1); ++i) EXPECT_EQ(a(i, j), b(i, j)) << i << "," << j;
}

TEST(BasisProducts, EqualTheDgemmProducts) {
  std::mt19937_64 rng(3);
  const int ncart = 18, n = 7, m = 5;
  for (double zeros : {0.0, 0.8, 1.0}) {
    const dmatrix h = random_matrix(ncart, ncart, rng, 0.0);
    const dmatrix c = random_matrix(ncart, n, rng, zeros);
    const dmatrix e = random_matrix(n, m, rng, 0.3);

    dmatrix tmp(ncart, n), want(n, n), got;
    qvk::lapack::dgemm('N', 'N', ncart, n, ncart, 1.0, h.data(), ncart, c.data(), ncart, 0.0, tmp.data(), ncart);
    qvk::lapack::dgemm('T', 'N', n, n, ncart, 1.0, c.data(), ncart, tmp.data(), ncart, 0.0, want.data(), n);
    qvk::basis_congruence(h, c, got);
    expect_same(got, want);

    dmatrix want2(ncart, m), got2;
    qvk::lapack::dgemm('N', 'N', ncart, m, n, 1.0, c.data(), ncart, e.data(), n, 0.0, want2.data(), ncart);
    qvk::basis_apply(c, e, got2);
    expect_same(got2, want2);
  }
}

TEST(BasisProducts, UnitBasisGivesTheMatrixBack) {
  std::mt19937_64 rng(5);
  const int n = 9;
  const dmatrix h = random_matrix(n, n, rng, 0.2);
  dmatrix unit(n, n);
  for (int i = 1; i <= n; ++i) unit(i, i) = 1.0;
  dmatrix got;
  qvk::basis_congruence(h, unit, got);
  expect_same(got, h);
  qvk::basis_apply(unit, h, got);
  expect_same(got, h);
}

}  // namespace
