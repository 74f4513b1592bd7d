// qvk_tm_coord: where the atoms of a Turbomole run stand.  Turbomole takes
// them from the "$coord" group of its control file: the lines after a
// "$coord" line without "file=" (the group held in control itself), or the
// group of the file named by "$coord file=NAME"; "coord" when control has
// no "$coord" line.  tm_coord_of decides this once for the control file
// reader (qvk, qvkdefine) and the qvkdc master; read_tm_coord reads the
// group; place_tm_coord, called by qvkdefine, puts the atoms into "coord",
// the file every single point writes its displaced structure to.
#pragma once

#include <string>
#include <string_view>

#include "foundation/qvk_coord_line.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

// The "$coord" line of a control file.
struct tm_coord_rec {
  int lineno = 0;              // the "$coord" line (from 1); 0: control has none, the atoms are in "coord"
  bool inline_group = false;   // no "file=": the atoms are the lines after it, up to the next "$" line
  std::string file = "coord";  // the file of "file=" (the word after it)
};

// The "$coord" line `lineno` (from 1) of `scan` as QVK follows it: the name
// after "file=" ("" without).  The verdict is coord_line_verdict's
// (foundation/qvk_coord_line.h: "natoms=N" and "file=NAME" in either
// order, nothing else), the one the qvkdc master and slaves take too; a
// line it refuses stops here (level 2 of `routine`: one line naming the
// file, the line, the word and what to write).
std::string follow_coord_line(const scan_rec& scan, std::size_t lineno, std::string_view routine);

// The "$coord" line of the control file read into `control`, up to the first
// line that holds "$end".  Refused as by follow_coord_line, and so is a
// second "$coord" line and "file=" without a name.
tm_coord_rec tm_coord_of(const scan_rec& control, std::string_view routine);

// Are the atoms in "coord" itself (no "$coord" line, or "file=coord" with a
// relative name that means it): the file each single point writes its
// structure to, in the scratch directory where Turbomole runs?
bool at_coord(const tm_coord_rec& src);

// The atoms of the structure in the layout of write_tm_coord: "$coord", one
// line (3F18.10,5X,A2) per atom, "$end".
std::string tm_coord_text(const molecule_t& molecule);

// Puts the structure where the single points and qvk read it: into the file
// "coord", named by "$coord    file=coord" in the control file.  With
// `turned` (the structure re-oriented by the point-group check) that
// structure is written; otherwise the "$coord" group QVK reads (the one
// held in control, or the file control names) is copied line by line, and
// nothing changes when control already names coord.  A coord that holds
// something else is kept as coord.bak first (refused, before anything
// changes, when coord.bak is taken by yet another text: the file would be
// lost).  Control, after its backup control.bak, gets "$coord    file=coord"
// in place of its "$coord" line and group; tm_ctrl then names coord.
void place_tm_coord(tm_ctrl_rec& tm_ctrl, const molecule_t* turned);

}  // namespace qvk
