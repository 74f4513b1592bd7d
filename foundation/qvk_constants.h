// qvk_constants: the physical constants and unit factors of QVK, each held
// once, with its unit and the value the program has always used.  Readers of
// program inputs in Angstrom multiply by ang2bohr; writers of Angstrom
// layouts multiply by bohr2ang.
#pragma once

namespace qvk {

// Angstrom -> bohr [bohr/Angstrom]: every length read in Angstrom is multiplied by it.
inline constexpr double ang2bohr = 1.88972613282355;

// bohr -> Angstrom [Angstrom/bohr]: every length written in Angstrom is multiplied by it.
inline constexpr double bohr2ang = 0.5291772086073878;

// bohr^2 -> Angstrom^2 [Angstrom^2/bohr^2], the square of bohr2ang as the program
// has always held it: polarizability derivatives (bohr^3 per bohr) become Angstrom^2.
inline constexpr double bohr2ang_sq = 0.28002851810950685;

// ---- vibrational spectrum -------------------------------------------------------
// hartree/(bohr^2 amu) -> s^-2 [s^-2 per hartree/(bohr^2 amu)]: eigenvalue of the
// mass-weighted Hessian to the squared angular frequency.
inline constexpr double hessian2s2 = 9.375829432275044e29;
// 1/(2 pi) [1].
inline constexpr double inv_two_pi = 0.15915494309189535;
// 1/c [s/cm].
inline constexpr double inv_c_cm = 3.33564095198152e-11;
// 2 pi c [m/s]: wavenumber [cm^-1] x 100 x this = angular frequency [s^-1].
inline constexpr double two_pi_c = 1883651567.3088531;
// atomic mass unit [kg].
inline constexpr double amu2kg = 1.6605387280149467e-27;
// (1/2) h c N_A [kJ/mol per cm^-1]: zero-point energy per wavenumber.
inline constexpr double zpe_factor = 0.005981328248851091;
// squared dipole derivative [(a.u.)^2/amu] -> IR intensity [km/mol].
inline constexpr double ir_factor = 974.880299884132;
// the same factor of the unused cgs variant [km/mol per (a.u.)^2/amu].
inline constexpr double ir_factor_cgs = 974.8939325690991;
// hartree -> cm^-1, applied as two factors: x 0.021947463123233212 x 1e7.
inline constexpr double hartree2cm_7 = 0.021947463123233212;
// wavenumber of the 514.5 nm laser line [cm^-1], used for static polarizabilities.
inline constexpr double laser_514 = 19436.34596695821;
// h c / k_B [cm K]: second radiation constant of the Boltzmann factor.
inline constexpr double hc_over_k = 1.4387752209501652;
// 2 pi^2 h / c with Angstrom^4/amu -> m^4/kg [SI]: Raman cross-section factor.
inline constexpr double raman_cs_factor = 2.627338123033283e-54;
// 1 / 5.05e-60 [sr/m^6]: normalized cross section of the Q-branch of dinitrogen.
inline constexpr double inv_n2_cross = 1.98019801980198e59;
// laser wavelength [nm] x frequency [hartree] (heading of the Raman tables).
inline constexpr double hartree_nm = 45.563352556287789;

// ---- thermochemistry (CODATA 1998) -------------------------------------------------
inline constexpr double k_boltzmann = 1.3806503e-23;       // [J/K]
inline constexpr double n_avogadro = 6.02214199e+23;       // [1/mol]
inline constexpr double r_gas = 8.314472145136097;         // k_B N_A [J/(mol K)]
inline constexpr double r_gas_1_5 = 12.471708217704146;    // 1.5 R [J/(mol K)]
inline constexpr double h_c = 1.986445440437412e-23;       // h c [J cm]
inline constexpr double h_cubed = 2.909161389615235e-100;  // h^3 [J^3 s^3]
inline constexpr double c_rot = 4.027526926903518e-46;     // h^2/(8 pi^2 k_B) [K kg m^2]
inline constexpr double inv_bohr2_m2 = 3.571064857076249e+20;  // 1/a0^2 [1/m^2]
inline constexpr double sqrt_pi = 1.7724538509055159;      // [1]
inline constexpr double two_pi = 6.283185307179586;        // [1]
// kJ/mol -> hartree [hartree per kJ/mol].
inline constexpr double kjmol2hartree = 1.0 / 2625.4996394799;

}  // namespace qvk
