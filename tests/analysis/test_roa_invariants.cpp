// Raman and ROA invariants of one mode against the textbook definitions
// (Barron's invariants of the polarizability, G' and A derivatives, the
// right-minus-left differences of the four scattering geometries and the
// circular intensity differences), evaluated here independently with plain
// nested sums; and the guards and special values of the formula functions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/qvk_daltonroutines.h"
#include "roa_textbook.h"

namespace qvk {
namespace {

using namespace roatest;

// The layouts the functions read: element (i, j) at i + 3 j; A element (k, l, j) at k + 3 l + 9 j.
std::array<double, 9> flat(const t33& t) {
  std::array<double, 9> v{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v[i + 3 * j] = t[i][j];
  return v;
}
std::array<double, 27> flat(const t333& a) {
  std::array<double, 27> v{};
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l)
      for (int j = 0; j < 3; ++j) v[k + 3 * l + 9 * j] = a[k][l][j];
  return v;
}

struct tensor_case {
  const char* name;
  t33 alpha, gm;
  t333 A;
  double w0;
};
void PrintTo(const tensor_case& c, std::ostream* os) { *os << c.name; }

t333 a_of(double s) {
  t333 a{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) a[i][j][k] = s * std::sin(1.3 * i + 2.1 * j + 0.7 * k + 0.4) + 0.05 * (i == 2);
  return a;
}

const tensor_case cases[] = {
    {"general", {{{1.2, 0.3, -0.4}, {0.3, -0.7, 0.25}, {-0.4, 0.25, 2.1}}},
     {{{0.011, -0.023, 0.004}, {0.017, -0.002, 0.031}, {-0.009, 0.006, 0.014}}}, a_of(0.8), 0.0856},
    {"traceless alpha", {{{1.0, 0.2, 0.0}, {0.2, -0.4, 0.5}, {0.0, 0.5, -0.6}}},
     {{{-0.03, 0.01, 0.02}, {0.00, 0.05, -0.01}, {0.04, 0.02, 0.01}}}, a_of(-1.3), 0.0773},
    {"isotropic alpha", {{{0.9, 0.0, 0.0}, {0.0, 0.9, 0.0}, {0.0, 0.0, 0.9}}},
     {{{0.02, 0.01, 0.0}, {0.03, -0.01, 0.0}, {0.0, 0.0, 0.05}}}, a_of(0.5), 0.1},
    {"static", {{{1.2, 0.3, -0.4}, {0.3, -0.7, 0.25}, {-0.4, 0.25, 2.1}}},
     {{{0.011, -0.023, 0.004}, {0.017, -0.002, 0.031}, {-0.009, 0.006, 0.014}}}, a_of(0.8), 0.0},
};

class RoaInvariants : public ::testing::TestWithParam<tensor_case> {};

void expect_close(double got, double want, double scale, const char* what) {
  EXPECT_NEAR(got, want, 1e-14 * scale) << what;
}

TEST_P(RoaInvariants, AgreeWithTheTextbookDefinitions) {
  const tensor_case& c = GetParam();
  const auto al = flat(c.alpha), gm = flat(c.gm);
  const auto A = flat(c.A);
  const textbook t(c.alpha, c.gm, c.A, c.w0);
  const double sa = 10.0, sg = 0.5, sA = 1.0;  // magnitudes of the sums
  expect_close(alfmn(al), t.a, sa, "a");
  expect_close(gmmn(gm), t.g, sg, "g");
  expect_close(betaal(al), t.b2, sa * sa, "beta(alpha)^2");
  expect_close(betagm(al, gm), t.bg2, sa * sg, "beta(G')^2");
  expect_close(betaa(al, A, c.w0), t.ba2, sa * sA, "beta(A)^2");
  expect_close(alfmn(al) * gmmn(gm), t.ag, sa * sg, "aG'");

  const double a = alfmn(al), b = betaal(al), g = gmmn(gm), bg = betagm(al, gm), ba = betaa(al, A, c.w0);
  expect_close(raminn(a, b), t.i_x(), 1e3, "45 a^2 + 7 b");
  expect_close(depoln(a, b), t.i_z() / t.i_x(), 1.0, "depolarization ratio");
  expect_close(raminl(a, b), 45 * t.a * t.a + 4 * t.b2, 1e3, "45 a^2 + 4 b");
  expect_close(depoll(a, b), 3 * t.b2 / (45 * t.a * t.a + 4 * t.b2), 1.0, "depoll");
  expect_close(deltaz(bg, ba), t.d_z(), 1.0, "DELTApar");
  expect_close(deltax(bg, ba, a, g), t.d_x(), 10.0, "DELTAperp");
  expect_close(delta0(bg, ba, a, g), t.d_0(), 10.0, "DELTA0");
  expect_close(deltab(bg, ba), t.d_180(), 10.0, "DELTA180");

  // CIDs: the report divides each difference by twice the intensity of its geometry.
  if (t.b2 > 0) expect_close(cid(deltaz(bg, ba), depoln(a, b) * raminn(a, b)), t.cid_z(), 1e-2, "CID(par)");
  expect_close(cid(deltax(bg, ba, a, g), raminn(a, b)), t.cid_x(), 1e-2, "CID(perp)");
  expect_close(cid(delta0(bg, ba, a, g), 2 * raminn(a, b)), t.cid_0(), 1e-2, "CID(0)");
  expect_close(cid(deltab(bg, ba), 2 * raminn(a, b)), t.cid_180(), 1e-2, "CID(180)");
}

INSTANTIATE_TEST_SUITE_P(Tensors, RoaInvariants, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// Mirror-image tensors (G' and A negated) negate every ROA quantity exactly
// and leave the Raman ones alone.
TEST(RoaInvariantsSign, NegatedOpticalActivityTensorsNegateExactly) {
  const tensor_case& c = cases[0];
  const auto al = flat(c.alpha), gm = flat(c.gm);
  const auto A = flat(c.A);
  std::array<double, 9> gneg;
  std::array<double, 27> aneg;
  for (int i = 0; i < 9; ++i) gneg[i] = -gm[i];
  for (int i = 0; i < 27; ++i) aneg[i] = -A[i];
  const double a = alfmn(al);
  EXPECT_EQ(betagm(al, gneg), -betagm(al, gm));
  EXPECT_EQ(betaa(al, aneg, c.w0), -betaa(al, A, c.w0));
  EXPECT_EQ(gmmn(gneg), -gmmn(gm));
  const double bg = betagm(al, gm), ba = betaa(al, A, c.w0), g = gmmn(gm);
  EXPECT_EQ(deltaz(-bg, -ba), -deltaz(bg, ba));
  EXPECT_EQ(deltax(-bg, -ba, a, -g), -deltax(bg, ba, a, g));
  EXPECT_EQ(delta0(-bg, -ba, a, -g), -delta0(bg, ba, a, g));
  EXPECT_EQ(deltab(-bg, -ba), -deltab(bg, ba));
  EXPECT_EQ(cid(-0.3, 2.0), -cid(0.3, 2.0));
}

TEST(RoaInvariantsSpecial, IdentityAndEqualTensors) {
  const std::array<double, 9> unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(betaal(unit), 0.0);
  EXPECT_EQ(alfmn(unit), 1.0);
  const auto al = flat(cases[0].alpha);
  EXPECT_EQ(betagm(al, al), betaal(al));  // the two sums are formed alike
  const auto A = flat(cases[0].A);
  EXPECT_EQ(betaa(al, A, 0.0), 0.0);  // static: no A contribution
  EXPECT_EQ(deltaz(0.75, 2.25), 0.0);  // bA = 3 bG
}

TEST(RoaInvariantsSpecial, GuardsOfTheQuotients) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(depoln(0.0, 0.0), 0.0);
  EXPECT_EQ(depoln(0.0, 2.5), 6.0 / 7.0);
  EXPECT_EQ(depoll(0.0, 2.5), 3.0 / 4.0);
  EXPECT_EQ(depoln(0.0, -1.0), 0.0);  // negative denominator
  EXPECT_EQ(cid(0.4, 0.0), 0.0);
  EXPECT_EQ(cid(0.4, -1.0), 0.0);
  EXPECT_EQ(cid(0.4, nan), 0.0);
  EXPECT_EQ(cid(0.4, 0.5), 0.4);
}

// Frequency factors: the cross-section conversion w0 (w0 - w)^3 / (180 w c^3)
// and the Boltzmann factor 1 - exp(-w/kT) with 315774.65 K per hartree.
TEST(RoaInvariantsSpecial, FrequencyFactors) {
  const double w0 = 0.0856, w = 1500.0 / 219474.63;
  EXPECT_NEAR(crossk(w0, w), conversion(w0, w), 1e-15 * crossk(w0, w));
  EXPECT_EQ(crossk(0.0, w), 0.0);
  EXPECT_TRUE(std::signbit(crossk(0.0, w)));  // a negative zero, printed without its sign
  EXPECT_TRUE(std::isinf(crossk(w0, 0.0)));
  EXPECT_TRUE(std::isnan(crossk(0.0, 0.0)));
  EXPECT_LT(crossk(w0, -w), 0.0);  // imaginary mode: the sign the formula gives
  EXPECT_EQ(boltzk(0.0), 0.0);
  EXPECT_LT(boltzk(-w), 0.0);
  for (double temp : {298.15, 100.0, 1000.0})
    EXPECT_NEAR(boltzk(w, temp), boltzmann(w, temp), 1e-15) << temp;
}

// The run's temperature enters only through 1/temp; at the default 298.15 K
// the factor is the one the tables have always used, to the last bit.
TEST(RoaInvariantsSpecial, DefaultTemperatureKeepsTheFixedFactor) {
  for (double w : {1e-4, 0.003, 0.0137, 0.02, -0.004}) {
    const double x = (w * 315774.65) * 0.0033540164346805303;
    EXPECT_EQ(boltzk(w), 1.0 - std::exp(0.0 - x)) << w;
    EXPECT_EQ(boltzk(w, 298.15), boltzk(w)) << w;
  }
}

}  // namespace
}  // namespace qvk
