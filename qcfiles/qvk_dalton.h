// qvk_dalton: the Dalton settings record dal_ctrl and its defaults.  The
// program selection of qvkdefine or the control file reader creates the
// record; the hand-over from the run settings and the settings menus fill
// it; the Dalton job input writer and the control file writer read it.
#pragma once

#include <string>
#include <vector>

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

}  // namespace qvk
