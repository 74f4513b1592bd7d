// qvk: the analysis program.  Run it in the directory of a finished
// calculation (qvk_control, the program input, the restart file); the
// report is written to qvk.out.
#include "analysis/qvk_main.h"

int main() { return qvk::qvk_main(); }
