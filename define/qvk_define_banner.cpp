// pr_qvkdefhead: the banner of qvkdefine, shown at program start (and by the
// output options menu on request).
#include <iostream>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {
}

void pr_qvkdefhead() {
  say();
  say(" *************************************************************");
  say(" *                                                           *");
  say(" *                         QVKDEFINE                         *");
  say(" *                                                           *");
  fput(std::cout, "(A,a21,a)", {"  *                   ", fixed_width(qvk_version, 40), "                   *"});
  say(" *                                                           *");
  say(" *************************************************************");
  say();
  say();
  say();
}

}  // namespace qvk
