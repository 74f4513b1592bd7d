// qvk_representation: the Cartesian displacement representation of a
// molecule under the operations of its point group.  Built from the
// molecule and the character table once the group is known (and again for
// an isotopomer's group); its traces are reduced by qvk_character, the
// projectors of qvk_projection are formed from it, and the rebuilding of
// redundant gradients and the completion of the Hessian and the property
// derivatives read it (there under the name `rep`).
#pragma once

#include <iosfwd>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// representation(3N, 3N, nsymel): for operation k and atom i with image atom
// j, representation(3(i-1)+a, 3(j-1)+b, k) = M_k(b, a); everything else 0.
// A row vector g of 3N components times representation(:,:,k) holds at atom
// j the vector M_k g_i.  The image of every atom is the first atom of the
// same symbol within 1e-7 * 2^s bohr (s = 0..13) of M_k r_i.  An atom
// without an image, or two atoms sharing one image (the images must be a
// permutation of the atoms), ends the program with status 1 after a box on
// standard output.
void create_representation_for_vib(dmatrix& representation, const molecule_t& molecule,
                                   const char_table_rec& char_table);

// Every matrix, titled "symmetry element: " and the operation code, F8.3.
void print_representation(const dmatrix& representation, const char_table_rec& char_table,
                          std::ostream* unit = nullptr);

void destroy_representation(dmatrix& representation);

}  // namespace qvk
