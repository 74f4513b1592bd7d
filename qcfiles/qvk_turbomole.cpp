// qvk_turbomole: defaults of the Turbomole settings record.

#include "qcfiles/qvk_turbomole.h"

namespace qvk {

void init_tm_ctrl(tm_ctrl_rec& tm_ctrl) { tm_ctrl = tm_ctrl_rec{}; }

}  // namespace qvk
