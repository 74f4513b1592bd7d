// qvk_adf: defaults of the ADF settings record.

#include "qcfiles/qvk_adf.h"

namespace qvk {

void init_adf_ctrl(prog_ctrl_rec& adf_ctrl) {
  adf_ctrl.dynfreq.clear();
  adf_ctrl.molfile = "adf.in";
  adf_ctrl.inpfile = "adf.in";
  adf_ctrl.progno = 4;
  adf_ctrl.calcno = 1;
  adf_ctrl.ramanew = 0;
}

}  // namespace qvk
