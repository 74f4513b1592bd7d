// qvk_tools, small solvers: the unit-matrix test, the inverse through dgesv
// and the pivoting Gram-Schmidt orthonormalisation through dgemm (the only
// parts of qvk_tools that call LAPACK and BLAS).

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_tools.h"

namespace qvk {

// ---- unit-matrix test, inverse, Gram-Schmidt ------------------------------------

void test_uni_mat(const dmatrix& u) {
  const int nr = u.extent(1);
  const int n = u.extent(2);
  dmatrix e(n, n);  // e = u^T u
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int k = 1; k <= nr; ++k) s += u(k, i) * u(k, j);
      e(i, j) = s;
    }

  lput(std::cout, {"testergbnis der unitaeren matrix:"});
  lput(std::cout, {std::string(33, '-')});
  lput(std::cout, {"einheitsmatrix:(", n, ",", n, "):"});
  for (int j = 1; j <= n; ++j) {
    double o = 0.0;  // sum of squares of column j less its diagonal element
    for (int i = 1; i <= n; ++i) o += e(i, j) * e(i, j);
    o -= e(j, j);
    lput(std::cout, {"normtest:", e(j, j), "   orthotest:", o});
  }
}

void inverse_matrix(const dmatrix& a, dmatrix& ainv) {
  if (a.extent(1) != a.extent(2)) {
    std::cout << " inverse_matrix: cannot invert non-quadratic matrix " << '\n';
    fatal_stop("inverse_matrix: cannot invert a matrix that is not square");
  }
  const int n = a.extent(1);
  ainv.resize(n, n);  // zero, then the unit matrix as right-hand sides
  for (int i = 1; i <= n; ++i) ainv(i, i) = 1.0;
  if (n == 0) return;

  dmatrix lu = a;  // dgesv overwrites its matrix with the factors
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  if (lapack::dgesv(n, n, lu.data(), n, ipiv.data(), ainv.data(), n) != 0) {
    std::cout << "error in inversion routine" << '\n';
    fatal_stop("inverse_matrix: the matrix cannot be inverted");
  }
}

void gram_schmidt_procedure(const dmatrix& a, dmatrix& b, double threshold) {
  const int n = a.extent(1);
  const int m = a.extent(2);
  b = a;
  if (n == 0 || m == 0) return;

  dmatrix a2 = a;  // the input vectors, exchanged along with b
  // The projector on the vector accepted in the previous step is the outer
  // product q q^T; it is applied as q (q^T a2) -- two thin products instead of
  // an n x n matrix times every remaining vector (a C1 molecule of 150 atoms
  // spent seconds here).
  std::vector<double> q(static_cast<std::size_t>(n), 0.0);
  std::vector<double> c(static_cast<std::size_t>(m), 0.0);
  bool have_q = false;  // nothing to remove in the first step
  auto squared_norm = [&](int k) {
    double s = 0.0;
    for (int l = 1; l <= n; ++l) s += b(l, k) * b(l, k);
    return s;
  };

  for (int i = 1; i <= m; ++i) {
    // b(:, i:m) -= q (q^T a2(:, i:m)): the last accepted vector's component
    // along the input vectors is removed once from every later vector.
    const int rest = m - i + 1;
    if (have_q) {
      lapack::dgemm('T', 'N', 1, rest, n, 1.0, q.data(), n, a2.col(i), n, 0.0, c.data(), 1);
      lapack::dgemm('N', 'N', n, rest, 1, -1.0, q.data(), n, c.data(), 1, 1.0, b.col(i), n);
    }

    // Pivot: the longest remaining vector, the first of equal ones.
    int p = i;
    double best = squared_norm(i);
    for (int k = i + 1; k <= m; ++k) {
      const double s = squared_norm(k);
      if (s > best) {
        best = s;
        p = k;
      }
    }
    if (p != i)
      for (int l = 1; l <= n; ++l) {
        std::swap(b(l, i), b(l, p));
        std::swap(a2(l, i), a2(l, p));
      }

    if (best > threshold) {
      const double f = 1.0 / std::sqrt(best);
      for (int l = 1; l <= n; ++l) b(l, i) *= f;
    } else {
      for (int l = 1; l <= n; ++l) b(l, i) = 0.0;
    }

    for (int l = 1; l <= n; ++l) q[static_cast<std::size_t>(l - 1)] = b(l, i);
    have_q = true;
  }
}

}  // namespace qvk
