// dalopt: the Dalton options menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void dalopt(control_rec& /*ctrl*/, bool& back) {
  menu_placeholder(" DALTON options: ", &back);
}

}  // namespace qvk
