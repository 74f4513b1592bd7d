// The arithmetic of one step: step numbers to coordinates, modes and
// multiples; displacements; the energy-scaled step of a mode; the unit
// conversions; the finite-difference Hessian derivatives (exact for
// polynomials of the degree their formulas cover).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "dc/dc_elements.h"
#include "dc/slave/discoord.h"
#include "tests/dc/slave/slave_test_util.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;

TEST(StepNumbers, ModesAndMultiples) {
  const int m4[4] = {2, 1, -1, -2};
  for (int s = 1; s <= 12; ++s) {
    EXPECT_EQ(imode(s, 4), (s - 1) / 4 + 1) << s;
    EXPECT_EQ(ipre(s, 4), m4[(s - 1) % 4]) << s;
  }
  EXPECT_EQ(ipre(0, 4), 0);
  const int m6[6] = {3, 2, 1, -1, -2, -3};
  for (int s = 1; s <= 6; ++s) {
    EXPECT_EQ(ipre(s, 6), m6[s - 1]);
    const cart_step_rec c = cart_step(s, 6);
    EXPECT_EQ(c.atom, 1);
    EXPECT_EQ(c.coord, 1);
    EXPECT_EQ(c.m, m6[s - 1]);
  }
  struct row {
    int s, nd, atom, coord, m;
  };
  const row rows[] = {{1, 2, 1, 1, 1}, {6, 2, 1, 3, -1}, {7, 2, 2, 1, 1}, {12, 2, 2, 3, -1},
                      {21, 4, 2, 3, 2}, {24, 4, 2, 3, -2}, {25, 4, 3, 1, 2}, {36, 6, 2, 3, -3}};
  for (const row& r : rows) {
    const cart_step_rec c = cart_step(r.s, r.nd);
    EXPECT_EQ(c.atom, r.atom) << r.s;
    EXPECT_EQ(c.coord, r.coord) << r.s;
    EXPECT_EQ(c.m, r.m) << r.s;
    // the Cartesian step numbering is the normal-mode numbering over 3 natoms coordinates
    EXPECT_EQ(imode(r.s, r.nd), 3 * (r.atom - 1) + r.coord) << r.s;
    EXPECT_EQ(ipre(r.s, r.nd), r.m) << r.s;
  }
}

TEST(Displacements, CartesianAndAlongAMode) {
  std::vector<double> co{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  cart_displace(co, cart_step(6, 2), 0.5);  // atom 1, z, -1
  EXPECT_EQ(co, (std::vector<double>{1.0, 2.0, 2.5, 4.0, 5.0, 6.0}));
  dmatrix modes(3, 6);
  for (int i = 1; i <= 6; ++i) modes(2, i) = 0.5 * i;  // neither normalised nor mass-weighted
  const std::vector<double> before = co;
  displacecoord(modes, co, 2, 2, -2, 0.01);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(co[i], before[i] - 0.02 * 0.5 * (i + 1));
}

// Force constant over mass of a wavenumber: (2 pi c nu)^2 [s^-2] in
// hartree/(bohr^2 amu) with hartree = 4.3597438e-18 J, bohr = 0.52917721e-10
// m, amu = 1.66053886e-27 kg.
TEST(Displacements, UnitConversions) {
  const double pi = 3.14159265358979;
  const double w = 2.0 * pi * 2.99792458e10 * 1500.0;
  const double au = 4.3597438e-18 / (0.52917721e-10 * 0.52917721e-10 * 1.66053886e-27);
  EXPECT_NEAR(calcqfc(1500.0), w * w / au, 1e-6 * w * w / au);
  EXPECT_EQ(calcqfc(-1500.0), -calcqfc(1500.0));
  EXPECT_NEAR(qfc2freq(calcqfc(1500.0)), 1500.0, 1e-6);
  EXPECT_NEAR(qfc2freq(calcqfc(-800.0)), -800.0, 1e-6);
  dmatrix h(3, 3);
  h(1, 1) = calcqfc(1000.0);
  h(2, 2) = -calcqfc(1000.0);
  const std::vector<double> f = calcfreq(h, 1);
  EXPECT_NEAR(f[0], 1000.0, 1e-6);
  EXPECT_NEAR(f[1], -1000.0, 1e-6);
  EXPECT_EQ(f[2], 0.0);
  // harmonic energy E = q^2 qfc / 2 of the amplitude q
  EXPECT_NEAR(0.5 * std::pow(getcstepq2(0.001, 1500.0), 2) * calcqfc(1500.0), 0.001, 1e-15);
}

TEST(Displacements, ReducedMassAndMassWeighting) {
  const std::vector<int> ilab{8, 1};
  const double mo = find_mass(8), mh = find_mass(1);
  std::vector<double> v{0, 0, 1, 0, 0, 0};  // oxygen alone
  EXPECT_DOUBLE_EQ(gredmass(v, 2, ilab), mo);
  std::vector<double> s{0, 0, 1, 0, 0, -1};  // both atoms, opposite
  EXPECT_DOUBLE_EQ(gredmass(s, 2, ilab), 1.0 / (1.0 / mo + 1.0 / mh));
  std::vector<double> w = s;
  nmod_c2m(w, 2, ilab);
  EXPECT_NEAR(w[2] * w[2] + w[5] * w[5], 1.0, 1e-15);
  EXPECT_NEAR(w[2] / -w[5], std::sqrt(mo / mh), 1e-12);
  nmod_m2c(w, 2, ilab);
  EXPECT_NEAR(w[2], 1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(w[5], -1.0 / std::sqrt(2.0), 1e-15);
  std::vector<double> zero(6, 0.0);
  nmod_c2m(zero, 2, ilab);
  EXPECT_EQ(zero, std::vector<double>(6, 0.0));
  EXPECT_DOUBLE_EQ(getcstepq(v, getcstep(v, 0.3, ilab, 2), ilab, 2), 0.3);
  EXPECT_DOUBLE_EQ(gsiredmass(v, 2, ilab), mo * mo);
}

// Energy-scaled step: the atom moves by m x sqrt(2 E / (m_O qfc)), the
// amplitude of a harmonic oscillator of mass m_O with that energy.
TEST_F(SlaveTest, EnergyScaledStepOfAMode) {
  const std::vector<int> ilab{8, 1};
  dmatrix modes(1, 6);
  modes(1, 1) = 3.0;  // oxygen along x, length 3
  std::vector<double> co(6, 0.0);
  const double dx = displacecoord2(modes, 2, co, ilab, 1, 0.0005, -2, 1200.0);
  const double want = -2.0 * std::sqrt(2.0 * 0.0005 / (find_mass(8) * calcqfc(1200.0)));
  EXPECT_NEAR(dx, want, 1e-15);
  EXPECT_NEAR(co[0], want, 1e-15);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(co[i], 0.0);
  EXPECT_NE(log().find("** displacecoord2: cstep = "), std::string::npos);
}

TEST(Displacements, HessianDerivativesOfPolynomials) {
  // element (1, 1) of H(x) = 2 + 3x - 5x^2 + 7x^3 - 11x^4, element (2, 1) = x^2
  const double h = 0.01;
  auto H = [](double x) { return 2 + 3 * x - 5 * x * x + 7 * x * x * x - 11 * x * x * x * x; };
  for (int nd : {2, 4, 6}) {
    dmatrix planes(2, 2, nd);
    for (int r = 1; r <= nd; ++r) {
      const int m = ipre(r, nd);
      planes(1, 1, r) = H(m * h);
      planes(2, 1, r) = (m * h) * (m * h);
    }
    dmatrix h0(2, 2), d, d2;
    h0(1, 1) = H(0.0);
    dhessdi(planes, nd, d, h);
    ddhessdii(planes, nd, h0, d2, h);
    const double tol1 = nd == 2 ? 1e-3 : 1e-9, tol2 = nd == 2 ? 1e-2 : 1e-6;
    EXPECT_NEAR(d(1, 1), 3.0, tol1) << nd;
    EXPECT_NEAR(d2(1, 1), -10.0, tol2) << nd;
    EXPECT_NEAR(d(2, 1), 0.0, 1e-12) << nd;
    EXPECT_NEAR(d2(2, 1), 2.0, 1e-8) << nd;
  }
  dmatrix planes(1, 1, 3), d;
  EXPECT_EXIT((to_stderr(), dhessdi(planes, 3, d, h)), ::testing::ExitedWithCode(1),
              "ERROR! naus = +3 +is not implemented !");
}

TEST(Displacements, MassWeightingAndTexts) {
  const std::vector<int> ilab{8, 1};
  dmatrix h(6, 6);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) h(i, j) = 1.0 + i + j;
  }
  dmatrix w = h;
  hessianmw(w, 2, ilab);
  EXPECT_DOUBLE_EQ(w(1, 4), h(1, 4) / std::sqrt(find_mass(8) * find_mass(1)));
  EXPECT_DOUBLE_EQ(w(4, 1), w(1, 4));
  hessianumw(w, 2, ilab);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(w(i, j), h(i, j), 1e-12);
  }
  EXPECT_EQ(displacetype(1), "displacement in units of length" + std::string(9, ' '));
  EXPECT_EQ(displacetype(2, 12), "displacement");
  EXPECT_EQ(displacetype(7, 40).substr(0, 25), "ERROR! No such disptype !");
  std::ostringstream os;
  print_nmodes(h, 2, os);
  EXPECT_EQ(os.str().substr(0, 81),
            " 1  1   3.0000000000   4.0000000000   5.0000000000   6.0000000000   7.0000000000\n");
  EXPECT_EQ(os.str().substr(81, 21), " 1  2   8.0000000000\n");
}

}  // namespace
}  // namespace qvk::test
