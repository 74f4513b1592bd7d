// qvk_menus: the settings menus of qvkdefine, one unit each.  The main flow
// (qvk_define_main) calls dalopt after the program selection; the main menu
// (qvk_mainmenu) calls isomenu, nummenu, specmenu, thermmenu and exmenu on
// request and, when it is left, the mode chain intonlymenu -> ramanmenu ->
// vroamenu -> outmenu.  A menu edits the records it is given in place and
// keeps nothing between calls (the Raman menu excepted: whether its page
// was last shown for Turbomole, which guards "rpa" and "tol" for the rest of
// the run), reads its lines with read_answer and shows its page
// by the conventions of qvk_define_io; a menu that offers "&" sets `back`
// false at entry and true when the user leaves with "&".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Dalton calculation type, functional, work memory, direct mode (dal_ctrl set).
void dalopt(control_rec& ctrl, bool& back);

// Isotope masses of single atoms and the point group of the substituted
// molecule (isosym); work_pg and pgcheck are the main flow's work point group
// and point-group check flag.
void isomenu(control_rec& ctrl, molecule_t& molecule, std::vector<int>& selatom, std::vector<double>& massatom,
             std::string& work_pg, int& pgcheck);

// Point formula (numderiv), step length (cstep) and difference type (dtype).
void nummenu(control_rec& ctrl);

// Plotted range, resolution, line shape, scaling / temperature and pressure.
void specmenu(control_rec& ctrl);
void thermmenu(control_rec& ctrl);

// Turbomole excited-state gradients (tm_ctrl set, calcno 5).
void exmenu(control_rec& ctrl);

// Intensities-only mode: normal modes read (qvk_remod), selected and counted
// (nummodes); disptype stays 1.  mode_count: modes held in ctrl's mode lists;
// modes_read: they may be listed.  The lists hold 3 x natoms entries.  The
// name of the last mode file read is kept for the run.  An empty line leaves
// the menu only with at most 500 selected modes of at most 500 atoms.
void intonlymenu(int natoms, control_rec& ctrl, bool& back, int& mode_count, bool& modes_read,
                 const molecule_t& molecule);

// Raman intensities: ramanew, dynfreq, theta, rptype (and rpaconv, scftol of
// tm_ctrl).  Switching Raman off while optical activity is off drops dynfreq.
void ramanmenu(control_rec& ctrl, bool& back);

// Raman optical activity: vroaew, dynfreq; refused while Raman is on.
void vroamenu(control_rec& ctrl, bool& back);

// Output switches of the report and the options of choose_nodes (choosenopt).
void outmenu(control_rec& ctrl, bool& back);

// Mode numbers of a list such as "1,4-7,20" (comma-separated items, each a
// number or a range a-b; only the first number of each part counts):
// select(m) := value for each.  Numbers outside 1 .. select.size() are
// ignored with a message.
void str2select(std::string_view list, std::vector<int>& select, int value);

}  // namespace qvk
