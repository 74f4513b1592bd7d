// isomenu: the isotope menu.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void isomenu(control_rec& /*ctrl*/, molecule_t& /*molecule*/, std::vector<int>& /*selatom*/,
             std::vector<double>& /*massatom*/, std::string& /*work_pg*/, int& /*pgcheck*/) {
  menu_placeholder(" Isotope menu", nullptr);
}

}  // namespace qvk
