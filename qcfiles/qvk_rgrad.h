// qvk_rgrad: the energy and Cartesian gradient of the last complete cycle of
// the Turbomole file "gradient".  The Hessian builder calls read_gradient for
// the gradient of the undisplaced structure in its one-sided differences and
// decides itself what a missing or empty file means.
#pragma once

#include <string_view>
#include <vector>

namespace qvk {

// read_gradient status: 0 at least one complete cycle block read,
// -1 no file, -2 the file holds no complete cycle block.
//
// A block is a line whose first word is "cycle" (its seventh word the energy
// [hartree]), N coordinate lines (x, y, z and a symbol; skipped) and N
// gradient lines (x, y, z [hartree/bohr], exponent letter D or E), with
// N = grad.size() / 3.  Only a complete block counts: one cut short by the
// end of the file, interrupted by another "cycle" line, holding a value that
// does not read as a number, or whose atom count differs from N (the line
// after it is neither a "cycle" line, a line beginning with "$", nor the end
// of the file) leaves energy and grad as the previous complete block set
// them.  grad is set to zero first; energy is changed only by a complete
// block.  The file is never created; one that is there but no regular file
// that can be read (a named pipe, a directory) ends the program naming it.
void read_gradient(double& energy, std::vector<double>& grad, int& status, std::string_view file = "gradient");

}  // namespace qvk
