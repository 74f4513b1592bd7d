// qvk's intensities end to end, on fixtures of analytic models whose truth
// numpy computes beside them (test_qvk_oracle.h): IR intensities of the
// point-charge dipole, Raman activities, depolarization ratios and cross
// sections of the linear polarizability, per laser frequency, the sums over
// degenerate modes, the ideal-gas thermochemistry, the atomic polar tensor
// charges, and the intensities-only mode against the full analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "test_qvk_oracle.h"

namespace qvk::runtest {
namespace {

// Dimension of a representation from its label.
int label_degen(const std::string& label) {
  const char c = trimmed(label).empty() ? 'a' : trimmed(label)[0];
  return c == 'e' ? 2 : c == 't' ? 3 : c == 'g' ? 4 : c == 'h' ? 5 : 1;
}

// The charges of the atoms from the printed Cartesian dipole derivatives
// ("gradient of dipole moments", e25.17): one third of each atom's trace.
std::vector<double> charges_from_printed_derivatives(const std::string& report) {
  std::map<int, std::map<int, double>> d;  // d[row][column]
  const auto lines = lines_of(report);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != " gradient of dipole moments") ++i;
  std::vector<int> columns;
  for (i += 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    const auto colon = l.find(':');
    if (colon == std::string::npos && l.find_first_not_of(" 0123456789") == std::string::npos) {
      std::istringstream in(l);
      columns.clear();
      for (int c; in >> c;) columns.push_back(c);
    } else if (colon != std::string::npos && colon <= 3 && l.find_first_not_of(' ') < colon) {
      const int row = std::stoi(l.substr(0, colon));
      std::istringstream in(l.substr(colon + 1));
      for (int c : columns) in >> d[row][c];
    } else {
      break;
    }
  }
  std::vector<double> q;
  for (int a = 1; 3 * a <= static_cast<int>(d[1].size()); ++a)
    q.push_back((d[1][3 * a - 2] + d[2][3 * a - 1] + d[3][3 * a]) / 3.0);
  return q;
}

struct intensity_case {
  const char* molecule;
  int numderiv;
  int sigma;     // rotational symmetry number
  int nsets;     // sets of degenerate modes
};

void PrintTo(const intensity_case& c, std::ostream* os) { *os << c.molecule << " nd " << 2 * c.numderiv; }

class QvkIntensities : public QvkDir, public ::testing::WithParamInterface<intensity_case> {};

// One run per case with Raman, cross sections, the printed dipole
// derivatives and the charges: every table against numpy.
TEST_P(QvkIntensities, TablesThermochemistryAndChargesAgainstNumpy) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  ASSERT_TRUE(make_oracle_fixture(dir_, std::string("{\"molecule\": \"") + c.molecule + "\", \"numderiv\": " +
                                            std::to_string(c.numderiv) + ", \"ramanew\": 1, \"sigma\": " +
                                            std::to_string(c.sigma) + "}"));
  set_key(dir_ / "qvk_control", "$print_rcs", "$print_rcs on");
  set_key(dir_ / "qvk_control", "$print_dip", "$print_dip on");
  const oracle_data o = read_oracle(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  const auto tables = intensity_tables(r.report);
  ASSERT_EQ(tables.size(), 6u);  // IR, Raman, cross sections; the same summed
  const auto &ir = tables[0], &raman = tables[1], &rcs = tables[2];
  const std::size_t n = o.modes.size();
  ASSERT_EQ(ir.rows.size(), n);
  ASSERT_EQ(raman.rows.size(), n);
  ASSERT_EQ(rcs.rows.size(), n);
  for (std::size_t k = 0; k < n; ++k) {
    const oracle_mode& m = o.modes[k];
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_TRUE(printed_near(num(ir.rows[k][3]), m.wavenumber, 0.005, 1e-7));
    // IR intensity (F12.6): 974.880299884132 |D L / sqrt(m)|^2 within 1e-6.
    EXPECT_TRUE(printed_near(num(ir.rows[k][4]), m.ir, 5e-7, 1e-6));
    // Raman activity (F14.6) 45 a^2 + 7 gamma^2 and depolarization ratio.
    EXPECT_TRUE(printed_near(num(raman.rows[k][4]), m.activity[0], 5e-7, 1e-6));
    if (m.depol[0] < 0.0)
      EXPECT_EQ(trimmed(raman.rows[k][6]), "(Raman inactive)");
    else
      EXPECT_TRUE(printed_near(num(raman.rows[k][6]), m.depol[0], 5e-7, 1e-6));
    // (per,u) [1e-36 m^2/sr] at 514.5 nm for the static polarizability.
    EXPECT_TRUE(printed_near(num(rcs.rows[k][3]), m.per_u[0] * 1e36, 5e-4, 1e-5));
  }
  EXPECT_NE(r.report.find("    For static polarizabilities, a wavelength of\n"), std::string::npos);

  // Sums over degenerate sets: one line per set, the set's size times one
  // member, which numpy's sum over the set confirms.
  const auto &sum_ir = tables[3], &sum_raman = tables[4];
  ASSERT_EQ(sum_ir.rows.size(), static_cast<std::size_t>(c.nsets));
  ASSERT_EQ(sum_raman.rows.size(), static_cast<std::size_t>(c.nsets));
  std::size_t first = 0;
  for (int s = 0; s < c.nsets; ++s) {
    SCOPED_TRACE("set " + std::to_string(s + 1));
    ASSERT_LT(first, n);
    const int d = label_degen(ir.rows[first][1]);
    ASSERT_LE(first + d, n);
    double ir_sum = 0.0, act_sum = 0.0;
    for (int j = 0; j < d; ++j) {
      EXPECT_EQ(ir.rows[first + j][1], ir.rows[first][1]);
      EXPECT_EQ(ir.rows[first + j][3], ir.rows[first][3]);
      ir_sum += o.modes[first + j].ir;
      act_sum += o.modes[first + j].activity[0];
    }
    EXPECT_EQ(sum_ir.rows[s][1], ir.rows[first][1]);
    EXPECT_EQ(trimmed(sum_ir.rows[s][2]), "0");
    EXPECT_EQ(sum_ir.rows[s][3], ir.rows[first][3]);
    EXPECT_TRUE(printed_near(num(sum_ir.rows[s][4]), d * num(ir.rows[first + d - 1][4]), 1.5e-6 * d, 0.0));
    EXPECT_TRUE(printed_near(num(sum_ir.rows[s][4]), ir_sum, 5e-7 * (d + 1), 1e-6));
    EXPECT_TRUE(printed_near(num(sum_raman.rows[s][4]), act_sum, 5e-7 * (d + 1), 1e-6));
    first += static_cast<std::size_t>(d);
  }
  EXPECT_EQ(first, n);

  // Thermochemistry at 298.15 K and 101325 Pa (F15.2) within 0.01.
  EXPECT_EQ(std::stoi(report_value(r.report, "   Symmetry number              :")), c.sigma);
  EXPECT_NEAR(num(report_value(r.report, "   Entropy  S [J/(Mol K)]       :")), o.S, 0.01);
  EXPECT_NEAR(num(report_value(r.report, "   Cv [J/(mol*K)]               :")), o.Cv, 0.01);
  EXPECT_NEAR(num(report_value(r.report, "   Enthalpy H [kJ/mol]          :")), o.H, 0.01);
  EXPECT_NEAR(num(report_value(r.report, "   Gibbs Enthalpy G [kJ/mol]    :")), o.G, 0.01);

  // Atomic polar tensor charges: the model's point charges.
  const auto q = charges_from_printed_derivatives(r.report);
  ASSERT_EQ(q.size(), o.charges.size());
  double total = 0.0;
  for (std::size_t a = 0; a < q.size(); ++a) {
    EXPECT_NEAR(q[a], o.charges[a], 1e-6) << "atom " << a + 1;
    char row[40];
    std::snprintf(row, sizeof row, " |%5zu |%12.4f |\n", a + 1, o.charges[a]);
    EXPECT_NE(r.report.find(row), std::string::npos) << row;
    total += o.charges[a];
  }
  EXPECT_NEAR(num(report_value(r.report, "   total gapt charge:")), total, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(Models, QvkIntensities,
                         ::testing::Values(intensity_case{"water", 1, 2, 3}, intensity_case{"water", 2, 2, 3},
                                           intensity_case{"ammonia", 1, 3, 4}, intensity_case{"ammonia", 2, 3, 4},
                                           intensity_case{"methane", 1, 12, 4}, intensity_case{"methane", 2, 12, 4}),
                         [](const auto& info) {
                           return std::string(info.param.molecule) + "_nd" + std::to_string(2 * info.param.numderiv);
                         });


using QvkIsotopomerIntensities = QvkDir;

// HDO: the derivatives completed in the group of the structure (c2v), the
// modes those of the isotopomer (c1); the intensities are numpy's with the
// deuterium mass.
TEST_F(QvkIsotopomerIntensities, Hdo) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_oracle_fixture(
      dir_, R"({"molecule": "water", "ramanew": 1, "masses": [15.9949146221, 2.014101778, 1.007825032]})"));
  set_key(dir_ / "qvk_control", "$changemass", "$changemass 2 2.014101778");
  const oracle_data o = read_oracle(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(r.report.find(" ALL FOLLOWING RESULTS WERE OBTAINED USING c1  SYMMETRY"), std::string::npos);
  const auto t = intensity_tables(r.report);
  ASSERT_GE(t.size(), 2u);
  ASSERT_EQ(t[0].rows.size(), o.modes.size());
  for (std::size_t k = 0; k < o.modes.size(); ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_TRUE(printed_near(num(t[0].rows[k][3]), o.modes[k].wavenumber, 0.005, 1e-7));
    EXPECT_TRUE(printed_near(num(t[0].rows[k][4]), o.modes[k].ir, 5e-7, 1e-6));
    EXPECT_TRUE(printed_near(num(t[1].rows[k][4]), o.modes[k].activity[0], 5e-7, 1e-6));
  }
}

// Only the symmetry-unique atoms computed ($maxsym), every other step
// garbage: the dipoles and polarizabilities of the redundant displacements
// are rebuilt and the derivatives completed from the unique atoms, so the
// intensities are those of numpy all the same.
struct maxsym_case {
  const char* molecule;
  int numderiv;
  const char* unique;  // generator option and value
};

void PrintTo(const maxsym_case& c, std::ostream* os) { *os << c.molecule << " " << c.unique; }

class QvkMaxsymIntensities : public QvkDir, public ::testing::WithParamInterface<maxsym_case> {};

TEST_P(QvkMaxsymIntensities, SameIntensitiesAsNumpy) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  ASSERT_TRUE(make_oracle_fixture(dir_, std::string("{\"molecule\": \"") + c.molecule + "\", \"numderiv\": " +
                                            std::to_string(c.numderiv) + ", \"ramanew\": 1, \"fill\": \"garbage\", " +
                                            c.unique + "}"));
  const oracle_data o = read_oracle(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto t = intensity_tables(r.report);
  ASSERT_GE(t.size(), 2u);
  ASSERT_EQ(t[0].rows.size(), o.modes.size());
  ASSERT_EQ(t[1].rows.size(), o.modes.size());
  for (std::size_t k = 0; k < o.modes.size(); ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_TRUE(printed_near(num(t[0].rows[k][4]), o.modes[k].ir, 5e-7, 1e-6));
    EXPECT_TRUE(printed_near(num(t[1].rows[k][4]), o.modes[k].activity[0], 5e-7, 1e-6));
    EXPECT_TRUE(printed_near(num(t[1].rows[k][6]), o.modes[k].depol[0], 5e-7, 1e-6));
  }
}

INSTANTIATE_TEST_SUITE_P(
    UniqueAtoms, QvkMaxsymIntensities,
    ::testing::Values(maxsym_case{"water", 1, "\"unique_steps\": \"1,3,5,6,7,9-12\""},
                      maxsym_case{"ammonia", 2, "\"unique_atoms\": \"1,2\""},
                      maxsym_case{"methane", 1, "\"unique_atoms\": \"1,2\""}),
    [](const auto& info) { return std::string(info.param.molecule) + "_nd" + std::to_string(2 * info.param.numderiv); });

using QvkIntensityRun = QvkDir;

// Laser frequencies 0.0, 0.0856 and 5e-7 hartree: a heading per frequency
// ("infinity" for a static field and for 5e-7, which is not above 1e-6), a
// line of "=" and the tables of that frequency; the summed block decides at
// 1e-10 and prints neither " nm" nor the "=" line.  The activities follow
// the model's frequency factor, the cross sections the laser's wavelength
// (514.5 nm for the static cases).
TEST_F(QvkIntensityRun, LaserFrequencies) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_oracle_fixture(dir_, R"({"molecule": "water", "ramanew": 3, "dynfreq": [0.0, 0.0856, 5e-7]})"));
  set_key(dir_ / "qvk_control", "$print_rcs", "$print_rcs on");
  const oracle_data o = read_oracle(dir_);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string head = " Following Raman results obtained for laser wavelength:";
  const std::string equals(80, '=');
  const std::string tables = "\n\n Raman activities, and depolarization ratios:\n";
  const std::string main_block = "\n\n\n" + head + "  infinity\n" + equals + "\n" + tables;
  const std::string main_532 = "\n\n\n" + head + "        532.28216 nm\n" + equals + "\n" + tables;
  const std::string sum_static = "\n\n\n" + head + "  infinity\n" + tables;
  const std::string sum_532 = "\n\n\n" + head + "        532.28216\n" + tables;
  const std::string sum_5e7 = "\n\n\n" + head + "   91126705.11258\n" + tables;
  const auto at = [&](const std::string& text, std::size_t from = 0) { return r.report.find(text, from); };
  const std::size_t summed = at(" Intensities summed over degenerate modes\n");
  ASSERT_NE(summed, std::string::npos);
  const std::size_t m1 = at(main_block), m2 = at(main_532), m3 = at(main_block, m2);
  EXPECT_LT(m1, m2);
  EXPECT_LT(m2, m3);
  EXPECT_LT(m3, summed);
  const std::size_t s1 = at(sum_static, summed), s2 = at(sum_532, summed), s3 = at(sum_5e7, summed);
  EXPECT_LT(s1, s2);
  EXPECT_LT(s2, s3);
  EXPECT_NE(s3, std::string::npos);
  EXPECT_EQ(at(equals, summed), std::string::npos);

  // The 514.5 nm note with the static tables only: frequencies 1 and 3, and
  // in the summed block frequency 1.
  std::vector<std::size_t> notes;
  for (std::size_t p = at("    For static polarizabilities, a wavelength of\n"); p != std::string::npos;
       p = at("    For static polarizabilities, a wavelength of\n", p + 1))
    notes.push_back(p);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_LT(notes[0], m2);
  EXPECT_GT(notes[1], m3);
  EXPECT_LT(notes[1], summed);
  EXPECT_GT(notes[2], s1);
  EXPECT_LT(notes[2], s2);

  const auto t = intensity_tables(r.report);
  ASSERT_EQ(t.size(), 14u);  // IR, 3 x (Raman, cross sections), the same summed
  for (std::size_t f = 0; f < 3; ++f) {
    const auto &raman = t[1 + 2 * f], &rcs = t[2 + 2 * f];
    ASSERT_EQ(raman.rows.size(), o.modes.size());
    for (std::size_t k = 0; k < o.modes.size(); ++k) {
      SCOPED_TRACE("frequency " + std::to_string(f + 1) + ", mode " + std::to_string(k + 1));
      EXPECT_TRUE(printed_near(num(raman.rows[k][4]), o.modes[k].activity[f], 5e-7, 1e-6));
      EXPECT_TRUE(printed_near(num(raman.rows[k][6]), o.modes[k].depol[f], 5e-7, 1e-6));
      EXPECT_TRUE(printed_near(num(rcs.rows[k][3]), o.modes[k].per_u[f] * 1e36, 5e-4, 1e-5));
    }
  }
  // The viewer files (g98.out by default) carry the first frequency only, and say so.
  EXPECT_NE(r.report.find("*** Files for normal mode presentation contain"), std::string::npos);
  // The summed tables of water (no degenerate mode) repeat the activities.
  for (std::size_t f = 0; f < 3; ++f)
    for (std::size_t k = 0; k < o.modes.size(); ++k)
      EXPECT_EQ(t[8 + 2 * f].rows[k][4], t[1 + 2 * f].rows[k][4]);
}

// Polarizability derivatives written by hand into an intensities-only run
// of water: along mode 1 only xy changes (slope 2 bohr^3 per bohr of the
// mode), along mode 2 the tensor grows isotropically (slope 1.5); mode 3 is
// given the wavenumber 0.  With c the derivative in Angstrom^2/sqrt(amu)
// (slope x 0.28002851810950685 / sqrt(reduced mass)): activity 21 c^2 and
// depolarization 0.75, activity 45 c^2 and depolarization 0; the
// cross sections of the zero mode print as zeros.
TEST_F(QvkIntensityRun, HandMadePolarizabilityDerivatives) {
  QVK_REQUIRE_NUMPY();
  const char* edit =
      "mult = qvkfix.steps_of(fx.nd)\n"
      "for s in range(fx.nd):\n"
      "    d = mult[s] * fx.cstep\n"
      "    fx.pols[:, 0, s, 0] = [2.0, 5.0 + 2.0 * d, 0.3, 2.5, 0.1, 3.0, 0.0, 0.0]\n"
      "    fx.pols[:, 1, s, 0] = [2.0 + 1.5 * d, 0.4, 0.3, 2.5 + 1.5 * d, 0.1, 3.0 + 1.5 * d, 0.0, 0.0]\n"
      "fx.mode_wavenumbers[2] = 0.0\n"
      "m = np.repeat([qvkfix.MASSES[s] for s in fx.symbols], 3)\n"
      "with open(outdir + '/mu.txt', 'w') as f:\n"
      "    for v in fx.mode_vectors[:2]:\n"
      "        w = v * np.sqrt(m)\n"
      "        w = w / np.linalg.norm(w)\n"
      "        f.write('%r\\n' % (1.0 / np.sum(w * w / m)))\n";
  std::string options = R"({"molecule": "water", "modes": "all", "ramanew": 1, "edit": ")";
  for (const char* p = edit; *p; ++p)  // as a JSON string
    options += *p == '\n' ? std::string("\\n") : *p == '\\' ? std::string("\\\\") : std::string(1, *p);
  options += "\"}";
  ASSERT_TRUE(make_oracle_fixture(dir_, options));
  set_key(dir_ / "qvk_control", "$print_rcs", "$print_rcs on");
  const auto mu = read_numbers(dir_ / "mu.txt");
  ASSERT_EQ(mu.size(), 2u);
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const auto t = intensity_tables(r.report);
  ASSERT_GE(t.size(), 3u);
  const auto &raman = t[1], &rcs = t[2];
  ASSERT_EQ(raman.rows.size(), 3u);
  // Sorted: the zero mode first, then modes 1 and 2.
  EXPECT_EQ(trimmed(raman.rows[0][3]), "0.00");
  const double c1 = 2.0 * 0.28002851810950685 / std::sqrt(mu[0]);
  const double c2 = 1.5 * 0.28002851810950685 / std::sqrt(mu[1]);
  EXPECT_TRUE(printed_near(num(raman.rows[1][4]), 21.0 * c1 * c1, 5e-7, 1e-9));
  EXPECT_EQ(trimmed(raman.rows[1][6]), "0.750000");
  EXPECT_TRUE(printed_near(num(raman.rows[2][4]), 45.0 * c2 * c2, 5e-7, 1e-9));
  EXPECT_EQ(trimmed(raman.rows[2][6]), "0.000000");
  for (std::size_t col = 3; col < rcs.rows[0].size(); ++col) {
    const std::string v = trimmed(rcs.rows[0][col]);
    EXPECT_EQ(v.find_first_not_of("0."), std::string::npos) << "column " << col << ": " << v;
  }
}

// The intensities-only mode over every mode of a full analysis (the modes
// and their single points made by the generator, the modes unrounded)
// reproduces the full analysis' wavenumbers, IR intensities and Raman
// activities, under the single label "  a  "; both agree with numpy.  The
// Raman activities carry what the restart file holds: polarizabilities of
// about 16 bohr^3 in D20.10, ten significant digits (5e-9 bohr^3), give
// their 3-point derivative along a mode (2h = 0.02 bohr) to 5e-7, about
// 1.2e-5 of a derivative of 0.04; the activity, quadratic in it, to 2.5e-5.
// Which of the degenerate partners meets that error depends on the
// orientation the eigensolver gives them, so the activities are compared
// at twice that.
TEST_F(QvkIntensityRun, IntensitiesOnlyModeReproducesTheFullAnalysis) {
  QVK_REQUIRE_NUMPY();
  const fs::path full = dir_ / "full", modes = dir_ / "modes";
  const std::string common = R"("molecule": "ammonia", "ramanew": 2, "dynfreq": [0.0, 0.0856])";
  ASSERT_TRUE(make_oracle_fixture(full, "{" + common + "}"));
  ASSERT_TRUE(make_oracle_fixture(modes, "{" + common + R"(, "modes": "all", "exact_modes": true})"));
  const oracle_data o = read_oracle(full);
  const run_result a = run_qvk(full);
  const run_result b = run_qvk(modes);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  const auto ta = intensity_tables(a.report), tb = intensity_tables(b.report);
  ASSERT_GE(ta.size(), 3u);  // IR, Raman at both laser frequencies
  ASSERT_GE(tb.size(), 3u);
  for (const auto* t : {&ta, &tb})
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ((*t)[i].rows.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_EQ(tb[0].rows[k][1], "   a   ");  // the label "  a  " between " | " and " | "
    EXPECT_EQ(trimmed(tb[0].rows[k][2]), std::to_string(k + 1));
    EXPECT_TRUE(printed_near(num(tb[0].rows[k][3]), num(ta[0].rows[k][3]), 0.0101, 0.0));
    EXPECT_TRUE(printed_near(num(tb[0].rows[k][4]), num(ta[0].rows[k][4]), 1e-6, 1e-5));
    EXPECT_TRUE(printed_near(num(tb[0].rows[k][4]), o.modes[k].ir, 5e-7, 1e-6));
    for (std::size_t f = 0; f < 2; ++f) {
      EXPECT_TRUE(printed_near(num(tb[1 + f].rows[k][4]), num(ta[1 + f].rows[k][4]), 1e-6, 5e-5));
      EXPECT_TRUE(printed_near(num(tb[1 + f].rows[k][4]), o.modes[k].activity[f], 5e-7, 5e-5));
    }
  }
  // No full-analysis block in the intensities-only report.
  EXPECT_EQ(b.report.find(" Thermochemical data"), std::string::npos);
  EXPECT_EQ(b.report.find(" Cioslowski charge decomposition"), std::string::npos);
  EXPECT_NE(b.report.find(" Intensities summed over degenerate modes"), std::string::npos);
}

}  // namespace
}  // namespace qvk::runtest
