// qvk_xmol: the XYZ animation file, built in memory and written in one
// checked step.
#include "analysis/qvk_xmol.h"

#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {


}  // namespace

// Checks every mode first and only then composes the frames, so a mismatched mode leaves no file
// behind and nothing half written; the returned flag tells the caller whether the file and its
// report line were produced.
bool print_xmol_norm(const molecule_t& molecule, const spectrum_t& spectrum, std::string_view file, double scale,
                     std::ostream* out) {
  constexpr std::string_view routine = "print_xmol_norm";
  const std::string name(file);
  const std::size_t natoms = molecule.size();
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    // Each mode needs x, y, z per atom: with 4 atoms a vector must hold exactly 12 components,
    // since the frame loop below reads v[3a] to v[3a + 2].
    if (spectrum[k].norm_mode.size() != 3 * natoms) {
      serror(routine, 1,
             "The vector of mode " + std::to_string(k + 1) + " does not match the molecule.##No file " + name +
                 " written.",
             out);
      return false;
    }
  }

  std::string text;
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    const spectrum_rec& e = spectrum[k];
    text += fwrite("(i5)", {static_cast<int>(natoms)});
    // The mode number written with (i5), then stripped of its blanks.
    text += fwrite("(3a,f11.5,a)",
                   {"* Frequency(", std::to_string(k + 1), ")  ", e.wavenumber, " cm-1"});
    for (std::size_t a = 0; a < natoms; ++a) {
      const atom_rec& at = molecule[a];
      const std::vector<double>& v = e.norm_mode;
      text += fwrite("(i3,6f10.4)",
                     {at.nucl_charge, at.cartcoord[0] * bohr2ang,
                      at.cartcoord[1] * bohr2ang, at.cartcoord[2] * bohr2ang,
                      scale * v[3 * a], scale * v[3 * a + 1],
                      scale * v[3 * a + 2]});
    }
  }
  // Reached only after the whole text is built; a failed write ends the run inside this call, so
  // the report below only follows a written file.
  write_file_or_end(name, text, false);
  fput(out ? *out : std::cout, "(2A)", {"   Created xmol XYZ input file : ", name});
  return true;
}

}  // namespace qvk
