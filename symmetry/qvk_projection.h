// qvk_projection: one projection operator per irreducible representation in
// the space of the 3N Cartesian displacements, formed from the displacement
// representation (qvk_representation) and the character table right after
// the reduction (qvk_character).  The normal-mode analysis diagonalises the
// operator of each representation to obtain its symmetry-adapted basis.
#pragma once

#include <iosfwd>

#include "foundation/qvk_array.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// proj_op(3N, 3N, nirrep): proj_op(:, :, i) = g(i) / ordnung(i) *
// sum_k l(k, i) * representation(:, :, k).  For a merged complex-conjugate
// pair this is the real projector onto the pair's joint space.
void create_proj_op(const dmatrix& representation, const char_table_rec& char_table, dmatrix& proj_op);

// " projection operators of pointgroup:" and every operator (F8.3) titled by
// its label; `unit` absent: standard output.
void print_proj_op(const dmatrix& proj_op, const char_table_rec& char_table, std::ostream* unit = nullptr);

void destroy_proj_op(dmatrix& proj_op);

}  // namespace qvk
