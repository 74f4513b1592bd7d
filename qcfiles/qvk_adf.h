// qvk_adf: the ADF settings record adf_ctrl (a prog_ctrl_rec) and its
// defaults.  Created by the program selection of qvkdefine or by the control
// file reader; filled by the hand-over from the run settings; read by the
// rewriter of adf.in.  The structure reader is qvk_adfmol.
#pragma once

#include "qcfiles/qvk_prog_ctrl.h"

namespace qvk {

// Molfile and inpfile "adf.in", progno 4, calcno 1, ramanew 0, dynfreq not set.
void init_adf_ctrl(prog_ctrl_rec& adf_ctrl);

}  // namespace qvk
