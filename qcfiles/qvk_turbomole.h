// qvk_turbomole: the Turbomole settings record tm_ctrl and the Turbomole
// structure file.  The control file reader creates tm_ctrl (init_tm_ctrl),
// the hand-over and the settings menus fill it, the control file rewriter
// reads it.  read_tm_coord gives the analysis driver and qvkdefine the
// reference structure from the coord file; write_tm_coord writes one back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace qvk {

struct tm_ctrl_rec {
  int calcno = 1;                     // 1 DSCF, 2 RIDFT, 3 RIMP2, 4 MPGRAD, 5 EGRAD, 6 EGRAD/RI, 7 RICC2
  int ramanew = 0;                    // number of Raman excitation frequencies
  int vroaew = 0;                     // number of optical-activity excitation frequencies
  int scfconv = -1;                   // "$scfconv"; -1: the control file has none
  int rpaconv = 5;                    // "$rpaconv"
  int soes = 0;                       // number of excited states ("$soes"); above 0: an excited-state run
  int exopt = 0;                      // the excited state of "$exopt"; 0: none
  int exspin = 1;                     // spin of the excited states: 1 singlet, 3 triplet
  double scftol = 1.0e-10;            // "$scftol"
  std::string symmetry = "c1";        // point group of "$symmetry", lower case, at most 3 characters
  std::string extype = "rpa";         // treatment of the excitations: "rpa" or "cis"
  std::string coordfile = "coord";    // name of the coord file ("$coord")
  std::string controlfile = "control";  // name of the Turbomole control file
  std::vector<double> dynfreq;        // frequencies of "$scfinstab dynpol" [hartree]; empty: not set
};

// Every component gets the default shown above; dynfreq becomes not set.
void init_tm_ctrl(tm_ctrl_rec& tm_ctrl);

// The atoms of the "$coord" group of `file` (bohr), in file order.  Symbols
// come out in upper case; "q" and "x" give dummy atoms (with the line
// " Found dummy atom (atom No. i)" on standard output), "d" deuterium with
// the 2H mass.  Fatal: a file that can't be opened, no "$coord" group, a
// group not closed by a line beginning with "$", an atom line that does not
// read as three numbers and a symbol, a symbol that names no element, a
// group without atoms.  Blank lines inside the group are skipped.
void read_tm_coord(std::string_view file, molecule_t& molecule);

// "$coord", one line (3F18.10,5X,A2) per atom (x, y, z in bohr, symbol),
// "$end"; the file is written beside its old version and renamed over it.
void write_tm_coord(std::string_view file, const molecule_t& molecule);

}  // namespace qvk
