// qvk_representation: the Cartesian displacement representation (see the
// header).
#include "symmetry/qvk_representation.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

constexpr double first_threshold = 1e-7;  // [bohr], doubled up to 8.192e-4
constexpr double last_threshold = 1e-3;   // [bohr], never reached

const std::string stars43(43, '*');  // list-directed: a blank and 43 asterisks

[[noreturn]] void no_image() {
  lput(std::cout, {stars43});
  lput(std::cout, {"ERROR: Molecule has not desired symmetry"});
  lput(std::cout, {"Cannot identify symmetry equivalent atoms"});
  lput(std::cout, {stars43});
  qvk_stop(1);
}

// Two atoms with one image: the images are no permutation of the atoms, and
// the matrix would not be orthogonal.
[[noreturn]] void shared_image(const std::string& code, int i1, int i2, int j) {
  lput(std::cout, {stars43});
  lput(std::cout, {"ERROR: Molecule has not desired symmetry"});
  lput(std::cout, {"Symmetry element " + code + " maps atoms " + std::to_string(i1) + " and " +
                   std::to_string(i2) + " onto the same atom " + std::to_string(j)});
  lput(std::cout, {stars43});
  qvk_stop(1);
}

// First atom (1-based) of atom i's symbol within the growing threshold of v;
// 0 when there is none below 1e-3 bohr.
int image_atom(const molecule_t& molecule, const atom_rec& atom, const vec3& v) {
  const int n = static_cast<int>(molecule.size());
  for (double thr = first_threshold; thr < last_threshold; thr *= 2.0) {
    for (int j = 1; j <= n; ++j) {
      const atom_rec& cand = molecule[static_cast<std::size_t>(j - 1)];
      if (cand.symbol == atom.symbol && coord_equal(v, cand.cartcoord, thr)) return j;
    }
  }
  return 0;
}

}  // namespace

void create_representation_for_vib(dmatrix& representation, const molecule_t& molecule,
                                   const char_table_rec& char_table) {
  const int n = static_cast<int>(molecule.size());
  const int ncart = 3 * n;
  representation.resize(ncart, ncart, char_table.nsymel, 1, 0.0);

  std::vector<int> source_of(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= char_table.nsymel; ++k) {
    const dmatrix m = symel_mat(char_table.symel(k));
    std::fill(source_of.begin(), source_of.end(), 0);
    for (int i = 1; i <= n; ++i) {
      const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
      const int j = image_atom(molecule, atom, mat3_apply(m, atom.cartcoord));
      if (j == 0) no_image();
      if (source_of[static_cast<std::size_t>(j)] != 0)
        shared_image(char_table.symel(k), source_of[static_cast<std::size_t>(j)], i, j);
      source_of[static_cast<std::size_t>(j)] = i;
      for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) representation(3 * (i - 1) + a, 3 * (j - 1) + b, k) = m(b, a);
    }
  }
}

void print_representation(const dmatrix& representation, const char_table_rec& char_table, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  lput(os);
  lput(os, {"list of representations"});
  lput(os, {"-----------------------"});
  const int ncart = representation.extent(1);
  for (int k = 1; k <= representation.extent(3); ++k) {
    lput(os);
    std::string code = char_table.symel(k);
    code.resize(7, ' ');
    const double* slice = representation.data() + static_cast<std::size_t>(ncart) * ncart * (k - 1);
    printdmat(slice, ncart, representation.extent(2), std::max(ncart, 1), &os, "symmetry element: " + code, "F8.3");
  }
}

void destroy_representation(dmatrix& representation) { representation.clear(); }

}  // namespace qvk
