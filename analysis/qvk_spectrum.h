// qvk_spectrum: the vibrational spectrum of a run and everything computed
// and printed from it.  Per irreducible representation the analysis driver
// turns eigenvalues into wavenumbers (calc_frequencies), prints the type
// identification (get_translation_and_rotation), adds the IR and Raman
// intensities and appends the modes to global_spectrum (append_spectrum).
// The report stage then sorts and numbers the modes, forms the relative
// intensities and prints the IR, Raman and cross-section tables (with
// sum_degen a second time, one line per degenerate set), the zero-point
// energy, the normal-mode table and the reduced masses and force constants.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// Raman data of one mode at one laser frequency.  per/par: incident beam or
// analyser perpendicular or parallel to the scattering plane; u: no
// analyser; nat: natural (unpolarised) incident light.
struct raman_rec {
  double per_u = 0.0;       // [m^2/sr] differential scattering cross section (per,u)
  double par_u = 0.0;       // [m^2/sr] (par,u)
  double per_per = 0.0;     // [m^2/sr] (per,per)
  double par_par = 0.0;     // [m^2/sr] (par,par)
  double activity = 0.0;    // [Angstrom^4/amu] Raman scattering activity
  double depol = 0.0;       // depolarization ratio; -1.0: Raman inactive
  double norm_cross = 0.0;  // [m^6/sr] (per,u) * (nu0 - nu)^-4
  double relcross = 0.0;    // norm_cross relative to the Q-branch of dinitrogen
  double rel_int = 0.0;     // per_u relative to the largest per_u
  double per_par = 0.0;     // [m^2/sr] (per,par)
  double nat_u = 0.0;       // [m^2/sr] (nat,u)
  double rel_act = 0.0;     // activity relative to the largest activity
};

// One vibrational mode.  A default record is an unfilled ("ERR") entry.
struct spectrum_rec {
  double wavenumber = 0.0;        // [cm^-1]; negative for an imaginary mode
  double ir_int = 0.0;            // [km/mol]
  double rel_ir = 0.0;            // ir_int relative to the largest ir_int
  double red_mass = 0.0;          // [amu]
  double force_const = 0.0;       // [mdyn/Angstrom]
  std::vector<raman_rec> raman;   // raman[f - 1]: laser frequency f of the run's list
  std::string irrep = "ERR  ";    // 5 characters, as char_table.mulliken; "ERR" unfilled
  int irrep_no = 0;               // running number within the representation
  int degen = 0;                  // dimension of the representation
  std::vector<double> norm_mode;  // 3N mass-weighted normalised components; empty: released
};

// Entry i (from 1) of a spectrum is element [i - 1].
using spectrum_t = std::vector<spectrum_rec>;

// ---- records, wavenumbers, mode properties ------------------------------------------
// hessian_q: eigenvalues [hartree/(bohr^2 amu)]; sets wavenumber of entries
// 1..m [cm^-1] (negative for negative eigenvalues), times scale.
void calc_frequencies(std::span<const double> hessian_q, spectrum_t& spectrum, double scale);
// red_mass [amu] and force_const [mdyn/Angstrom] of every entry; an entry
// with an all-zero norm_mode gets 0 for both.
void calc_mode_properties(const molecule_t& molecule, spectrum_t& spectrum);
// Selection sort by ascending wavenumber (the first of equal smallest wins).
void sort_spectrum(spectrum_t& spectrum);
// irrep_no = running count per label in array order; 0 for "ERR" and for a
// label the table does not hold.
void assign_irrep_number(spectrum_t& spectrum, const char_table_rec& char_table);
// Zero-point energy [kJ/mol] of the positive wavenumbers.
void zeropoint_energy(const spectrum_t& spectrum, double& zpe);
// Releases every norm_mode vector (the raman arrays stay).
void destroy_spectrum(spectrum_t& spectrum);
// Moves entries 1..m of `spectrum` into global_spectrum behind its first
// nfilled entries and advances nfilled.  More modes than global_spectrum
// holds is fatal ("Wrong number of normal modes.").
void append_spectrum(spectrum_t& global_spectrum, int& nfilled, spectrum_t& spectrum, int m);

// ---- intensities ----------------------------------------------------------------------
// dipol_dq(3, m) [a.u./(bohr amu^1/2)] -> ir_int of entries 1..m [km/mol].
void calc_ir_intensities(const dmatrix& dipol_dq, spectrum_t& spectrum);
// polar_dq(6, m[, nf]) [Angstrom^2/amu^1/2], slice `slice` read; fills
// raman[ifreq - 1] of entries 1..m: activity, depol and the cross sections
// at temp [K], scattering angle theta [deg] and laser frequency omega
// [hartree] (absent or <= 1e-6: 514.5 nm).  A mode whose wavenumber is 0 or
// equals the laser's gets zero cross sections.
void calc_raman_intensities(const dmatrix& polar_dq, spectrum_t& spectrum, double temp, double theta, int ifreq,
                            std::optional<double> omega = std::nullopt, int slice = 1);
// Laser wavenumber [cm^-1] of the cross sections.
double laser_wavenumber(std::optional<double> omega);
void get_relir(spectrum_t& spectrum);
// rel_int, rel_act, relcross of raman[ifreq - 1]; 0 when the largest
// activity is <= 1e-10 (rel_int also 0 when no (per,u) is positive).
void get_relcross(spectrum_t& spectrum, int ifreq);
// Variant with the derivatives one mode per row, d(j, i); entries 7.. only.
void calc_intensities_cgs(const dmatrix& dipol_dq, spectrum_t& spectrum);

// The heading before the Raman tables of one laser frequency omega
// [hartree]: the wavelength in nm (F16.5, with " nm" when with_unit) when
// |omega| > threshold, else "infinity".  Returns true for the static case.
bool print_laser_heading(double omega, std::ostream* out = nullptr, double threshold = 1e-6,
                         bool with_unit = true);

// ---- degenerate sets ---------------------------------------------------------------------
// One entry per set of degenerate modes: the first member's degen gives the
// set's length (0 or less: a set of one); wavenumber, irrep and degen come
// from the last member, the intensities are degen times its values.  A set
// that runs past the end is fatal ("Wrong number of normal modes.").
void sum_degen(const spectrum_t& spectrum, spectrum_t& sum_spectrum, bool raman_on);

// ---- tables -------------------------------------------------------------------------------
// `out` absent: standard output.
void print_ir(const spectrum_t& spectrum, std::ostream* out = nullptr);
void print_ir_nosym(const spectrum_t& spectrum, std::ostream* out = nullptr);
void print_raman(const spectrum_t& spectrum, int ifreq, std::ostream* out = nullptr);
void print_rcs(const spectrum_t& spectrum, int ifreq, bool static_laser, double theta, std::ostream* out = nullptr);
// The modes as columns, six per block, rows x, y, z of every atom.
void print_norm_modes(const spectrum_t& spectrum, const molecule_t& molecule, std::ostream* out = nullptr);

// ---- translations and rotations --------------------------------------------------------
// Moves `molecule` to its centre of mass and classifies every mode by its
// translational and rotational fraction.  nexpected == -1: prints the table
// "Type identification for irrep" and changes no mode.  Otherwise prints the
// inertia data, keeps only the vibrational entries and reports whether the
// number removed equals nexpected.  `linear`: the caller's decision that the
// molecule is linear (its rotations are those perpendicular to the axis);
// testlin decides when it is not given.
void get_translation_and_rotation(spectrum_t& spectrum, molecule_t& molecule, int nexpected,
                                  std::ostream* out = nullptr, std::optional<bool> linear = std::nullopt);

}  // namespace qvk
