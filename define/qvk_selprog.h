// qvk_selprog: the program selection of qvkdefine.  selprog proposes a
// default from the program inputs in the working directory, creates the
// chosen program's settings record in ctrl, reads the reference structure
// and fixes progno and calcno; the main flow calls it after the control-file
// selection and opens the Dalton options (dalopt) after a Dalton choice.
// gettmin reads a Turbomole control file and its coord file.
#pragma once

#include <string_view>

#include "control/qvk_control.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// back: true when the user typed "&" (no program record is left then).
void selprog(control_rec& ctrl, molecule_t& molecule, bool& back);

// `line` holds the command word in its first `pos` columns and, behind it,
// optionally the path of the control file.  done: both files were read.
void gettmin(control_rec& ctrl, molecule_t& molecule, bool& done, std::string_view line, int pos);

}  // namespace qvk
