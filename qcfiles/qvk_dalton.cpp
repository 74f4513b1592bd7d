// qvk_dalton: defaults of the Dalton settings record.

#include "qcfiles/qvk_dalton.h"

namespace qvk {

void init_dal_ctrl(dal_ctrl_rec& dal_ctrl) { dal_ctrl = dal_ctrl_rec{}; }

}  // namespace qvk
