// qvk: the analysis program.  Run it in the directory of a finished
// calculation (qvk_control, the program input, the restart file); the
// report is written to qvk.out.  qvk_main ends every failure itself with a
// message and exit status 1; nothing is thrown out of main.
#include "analysis/qvk_main.h"
#include "foundation/qvk_tools.h"

int main() {
  qvk::ignore_file_size_signal();
  return qvk::qvk_main();
}
