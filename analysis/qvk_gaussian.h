// qvk_gaussian: the Gaussian-style normal-mode file "g98.out" for viewers
// that read Gaussian frequency output, and for qvkdefine, which reads the
// modes back for an intensities-only run.  print_gaussian_frequencies writes
// the header, the "Standard orientation:" table and the modes in blocks of
// three; on the way it turns every normal-mode vector of the spectrum into
// its normalised Cartesian displacement (transform_to_cartesian), which the
// XYZ writer called next then shows.
#pragma once

#include <iosfwd>
#include <string_view>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Writes `file` and reports "   Created gaussian fake output file : <file>"
// on `out` (standard output when absent); raman_on takes activity and depol
// from raman[0] of every mode (else rows of 0.0).  Returns false, after an
// error box on `out` and without writing or reporting the file, when a mode
// cannot be normalised; a file that cannot be written ends the run
// (write_failed).  The norm_mode
// vectors of `spectrum` are replaced by the Cartesian unit vectors whenever
// the conversion succeeded.
bool print_gaussian_frequencies(const molecule_t& molecule, spectrum_t& spectrum, std::string_view file,
                                bool raman_on, std::ostream* out = nullptr);

// The orientation block ([Angstrom]).
void print_gaussian_molecule(const molecule_t& molecule, std::ostream* out = nullptr);

// norm_mode [mass-weighted] -> L / sqrt(m), normalised to length 1, for every
// mode.  A vector of squared length <= 1e-4 after the division (or one that
// does not match the molecule) leaves the whole spectrum unchanged and
// returns false after the error box "could not normalize normalmodes" on
// `out` (standard output when absent).
bool transform_to_cartesian(const molecule_t& molecule, spectrum_t& spectrum, std::ostream* out = nullptr);

// The mode section: blocks of three modes, six lines between
// " Frequencies --" and the first atom row in every block.
void print_gaussian_norm_modes(const molecule_t& molecule, const spectrum_t& spectrum, bool raman_on,
                               std::ostream* out = nullptr);

}  // namespace qvk
