// qvk_turbomole: the Turbomole settings record tm_ctrl and the Turbomole
// structure file.  The control file reader creates tm_ctrl (init_tm_ctrl),
// the hand-over and the settings menus fill it, the control file rewriter
// reads it.  read_tm_coord gives the analysis driver and qvkdefine the
// reference structure from the "$coord" group (of the coord file, or of the
// control file that holds it); write_tm_coord writes one back.
// modify_tm_ctrl adjusts the control file once for the single points; the
// input preparation of qvkdefine calls it after the backup of the file.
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
  std::string coordfile = "coord";    // the file of the atoms: "$coord file=", or controlfile itself
  std::string controlfile = "control";  // name of the Turbomole control file
  std::vector<double> dynfreq;        // frequencies of "$scfinstab dynpol" [hartree]; empty: not set
  bool coord_inline = false;          // the atoms are the "$coord" group held in the control file
};

// Every component gets the default shown above; dynfreq becomes not set.
void init_tm_ctrl(tm_ctrl_rec& tm_ctrl);

// The atoms of the first "$coord" group of `file` (bohr), in file order: a
// coord file, or the control file that holds the group itself.  Symbols
// come out in upper case; "q" and "x" give dummy atoms (with the line
// " Found dummy atom (atom No. i)" on standard output), "d" deuterium with
// the 2H mass.  Fatal: a file that can't be opened, no "$coord" group, a
// "$coord" line QVK does not follow (follow_coord_line, qvk_tm_coord.h), a
// group not closed by a line beginning with "$", an atom line that does not
// read as three numbers and a symbol, a symbol that names no element, a
// group without atoms.  Blank lines inside the group are skipped.
void read_tm_coord(std::string_view file, molecule_t& molecule);

// "$coord", one line (3F18.10,5X,A2) per atom (x, y, z in bohr, symbol),
// "$end"; the file is written beside its old version and renamed over it.
void write_tm_coord(std::string_view file, const molecule_t& molecule);

// Rewrites the control file named by tm_ctrl.controlfile for the single
// points: "$scfconv" from the record, "$rpaconv", "$scftol", "$scfinstab",
// "$soes" and "$exopt" groups taken out and written anew before "$end" from
// the record, "$properties" and "$moments" replaced (or appended) so that only
// the dipole moment is computed, "$symmetry" set to tm_ctrl.symmetry, the
// polarizabilities at the laser frequencies ("$scfinstab dynpol", one
// frequency per line) or static ("$scfinstab polly") for Raman or optical
// activity, "$velocity gauge" added for optical activity with DFT.  Lines
// after the first "$end" are dropped; every other line is kept whole (without
// trailing blanks).  The file is checked before anything is written and
// replaced in one rename: a missing file, a file without "$end" or without
// "$symmetry" before it, and an excited-state spin other than 1 or 3 stop the
// program (level 2) and leave the file as it was.  For MPGRAD (calcno 4) the
// "/scratch/" prefixes of "control" are then removed (rnscrfi).
void modify_tm_ctrl(const tm_ctrl_rec& tm_ctrl);

}  // namespace qvk
