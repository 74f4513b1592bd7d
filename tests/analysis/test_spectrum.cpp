// The spectrum records: wavenumbers, reduced masses and force constants
// against CODATA-derived conversions, sorting and numbering, the zero-point
// energy, IR and Raman intensities against an independent evaluation of the
// invariants, the relative values, the laser headings and the sums over
// degenerate modes.  Bounds of every append are fatal, never overrun.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_dipol.h"
#include "analysis/qvk_spectrum.h"
#include "fd_models.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {
namespace {

// CODATA 1998, the set the program's factors come from.
constexpr double hartree_j = 4.35974381e-18;  // [J]
constexpr double bohr_m = 0.5291772083e-10;   // [m]
constexpr double amu_kg = 1.66053873e-27;     // [kg]
constexpr double c_cms = 2.99792458e10;       // [cm/s]
constexpr double h_js = 6.62606876e-34;       // [J s]
constexpr double kb = 1.3806503e-23;          // [J/K]
constexpr double na = 6.02214199e23;          // [1/mol]
constexpr double pi = 3.14159265358979323846;

spectrum_t entries(int n, int nraman = 0) {
  spectrum_t s(static_cast<std::size_t>(n));
  for (auto& e : s) e.raman.assign(static_cast<std::size_t>(nraman), raman_rec{});
  return s;
}

// ---- wavenumbers and mode properties --------------------------------------------------

TEST(Frequencies, EigenvaluesToWavenumbers) {
  // nu = sqrt(lambda Eh/(a0^2 amu)) / (2 pi c), lambda in hartree/(bohr^2 amu).
  const double unit = std::sqrt(hartree_j / (bohr_m * bohr_m * amu_kg)) / (2.0 * pi * c_cms);
  // Checks the conversion built from the CODATA constants against the literal used by the
  // expectations below, to 2 parts in 1e8, so a change of constant set fails here first.
  EXPECT_NEAR(unit, 5140.48714798366, 5140.48714798366 * 2e-8);

  // A negative eigenvalue (an imaginary mode), an exact zero, a tiny positive value and two
  // ordinary ones are given for six entries, so the sixth entry gets no eigenvalue.
  const std::vector<double> lambda{-0.04, 0.0, 1e-6, 0.0123, 0.5};
  spectrum_t s = entries(6);
  calc_frequencies(lambda, s, 1.0);
  for (std::size_t i = 0; i < lambda.size(); ++i) {
    // The expected value is the unit times sqrt|lambda| carrying lambda's sign; for example 0.0123
    // gives 5140.487 * 0.11091 ≈ 570.1 cm^-1.
    const double want = std::copysign(5140.48714798366 * std::sqrt(std::abs(lambda[i])), lambda[i]);
    EXPECT_NEAR(s[i].wavenumber, want, 1e-9 * std::abs(want)) << "eigenvalue " << lambda[i];
  }
  EXPECT_EQ(s[1].wavenumber, 0.0);
  EXPECT_EQ(s[5].wavenumber, 0.0);  // beyond the eigenvalues: untouched

  spectrum_t t = entries(2);
  calc_frequencies(std::vector<double>{-0.04, 0.04}, t, 1.0);
  // Eigenvalues of equal size and opposite sign must give exactly opposite wavenumbers, with no
  // rounding difference between the two branches.
  EXPECT_EQ(t[0].wavenumber, -t[1].wavenumber);
  spectrum_t u = entries(2);
  // The last argument scales every wavenumber, the negative ones included, by 0.97.
  calc_frequencies(std::vector<double>{-0.04, 0.04}, u, 0.97);
  EXPECT_DOUBLE_EQ(u[0].wavenumber, 0.97 * t[0].wavenumber);
  EXPECT_DOUBLE_EQ(u[1].wavenumber, 0.97 * t[1].wavenumber);
}

TEST(Frequencies, MoreEigenvaluesThanEntriesIsFatal) {
  spectrum_t s = entries(2);
  // Three eigenvalues for two entries is fatal: the process exits with code 1 and prints the
  // message instead of writing past the end of s.
  EXPECT_EXIT((ndtest::to_stderr(), calc_frequencies(std::vector<double>{0.1, 0.2, 0.3}, s, 1.0)), ::testing::ExitedWithCode(1),
              "Wrong number of normal modes.");
}

TEST(ModeProperties, ReducedMassAndForceConstant) {
  molecule_t mol(3);
  const double masses[3] = {15.9949146221, 1.007825032, 2.014101778};
  for (int a = 0; a < 3; ++a) mol[static_cast<std::size_t>(a)].mass = masses[a];

  // Mode 1 entirely on atom 2 (mass-weighted y): red_mass = m_2.
  // Mode 2 spread over atoms 1 and 3: 1/red_mass = sum L_k^2 / m_k.
  // Mode 3: an unfilled entry, all zero.
  spectrum_t s = entries(3);
  // Nine Cartesian components, three per atom in atom order, so index 4 is atom 2's y and index 8
  // is atom 3's z.
  for (auto& e : s) e.norm_mode.assign(9, 0.0);
  s[0].norm_mode[4] = 1.0;
  // 0.6 and -0.8 form a unit vector; their squares 0.36 and 0.64 are the weights in mu2 below.
  s[1].norm_mode[0] = 0.6;
  s[1].norm_mode[8] = -0.8;
  const double lambda[2] = {0.31, 0.047};  // [hartree/(bohr^2 amu)]
  // Only two eigenvalues are passed, so entry three keeps a zero wavenumber and an all-zero mode,
  // which must give zero red_mass and force_const.
  calc_frequencies(std::vector<double>{lambda[0], lambda[1]}, s, 1.0);
  calc_mode_properties(mol, s);

  EXPECT_NEAR(s[0].red_mass, masses[1], 1e-12);
  // Worked: 0.36/15.995 + 0.64/2.0141 = 0.02251 + 0.31776 = 0.34027, so mu2 ≈ 2.939 amu.
  const double mu2 = 1.0 / (0.36 / masses[0] + 0.64 / masses[2]);
  EXPECT_NEAR(s[1].red_mass, mu2, 1e-12);
  // k = lambda mu [hartree/bohr^2] -> mdyn/Angstrom (1 mdyn/Angstrom = 100 N/m).
  const double au_mdyn = hartree_j / (bohr_m * bohr_m) / 100.0;
  // The relative tolerance of 2e-7 lets the program's conversion factor differ in its last digits
  // from this one built from CODATA.
  EXPECT_NEAR(s[0].force_const, lambda[0] * masses[1] * au_mdyn, 2e-7 * s[0].force_const);
  EXPECT_NEAR(s[1].force_const, lambda[1] * mu2 * au_mdyn, 2e-7 * s[1].force_const);
  EXPECT_EQ(s[2].red_mass, 0.0);
  EXPECT_EQ(s[2].force_const, 0.0);

  // An imaginary mode has the force constant of its magnitude.
  spectrum_t neg = s;
  // Only the sign of the wavenumber changes, so a force constant taken from the magnitude must
  // equal the positive case.
  neg[0].wavenumber = -neg[0].wavenumber;
  calc_mode_properties(mol, neg);
  EXPECT_DOUBLE_EQ(neg[0].force_const, s[0].force_const);
}

TEST(SortAndNumber, SelectionSortAndIrrepNumbers) {
  struct sort_case {
    std::vector<double> w;
    std::string want;  // labels after sorting
  };
  // The sort is ascending by wavenumber. {2,2,1} must give CBA and {3,1,3} must give BAC, because
  // swapping the minimum into place moves A behind its equal partner; the strings pin this exact
  // order of ties.
  for (const auto& c : {sort_case{{2, 2, 1}, "CBA"}, sort_case{{3, 1, 3}, "BAC"}, sort_case{{5, 4, 3, 2}, "DCBA"}}) {
    spectrum_t s = entries(static_cast<int>(c.w.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
      s[i].wavenumber = c.w[i];
      s[i].irrep = std::string(1, static_cast<char>('A' + i));
      s[i].norm_mode = {static_cast<double>(i)};  // travels with its entry
    }
    sort_spectrum(s);
    std::string got;
    for (const auto& e : s) {
      got += e.irrep;
      // Each norm_mode still holds its entry's original index, which shows that whole entries are
      // swapped, not only the wavenumbers.
      EXPECT_EQ(e.norm_mode[0], static_cast<double>(e.irrep[0] - 'A'));
    }
    EXPECT_EQ(got, c.want);
  }

  char_table_rec ct;
  create_char_table(ct, "c2v");
  spectrum_t s = entries(6);
  // Labels are space-padded to five characters. 'ERR  ' is the label of a default entry, and 'xx
  // ' is a label that does not occur in the table.
  const char* labels[6] = {"a1   ", "b2   ", "a1   ", "ERR  ", "a1   ", "xx   "};
  for (int i = 0; i < 6; ++i) s[static_cast<std::size_t>(i)].irrep = labels[i];
  assign_irrep_number(s, ct);
  // Numbers count the occurrences of a label in order: the three a1 entries become 1, 2 and 3, and
  // the single b2 entry becomes 1.
  const int want[6] = {1, 1, 2, 0, 3, 0};  // an unknown label gets 0
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)].irrep_no, want[i]) << labels[i];
}

TEST(ZeroPoint, HalfHcNaPerWavenumber) {
  spectrum_t s = entries(4);
  // Negative and zero wavenumbers add nothing, so only 1000 + 2345.5 = 3345.5 cm^-1 enters the
  // sum.
  s[0].wavenumber = -50.0;
  s[1].wavenumber = 0.0;
  s[2].wavenumber = 1000.0;
  s[3].wavenumber = 2345.5;
  // zpe starts at -1, so the expectation only holds if the result is assigned rather than added to
  // the old value.
  double zpe = -1.0;
  zeropoint_energy(s, zpe);
  const double half_hcna = 0.5 * h_js * c_cms * na / 1000.0;  // [kJ/mol per cm^-1]
  EXPECT_NEAR(half_hcna, 0.005981328248851091, 1e-15);
  // 3345.5 * 0.0059813 ≈ 20.01 kJ/mol.
  EXPECT_NEAR(zpe, 3345.5 * half_hcna, 1e-10);
}

TEST(Records, DestroyTwiceAndBoundedAppend) {
  spectrum_t s = entries(2, 1);
  for (auto& e : s) e.norm_mode.assign(6, 1.0);
  destroy_spectrum(s);
  // Destroying the entries a second time must be harmless.
  destroy_spectrum(s);
  for (const auto& e : s) {
    EXPECT_TRUE(e.norm_mode.empty());
    // destroy_spectrum empties norm_mode but leaves each entry's Raman records in place.
    EXPECT_EQ(e.raman.size(), 1u);
  }

  spectrum_t global = entries(3);
  int nfilled = 0;
  spectrum_t irrep = entries(2);
  irrep[0].wavenumber = 10.0;
  irrep[1].wavenumber = 20.0;
  irrep[0].irrep = "a1   ";
  // The first 2 entries of irrep are copied to global starting at slot nfilled, and nfilled then
  // advances by that count.
  append_spectrum(global, nfilled, irrep, 2);
  EXPECT_EQ(nfilled, 2);
  EXPECT_EQ(global[1].wavenumber, 20.0);
  EXPECT_EQ(global[0].irrep, "a1   ");
  EXPECT_EQ(global[2].irrep, "ERR  ");  // a default entry is an unfilled one
  spectrum_t more = entries(2);
  // Two more entries after nfilled = 2 would exceed the 3 slots, so the call is fatal with the
  // same message as the eigenvalue overrun.
  EXPECT_EXIT((ndtest::to_stderr(), append_spectrum(global, nfilled, more, 2)), ::testing::ExitedWithCode(1),
              "Wrong number of normal modes.");
}

// ---- IR intensities ----------------------------------------------------------------------

// A hand-made Cartesian dipole derivative D and normal modes L of three
// atoms: I_m = 974.880299884132 |sum_k D(., k) L(k, m) / sqrt(m_k)|^2.
TEST(Intensities, InfraredFromCartesianDerivatives) {
  molecule_t mol(3);
  const double masses[3] = {15.9949146221, 1.007825032, 1.007825032};
  for (int a = 0; a < 3; ++a) mol[static_cast<std::size_t>(a)].mass = masses[a];
  // A fixed seed keeps the random derivatives the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // dmatrix is indexed from 1. D is 3 dipole components by 9 coordinates, and L is 9 coordinates
  // by 3 modes.
  dmatrix d(3, 9), l(9, 3);
  for (int c = 1; c <= 3; ++c)
    for (int k = 1; k <= 9; ++k) d(c, k) = u(rng);
  for (int m = 1; m <= 3; ++m)
    for (int k = 1; k <= 9; ++k) l(k, m) = u(rng);

  dmatrix dq;
  // dq is the dipole derivative per normal mode that calc_ir_intensities squares and scales.
  create_dipol_dq(d, l, mol, dq);
  spectrum_t s = entries(3);
  calc_ir_intensities(dq, s);
  for (int m = 1; m <= 3; ++m) {
    double sq = 0.0;
    for (int c = 1; c <= 3; ++c) {
      double v = 0.0;
      // (k-1)/3 maps coordinates 1..3, 4..6 and 7..9 to atoms 0, 1 and 2, so each term is divided
      // by the square root of its own atom's mass.
      for (int k = 1; k <= 9; ++k) v += d(c, k) * l(k, m) / std::sqrt(masses[(k - 1) / 3]);
      sq += v * v;
    }
    const double want = 974.880299884132 * sq;
    EXPECT_NEAR(s[static_cast<std::size_t>(m - 1)].ir_int, want, 1e-12 * want) << "mode " << m;
  }
}

TEST(Intensities, RelativeInfrared) {
  struct rel_case {
    std::vector<double> ir, want;
  };
  // Each value is divided by the largest, so {2,8} gives 0.25 and 1 and a negative entry keeps its
  // sign (-1/4). A largest value of only 5e-9 gives all zeros instead of a division.
  for (const auto& c : {rel_case{{0.0, 5e-9}, {0.0, 0.0}}, rel_case{{2.0, 8.0}, {0.25, 1.0}},
                        rel_case{{-1.0, 4.0, 1.0}, {-0.25, 1.0, 0.25}}}) {
    spectrum_t s = entries(static_cast<int>(c.ir.size()));
    for (std::size_t i = 0; i < s.size(); ++i) s[i].ir_int = c.ir[i];
    get_relir(s);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_DOUBLE_EQ(s[i].rel_ir, c.want[i]);
  }
}

// ---- Raman intensities ---------------------------------------------------------------------

struct invariants {
  // a2 is the squared mean polarizability and g2 the squared anisotropy.
  double a2, g2;
};
// Mean polarizability and anisotropy in their textbook form, independent of
// the packed form the program uses.
invariants textbook(const double p[6]) {
  // The six values are read in the order xx, xy, xz, yy, yz, zz, which matches the rows of the
  // tensors the tests below build.
  const double xx = p[0], xy = p[1], xz = p[2], yy = p[3], yz = p[4], zz = p[5];
  const double a = (xx + yy + zz) / 3.0;
  const double g2 =
      0.5 * ((xx - yy) * (xx - yy) + (yy - zz) * (yy - zz) + (zz - xx) * (zz - xx) + 6.0 * (xy * xy + xz * xz + yz * yz));
  return {a * a, g2};
}

// (nu0 - nu)^4 / nu / (1 - exp(-h c nu / k T)) [m^-3], from CODATA constants.
double cross_factor(double nu0, double nu, double temp) {
  // This is the Bose factor. With nu in cm^-1 and c in cm/s, the exponent hc nu/kT has no unit.
  const double b = 1.0 / (1.0 - std::exp(-h_js * c_cms * nu / (kb * temp)));
  // The factor 1e6 turns cm^-3 into m^-3.
  return std::pow(nu0 - nu, 4) * b / nu * 1e6;
}

TEST(Intensities, RamanAgainstInvariants) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const int m = 5;
  dmatrix p(6, m);
  for (int j = 1; j <= m; ++j)
    for (int c = 1; c <= 6; ++c) p(c, j) = u(rng);
  // Each entry has two Raman slots. The call below passes laser number 2, which fills slot index 1
  // and must leave slot 0 at zero.
  spectrum_t s = entries(m, 2);
  // The wavenumbers are 400, 1100, 1800, 2500 and 3200 cm^-1, all well below the laser's.
  for (int j = 0; j < m; ++j) s[static_cast<std::size_t>(j)].wavenumber = 400.0 + 700.0 * j;

  // omega is in hartree: 0.0856 * 219474.63 ≈ 18787 cm^-1. theta is in degrees.
  const double temp = 298.15, theta = 60.0, omega = 0.0856;
  calc_raman_intensities(p, s, temp, theta, 2, omega);
  // 2 pi^2 h / c with Angstrom^4/amu in m^4/kg.
  const double cs = 2.0 * pi * pi * h_js / (c_cms / 100.0) * 1e-40 / amu_kg;
  EXPECT_NEAR(cs, 2.627338123033283e-54, 1e-8 * cs);
  const double nu0 = omega * 219474.6313710;  // [cm^-1]
  const double th = theta * pi / 180.0;
  for (int j = 1; j <= m; ++j) {
    const auto& e = s[static_cast<std::size_t>(j - 1)];
    const raman_rec& r = e.raman[1];
    double col[6];
    for (int c = 0; c < 6; ++c) col[c] = p(c + 1, j);
    const invariants v = textbook(col);
    // Activity is 45 a2 + 7 g2, and the depolarization ratio is 3 g2 / (45 a2 + 4 g2).
    EXPECT_NEAR(r.activity, 45.0 * v.a2 + 7.0 * v.g2, 1e-12 * r.activity);
    EXPECT_NEAR(r.depol, 3.0 * v.g2 / (45.0 * v.a2 + 4.0 * v.g2), 1e-12);
    const double k = cross_factor(nu0, e.wavenumber, temp) * cs;
    // The perpendicular-perpendicular and perpendicular-parallel cross sections weight the
    // invariants as 45 a2 + 4 g2 over 45 and g2 over 15. The parallel-parallel one mixes the two
    // by cos^2 and sin^2 of the scattering angle.
    const double per_per = (45.0 * v.a2 + 4.0 * v.g2) / 45.0 * k;
    const double per_par = v.g2 / 15.0 * k;
    const double par_par = std::cos(th) * std::cos(th) * per_per + std::sin(th) * std::sin(th) * per_par;
    EXPECT_NEAR(r.per_per, per_per, 1e-7 * per_per);
    EXPECT_NEAR(r.per_par, per_par, 1e-7 * per_par);
    EXPECT_NEAR(r.per_u, per_per + per_par, 1e-7 * (per_per + per_par));
    EXPECT_NEAR(r.par_par, par_par, 1e-7 * par_par);
    EXPECT_NEAR(r.par_u, per_par + par_par, 1e-7 * (per_par + par_par));
    // nat_u is the mean of the two unpolarized sums.
    EXPECT_NEAR(r.nat_u, 0.5 * (per_per + per_par) + 0.5 * (per_par + par_par), 1e-7 * r.nat_u);
    // norm_cross is per_u with the (nu0 - nu)^4 factor divided out, times 1e-8.
    EXPECT_NEAR(r.norm_cross, r.per_u / std::pow(nu0 - e.wavenumber, 4) * 1e-8, 1e-8 * r.norm_cross);
    EXPECT_EQ(e.raman[0].activity, 0.0);  // another laser frequency is left alone
  }
}

TEST(Intensities, RamanSpecialTensors) {
  const double c = 0.7;
  dmatrix p(6, 3);
  p(2, 1) = c;                          // only xy
  p(1, 2) = p(4, 2) = p(6, 2) = c;      // isotropic
  spectrum_t s = entries(3, 1);         // mode 3: all zero
  for (auto& e : s) e.wavenumber = 1000.0;
  // With no omega, the default laser of 19436.346 cm^-1 is used, the value the expectation below
  // puts into cross_factor.
  calc_raman_intensities(p, s, 298.15, 90.0, 1);

  const raman_rec& xy = s[0].raman[0];
  // With only xy = c, a2 = 0 and g2 = 0.5*6*c^2 = 3c^2. So activity = 7*3c^2 = 21c^2 and depol =
  // 9c^2/12c^2 = 0.75; per_per is 12c^2/45 = 4/15 c^2 and per_par is 3c^2/15.
  EXPECT_DOUBLE_EQ(xy.activity, 21.0 * c * c);
  EXPECT_DOUBLE_EQ(xy.depol, 0.75);
  const double k = cross_factor(19436.34596695821, 1000.0, 298.15) * 2.627338123033283e-54;
  EXPECT_NEAR(xy.per_per, 4.0 / 15.0 * c * c * k, 1e-7 * xy.per_per);
  EXPECT_NEAR(xy.per_par, 1.0 / 5.0 * c * c * k, 1e-7 * xy.per_par);
  EXPECT_NEAR(xy.par_par, xy.per_par, 1e-12 * xy.per_par);  // theta = 90
  EXPECT_NEAR(xy.par_u, 2.0 * xy.per_par, 1e-12 * xy.par_u);

  const raman_rec& iso = s[1].raman[0];
  // For the isotropic tensor, a = c and g2 = 0, which gives activity 45c^2 and depol 0.
  EXPECT_DOUBLE_EQ(iso.activity, 45.0 * c * c);
  EXPECT_NEAR(iso.depol, 0.0, 1e-15);

  const raman_rec& zero = s[2].raman[0];
  EXPECT_EQ(zero.activity, 0.0);
  // An all-zero tensor gives depol -1 instead of 0/0.
  EXPECT_EQ(zero.depol, -1.0);
  EXPECT_EQ(zero.per_u, 0.0);
  EXPECT_EQ(zero.nat_u, 0.0);
}

TEST(Intensities, LaserWavenumberAndBoltzmannLimits) {
  // No omega, a zero omega and a tiny omega all fall back to 19436.346 cm^-1, which the check
  // below shows is 1e7/514.5, a 514.5 nm wavelength.
  EXPECT_EQ(laser_wavenumber(std::nullopt), 19436.34596695821);
  EXPECT_EQ(laser_wavenumber(0.0), 19436.34596695821);
  EXPECT_EQ(laser_wavenumber(1e-7), 19436.34596695821);
  EXPECT_NEAR(laser_wavenumber(0.1), 0.1 * 219474.6313710, 2e-5);  // hartree in cm^-1
  EXPECT_NEAR(1e7 / 514.5, 19436.34596695821, 1e-9);

  // temp <= 1e-10: no Boltzmann factor.
  dmatrix p(6, 1);
  p(2, 1) = 1.0;
  spectrum_t s = entries(1, 1);
  s[0].wavenumber = 1500.0;
  // A temperature of 0 drops the Boltzmann factor, so k below is just (nu0 - nu)^4 / nu scaled by
  // the same constants.
  calc_raman_intensities(p, s, 0.0, 90.0, 1);
  const double k = std::pow(19436.34596695821 - 1500.0, 4) / 1500.0 * 1e6 * 2.627338123033283e-54;
  // With xy = 1, g2 = 3, so per_par = 3/15 k.
  EXPECT_NEAR(s[0].raman[0].per_par, 3.0 / 15.0 * k, 1e-12 * k);
}

// A zero wavenumber, a wavenumber at the laser's, and no positive (per,u)
// give finite zeros, never a division by zero.
TEST(Intensities, NoDivisionByZeroReachesTheTables) {
  dmatrix p(6, 3);
  // Each mode has xy = 1, so its activity is 21 whatever its wavenumber.
  for (int j = 1; j <= 3; ++j) p(2, j) = 1.0;
  spectrum_t s = entries(3, 1);
  s[0].wavenumber = 0.0;
  // A wavenumber equal to the laser's makes nu0 - nu zero, and the zero wavenumber of entry one
  // would divide the Bose term by zero.
  s[1].wavenumber = 19436.34596695821;
  s[2].wavenumber = 500.0;
  calc_raman_intensities(p, s, 298.15, 90.0, 1);
  for (int j = 0; j < 2; ++j) {
    const raman_rec& r = s[static_cast<std::size_t>(j)].raman[0];
    // The activity comes from the tensor alone and is still set, while every cross-section
    // quantity is exactly 0.
    EXPECT_EQ(r.activity, 21.0);
    for (double v : {r.per_u, r.per_per, r.per_par, r.par_par, r.par_u, r.nat_u, r.norm_cross}) EXPECT_EQ(v, 0.0);
  }
  EXPECT_GT(s[2].raman[0].per_u, 0.0);

  s[2].raman[0].per_u = 0.0;  // activities present, no cross section
  // All three activities are 21, so each rel_act is 1. No per_u is positive, so rel_int must stay
  // a finite 0.
  get_relcross(s, 1);
  for (const auto& e : s) {
    EXPECT_TRUE(std::isfinite(e.raman[0].rel_int));
    EXPECT_EQ(e.raman[0].rel_int, 0.0);
    EXPECT_EQ(e.raman[0].rel_act, 1.0);
  }
}

TEST(Intensities, RelativeCrossSections) {
  spectrum_t s = entries(3, 2);
  // The largest activity (8) and the largest per_u (4e-34) are both in entry 2, and rel_act and
  // rel_int are divided by those.
  const double act[3] = {2.0, 8.0, 4.0}, peru[3] = {1e-34, 4e-34, 2e-34};
  for (int i = 0; i < 3; ++i) {
    auto& r = s[static_cast<std::size_t>(i)].raman[1];
    r.activity = act[i];
    r.per_u = peru[i];
    // relcross is expected to be 1, 2, 3 rather than 1/3, 2/3, 1, so it is a fixed scaling of
    // norm_cross, not a ratio to the largest.
    r.norm_cross = 5.05e-60 * (i + 1);
  }
  get_relcross(s, 2);
  for (int i = 0; i < 3; ++i) {
    const auto& r = s[static_cast<std::size_t>(i)].raman[1];
    EXPECT_DOUBLE_EQ(r.rel_act, act[i] / 8.0);
    EXPECT_DOUBLE_EQ(r.rel_int, peru[i] / 4e-34);
    EXPECT_NEAR(r.relcross, i + 1.0, 1e-12);
  }
  // Every activity <= 1e-10: all relative values 0 although norm_cross is not.
  for (auto& e : s) e.raman[1].activity = 1e-11;
  get_relcross(s, 2);
  for (const auto& e : s) {
    EXPECT_EQ(e.raman[1].relcross, 0.0);
    EXPECT_EQ(e.raman[1].rel_int, 0.0);
    EXPECT_EQ(e.raman[1].rel_act, 0.0);
  }
}

TEST(Intensities, LaserHeadings) {
  struct heading_case {
    double omega, threshold;
    bool with_unit, is_static;
    const char* text;
  };
  // The wavelength printed is 1e7 / (omega * 219474.63) nm, so 0.0856 gives 532.28216. An omega at
  // or below the threshold prints infinity and counts as static, and with_unit false drops " nm".
  const heading_case cases[] = {
      {0.0, 1e-6, true, true, "\n\n\n Following Raman results obtained for laser wavelength:  infinity\n"},
      {0.0856, 1e-6, true, false,
       "\n\n\n Following Raman results obtained for laser wavelength:        532.28216 nm\n"},
      {0.0856, 1e-10, false, false, "\n\n\n Following Raman results obtained for laser wavelength:        532.28216\n"},
      {5e-7, 1e-6, true, true, "\n\n\n Following Raman results obtained for laser wavelength:  infinity\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    // The return value tells whether the laser was treated as static.
    EXPECT_EQ(print_laser_heading(c.omega, &os, c.threshold, c.with_unit), c.is_static);
    EXPECT_EQ(os.str(), c.text);
  }
}

// ---- sums over degenerate modes ------------------------------------------------------------

TEST(DegenerateSums, SetsEndWhereTheFirstMemberSays) {
  // The degeneracies form the sets (1), (1), (2,2) and (3,3,3), so four summed entries are
  // expected.
  const int degen[7] = {1, 1, 2, 2, 3, 3, 3};
  spectrum_t s = entries(7, 2);
  for (int i = 0; i < 7; ++i) {
    auto& e = s[static_cast<std::size_t>(i)];
    e.degen = degen[i];
    e.wavenumber = 100.0 * (i + 1);
    e.irrep = degen[i] == 3 ? "t2   " : degen[i] == 2 ? "e    " : "a1   ";
    e.irrep_no = i + 1;
    e.ir_int = 1.0 + 0.25 * i;
    e.norm_mode.assign(15, 1.0);
    for (int f = 0; f < 2; ++f) {
      raman_rec& r = e.raman[static_cast<std::size_t>(f)];
      r.activity = 10.0 * (i + 1) + f;
      r.per_u = 1e-34 * (i + 1);
      r.per_per = 2e-34 * (i + 1);
      r.per_par = 3e-34 * (i + 1);
      r.par_par = 4e-34 * (i + 1);
      r.par_u = 5e-34 * (i + 1);
      r.nat_u = 6e-34 * (i + 1);
      r.norm_cross = 7e-60 * (i + 1);
      r.depol = i == 6 ? -1.0 : 0.75;
      r.rel_act = 0.5;
    }
  }
  spectrum_t sum;
  // With true, the Raman records and norm_mode are carried into the sums, whereas false leaves
  // them empty, as the last test shows.
  sum_degen(s, sum, true);
  ASSERT_EQ(sum.size(), 4u);
  // Each summed entry equals the degeneracy times the last member of its set (entries 1, 2, 4 and
  // 7), not the total of distinct members. For the e pair this is 2 * 1.75 = 3.5, not 1.5 + 1.75.
  const int last[4] = {1, 2, 4, 7};
  for (int k = 0; k < 4; ++k) {
    const auto& e = sum[static_cast<std::size_t>(k)];
    const auto& src = s[static_cast<std::size_t>(last[k] - 1)];
    const double d = src.degen;
    EXPECT_EQ(e.wavenumber, src.wavenumber);
    EXPECT_EQ(e.irrep, src.irrep);
    EXPECT_EQ(e.degen, src.degen);
    // irrep_no is reset to 0 in every summed entry.
    EXPECT_EQ(e.irrep_no, 0);
    EXPECT_DOUBLE_EQ(e.ir_int, d * src.ir_int);
    ASSERT_EQ(e.raman.size(), 2u);
    EXPECT_EQ(e.norm_mode.size(), 15u);
    for (int f = 0; f < 2; ++f) {
      const raman_rec& r = e.raman[static_cast<std::size_t>(f)];
      const raman_rec& q = src.raman[static_cast<std::size_t>(f)];
      EXPECT_DOUBLE_EQ(r.activity, d * q.activity);
      EXPECT_DOUBLE_EQ(r.per_u, d * q.per_u);
      EXPECT_DOUBLE_EQ(r.per_per, d * q.per_per);
      EXPECT_DOUBLE_EQ(r.per_par, d * q.per_par);
      EXPECT_DOUBLE_EQ(r.par_par, d * q.par_par);
      EXPECT_DOUBLE_EQ(r.par_u, d * q.par_u);
      EXPECT_DOUBLE_EQ(r.nat_u, d * q.nat_u);
      EXPECT_DOUBLE_EQ(r.norm_cross, d * q.norm_cross);
      // depol is copied from the member without scaling, so the -1 marker of entry 7 survives.
      EXPECT_EQ(r.depol, q.depol);
      EXPECT_EQ(r.rel_act, 0.0);  // relative values are formed afterwards
    }
  }
  // The t2 set of three with ir 2.0, 2.25, 2.5 sums to three times its last member.
  EXPECT_DOUBLE_EQ(sum[3].ir_int, 7.5);
  EXPECT_EQ(sum[3].raman[0].depol, -1.0);
}

TEST(DegenerateSums, TripletOfEqualMembersIsThreeTimesOne) {
  spectrum_t s = entries(3, 1);
  for (auto& e : s) {
    e.degen = 3;
    e.ir_int = 12.5;
    e.raman[0].activity = 4.0;
  }
  spectrum_t sum;
  sum_degen(s, sum, true);
  ASSERT_EQ(sum.size(), 1u);
  EXPECT_DOUBLE_EQ(sum[0].ir_int, 3.0 * 12.5);
  EXPECT_DOUBLE_EQ(sum[0].raman[0].activity, 12.0);
}

TEST(DegenerateSums, UnfilledEntriesFormSetsOfOneAndOverrunsAreFatal) {
  spectrum_t s = entries(4, 1);
  // Degeneracies 0 and -1 each form a set of one, and the middle pair forms one set of two.
  const int degen[4] = {0, 2, 2, -1};
  for (int i = 0; i < 4; ++i) {
    s[static_cast<std::size_t>(i)].degen = degen[i];
    s[static_cast<std::size_t>(i)].ir_int = 1.0 + i;
  }
  spectrum_t sum;
  sum_degen(s, sum, false);
  ASSERT_EQ(sum.size(), 3u);
  EXPECT_DOUBLE_EQ(sum[0].ir_int, 1.0);
  // The pair's sum is 2 times its last member's 3.0.
  EXPECT_DOUBLE_EQ(sum[1].ir_int, 2.0 * 3.0);
  EXPECT_DOUBLE_EQ(sum[2].ir_int, 4.0);
  for (const auto& e : sum) {
    EXPECT_TRUE(e.raman.empty());
    EXPECT_TRUE(e.norm_mode.empty());
  }

  spectrum_t one = entries(1);
  one[0].degen = 1;
  one[0].ir_int = 3.0;
  one[0].irrep_no = 5;
  // sum is reused here and is replaced rather than appended to: its size goes from 3 to 1.
  sum_degen(one, sum, false);
  ASSERT_EQ(sum.size(), 1u);
  EXPECT_EQ(sum[0].ir_int, 3.0);
  EXPECT_EQ(sum[0].irrep_no, 0);

  spectrum_t bad = entries(2);
  bad[0].degen = 1;
  bad[1].degen = 2;
  // The second entry starts a set of two with only one entry left, which is fatal.
  EXPECT_EXIT((ndtest::to_stderr(), sum_degen(bad, sum, false)), ::testing::ExitedWithCode(1), "Wrong number of normal modes.");
}

}  // namespace
}  // namespace qvk
