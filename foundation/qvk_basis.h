// qvk_basis: products with a basis of symmetry-adapted coordinates.  Such a
// basis (ncart x n, one coordinate per column) is mostly zeros -- a
// coordinate moves only symmetry-equivalent atoms, and in c1 the basis is
// the unit matrix -- so the products run over its non-zero entries only
// (a basis with a quarter or more of its entries non-zero goes to dgemm).
// Each gives the values of the dgemm call it stands for (the reference BLAS
// adds the same non-zero terms in the same order; the terms left out are
// exact zeros).
#pragma once

#include "foundation/qvk_array.h"

namespace qvk {

// out = c^T h c  (h: ncart x ncart, c: ncart x n, out: n x n)
void basis_congruence(const dmatrix& h, const dmatrix& c, dmatrix& out);

// out = c e  (c: ncart x n, e: n x m, out: ncart x m)
void basis_apply(const dmatrix& c, const dmatrix& e, dmatrix& out);

}  // namespace qvk
