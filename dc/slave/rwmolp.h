// rwmolp: the Molpro input of a slave.  molpro.in holds the structure in
// a geometry block: "geometry" line, atom count, title, "label,x,y,z" lines
// in Angstrom up to a blank line or "}" (count and atom lines read without
// leading blanks; the last block with a count is used).  rmolp counts it,
// rmolpcoord reads it [bohr], wmolp writes the step's molpslave.in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

// Index (from 0) of the geometry line of the block used; -1 when none.
int molp_geometry_line(const std::vector<std::string>& lines);

// natoms := the count of the block used; unchanged when there is none.  A
// count that does not read, or beyond the lines after the block's title,
// is fatal (naming the file and the line of the count).
void rmolp(std::string_view file, int& natoms);
// natoms on entry: the room of co and ilab; on return the count of the
// block.  A missing file, a count that disagrees with the atom lines, or an
// atom line without three commas and numbers is fatal.
void rmolpcoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ilab);
// dir/molpro.in -> dir/molpslave.in; its reading traced in the process log.
void wmolp(std::string_view dir, int natoms, std::span<const int> ilab, std::span<const double> co);

}  // namespace qvk::dc
