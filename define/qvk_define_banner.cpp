// pr_qvkdefhead: the banner of qvkdefine, shown at program start (and by the
// output options menu on request).
#include <iostream>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {
constexpr std::string_view version_text = "VERSION: QVK V 4.0.0";  // a text of 40 characters
}

void pr_qvkdefhead() {
  say();
  say(" *************************************************************");
  say(" *                                                           *");
  say(" *                         QVKDEFINE                         *");
  say(" *                                                           *");
  fput(std::cout, "(A,a21,a)", {"  *                   ", fixed_width(version_text, 40), "                   *"});
  say(" *                                                           *");
  say(" *************************************************************");
  say();
  say();
  say();
}

}  // namespace qvk
