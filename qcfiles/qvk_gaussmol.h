// qvk_gaussmol: the reference structure of a Gaussian calculation from
// "gaussian.com".  read_gauss_coord makes the write-protected backup
// "gaussian.com.bak" once and reads the file itself (rwgaussmol); the
// analysis driver of qvk and the program selection of qvkdefine call it.
// check_gauss_nosymm rewrites the route line with NoSymm;
// gauss_route_has_force tells whether the route asks for the gradient.
#pragma once

#include <string_view>

#include "foundation/qvk_molecule.h"

namespace qvk {

// The atoms of "gaussian.com" (bohr), then bfile("gaussian.com"): an
// input that is refused gets no backup.
void read_gauss_coord(molecule_t& molecule);

// The atoms of `file`, laid out as
//   any lines, the route line(s) ("#" within columns 1-10), a blank line,
//   the title, a blank line          (a line is blank when its columns 1-10 are)
//   the charge and multiplicity line (skipped)
//   one line per atom: symbol, x, y, z in Angstrom, free format (blanks or
//   commas), up to a blank line or the end of the file.
// Only the first two characters of the symbol count (C1 is no symbol, Cl2 is
// chlorine); "Q" and "X" are dummy atoms, "D" deuterium.  Coordinates are
// converted with ang2bohr.  Fatal: no file, a route with a Units keyword
// that QVK does not follow (gauss_units_refusal: Gaussian would take the
// numbers otherwise than QVK and the step inputs of qvkdc), an atom line that does not read
// as a symbol and three numbers (a Z-matrix), a symbol that names no element
// ("Not a valid element symbol:"), no atoms.
void rwgaussmol(molecule_t& molecule, std::string_view file = "gaussian.com");

// Rewrites `file` in place: the first line becomes "#" followed, each after
// one blank, by those of its words 2 to 20 (the 20th taking the rest of the
// line) that contain neither "symm" nor "Symm", and " NoSymm"; every line is
// written back without trailing blanks.  Fatal: no file, an empty file, a
// failed write (the old file then stays as it was).
void check_gauss_nosymm(std::string_view file = "gaussian.com");

// True when the route of `file` holds the keyword Force as Gaussian reads
// it (qvk_gaussroute: any letter case, with or without options, on any line
// of the route, not in the title): the single points of qvkdc need the
// gradient, and their polarizability job is made from that keyword.  A
// missing or unreadable file stops the program naming it (scan_require).
bool gauss_route_has_force(std::string_view file = "gaussian.com");

}  // namespace qvk
