// The thermochemistry of an ideal gas of rigid rotors with harmonic
// vibrations in quadruple precision, from the textbook formulas, and the
// checks of a printed field against it: within half a unit of its last
// digit, or asterisks where the value is wider than its field.  Used by the
// tests of the thermochemistry block and of qvk's report.
#pragma once

#include <gtest/gtest.h>
#include <quadmath.h>

#include <array>
#include <string>
#include <vector>

namespace qvk::thermo_test {

using quad = __float128;

// The block's values of one setting, from the textbook formulas in 113-bit
// arithmetic with the constants QVK fixes (CODATA 1998: k_B, N_A, h c, h^3,
// h^2/(8 pi^2 k_B), and its 1/a0^2; one amu is 1/(1000 N_A) kg): the
// partition functions as their logarithms, so that no product leaves the range.
struct quad_block {
  quad ln_q_trans, ln_q_rot, ln_q_vib_bottom, ln_q_vib_v0, ln_q_bottom, ln_q_v0;
  quad s_trans, s_rot, s_vib, s_elec, s_total;
  quad h_trans, h_rot, h_vib, h_total;
  quad cv_trans, cv_rot, cv_vib, cv_total;
  quad g_total, e_total;
};

struct thermo_setting {
  std::vector<double> freqs;        // [cm^-1], all real
  double mass_kg = 0.0;             // per molecule, as passed
  std::array<double, 3> moments{};  // [amu bohr^2]; linear: {0, I, I}
  int sigma = 1;
  bool linear = false;
  double t = 298.15, p = 101325.0, spin = 0.0, e_elec = 0.0;
};

inline quad_block quad_reference(const thermo_setting& c) {
  const quad k = 1.3806503e-23, n_a = 6.02214199e23, r = k * n_a, hc = 1.986445440437412e-23,
             h3 = 2.909161389615235e-100, c_rot = 4.027526926903518e-46, inv_a02 = 3.571064857076249e20;
  const quad pi = acosq(-1), t = c.t, p = c.p, m = c.mass_kg;
  quad_block b{};
  b.ln_q_trans = quad(1.5) * logq(2 * pi * m * k * t) + logq(k * t) - logq(p) - logq(h3);
  auto theta = [&](double moment) { return c_rot / (moment / (1000 * n_a) / inv_a02); };  // [K]
  if (c.linear) {
    b.ln_q_rot = logq(t / (c.sigma * theta(c.moments[1])));
    b.s_rot = r * (b.ln_q_rot + 1);
    b.cv_rot = r;
    b.h_rot = r * t / 1000;
  } else {
    b.ln_q_rot = logq(sqrtq(pi) / c.sigma) +
                 (logq(t / theta(c.moments[0])) + logq(t / theta(c.moments[1])) + logq(t / theta(c.moments[2]))) / 2;
    b.s_rot = r * (b.ln_q_rot + quad(1.5));
    b.cv_rot = quad(1.5) * r;
    b.h_rot = quad(1.5) * r * t / 1000;
  }
  for (double nu : c.freqs) {
    const quad x = hc * nu / (k * t), one_m = -expm1q(-x);  // 1 - e^-x
    b.ln_q_vib_v0 -= logq(one_m);
    b.ln_q_vib_bottom -= logq(one_m) + x / 2;
    b.s_vib += r * (x / expm1q(x) - logq(one_m));
    b.cv_vib += r * x * x * expq(-x) / (one_m * one_m);
    b.h_vib += r * t / 1000 * (x / expm1q(x) + x / 2);
  }
  b.ln_q_bottom = b.ln_q_trans + b.ln_q_rot + b.ln_q_vib_bottom;
  b.ln_q_v0 = b.ln_q_trans + b.ln_q_rot + b.ln_q_vib_v0;
  b.s_trans = r * (b.ln_q_trans + quad(2.5));
  b.s_elec = r * logq(2 * quad(c.spin) + 1);
  b.s_total = b.s_trans + b.s_rot + b.s_vib + b.s_elec;
  b.h_trans = quad(2.5) * r * t / 1000;  // 3/2 RT + pV
  b.h_total = b.h_trans + b.h_rot + b.h_vib;
  b.cv_trans = quad(1.5) * r;
  b.cv_total = b.cv_trans + b.cv_rot + b.cv_vib;
  b.g_total = b.h_total - t * b.s_total / 1000;
  b.e_total = quad(c.e_elec) + b.g_total / quad(2625.4996394799);
  return b;
}

inline std::string quad_text(quad v) {
  char b[80];
  quadmath_snprintf(b, sizeof b, "%.25Qg", v);
  return b;
}

// A field Fw.d against the reference: within half a unit of its last digit
// (and the last bits of a double), or asterisks where the rounded value is
// wider than the field.
inline void expect_f_field(const std::string& field, quad want, int w, int d, const std::string& what) {
  char b[200];
  quadmath_snprintf(b, sizeof b, "%.*Qf", d, want);
  std::string text = b;
  if (text.rfind("0.", 0) == 0 || text.rfind("-0.", 0) == 0)
    if (static_cast<int>(text.size()) > w) text.erase(text.find('0'), 1);  // the optional zero
  if (static_cast<int>(text.size()) > w) {
    EXPECT_EQ(field, std::string(static_cast<std::size_t>(w), '*')) << what << ": " << quad_text(want);
    return;
  }
  ASSERT_EQ(field.find('*'), std::string::npos) << what << ": " << quad_text(want);
  const quad got = strtoflt128(field.c_str(), nullptr);
  const quad tol = quad(0.5) * powq(10, -d) + fabsq(want) * quad(1e-14) + quad(1e-300);
  EXPECT_LE(fabsq(got - want), tol) << what << ": printed " << field << ", reference " << quad_text(want);
}

// An E field (Ew.d, d significant digits): "0.123456E+05", "-0.123456E-03" or,
// beyond two exponent digits, "0.141868-570"; asterisks beyond three.
// `log10_abs` is log10 |value| of the reference, `negative` its sign.
inline void expect_e_field(std::string field, quad log10_abs, bool negative, int d, const std::string& what) {
  const int exponent = static_cast<int>(floorq(log10_abs)) + 1;  // of 0.ddd: 10^(exponent-1) <= |v| < 10^exponent
  field.erase(0, field.find_first_not_of(' '));
  if (std::abs(exponent) == 1000) return;  // at the edge of three exponent digits: either is right
  if (std::abs(exponent) > 1000) {
    EXPECT_EQ(field.find_first_not_of('*'), std::string::npos) << what << ": 10^" << quad_text(log10_abs);
    return;
  }
  ASSERT_EQ(field.find('*'), std::string::npos) << what;
  const std::size_t letter = field.find('E');
  const std::size_t at = letter != std::string::npos ? letter : field.find_first_of("+-", 1);
  ASSERT_NE(at, std::string::npos) << what << ": " << field;
  const quad mantissa = strtoflt128(field.substr(0, at).c_str(), nullptr);
  const int printed_exponent = std::stoi(field.substr(letter != std::string::npos ? at + 1 : at));
  quad want = powq(10, log10_abs - printed_exponent);
  if (negative) want = -want;
  EXPECT_LE(fabsq(mantissa - want), quad(0.5) * powq(10, -d) + quad(1e-12))
      << what << ": printed " << field << ", reference 10^" << quad_text(log10_abs);
}

inline void expect_e_of_value(const std::string& field, quad want, const std::string& what) {
  expect_e_field(field, log10q(fabsq(want)), want < 0, 6, what);
}
inline void expect_e_of_log(const std::string& field, quad ln_q, const std::string& what) {
  expect_e_field(field, ln_q / logq(10), false, 6, what);
}

}  // namespace qvk::thermo_test
