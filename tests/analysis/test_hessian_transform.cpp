// The Hessian completion and symmetrisation transform by the operation
// matrices of the displacement representation.  Those matrices move whole
// atoms, and the transform uses that; these tests hold it to the plain
// matrix products r^T h r, value for value, for atom-moving matrices with
// irrational entries and for a matrix of another shape.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/qvk_hessian.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_lapack.h"

namespace {

using qvk::dmatrix;

// The rotation by angle t about z, as a 3 x 3 block.
void put_block(dmatrix& rep, int s, int row_atom, int col_atom, double t, double mirror) {
  const double c = std::cos(t), si = std::sin(t);
  const double blk[3][3] = {{c, -si, 0.0}, {si, c, 0.0}, {0.0, 0.0, mirror}};
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) rep(3 * row_atom - 2 + p, 3 * col_atom - 2 + q, s) = blk[p][q];
}

dmatrix plain_rtr(const dmatrix& h, const dmatrix& rep, int s) {
  const int n = h.extent(1);
  dmatrix tmp(n, n), out(n, n);
  qvk::lapack::dgemm('N', 'N', n, n, n, 1.0, h.data(), n, rep.col(1, s), n, 0.0, tmp.data(), n);
  qvk::lapack::dgemm('T', 'N', n, n, n, 1.0, rep.col(1, s), n, tmp.data(), n, 0.0, out.data(), n);
  return out;
}

TEST(HessianTransform, SymmetrisationEqualsThePlainProducts) {
  const int natoms = 4, n = 3 * natoms;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix h(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) h(i, j) = h(j, i) = u(rng);

  // Operation 1: identity; 2: a threefold rotation cycling atoms 2-4;
  // 3: a reflection through z swapping atoms 3 and 4 with a 2pi/7 turn;
  // 4: a dense orthogonal-looking matrix that moves no whole atoms.
  const int nops = 4;
  dmatrix rep(n, n, nops);
  for (int a = 1; a <= natoms; ++a) put_block(rep, 1, a, a, 0.0, 1.0);
  const double t3 = 2.0 * M_PI / 3.0, t7 = 2.0 * M_PI / 7.0;
  put_block(rep, 2, 1, 1, t3, 1.0);
  put_block(rep, 2, 3, 2, t3, 1.0);
  put_block(rep, 2, 4, 3, t3, 1.0);
  put_block(rep, 2, 2, 4, t3, 1.0);
  put_block(rep, 3, 1, 1, t7, -1.0);
  put_block(rep, 3, 2, 2, t7, -1.0);
  put_block(rep, 3, 4, 3, t7, -1.0);
  put_block(rep, 3, 3, 4, t7, -1.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) rep(i, j, 4) = u(rng);

  dmatrix expected(n, n);
  for (int s = 1; s <= nops; ++s) {
    const dmatrix t = plain_rtr(h, rep, s);
    for (std::size_t k = 0; k < t.size(); ++k) expected.vec()[k] += t.vec()[k];
  }
  for (std::size_t k = 0; k < expected.size(); ++k) expected.vec()[k] *= 1.0 / nops;

  testing::internal::CaptureStdout();  // the dense matrix gives an "average error" warning
  dmatrix got = h;
  qvk::symmetrize_hessian(got, rep);
  testing::internal::GetCapturedStdout();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_EQ(got(i, j), expected(i, j)) << i << "," << j;
}

TEST(HessianTransform, CompletionTakesEachColumnBlockFromItsOperation) {
  const int natoms = 3, n = 3 * natoms;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix h(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) h(i, j) = u(rng);
  const int nops = 2;
  dmatrix rep(n, n, nops);
  for (int a = 1; a <= natoms; ++a) put_block(rep, 1, a, a, 0.0, 1.0);
  put_block(rep, 2, 1, 1, 2.0 * M_PI / 5.0, 1.0);
  put_block(rep, 2, 3, 2, 2.0 * M_PI / 5.0, 1.0);
  put_block(rep, 2, 2, 3, 2.0 * M_PI / 5.0, 1.0);
  qvk::imatrix symm_index(natoms);
  symm_index(1) = 1;
  symm_index(2) = 2;
  symm_index(3) = 2;

  dmatrix got = h;
  qvk::expand_hessian(got, rep, symm_index);
  const dmatrix e1 = plain_rtr(h, rep, 1), e2 = plain_rtr(h, rep, 2);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_EQ(got(i, j), (j <= 3 ? e1 : e2)(i, j)) << i << "," << j;
}

}  // namespace
