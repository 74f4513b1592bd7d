// qvk_basis: a basis of symmetry-adapted coordinates and the products with
// it.  Such a basis (ncart x n, one coordinate per column) is mostly zeros:
// a coordinate moves only one set of symmetry-equivalent atoms, and in c1 it
// is the unit matrix.  It is held as blocks of columns with the rows they
// may touch, and the products run block by block through dgemm: the normal
// -mode analysis forms the Hessian block c^T h c, carries eigenvectors back
// (c e) and takes components (c^T t).
#pragma once

#include <vector>

#include "foundation/qvk_array.h"

namespace qvk {

// Columns col0+1 .. col0+v.extent(2) of a basis are zero outside the rows
// `rows` (rising, from 1), where they hold v (rows.size() x columns).
struct basis_block {
  std::vector<int> rows;
  int col0 = 0;
  dmatrix v;
};

struct basis_rec {
  int ncart = 0;      // rows
  int n = 0;          // columns
  bool unit = false;  // the unit matrix of order ncart (n = ncart), with no blocks
  std::vector<basis_block> blocks;
};

// The unit matrix of order ncart.
void basis_unit(int ncart, basis_rec& c);

// The basis in full, ncart x n.
void basis_dense(const basis_rec& c, dmatrix& out);

// out = c^T h c  (h: ncart x ncart, out: n x n)
void basis_congruence(const dmatrix& h, const basis_rec& c, dmatrix& out);

// out = c e  (e: n x m, out: ncart x m)
void basis_apply(const basis_rec& c, const dmatrix& e, dmatrix& out);

// out = c^T t  (t: ncart x m, out: n x m)
void basis_project(const basis_rec& c, const dmatrix& t, dmatrix& out);

}  // namespace qvk
