// qvk_representation: the Cartesian displacement representation of a
// molecule under the operations of its point group.  Built from the
// molecule and the character table once the group is known (and again for
// an isotopomer's group); its traces are reduced by qvk_character, the
// projectors of qvk_projection are formed from it, and the rebuilding of
// redundant gradients and the completion of the Hessian and the property
// derivatives read it (there under the name `rep`).
#pragma once

#include <iosfwd>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// Operation k as a 3N x 3N matrix R_k: for atom i with image atom j,
// R_k(3(i-1)+a, 3(j-1)+b) = M_k(b, a), every other element 0.  A row vector
// g of 3N components times R_k holds at atom j the vector M_k g_i.  Such a
// matrix is held as what it is made of, the images of the atoms and M_k:
// N x nsymel integers and 9 x nsymel reals instead of (3N)^2 x nsymel.
struct representation_rec {
  int natoms = 0;
  int nsymel = 0;
  imatrix image;  // (natoms, nsymel): the atom onto which operation k carries atom i
  dmatrix mat;    // (3, 3, nsymel): M_k, acting on column vectors of Cartesian coordinates
};

// The image of every atom is the first atom of the same symbol within
// 1e-7 * 2^s bohr (s = 0..13) of M_k r_i.  An atom without an image, or two
// atoms sharing one image (the images must be a permutation of the atoms),
// ends the program with status 1 after a box on standard output.
void create_representation_for_vib(representation_rec& representation, const molecule_t& molecule,
                                   const char_table_rec& char_table);

// Every matrix R_k in full, titled "symmetry element: " and the operation
// code, F8.3.
void print_representation(const representation_rec& representation, const char_table_rec& char_table,
                          std::ostream* unit = nullptr);

void destroy_representation(representation_rec& representation);

// ---- working with the matrices ----------------------------------------------------------
// 3N, the order of every R_k.
inline int rep_order(const representation_rec& rep) { return 3 * rep.natoms; }
// Element (row, col) of R_k.
double rep_element(const representation_rec& rep, int row, int col, int k);
// R_k in full, 3N x 3N.
void rep_matrix(const representation_rec& rep, int k, dmatrix& out);

// out = a R_k for the m x 3N matrix a (leading dimension m): every row of a,
// a field of 3-vectors on the atoms, carried over by operation k.  Each
// element is the sum of its three products in the order of the matrix
// product.  out must not overlap a.
void rep_carry(const representation_rec& rep, int k, int m, const double* a, double* out);

// out = R_k^T h R_k for the 3N x 3N matrix h: the block of atoms (image(p),
// image(q)) is M_k h_pq M_k^T, summed in the order of the two matrix products
// (h R_k first).  With `columns` (one flag per atom) only the column blocks
// of the flagged atoms are formed; the others are left as they were.
void rep_congruence(const representation_rec& rep, int k, const dmatrix& h, dmatrix& out,
                    const std::vector<char>* columns = nullptr);

// The same image, element for element, added to sum (3N x 3N), and the sum
// of |h - R_k^T h R_k| over all elements added to err, in one pass.
void rep_congruence_add(const representation_rec& rep, int k, const dmatrix& h, dmatrix& sum, double& err);

}  // namespace qvk
