// qvk_molecule: element symbols, element and isotope masses, the isotope
// substitution of $changemass, the two molecule printouts and the release
// of the atom array.  The exact masses are the generated table
// qvk_isotopes.inc (tools/gen_isotopes.py writes it).
#include "foundation/qvk_molecule.h"

#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/upper.h"

namespace qvk {

namespace {

#include "foundation/qvk_isotopes.inc"

// The generated tables must fit the indexing below: one row of max_isotopes mass numbers per
// element 1..n_masses, and elem_mass has one more entry because index 0 is find_mass's fallback.
static_assert(sizeof(iso_a) / sizeof(iso_a[0]) == n_masses);
static_assert(sizeof(iso_a[0]) / sizeof(iso_a[0][0]) == max_isotopes);
static_assert(sizeof(elem_mass) / sizeof(elem_mass[0]) == n_masses + 1);

// el(1..109): the elements; el(110) is deuterium, not element 110.
constexpr const char* el[n_symbols] = {
    "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE",  // 1-10
    "NA", "MG", "AL", "SI", "P",  "S",  "CL", "AR", "K",  "CA",  // 11-20
    "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN",  // 21-30
    "GA", "GE", "AS", "SE", "BR", "KR", "RB", "SR", "Y",  "ZR",  // 31-40
    "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN",  // 41-50
    "SB", "TE", "I",  "XE", "CS", "BA", "LA", "CE", "PR", "ND",  // 51-60
    "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB",  // 61-70
    "LU", "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG",  // 71-80
    "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH",  // 81-90
    "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM",  // 91-100
    "MD", "NO", "LR", "RF", "DB", "SG", "BH", "HS", "MT", "D",   // 101-110
};

// The symbol as the two-character field of the printouts ("C" -> "C ").
std::string a2(const std::string& symbol) {
  // Symbols of two or more characters pass unchanged; shorter ones are padded on the right.
  return symbol.size() >= 2 ? symbol : symbol + std::string(2 - symbol.size(), ' ');
}

}  // namespace

// ---- lookups ----------------------------------------------------------------

std::string find_element(int z) {
  // Every z of 1..n_symbols maps to el[z - 1], so z 110 gives "D" and not an element.
  if (z <= 0) return "Q";
  if (z > n_symbols) return "";
  return el[z - 1];
}

int find_nucl_charge(std::string_view symbol) {
  // Compared as a blank-padded two-character text: trailing blanks do not
  // count, a longer text is no symbol.
  const auto last = symbol.find_last_not_of(' ');
  // An empty or all-blank text has no last non-blank (npos), and a non-blank at position 2 or
  // later means more than two characters; both give -1. For example, "C " ends at 0 and gives "C",
  // and "CL" ends at 1.
  if (last == std::string_view::npos || last >= 2) return -1;
  std::string s(symbol.substr(0, last + 1));
  upper(s);
  // Starting at 0 lets "Q" give 0; the match at z == n_symbols is "D", reported as hydrogen. Lower
  // case was raised above, so "cl" finds 17.
  for (int z = 0; z <= n_symbols; ++z) {
    if (find_element(z) == s) return z == n_symbols ? 1 : z;  // "D" is hydrogen
  }
  return -1;
}

double find_mass(int z) {
  // Any z outside 1..n_masses, the dummy atom included, gets elem_mass[0].
  if (z <= 0 || z > n_masses) return elem_mass[0];
  return elem_mass[z];
}

double fiso_mass(int z, int a) {
  // A mass number of 0 returns 0.0 without searching the rows.
  if (z < 1 || z > n_masses || a == 0) return 0.0;
  double m = 0.0;
  for (int row = 0; row < max_isotopes; ++row) {
    // There is no break, so every row is scanned: if a mass number appeared in two rows, the later
    // one would win, and an unlisted one leaves 0.0.
    if (iso_a[z - 1][row] == a) m = iso_m[z - 1][row];
  }
  return m;
}

int massind(int row, int z) {
  // The row is counted from 1 like z; either index out of range gives 0.
  if (row < 1 || row > max_isotopes || z < 1 || z > n_masses) return 0;
  return iso_a[z - 1][row - 1];
}

double isotope_mass(int row, int z) {
  if (row < 1 || row > max_isotopes || z < 1 || z > n_masses) return 0.0;
  return iso_m[z - 1][row - 1];
}

// ---- isotope substitution -----------------------------------------------------

void setisomass(molecule_t& molecule, const std::vector<int>* selatom, const std::vector<double>& massatom) {
  if (selatom) {
    // The atom numbers come from the user's $changemass lines: check them all
    // before anything changes.
    const long long n = static_cast<long long>(molecule.size());
    // Fewer masses than atom numbers is fatal; extra masses are never read by the loop below.
    if (massatom.size() < selatom->size()) {
      serror("setisomass", 2,
             "$changemass gives " + std::to_string(selatom->size()) + " atom numbers but only " +
                 std::to_string(massatom.size()) + " masses");
    }
    for (int k : *selatom) {
      if (k < 1 || k > n) {
        serror("setisomass", 2,
               "Atom number " + std::to_string(k) + " in $changemass is out of range (the molecule has " +
                   std::to_string(n) + " atoms)");
      }
    }
  }
  // The flags are cleared before the early return, so without selatom every atom ends unflagged
  // but keeps its mass.
  for (auto& atom : molecule) atom.isomass = false;
  if (!selatom) return;
  // A repeated atom number takes the mass of its last occurrence.
  for (std::size_t k = 0; k < selatom->size(); ++k) {
    atom_rec& atom = molecule[static_cast<std::size_t>((*selatom)[k] - 1)];
    atom.mass = massatom[k];
    atom.isomass = true;
  }
}

// ---- printouts ------------------------------------------------------------------

void print_molecule(const molecule_t& molecule, std::ostream* out) {
  // A null stream means std::cout.
  std::ostream& os = out ? *out : std::cout;
  lput(os);
  fput(os, "(A)", {" Molecule of qvk run"});
  fput(os, "(A)", {" -------------------"});
  lput(os);
  fput(os, "('   No El  OZ',12X,'m',15X,'x',15X,'y',15X,'z')");
  // Atoms are numbered from 1, as in $changemass.
  int i = 0;
  for (const auto& atom : molecule) {
    ++i;
    fput(os, "('   ',I2,1X,A2,1X,I3,F13.6,3F16.8)",
         {i, a2(atom.symbol), atom.nucl_charge, atom.mass, atom.cartcoord[0], atom.cartcoord[1],
          atom.cartcoord[2]});
  }
}

void print_isomass(const molecule_t& molecule, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  // 23 '>' followed by 27 '<' make a 50-character rule above and below the block.
  const std::string deco = std::string(23, '>') + std::string(27, '<');
  lput(os);
  lput(os, {deco});
  lput(os, {"Found modified isotopes for the following atoms:"});
  lput(os);
  lput(os, {"No.    atomic mass [amu]:"});
  lput(os);
  int i = 0;
  for (const auto& atom : molecule) {
    ++i;
    // Only substituted atoms are listed, each under its position in the whole molecule.
    if (atom.isomass) fput(os, "(I5,F24.16)", {i, atom.mass});
  }
  lput(os);
  lput(os, {"NOTE THAT THE DETERMINATION OF THE FREQUENCIES "});
  lput(os, {"MAY BE PERFORMED IN A MODIFIED SYMMETRY !!!"});
  lput(os, {deco});
  lput(os);
}

void destroy_molecule(molecule_t& molecule) {
  molecule.clear();
  // clear alone keeps the capacity; shrink_to_fit asks to release it as well.
  molecule.shrink_to_fit();
}

}  // namespace qvk
