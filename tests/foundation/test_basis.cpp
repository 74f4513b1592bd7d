// The products with a basis held in blocks of columns against the plain
// matrix products of the same basis in full, on a basis of three blocks
// over scattered rows (and an empty one), and for the unit matrix.  Both
// sides are rounded sums of the same terms: they may differ by twice the
// standard bound of a dot product, 2 gamma_K |a|^T |b| elementwise (gamma_K
// = K eps / (1 - K eps), K the number of terms in the two products).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/qvk_array.h"
#include "foundation/qvk_basis.h"
#include "foundation/qvk_lapack.h"

namespace {

using qvk::basis_block;
using qvk::basis_rec;
using qvk::dmatrix;

dmatrix random_matrix(int r, int c, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix a(r, c);
  for (double& x : a.vec()) x = u(rng) * 1e3;
  return a;
}

dmatrix absolute(const dmatrix& a) {
  dmatrix b = a;
  for (double& x : b.vec()) x = std::abs(x);
  return b;
}

dmatrix product(char ta, const dmatrix& a, const dmatrix& b) {
  const int m = ta == 'T' ? a.extent(2) : a.extent(1), k = ta == 'T' ? a.extent(1) : a.extent(2);
  dmatrix c(m, b.extent(2));
  qvk::lapack::dgemm(ta, 'N', m, b.extent(2), k, 1.0, a.data(), a.extent(1), b.data(), b.extent(1), 0.0, c.data(), m);
  return c;
}

double gamma(int k) {
  const double u = std::numeric_limits<double>::epsilon() / 2.0;
  return k * u / (1.0 - k * u);
}

// |got - want| <= 2 gamma(k) bound, elementwise.
void expect_within(const dmatrix& got, const dmatrix& want, const dmatrix& bound, int k) {
  ASSERT_EQ(got.extent(1), want.extent(1));
  ASSERT_EQ(got.extent(2), want.extent(2));
  for (int j = 1; j <= got.extent(2); ++j)
    for (int i = 1; i <= got.extent(1); ++i)
      EXPECT_LE(std::abs(got(i, j) - want(i, j)), 2.0 * gamma(k) * bound(i, j)) << i << "," << j;
}

TEST(BasisProducts, BlocksAgreeWithThePlainProducts) {
  std::mt19937_64 rng(3);
  const int ncart = 18, m = 5;
  basis_rec c;
  c.ncart = ncart;
  const std::vector<std::vector<int>> rows = {{1, 2, 3, 10, 11, 12}, {4, 5, 6}, {}, {7, 8, 9, 13, 14, 15, 16, 17, 18}};
  const std::vector<int> cols = {3, 2, 0, 4};
  for (std::size_t b = 0; b < rows.size(); ++b) {
    basis_block blk;
    blk.rows = rows[b];
    blk.col0 = c.n;
    blk.v = random_matrix(static_cast<int>(rows[b].size()), cols[b], rng);
    c.n += cols[b];
    c.blocks.push_back(blk);
  }
  dmatrix full;
  qvk::basis_dense(c, full);
  ASSERT_EQ(full.extent(2), c.n);
  for (std::size_t b = 0; b < rows.size(); ++b)
    for (int j = 1; j <= cols[b]; ++j)
      for (int r = 1; r <= ncart; ++r) {
        const auto& rb = rows[b];
        const bool inside = std::find(rb.begin(), rb.end(), r) != rb.end();
        if (!inside) {
          EXPECT_EQ(full(r, c.blocks[b].col0 + j), 0.0);
        }
      }

  const dmatrix h = random_matrix(ncart, ncart, rng), e = random_matrix(c.n, m, rng), t = random_matrix(ncart, m, rng);
  const dmatrix ah = absolute(h), af = absolute(full);

  dmatrix got;
  qvk::basis_congruence(h, c, got);
  expect_within(got, product('T', full, product('N', h, full)), product('T', af, product('N', ah, af)), 2 * ncart);

  qvk::basis_apply(c, e, got);
  expect_within(got, product('N', full, e), product('N', af, absolute(e)), c.n);

  qvk::basis_project(c, t, got);
  expect_within(got, product('T', full, t), product('T', af, absolute(t)), ncart);
}

TEST(BasisProducts, UnitBasisGivesTheMatrixBack) {
  std::mt19937_64 rng(5);
  const int n = 9;
  const dmatrix h = random_matrix(n, n, rng);
  basis_rec unit;
  qvk::basis_unit(n, unit);
  dmatrix full;
  qvk::basis_dense(unit, full);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_EQ(full(i, j), i == j ? 1.0 : 0.0);
  dmatrix got;
  qvk::basis_congruence(h, unit, got);
  EXPECT_EQ(got, h);
  qvk::basis_apply(unit, h, got);
  EXPECT_EQ(got, h);
  qvk::basis_project(unit, h, got);
  EXPECT_EQ(got, h);
}

}  // namespace
