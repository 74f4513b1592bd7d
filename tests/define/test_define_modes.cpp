// The normal modes of the intensities-only mode: the three readers against
// numpy's modes of the analytic model (files written by mode_files.py beside
// this file, and the report qvk itself writes), their refusals of files that
// belong to another molecule, and the whole road: qvkdefine selects modes
// from each source, qvkfill computes the single points along them, and qvk
// in the intensities-only mode gives the IR and Raman intensities of the
// full analysis for the selected modes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_spectrum.h"
#include "analysis/test_qvk_oracle.h"
#include "define/qvk_remod.h"
#include "define_test_util.h"
#include "foundation/qvk_molecule.h"
#include "support/streams.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;
using qvk::runtest::intensity_tables;
using qvk::runtest::num;
using qvk::runtest::printed_near;

std::vector<std::string> file_lines(const fs::path& p) { return lines_of(slurp(p)); }

std::vector<std::string> text_lines(const std::string& text) { return lines_of(text); }

// modes.txt: per vibration the wavenumber and the unit vector.
struct numpy_modes {
  std::vector<double> wn;
  std::vector<std::vector<double>> v;
};

numpy_modes read_truth(const fs::path& p) {
  numpy_modes t;
  for (const auto& l : file_lines(p)) {
    std::istringstream in(l);
    double x = 0.0;
    in >> x;
    t.wn.push_back(x);
    t.v.emplace_back();
    while (in >> x) t.v.back().push_back(x);
  }
  return t;
}

bool mode_files(const fs::path& dir, const std::string& molecule) {
  return qvk::run_program({qvk::test::python(), std::string(QVK_SOURCE_DIR) + "/tests/define/mode_files.py",
                           dir.string(), "--molecule", molecule}) == 0;
}

// Largest |a - s b| over the components, s = +-1 chosen by the larger overlap.
double distance_up_to_sign(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  const double s = dot < 0.0 ? -1.0 : 1.0;
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - s * b[i]));
  return d;
}

std::vector<double> row(const qvk::dmatrix& m, int mode) {
  std::vector<double> v;
  for (int c = 1; c <= m.extent(2); ++c) v.push_back(m(mode, c));
  return v;
}

qvk::molecule_t molecule_of(const std::vector<std::pair<std::string, std::array<double, 3>>>& atoms) {
  qvk::molecule_t m;
  for (const auto& [s, x] : atoms) {
    qvk::atom_rec a;
    a.symbol = s;
    a.nucl_charge = qvk::find_nucl_charge(s);
    a.mass = qvk::find_mass(a.nucl_charge);
    a.cartcoord = x;
    m.push_back(a);
  }
  return m;
}

class Modes : public ModelDir {};

// Gaussian-format outputs with three and five rows between "Frequencies" and
// the atom heading, and a Turbomole control file whose first $vibrational
// group is not the modes: every vector numpy's, normalised again.
TEST_F(Modes, GaussianAndTurbomoleFilesGiveNumpysModes) {
  for (const char* molecule : {"water", "ammonia"}) {
    SCOPED_TRACE(molecule);
    const fs::path d = dir_ / molecule;
    ASSERT_TRUE(mode_files(d, molecule));
    const numpy_modes t = read_truth(d / "modes.txt");
    const int nvib = static_cast<int>(t.wn.size());
    const int n3 = static_cast<int>(t.v[0].size()), natoms = n3 / 3;
    for (const char* file : {"freq3.log", "freq5.log"}) {
      SCOPED_TRACE(file);
      qvk::mode_set s = qvk::read_gaussian_modes(file_lines(d / file), natoms);
      ASSERT_EQ(s.count, nvib) << s.problem;
      qvk::normalise_modes(s.modes, s.count);
      for (int m = 1; m <= nvib; ++m) {
        EXPECT_NEAR(s.freq[static_cast<std::size_t>(m - 1)], t.wn[static_cast<std::size_t>(m - 1)], 5e-5);
        // six decimals of a vector 0.5 to 1.75 times the unit one
        EXPECT_LT(distance_up_to_sign(row(s.modes, m), t.v[static_cast<std::size_t>(m - 1)]), 3e-6) << "mode " << m;
      }
      for (int m = nvib + 1; m <= n3; ++m) EXPECT_EQ(s.freq[static_cast<std::size_t>(m - 1)], 0.0);
    }
    qvk::mode_set s = qvk::getnctm(file_lines(d / "tm.control"), natoms);
    ASSERT_EQ(s.count, n3) << s.problem;
    qvk::normalise_modes(s.modes, s.count);
    for (int m = 1; m <= n3 - nvib; ++m) EXPECT_EQ(s.freq[static_cast<std::size_t>(m - 1)], 0.0);
    for (int k = 0; k < nvib; ++k) {
      const int m = n3 - nvib + k + 1;
      EXPECT_NEAR(s.freq[static_cast<std::size_t>(m - 1)], t.wn[static_cast<std::size_t>(k)], 0.005);
      EXPECT_LT(distance_up_to_sign(row(s.modes, m), t.v[static_cast<std::size_t>(k)]), 1e-9) << "mode " << m;
    }
  }
}

// The normal-mode table of qvk's report, written by qvk's own printer for a
// molecule of 15 atoms (45 rows: the page break after 40 rows and the one
// between blocks), read back as printed: mass-weighted, five decimals.
TEST_F(Modes, ReportTableReadsWhatQvkPrints) {
  qvk::molecule_t mol;
  for (int a = 0; a < 15; ++a)
    mol.push_back(molecule_of({{a % 3 ? "H" : "C", {0.3 * a, 0.1 * a * a, 0.7 * (a % 4)}}})[0]);
  const int n3 = 45, nm = 39;
  qvk::spectrum_t spectrum(static_cast<std::size_t>(nm));
  for (int m = 0; m < nm; ++m) {
    auto& e = spectrum[static_cast<std::size_t>(m)];
    e.wavenumber = 100.0 + 37.25 * m;
    e.norm_mode.resize(n3);
    for (int c = 0; c < n3; ++c) e.norm_mode[static_cast<std::size_t>(c)] = std::sin(0.37 * (m + 1) * (c + 1)) / 5.0;
  }
  std::ostringstream report;
  report << " Frequencies and mass-weighted normal coordinates\n";
  qvk::print_norm_modes(spectrum, mol, &report);
  report << "\n Generate fake outputs for normal mode presentation\n";
  ASSERT_NE(report.str().find("\n1\n"), std::string::npos) << "the table has its page breaks";

  const qvk::mode_set s = qvk::getncmop(text_lines(report.str()), mol);
  ASSERT_EQ(s.count, nm) << s.problem;
  for (int m = 1; m <= nm; ++m) {
    EXPECT_NEAR(s.freq[static_cast<std::size_t>(m - 1)], 100.0 + 37.25 * (m - 1), 5e-6);
    for (int c = 1; c <= n3; ++c)
      ASSERT_NEAR(s.modes(m, c), std::sin(0.37 * m * c) / 5.0, 5.1e-6) << "mode " << m << ", row " << c;
  }
  // The conversion: divided by sqrt(mass), unit length.
  qvk::dmatrix v = s.modes;
  std::vector<double> mass;
  for (const auto& a : mol) mass.push_back(a.mass);
  qvk::nmod_m2c(v, 15, nm, mass);
  for (int m : {1, 20, nm}) {
    double norm = 0.0;
    for (int c = 1; c <= n3; ++c) norm += std::pow(s.modes(m, c) / std::sqrt(mass[static_cast<std::size_t>((c - 1) / 3)]), 2);
    norm = std::sqrt(norm);
    for (int c = 1; c <= n3; ++c)
      EXPECT_NEAR(v(m, c), s.modes(m, c) / std::sqrt(mass[static_cast<std::size_t>((c - 1) / 3)]) / norm, 1e-14);
  }
}

// Files that do not hold modes of this molecule give none (and say why);
// partial reading never leaves half a mode.
TEST_F(Modes, ReadersRefuseWhatIsNotThisMolecule) {
  const std::string head = " Frequencies --  100.0  200.0  300.0\n Red. masses --  1.0 1.0 1.0\n"
                           " Atom  AN      X      Y      Z        X      Y      Z        X      Y      Z\n";
  auto rows = [](int natoms, int nmodes) {
    std::string t;
    for (int a = 1; a <= natoms; ++a) {
      t += "  " + std::to_string(a) + "  1";
      for (int k = 0; k < 3 * nmodes; ++k) t += "  0.1" + std::to_string(k % 10);
      t += "\n";
    }
    return t;
  };
  struct gauss_case {
    const char* name;
    std::string text;
    int count;
    bool problem;
  };
  const std::vector<gauss_case> cases = {
      {"one block", head + rows(3, 3), 3, false},
      {"a last block of two", head + rows(3, 3) + " Frequencies --  400.0  500.0\n Atom AN\n" + rows(3, 2), 5, false},
      {"four atoms for three", head + rows(4, 3), 0, true},
      {"two atoms for three", head + rows(2, 3), 0, true},
      {"rows out of order", head + "  2  1  0 0 0 0 0 0 0 0 0\n" + rows(3, 3), 0, true},
      {"a block without its atom heading", " Frequencies --  50.0\n" + head + rows(3, 3), 3, false},
      {"no Frequencies line", rows(3, 3), 0, false},
      {"more than 3N modes", head + rows(3, 3) + head + rows(3, 3) + head + rows(3, 3) + head + rows(3, 3), 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvk::test::CaptureCout quiet;
    const qvk::mode_set s = qvk::read_gaussian_modes(text_lines(c.text), 3);
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(!s.problem.empty(), c.problem) << s.problem;
    if (c.count == 0) {
      for (int m = 1; m <= 9; ++m)
        for (int k = 1; k <= 9; ++k) ASSERT_EQ(s.modes(m, k), 0.0);
    }
  }
  const qvk::mode_set blocks = qvk::read_gaussian_modes(text_lines(cases[1].text), 3);
  EXPECT_EQ(blocks.freq[3], 400.0);
  EXPECT_EQ(blocks.freq[4], 500.0);
  EXPECT_DOUBLE_EQ(blocks.modes(5, 9), 0.15);  // mode 5, z of atom 3: the sixth value of its row part

  // Turbomole: no modes group; a group cut short; a group of a larger molecule.
  std::string tm = "$vibrational normal modes\n";
  for (int r = 1; r <= 9; ++r)
    tm += (r < 10 ? "  " : " ") + std::to_string(r) + " 1   0.1000000000   0.2000000000   0.3000000000   0.4000000000   0.5000000000\n" +
          (r < 10 ? "  " : " ") + std::to_string(r) + " 2   0.6000000000   0.7000000000   0.8000000000   0.9000000000\n";
  EXPECT_EQ(qvk::getnctm(text_lines(tm + "$end\n"), 3).count, 9);
  EXPECT_EQ(qvk::getnctm(text_lines("$vibrational spectrum\n$end\n"), 3).count, 0);
  EXPECT_EQ(qvk::getnctm(text_lines(tm.substr(0, tm.size() / 2) + "$end\n"), 3).count, 0);
  EXPECT_EQ(qvk::getnctm(text_lines(tm + " 10 1   0.1\n$end\n"), 3).count, 0);
  EXPECT_EQ(qvk::getnctm(text_lines(tm + "$end\n"), 4).count, 0);
  // A report without a normal-mode table.
  const auto water = molecule_of({{"O", {0, 0, 0}}, {"H", {0, 1.4, 1}}, {"H", {0, -1.4, 1}}});
  EXPECT_EQ(qvk::getncmop(text_lines(" ROOT NO.:      1\n nothing\n"), water).count, 0);
}

// ---- the road through qvkdefine and qvk ------------------------------------------

// The IR intensities and Raman activities of the rows of a report's tables.
struct intensities {
  std::vector<double> wn, ir, raman;
};

intensities tables_of(const std::string& report) {
  const auto t = intensity_tables(report);
  intensities r;
  if (t.size() < 2) return r;
  for (const auto& row : t[0].rows) {
    r.wn.push_back(num(row[3]));
    r.ir.push_back(num(row[4]));
  }
  for (const auto& row : t[1].rows) r.raman.push_back(num(row[4]));
  return r;
}

// The $nummodes block of qvk_control: per mode the wavenumber and 3N components.
numpy_modes nummodes_of(const std::string& qc, int natoms) {
  numpy_modes t;
  const auto lines = lines_of(qc);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("$nummodes", 0) != 0) continue;
    const int n = std::stoi(lines[i].substr(9));
    for (int m = 0; m < n; ++m) {
      t.v.emplace_back();
      for (int a = 0; a < natoms; ++a) {
        const std::string& l = lines[i + 1 + static_cast<std::size_t>(m * natoms + a)];
        if (a == 0) t.wn.push_back(std::stod(l.substr(0, 11)));
        for (int c = 0; c < 3; ++c) t.v.back().push_back(std::stod(l.substr(11 + 11 * static_cast<std::size_t>(c), 11)));
      }
    }
  }
  return t;
}

TEST_F(Modes, IntensitiesOnlyFromThreeSourcesReproduceTheFullAnalysis) {
  // The full analysis of the model (Raman, static limit): the reference
  // intensities and the report that is one of the sources.
  const fs::path full = dir_ / "full", files = dir_ / "files";
  ASSERT_TRUE(qvk::runtest::make_fixture(full, R"({"molecule": "water", "ramanew": 1})"));
  const qvk::runtest::run_result a = qvk::runtest::run_qvk(full);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  const intensities ref = tables_of(a.report);
  ASSERT_EQ(ref.ir.size(), 3u) << a.report;
  ASSERT_EQ(ref.raman.size(), 3u);
  ASSERT_TRUE(mode_files(files, "water"));
  const numpy_modes truth = read_truth(files / "modes.txt");

  struct source_case {
    const char* name;
    fs::path file;      // copied into the run's directory under `as`
    const char* as;
    const char* select;  // the modes that are the vibrations 1 and 3
    bool same_sign;      // the file carries numpy's vectors (not qvk's own)
  };
  const std::vector<source_case> cases = {
      {"Gaussian, three rows", files / "freq3.log", "freq.log", "mode 1,3", true},
      {"Gaussian, five rows", files / "freq5.log", "g98.out", "mode 1,3", true},
      {"Turbomole control", files / "tm.control", "tm.control", "mode 7,9", true},
      {"qvk report", full / "qvk.out", "qvk.out", "mode 1,3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / c.as;
    ASSERT_TRUE(write_inputs(d, "tm"));
    fs::copy_file(c.file, d / c.as);
    // control file, program, main menu; the intensities-only menu; Raman on; output options
    const std::string answers = "\n\n\nre " + std::string(c.as) + "\n- all\n" + c.select + "\nmode 0,99\n\nraman on\n\n\n";
    const define_result r = run_define(d, answers + empty_answers());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" Mode 0 ignored: modes are numbered 1 to 9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Mode 99 ignored: modes are numbered 1 to 9"), std::string::npos);
    EXPECT_NE(r.out.find("Symmetry is changed to C1 for intensities only mode"), std::string::npos);
    if (std::string(c.as) == "g98.out") {
      EXPECT_EQ(slurp(d / "g98.out.orig"), slurp(c.file));
    }

    // $nummodes: the two modes, normalised Cartesian, numpy's within 1e-5.
    const std::string qc = slurp(d / "qvk_control");
    EXPECT_NE(qc.find("\n$symmetry c1 \n"), std::string::npos) << qc;
    const numpy_modes got = nummodes_of(qc, 3);
    ASSERT_EQ(got.v.size(), 2u) << qc;
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t v = k == 0 ? 0 : 2;
      EXPECT_NEAR(got.wn[k], truth.wn[v], 0.01);
      const double dist = distance_up_to_sign(got.v[k], truth.v[v]);
      EXPECT_LT(dist, 1e-5) << "mode " << v + 1;
      if (c.same_sign) {
        double dot = 0.0;
        for (std::size_t i = 0; i < 9; ++i) dot += got.v[k][i] * truth.v[v][i];
        EXPECT_GT(dot, 0.0);
      }
    }

    // The single points along the modes as written, then qvk.
    ASSERT_TRUE(fill_open(d, {"--coord", (d / "coord").string(), "--control", (d / "qvk_control").string()}));
    const qvk::runtest::run_result b = qvk::runtest::run_qvk(d);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_NE(b.report.find("Running QVK in intensities-only-mode..."), std::string::npos);
    const intensities got_i = tables_of(b.report);
    ASSERT_EQ(got_i.ir.size(), 2u) << b.report;
    ASSERT_EQ(got_i.raman.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t v = k == 0 ? 0 : 2;
      SCOPED_TRACE("vibration " + std::to_string(v + 1));
      EXPECT_TRUE(printed_near(got_i.wn[k], ref.wn[v], 0.02, 0.0));
      EXPECT_TRUE(printed_near(got_i.ir[k], ref.ir[v], 1e-4, 2e-4));
      EXPECT_TRUE(printed_near(got_i.raman[k], ref.raman[v], 1e-4, 2e-4));
    }
  }
}

}  // namespace
