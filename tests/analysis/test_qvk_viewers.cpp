// The files qvk writes after its tables, end to end: the spectrum plots
// with the real gnuplot (their broadened curves integrated and measured),
// the run without gnuplot, and the three normal-mode viewer files read back
// by parsers written here from their layouts: the Gaussian-style file as a
// viewer (and the intensities-only input preparation) reads it, the
// MOPAC-style file as the input preparation's reader of such tables does,
// with its z-matrix made by the stand-in of the tool `based` and checked
// against the geometry, and the XYZ animation frame by frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_qvk_oracle.h"

namespace qvk::runtest {
namespace {

constexpr double bohr_ang = 0.5291772086073878;

std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The rows of a data file, each split into its numbers (empty lines skipped).
std::vector<std::vector<double>> data_rows(const fs::path& file) {
  std::vector<std::vector<double>> rows;
  for (const auto& l : lines_of(slurp(file)))
    if (l.find_first_not_of(' ') != std::string::npos) rows.push_back(numbers(l));
  return rows;
}

double trapezoid(const std::vector<std::vector<double>>& rows, std::size_t column) {
  double s = 0.0;
  for (std::size_t i = 1; i < rows.size(); ++i)
    s += 0.5 * (rows[i][column] + rows[i - 1][column]) * (rows[i][0] - rows[i - 1][0]);
  return s;
}

// Full width at half maximum of the band whose maximum lies within 40 cm^-1
// of `centre`, from the crossings of half the maximum (linear between grid points).
double fwhm(const std::vector<std::vector<double>>& rows, std::size_t column, double centre) {
  std::size_t top = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::abs(rows[i][0] - centre) < 40.0 && rows[i][column] > rows[top][column]) top = i;
  const double half = 0.5 * rows[top][column];
  std::size_t l = top, r = top;
  while (l > 0 && rows[l][column] > half) --l;
  while (r + 1 < rows.size() && rows[r][column] > half) ++r;
  auto cross = [&](std::size_t a, std::size_t b) {
    const double ya = rows[a][column], yb = rows[b][column];
    return rows[a][0] + (half - ya) / (yb - ya) * (rows[b][0] - rows[a][0]);
  };
  return cross(r - 1, r) - cross(l, l + 1);
}

std::vector<double> column_of(const report_table& t, std::size_t c) {
  std::vector<double> v;
  for (const auto& row : t.rows) v.push_back(num(row[c]));
  return v;
}

bool ends_with_time_line(const std::string& report) {
  const auto lines = lines_of(report);
  return lines.size() >= 3 && lines[lines.size() - 2].rfind("** time used in qvk: ", 0) == 0 &&
         lines.back() == std::string(lines[lines.size() - 2].size(), '*');
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

using QvkViewerRun = QvkDir;

// Default settings: the stick and Gaussian data files, the two IR command
// files and, through gnuplot, two EPS pictures.  Over 200 .. 5000 cm^-1
// the broadened IR curve of either shape holds the sum of the intensities
// (within 1 %) and the isolated lowest band is as wide as $width (within
// one grid step).
TEST_F(QvkViewerRun, SpectrumPlots) {
  QVK_REQUIRE_NUMPY();
  if (run_program({"gnuplot", "-e", "exit"}) != 0) GTEST_SKIP() << "gnuplot not found (Debian: gnuplot-nox)";
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* f : {"line_spectrum.dat", "gauss_spectrum.dat", "ir_line.gpin", "ir_gauss.gpin"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / f)) << f;
  for (const char* f : {"ir_line.eps", "ir_gauss.eps"}) {
    EXPECT_EQ(slurp(dir_ / f).rfind("%!PS-Adobe", 0), 0u) << f;
    EXPECT_NE(r.report.find(std::string("   Created spectrum eps file  : ") + f + "\n"), std::string::npos);
  }
  for (const char* f : {"raman_line.gpin", "raman_gauss.gpin", "lorentz_spectrum.dat"})
    EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  const auto gauss = data_rows(dir_ / "gauss_spectrum.dat");
  ASSERT_EQ(gauss.size(), 2000u);
  for (const auto& row : gauss) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[2], 0.0);
  }
  for (const auto& row : data_rows(dir_ / "line_spectrum.dat")) EXPECT_EQ(row.size(), 2u);
  EXPECT_TRUE(ends_with_time_line(r.report));

  const auto t = intensity_tables(r.report);
  ASSERT_FALSE(t.empty());
  const auto wn = column_of(t[0], 3), ir = column_of(t[0], 4);
  double total = 0.0;
  for (double v : ir) total += v;

  set_key(dir_ / "qvk_control", "$maxfreq", "$maxfreq    5000.00");
  const double step = (5000.0 - 200.0) / 1999.0;
  for (const char* shape : {"gauss", "lorentz"}) {
    SCOPED_TRACE(shape);
    set_key(dir_ / "qvk_control", "$peaktype", std::string("$peaktype ") + shape);
    r = run_qvk(dir_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto rows = data_rows(dir_ / (std::string(shape) + "_spectrum.dat"));
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_NEAR(trapezoid(rows, 1), total, 0.01 * total);
    EXPECT_NEAR(fwhm(rows, 1, wn[0]), 20.0, step);
    EXPECT_EQ(slurp(dir_ / ("ir_" + std::string(shape) + ".eps")).rfind("%!PS-Adobe", 0), 0u);
  }
}

// A successful run says nothing on standard error, whatever the outside
// programs say: gnuplot's warnings on a flat broadened spectrum ($npoint 1,
// a width far beyond the window) stand in qvk.out under their picture; a
// window between two modes of water (1629, 3731 and 4493 cm-1 around
// 1700-3600) and a swapped window get their one box and no gnuplot; without
// `based` on the PATH the MOPAC-style file is written without its z-matrix
// and qvk.out says so once.
TEST_F(QvkViewerRun, ASuccessfulRunSaysNothingOnStandardError) {
  QVK_REQUIRE_NUMPY();
  const bool gnuplot = run_program({"gnuplot", "-e", "exit"}) == 0;
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  const std::string control = slurp(dir_ / "qvk_control");
  struct quiet_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;  // key, its whole line
    std::string said;                                       // in qvk.out, once
    bool needs_gnuplot = false;
  } cases[] = {
      {"one grid point", {{"$npoint", "$npoint     1"}},
       "   Messages of gnuplot on ir_gauss.eps:\n     Warning: empty y range [", true},
      {"width far beyond the window", {{"$width", "$width  1000000.00"}},
       "   Messages of gnuplot on ir_gauss.eps:\n     Warning: empty y range [", true},
      {"window between two modes", {{"$minfreq", "$minfreq    1700.00"}, {"$maxfreq", "$maxfreq    3600.00"}},
       " *** No plots created since all peaks are  *** \n"},
      {"swapped window", {{"$minfreq", "$minfreq    3000.00"}, {"$maxfreq", "$maxfreq     200.00"}},
       " *** No plots created: $minfreq 3000.00 is not below $maxfreq 200.00 (a swapped window). *** \n"},
      {"based missing", {{"$print_mopac", "$print_mopac on"}, {"$print_mopxmol", "$print_mopxmol on"}},
       "based is not on the PATH: mopac.out is written without its z-matrix section."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_gnuplot && !gnuplot) continue;
    write(dir_ / "qvk_control", control);
    for (const auto& [key, line] : c.keys) set_key(dir_ / "qvk_control", key, line);
    const run_result r = run_qvk(dir_);  // PATH as the test's: gnuplot, no based
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count_of(r.report, c.said), 1u) << r.report;
    EXPECT_EQ(r.report.find("Could not execute"), std::string::npos) << r.report;
    EXPECT_TRUE(ends_with_time_line(r.report));
  }
  EXPECT_EQ(slurp(dir_ / "mopac.out").find("BOND LENGTH"), std::string::npos);
  EXPECT_NE(slurp(dir_ / "mopac.out").find("MASS-WEIGHTED COORDINATE ANALYSIS"), std::string::npos);
}

// Without gnuplot the two IR pictures fail with their messages and the
// report still closes with its time line.
TEST_F(QvkViewerRun, NoGnuplot) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  const fs::path empty = dir_ / "empty-path";
  fs::create_directory(empty);
  const run_result r = run_qvk(dir_, {{"PATH", empty.string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.report, "*** Could not execute gnuplot properly"), 2u) << r.report;
  EXPECT_NE(r.report.find("*** for IR line spectrum !"), std::string::npos);
  EXPECT_NE(r.report.find("*** for IR gauss spectrum !"), std::string::npos);
  EXPECT_EQ(r.report.find("Created spectrum eps file"), std::string::npos);
  EXPECT_TRUE(ends_with_time_line(r.report));
}

// ---- the viewer files -------------------------------------------------------------

struct gaussian_file {
  std::vector<std::vector<double>> atoms;  // number, Z, type, x, y, z [Angstrom]
  std::vector<double> wavenumbers, ir, raman;
  std::vector<std::vector<double>> modes;  // Cartesian components, 3N per mode
};

// As a reader of Gaussian output does: the "Standard orientation:" table
// between its rules, then per line whose first word is "Frequencies" the
// values after "--", six lines further the atom rows.  The six lines must be
// the ones the layout fixes.
gaussian_file read_gaussian(const std::string& text) {
  gaussian_file g;
  const auto lines = lines_of(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find("Standard orientation:") == std::string::npos) ++i;
  for (i += 5; i < lines.size() && lines[i].find("-----") == std::string::npos; ++i) g.atoms.push_back(numbers(lines[i]));
  const std::size_t n = g.atoms.size();
  const char* labels[] = {" Red. masses --", " Frc consts  --", " IR Inten    --", " Raman Activ --",
                          " Depolar     --"};
  for (; i < lines.size(); ++i) {
    std::istringstream first(lines[i]);
    std::string word;
    first >> word;
    if (word.rfind("Frequencies", 0) != 0) continue;
    const auto w = numbers(lines[i].substr(lines[i].find("--") + 2));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(lines.at(i + 1 + k).rfind(labels[k], 0), 0u) << lines.at(i + 1 + k);
    EXPECT_EQ(lines.at(i + 6), " Atom AN      X      Y      Z        X      Y      Z        X      Y      Z");
    const auto ir = numbers(lines[i + 3].substr(15)), raman = numbers(lines[i + 4].substr(15));
    const std::size_t first_mode = g.modes.size();
    for (std::size_t k = 0; k < w.size(); ++k) {
      g.wavenumbers.push_back(w[k]);
      g.ir.push_back(ir.at(k));
      g.raman.push_back(raman.at(k));
      g.modes.emplace_back();
    }
    for (std::size_t a = 0; a < n; ++a) {
      const auto v = numbers(lines.at(i + 7 + a));
      EXPECT_EQ(v.size(), 2 + 3 * w.size());
      EXPECT_EQ(v.at(0), static_cast<double>(a + 1));
      for (std::size_t k = 0; k < w.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) g.modes[first_mode + k].push_back(v.at(2 + 3 * k + c));
    }
    i += 6 + n;
  }
  return g;
}

struct mopac_file {
  std::vector<double> wavenumbers;
  std::vector<std::vector<double>> modes;  // mass-weighted, 3N per mode
};

// As qvkdefine's reader of such tables: from the first line holding
// "ROOT NO. ", blocks of six modes; a skipped line, the wavenumbers, a
// skipped line, then 3N rows (10x,f10.5,5f12.5) with a line skipped after
// every 40 rows that others follow; between blocks a skipped line when 3N
// > 25 and five more.
mopac_file read_mopac(const std::string& text, int ncart, int nm) {
  mopac_file m;
  m.modes.assign(static_cast<std::size_t>(nm), std::vector<double>(static_cast<std::size_t>(ncart), 0.0));
  const auto lines = lines_of(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find("ROOT NO. ") == std::string::npos) ++i;
  ++i;
  for (int first = 1, last = std::min(6, nm);;) {
    const auto w = numbers(lines.at(i + 1));
    m.wavenumbers.insert(m.wavenumbers.end(), w.begin(), w.end());
    i += 3;
    for (int r = 1; r <= ncart; ++r) {
      const std::string& l = lines.at(i++);
      for (int k = first; k <= last; ++k) {
        const std::size_t at = k == first ? 10 : 20 + 12 * static_cast<std::size_t>(k - first - 1);
        const std::size_t width = k == first ? 10 : 12;
        m.modes[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(r - 1)] = std::stod(l.substr(at, width));
      }
      if (r % 40 == 0 && r < ncart) ++i;
    }
    if (last == nm) break;
    first = last + 1;
    last = std::min(first + 5, nm);
    if (ncart > 25) ++i;
    i += 5;
  }
  return m;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

// Within what printing every component to `half_digit` can change in a unit vector's length.
void expect_unit_length(const std::vector<double>& v, double half_digit, const std::string& what) {
  double sum_abs = 0.0;
  for (double x : v) sum_abs += std::abs(x);
  EXPECT_NEAR(norm(v), 1.0, half_digit * sum_abs + v.size() * half_digit * half_digit) << what;
}

double angle_deg(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
  double ab[3], cb[3];
  for (int k = 0; k < 3; ++k) ab[k] = a[k] - b[k], cb[k] = c[k] - b[k];
  const double d = ab[0] * cb[0] + ab[1] * cb[1] + ab[2] * cb[2];
  return std::acos(d / std::sqrt((ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]) *
                                 (cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2]))) *
         57.29577951308232;
}

// |dihedral angle| p0-p1-p2-p3 [degrees]: the angle between the normals of
// the planes (p0, p1, p2) and (p1, p2, p3).
double abs_dihedral_deg(const std::vector<double>& p0, const std::vector<double>& p1, const std::vector<double>& p2,
                        const std::vector<double>& p3) {
  auto sub = [](const std::vector<double>& a, const std::vector<double>& b) {
    return std::vector<double>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  };
  auto cross = [](const std::vector<double>& a, const std::vector<double>& b) {
    return std::vector<double>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto n1 = cross(sub(p1, p0), sub(p2, p1)), n2 = cross(sub(p2, p1), sub(p3, p2));
  const double c = (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) / (norm(n1) * norm(n2));
  return std::acos(std::max(-1.0, std::min(1.0, c))) * 57.29577951308232;
}

// Ammonia with Raman data and every viewer file switched on, the z-matrix
// by the stand-in of `based`: each file read back independently.
TEST_F(QvkViewerRun, ViewerFilesReadBack) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "ammonia", "ramanew": 1})"));
  for (const char* key : {"$print_mopac", "$print_mopxmol", "$print_xmol"})
    set_key(dir_ / "qvk_control", key, std::string(key) + " on");
  const char* old_path = getenv("PATH");
  const std::string path = std::string(QVK_SOURCE_DIR) + "/testing/standins:" + (old_path ? old_path : "/usr/bin:/bin");
  const run_result r = run_qvk(dir_, {{"PATH", path}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(ends_with_time_line(r.report));
  for (const char* f : {"mopac.out", "g98.out", "xmol.XYZ.out"})
    EXPECT_NE(r.report.find(f + std::string("\n")), std::string::npos) << f;
  for (const char* f : {"bas.bat", "FOR005", "fort.41", "TMP.LOG"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;

  // The fixture's geometry [Angstrom] and the tables of qvk.out.
  const std::vector<double> masses{14.0030740052, 1.007825032, 1.007825032, 1.007825032};
  std::vector<std::vector<double>> xyz;
  for (const auto& l : lines_of(slurp(dir_ / "coord")))
    if (!l.empty() && l[0] != '$') {
      auto v = numbers(l.substr(0, 54));
      for (double& x : v) x *= bohr_ang;
      xyz.push_back(v);
    }
  ASSERT_EQ(xyz.size(), 4u);
  const auto t = intensity_tables(r.report);
  ASSERT_GE(t.size(), 2u);
  const auto wn = column_of(t[0], 3), ir = column_of(t[0], 4), act = column_of(t[1], 4);
  ASSERT_EQ(wn.size(), 6u);

  // g98.out: the atoms (interatomic distances as in the fixture), the
  // wavenumbers and intensities of the tables, unit Cartesian vectors.
  const gaussian_file g = read_gaussian(slurp(dir_ / "g98.out"));
  ASSERT_EQ(g.atoms.size(), 4u);
  ASSERT_EQ(g.modes.size(), 6u);
  for (std::size_t a = 0; a < 4; ++a) {
    EXPECT_EQ(g.atoms[a][1], a == 0 ? 7.0 : 1.0);
    for (std::size_t b = 0; b < a; ++b) {
      const std::vector<double> pa(g.atoms[a].begin() + 3, g.atoms[a].end()), pb(g.atoms[b].begin() + 3,
                                                                                  g.atoms[b].end());
      std::vector<double> d1{pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
      std::vector<double> d2{xyz[a][0] - xyz[b][0], xyz[a][1] - xyz[b][1], xyz[a][2] - xyz[b][2]};
      EXPECT_NEAR(norm(d1), norm(d2), 2e-6);
    }
  }
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(g.wavenumbers[k], wn[k], 0.0051);
    EXPECT_NEAR(g.ir[k], ir[k], 5.1e-5);
    EXPECT_NEAR(g.raman[k], act[k], 5.1e-5);
    expect_unit_length(g.modes[k], 0.005, "g98.out mode " + std::to_string(k + 1));
  }

  // mopac.out: the z-matrix rows against the geometry, the table of
  // mass-weighted modes (unit length; turned Cartesian they are g98.out's).
  const std::string mopac = slurp(dir_ / "mopac.out");
  const auto ml = lines_of(mopac);
  std::size_t z = 0;
  while (z < ml.size() && ml[z].rfind("    (I)                  NA:I", 0) != 0) ++z;
  ASSERT_LT(z + 5, ml.size());
  for (int n = 1; n <= 4; ++n) {
    const std::string& row = ml[z + 1 + static_cast<std::size_t>(n)];
    SCOPED_TRACE("z-matrix row " + std::to_string(n) + ": " + row);
    ASSERT_EQ(row.size(), 78u);
    EXPECT_EQ(std::stoi(row.substr(0, 7)), n);
    EXPECT_EQ(trimmed(row.substr(13, 2)), n == 1 ? "N" : "H");
    if (n == 1) {
      EXPECT_EQ(trimmed(row.substr(15)), "");
      continue;
    }
    const int na = std::stoi(row.substr(64, 4));
    ASSERT_TRUE(na >= 1 && na < n);
    const auto& p = xyz[static_cast<std::size_t>(n - 1)];
    const auto& pa = xyz[static_cast<std::size_t>(na - 1)];
    EXPECT_NEAR(std::stod(row.substr(16, 14)), norm({p[0] - pa[0], p[1] - pa[1], p[2] - pa[2]}), 1e-5);
    EXPECT_EQ(row.substr(30, 3), "  *");
    if (n == 2) continue;
    const int nb = std::stoi(row.substr(68, 5));
    ASSERT_TRUE(nb >= 1 && nb < n && nb != na);
    const auto& pb = xyz[static_cast<std::size_t>(nb - 1)];
    EXPECT_NEAR(std::stod(row.substr(33, 14)), angle_deg(p, pa, pb), 1e-5);
    EXPECT_EQ(row.substr(47, 3), "  *");
    if (n == 3) continue;
    const int nc = std::stoi(row.substr(73, 5));
    ASSERT_TRUE(nc >= 1 && nc < n && nc != na && nc != nb);
    EXPECT_NEAR(std::abs(std::stod(row.substr(50, 11))), abs_dihedral_deg(p, pa, pb, xyz[static_cast<std::size_t>(nc - 1)]), 1e-5);
    EXPECT_EQ(row.substr(61, 3), "  *");
  }
  const mopac_file m = read_mopac(mopac, 12, 6);
  ASSERT_EQ(m.wavenumbers.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("mopac.out mode " + std::to_string(k + 1));
    EXPECT_NEAR(m.wavenumbers[k], wn[k], 0.0051);
    expect_unit_length(m.modes[k], 5e-6, "mass-weighted");
    std::vector<double> cart(12);
    for (std::size_t c = 0; c < 12; ++c) cart[c] = m.modes[k][c] / std::sqrt(masses[c / 3]);
    const double l = norm(cart);
    for (std::size_t c = 0; c < 12; ++c) EXPECT_NEAR(cart[c] / l, g.modes[k][c], 0.0051) << "component " << c + 1;
  }

  // xmol.XYZ.out: per mode a frame of N + 2 lines: the count, the comment
  // with the mode number and wavenumber, the atoms with the displacement of
  // length $xmolsc1 (2.0) x the unit Cartesian vector.
  const auto xl = lines_of(slurp(dir_ / "xmol.XYZ.out"));
  ASSERT_EQ(xl.size(), 6u * 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    const std::size_t f = 6 * k;
    EXPECT_EQ(xl[f], "    4");
    const std::string head = "* Frequency(" + std::to_string(k + 1) + ")  ";
    ASSERT_EQ(xl[f + 1].rfind(head, 0), 0u) << xl[f + 1];
    EXPECT_NEAR(std::stod(xl[f + 1].substr(head.size(), 11)), wn[k], 0.0051);
    EXPECT_EQ(xl[f + 1].substr(head.size() + 11), " cm-1");
    std::vector<double> d;
    for (std::size_t a = 0; a < 4; ++a) {
      const auto v = numbers(xl[f + 2 + a]);
      ASSERT_EQ(v.size(), 7u);
      EXPECT_EQ(v[0], a == 0 ? 7.0 : 1.0);
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(v[1 + c], g.atoms[a][3 + c], 5.1e-5);
        d.push_back(v[4 + c] / 2.0);
      }
    }
    expect_unit_length(d, 2.5e-5, "displacement / 2");
    for (std::size_t c = 0; c < 12; ++c) EXPECT_NEAR(d[c], g.modes[k][c], 0.0051);
  }
}

// `based` serves the z-matrix section alone: with $print_mopac on and
// $print_mopxmol off, mopac.out has no z-matrix and based is not called,
// though it is on the PATH; $print_mopxmol on alone writes no mopac.out;
// both on call based once.
TEST_F(QvkViewerRun, BasedIsCalledOnlyForTheZmatrixOfMoxmol) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  const std::string control = slurp(dir_ / "qvk_control");
  const char* old_path = getenv("PATH");
  const std::string path = std::string(QVK_SOURCE_DIR) + "/testing/standins:" + (old_path ? old_path : "/usr/bin:/bin");
  struct switch_case {
    const char *mopac, *moxmol;
    bool file, zmat;  // mopac.out written; with its z-matrix (based called)
  };
  const switch_case cases[] = {{"on", "off", true, false}, {"off", "on", false, false}, {"on", "on", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("$print_mopac ") + c.mopac + ", $print_mopxmol " + c.moxmol);
    write(dir_ / "qvk_control", control);
    fs::remove(dir_ / "mopac.out");
    set_key(dir_ / "qvk_control", "$print_mopac", std::string("$print_mopac ") + c.mopac);
    set_key(dir_ / "qvk_control", "$print_mopxmol", std::string("$print_mopxmol ") + c.moxmol);
    const run_result r = run_qvk(dir_, {{"PATH", path}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count_of(r.out, "Calling based to generate mopac z-matrix."), c.zmat ? 1u : 0u) << r.out;
    EXPECT_EQ(r.report.find("based is not on the PATH"), std::string::npos);
    ASSERT_EQ(fs::exists(dir_ / "mopac.out"), c.file);
    if (c.file) {
      EXPECT_EQ(slurp(dir_ / "mopac.out").find("BOND LENGTH") != std::string::npos, c.zmat);
    }
  }
}

// At the top of the range of $freqscale, 2, every wavenumber keeps the
// blank before its field: in the root tables of qvk.out and mopac.out
// (8X, F12.5 each), behind "Frequencies --" of g98.out (F11.4, 12X between),
// and xmol.XYZ.out holds it (F11.5; asterisks past it).  Those fields keep
// the blank from -9999.99999 to 99999.99999, a molecule's wavenumbers lie
// below 5000 cm^-1; the values are the model's (numpy) doubled.
TEST_F(QvkViewerRun, WavenumbersAtTheTopOfTheScaleKeepTheirFields) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_oracle_fixture(dir_, R"({"molecule": "water"})"));
  const oracle_data o = read_oracle(dir_);
  ASSERT_EQ(o.modes.size(), 3u);
  set_key(dir_ / "qvk_control", "$freqscale", "$freqscale 2.0");
  for (const char* key : {"$print_mopac", "$print_gaussian", "$print_xmol"})
    set_key(dir_ / "qvk_control", key, std::string(key) + " on");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // The three fields of `line` from column `first` (0-based), `step` apart.
  const auto expect_fields = [&](const std::string& line, std::size_t first, std::size_t width, std::size_t step,
                                 const std::string& where) {
    SCOPED_TRACE(where + ": " + line);
    ASSERT_GE(line.size(), first + 2 * step + width);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string f = line.substr(first + k * step, width);
      EXPECT_EQ(f[0], ' ') << "field " << k + 1;
      EXPECT_TRUE(printed_near(std::stod(f), 2.0 * o.modes[k].wavenumber, 0.01, 1e-7)) << "field " << k + 1;
    }
  };
  // The line of wavenumbers two lines below the header of the first root table.
  const auto below = [](const std::string& text, const std::string& header) {
    const auto lines = lines_of(text);
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
      if (lines[i].find(header) != std::string::npos) return lines[i + 2];
    return std::string();
  };
  expect_fields(below(r.report, " root no."), 8, 12, 12, "qvk.out");
  expect_fields(below(slurp(dir_ / "mopac.out"), " ROOT NO."), 8, 12, 12, "mopac.out");
  std::string frequencies;
  for (const auto& l : lines_of(slurp(dir_ / "g98.out")))
    if (l.rfind(" Frequencies --", 0) == 0) frequencies = l;
  expect_fields(frequencies, 15, 11, 23, "g98.out");
  const auto xl = lines_of(slurp(dir_ / "xmol.XYZ.out"));
  ASSERT_EQ(xl.size(), 3u * 5u);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string head = "* Frequency(" + std::to_string(k + 1) + ")  ";
    ASSERT_EQ(xl[5 * k + 1].rfind(head, 0), 0u) << xl[5 * k + 1];
    EXPECT_TRUE(printed_near(std::stod(xl[5 * k + 1].substr(head.size(), 11)), 2.0 * o.modes[k].wavenumber, 0.01, 1e-7))
        << xl[5 * k + 1];
  }
}

// The z-matrix step cannot be blocked by what a stopped run left: a bas.bat
// of an earlier QVK stays untouched, and the directory of based and the
// temporary file of qvk.out that a run killed outright (SIGKILL while based
// ran) left are removed (and said on standard output) by the next one; a
// user's directory of such a name, which holds no mark of qvk, is left as
// it is and said so.  A based that fails leaves no mopac.out, not even an
// earlier run's.  A stop signal while based runs ends based, removes its
// directory and ends qvk by that signal with one line on standard error.
TEST_F(QvkViewerRun, LeftoversAndStopSignalsOfTheZmatrixStep) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
  for (const char* key : {"$print_mopac", "$print_mopxmol"})
    set_key(dir_ / "qvk_control", key, std::string(key) + " on");
  write(dir_ / "bas.bat", "of an earlier QVK\n");
  const std::string users = ".qvk-based.backup";
  fs::create_directory(dir_ / users);
  write(dir_ / users / "FOR005", "the user's\n");
  write(dir_ / "mopac.out", "of an earlier run\n");
  const char* old_path = getenv("PATH");
  const std::string path = std::string(QVK_SOURCE_DIR) + "/testing/standins:" + (old_path ? old_path : "/usr/bin:/bin");
  // The directories of based in the run directory (the user's aside).
  auto scratch_dirs = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".qvk-based.") && name != users) found.push_back(name);
    }
    return found;
  };

  // qvk held in based, then sent `sig`: how it ended (bounded waits: a hang
  // fails, never blocks), with based gone (after SIGKILL, which takes only
  // the script that runs based, based is killed here).
  const fs::path out = dir_ / "stop.stdout", err = dir_ / "stop.stderr";
  auto stopped_in_based = [&](int sig, const std::string& tag) {
    const fs::path hold = dir_ / ("hold." + tag);
    const pid_t pid = start_qvk(dir_, {{"PATH", path}, {"QVK_STANDIN_BASED_HOLD", hold.string()}}, out, err);
    EXPECT_GT(pid, 0);
    bool held = false;
    for (int k = 0; k < 3000 && !held; ++k) {
      held = fs::exists(hold.string() + ".held");
      if (!held) usleep(10000);
    }
    kill(pid, held ? sig : SIGKILL);
    int ws = 0;
    bool ended = false;
    for (int k = 0; k < 3000 && !ended; ++k) {  // 30 s at most
      ended = waitpid(pid, &ws, WNOHANG) == pid;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
    }
    EXPECT_TRUE(ended) << "qvk did not end after signal " << sig;
    EXPECT_TRUE(held) << slurp(err);
    if (!held) return ws;
    const long based = std::stol(slurp(hold.string() + ".held"));
    if (sig == SIGKILL) kill(static_cast<pid_t>(based), SIGKILL);
    proc_stat st;
    bool gone = false;
    for (int k = 0; k < 3000 && !gone; ++k) {
      gone = !read_stat(based, st) || st.state == 'Z' || st.state == 'X';
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "based still runs";
    if (!gone) kill(static_cast<pid_t>(based), SIGKILL);
    return ws;
  };

  // Killed outright: its directory of based stays behind.
  int ws = stopped_in_based(SIGKILL, "kill");
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) << ws;
  const std::vector<std::string> left = scratch_dirs();
  ASSERT_EQ(left.size(), 1u);
  std::vector<std::string> temps;  // the report it was writing
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().starts_with(".qvk.out.qvk-tmp.")) temps.push_back(e.path().filename().string());
  ASSERT_EQ(temps.size(), 1u);

  const run_result failed = run_qvk(dir_, {{"PATH", path}, {"QVK_STANDIN_BASED_FAIL", "1"}});
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_EQ(failed.err, "");
  EXPECT_NE(failed.out.find(" qvk: removed " + left[0] + ", the directory of based left by a run that was stopped\n"),
            std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find(" qvk: removed " + temps[0] + ", left by a run that was stopped while it wrote\n"),
            std::string::npos)
      << failed.out;
  EXPECT_FALSE(fs::exists(dir_ / temps[0]));
  EXPECT_NE(failed.out.find(" qvk: left " + users +
                            " as it is: it holds no mark of a directory that qvk made for based\n"),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(slurp(dir_ / users / "FOR005"), "the user's\n");
  EXPECT_NE(failed.report.find("No z-matrix: file mopac.out not written."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "mopac.out"));
  EXPECT_EQ(slurp(dir_ / "bas.bat"), "of an earlier QVK\n");
  EXPECT_TRUE(scratch_dirs().empty());

  // Held in based: SIGTERM to qvk.
  ws = stopped_in_based(SIGTERM, "term");
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << ws;
  EXPECT_EQ(slurp(err), " qvk: stopped by SIGTERM while based ran; the analysis did not finish\n");
  EXPECT_TRUE(scratch_dirs().empty());
  EXPECT_EQ(slurp(dir_ / users / "FOR005"), "the user's\n");
}

}  // namespace
}  // namespace qvk::runtest
