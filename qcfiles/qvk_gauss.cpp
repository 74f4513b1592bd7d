// qvk_gauss: defaults of the Gaussian settings record.

#include "qcfiles/qvk_gauss.h"

namespace qvk {

void init_gauss_ctrl(prog_ctrl_rec& gauss_ctrl) {
  gauss_ctrl.dynfreq.clear();
  gauss_ctrl.molfile = "gaussian.com";
  gauss_ctrl.inpfile = "gaussian.com";
  gauss_ctrl.progno = 3;
  gauss_ctrl.calcno = 2;  // the Gaussian 03 entry
  gauss_ctrl.ramanew = 0;
}

}  // namespace qvk
