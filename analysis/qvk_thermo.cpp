// qvk_thermo: partition functions, heat capacities, entropies and thermal
// energies of an ideal gas of rigid rotors with harmonic vibrations, and the
// printed block.  x = nu hc/(k_B T) is the reduced energy of a wavenumber nu.
#include "analysis/qvk_thermo.h"

#include <cmath>
#include <iostream>

#include "analysis/qvk_norm_modes.h"
#include "control/qvk_control.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

namespace {

double reduced(double nu, double temp) { return nu * h_c / (temp * k_boltzmann); }

// The per-mode terms, in forms that neither overflow nor lose digits for any
// reduced energy x > 0 a double holds (x large: a frozen mode; x small: a
// classical one):
//   ln(1 - e^-x)                     (-expm1 for small x, log1p for large)
//   x/(e^x - 1)                      (expm1; 0 once e^x overflows)
//   x^2 e^x/(e^x - 1)^2 = e^-x u^2 with u = x/(1 - e^-x)
double log_1m_exp(double x) { return x < std::log(2.0) ? std::log(-std::expm1(-x)) : std::log1p(-std::exp(-x)); }
double x_over_expm1(double x) { return x / std::expm1(x); }
double cv_term(double x) {
  if (x > 745.0) return 0.0;  // e^-x is 0 in a double: the mode is frozen
  const double u = x / -std::expm1(-x);
  return std::exp(-x) * u * u;
}

// A partition function kept as a product (`q`, its factors or partial
// products `parts`) where every one of them is a normal double; otherwise
// (one under- or overflowed, or lost digits as a subnormal) the exponential
// of its logarithm, which print_tdvalues prints from the logarithm where
// that is not a normal double either.
double q_value(double q, double ln_q, std::initializer_list<double> parts = {}) {
  bool normal = std::isnormal(q);
  for (double p : parts) normal = normal && std::isnormal(p);
  return normal ? q : std::exp(ln_q);
}

// The field E15.6 of a partition function q with the logarithm ln_q: q
// itself while a double holds it (a normal number), else from ln_q.
std::string q_field(double q, double ln_q) {
  if (std::isnormal(q)) {
    std::string f = fwrite("(E15.6)", {q});
    f.pop_back();
    return f;
  }
  return e_field_of_log(ln_q, 15, 6);
}

// Fatal with the box in the report too.  Levels 1 and 2 draw the same box.
[[noreturn]] void fatal_both(std::string_view routine, std::string_view message, std::ostream& unit) {
  if (&unit != &std::cout) serror(routine, 1, message, &unit);
  serror(routine, 2, message);
  qvk_stop(1);  // not reached
}

}  // namespace

void calc_partfunc(tdvalues_rec& td, std::span<const double> freqs) {
  td.q_vib_v0 = 1.0;
  td.q_vib_bottom = 1.0;
  td.ln_q_vib_v0 = 0.0;
  td.ln_q_vib_bottom = 0.0;
  bool normal = true;  // every factor and partial product a normal double
  for (double nu : freqs) {
    if (!(nu > 0.0)) continue;  // imaginary modes and zero wavenumbers
    const double x = reduced(nu, td.temp);
    const double one_m = -std::expm1(-x);  // 1 - e^-x
    const double v0 = 1.0 / one_m, bottom = std::exp(-x / 2.0) / one_m;
    td.q_vib_v0 = td.q_vib_v0 * v0;
    td.q_vib_bottom = bottom * td.q_vib_bottom;
    normal = normal && std::isnormal(v0) && std::isnormal(bottom) && std::isnormal(td.q_vib_v0) &&
             std::isnormal(td.q_vib_bottom);
    const double ln_v0 = -log_1m_exp(x);  // ln q(v=0) of this mode
    td.ln_q_vib_v0 += ln_v0;
    td.ln_q_vib_bottom += ln_v0 - x / 2.0;
  }
  if (!normal) {
    td.q_vib_v0 = std::exp(td.ln_q_vib_v0);
    td.q_vib_bottom = std::exp(td.ln_q_vib_bottom);
  }
  td.q_elec = 1.0;
  td.q_rot = 1.0;
  td.q_trans = 1.0;
}

void calc_cv(tdvalues_rec& td, std::span<const double> freqs, bool linear) {
  double s = 0.0;
  for (double nu : freqs) {
    if (!(nu > 0.0)) continue;
    s += cv_term(reduced(nu, td.temp));
  }
  td.cv_vib = s * k_boltzmann * n_avogadro;
  td.cv_rot = linear ? r_gas : r_gas_1_5;
  td.cv_trans = r_gas_1_5;
  td.cv_elec = 0.0;
  td.cv_total = r_gas_1_5 + td.cv_rot + td.cv_vib;
}

void calc_entropy(tdvalues_rec& td, std::span<const double> freqs, double mass, const std::array<double, 3>& inertia,
                  bool linear, int symnum, std::ostream& unit) {
  const double t = td.temp;
  double s = 0.0;
  for (double nu : freqs) {
    if (nu < 0.0) {
      serror("calc_entropy", 0,
             "Imaginary frequency found !##Imaginary frequency is skipped for entropy calculation;##"
             "check whether this is a numerical artifact or not !##=> S, Cv, and partition function may be "
             "affected by this.",
             &unit);
      continue;
    }
    if (nu == 0.0) continue;
    const double x = reduced(nu, t);
    s += x_over_expm1(x) - log_1m_exp(x);
  }
  td.s_vib = s * k_boltzmann * n_avogadro;

  const double sigma = static_cast<double>(symnum);
  auto rot_temp = [](double moment) { return c_rot / moment * 1000.0 * n_avogadro * inv_bohr2_m2; };  // [K]
  if (!linear) {
    double rott[3];
    for (int i = 0; i < 3; ++i) rott[i] = rot_temp(inertia[static_cast<std::size_t>(i)]);
    const double t3 = t / rott[2], t32 = t3 * (t / rott[1]), t321 = t32 * (t / rott[0]);
    td.ln_q_rot = 0.5 * (std::log(t / rott[2]) + std::log(t / rott[1]) + std::log(t / rott[0])) +
                  std::log(sqrt_pi / sigma);
    td.q_rot = q_value(std::sqrt(t321) * (sqrt_pi / sigma), td.ln_q_rot, {t3, t32, t321});
    td.s_rot = (td.ln_q_rot + 1.5) * k_boltzmann * n_avogadro;
  } else {
    // The first of the two smaller moments that is not zero relative to the
    // others (the molecular axis has the zero one).
    double rott1 = 0.0;
    for (int i = 0; i < 2; ++i) {
      if (!zero_moment(inertia[static_cast<std::size_t>(i)], inertia)) {
        rott1 = rot_temp(inertia[static_cast<std::size_t>(i)]);
        break;
      }
    }
    if (!(std::abs(rott1) > 1e-10)) fatal_both("calc_entropy", "Found two zero entries for moments of inertia", unit);
    td.ln_q_rot = std::log(t) - std::log(sigma * rott1);
    td.q_rot = q_value(t / (sigma * rott1), td.ln_q_rot);
    td.s_rot = (td.ln_q_rot + 1.0) * k_boltzmann * n_avogadro;
  }

  // Logarithms of each factor apart: k_B T and p h^3 may lie beyond a double.
  td.ln_q_trans = 1.5 * std::log(two_pi * mass) + 2.5 * (std::log(k_boltzmann) + std::log(t)) -
                  (std::log(td.press) + std::log(h_cubed));
  const double m15 = std::pow(two_pi * mass, 1.5), kt25 = std::pow(k_boltzmann * t, 2.5), ph3 = td.press * h_cubed;
  td.q_trans = q_value(m15 * kt25 / ph3, td.ln_q_trans, {m15, kt25, ph3, m15 * kt25});
  td.s_trans = (td.ln_q_trans + 2.5) * r_gas;
}

void calc_energy(tdvalues_rec& td, std::span<const double> freqs, bool linear) {
  const double t = td.temp;
  double s = 0.0;
  for (double nu : freqs) {
    if (nu == 0.0) continue;
    // x (1/(e^x - 1) + 1/2) is even in x: an imaginary mode counts as its
    // positive wavenumber.
    const double x = std::abs(reduced(nu, t));
    s += x_over_expm1(x) + x / 2.0;
  }
  td.h_vib = s * k_boltzmann * n_avogadro * t * 0.001;
  td.h_rot = linear ? t * r_gas * 0.001 : t * r_gas_1_5 * 0.001;
  // Translation carries the pV = RT of the ideal gas: H = U + RT.
  td.h_trans = t * r_gas_1_5 * 0.001 + t * r_gas * 0.001;
}

void print_tdvalues(const tdvalues_rec& td, int symnum, double spin, std::ostream& unit) {
  std::ostream& os = unit;
  os << '\n';
  fput(os, "(' Thermochemical data')");
  fput(os, "(' -------------------')");
  fput(os, "('   Symmetry number              :',i15)", {symnum});
  fput(os, "('   Temperature  [K]             :',F15.2)", {td.temp});
  fput(os, "('   Pressure  [Pa]               :',F15.2)", {td.press});
  fput(os, "('   Total spin quantum number    :',F15.2)", {spin});
  fput(os, "('   Partition function (bottom)  :',A15)", {q_field(td.q_bottom, td.ln_q_bottom)});
  fput(os, "('   Partition function (v=0)     :',A15)", {q_field(td.q_v0, td.ln_q_v0)});
  fput(os, "('   ln(Q(bottom))                :',E15.6)", {td.ln_q_bottom});
  fput(os, "('   ln(Q(v=0))                   :',E15.6)", {td.ln_q_v0});
  fput(os, "('   Entropy  S [J/(Mol K)]       :',F15.2)", {td.s_total});
  fput(os, "('   Enthalpy H [kJ/mol]          :',F15.2)", {td.h_total});
  fput(os, "('   Cv [J/(mol*K)]               :',F15.2)", {td.cv_total});
  fput(os, "('   Gibbs Enthalpy G [kJ/mol]    :',F15.2)", {td.g_total});
  if (td.e_elec != 0.0) {
    fput(os, "('   Electronic Energy  [Hartree] :',F20.10)", {td.e_elec});
    fput(os, "('   Total Energy  [Hartree]      :',F20.10)", {td.e_total});
  } else {
    // An electronic energy of 0 was never read: the total would be the
    // thermal correction alone, so neither is printed as a number.
    fput(os, "('   Electronic Energy  [Hartree] :',A20)", {"not known"});
    fput(os, "('   Total Energy  [Hartree]      :',A20)", {"not known"});
    fput(os, "(3X,A)", {energy_unknown});
  }
  os << '\n';
  os << "    NOTE: * H and G do NOT contain <E_elec> !\n";
  os << "              (only the Total Energy contains everything) \n";
  os << "          * H contains the ZPE!\n";
  os << "          * the electronic contribution to S is the spin-only value!\n";
  os << '\n';
  fput(os, "('  Contributions                 :    translation       rotation      vibration     electronic')");
  fput(os, "('   Entropy  [J/(Mol K)]         :',4F15.2)", {td.s_trans, td.s_rot, td.s_vib, td.s_elec});
  fput(os, "('   Enthalpy  [kJ/mol]           :',3F15.2)", {td.h_trans, td.h_rot, td.h_vib});
  fput(os, "('   Cv [J/(mol*K)]               :',3F15.2)", {td.cv_trans, td.cv_rot, td.cv_vib});
  const std::string trans = q_field(td.q_trans, td.ln_q_trans), rot = q_field(td.q_rot, td.ln_q_rot);
  fput(os, "('   Partition function (bottom)  :',3A15)", {trans, rot, q_field(td.q_vib_bottom, td.ln_q_vib_bottom)});
  fput(os, "('   Partition function (v=0)     :',3A15)", {trans, rot, q_field(td.q_vib_v0, td.ln_q_vib_v0)});
  fput(os, "('   ln(Q(bottom))                :',3F15.6)", {td.ln_q_trans, td.ln_q_rot, td.ln_q_vib_bottom});
  fput(os, "('   ln(Q(v=0))                   :',3F15.6)", {td.ln_q_trans, td.ln_q_rot, td.ln_q_vib_v0});
  os << '\n';
}

tdvalues_rec get_tdvalues(double zpe, double energy, std::span<const double> freqs, double temp, double press,
                          std::ostream& unit, double mass, const std::array<double, 3>& inertia, int symnum,
                          bool linear, double spin) {
  tdvalues_rec td;
  if (!(temp > 0.0) || !(press > 0.0) || !std::isfinite(temp) || !std::isfinite(press)) {
    serror("get_tdvalues", 1,
           "No thermochemical data:##temperature and pressure must be positive.", &unit);
    return td;
  }
  td.e_elec = energy;
  td.zpe = zpe;
  td.temp = temp;
  td.press = press;
  td.nfreq = static_cast<int>(freqs.size());
  td.s_elec = std::log(2.0 * spin + 1.0) * r_gas;

  calc_partfunc(td, freqs);
  calc_cv(td, freqs, linear);
  calc_entropy(td, freqs, mass, inertia, linear, symnum, unit);
  calc_energy(td, freqs, linear);

  td.ln_q_bottom = td.ln_q_rot + td.ln_q_vib_bottom + td.ln_q_trans;  // ln q_elec = 0
  td.ln_q_v0 = td.ln_q_rot + td.ln_q_vib_v0 + td.ln_q_trans;
  const double rb = td.q_rot * td.q_vib_bottom, rv = td.q_rot * td.q_vib_v0;
  td.q_bottom = q_value(rb * td.q_trans * td.q_elec, td.ln_q_bottom,
                        {td.q_rot, td.q_vib_bottom, td.q_trans, rb, rb * td.q_trans});
  td.q_v0 = q_value(rv * td.q_trans * td.q_elec, td.ln_q_v0, {td.q_rot, td.q_vib_v0, td.q_trans, rv, rv * td.q_trans});
  td.s_total = (td.s_trans + td.s_elec) + (td.s_rot + td.s_vib);
  td.h_total = td.h_rot + td.h_vib + td.h_trans;
  td.g_total = td.h_total - td.s_total * temp * 0.001;
  td.e_total = td.h_total * kjmol2hartree + td.e_elec - (td.s_total * temp * 0.001) * kjmol2hartree;

  print_tdvalues(td, symnum, spin, unit);
  return td;
}

}  // namespace qvk
