// qvk_mopac: the MOPAC-style normal-mode file "mopac.out" for viewers that
// read MOPAC force output (molden): a banner, on request a z-matrix made by
// the outside tool `based`, the geometry [Angstrom] and the mass-weighted
// normal modes in blocks of six.  print_mopac_frequencies is the first of
// the three viewer-file writers of the report stage, so the modes are still
// the mass-weighted ones.  `based` runs through the script bas.bat in a
// scratch directory of qvk's own (.qvk-based.XXXXXX) on a copy of the
// Turbomole file "coord" (or on a coord file written from the analysed
// molecule when "coord" does not hold exactly that molecule); it writes a
// MOPAC input there (FOR005), whose atom lines are reformatted here.  The
// directory goes with all it holds at every end of the step: its return,
// a fatal stop, and a stop signal while based runs (which ends qvk).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Writes `file` and reports "   Created mopac fake output file : <file>" on
// `out` (standard output when absent).  with_zmat: include the z-matrix
// section; without `based` on the PATH a warning on `out` says the file
// goes without it, and it is written so.  Returns false, after an error box
// on `out` and without writing or reporting the file, when any z-matrix
// step fails or the mode vectors do not all hold the same number of
// components; a regular `file` of an earlier run is then removed.  A file
// of qvk's own that cannot be written (mopac.out, the script or the coord
// file of based) ends the run (write_failed).
bool print_mopac_frequencies(const molecule_t& molecule, const spectrum_t& spectrum, bool with_zmat,
                             std::string_view file, std::ostream* out = nullptr);

// The z-matrix section, written to `section`; error boxes go to `out`
// (standard output when absent), the two progress notices to standard
// output.  Removes afterwards the scratch directory of based with all it
// holds.  False on any failure (the section is then incomplete and must
// not be used).
bool print_mopac_zmat(const molecule_t& molecule, std::ostream& section, std::ostream* out = nullptr);

// The orientation section ([Angstrom]) and the normal-mode blocks.
void print_mopac_molecule(const molecule_t& molecule, std::ostream* out = nullptr);
void print_mopac_norm_modes(const spectrum_t& spectrum, std::ostream* out = nullptr);

// The prefix of based's scratch directories in the working directory.
inline constexpr std::string_view based_scratch = ".qvk-based.";

// "FOR005" when no file (or link) of that name exists in `dir`, else
// "FOR005.k" for the first free k = 1 ... 999; empty when all are taken.
std::string mopac_scratch_name(const std::string& dir = ".");

// Row n (from 1) of the z-matrix section, 78 characters, from one atom line
// of the MOPAC input (A2,A2,3(F14.8,I4),A2,3I4); nullopt when the line does
// not read in that layout.
std::optional<std::string> mopac_zmat_row(int n, std::string_view line);

}  // namespace qvk
