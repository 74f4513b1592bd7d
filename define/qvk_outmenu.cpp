// outmenu: the output options menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void outmenu(control_rec& /*ctrl*/, bool& back) {
  menu_placeholder(" Output options and DCINPUT menu", &back);
}

}  // namespace qvk
