// qvk_spectrum: wavenumbers, mode properties, sorting and numbering, the
// zero-point energy, the IR and Raman intensities and the sums over
// degenerate modes.  The tables are in qvk_spectrum_print.cpp, the
// identification of translations and rotations in qvk_spectrum_transrot.cpp.
#include "analysis/qvk_spectrum.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

namespace {

// Removes trailing blanks so that padded irrep labels compare equal to Mulliken labels and to
// "ERR".
std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

// Entries 1..m must exist: writing past the end is refused.
void need_entries(std::string_view routine, const spectrum_t& spectrum, int m) {
  // m may equal the size of the spectrum; a negative m is refused.
  if (m < 0 || static_cast<std::size_t>(m) > spectrum.size()) serror(routine, 2, "Wrong number of normal modes.");
}

// raman(ifreq) of entries 1..m must exist.
void need_raman(std::string_view routine, const spectrum_t& spectrum, int m, int ifreq) {
  // ifreq counts from 1. Every entry 1..m must hold at least ifreq Raman records.
  for (int j = 0; j < m; ++j) {
    if (ifreq < 1 || static_cast<std::size_t>(ifreq) > spectrum[static_cast<std::size_t>(j)].raman.size())
      serror(routine, 2, "No Raman data for laser frequency " + std::to_string(ifreq) + " of mode " +
                             std::to_string(j + 1) + ".");
  }
}

}  // namespace

// ---- records, wavenumbers, mode properties ------------------------------------------

void calc_frequencies(std::span<const double> hessian_q, spectrum_t& spectrum, double scale) {
  // Entry i receives eigenvalue i, so hessian_q may be shorter than the spectrum but never longer.
  // The eigenvalue is converted to s^-2, and its square root divided by 2π and by c gives a
  // wavenumber.
  const int m = static_cast<int>(hessian_q.size());
  need_entries("calc_frequencies", spectrum, m);
  for (int i = 0; i < m; ++i) {
    const double lambda = hessian_q[static_cast<std::size_t>(i)];
    const double s = lambda * hessian2s2;  // [s^-2]
    double w;
    if (lambda >= 0.0) {
      w = std::sqrt(s) * inv_two_pi * inv_c_cm;
    } else {
      // A negative eigenvalue yields a negative wavenumber of the same magnitude, and scale
      // multiplies both signs alike.
      w = 0.0 - std::sqrt(0.0 - s) * inv_two_pi * inv_c_cm;
    }
    spectrum[static_cast<std::size_t>(i)].wavenumber = scale * w;
  }
}

void calc_mode_properties(const molecule_t& molecule, spectrum_t& spectrum) {
  if (spectrum.empty()) return;
  const int n = static_cast<int>(spectrum.size());
  const int l = static_cast<int>(spectrum[0].norm_mode.size());
  // A mode of length l needs (l + 2) / 3 atoms. Example: l = 9 needs 3.
  if (static_cast<std::size_t>((l + 2) / 3) > molecule.size())
    serror("calc_mode_properties", 2, "Normal modes longer than 3 x the number of atoms.");
  for (const auto& e : spectrum)
    if (static_cast<int>(e.norm_mode.size()) != l)
      serror("calc_mode_properties", 2, "Normal modes of different lengths.");

  dmatrix cart(l, n);
  for (int k = 1; k <= l; ++k) {
    // norm_mode is mass-weighted; dividing by sqrt(mass) gives the Cartesian displacement of the
    // coordinate's atom.
    const double f = 1.0 / std::sqrt(molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass);
    for (int s = 1; s <= n; ++s) cart(k, s) = f * spectrum[static_cast<std::size_t>(s - 1)].norm_mode[k - 1];
  }
  for (int s = 1; s <= n; ++s) {
    auto& e = spectrum[static_cast<std::size_t>(s - 1)];
    double q = 0.0;
    for (int k = 1; k <= l; ++k) q += cart(k, s) * cart(k, s);
    if (q == 0.0) {  // an unfilled entry: no mode, no mass
      e.red_mass = 0.0;
      e.force_const = 0.0;
      continue;
    }
    // Example: a unit mode on one atom of mass 12 gives a Cartesian component of 1/sqrt(12), q =
    // 1/12 and a reduced mass of 12.
    e.red_mass = 1.0 / q;
    const double omega = e.wavenumber * two_pi_c * 100.0;  // [s^-1]
    e.force_const = omega * omega * (e.red_mass * amu2kg) * 0.01;
  }
}

// A selection sort by ascending wavenumber that swaps whole records. It is not stable: for A(1),
// B(1), C(0), the first swap gives C, B, A, which reverses A and B.
void sort_spectrum(spectrum_t& spectrum) {
  const std::size_t n = spectrum.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t k = i;
    for (std::size_t j = i + 1; j < n; ++j)
      if (spectrum[j].wavenumber < spectrum[k].wavenumber) k = j;
    if (k != i) std::swap(spectrum[k], spectrum[i]);
  }
}

// Counters run per irrep in spectrum order, so calling this after sort_spectrum numbers each irrep
// by rising wavenumber. Example: A1, B2, A1 get 1, 1, 2. "ERR" and labels that match no irrep keep
// 0.
void assign_irrep_number(spectrum_t& spectrum, const char_table_rec& char_table) {
  std::vector<int> irrep_counter(static_cast<std::size_t>(std::max(char_table.nirrep, 0)), 0);
  for (auto& e : spectrum) {
    e.irrep_no = 0;
    const std::string_view label = rtrim(e.irrep);
    if (label == "ERR") continue;
    for (int j = 1; j <= char_table.nirrep && j <= char_table.mulliken.extent(1); ++j) {
      if (rtrim(char_table.mulliken(j)) == label) {
        e.irrep_no = ++irrep_counter[static_cast<std::size_t>(j - 1)];
        break;
      }
    }
  }
}

// Only positive wavenumbers are summed, so negative and zero modes add nothing to the zero-point
// energy.
void zeropoint_energy(const spectrum_t& spectrum, double& zpe) {
  zpe = 0.0;
  for (const auto& e : spectrum)
    if (e.wavenumber > 0.0) zpe += e.wavenumber;
  zpe = zpe * zpe_factor;
}

void destroy_spectrum(spectrum_t& spectrum) {
  // Swapping with an empty vector releases the storage of every mode vector, not only its
  // contents.
  for (auto& e : spectrum) std::vector<double>().swap(e.norm_mode);
}

// Entries 1..m of spectrum are moved into global slots nfilled+1..nfilled+m. Example: nfilled = 4
// and m = 3 fill slots 5 to 7 and leave nfilled at 7. The source entries are left moved-from.
void append_spectrum(spectrum_t& global_spectrum, int& nfilled, spectrum_t& spectrum, int m) {
  if (m < 0 || static_cast<std::size_t>(m) > spectrum.size() || nfilled < 0 ||
      static_cast<std::size_t>(nfilled) + static_cast<std::size_t>(m) > global_spectrum.size())
    serror("append_spectrum", 2, "Wrong number of normal modes.");
  for (int i = 0; i < m; ++i)
    global_spectrum[static_cast<std::size_t>(nfilled + i)] = std::move(spectrum[static_cast<std::size_t>(i)]);
  nfilled += m;
}

// ---- intensities ----------------------------------------------------------------------

void calc_ir_intensities(const dmatrix& dipol_dq, spectrum_t& spectrum) {
  // Column j of dipol_dq belongs to entry j. Its squared length, times ir_factor, is the
  // intensity.
  const int m = dipol_dq.extent(2);
  need_entries("calc_ir_intensities", spectrum, m);
  for (int j = 1; j <= m; ++j) {
    double s = 0.0;
    for (int i = 1; i <= dipol_dq.extent(1); ++i) s += dipol_dq(i, j) * dipol_dq(i, j);
    spectrum[static_cast<std::size_t>(j - 1)].ir_int = ir_factor * s;
  }
}

double laser_wavenumber(std::optional<double> omega) {
  // omega, in hartree, is turned into cm^-1. When it is absent or at most 1e-6, the fixed
  // laser_514 is used instead.
  if (omega && *omega > 1e-6) return *omega * hartree2cm_7 * 10000000.0;
  return laser_514;
}

void calc_raman_intensities(const dmatrix& polar_dq, spectrum_t& spectrum, double temp, double theta, int ifreq,
                            std::optional<double> omega, int slice) {
  const int m = polar_dq.extent(2);
  need_entries("calc_raman_intensities", spectrum, m);
  need_raman("calc_raman_intensities", spectrum, m, ifreq);
  if (polar_dq.extent(1) < 6 || slice < 1 || slice > polar_dq.extent(3))
    serror("calc_raman_intensities", 2, "Wrong shape of the polarizability derivatives.");

  // The scattering angle theta is converted from degrees to radians (2π/360).
  const double th = theta * 2.0 * 3.141592653589793 * 0.002777777777777778;  // [rad]
  const double sin_th = std::sin(th);
  const double cos_th = std::cos(th);
  const double nu0 = laser_wavenumber(omega);  // [cm^-1]

  for (int j = 1; j <= m; ++j) {
    auto& e = spectrum[static_cast<std::size_t>(j - 1)];
    raman_rec& r = e.raman[static_cast<std::size_t>(ifreq - 1)];
    const double nu = e.wavenumber;
    const double xx = polar_dq(1, j, slice), xy = polar_dq(2, j, slice), xz = polar_dq(3, j, slice);
    const double yy = polar_dq(4, j, slice), yz = polar_dq(5, j, slice), zz = polar_dq(6, j, slice);

    // a is the mean of the trace. g2 is the anisotropy; std::abs removes a small negative value
    // that rounding can leave.
    const double a = (xx + yy + zz) * 0.3333333333333333;
    const double a2 = a * a;
    const double g2 = std::abs(1.5 * (xx * xx + yy * yy + zz * zz) + 3.0 * (xy * xy + xz * xz + yz * yz) - 4.5 * a2);

    r.activity = 7.0 * g2 + 45.0 * a2;
    const double d = 45.0 * a2 + 4.0 * g2;
    // When the denominator is below 5e-7 (a mode with almost no Raman derivative), the ratio is
    // marked -1.
    r.depol = d >= 5e-7 ? 3.0 * g2 / d : -1.0;

    // A mode of zero wavenumber, or one at the laser's own, has no finite
    // cross section: it is given none.
    if (nu == 0.0 || nu0 - nu == 0.0) {
      r.per_par = r.per_per = r.per_u = r.par_par = r.par_u = r.nat_u = r.norm_cross = 0.0;
      continue;
    }
    // The thermal factor 1/(1 - exp(-hc ν / kT)) is replaced by 1 at temperatures of 1e-10 or
    // below.
    const double b = temp > 1e-10 ? 1.0 / (1.0 - std::exp(-hc_over_k * nu / temp)) : 1.0;
    const double k = std::pow(nu0 - nu, 4) * b / nu * 1000000.0;

    const double per_par = g2 * 0.06666666666666667 * raman_cs_factor * k;
    const double per_per = (g2 * 0.08888888888888889 + a2) * raman_cs_factor * k;
    r.per_par = per_par;
    r.per_per = per_per;
    r.per_u = per_per + per_par;
    // The result mixes the two polarisations by the scattering angle. Example: at theta = 90, cos
    // = 0 and sin = 1, so par_par equals per_par.
    r.par_par = cos_th * cos_th * per_per + sin_th * sin_th * per_par;
    r.par_u = per_par + r.par_par;
    r.nat_u = 0.5 * per_per + per_par + 0.5 * r.par_par;
    r.norm_cross = std::pow(nu0 - nu, -4) * r.per_u * 1e-8;
    // If any summed cross section overflows or is not a number, all seven values of the mode are
    // zeroed together.
    if (!std::isfinite(r.per_u) || !std::isfinite(r.par_u) || !std::isfinite(r.nat_u) ||
        !std::isfinite(r.norm_cross))
      r.per_par = r.per_per = r.per_u = r.par_par = r.par_u = r.nat_u = r.norm_cross = 0.0;
  }
}

// Intensities are scaled to the largest one. If that largest is at most 1e-8, or all are negative,
// every relative value is 0.
void get_relir(spectrum_t& spectrum) {
  double mx = 0.0;
  for (const auto& e : spectrum)
    if (e.ir_int > mx) mx = e.ir_int;
  for (auto& e : spectrum) e.rel_ir = mx > 1e-8 ? e.ir_int / mx : 0.0;
}

void get_relcross(spectrum_t& spectrum, int ifreq) {
  // Every entry must hold the record of laser frequency ifreq.
  need_raman("get_relcross", spectrum, static_cast<int>(spectrum.size()), ifreq);
  const auto f = static_cast<std::size_t>(ifreq - 1);
  double p = 0.0, a = 0.0;
  for (const auto& e : spectrum) {
    if (e.raman[f].per_u > p) p = e.raman[f].per_u;
    if (e.raman[f].activity > a) a = e.raman[f].activity;
  }
  for (auto& e : spectrum) {
    raman_rec& r = e.raman[f];
    // When the largest activity is at most 1e-10, all three relative values are zeroed, even where
    // per_u is positive.
    if (a > 1e-10) {
      r.rel_int = p > 0.0 ? r.per_u / p : 0.0;
      r.rel_act = r.activity / a;
      r.relcross = r.norm_cross * inv_n2_cross;
    } else {
      r.rel_int = r.rel_act = r.relcross = 0.0;
    }
  }
}

// Here the rows of dipol_dq are the modes, the transpose of calc_ir_intensities. Rows 1-6 are
// skipped, so entries 1-6 keep their earlier ir_int.
void calc_intensities_cgs(const dmatrix& dipol_dq, spectrum_t& spectrum) {
  const int n = dipol_dq.extent(1);
  need_entries("calc_intensities_cgs", spectrum, n);
  for (int j = 7; j <= n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= dipol_dq.extent(2); ++i) s += dipol_dq(j, i) * dipol_dq(j, i);
    spectrum[static_cast<std::size_t>(j - 1)].ir_int = ir_factor_cgs * s;
  }
}

// Returns true when |omega| is at most threshold and the wavelength is printed as infinity.
// Otherwise the wavelength is hartree_nm / omega.
bool print_laser_heading(double omega, std::ostream* out, double threshold, bool with_unit) {
  std::ostream& os = out ? *out : std::cout;
  if (std::abs(omega) > threshold) {
    const double lambda = hartree_nm / omega;  // [nm]
    if (with_unit)
      fput(os, "(3(/),a,f16.5,a)", {" Following Raman results obtained for laser wavelength: ", lambda, " nm"});
    else
      fput(os, "(3(/),a,f16.5)", {" Following Raman results obtained for laser wavelength: ", lambda});
    return false;
  }
  fput(os, "(3(/),a)", {" Following Raman results obtained for laser wavelength:  infinity"});
  return true;
}

// ---- degenerate sets ---------------------------------------------------------------------

void sum_degen(const spectrum_t& spectrum, spectrum_t& sum_spectrum, bool raman_on) {
  // The first pass cuts the spectrum into sets, each as long as its first member's degen. A set
  // that would run past the end is fatal. Example: degen 1, 2, 2, 3, 3, 3 gives sets ending at 0,
  // 2 and 5.
  const std::size_t n = spectrum.size();
  // Set length from a first member's degen; 0 or less makes a set of one.
  auto length = [&](std::size_t first) { return static_cast<std::size_t>(std::max(spectrum[first].degen, 1)); };

  std::vector<std::size_t> last;  // last member of every set, from 0
  for (std::size_t i = 0; i < n;) {
    const std::size_t next = i + length(i);
    if (next > n) serror("sum_degen", 2, "Wrong number of normal modes.");
    last.push_back(next - 1);
    i = next;
  }

  sum_spectrum.assign(last.size(), spectrum_rec{});
  // The number of laser frequencies and the mode length are taken from entry 0.
  const std::size_t nraman = n > 0 ? spectrum[0].raman.size() : 0;
  const std::size_t nmode = n > 0 ? spectrum[0].norm_mode.size() : 0;
  for (std::size_t k = 0; k < last.size(); ++k) {
    // Each summed entry takes the values of its set's last member, multiplied by that member's
    // degen.
    const spectrum_rec& src = spectrum[last[k]];
    spectrum_rec& dst = sum_spectrum[k];
    // Set of one made from a degen of 0 or less: the member itself.
    const double d = src.degen > 0 ? static_cast<double>(src.degen) : 1.0;
    dst.wavenumber = src.wavenumber;
    dst.irrep = src.irrep;
    dst.degen = src.degen;
    if (raman_on) {
      dst.raman.assign(nraman, raman_rec{});
      dst.norm_mode.assign(nmode, 0.0);
      // The source must hold every laser frequency; this check runs only after dst has been sized.
      if (src.raman.size() < nraman) serror("sum_degen", 2, "Wrong number of laser frequencies.");
      for (std::size_t f = 0; f < nraman; ++f) {
        const raman_rec& r = src.raman[f];
        raman_rec& s = dst.raman[f];
        s.activity = d * r.activity;
        s.per_u = d * r.per_u;
        s.per_per = d * r.per_per;
        s.per_par = d * r.per_par;
        s.par_par = d * r.par_par;
        s.par_u = d * r.par_u;
        s.nat_u = d * r.nat_u;
        s.norm_cross = d * r.norm_cross;
        // The depolarisation ratio is copied without scaling.
        s.depol = r.depol;
      }
    }
    dst.ir_int = d * src.ir_int;
    // irrep_no is reset to 0 in each summed entry.
    dst.irrep_no = 0;
  }
}

}  // namespace qvk
