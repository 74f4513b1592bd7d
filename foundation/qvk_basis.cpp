#include "foundation/qvk_basis.h"

#include <vector>

#include "foundation/qvk_lapack.h"

namespace qvk {

namespace {

// Rows of the non-zero entries of each column of c, rising.
std::vector<std::vector<int>> nonzero_rows(const dmatrix& c) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(c.extent(2)));
  for (int j = 1; j <= c.extent(2); ++j)
    for (int l = 1; l <= c.extent(1); ++l)
      if (c(l, j) != 0.0) rows[static_cast<std::size_t>(j - 1)].push_back(l);
  return rows;
}

// Fewer than a quarter of the entries non-zero: the sparse loops pay.
bool sparse(const std::vector<std::vector<int>>& rows, const dmatrix& c) {
  std::size_t nnz = 0;
  for (const auto& r : rows) nnz += r.size();
  return 4 * nnz < c.size();
}

}  // namespace

void basis_congruence(const dmatrix& h, const dmatrix& c, dmatrix& out) {
  const int ncart = c.extent(1), n = c.extent(2);
  const auto rows = nonzero_rows(c);
  dmatrix tmp(ncart, n);
  if (!sparse(rows, c)) {
    out.resize(n, n);
    lapack::dgemm('N', 'N', ncart, n, ncart, 1.0, h.data(), ncart, c.data(), ncart, 0.0, tmp.data(), ncart);
    lapack::dgemm('T', 'N', n, n, ncart, 1.0, c.data(), ncart, tmp.data(), ncart, 0.0, out.data(), n);
    return;
  }
  // tmp = h c, as dgemm('N','N'): column j gathers c(l,j) h(:,l) over rising l.
  for (int j = 1; j <= n; ++j)
    for (int l : rows[static_cast<std::size_t>(j - 1)]) {
      const double t = c(l, j);
      for (int i = 1; i <= ncart; ++i) tmp(i, j) += t * h(i, l);
    }
  // out = c^T tmp, as dgemm('T','N'): each element a dot product over rising l.
  out.resize(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int l : rows[static_cast<std::size_t>(i - 1)]) s += c(l, i) * tmp(l, j);
      out(i, j) = s;
    }
}

void basis_apply(const dmatrix& c, const dmatrix& e, dmatrix& out) {
  const int ncart = c.extent(1), n = c.extent(2), m = e.extent(2);
  const auto rows = nonzero_rows(c);
  out.resize(ncart, m);
  if (!sparse(rows, c)) {
    lapack::dgemm('N', 'N', ncart, m, n, 1.0, c.data(), ncart, e.data(), n, 0.0, out.data(), ncart);
    return;
  }
  // As dgemm('N','N'): column j gathers e(l,j) c(:,l) over rising l.
  for (int j = 1; j <= m; ++j)
    for (int l = 1; l <= n; ++l) {
      const double t = e(l, j);
      if (t == 0.0) continue;
      for (int i : rows[static_cast<std::size_t>(l - 1)]) out(i, j) += t * c(i, l);
    }
}

}  // namespace qvk
