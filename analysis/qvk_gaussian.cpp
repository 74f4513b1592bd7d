// qvk_gaussian: the Gaussian-style normal-mode file.  The file is built in
// memory and written in one checked step, so a run that stops half-way (a
// mode that cannot be normalised, a full disk) leaves no half file behind
// and reports nothing as created.
#include "analysis/qvk_gaussian.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

// A null stream pointer sends output to std::cout.
std::ostream& stream(std::ostream* out) { return out ? *out : std::cout; }


// The check is applied after the modes are converted to Cartesian form; a shorter mode cannot be
// normalised and stops the file.
constexpr double normalise_threshold = 1e-4;  // smallest squared length of a Cartesian mode vector
constexpr std::size_t modes_per_block = 3;

std::string irrep5(const std::string& s) {
  // Irrep labels are truncated or padded to exactly five characters to fill an A5 field. For
  // example, "B3u" becomes "B3u  ".
  std::string t = s.substr(0, std::min<std::size_t>(s.size(), 5));
  t.resize(5, ' ');
  return t;
}

double raman_first(const spectrum_rec& e, bool activity) {
  // Only the first Raman entry is used; a mode without Raman data reports 0.
  if (e.raman.empty()) return 0.0;
  return activity ? e.raman[0].activity : e.raman[0].depol;
}

}  // namespace

void print_gaussian_molecule(const molecule_t& molecule, std::ostream* out) {
  std::ostream& os = stream(out);
  const std::string rule = " " + std::string(68, '-') + "\n";
  os << " " << std::string(24, ' ') << "Standard orientation:\n";
  os << rule;
  os << "  Center     Atomic     Atomic              Coordinates (Angstroms)\n";
  os << "  Number     Number      Type              X           Y           Z\n";
  os << rule;
  int i = 0;
  // Coordinates are converted from bohr to Angstrom. The atomic-type column is always 0.
  for (const atom_rec& a : molecule)
    fput(os, "(I5,I11,I14,4X,3F12.6)",
         {++i, a.nucl_charge, 0, a.cartcoord[0] * bohr2ang, a.cartcoord[1] * bohr2ang,
          a.cartcoord[2] * bohr2ang});
  os << rule;
  os << "     1 basis functions        1 primitive gaussians\n";
  os << "     1 alpha electrons        1 beta electrons\n";
  os << '\n';
}

bool transform_to_cartesian(const molecule_t& molecule, spectrum_t& spectrum, std::ostream* out) {
  constexpr std::string_view routine = "transform_to_cartesian";
  // An empty spectrum has nothing to convert and counts as success.
  if (spectrum.empty()) return true;
  const std::size_t n = spectrum.front().norm_mode.size();  // 3N
  // Every mode must have 3N entries; a molecule with no atoms is rejected.
  bool fits = n == 3 * molecule.size() && n > 0;
  for (const spectrum_rec& e : spectrum) fits = fits && e.norm_mode.size() == n;
  if (!fits) {
    serror(routine, 1, "could not normalize normalmodes##(the mode vectors do not match the molecule)", out);
    return false;
  }

  // Worked on copies: the spectrum changes only when every mode converts.
  std::vector<std::vector<double>> cart;
  cart.reserve(spectrum.size());
  for (const spectrum_rec& e : spectrum) cart.push_back(e.norm_mode);
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t a = (k + 2) / 3;  // atom of coordinate k
    const double f = 1.0 / std::sqrt(molecule[a - 1].mass);
    // Dividing each coordinate by sqrt(mass) turns the mass-weighted modes into Cartesian
    // displacements.
    for (auto& v : cart) v[k - 1] *= f;
  }
  for (std::size_t m = 0; m < cart.size(); ++m) {
    double s = 0.0;
    for (double c : cart[m]) s += c * c;
    // !(s > threshold) also rejects NaN, and isfinite rejects infinity. For example, s = 5e-5
    // stops the conversion.
    if (!(s > normalise_threshold) || !std::isfinite(s)) {
      serror(routine, 1, "could not normalize normalmodes##(mode " + std::to_string(m + 1) + ")", out);
      return false;
    }
    const double f = 1.0 / std::sqrt(s);
    for (double& c : cart[m]) c *= f;
  }
  // The results are committed only here, after every mode has been normalised.
  for (std::size_t m = 0; m < cart.size(); ++m) spectrum[m].norm_mode = std::move(cart[m]);
  return true;
}

void print_gaussian_norm_modes(const molecule_t& molecule, const spectrum_t& spectrum, bool raman_on,
                               std::ostream* out) {
  std::ostream& os = stream(out);
  os << " Harmonic frequencies (cm**-1), IR intensities (KM/Mole),\n";
  os << " Raman scattering activities (A**4/amu), Raman depolarization ratios,\n";
  os << " reduced masses (AMU), force constants (mDyne/A) and normal coordinates:\n";

  const std::size_t nmodes = spectrum.size();
  const std::string values = "(A15,F11.4,12X,F11.4,12X,F11.4)";
  // Modes are printed three per block, and the last block may hold one or two. For example, seven
  // modes give blocks 1-3, 4-6 and 7.
  for (std::size_t first = 0; first < nmodes; first += modes_per_block) {
    const std::size_t last = std::min(first + modes_per_block, nmodes);  // one past the block
    std::vector<fitem> numbers, labels;
    std::vector<std::string> irreps;
    irreps.reserve(last - first);
    for (std::size_t m = first; m < last; ++m) {
      numbers.emplace_back(static_cast<int>(m + 1));
      irreps.push_back(irrep5(spectrum[m].irrep));
    }
    for (const std::string& s : irreps) labels.emplace_back(s);
    fput(os, "(3(20X,I3))", numbers);
    fput(os, "(3X,3(18X,A5))", labels);

    // Each row is a label followed by one value per mode of the current block.
    auto value_row = [&](std::string_view label, auto get) {
      std::vector<fitem> items{fitem(label)};
      for (std::size_t m = first; m < last; ++m) items.emplace_back(get(spectrum[m]));
      fput(os, values, items);
    };
    value_row(" Frequencies --", [](const spectrum_rec& e) { return e.wavenumber; });
    value_row(" Red. masses --", [](const spectrum_rec& e) { return e.red_mass; });
    value_row(" Frc consts  --", [](const spectrum_rec& e) { return e.force_const; });
    value_row(" IR Inten    --", [](const spectrum_rec& e) { return e.ir_int; });
    // With Raman switched off, both Raman rows print 0 for every mode.
    value_row(" Raman Activ --", [&](const spectrum_rec& e) { return raman_on ? raman_first(e, true) : 0.0; });
    value_row(" Depolar     --", [&](const spectrum_rec& e) { return raman_on ? raman_first(e, false) : 0.0; });
    fput(os, "(A75)", {"Atom AN      X      Y      Z        X      Y      Z        X      Y      Z"});

    for (std::size_t a = 1; a <= molecule.size(); ++a) {
      std::vector<fitem> items{fitem(static_cast<int>(a)), fitem(molecule[a - 1].nucl_charge)};
      for (std::size_t m = first; m < last; ++m) {
        const std::vector<double>& v = spectrum[m].norm_mode;
        for (std::size_t k = 3 * a - 2; k <= 3 * a; ++k)
          items.emplace_back(k <= v.size() ? v[k - 1] : 0.0);
      }
      // Each atom's row holds its index and nuclear charge, then x, y, z for each mode in the
      // block.
      fput(os, "(2I4,3(2X,3F7.2))", items);
    }
  }
}

bool print_gaussian_frequencies(const molecule_t& molecule, spectrum_t& spectrum, std::string_view file,
                                bool raman_on, std::ostream* out) {
  constexpr std::string_view routine = "print_gaussian_frequencies";
  const std::string name(file);
  std::ostringstream text;
  text << " Entering Gaussian System\n";
  text << " " << std::string(45, '*') << "\n";
  text << " Gaussian 98:\n";
  text << " frequency fake output\n";
  text << " " << std::string(45, '*') << "\n";
  // The header and molecule go into the in-memory text before the conversion, but a failed
  // conversion discards that text unwritten.
  print_gaussian_molecule(molecule, &text);
  // On failure the spectrum is left unchanged, because transform_to_cartesian works on copies.
  if (!transform_to_cartesian(molecule, spectrum, out)) {
    serror(routine, 1, "No file " + name + " written.", out);
    return false;
  }
  print_gaussian_norm_modes(molecule, spectrum, raman_on, &text);
  text << "   \n";
  write_file_or_end(name, text.str(), false);
  // The confirmation is printed only after the text has been handed to write_file_or_end.
  fput(stream(out), "(2A)", {"   Created gaussian fake output file : ", name});
  return true;
}

}  // namespace qvk
