// qvk_molecule: the molecule model shared by qvk and qvkdefine.  The
// structure readers of the program inputs fill `molecule` with atom_rec
// records through the element lookups here; setisomass applies the
// $changemass isotopes; hauptax_trans moves a molecule into its
// principal-axes frame; the comparisons are what the symmetry tests call.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

struct atom_rec {
  std::array<double, 3> cartcoord{0.0, 0.0, 0.0};  // [bohr]
  int nucl_charge = 0;   // atomic number; 0 dummy atom "Q", -1 unrecognised symbol
  double mass = 0.0;     // [amu]
  std::string symbol;    // upper case, at most 2 characters, no padding ("C", "CL", "Q")
  bool isomass = false;  // mass set by an isotope substitution
};

using molecule_t = std::vector<atom_rec>;  // atoms 1..N are molecule[0..N-1]

// Principal axes (the analysis driver's `molekel`).
struct axes_rec {
  double totmass = 0.0;                   // [amu]
  std::array<std::array<double, 3>, 3> inertia{};  // inertia[i][j], [amu bohr^2], centred, unrotated
  std::array<double, 3> p_inertia{};      // principal moments [amu bohr^2]
  std::array<std::array<double, 3>, 3> p_axes{};   // p_axes[i][k]: component i of axis k (column k)
};

// ---- element and isotope data -----------------------------------------------
constexpr int n_symbols = 110;   // el(1..109) the elements, el(110) "D"
constexpr int n_masses = 111;    // mass(1..111)
constexpr int max_isotopes = 10;

std::string find_element(int z);             // "Q" for z <= 0, "" above 110, "D" for 110
int find_nucl_charge(std::string_view symbol);  // 0 for Q, 1 for D, -1 when unknown
double find_mass(int z);                     // element mass [amu]; 0.0 outside 1..111
double fiso_mass(int z, int a);              // isotope mass [amu]; 0.0 when not listed
int massind(int row, int z);                 // mass number, row 1..10, z 1..111 (0: none)
double isotope_mass(int row, int z);         // exact mass of that isotope [amu]

// Sets isomass false everywhere, then mass = massatom(k) for atom selatom(k)
// (atom numbers from 1).  Atom numbers are checked: out of range is fatal.
void setisomass(molecule_t& molecule, const std::vector<int>* selatom, const std::vector<double>& massatom);
void print_molecule(const molecule_t& molecule, std::ostream* out = nullptr);
void print_isomass(const molecule_t& molecule, std::ostream* out = nullptr);
void destroy_molecule(molecule_t& molecule);

// ---- comparisons and principal axes -----------------------------------------
bool coord_equal(const std::array<double, 3>& p1, const std::array<double, 3>& p2, double tol);
bool atom_equal(const atom_rec& a1, const atom_rec& a2, double tol);
bool isotope_equal(const atom_rec& a1, const atom_rec& a2, double tol);
using atom_compare = bool (*)(const atom_rec&, const atom_rec&, double);

void hauptax_trans(molecule_t& mol, axes_rec& molekel, bool classify);
void classrot(std::array<double, 3>& p_inertia, std::array<std::array<double, 3>, 3>& p_axes, std::ostream& out);
bool testlin(const molecule_t& molecule);
void calc_delta_i(const molecule_t& mol, std::array<double, 3>& delta_i, double& ds, const axes_rec& molekel);

// ---- occupation groups and molecular charge -----------------------------------
// Reads the items of one occupation group ("$closed shells" ...) from `in`,
// positioned behind its key line.  `line` receives the last line read.
// irrep(k): the first four characters of the label, blank-padded to 4;
// nocc(k): its number of orbitals; both hold exactly n entries on return.
// More items than `capacity` is fatal.
void gotm21(std::istream& in, std::vector<std::string>& irrep, int& n, std::vector<int>& nocc, int capacity,
            std::string& line);
int molchar2(int natoms, const molecule_t& molecule);
// Electrons of the occupation groups of the Turbomole file "control" in the
// working directory (0 when there is none; the file is never created).
int control_electrons();  // reads ./control when it exists

// Appends whole records (each ending in '\n') to the diagnostic file
// fort.43 in the working directory; the first write creates it.
void fort43(std::string_view records);
// Removes an old fort.43, so that the trace of this run starts afresh.
void fort43_start();

}  // namespace qvk
