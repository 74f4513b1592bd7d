// qvk_char_table: the character tables of the 45 supported point groups.
// create_char_table fills a char_table_rec by point-group name (operations
// one by one as operation codes, identity first; representations with their
// labels, characters, dimensions and norms; the rotational symmetry number);
// the symmetry, differentiation and spectrum parts read its components
// directly.  Beside it: the group multiplication table (through symel_mat),
// the printed tables, the list of supported names and the priority order
// that the point-group detection uses.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "foundation/qvk_array.h"

namespace qvk {

// A complex-conjugate pair of one-dimensional representations (groups c3 to
// c8, c3h to c6h, s4 to s8, t, th) is held as one real representation whose
// characters are the sums of the pair's: its label begins with "e", its
// dimension is 2 and its norm 2h.
struct char_table_rec {
  int nsymel = 0;               // group order h; every operation listed singly
  int nirrep = 0;               // representations held (a merged pair counts once)
  std::string pgname;           // 3 characters, lower case, blank-padded ("c2 ", "d3h", "i  ")
  farray<std::string> mulliken; // (nirrep) labels, 5 characters: "a1i" is A1', "e2ii" E2'', "t2u"
  farray<std::string> symel;    // (nsymel) operation codes, 7 characters; symel(1) = "cz1_1  "
  dmatrix l;                    // (nsymel, nirrep): l(k, i) character of representation i under operation k
  imatrix g;                    // (nirrep) dimension, from the first letter of the label
  imatrix ordnung;              // (nirrep) norm: nearest integer to sum_k l(k, i)^2 (h, or 2h for a merged pair)
  int symnum = 0;               // rotational symmetry number: the number of proper rotations
};

// Fills `char_table` for the group named by the first three characters of
// `pg` (exact comparison: case and trailing blanks count).  The arrays must
// be empty on entry.  An unsupported name writes a framed block to `out`
// (standard output when absent) and ends the program with status 1.
void create_char_table(char_table_rec& char_table, std::string_view pg, std::ostream* out = nullptr);

// Releases the five arrays; the scalar components keep their values.
void destroy_char_table(char_table_rec& char_table);

// Position of `label` (5 characters, compared without trailing blanks) in
// mulliken, or 0 with the line " unknown mulliken symbol: " on `out`.
int mul_ind(std::string_view label, const char_table_rec& char_table, std::ostream* out = nullptr);

// flag = 1 if pg is one of the 45 supported names, else -1.
void checkpg(std::string_view pg, int& flag);

// Position of pg (1 lowest ... 46 highest) in the priority order of point
// groups, 0 when the name is not in it.  "s10" is ranked but has no table.
int pripoint(std::string_view pg);

// The character table in blocks of eight operations.
void print_char_table(const char_table_rec& char_table, std::ostream* out = nullptr);

// Multiplication table: table(i, j) is the code of symel(i) * symel(j) (the
// matrix product, operation j first), or "---- " padded to 7 characters when
// no operation of the table matches; such a product is reported on standard
// output.  The caller owns `table`.
void create_product_table(const char_table_rec& char_table, farray<std::string>& table);
void print_product_table(const char_table_rec& char_table, const farray<std::string>& table,
                         std::ostream* out = nullptr);

// Builds the table of pg, prints the inner products of its representations
// and ends the program (serror level 2) when they are not orthogonal.
void test_char_table(std::string_view pg, std::ostream* out = nullptr);

}  // namespace qvk
