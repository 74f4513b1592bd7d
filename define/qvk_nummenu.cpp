// nummenu: the numerical-differentiation menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void nummenu(control_rec& /*ctrl*/) {
  menu_placeholder(" Numerical derivative menu", nullptr);
}

}  // namespace qvk
