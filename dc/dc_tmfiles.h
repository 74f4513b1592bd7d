// dc_tmfiles: the Turbomole-style files of qvkdc.  rcoord reads the "$coord"
// group of the reference structure (master and slaves), wcoord writes a
// displaced structure for the next single point, findstr tells whether a key
// occurs in a file (a slave's "$actual" test), rtm_it_time takes iterations
// and times from a Turbomole output in the scratch directory.  Coordinates
// [bohr] x, y, z per atom; atoms carry nuclear charges.  Reading never
// creates a file.
#pragma once

#include <span>
#include <string_view>

namespace qvk::dc {

// natoms := atoms of the group (unchanged when the file cannot be opened);
// co holds 3 values and ic one per atom; more atoms than ic holds is fatal.
// The "$coord" line is decided by coord_line_verdict (foundation/
// qvk_coord_line.h), as qvk and qvkdefine decide it: a line QVK does not
// follow, or a file without one, ends the process through errex with one
// line naming the file (and the line, the word and what to write).
void rcoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ic);
// False when the file cannot be written.
bool wcoord(std::string_view file, int natoms, std::span<const double> co, std::span<const int> ic);
bool findstr(std::string_view file, std::string_view key);
void rtm_it_time(std::string_view name, int& iterations, double& cpu, double& wall);

}  // namespace qvk::dc
