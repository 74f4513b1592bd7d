// specmenu and thermmenu: the spectrum and thermochemistry menus.
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void specmenu(control_rec& /*ctrl*/) { menu_placeholder(" Spectrum menu", nullptr); }

void thermmenu(control_rec& /*ctrl*/) { menu_placeholder(" Thermodynamics menu", nullptr); }

}  // namespace qvk
