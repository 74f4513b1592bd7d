// qvk_molp: defaults of the Molpro settings record.

#include "qcfiles/qvk_molp.h"

namespace qvk {

void init_molp_ctrl(prog_ctrl_rec& molp_ctrl) {
  molp_ctrl.dynfreq.clear();
  molp_ctrl.molfile = "molpro.in";
  molp_ctrl.inpfile = "molpro.in";
  molp_ctrl.progno = 5;
  molp_ctrl.calcno = 1;
  molp_ctrl.ramanew = 0;
}

}  // namespace qvk
