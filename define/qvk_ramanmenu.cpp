// ramanmenu: the Raman menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void ramanmenu(control_rec& /*ctrl*/, bool& back) {
  menu_placeholder(" Raman intensities menu", &back);
}

}  // namespace qvk
