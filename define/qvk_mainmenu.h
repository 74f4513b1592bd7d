// qvk_mainmenu: the main menu of qvkdefine and the chain of mode menus.  The
// main flow shows the main menu after the structure checks; an empty line
// leaves it (after_main_menu, then mode_chain: intensities only, Raman,
// optical activity, output options), "&" goes back to the Dalton options or
// the program selection.  "desy" repeats the point-group detection.
#pragma once

#include "define/qvk_define.h"

namespace qvk {

// Shows the page until it is left; true when the user typed "&".
bool main_menu(define_run& r);

// Once per exit from the main menu: the excited-state notice, natoms, the
// mode lists of ctrl, and (once per run) the $nummodes blocks of ./qvk_control.
void after_main_menu(define_run& r);

// The chain I -> R -> V -> O with its skips and C1 switches; true when the
// output options menu was left normally, false when "&" leads back to the
// main menu page.
bool mode_chain(define_run& r);

}  // namespace qvk
