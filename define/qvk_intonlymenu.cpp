// intonlymenu: the intensities-only menu.
#include <algorithm>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void intonlymenu(int /*natoms*/, control_rec& ctrl, bool& back, int& mode_count, bool& /*modes_read*/,
                 const molecule_t& /*molecule*/) {
  // The modes that qvk_control brought along stay held and selected.
  mode_count = std::max(ctrl.nummodes, mode_count);
  menu_placeholder(" Intensities only menu", &back);
}

}  // namespace qvk
