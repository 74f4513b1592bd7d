// qvk_molpmol: the reference structure of a Molpro calculation from
// "molpro.in".  read_molp_coord makes the write-protected backup
// "molpro.in.bak" once and reads the file itself (rwmolpmol); the analysis
// driver of qvk and the program selection of qvkdefine call it.
#pragma once

#include <string_view>

#include "foundation/qvk_molecule.h"

namespace qvk {

// The atoms of "molpro.in" (bohr), then bfile("molpro.in"): an input
// that is refused gets no backup.
void read_molp_coord(molecule_t& molecule);

// The atoms of the last geometry block of `file` that has a count line:
//   a line holding "geometry" (lower case) starts a block;
//   the next line holds the number of atoms (a blank line instead gives
//   " No total number of atoms found" on standard output and no block);
//   a title line (skipped);
//   one line per atom: label, x, y, z in Angstrom, separated by commas, up
//   to a blank line, a line "}" or the end of the file.
// Leading blanks of the count and atom lines don't count.  The label loses
// its trailing digits (H1 -> H, Cl3 -> Cl) and its first two characters give
// the element; "Q" and "X" are dummy atoms, "D" deuterium.  Coordinates are
// converted with ang2bohr.  A unit statement in front of the block ("bohr"
// or "angstrom" alone between line ends or ";", any letter case; the last
// one counts) is what Molpro would follow: "bohr" is refused (QVK and the
// step inputs of qvkdc take the atoms in Angstrom), "angstrom" changes
// nothing.  Fatal: no file, a unit statement on the count line (refused
// with its own message), a count that is not a number, an
// atom line without three commas or with a field that is no number, a label
// that names no element ("Not a valid element symbol:"), a block whose number
// of atom lines differs from its count, no atoms.
void rwmolpmol(molecule_t& molecule, std::string_view file = "molpro.in");

}  // namespace qvk
