// The independent truth of the intensity tests of qvk: one Python run writes
// a fixture with tests/tools/qvkfix.py and, in oracle.txt, what qvk.out must
// show for it, computed with numpy from the analytic model alone (its exact
// Hessian, point charges and linear polarizability): per vibrational mode
// the wavenumber, the IR intensity and per laser frequency the Raman
// activity, depolarization ratio and (per,u) cross section; the ideal-gas
// thermochemistry of a rigid rotor and harmonic oscillator; the model's
// charges.  Beside it, readers of the tables of qvk.out.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_qvk_util.h"

namespace qvk::runtest {

// argv: tools directory, output directory, JSON options of qvkfix.make_fixture
// plus "sigma" (rotational symmetry number of the thermochemistry), "masses"
// (of the normal modes; default the most abundant isotopes), "edit" (Python
// statements run on the fixture `fx` before it is written).  The option
// "exact_modes" of make_fixture gives an intensities-only run whose modes
// carry 14 decimals instead of the five of qvkdefine's layout.
inline const char* oracle_script = R"PY(
import json, math, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfix

outdir, opts = sys.argv[2], json.loads(sys.argv[3])
sigma = opts.pop("sigma", 1)
masses = opts.pop("masses", None)
edit = opts.pop("edit", None)
if "atoms" in opts:
    opts["atoms"] = [tuple(a) for a in opts["atoms"]]
fx = qvkfix.build_fixture(**opts)
if edit:
    exec(edit)
qvkfix.write_fixture(outdir, fx)
model = fx.model

if masses is None:
    masses = [qvkfix.MASSES[s] for s in fx.symbols]
masses = np.asarray(masses, dtype=float)
mw = np.repeat(masses, 3)
lam, vec = np.linalg.eigh(model.hessian / np.sqrt(np.outer(mw, mw)))
x = fx.coords - fx.coords.mean(axis=0)
nrigid = 5 if np.linalg.matrix_rank(x, tol=1e-8) <= 1 else 6
lam, vec = lam[nrigid:], vec[:, nrigid:]
wn = np.sign(lam) * np.sqrt(np.abs(lam)) * 5140.48714798366
X = vec / np.sqrt(mw)[:, None]  # Cartesian displacement per unit of the mass-weighted coordinate

out = []
# IR: 974.880299884132 |D L / sqrt(m)|^2 [km/mol]
ir = 974.880299884132 * np.sum((model.dipole_deriv @ X) ** 2, axis=0)

# Raman: a^2 and the anisotropy gamma^2 of the polarizability derivative
# [Angstrom^2/sqrt(amu)]; cross sections from the textbook expression
# d sigma / d Omega (per,u) = 2 pi^2 h / (c nu) (nu0 - nu)^4 (a^2 + 7 gamma^2 / 45) / (1 - exp(-h c nu / k T))
h, c, amu, c2 = 6.62607015e-34, 299792458.0, 1.66053906660e-27, 1.438776877  # SI; c2 in cm K
bohr2_ang2 = 0.529177210903 ** 2
raman = []
for om in fx.omegas:
    p = np.einsum("abk,km->abm", model.pol_jac, X) * model.pol_factor(om) * bohr2_ang2
    a = (p[0, 0] + p[1, 1] + p[2, 2]) / 3.0
    g2 = 0.5 * ((p[0, 0] - p[1, 1]) ** 2 + (p[1, 1] - p[2, 2]) ** 2 + (p[2, 2] - p[0, 0]) ** 2) \
        + 3.0 * (p[0, 1] ** 2 + p[0, 2] ** 2 + p[1, 2] ** 2)
    act = 45.0 * a * a + 7.0 * g2
    den = 45.0 * a * a + 4.0 * g2
    depol = np.where(den >= 5e-7, 3.0 * g2 / np.where(den > 0, den, 1.0), -1.0)
    nu0 = 1e7 / 514.5 if om <= 1e-6 else om * 219474.6313632
    nu = wn
    boltz = 1.0 / (1.0 - np.exp(-c2 * nu / 298.15))
    peru = 2 * math.pi ** 2 * h / (c * nu * 100.0) * ((nu0 - nu) * 100.0) ** 4 * (a * a + 7.0 * g2 / 45.0) \
        * 1e-40 / amu * boltz
    raman.append((act, depol, peru))

for m in range(len(wn)):
    row = ["mode", str(m + 1), repr(wn[m]), repr(ir[m])]
    for act, depol, peru in raman:
        row += [repr(act[m]), repr(depol[m]), repr(peru[m])]
    out.append(" ".join(row))

# Thermochemistry of the ideal gas (rigid rotor, harmonic oscillator) at
# 298.15 K and 101325 Pa, with the constants of the report (CODATA 1998).
kB, NA, hP, cc, a0 = 1.3806503e-23, 6.02214199e23, 6.62606876e-34, 2.99792458e10, 0.5291772083e-10
R, T, P = kB * NA, 298.15, 101325.0
mass = masses.sum() / (1000.0 * NA)
xv = hP * cc * wn / (kB * T)
s_vib = R * np.sum(xv / np.expm1(xv) - np.log(-np.expm1(-xv)))
cv_vib = R * np.sum(xv * xv * np.exp(xv) / np.expm1(xv) ** 2)
u_vib = R * T * np.sum(xv * (0.5 + 1.0 / np.expm1(xv)))
com = (masses[:, None] * fx.coords).sum(axis=0) / masses.sum()
r = fx.coords - com
inertia = np.einsum("i,ij,ik->jk", masses, r, r)
inertia = np.trace(inertia) * np.eye(3) - inertia
moments = np.linalg.eigvalsh(inertia) / (1000.0 * NA) * a0 * a0  # kg m^2
if nrigid == 5:
    theta = hP * hP / (8 * math.pi ** 2 * moments[2] * kB)
    q_rot = T / (sigma * theta)
    s_rot, cv_rot, u_rot = R * (math.log(q_rot) + 1.0), R, R * T
else:
    thetas = hP * hP / (8 * math.pi ** 2 * moments * kB)
    q_rot = math.sqrt(math.pi) / sigma * math.sqrt(T ** 3 / np.prod(thetas))
    s_rot, cv_rot, u_rot = R * (math.log(q_rot) + 1.5), 1.5 * R, 1.5 * R * T
q_trans = (2 * math.pi * mass * kB * T / hP ** 2) ** 1.5 * kB * T / P
s_trans, cv_trans, u_trans = R * (math.log(q_trans) + 2.5), 1.5 * R, 1.5 * R * T
S = s_trans + s_rot + s_vib
Cv = cv_trans + cv_rot + cv_vib
H = (u_trans + u_rot + u_vib + R * T) / 1000.0  # U + pV [kJ/mol]
G = H - T * S / 1000.0
out.append("thermo %r %r %r %r" % (S, Cv, H, G))
for k, q in enumerate(model.charges):
    out.append("charge %d %r" % (k + 1, q))
with open(outdir + "/oracle.txt", "w") as f:
    f.write("\n".join(out) + "\n")
)PY";

// What oracle.txt holds.
struct oracle_mode {
  double wavenumber = 0.0;  // [cm^-1]
  double ir = 0.0;          // [km/mol]
  std::vector<double> activity, depol, per_u;  // per laser frequency; per_u [m^2/sr]
};
struct oracle_data {
  std::vector<oracle_mode> modes;  // ascending wavenumbers
  double S = 0.0, Cv = 0.0, H = 0.0, G = 0.0;
  std::vector<double> charges;
};

inline bool make_oracle_fixture(const fs::path& dir, const std::string& options_json) {
  return run_program({python(), "-c", oracle_script, std::string(QVK_SOURCE_DIR) + "/tests/tools", dir.string(),
                      options_json}) == 0;
}

inline oracle_data read_oracle(const fs::path& dir) {
  oracle_data o;
  for (const auto& line : lines_of(slurp(dir / "oracle.txt"))) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "mode") {
      oracle_mode m;
      int k;
      in >> k >> m.wavenumber >> m.ir;
      double a, d, p;
      while (in >> a >> d >> p) {
        m.activity.push_back(a);
        m.depol.push_back(d);
        m.per_u.push_back(p);
      }
      o.modes.push_back(m);
    } else if (key == "thermo") {
      in >> o.S >> o.Cv >> o.H >> o.G;
    } else if (key == "charge") {
      int k;
      double q;
      in >> k >> q;
      o.charges.push_back(q);
    }
  }
  return o;
}

// ---- the tables of qvk.out -------------------------------------------------------

// One table: its title line and, per data row, the fields between the bars
// (blanks kept), in the order of qvk.out.
struct report_table {
  std::string title;
  std::vector<std::vector<std::string>> rows;
};

inline std::vector<std::string> split_bars(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    const auto bar = line.find('|', start);
    f.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return f;
}

// Every IR, Raman and cross-section table: the rows follow the separator
// line that begins "   -----|" and end at the first empty line.
inline std::vector<report_table> intensity_tables(const std::string& report) {
  static const char* titles[] = {" Infrared intensities:", " Raman activities, and depolarization ratios:",
                                 " Raman intensities, and differential Raman scattering cross sections:"};
  std::vector<report_table> out;
  const auto lines = lines_of(report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool is_title = false;
    for (const char* t : titles) is_title = is_title || lines[i] == t;
    if (!is_title) continue;
    report_table t;
    t.title = lines[i];
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].rfind("   -----|", 0) != 0) ++j;
    for (++j; j < lines.size() && !lines[j].empty(); ++j) t.rows.push_back(split_bars(lines[j]));
    out.push_back(t);
  }
  return out;
}

inline double num(const std::string& field) { return std::stod(field); }

inline std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The value of the report line that begins with `label` (the text after it).
inline std::string report_value(const std::string& report, const std::string& label) {
  for (const auto& l : lines_of(report))
    if (l.rfind(label, 0) == 0) return l.substr(label.size());
  return "";
}

// |printed - expected| within what the printed field can hold (half its
// last digit) plus `rel` of the value.
inline ::testing::AssertionResult printed_near(double printed, double expected, double half_digit, double rel) {
  const double tol = half_digit + rel * std::abs(expected);
  if (std::abs(printed - expected) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed " << printed << ", expected " << expected << " (tolerance " << tol
                                       << ")";
}

}  // namespace qvk::runtest
