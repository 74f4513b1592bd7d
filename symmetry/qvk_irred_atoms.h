// qvk_irred_atoms: the symmetry-unique atoms of a molecule.  From the
// molecule and the character table of its point group, create_irred_atoms
// finds for every atom the unique atom it is an image of and the operation
// that maps one onto the other.  The unique distortions (qvk_irred_dist),
// the completion of the Hessian and the property derivatives (symm_index)
// and the step-flag preset of a new restart file build on it.
#pragma once

#include <iosfwd>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// Fills, per atom j of the molecule (N entries each):
//   atom_index(j)        the unique atom of which j is an image (i for a
//                        unique atom i, -1 for a dummy atom "Q");
//   symm_index(j)        the position in char_table.symel of the operation
//                        that maps atom_index(j) onto j (1 for a unique atom,
//                        0 for a dummy atom);
//   irred_atom_index(p)  the unique atoms in ascending order, p = 1..nirred
//                        (0 behind nirred).
// Atoms are compared by atom_equal at the tolerances 1e-16, 1e-15, ...,
// 1e-4 bohr in turn.  An atom without an image under some operation writes
// a box on standard output and ends the program with status 1.
void create_irred_atoms(const molecule_t& molecule, const char_table_rec& char_table, imatrix& atom_index,
                        imatrix& symm_index, imatrix& irred_atom_index, int& nirred);

// The table " Information about symmetry redundant atoms"; `unit` absent:
// standard output.
void print_irred_atoms(const imatrix& atom_index, const imatrix& symm_index, const imatrix& irred_atom_index,
                       int nirred, std::ostream* unit = nullptr);

void destroy_irred_atoms(imatrix& atom_index, imatrix& symm_index, imatrix& irred_atom_index);

}  // namespace qvk
