// qvk_character: characters of the Cartesian displacement representation
// and their reduction into irreducible representations.  Reads the
// representation of qvk_representation and the character table; the counts
// `irreps` fix the size of every symmetry block of the normal-mode analysis
// (the driver takes irreps(i) * l(1, i) vectors from the projector of
// qvk_projection for representation i).
#pragma once

#include <iosfwd>

#include "foundation/qvk_array.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// character(k) = trace of R_k, one entry per operation: the traces of M_k
// over the atoms that operation k leaves in place.
void create_character(const representation_rec& representation, dmatrix& character);

// irreps(i) = the number of times representation i occurs: the sum over the
// operations of l(k, i) * character(k), divided by ordnung(i).  A sum that is
// not a non-negative whole multiple of ordnung(i) within 0.01 writes the
// reduction message for that representation on standard output; after all
// representations were tested such a reduction ends the program (status 1),
// since every later block size would be wrong.
void create_irreps(const dmatrix& character, imatrix& irreps, const char_table_rec& char_table);

// " Output of characters" / " Occurance of the irreducible representations"
// blocks; `unit` absent: standard output.
void print_character(const dmatrix& character, const char_table_rec& char_table, std::ostream* unit = nullptr);
void print_irreps(const imatrix& irreps, const char_table_rec& char_table, std::ostream* unit = nullptr);

void destroy_character(dmatrix& character);
void destroy_irreps(imatrix& irreps);

}  // namespace qvk
