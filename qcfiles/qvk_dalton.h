// qvk_dalton: the Dalton settings record dal_ctrl and its defaults.  The
// program selection of qvkdefine or the control file reader creates the
// record; the hand-over from the run settings and the settings menus fill
// it; the Dalton job input writer and the control file writer read it.
// write_dal_ctrl (the input preparation of qvkdefine, progno 2) writes the
// job input "molecule.dal" (and "molecule.dal.B" for MP2/SOPPA) and, when
// the run starts from Turbomole files, the molecule input "molecule.mol"
// through wdalton from the coord, basis and control files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_rbas.h"

namespace qvk {

struct dal_ctrl_rec {
  std::vector<double> dynfreq;              // excitation frequencies [hartree], handed over; empty: not set
  bool direct = false;                      // integral-direct Dalton run
  bool daltoninput = true;                  // true: the user's own Dalton inputs; false: generated from Turbomole files
  bool parallel = false;                    // parallel Dalton run
  std::string molfile = "molecule.mol";     // name of the Dalton molecule input
  std::string inpfile = "molecule.dal";     // name of the Dalton job input
  std::string dftfunc;                      // density functional of Dalton's DFT; empty: none
  int progno = 2;                           // program number
  int calcno = 1;                           // Dalton calculation type (1 "HF")
  int ramanew = 0;                          // number of Raman excitation frequencies
  int vroaew = 0;                           // number of optical-activity excitation frequencies
  int hfoc = 0;                             // occupied Hartree-Fock orbitals (CASSCF)
  int ocas = 0;                             // orbitals in the active space (CASSCF)
  int ecas = 0;                             // electrons in the active space (CASSCF)
  int stno = 0;                             // state: 0 ground state, n the n-th excited state (CASSCF)
  int inac = 0;                             // inactive orbitals (CASSCF)
  int dalmw = 0;                            // Dalton work memory; 0: Dalton's own default, no "$dalmw" line
  int mult = 1;                             // spin multiplicity (CASSCF)
};

// Every component gets the default shown above; dynfreq becomes not set.
void init_dal_ctrl(dal_ctrl_rec& dal_ctrl);

// ---- job input -------------------------------------------------------------
// Writes every Dalton input the single points need, for the calculation type,
// the intensity mode (ramanew, vroaew), the laser frequencies and the run
// options of `dal_ctrl`:
//   daltoninput false  "molecule.mol" from `molecule` (bohr), "basis" and
//                      "control" (wdalton); an old "molecule.dal" and
//                      "molecule.mol" are moved to "<name>.bak" (rmfile: a
//                      regular "<name>.bak" there already stays as it is,
//                      and the file is replaced);
//   daltoninput true   write-protected backups of "molecule.dal" and
//                      "molecule.mol" (made once); "molecule.mol" is used as it is;
// then "molecule.dal", ending in "*END OF INPUT", and for calcno 8 (MP2/SOPPA)
// the SOPPA response job "molecule.dal.B".  Each file is built whole and
// written beside the old one, then renamed over it; a failure is fatal.  For
// MCSCF (calcno 6) the CASSCF values are asked for (readcasin, casinput) and
// kept in `dal_ctrl`; dal_ctrl.calcno is unchanged on return.  Ends with a
// banner and waits for <return> on standard input (end of input is fatal).
void write_dal_ctrl(dal_ctrl_rec& dal_ctrl, const molecule_t& molecule);

// The CASSCF values of an existing job input ("molecule.dal", else
// "molecule.dal.bak", else nothing): the integer on the line after ".STATE"
// (less 1), ".SPIN MULTIPLICITY", ".INACTIVE", ".CAS SPACE", ".ELECTRONS" and
// ".HF OCC" each set their value; reading stops at "*END OF INPUT", at the end
// of the file and at a value line that does not read.
void readcasin(int& hfoc, int& mult, int& inac, int& ocas, int& ecas, int& stno);

// Terminal menu for the CASSCF values: shows them, reads lines "key value"
// (keys hfoc, mult, inac, ocas, ecas, stno, case-sensitive) from standard
// input until a blank line.  A line without a readable integer or with an
// unknown key changes nothing.  End of input is fatal.
void casinput(int& hfoc, int& mult, int& inac, int& ocas, int& ecas, int& stno);

// ---- molecule input from Turbomole data ----------------------------------------
// Writes "molecule.mol" in the INTGRL form: for every atom type (all atoms of
// one nuclear charge, in the order of first appearance) the type line, the
// atom lines (x, y, z of co(1..3, i) in bohr) and the basis blocks of the last
// set of `basis` for that charge; the molecular charge comes from the
// occupations of "control" (molchar).  A shell type without contracted
// functions gets no block (its block count on the type line is 0).  Fatal,
// before anything is written: an atom type without a basis set, more than 10
// shell types, 200 distinct exponents or 40 contracted functions.  An old
// "molecule.mol" is then moved to "molecule.mol.bak" (rmfile mode 1).
void wdalton(int natoms, const dmatrix& co, const std::vector<int>& ic, const std::vector<basis_set_rec>& basis);

// The sum of ic(1..natoms) less the electrons of the occupation groups of
// "control" ("$closed shells" twice, "$open shells", "$alpha shells" and
// "$beta shells" once, each orbital count times the degeneracy of its
// irreducible representation); no "control": no electrons.
int molchar(int natoms, const std::vector<int>& ic);

// The type line (A1,F9.0,12I5) of the type of atom `iat` (from 1, the type's
// first atom: charge, number of atoms, lam, nco(1..lam)) and one line
// (A2,2X,3F20.15) for each atom of that charge from iat on.
void wdalgeo(std::ostream& out, int iat, int lam, const std::vector<int>& nco, const std::vector<int>& ic, int natoms,
             const dmatrix& co);

// The blocks of shell types 1..lam of `set`: per shell type the primitives of
// all its contracted functions gathered into one block, exponents equal to
// within 1e-8 merged, in the order of first appearance.  Shell types without
// contracted functions are skipped.
void wrgcdal(std::ostream& out, int lam, const basis_set_rec& set);

// One block: "H", nexp, ncon (A1,I4,I5), then for each exponent k the
// exponent and table(k, 1..ncon), F20.10 each, four on the first line and
// three on each continuation line (20 blanks first).
void wrexbdal(std::ostream& out, int nexp, int ncon, const dmatrix& table, const std::vector<double>& expo);

}  // namespace qvk
