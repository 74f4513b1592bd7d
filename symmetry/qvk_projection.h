// qvk_projection: one projection operator per irreducible representation in
// the space of the 3N Cartesian displacements, formed from the displacement
// representation (qvk_representation) and the character table right after
// the reduction (qvk_character).  The normal-mode analysis takes from the
// operator of each representation its symmetry-adapted basis
// (create_proj_basis), one set of symmetry-equivalent atoms at a time.
#pragma once

#include <iosfwd>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_basis.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// proj_op(:, :, i) = g(i) / ordnung(i) * sum_k l(k, i) * R_k, for a merged
// complex-conjugate pair the real projector onto the pair's joint space.
// Like the representation it is held as the atoms' images with one 3 x 3
// block per operation and representation, never as (3N)^2 x nirrep reals.
struct proj_op_rec {
  int natoms = 0;
  int nsymel = 0;
  int nirrep = 0;
  imatrix image;   // (natoms, nsymel): the images of the representation
  dmatrix block;   // (3, 3, nsymel, nirrep): block(a, b, k, i) = l(k, i) M_k(b, a)
  dmatrix factor;  // (nirrep): g(i) / ordnung(i)
  std::vector<std::vector<int>> orbits;  // the sets of symmetry-equivalent atoms, atoms rising
};

void create_proj_op(const representation_rec& representation, const char_table_rec& char_table,
                    proj_op_rec& proj_op);

// Element (row, col) of operator i: the sum over the operations in their
// order, times the factor.
double proj_op_element(const proj_op_rec& proj_op, int row, int col, int i);
// Operator i in full, 3N x 3N.
void proj_op_matrix(const proj_op_rec& proj_op, int i, dmatrix& out);

// " projection operators of pointgroup:" and every operator in full (F8.3)
// titled by its label; `unit` absent: standard output.
void print_proj_op(const proj_op_rec& proj_op, const char_table_rec& char_table, std::ostream* unit = nullptr);

void destroy_proj_op(proj_op_rec& proj_op);

// The symmetry-adapted basis of representation i: n orthonormal columns
// spanning the range of its operator.  The operator moves atoms only within
// their set of equivalent atoms, so the range is taken set by set: the
// operator's block of a set (order 3m for m atoms), its rank the block's
// trace, an orthonormal basis of its range the Cholesky factor with
// complete pivoting (the factor L of a projector L L^T has orthonormal
// columns).  A block that is the unit matrix, and a representation that
// holds all 3N coordinates, are taken as they are.  False when the ranks do
// not add up to n or a factorisation fails.
bool create_proj_basis(const proj_op_rec& proj_op, int i, int n, basis_rec& c2p);

}  // namespace qvk
