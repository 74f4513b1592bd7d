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
// m^2/sr -> 10^-36 m^2/sr: Raman cross sections as the spectrum plots show them.
inline constexpr double cross_section_plot = 1e36;

// ---- single points of qvkdc --------------------------------------------------------
// speed of light [cm/s]: wavenumber [cm^-1] x c_cm x two_pi = angular frequency [s^-1].
inline constexpr double c_cm = 29979245800.0;
// s^-2 -> hartree/(bohr^2 amu): a squared angular frequency as a force constant
// over mass (the inverse of hessian2s2 as the program has always held it).
inline constexpr double s2_to_hessian = 1.0665723040541172e-30;
// Debye -> atomic units of the dipole moment [a.u./D].
inline constexpr double debye2au = 0.3934274057575625;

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

// ---- Raman optical activity --------------------------------------------------------
// hartree <-> cm^-1, the one pair used both ways by the optical-activity tables, so
// they print the wavenumbers of the IR and Raman tables [cm^-1/hartree], [hartree/cm].
inline constexpr double hartree2wavenumber = 219474.63123233212;
inline constexpr double wavenumber2hartree = 1.0 / 219474.63123233212;
// 4/c with c = 137.0359895 [a.u.]: prefactor of the right-minus-left differences.
inline constexpr double roa_k = 0.029189412318579275;
// c^3 = 137.0359895^3 [a.u.]: the cross-section conversion factor.
inline constexpr double c_au_cubed = 2573379.9931684444;
// hartree -> kelvin [K/hartree]: the Boltzmann factor of the optical-activity tables.
inline constexpr double hartree2kelvin = 315774.65;
// Print factors of the optical-activity tables, the 64-bit values of single-precision
// constants: a.u. -> Angstrom^4/amu; the invariants table's "*E6" scale (about
// roa_a4amu x 1e6 / c); the conversion factor's "*E13" scale; laser wavelength [nm] x
// frequency [hartree] of the table heading.
inline constexpr double roa_a4amu = 142.9435272216797;
inline constexpr double roa_e6 = 1043109.4375;
inline constexpr double roa_e13 = 19590146048.0;
inline constexpr double roa_hartree_nm = 45.5633544921875;
// Derivatives along the modes to atomic units (mass in electron masses): the packed
// polarizability derivatives [Angstrom^2/amu^1/2] times pol9_au = 1/(bohr2ang_sq x
// sqrt_amu_me); the G' and A derivatives [a.u./amu^1/2] divided by sqrt_amu_me
// (sqrt of amu/m_e), or, in the static variant, times inv_sqrt_amu_me.
inline constexpr double pol9_au = 0.08364070557633543;
inline constexpr double sqrt_amu_me = 42.69529809043858;
inline constexpr double inv_sqrt_amu_me = 0.023421782836174777;

}  // namespace qvk
