// qvk_molp: the Molpro settings record molp_ctrl (a prog_ctrl_rec) and its
// defaults.  Created by the program selection of qvkdefine or by the control
// file reader; filled by the hand-over from the run settings.  The structure
// reader is qvk_molpmol.
#pragma once

#include "qcfiles/qvk_prog_ctrl.h"

namespace qvk {

// Molfile and inpfile "molpro.in", progno 5, calcno 1, ramanew 0, dynfreq not set.
void init_molp_ctrl(prog_ctrl_rec& molp_ctrl);

}  // namespace qvk
