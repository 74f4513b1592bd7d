// qvk: the analysis program.  Run it in the directory of a finished
// calculation (qvk_control, the program input, the restart file); the
// report is written to qvk.out.  qvk_main ends every failure itself with a
// message and exit status 1; nothing is thrown out of main.
#include "analysis/qvk_main.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_stdio.h"

int main() {
  qvk::start_standard_streams(qvk::stop_on_stream_failure);
  return qvk::finish_standard_streams(qvk::qvk_main(), "qvk");
}
