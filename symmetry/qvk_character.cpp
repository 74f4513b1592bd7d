// qvk_character: characters and reduction of the displacement representation
// (see the header).
#include "symmetry/qvk_character.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

namespace {

constexpr double fit_shift = 0.01;  // a sum within 0.01 of a multiple of the norm fits
// Together with fit_shift, this accepts a remainder of fmod(f + 0.01, norm) in [0, 0.02], so f may
// lie up to 0.01 either side of a multiple: f = 11.995 with norm 4 gives 12.005, remainder 0.005,
// accepted.
constexpr double fit_width = 0.02;

// Cuts or blank-pads s to exactly width characters.
std::string padded(const std::string& s, std::size_t width) {
  std::string t = s;
  t.resize(width, ' ');
  return t;
}

// Only reports; create_irreps decides when to stop, so each failing representation gets its own
// box.
void reduction_message(int i, double firrep, int ordnung) {
  const std::string stars(34, '*');
  lput(std::cout, {stars});
  lput(std::cout, {"ERROR! Could not perform reduction"});
  lput(std::cout, {"of reducible representation!"});
  fput(std::cout, "(a,i2,a,f8.4)", {" g * a(irrep No. ", i, ") = ", firrep});
  fput(std::cout, "(a,f12.4)", {" g =", static_cast<double>(ordnung)});
  lput(std::cout, {stars});
}

}  // namespace

void create_character(const representation_rec& representation, dmatrix& character) {
  const int nsymel = representation.nsymel;
  // Every entry starts at zero because the loop below only adds; an operation that moves every
  // atom keeps character 0.
  character.resize(nsymel, 1, 1, 1, 0.0);
  // The diagonal of R_k in the order of its rows.
  for (int i = 1; i <= representation.natoms; ++i)
    for (int a = 1; a <= 3; ++a)
      for (int k = 1; k <= nsymel; ++k)
        if (representation.image(i, k) == i) character(k) += representation.mat(a, a, k);
}

void create_irreps(const dmatrix& character, imatrix& irreps, const char_table_rec& char_table) {
  const int nirrep = char_table.nirrep;
  irreps.resize(nirrep, 1, 1, 1, 0);
  // Slot 0 is unused, so the vector is indexed 1..nirrep like the table.
  std::vector<double> firreps(static_cast<std::size_t>(nirrep) + 1, 0.0);
  for (int k = 1; k <= char_table.nsymel; ++k)
    for (int i = 1; i <= nirrep; ++i) firreps[static_cast<std::size_t>(i)] += char_table.l(k, i) * character(k);

  bool failed = false;
  for (int i = 1; i <= nirrep; ++i) {
    const double f = firreps[static_cast<std::size_t>(i)];
    const int norm = char_table.ordnung(i);
    // A whole number of occurrences, and never a negative one.
    const double shifted = f + fit_shift;
    // The second test is needed because fmod takes the sign of its first argument: f = -4 with
    // norm 4 gives shifted -3.99 and remainder -3.99, which the width test alone would pass.
    if (std::fmod(shifted, static_cast<double>(norm)) > fit_width || shifted < 0.0) {
      reduction_message(i, f, norm);
      failed = true;
    }
    // Still stored for a failed representation; the stop below comes only after the loop.
    irreps(i) = static_cast<int>(std::lround(f / static_cast<double>(norm)));
  }
  if (failed) fatal_stop("Could not perform reduction of reducible representation");
}

void print_character(const dmatrix& character, const char_table_rec& char_table, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  lput(os);
  lput(os, {"Output of characters"});
  lput(os, {"--------------------"});
  // The count comes from character, not from char_table.nsymel.
  const int n = character.extent(1);
  std::vector<std::string> codes;
  // Reserving n entries keeps the strings in codes from moving while items is filled.
  codes.reserve(static_cast<std::size_t>(n));
  std::vector<fitem> items;
  for (int k = 1; k <= n; ++k) {
    // Padding to 7 and then keeping 5 gives each operation code exactly 5 characters.
    codes.push_back(padded(char_table.symel(k), 7).substr(0, 5));
    items.emplace_back(codes.back());
    items.emplace_back(" :");
    items.emplace_back(character(k));
  }
  fput(os, "(20(3x,5(a5,a2,f8.4,4x)/))", items);
}

void print_irreps(const imatrix& irreps, const char_table_rec& char_table, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  lput(os);
  lput(os, {"Occurance of the irreducible representations"});
  lput(os, {std::string(44, '-')});
  const int n = irreps.extent(1);
  std::vector<std::string> labels;
  labels.reserve(static_cast<std::size_t>(n));
  std::vector<fitem> items;
  for (int i = 1; i <= n; ++i) {
    // Each label is cut or padded to 5 characters.
    labels.push_back(padded(char_table.mulliken(i), 5));
    items.emplace_back(labels.back());
    items.emplace_back(" :");
    items.emplace_back(irreps(i));
  }
  fput(os, "(10(5x,6(a5,a2,i4,6x)/))", items);
}

void destroy_character(dmatrix& character) { character.clear(); }
void destroy_irreps(imatrix& irreps) { irreps.clear(); }

}  // namespace qvk
