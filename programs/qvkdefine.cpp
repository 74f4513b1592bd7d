// qvkdefine: the preparation dialogue.  Run it in a directory that holds the
// input of one quantum-chemistry program; it writes qvk_control, the restart
// file, the adjusted program input and the job files of qvkdc.
#include <exception>
#include <iostream>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_stdio.h"

int main() {
  qvk::start_standard_streams(qvk::stop_on_stream_failure);
  try {
    return qvk::finish_standard_streams(qvk::qvkdefine_main(), "qvkdefine");
  } catch (const std::exception& e) {
    qvk::serror(qvk::define_routine, 2, std::string("Unexpected failure: ") + e.what());
  } catch (...) {
    qvk::serror(qvk::define_routine, 2, "Unexpected failure");
  }
  return 1;
}
