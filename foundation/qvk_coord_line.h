// qvk_coord_line: the one decision on a Turbomole "$coord" line, taken by
// every reader of one: the control and coord readers of qvk and qvkdefine
// (qcfiles/qvk_tm_coord), and rcoord of the qvkdc master and slaves
// (dc/dc_tmfiles).  is_coord_line finds the line; coord_line_verdict says
// whether QVK follows it ("natoms=N" and "file=NAME", in either order) or
// why not, with what to write instead.  The callers refuse with that text,
// each through its own fatal path, naming the file and the line.
#pragma once

#include <string>
#include <string_view>

namespace qvk {

// Is the first word of the line (after leading blanks or tabs) "$coord" in
// any letter case, followed by a blank, a tab, "=" or the end of the line?
// ("$coordinateupdate" is not.)
bool is_coord_line(std::string_view line);

// A "$coord" line as QVK reads it.
struct coord_line_rec {
  std::string file;   // the word after "file=" ("" without)
  std::string fault;  // "": QVK follows the line; else why not and what to write (no file, no line)
};

// The verdict on a line for which is_coord_line holds.  QVK follows
// "natoms=N" (N may stand after blanks) and "file=NAME" (NAME one word, up
// to a blank or a tab), each standing alone after "$coord", in either
// order, and nothing else: another word may change how Turbomole reads
// the atoms, their unit among others ("angs", "frac").  "$coord" in another
// letter case, a word QVK does not know, "natoms=" without a count and
// "file=" without a name are faults.
coord_line_rec coord_line_verdict(std::string_view line);

}  // namespace qvk
