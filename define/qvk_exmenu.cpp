// exmenu: the excited-state menu of Turbomole gradient runs.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void exmenu(control_rec& /*ctrl*/) {
  menu_placeholder(" Excited state menu", nullptr);
}

}  // namespace qvk
