// qvk_xmol: the multi-frame XYZ file "xmol.XYZ.out" for viewers that animate
// a mode from the positions and a displacement per atom.  One frame per
// mode: the atom count, "* Frequency(k)  <wavenumber> cm-1", then per atom
// the atomic number, x, y, z [Angstrom] and scale x the mode's components
// as the spectrum holds them (Cartesian unit vectors once the Gaussian-style
// file was written, else the mass-weighted ones).
#pragma once

#include <iosfwd>
#include <string_view>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Writes `file` and reports "   Created xmol XYZ input file : <file>" on
// `out` (standard output when absent).  Returns false, after an error box on
// `out` and without the report line, when a mode vector does not hold 3N
// components.  A file that cannot be written ends the run (write_failed).
bool print_xmol_norm(const molecule_t& molecule, const spectrum_t& spectrum, std::string_view file, double scale,
                     std::ostream* out = nullptr);

}  // namespace qvk
