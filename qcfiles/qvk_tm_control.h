// qvk_tm_control: the reader of the Turbomole control file.  read_control
// (control/) creates tm_ctrl for $progno 1, gives it its defaults and calls
// read_tm_ctrl, which takes the symmetry, convergence settings, coord file,
// laser frequencies, excited-state settings and the calculation type from
// the file's data groups; copy_tm_to_ctrl then hands them to ctrl.  The
// control file rewriter works from the record filled here.
#pragma once

#include <iosfwd>

#include "qcfiles/qvk_turbomole.h"

namespace qvk {

// Reads the file named by tm_ctrl.controlfile up to its first "$end" line;
// components whose data group is missing keep their values.  A missing file
// ("Cannot find file: "), a file without "$end" and a "$scftol", "$exopt",
// "$soes" or "$scfinstab dynpol" group without its value are fatal.  The
// laser frequencies are every number from the line after "$scfinstab dynpol"
// up to the next line that holds a "$" (one line or one per frequency); more
// than ten are fatal.  coordfile and coord_inline name where the atoms stand
// (tm_coord_of): the file of "$coord file=NAME", or the control file itself
// when it holds the "$coord" group (a coord file beside it is then not read,
// with a note); a "$coord" line QVK does not follow is refused.
void read_tm_ctrl(tm_ctrl_rec& tm_ctrl);

// A short summary of the record; `out` absent: standard output.
void print_tm_ctrl(const tm_ctrl_rec& tm_ctrl, std::ostream* out = nullptr);

}  // namespace qvk
