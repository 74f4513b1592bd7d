// qvk_gauss: the Gaussian settings record gauss_ctrl (a prog_ctrl_rec) and
// its defaults.  Created by the program selection of qvkdefine or by the
// control file reader; filled by the hand-over from the run settings.  The
// structure reader is qvk_gaussmol.
#pragma once

#include "qcfiles/qvk_prog_ctrl.h"

namespace qvk {

// Molfile and inpfile "gaussian.com", progno 3, calcno 2 (Gaussian 03,
// "g03"), ramanew 0, dynfreq not set.
void init_gauss_ctrl(prog_ctrl_rec& gauss_ctrl);

}  // namespace qvk
