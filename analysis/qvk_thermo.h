// qvk_thermo: ideal-gas thermochemistry of a full analysis (rigid rotor,
// harmonic oscillator): partition functions, entropy, heat capacity,
// enthalpy and Gibbs free enthalpy, split into translation, rotation,
// vibration and electronic parts.  The analysis driver calls get_tdvalues
// once, after the zero-point energy and before the frequency table; the
// block " Thermochemical data" goes to the report unit.  An electronic
// energy of exactly 0 is not known: its line and the total energy's say so.
// Every ln(Q) is a sum of the logarithms of its factors (the vibrational ones
// of per-mode terms), finite for any size and temperature; a partition
// function that a double cannot hold prints from its logarithm.
#pragma once

#include <array>
#include <iosfwd>
#include <span>

namespace qvk {

struct tdvalues_rec {
  double e_elec = 0.0;        // [hartree] electronic energy as passed; 0: not known
  double q_elec = 0.0;        // electronic partition function (1)
  double s_elec = 0.0;        // [J/(mol K)] R ln(2 spin + 1)
  double cv_elec = 0.0;       // [J/(mol K)] 0
  double h_vib = 0.0;         // [kJ/mol] vibrational thermal energy, zero-point energy included
  double q_vib_bottom = 0.0;  // vibrational partition function from the bottom of the well
  double s_vib = 0.0;         // [J/(mol K)]
  double q_vib_v0 = 0.0;      // vibrational partition function from the v = 0 level
  double cv_vib = 0.0;        // [J/(mol K)]
  double h_rot = 0.0;         // [kJ/mol]
  double q_rot = 0.0;
  double s_rot = 0.0;         // [J/(mol K)]
  double cv_rot = 0.0;        // [J/(mol K)]
  double h_trans = 0.0;       // [kJ/mol] translational enthalpy 5/2 RT (thermal energy 3/2 RT plus pV = RT)
  double q_trans = 0.0;
  double s_trans = 0.0;       // [J/(mol K)]
  double cv_trans = 0.0;      // [J/(mol K)] 3/2 R
  double zpe = 0.0;           // [kJ/mol] as passed; enters nothing
  double q_bottom = 0.0;
  double h_total = 0.0;       // [kJ/mol] enthalpy H = U + RT
  double e_total = 0.0;       // [hartree] E_elec + G
  double s_total = 0.0;       // [J/(mol K)]
  double temp = 0.0;          // [K]
  double press = 0.0;         // [Pa]
  double g_total = 0.0;       // [kJ/mol] G = H - TS
  double q_v0 = 0.0;
  double cv_total = 0.0;      // [J/(mol K)]
  int nfreq = 0;
  // The natural logarithms of the partition functions, each summed from the
  // logarithms of its factors: finite where the products under- or overflow.
  double ln_q_vib_bottom = 0.0;
  double ln_q_vib_v0 = 0.0;
  double ln_q_rot = 0.0;
  double ln_q_trans = 0.0;
  double ln_q_bottom = 0.0;
  double ln_q_v0 = 0.0;
};

// freqs [cm^-1] (negative: imaginary; those are left out of S, Cv and the
// partition functions with a warning, and kept in H; zero wavenumbers are
// no vibrations and enter nothing); temp [K]; press [Pa]; mass [kg per
// molecule]; inertia: principal moments [amu bohr^2]; symnum: rotational
// symmetry number.  Prints the block to `unit` and returns the values.
// A linear molecule without a non-zero moment among the first two is fatal
// (the message goes to `unit` and to standard output).  A temperature or
// pressure that is not positive gives an error message instead of the block.
tdvalues_rec get_tdvalues(double zpe, double energy, std::span<const double> freqs, double temp, double press,
                          std::ostream& unit, double mass, const std::array<double, 3>& inertia, int symnum,
                          bool linear, double spin);

void calc_partfunc(tdvalues_rec& td, std::span<const double> freqs);
void calc_cv(tdvalues_rec& td, std::span<const double> freqs, bool linear);
void calc_entropy(tdvalues_rec& td, std::span<const double> freqs, double mass, const std::array<double, 3>& inertia,
                  bool linear, int symnum, std::ostream& unit);
void calc_energy(tdvalues_rec& td, std::span<const double> freqs, bool linear);
void print_tdvalues(const tdvalues_rec& td, int symnum, double spin, std::ostream& unit);

}  // namespace qvk
