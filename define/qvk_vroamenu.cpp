// vroamenu: the Raman optical-activity menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void vroamenu(control_rec& /*ctrl*/, bool& back) {
  menu_placeholder(" VROA menu", &back);
}

}  // namespace qvk
