// Raman optical activity in qvk, end to end on the chiral, twisted H2O2 of
// the fixture generator analysed in C1 (its G' and A linear in the
// coordinates): every number of the optical-activity tables against an
// independent numpy evaluation of the invariants, right-minus-left
// differences, circular intensity differences and frequency factors, for
// the static and a dynamic case; the mirror-image data; the static
// headings; the intensities-only mode against the full analysis; the
// refusal outside C1 is in test_qvk_startup.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "test_qvk_oracle.h"

namespace qvk::runtest {
namespace {

// argv: tools directory, output directory, JSON options of qvkfix.make_fixture
// ("exact_modes" among them, as in test_qvk_oracle.h) plus "atensor_0" (every beta(A)^2
// zero), "temp" (of the Boltzmann factors, K) and "gten_trace" (a mean
// value given to both G').  Writes the fixture and, in
// roa.txt, per laser frequency and mode the rows of the six tables
// ("raman", "roa", "conv", "rl_l", "cid_l", "rl_nl", "cid_nl": mode number,
// wavenumber, the printed values) and per frequency a "head" line with the
// frequency and the wavelength.
const char* roa_oracle = R"PY(
import json, math, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfix

outdir, opts = sys.argv[2], json.loads(sys.argv[3])
atensor_0 = opts.pop("atensor_0", False)
T = opts.pop("temp", 298.15)
gten_trace = opts.pop("gten_trace", 0.0)
if gten_trace:
    # The generator's G' is traceless; the triple product of the bonds
    # O1-H1, O1-O2 and O2-H2 (a pseudoscalar that tells the two mirror
    # images apart) times the unit tensor gives it a mean value.
    plain_gten = qvkfix._gten_model
    def gten_with_trace(x, syms, g, h):
        tau = (x[2] - x[0]) @ np.cross(x[1] - x[0], x[3] - x[1])
        return plain_gten(x, syms, g, h) + gten_trace * g * tau * np.eye(3)
    qvkfix._gten_model = gten_with_trace
fx = qvkfix.build_fixture(**opts)
qvkfix.write_fixture(outdir, fx)

model = fx.model
masses = np.array([qvkfix.MASSES[s] for s in fx.symbols])
mw = np.repeat(masses, 3)
lam, vec = np.linalg.eigh(model.hessian / np.sqrt(np.outer(mw, mw)))
lam, vec = lam[6:], vec[:, 6:]
wn = np.sign(lam) * np.sqrt(np.abs(lam)) * 5140.48714798366
X = vec / np.sqrt(mw)[:, None]

# Atomic units along mass-weighted coordinates with the mass in electron masses.
sqrt_amu_me = 42.69529809043858
c_au = 137.0359895
K = 4.0 / c_au
eps = np.zeros((3, 3, 3))
eps[0, 1, 2] = eps[1, 2, 0] = eps[2, 0, 1] = 1.0
eps[0, 2, 1] = eps[2, 1, 0] = eps[1, 0, 2] = -1.0
F_a4 = 142.9435272216797     # a.u. -> Angstrom^4/amu (single-precision value)
F_e6 = 1043109.4375          # the *E6 scale
F_e13 = 19590146048.0        # the *E13 scale
w = wn / 219474.63123233212  # mode frequencies [hartree]

out = []
for f, om in enumerate(fx.omegas):
    gs = fx.g_scales[f] * model.oa_scale
    alpha = np.einsum("abk,km->mab", model.pol_jac, X) * model.pol_factor(om) / sqrt_amu_me
    gl = np.einsum("abk,km->mab", model.glao_jac, X) * model.g_factor(om) * gs / sqrt_amu_me
    gn = np.einsum("abk,km->mab", model.gao_jac, X) * model.g_factor(om) * gs / sqrt_amu_me
    A = np.einsum("abck,km->mabc", model.aten_jac, X) * model.a_factor(om) * model.oa_scale / sqrt_amu_me
    out.append("head %r %r" % (om, 45.5633544921875 / om if om != 0 else float("inf")))
    for m in range(len(wn)):
        al = alpha[m]
        a = np.trace(al) / 3.0
        b = 0.5 * (3.0 * np.sum(al * al) - np.trace(al) ** 2)
        ram = 45.0 * a * a + 7.0 * b
        dep = 6.0 * b / ram if ram > 0 else 0.0
        def inv(g):
            return np.trace(g) / 3.0, 0.5 * (3.0 * np.sum(al * g) - np.trace(al) * np.trace(g))
        g_l, bg_l = inv(gl[m])
        g_n, bg_n = inv(gn[m])
        ba = 0.0 if atensor_0 else 0.5 * om * np.einsum("ij,ikl,klj->", al, eps, A[m])
        def rl(bg, g):
            return [(6 * bg - 2 * ba) * K, (7 * bg + 45 * a * g + ba) * K, (4 * bg + 180 * a * g - 4 * ba) * K,
                    (24 * bg + 8 * ba) * K]
        def cids(d):
            ints = [dep * ram, ram, 2 * ram, 2 * ram]
            return [x / (2.0 * i) if i > 0 else 0.0 for x, i in zip(d, ints)]
        conver = om * (om - w[m]) ** 3 / (w[m] * 180.0 * c_au ** 3)
        boltz = 1.0 - math.exp(-w[m] * 315774.65 / T)
        rl_l, rl_n = rl(bg_l, g_l), rl(bg_n, g_n)
        head = "%d %r" % (m + 1, wn[m])
        rows = {
            "raman": [a * a * F_a4, b * F_a4, ram * F_a4, ram * dep * F_a4, 2 * ram * F_a4, dep],
            "roa": [a * g_l * F_e6, a * g_n * F_e6, bg_l * F_e6, bg_n * F_e6, ba * F_e6],
            "conv": [conver * F_e13, boltz],
            "rl_l": [x * F_a4 for x in rl_l],
            "cid_l": [x * 1000.0 for x in cids(rl_l)],
            "rl_nl": [x * F_a4 for x in rl_n],
            "cid_nl": [x * 1000.0 for x in cids(rl_n)],
        }
        for name, vals in rows.items():
            out.append(name + " " + head + " " + " ".join(repr(float(v)) for v in vals))
with open(outdir + "/roa.txt", "w") as f:
    f.write("\n".join(out) + "\n")
)PY";

bool make_roa_fixture(const fs::path& dir, const std::string& options_json) {
  return run_program({python(), "-c", roa_oracle, std::string(QVK_SOURCE_DIR) + "/tests/tools", dir.string(),
                      options_json}) == 0;
}

// One printed number and the unit of its last digit.
struct printed {
  std::string text;
  double value = 0.0;
  double unit = 0.0;
};

std::vector<printed> tokens(const std::string& line) {
  std::vector<printed> v;
  std::istringstream in(line);
  for (std::string t; in >> t;) {
    printed p;
    p.text = t;
    p.value = std::stod(t);
    const auto dot = t.find('.');
    p.unit = dot == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(t.size() - dot - 1));
    v.push_back(p);
  }
  return v;
}

// The optical-activity tables of qvk.out, per laser frequency (in order):
// the heading line and, per table name, the rows split into numbers.
struct roa_block {
  std::string heading;
  std::map<std::string, std::vector<std::vector<printed>>> tables;
};

std::vector<roa_block> roa_blocks(const std::string& report) {
  // Column headers that open each table, in the order of the report.
  static const std::pair<const char*, const char*> headers[] = {
      {"raman", " Mode  Freq.     Alpha**2   Beta(a)**2"},
      {"roa", " Mode   Freq.     a*Gm("},
      {"conv", " Mode  Freq.     ConverFac(*E13)   BoltzFac"},
      {"rl_l", "  Mode   Frequency     DELTApar"},
      {"cid_l", "  Mode   Frequency      CID(par)"},
      {"rl_nl", "  Mode   Frequency     DELTApar"},
      {"cid_nl", "  Mode   Frequency      CID(par)"},
  };
  std::vector<roa_block> out;
  const auto lines = lines_of(report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("  Raman Optical Activity properties for freq.", 0) != 0) continue;
    roa_block b;
    b.heading = lines[i];
    std::size_t j = i;
    for (const auto& [name, header] : headers) {
      while (j < lines.size() && lines[j].rfind(header, 0) != 0) ++j;
      for (j += 2; j < lines.size() && !lines[j].empty(); ++j) b.tables[name].push_back(tokens(lines[j]));
    }
    out.push_back(b);
    i = j;
  }
  return out;
}

struct roa_expect {
  std::vector<std::pair<double, double>> heads;  // frequency [hartree], wavelength [nm]
  // [frequency][table][mode] -> the values after mode number and wavenumber
  std::vector<std::map<std::string, std::vector<std::vector<double>>>> rows;
  std::vector<double> wavenumbers;
};

roa_expect read_roa(const fs::path& dir) {
  roa_expect e;
  for (const auto& line : lines_of(slurp(dir / "roa.txt"))) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    if (name == "head") {
      std::string om, lambda;
      in >> om >> lambda;
      e.heads.emplace_back(std::stod(om), std::stod(lambda));
      e.rows.emplace_back();
      continue;
    }
    int m;
    double wn;
    in >> m >> wn;
    if (e.rows.size() == 1 && name == "raman") e.wavenumbers.push_back(wn);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    e.rows.back()[name].push_back(v);
  }
  return e;
}

// Every number of the tables of qvk.out within one unit of its last printed
// digit of the numpy value.
void expect_tables(const std::vector<roa_block>& got, const roa_expect& want) {
  ASSERT_EQ(got.size(), want.rows.size());
  for (std::size_t f = 0; f < got.size(); ++f) {
    for (const auto& [name, rows] : want.rows[f]) {
      const auto it = got[f].tables.find(name);
      ASSERT_NE(it, got[f].tables.end()) << name;
      ASSERT_EQ(it->second.size(), rows.size()) << name;
      for (std::size_t m = 0; m < rows.size(); ++m) {
        const auto& p = it->second[m];
        SCOPED_TRACE("frequency " + std::to_string(f + 1) + ", table " + name + ", mode " + std::to_string(m + 1));
        ASSERT_EQ(p.size(), rows[m].size() + 2);
        EXPECT_EQ(p[0].value, static_cast<double>(m + 1));
        EXPECT_LE(std::abs(p[1].value - want.wavenumbers[m]), p[1].unit) << p[1].text;
        for (std::size_t c = 0; c < rows[m].size(); ++c)
          EXPECT_LE(std::abs(p[2 + c].value - rows[m][c]), p[2 + c].unit)
              << "column " << c + 3 << ": printed " << p[2 + c].text << ", numpy " << rows[m][c];
      }
    }
  }
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

const char* banner = " Entering routines based on the DALTON program system (ABACUS) for VROA calcs:\n";

using QvkRoa = QvkDir;

// The static case ($vroaew 1, no laser frequencies): the heading with
// "0.000000" and the infinite wavelength, conversion factors of zero
// printed without a sign, every value as numpy has it; one banner for the
// one representation of C1; Raman tables in the report as well.
TEST_F(QvkRoa, StaticCaseAgainstNumpy) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_roa_fixture(dir_, R"({"molecule": "h2o2", "symmetry": "c1", "vroaew": 1, "gten_trace": 0.5})"));
  const roa_expect want = read_roa(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto got = roa_blocks(r.report);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].heading, "  Raman Optical Activity properties for freq.   0.000000 au  =      Inf nm");
  expect_tables(got, want);
  for (const auto& row : got[0].tables.at("conv")) EXPECT_EQ(row.at(2).text, "0.000000");
  int isotropic = 0;  // the a*G' terms take part
  for (const auto& row : got[0].tables.at("roa")) isotropic += std::abs(row.at(2).value) >= 0.01;
  EXPECT_GE(isotropic, 3);
  EXPECT_EQ(count_of(r.report, banner), 1u);
  EXPECT_EQ(count_of(r.report, "\n   **** For definitions, see the DALTON manual and references therein. ****\n\n"),
            1u);
  // IR and Raman tables, and both summed (the static Raman data of optical
  // activity are summed like those of a Raman run).
  const auto t = intensity_tables(r.report);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].title, " Raman activities, and depolarization ratios:");
  EXPECT_EQ(t[3].title, " Raman activities, and depolarization ratios:");
  ASSERT_EQ(t[3].rows.size(), t[1].rows.size());
  for (std::size_t k = 0; k < t[1].rows.size(); ++k) EXPECT_EQ(t[3].rows[k][4], t[1].rows[k][4]);
  EXPECT_EQ(r.report.find("No intensity summation over degenerate modes"), std::string::npos);
}

// Two laser frequencies: a block of tables per frequency, each against
// numpy (G' of Turbomole holds the laser frequency as a factor, as stored);
// the summed block refuses the optical-activity sums with its message.  The
// printed Cartesian derivatives come tensor by tensor, each for both
// frequencies under its heading.
TEST_F(QvkRoa, DynamicCaseAgainstNumpy) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(
      make_roa_fixture(dir_, R"({"molecule": "h2o2", "symmetry": "c1", "vroaew": 2, "dynfreq": [0.0773, 0.0856],)"
                                R"( "gten_trace": 0.5})"));
  set_key(dir_ / "qvk_control", "$print_pol", "$print_pol on");
  set_key(dir_ / "qvk_control", "$print_gaten", "$print_gaten on");
  const roa_expect want = read_roa(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::size_t at = 0;
  for (const auto& [heading, title, rows] :
       {std::tuple{" Dynamic polarizability derivatives for laser wavelength: ", "polarizability tensor", 8},
        std::tuple{" Freq.-dependent G/LAO tensor derivatives for laser wavelength: ", "G/LAO tensor", 9},
        std::tuple{" Freq.-dependent G/AO tensor derivatives for laser wavelength: ", "G/AO tensor", 9},
        std::tuple{" Freq.-dependent A tensor derivatives for laser wavelength: ", "A tensor", 27}})
    for (const char* wavelength : {"       589.43535", "       532.28216"}) {
      char dims[80];
      std::snprintf(dims, sizeof dims, "typ: d   size of dim=1:%4d   size of dim=2:  12\n", rows);
      const std::string block = "\n\n" + std::string(heading) + wavelength + "\n\n gradient of " + title + "\n" + dims;
      const std::size_t p = r.report.find(block, at);
      ASSERT_NE(p, std::string::npos) << block;
      at = p + 1;
    }

  const auto got = roa_blocks(r.report);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].heading, "  Raman Optical Activity properties for freq.   0.077300 au  =   589.44 nm");
  EXPECT_EQ(got[1].heading, "  Raman Optical Activity properties for freq.   0.085600 au  =   532.28 nm");
  expect_tables(got, want);
  EXPECT_NE(r.report.find("*** No intensity summation over degenerate modes"), std::string::npos);
  EXPECT_NE(r.report.find("** time used in qvk: "), std::string::npos);
}

// $Atensor_0: every beta(A)^2 is zero, the differences keep their G' terms;
// $temp 350 K: the Boltzmann factors of that temperature.
TEST_F(QvkRoa, WithoutTheATensorAtAnotherTemperature) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_roa_fixture(dir_, R"({"molecule": "h2o2", "symmetry": "c1", "vroaew": 1, "dynfreq": [0.0856],)"
                                     R"( "atensor_0": true, "temp": 350.0})"));
  set_key(dir_ / "qvk_control", "$Atensor_0", "$Atensor_0 on");
  set_key(dir_ / "qvk_control", "$temp", "$temp      350.00");
  const roa_expect want = read_roa(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto got = roa_blocks(r.report);
  ASSERT_EQ(got.size(), 1u);
  expect_tables(got, want);
  for (const auto& row : got[0].tables.at("roa")) EXPECT_EQ(row.at(6).text, "0.00");
}

// The mirror image (every G' and A value negated): every right-minus-left
// difference, CID and optical-activity invariant changes its sign, the
// Raman invariants and the frequency factors stay.
TEST_F(QvkRoa, MirrorImageNegatesTheOpticalActivity) {
  QVK_REQUIRE_NUMPY();
  const fs::path right = dir_ / "right", left = dir_ / "left";
  const std::string common = R"("molecule": "h2o2", "symmetry": "c1", "vroaew": 1, "dynfreq": [0.0856])";
  ASSERT_TRUE(make_fixture(right, "{" + common + "}"));
  ASSERT_TRUE(make_fixture(left, "{" + common + R"(, "oa_scale": -1.0})"));
  const run_result a = run_qvk(right), b = run_qvk(left);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  const auto ga = roa_blocks(a.report), gb = roa_blocks(b.report);
  ASSERT_EQ(ga.size(), 1u);
  ASSERT_EQ(gb.size(), 1u);
  int nonzero = 0;
  for (const auto& [name, rows] : ga[0].tables) {
    const bool flips = name != "raman" && name != "conv";
    const auto& mirror = gb[0].tables.at(name);
    ASSERT_EQ(mirror.size(), rows.size());
    for (std::size_t m = 0; m < rows.size(); ++m)
      for (std::size_t c = 0; c < rows[m].size(); ++c) {
        SCOPED_TRACE(name + " mode " + std::to_string(m + 1) + " column " + std::to_string(c + 1));
        if (!flips || c < 2) {
          EXPECT_EQ(mirror[m][c].text, rows[m][c].text);
        } else {
          EXPECT_EQ(mirror[m][c].value, -rows[m][c].value) << rows[m][c].text << " / " << mirror[m][c].text;
          nonzero += rows[m][c].value != 0.0;
        }
      }
  }
  EXPECT_GT(nonzero, 100);  // the optical activity is not all zeros
  // The IR and Raman tables of the report stay the same.
  const auto ta = intensity_tables(a.report), tb = intensity_tables(b.report);
  ASSERT_EQ(ta.size(), tb.size());
  for (std::size_t i = 0; i < ta.size(); ++i) EXPECT_EQ(ta[i].rows, tb[i].rows);
}

// The intensities-only mode over the modes of the full analysis (their
// single points made by the generator along the unrounded modes)
// reproduces the optical-activity tables of the full analysis.
TEST_F(QvkRoa, IntensitiesOnlyModeReproducesTheFullAnalysis) {
  QVK_REQUIRE_NUMPY();
  const fs::path full = dir_ / "full", modes = dir_ / "modes";
  const std::string common = R"("molecule": "h2o2", "symmetry": "c1", "vroaew": 2, "dynfreq": [0.0, 0.0856])";
  ASSERT_TRUE(make_roa_fixture(full, "{" + common + "}"));
  ASSERT_TRUE(make_roa_fixture(modes, "{" + common + R"(, "modes": "all", "exact_modes": true})"));
  const roa_expect want = read_roa(full);
  const run_result a = run_qvk(full), b = run_qvk(modes);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  const auto ga = roa_blocks(a.report), gb = roa_blocks(b.report);
  ASSERT_EQ(ga.size(), 2u);
  ASSERT_EQ(gb.size(), 2u);
  EXPECT_EQ(count_of(b.report, banner), 1u);
  for (std::size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(gb[f].heading, ga[f].heading);
    for (const auto& [name, rows] : ga[f].tables) {
      const auto& other = gb[f].tables.at(name);
      ASSERT_EQ(other.size(), rows.size());
      for (std::size_t m = 0; m < rows.size(); ++m)
        for (std::size_t c = 0; c < rows[m].size(); ++c)
          EXPECT_LE(std::abs(other[m][c].value - rows[m][c].value), rows[m][c].unit)
              << name << " mode " << m + 1 << " column " << c + 1 << ": " << rows[m][c].text << " / "
              << other[m][c].text;
    }
  }
  expect_tables(gb, want);
}

}  // namespace
}  // namespace qvk::runtest
