// qvk_irred_atoms: the symmetry-unique atoms (see the header).
#include "symmetry/qvk_irred_atoms.h"

#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

constexpr double first_tolerance = 1.0e-16;  // [bohr], raised tenfold up to 1e-4
constexpr double last_tolerance = 1.0e-3;    // [bohr], never tried

// Writes the box, with the operation code padded to 7 characters, and ends the program with status
// 1; it never returns to the caller.
[[noreturn]] void no_image(const std::string& code) {
  std::string code7 = code;
  code7.resize(7, ' ');
  const std::string stars(52, '*');
  lput(std::cout, {stars});
  lput(std::cout, {"ERROR: Molecule has not desired symmetry."});
  lput(std::cout, {"Could definitively not map symmetry equivalent atoms"});
  lput(std::cout, {"Check failed for symmetry element: ", code7});
  lput(std::cout, {stars});
  qvk_stop(1);
}

// The first atom (1-based) equal to `image` at the tightest tolerance that
// matches any atom; 0 when none matches below 1e-3 bohr.
int matching_atom(const molecule_t& molecule, const atom_rec& image) {
  // Tolerance is the outer loop and atoms the inner one, so a tighter match beats a lower index:
  // atom 5 equal at 1e-14 wins over atom 2 equal only at 1e-10.
  const int n = static_cast<int>(molecule.size());
  for (double t = first_tolerance; t < last_tolerance; t *= 10.0)
    for (int j = 1; j <= n; ++j)
      if (atom_equal(image, molecule[static_cast<std::size_t>(j - 1)], t)) return j;
  return 0;
}

// Atoms with symbol Q are never made unique atoms; their atom_index stays -1 unless some unique
// atom's image matches them.
bool is_dummy(const atom_rec& atom) { return atom.symbol == "Q"; }

}  // namespace

void create_irred_atoms(const molecule_t& molecule, const char_table_rec& char_table, imatrix& atom_index,
                        imatrix& symm_index, imatrix& irred_atom_index, int& nirred) {
  const int n = static_cast<int>(molecule.size());
  // -1 marks an atom not yet reached by any image.
  atom_index.resize(n, 1, 1, 1, -1);
  symm_index.resize(n, 1, 1, 1, 0);
  irred_atom_index.resize(n, 1, 1, 1, 0);
  nirred = 0;

  for (int i = 1; i <= n; ++i) {
    const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
    // An atom already reached is an image of an earlier unique atom, so it starts no new orbit.
    if (atom_index(i) != -1 || is_dummy(atom)) continue;
    ++nirred;
    irred_atom_index(nirred) = i;
    // Applying all nsymel operations reaches every atom of i's orbit; i itself is recorded by the
    // first operation whose image matches i.
    for (int k = 1; k <= char_table.nsymel; ++k) {
      atom_rec image = atom;
      image.cartcoord = mat3_apply(symel_mat(char_table.symel(k)), atom.cartcoord);
      const int j = matching_atom(molecule, image);
      // no_image does not return, so j is at least 1 below.
      if (j == 0) no_image(char_table.symel(k));
      // The lowest unique atom and the first operation that reach j keep it.
      if (atom_index(j) == -1) {
        atom_index(j) = i;
        symm_index(j) = k;
      }
    }
  }
}

void print_irred_atoms(const imatrix& atom_index, const imatrix& symm_index, const imatrix& irred_atom_index,
                       int nirred, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  lput(os);
  fput(os, "(' Information about symmetry redundant atoms')");
  fput(os, "(' ----------------------------------------------')");
  fput(os, "('   Number of non-redundant atoms:',i3)", {nirred});
  lput(os);
  fput(os, "('   List of non-redundant atoms:')");
  std::vector<fitem> items;
  for (int p = 1; p <= nirred; ++p) items.emplace_back(irred_atom_index(p));
  // Sixteen atom numbers per line, four columns each.
  fput(os, "(3X,16i4)", items);
  lput(os);
  fput(os, "('   atom No. | related non-redundant atom | symmetry op.')");
  fput(os, "('   ---------|----------------------------|-------------')");
  for (int j = 1; j <= atom_index.extent(1); ++j)
    fput(os, "(3X,i7,a3,i26,a3,i11)", {j, "  |", atom_index(j), "  |", symm_index(j)});
  lput(os);
}

void destroy_irred_atoms(imatrix& atom_index, imatrix& symm_index, imatrix& irred_atom_index) {
  atom_index.clear();
  symm_index.clear();
  irred_atom_index.clear();
}

}  // namespace qvk
