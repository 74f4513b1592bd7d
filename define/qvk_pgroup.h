// qvk_pgroup: the point group of the reference structure in qvkdefine.
// structure_checks (stage 4 of the main flow, declared in qvk_define.h) runs
// after every program selection; detect_point_group is its detection step,
// also called by the main menu's "desy" and by the reuse of an existing
// qvk_control.  A structure that shows a higher group only after
// re-orientation is re-oriented where the later programs read the rewritten
// input back (Turbomole coord, Dalton molecule.mol, ADF adf.in); Gaussian
// and Molpro inputs keep their orientation and its group.
#pragma once

#include <string>
#include <string_view>

#include "define/qvk_define.h"

namespace qvk {

// The group of the structure in its given orientation (r.ref_pg) and after
// re-orientation (r.work_pg); the line "Automatic point-group check yields:".
// Where the two differ and the input is rewritten, the structure stays
// re-oriented, the input gets its write-protected backup (and for Turbomole
// and Dalton the new coordinates at once; adf.in gets them when it is
// adjusted for the single points) and a warning follows; ctrl.symmetry
// becomes the group that the structure as it now stands has.  `keep_path`:
// the call of the reuse path, on which adf.in is not adjusted any more.
void detect_point_group(define_run& r, bool keep_path);

// `symmetry` of ctrl does not fit the structure: the atom table and the
// two lines that say so, then detect_point_group (not for a Dalton molecule
// file without symmetry generators, whose group stays).
void group_does_not_fit(define_run& r, bool keep_path);

// `group` as the 3-character name the tables and messages use.
std::string pg3(std::string_view group);

}  // namespace qvk
