/*
 * Holds the products with a symmetry-adapted basis stored as column blocks, each block a small
 * dense v over only the rows it touches, so every product runs block by block through dgemm
 * instead of over the whole ncart x n matrix. A unit basis skips all of this and returns a copy of
 * its input. basis_congruence forms c^T h c in two passes through an ncart x n intermediate.
 * basis_apply scatters c e into each block's rows. basis_project gathers each block's rows of t
 * before the transposed product.
 */
#include "foundation/qvk_basis.h"

#include <algorithm>
#include <vector>

#include "foundation/qvk_lapack.h"

namespace qvk {

namespace {

// The rows `rows` of the ncart x m matrix a, as a rows.size() x m matrix.
dmatrix gather_rows(const dmatrix& a, const std::vector<int>& rows) {
  const int r = static_cast<int>(rows.size()), m = a.extent(2);
  dmatrix g(r, m);
  for (int j = 1; j <= m; ++j) {
    const double* src = a.col(j);
    double* dst = g.col(j);
    // Block rows count from 1, hence the -1: rows {4, 7} take elements 3 and 6 of each column of
    // a.
    for (int s = 0; s < r; ++s) dst[s] = src[rows[static_cast<std::size_t>(s)] - 1];
  }
  return g;
}

}  // namespace

void basis_unit(int ncart, basis_rec& c) {
  c = basis_rec{};
  c.ncart = ncart;
  c.n = ncart;
  c.unit = true;
}

void basis_dense(const basis_rec& c, dmatrix& out) {
  out.resize(c.ncart, c.n);
  // resize fills with zeros, so only the diagonal needs writing, and in the block case every row a
  // block does not list stays zero.
  if (c.unit) {
    for (int i = 1; i <= c.ncart; ++i) out(i, i) = 1.0;
    return;
  }
  for (const basis_block& b : c.blocks)
    for (int j = 1; j <= b.v.extent(2); ++j)
      for (int s = 1; s <= static_cast<int>(b.rows.size()); ++s)
        out(b.rows[static_cast<std::size_t>(s - 1)], b.col0 + j) = b.v(s, j);
}

void basis_congruence(const dmatrix& h, const basis_rec& c, dmatrix& out) {
  if (c.unit) {
    out = h;
    return;
  }
  const int ncart = c.ncart, n = c.n;
  // tmp = h c, one block of columns at a time from the columns of h it needs.
  dmatrix tmp(ncart, n);
  for (const basis_block& b : c.blocks) {
    const int r = static_cast<int>(b.rows.size()), nc = b.v.extent(2);
    // A block with no rows or no columns adds nothing, so it is skipped before its columns of h
    // are copied.
    if (r == 0 || nc == 0) continue;
    dmatrix hcols(ncart, r);
    for (int s = 0; s < r; ++s) std::copy_n(h.col(b.rows[static_cast<std::size_t>(s)]), ncart, hcols.col(s + 1));
    // The result goes straight into columns col0+1..col0+nc of tmp, with leading dimension ncart.
    lapack::dgemm('N', 'N', ncart, nc, r, 1.0, hcols.data(), ncart, b.v.data(), r, 0.0, tmp.col(b.col0 + 1), ncart);
  }
  // out = c^T tmp, one block of rows at a time.
  out.resize(n, n);
  for (const basis_block& b : c.blocks) {
    const int r = static_cast<int>(b.rows.size()), nc = b.v.extent(2);
    if (r == 0 || nc == 0) continue;
    const dmatrix trows = gather_rows(tmp, b.rows);
    // out.data() + col0 is element (col0+1, 1) and the leading dimension is n, so the nc x n
    // result fills rows col0+1..col0+nc: col0 = 3 and nc = 2 give rows 4 and 5.
    lapack::dgemm('T', 'N', nc, n, r, 1.0, b.v.data(), r, trows.data(), r, 0.0, out.data() + b.col0, n);
  }
}

void basis_apply(const basis_rec& c, const dmatrix& e, dmatrix& out) {
  if (c.unit) {
    out = e;
    return;
  }
  const int m = e.extent(2);
  out.resize(c.ncart, m);
  for (const basis_block& b : c.blocks) {
    const int r = static_cast<int>(b.rows.size()), nc = b.v.extent(2);
    if (r == 0 || nc == 0 || m == 0) continue;
    dmatrix part(r, m);
    // e.data() + col0 with leading dimension e.extent(1) picks the block's rows col0+1..col0+nc of
    // e as the right-hand factor.
    lapack::dgemm('N', 'N', r, m, nc, 1.0, b.v.data(), r, e.data() + b.col0, e.extent(1), 0.0, part.data(), r);
    for (int j = 1; j <= m; ++j)
      for (int s = 1; s <= r; ++s) out(b.rows[static_cast<std::size_t>(s - 1)], j) = part(s, j);
  }
}

void basis_project(const basis_rec& c, const dmatrix& t, dmatrix& out) {
  if (c.unit) {
    out = t;
    return;
  }
  const int m = t.extent(2);
  out.resize(c.n, m);
  for (const basis_block& b : c.blocks) {
    const int r = static_cast<int>(b.rows.size()), nc = b.v.extent(2);
    if (r == 0 || nc == 0 || m == 0) continue;
    // Only the rows the block touches can contribute to c^T t, so just those rows of t are
    // gathered into a dense r x m matrix.
    const dmatrix trows = gather_rows(t, b.rows);
    lapack::dgemm('T', 'N', nc, m, r, 1.0, b.v.data(), r, trows.data(), r, 0.0, out.data() + b.col0, c.n);
  }
}

}  // namespace qvk
