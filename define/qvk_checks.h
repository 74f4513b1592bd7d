// qvk_checks: the final checks of the settings dialogue.  The main flow
// calls check_jobfile before the reference energy of a Dalton run is read,
// and def_warnings after every menu, just before the program input is
// adjusted: it insists on a Turbomole SCF convergence criterion, warns about
// a small step, sets crap_ok (which the job files turn into "CRAP_OK yes")
// and switches Raman off where the program cannot deliver it.  The
// excited-state and Raman menus call limit_scftol when they are shown.
#pragma once

#include <string>

#include "control/qvk_control.h"

namespace qvk {

// May change scfconv of tm_ctrl, ramanew and dynfreq of ctrl; sets crap_ok.
void def_warnings(control_rec& ctrl, bool& crap_ok);

// The response runs of Turbomole (excited states, Raman) need an integral
// threshold of at most 1e-8: a larger scftol becomes 1e-10 after a warning.
void limit_scftol(tm_ctrl_rec& tm);

// Offers another file when `name` is missing; `name` changes only when the
// user types one.
void check_jobfile(std::string& name);

}  // namespace qvk
