// Thermochemistry against an ideal-gas rigid-rotor harmonic-oscillator
// calculation written here from the textbook formulas (Sackur-Tetrode,
// rigid-rotor and oscillator partition functions; H = U + RT, G = H - TS)
// with the CODATA 1998 constants, compared in the printed unit; the block's
// layout against gfortran; imaginary and zero wavenumbers, linear rotors and
// the fatal case of a rotor without a moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_thermo.h"
#include "fd_models.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "support/fortran_oracle.h"
#include "thermo_reference.h"

namespace qvk {
namespace {

using namespace thermo_test;

// CODATA 1998.
constexpr double h_js = 6.62606876e-34, kb = 1.3806503e-23, na = 6.02214199e23, c_cms = 2.99792458e10;
constexpr double amu_kg = 1.66053873e-27, a0_m = 0.5291772083e-10, pi = 3.14159265358979323846;
constexpr double r_gas = kb * na;

struct rrho {
  double s, cv, h, g;  // J/(mol K), J/(mol K), kJ/mol, kJ/mol
};

rrho textbook(const std::vector<double>& freqs, double mass_amu, std::array<double, 3> moments, int sigma,
              bool linear, double t, double p, double spin = 0.0) {
  const double m = mass_amu * amu_kg;
  const double qt = std::pow(2.0 * pi * m * kb * t / (h_js * h_js), 1.5) * kb * t / p;
  double s = r_gas * (std::log(qt) + 2.5);
  double u = 1.5 * r_gas * t;
  double cv = 1.5 * r_gas;
  auto theta = [](double moment) { return h_js * h_js / (8.0 * pi * pi * moment * amu_kg * a0_m * a0_m * kb); };
  if (linear) {
    const double qr = t / (sigma * theta(moments[2]));
    s += r_gas * (std::log(qr) + 1.0);
    u += r_gas * t;
    cv += r_gas;
  } else {
    const double qr = std::sqrt(pi) / sigma *
                      std::sqrt(t * t * t / (theta(moments[0]) * theta(moments[1]) * theta(moments[2])));
    s += r_gas * (std::log(qr) + 1.5);
    u += 1.5 * r_gas * t;
    cv += 1.5 * r_gas;
  }
  for (double nu : freqs) {
    const double tv = h_js * c_cms * nu / kb;  // vibrational temperature [K]
    const double x = tv / t;
    s += r_gas * (x / std::expm1(x) - std::log(-std::expm1(-x)));
    cv += r_gas * x * x * std::exp(x) / (std::expm1(x) * std::expm1(x));
    u += r_gas * tv * (0.5 + 1.0 / std::expm1(x));
  }
  s += r_gas * std::log(2.0 * spin + 1.0);
  const double h = (u + r_gas * t) / 1000.0;
  return {s, cv, h, h - t * s / 1000.0};
}

// Principal moments [amu bohr^2] of a molecule lying in its principal frame.
std::array<double, 3> moments_of(const molecule_t& mol, double& mass) {
  mass = 0.0;
  std::array<double, 3> g{0, 0, 0};
  for (const auto& a : mol) {
    mass += a.mass;
    for (int k = 0; k < 3; ++k) g[static_cast<std::size_t>(k)] += a.mass * a.cartcoord[static_cast<std::size_t>(k)];
  }
  for (double& x : g) x /= mass;
  double t[3][3] = {};
  for (const auto& a : mol) {
    std::array<double, 3> r{};
    for (int k = 0; k < 3; ++k) r[static_cast<std::size_t>(k)] = a.cartcoord[static_cast<std::size_t>(k)] - g[static_cast<std::size_t>(k)];
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        t[i][j] += a.mass * ((i == j ? r2 : 0.0) - r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(j)]);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != j) {
        EXPECT_NEAR(t[i][j], 0.0, 1e-9);
      }
  std::array<double, 3> m{t[0][0], t[1][1], t[2][2]};
  std::sort(m.begin(), m.end());
  return m;
}

// The values of the printed block, by the label before the colon.
std::map<std::string, std::vector<double>> parse(const std::string& text) {
  std::map<std::string, std::vector<double>> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto c = line.find(':');
    if (c == std::string::npos || line.rfind("   ", 0) != 0) continue;
    std::string key = line.substr(0, c);
    key.erase(key.find_last_not_of(' ') + 1);
    key.erase(0, key.find_first_not_of(' '));
    std::istringstream nums(line.substr(c + 1));
    double x;
    while (nums >> x) v[key].push_back(x);
  }
  return v;
}

molecule_t water() {
  auto a = [](const char* s, double m, double x, double y, double z) {
    atom_rec r;
    r.symbol = s;
    r.mass = m;
    r.cartcoord = {x, y, z};
    return r;
  };
  return {a("O", 15.9949146221, 0, 0, -0.1241349), a("H", 1.007825032, 0, 1.4314220, 0.9850753),
          a("H", 1.007825032, 0, -1.4314220, 0.9850753)};
}

struct thermo_case {
  const char* name;
  molecule_t (*make)();
  int sigma;
  std::vector<double> freqs;
};
void PrintTo(const thermo_case& c, std::ostream* os) { *os << c.name; }

class Thermo : public ::testing::TestWithParam<thermo_case> {};

TEST_P(Thermo, AgreesWithRigidRotorHarmonicOscillator) {
  const auto& c = GetParam();
  double mass = 0.0;
  const auto moments = moments_of(c.make(), mass);
  std::ostringstream os;
  const tdvalues_rec td = get_tdvalues(0.0, -76.4, c.freqs, 298.15, 101325.0, os, mass * 1.6605387280149467e-27,
                                       moments, c.sigma, false, 0.0);
  const rrho want = textbook(c.freqs, mass, moments, c.sigma, false, 298.15, 101325.0);
  auto v = parse(os.str());
  ASSERT_EQ(v["Entropy  S [J/(Mol K)]"].size(), 1u) << os.str();
  EXPECT_NEAR(v["Entropy  S [J/(Mol K)]"][0], want.s, 0.01);
  EXPECT_NEAR(v["Cv [J/(mol*K)]"][0], want.cv, 0.01);
  EXPECT_NEAR(v["Enthalpy H [kJ/mol]"][0], want.h, 0.01);
  EXPECT_NEAR(v["Gibbs Enthalpy G [kJ/mol]"][0], want.g, 0.01);
  // The same at full precision, and the totals as the sums of their parts.
  EXPECT_NEAR(td.s_total, want.s, 1e-6 * want.s);
  EXPECT_NEAR(td.h_total, want.h, 1e-6 * want.h);
  EXPECT_NEAR(v["Symmetry number"][0], c.sigma, 0.0);
  const auto& s4 = v["Entropy  [J/(Mol K)]"];
  const auto& h3 = v["Enthalpy  [kJ/mol]"];
  const auto& cv3 = v["Cv [J/(mol*K)]"];
  ASSERT_EQ(s4.size(), 4u);
  ASSERT_EQ(h3.size(), 3u);
  ASSERT_EQ(cv3.size(), 4u);  // the total and the three contributions share the label
  EXPECT_NEAR(s4[0] + s4[1] + s4[2] + s4[3], v["Entropy  S [J/(Mol K)]"][0], 0.02);
  EXPECT_NEAR(h3[0] + h3[1] + h3[2], v["Enthalpy H [kJ/mol]"][0], 0.02);
  EXPECT_NEAR(cv3[1] + cv3[2] + cv3[3], cv3[0], 0.02);
  EXPECT_NEAR(cv3[1], 12.47, 1e-9);  // translation, J/(mol K)
  EXPECT_NEAR(cv3[2], 12.47, 1e-9);  // rotation of a non-linear molecule
  EXPECT_NEAR(h3[0], 2.5 * r_gas * 298.15 / 1000.0, 0.005);  // 3/2 RT + pV
  // Total energy = E_elec + G in hartree.
  EXPECT_NEAR(td.e_total - td.e_elec, td.g_total / 2625.4996394799, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Molecules, Thermo,
    ::testing::Values(thermo_case{"water", water, 2, {1595.0, 3657.0, 3756.0}},
                      thermo_case{"ammonia", ndtest::ammonia, 3, {950.0, 1628.0, 1628.0, 3337.0, 3444.0, 3444.0}},
                      thermo_case{"methane", ndtest::methane, 12,
                                  {1306.0, 1306.0, 1306.0, 1534.0, 1534.0, 2917.0, 3019.0, 3019.0, 3019.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThermoDetail, LinearRotorsAndSpin) {
  // CO2, sigma 2, spin 0.5: the rotor uses the first non-zero moment.
  const std::vector<double> freqs{667.0, 667.0, 1333.0, 2349.0};
  const double mass = 12.0 + 2 * 15.9949146221;
  const std::array<double, 3> moments{0.0, 154.1, 154.1};
  std::ostringstream os;
  const tdvalues_rec td =
      get_tdvalues(0.0, 0.0, freqs, 298.15, 101325.0, os, mass * 1.6605387280149467e-27, moments, 2, true, 0.5);
  const rrho want = textbook(freqs, mass, moments, 2, true, 298.15, 101325.0, 0.5);
  EXPECT_NEAR(td.s_total, want.s, 1e-6 * want.s);
  EXPECT_NEAR(td.cv_total, want.cv, 1e-6 * want.cv);
  EXPECT_NEAR(td.h_total, want.h, 1e-6 * want.h);
  EXPECT_NEAR(td.s_elec, r_gas * std::log(2.0), 1e-6);
  auto v = parse(os.str());
  ASSERT_EQ(v["Entropy  [J/(Mol K)]"].size(), 4u) << os.str();
  ASSERT_EQ(v["Cv [J/(mol*K)]"].size(), 4u);
  EXPECT_NEAR(v["Entropy  [J/(Mol K)]"][3], 5.76, 1e-9);
  EXPECT_NEAR(v["Cv [J/(mol*K)]"][2], 8.31, 1e-9);

  // H2: moments of 0.99 amu bohr^2 are moments all the same.
  std::ostringstream h2;
  const tdvalues_rec th = get_tdvalues(0.0, 0.0, std::vector<double>{4400.0}, 298.15, 101325.0, h2,
                                       2 * 1.007825032 * 1.6605387280149467e-27, {0.0, 0.9877, 0.9877}, 2, true, 0.0);
  const rrho wh = textbook({4400.0}, 2 * 1.007825032, {0.0, 0.9877, 0.9877}, 2, true, 298.15, 101325.0);
  EXPECT_NEAR(th.s_total, wh.s, 1e-6 * wh.s);
  EXPECT_NE(h2.str().find(" Thermochemical data"), std::string::npos);
}

TEST(ThermoDetail, ImaginaryZeroAndNoWavenumbers) {
  const std::array<double, 3> moments{2.2, 4.1, 6.3};
  const double mass = 18.0 * 1.6605387280149467e-27;
  auto run = [&](const std::vector<double>& f, std::string* text = nullptr) {
    std::ostringstream os;
    const tdvalues_rec td = get_tdvalues(0.0, 0.0, f, 298.15, 101325.0, os, mass, moments, 2, false, 0.0);
    if (text) *text = os.str();
    return td;
  };
  const tdvalues_rec base = run({1600.0, 3700.0});
  std::string text;
  const tdvalues_rec imag = run({1600.0, -500.0, 3700.0, 0.0}, &text);
  const tdvalues_rec real = run({1600.0, 500.0, 3700.0});
  EXPECT_DOUBLE_EQ(imag.s_vib, base.s_vib);
  EXPECT_DOUBLE_EQ(imag.cv_vib, base.cv_vib);
  EXPECT_DOUBLE_EQ(imag.q_vib_v0, base.q_vib_v0);
  EXPECT_NEAR(imag.h_vib, real.h_vib, 1e-12);
  std::size_t boxes = 0;
  for (auto p = text.find("Imaginary frequency found !"); p != std::string::npos;
       p = text.find("Imaginary frequency found !", p + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(text.find("NaN"), std::string::npos);
  EXPECT_EQ(text.find("Inf"), std::string::npos);

  const tdvalues_rec none = run({});
  EXPECT_EQ(none.q_vib_v0, 1.0);
  EXPECT_EQ(none.q_vib_bottom, 1.0);
  EXPECT_EQ(none.s_vib, 0.0);
  EXPECT_EQ(none.cv_vib, 0.0);
  EXPECT_EQ(none.h_vib, 0.0);
  EXPECT_EQ(none.nfreq, 0);

  std::ostringstream cold;
  get_tdvalues(0.0, 0.0, std::vector<double>{1000.0}, 0.0, 101325.0, cold, mass, moments, 2, false, 0.0);
  EXPECT_EQ(cold.str().find(" Thermochemical data"), std::string::npos);
  EXPECT_NE(cold.str().find("temperature and pressure must be positive"), std::string::npos);
}

// The log10 of a number in an E field of the report: "0.141868-570" (three
// exponent digits, no letter) or "0.783445E+32"; NaN for asterisks.
double log10_of_e_field(std::string f) {
  f.erase(0, f.find_first_not_of(' '));
  if (f.empty() || f.find('*') != std::string::npos) return std::nan("");
  std::size_t at = f.find('E');
  std::size_t exp_at = at == std::string::npos ? f.find_last_of("+-") : at + 1;
  if (at == std::string::npos) at = exp_at;
  return std::log10(std::stod(f.substr(0, at))) + std::stod(f.substr(exp_at));
}

// The 15-column fields after the colon of the first line that begins with `label`.
std::vector<std::string> fields_of(const std::string& text, const std::string& label, int nth = 1) {
  std::istringstream in(text);
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(label, 0) != 0 || ++seen != nth) continue;
    std::vector<std::string> f;
    for (std::size_t c = line.find(':') + 1; c + 15 <= line.size(); c += 15) f.push_back(line.substr(c, 15));
    return f;
  }
  return {};
}

struct big_case {
  std::vector<double> freqs;  // [cm^-1]
  double mass = 0.0;          // [amu]
  std::array<double, 3> moments{};  // [amu bohr^2]
};

// The 150-atom C1 case of bench/large_case.py, kept in tests/data/thermo.
big_case large_c1_150() {
  big_case c;
  std::ifstream in(std::string(QVK_SOURCE_DIR) + "/tests/data/thermo/large_c1_150.txt");
  std::string word;
  while (in >> word) {
    if (word[0] == '#') {
      std::getline(in, word);
    } else if (word == "mass") {
      in >> c.mass;
    } else if (word == "moments") {
      in >> c.moments[0] >> c.moments[1] >> c.moments[2];
    } else if (word == "wavenumbers") {
      std::size_t n = 0;
      in >> n;
      c.freqs.resize(n);
      for (double& v : c.freqs) in >> v;
    }
  }
  return c;
}

// Benzene: the 30 fundamentals of the gas (degenerate ones twice), C-C
// 1.397 and C-H 1.084 Angstrom: moments 88.87, 88.87 and 177.74 amu A^2.
big_case benzene() {
  big_case c;
  for (double v : {3062.0, 993.0, 1350.0, 673.0, 3068.0, 1010.0, 990.0, 707.0, 1310.0, 1150.0}) c.freqs.push_back(v);
  for (double v : {847.0, 3063.0, 1486.0, 1038.0, 3047.0, 1596.0, 1178.0, 606.0, 967.0, 398.0}) {
    c.freqs.push_back(v);
    c.freqs.push_back(v);
  }
  c.mass = 6 * 12.0 + 6 * 1.007825032;
  const double a2 = 0.5291772083 * 0.5291772083;  // A^2 per bohr^2
  const double iz = (6 * 12.0 * 1.397 * 1.397 + 6 * 1.007825032 * 2.481 * 2.481) / a2;
  c.moments = {iz / 2, iz / 2, iz};
  return c;
}

// ln Q(v=0) of the ideal gas from the textbook formulas, and ZPE/(RT) with
// the zero-point energy summed in J/mol: ln Q(bottom) = ln Q(v=0) - ZPE/(RT).
struct ln_q {
  double trans, rot, vib_v0, zpe_rt;
};
ln_q textbook_ln_q(const big_case& c, int sigma, double t, double p) {
  const double m = c.mass * amu_kg;
  ln_q q{};
  q.trans = 1.5 * std::log(2.0 * pi * m * kb * t / (h_js * h_js)) + std::log(kb * t / p);
  auto theta = [](double moment) { return h_js * h_js / (8.0 * pi * pi * moment * amu_kg * a0_m * a0_m * kb); };
  q.rot = std::log(std::sqrt(pi) / sigma) +
          0.5 * (3.0 * std::log(t) - std::log(theta(c.moments[0])) - std::log(theta(c.moments[1])) -
                 std::log(theta(c.moments[2])));
  double zpe = 0.0;  // [J/mol]
  for (double nu : c.freqs) {
    const double x = h_js * c_cms * nu / (kb * t);
    q.vib_v0 -= std::log(-std::expm1(-x));
    zpe += 0.5 * h_js * c_cms * nu * na;
  }
  q.zpe_rt = zpe / (r_gas * t);
  return q;
}

// A molecule whose zero-point energy is far above RT: the partition
// function from the bottom of the well lies below the smallest double (the
// 150-atom case at room temperature, benzene at 20 K and at the 0.01 K the
// menu still takes), or the one from v = 0 above the largest (the 150-atom
// case at 100000 K).  Every ln(Q) stays finite and right, and the partition
// functions print as their E15.6 field holds them.
TEST(ThermoDetail, LogarithmsOfPartitionFunctionsAtAnySizeAndTemperature) {
  struct size_case {
    const char* name;
    big_case (*make)();
    int sigma;
    double t;
  };
  const size_case cases[] = {
      {"150 atoms at 298.15 K", large_c1_150, 1, 298.15},
      {"benzene at 20 K", benzene, 12, 20.0},
      {"benzene at 0.01 K", benzene, 12, 0.01},
      {"150 atoms at 100000 K", large_c1_150, 1, 1.0e5},
  };
  for (const size_case& sc : cases) {
    SCOPED_TRACE(sc.name);
    const big_case c = sc.make();
    ASSERT_FALSE(c.freqs.empty());
    std::ostringstream os;
    get_tdvalues(0.0, -1000.0, c.freqs, sc.t, 101325.0, os, c.mass * 1.6605387280149467e-27, c.moments, sc.sigma,
                 false, 0.0);
    const std::string text = os.str();
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(lower.find("inf"), std::string::npos) << text;
    EXPECT_EQ(lower.find("nan"), std::string::npos) << text;

    const ln_q want = textbook_ln_q(c, sc.sigma, sc.t, 101325.0);
    const double want_v0 = want.trans + want.rot + want.vib_v0;
    const double want_bottom = want_v0 - want.zpe_rt;
    auto v = parse(text);
    const auto& bottom = v["ln(Q(bottom))"];
    const auto& v0 = v["ln(Q(v=0))"];
    ASSERT_EQ(bottom.size(), 4u) << text;  // the total, then translation, rotation, vibration
    ASSERT_EQ(v0.size(), 4u) << text;
    // E15.6: six significant digits, so half a unit of the sixth.
    auto e_half_unit = [](double x) { return 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(x))) - 5.0) * 1.001; };
    EXPECT_NEAR(bottom[0], want_bottom, e_half_unit(want_bottom)) << text;
    EXPECT_NEAR(v0[0], want_v0, e_half_unit(want_v0)) << text;
    EXPECT_NEAR(bottom[1], want.trans, 1e-6);
    EXPECT_NEAR(bottom[2], want.rot, 1e-6);
    EXPECT_NEAR(bottom[3], want.vib_v0 - want.zpe_rt, 1e-9 * want.zpe_rt + 2e-6);
    EXPECT_NEAR(v0[3], want.vib_v0, 1e-9 * want.zpe_rt + 2e-6);

    // The partition functions: the total and the vibration column.
    auto expect_field = [&](const std::string& field, double ln_value) {
      const double l10 = ln_value / std::log(10.0);
      if (std::abs(l10) >= 999.0) {
        EXPECT_EQ(field, std::string(15, '*')) << text;  // beyond what E15.6 can hold
      } else {
        EXPECT_NEAR(log10_of_e_field(field), l10, 1e-6) << field;
      }
    };
    const auto total_bottom = fields_of(text, "   Partition function (bottom)", 1);
    const auto total_v0 = fields_of(text, "   Partition function (v=0)", 1);
    const auto parts_bottom = fields_of(text, "   Partition function (bottom)", 2);
    const auto parts_v0 = fields_of(text, "   Partition function (v=0)", 2);
    ASSERT_EQ(total_bottom.size(), 1u);
    ASSERT_EQ(parts_bottom.size(), 3u);
    expect_field(total_bottom[0], want_bottom);
    expect_field(total_v0[0], want_v0);
    expect_field(parts_bottom[2], want.vib_v0 - want.zpe_rt);
    expect_field(parts_v0[2], want.vib_v0);
  }
}

// ---- every printed value against a reference in quadruple precision ----------------------

// Every number of the block that get_tdvalues printed for `c`, against the
// reference; no NaN or Infinity anywhere.
void expect_block(const thermo_setting& c, const std::string& name) {
  SCOPED_TRACE(name);
  std::ostringstream os;
  get_tdvalues(0.0, c.e_elec, c.freqs, c.t, c.p, os, c.mass_kg, c.moments, c.sigma, c.linear, c.spin);
  const std::string text = os.str();
  ASSERT_EQ(text.find("NaN"), std::string::npos) << text;
  ASSERT_EQ(text.find("Inf"), std::string::npos) << text;
  const quad_block b = quad_reference(c);
  auto fields = [&](const std::string& label, int nth, std::size_t n, int w) {
    std::istringstream in(text);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(label, 0) != 0 || ++seen != nth) continue;
      std::vector<std::string> f;
      for (std::size_t col = line.find(':') + 1; col + static_cast<std::size_t>(w) <= line.size(); col += static_cast<std::size_t>(w))
        f.push_back(line.substr(col, static_cast<std::size_t>(w)));
      EXPECT_EQ(f.size(), n) << line;
      f.resize(n);
      return f;
    }
    ADD_FAILURE() << "no line " << label << " (" << nth << ")\n" << text;
    return std::vector<std::string>(n);
  };
  const std::string qb = "   Partition function (bottom)", qv = "   Partition function (v=0)", lb = "   ln(Q(bottom))",
                    lv = "   ln(Q(v=0))", cv = "   Cv [J/(mol*K)]";
  EXPECT_EQ(fields("   Symmetry number", 1, 1, 15)[0], fwrite("(I15)", {c.sigma}).substr(0, 15));
  expect_f_field(fields("   Temperature  [K]", 1, 1, 15)[0], c.t, 15, 2, "T");
  expect_f_field(fields("   Pressure  [Pa]", 1, 1, 15)[0], c.p, 15, 2, "p");
  expect_f_field(fields("   Total spin quantum number", 1, 1, 15)[0], c.spin, 15, 2, "spin");
  expect_e_of_log(fields(qb, 1, 1, 15)[0], b.ln_q_bottom, "Q(bottom)");
  expect_e_of_log(fields(qv, 1, 1, 15)[0], b.ln_q_v0, "Q(v=0)");
  expect_e_of_value(fields(lb, 1, 1, 15)[0], b.ln_q_bottom, "ln Q(bottom)");
  expect_e_of_value(fields(lv, 1, 1, 15)[0], b.ln_q_v0, "ln Q(v=0)");
  expect_f_field(fields("   Entropy  S [J/(Mol K)]", 1, 1, 15)[0], b.s_total, 15, 2, "S");
  expect_f_field(fields("   Enthalpy H [kJ/mol]", 1, 1, 15)[0], b.h_total, 15, 2, "H");
  expect_f_field(fields(cv, 1, 1, 15)[0], b.cv_total, 15, 2, "Cv");
  expect_f_field(fields("   Gibbs Enthalpy G [kJ/mol]", 1, 1, 15)[0], b.g_total, 15, 2, "G");
  expect_f_field(fields("   Electronic Energy  [Hartree]", 1, 1, 20)[0], c.e_elec, 20, 10, "E(elec)");
  expect_f_field(fields("   Total Energy  [Hartree]", 1, 1, 20)[0], b.e_total, 20, 10, "E(total)");
  const auto s4 = fields("   Entropy  [J/(Mol K)]", 1, 4, 15);
  const quad s_want[] = {b.s_trans, b.s_rot, b.s_vib, b.s_elec};
  const auto h3 = fields("   Enthalpy  [kJ/mol]", 1, 3, 15);
  const quad h_want[] = {b.h_trans, b.h_rot, b.h_vib};
  const auto cv3 = fields(cv, 2, 3, 15);
  const quad cv_want[] = {b.cv_trans, b.cv_rot, b.cv_vib};
  const auto qb3 = fields(qb, 2, 3, 15), qv3 = fields(qv, 2, 3, 15), lb3 = fields(lb, 2, 3, 15), lv3 = fields(lv, 2, 3, 15);
  const quad lb_want[] = {b.ln_q_trans, b.ln_q_rot, b.ln_q_vib_bottom};
  const quad lv_want[] = {b.ln_q_trans, b.ln_q_rot, b.ln_q_vib_v0};
  const char* part[] = {"translation", "rotation", "vibration", "electronic"};
  for (std::size_t i = 0; i < 4; ++i) expect_f_field(s4[i], s_want[i], 15, 2, std::string("S ") + part[i]);
  for (std::size_t i = 0; i < 3; ++i) {
    expect_f_field(h3[i], h_want[i], 15, 2, std::string("H ") + part[i]);
    expect_f_field(cv3[i], cv_want[i], 15, 2, std::string("Cv ") + part[i]);
    expect_e_of_log(qb3[i], lb_want[i], std::string("Q(bottom) ") + part[i]);
    expect_e_of_log(qv3[i], lv_want[i], std::string("Q(v=0) ") + part[i]);
    expect_f_field(lb3[i], lb_want[i], 15, 6, std::string("ln Q(bottom) ") + part[i]);
    expect_f_field(lv3[i], lv_want[i], 15, 6, std::string("ln Q(v=0) ") + part[i]);
  }
}

// The three molecules of the sweeps: water, carbon dioxide (linear, spin
// 1/2 for an electronic entropy) and the 150-atom C1 case.
thermo_setting water_setting() {
  thermo_setting c;
  double mass = 0.0;
  c.moments = moments_of(water(), mass);
  c.mass_kg = mass * 1.6605387280149467e-27;
  c.freqs = {1595.0, 3657.0, 3756.0};
  c.sigma = 2;
  c.e_elec = -76.4123456789;
  return c;
}
thermo_setting co2_setting() {
  thermo_setting c;
  c.freqs = {667.0, 667.0, 1333.0, 2349.0};
  c.mass_kg = (12.0 + 2 * 15.9949146221) * 1.6605387280149467e-27;
  c.moments = {0.0, 154.1, 154.1};
  c.sigma = 2;
  c.linear = true;
  c.spin = 0.5;
  c.e_elec = -188.5876543210;
  return c;
}
thermo_setting large_setting() {
  const big_case b = large_c1_150();
  thermo_setting c;
  c.freqs = b.freqs;
  c.mass_kg = b.mass * 1.6605387280149467e-27;
  c.moments = b.moments;
  c.e_elec = -5234.9876543210;
  return c;
}

// Temperatures from `lo` to `hi`, n of them, evenly spaced in ln T.
std::vector<double> temperatures(double lo, double hi, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(lo * std::pow(hi / lo, i / (n - 1.0)));
  return t;
}

// The temperature at which f(T) (falling with T) crosses `level`, by bisection in ln T.
template <class F>
double crossing(F f, double level, double lo, double hi) {
  for (int i = 0; i < 40; ++i) {
    const double mid = std::sqrt(lo * hi);
    (f(mid) > level ? lo : hi) = mid;
  }
  return lo;
}

// A mode whose reduced energy x = hc nu/(kT) passes 690 to 745: its heat
// capacity term x^2 e^x/(e^x - 1)^2 had e^x finite while x^2 e^x and
// (e^x - 1)^2 were not (NaN from 697 on), and its factor of the partition
// function from the bottom of the well turns subnormal.  Each molecule's
// lowest and highest mode is swept through the band.
TEST(ThermoPrecision, ModesFreezingOutInEveryPrintedDigit) {
  const double hc_k = 1.986445440437412e-23 / 1.3806503e-23;  // [cm K]
  for (const thermo_setting& base : {water_setting(), co2_setting(), large_setting()}) {
    const double lowest = *std::min_element(base.freqs.begin(), base.freqs.end());
    const double highest = *std::max_element(base.freqs.begin(), base.freqs.end());
    for (double nu : {lowest, highest})
      for (double t : temperatures(hc_k * nu / 745.0, hc_k * nu / 690.0, 41)) {
        thermo_setting c = base;
        c.t = t;
        expect_block(c, std::to_string(base.freqs.size()) + " modes, x of " + std::to_string(nu) + " cm-1 at T " +
                            std::to_string(t));
      }
  }
}

// Where a partition function or one of its factors leaves the normal
// doubles while the printed total is one: ln q(vib, bottom) of the 150-atom
// case from -760 to -700 (its product was subnormal and the total lost its
// digits: 9.5 % off at 502 K), the total from the bottom near -708, and the
// vibrational q(v=0) crossing the largest double at high temperature.
// Swept finely around each crossing, found here from the reference.
TEST(ThermoPrecision, PartitionFunctionsBeyondTheDoublesInEveryPrintedDigit) {
  const thermo_setting base = large_setting();
  auto ln_at = [&](quad quad_block::*field) {
    return [&base, field](double t) {
      thermo_setting c = base;
      c.t = t;
      return static_cast<double>(quad_reference(c).*field);
    };
  };
  // ln q falls (bottom: rises with T, so its negative falls; v=0 rises, likewise).
  auto neg = [](auto f) { return [f](double t) { return -f(t); }; };
  struct band {
    const char* name;
    std::function<double(double)> f;  // falling with T
    double from, to;                  // of f
  };
  const band bands[] = {
      {"vibration, bottom", neg(ln_at(&quad_block::ln_q_vib_bottom)), 760.0, 700.0},
      {"total, bottom", neg(ln_at(&quad_block::ln_q_bottom)), 720.0, 700.0},
      {"vibration, v=0", neg(ln_at(&quad_block::ln_q_vib_v0)), -700.0, -720.0},
  };
  for (const band& bd : bands) {
    const double t0 = crossing(bd.f, bd.from, 1.0, 1.0e5), t1 = crossing(bd.f, bd.to, 1.0, 1.0e5);
    for (double t : temperatures(std::min(t0, t1), std::max(t0, t1), 61)) {
      thermo_setting c = base;
      c.t = t;
      expect_block(c, std::string(bd.name) + " at T " + std::to_string(t));
    }
  }
}

// Every decade from 0.01 K, the lowest temperature QVK takes, to 1e5 K, at
// three pressures: 1 Pa, the standard atmosphere and 2.5e7 Pa (a
// translational term that ignored the pressure fails at the two others).
TEST(ThermoPrecision, DecadesOfTemperatureAndPressureInEveryPrintedDigit) {
  for (const thermo_setting& base : {water_setting(), co2_setting(), large_setting()})
    for (double p : {1.0, 101325.0, 2.5e7})
      for (double t : temperatures(0.01, 1.0e5, 29)) {
        thermo_setting c = base;
        c.t = t;
        c.p = p;
        expect_block(c, std::to_string(base.freqs.size()) + " modes at T " + std::to_string(t) + ", p " +
                            std::to_string(p));
      }
}

TEST(ThermoDetail, RotorWithoutMomentIsFatalInBothStreams) {
  const auto report = std::filesystem::temp_directory_path() / ("qvk_thermo_fatal_" + std::to_string(::getpid()));
  std::filesystem::remove(report);
  EXPECT_EXIT(
      {
        ndtest::to_stderr();
        std::ofstream out(report);
        register_report(&out);
        get_tdvalues(0.0, 0.0, std::vector<double>{1000.0}, 298.15, 101325.0, out, 1e-26, {0.0, 0.0, 0.0}, 1, true,
                     0.0);
      },
      ::testing::ExitedWithCode(1), "Found two zero entries for moments of inertia");
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Found two zero entries for moments of inertia"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find(" Thermochemical data"), std::string::npos);
  std::filesystem::remove(report);
}

// The block's layout: a gfortran program writes the same record with the
// same edit descriptors.  An electronic energy of 0 was never read: its
// line and the total energy's say "not known" in the number's field, and
// one line tells where to give it; every other line stays as it is.
TEST(ThermoDetail, BlockLayoutAgainstFortran) {
  QVK_REQUIRE_GFORTRAN();
  struct energy_case {
    const char* name;
    double e_elec;
    double e_total;
    const char* fortran;  // the statements of the two energy lines and what follows them
  };
  const energy_case cases[] = {
      {"known", -76.4123456789, -76.3997,
       "write(*,'(''   Electronic Energy  [Hartree] :'',F20.10)') -76.4123456789d0\n"
       "write(*,'(''   Total Energy  [Hartree]      :'',F20.10)') -76.3997d0\n"},
      {"not known", 0.0, 0.0241,
       "write(*,'(''   Electronic Energy  [Hartree] :'',A20)') 'not known'\n"
       "write(*,'(''   Total Energy  [Hartree]      :'',A20)') 'not known'\n"
       "write(*,'(3X,A)') 'Electronic energy not known: give it in Hartree on the line "
       "\"$total electronic energy\" of qvk_control'\n"},
  };
  for (const energy_case& c : cases) {
    SCOPED_TRACE(c.name);
    tdvalues_rec td;
    td.temp = 298.15;
    td.press = 101325.0;
    td.q_bottom = 1.2345678e-5;
    td.q_v0 = 6789.125;
    td.s_total = 188.834567;
    td.h_total = 63.1249;
    td.cv_total = 25.3456;
    td.g_total = 6.8125;
    td.e_elec = c.e_elec;
    td.e_total = c.e_total;
    td.s_trans = 144.8;
    td.s_rot = 43.9;
    td.s_vib = 0.13;
    td.s_elec = 5.763;
    td.h_trans = 6.197;
    td.h_rot = 3.718;
    td.h_vib = 53.2;
    td.cv_trans = 12.471708217704146;
    td.cv_rot = 12.471708217704146;
    td.cv_vib = 0.4;
    td.q_trans = 3.0e6;
    td.q_rot = 43.5;
    td.q_vib_bottom = 9.4e-11;
    td.q_vib_v0 = 1.0012;
    // The logarithms as get_tdvalues keeps them beside the products.
    td.ln_q_bottom = std::log(td.q_bottom);
    td.ln_q_v0 = std::log(td.q_v0);
    td.ln_q_trans = std::log(td.q_trans);
    td.ln_q_rot = std::log(td.q_rot);
    td.ln_q_vib_bottom = std::log(td.q_vib_bottom);
    td.ln_q_vib_v0 = std::log(td.q_vib_v0);
    std::ostringstream os;
    print_tdvalues(td, 2, 0.5, os);

    auto r = [](double x) { return test::fortran_real(x); };
    std::string src = "program td\nimplicit none\n";
    src += "write(*,'(a)') ''\n";
    src += "write(*,'('' Thermochemical data'')')\n";
    src += "write(*,'('' -------------------'')')\n";
    src += "write(*,'(''   Symmetry number              :'',i15)') 2\n";
    src += "write(*,'(''   Temperature  [K]             :'',F15.2)') " + r(td.temp) + "\n";
    src += "write(*,'(''   Pressure  [Pa]               :'',F15.2)') " + r(td.press) + "\n";
    src += "write(*,'(''   Total spin quantum number    :'',F15.2)') " + r(0.5) + "\n";
    src += "write(*,'(''   Partition function (bottom)  :'',E15.6)') " + r(td.q_bottom) + "\n";
    src += "write(*,'(''   Partition function (v=0)     :'',E15.6)') " + r(td.q_v0) + "\n";
    src += "write(*,'(''   ln(Q(bottom))                :'',E15.6)') log(" + r(td.q_bottom) + ")\n";
    src += "write(*,'(''   ln(Q(v=0))                   :'',E15.6)') log(" + r(td.q_v0) + ")\n";
    src += "write(*,'(''   Entropy  S [J/(Mol K)]       :'',F15.2)') " + r(td.s_total) + "\n";
    src += "write(*,'(''   Enthalpy H [kJ/mol]          :'',F15.2)') " + r(td.h_total) + "\n";
    src += "write(*,'(''   Cv [J/(mol*K)]               :'',F15.2)') " + r(td.cv_total) + "\n";
    src += "write(*,'(''   Gibbs Enthalpy G [kJ/mol]    :'',F15.2)') " + r(td.g_total) + "\n";
    src += c.fortran;
    src += "write(*,'(a)') ''\n";
    src += "write(*,*) '   NOTE: * H and G do NOT contain <E_elec> !'\n";
    src += "write(*,*) '             (only the Total Energy contains everything) '\n";
    src += "write(*,*) '         * H contains the ZPE!'\n";
    src += "write(*,*) '         * the electronic contribution to S is the spin-only value!'\n";
    src += "write(*,'(a)') ''\n";
    src += "write(*,'(''  Contributions                 :    translation       rotation      vibration     "
           "electronic'')')\n";
    src += "write(*,'(''   Entropy  [J/(Mol K)]         :'',4F15.2)') " + r(td.s_trans) + ", " + r(td.s_rot) + ", " +
           r(td.s_vib) + ", " + r(td.s_elec) + "\n";
    src += "write(*,'(''   Enthalpy  [kJ/mol]           :'',3F15.2)') " + r(td.h_trans) + ", " + r(td.h_rot) + ", " +
           r(td.h_vib) + "\n";
    src += "write(*,'(''   Cv [J/(mol*K)]               :'',3F15.2)') " + r(td.cv_trans) + ", " + r(td.cv_rot) +
           ", " + r(td.cv_vib) + "\n";
    src += "write(*,'(''   Partition function (bottom)  :'',3E15.6)') " + r(td.q_trans) + ", " + r(td.q_rot) + ", " +
           r(td.q_vib_bottom) + "\n";
    src += "write(*,'(''   Partition function (v=0)     :'',3E15.6)') " + r(td.q_trans) + ", " + r(td.q_rot) + ", " +
           r(td.q_vib_v0) + "\n";
    src += "write(*,'(''   ln(Q(bottom))                :'',3F15.6)') log(" + r(td.q_trans) + "), log(" + r(td.q_rot) +
           "), log(" + r(td.q_vib_bottom) + ")\n";
    src += "write(*,'(''   ln(Q(v=0))                   :'',3F15.6)') log(" + r(td.q_trans) + "), log(" + r(td.q_rot) +
           "), log(" + r(td.q_vib_v0) + ")\n";
    src += "write(*,'(a)') ''\n";
    src += "end program td\n";
    const auto run = test::run_fortran(src);
    ASSERT_TRUE(run.ok) << run.diagnostics;
    EXPECT_EQ(os.str(), run.output);
  }
}

}  // namespace
}  // namespace qvk
