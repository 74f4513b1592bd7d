// The spectrum plots: the stick and broadened data files and the gnuplot
// command files against hand-written texts, the area and width of the
// broadened bands, the plot range, and the real gnuplot turning every
// command file into an EPS picture (skipped with a message without
// gnuplot), side by side; without gnuplot on PATH, or with gnuplots started
// ahead that have ended before their commands, the error boxes appear and
// the step ends normally; in two steps the plots keep the spectrum they
// were given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_gnuplot.h"
#include "foundation/qvk_process.h"
#include "support/file_size_limit.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "viewer_fixtures.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;
using viewer_test::scoped_env;

control_rec defaults() {
  control_rec c;
  init_ctrl(c);
  return c;
}

spectrum_rec mode(double wn, double ir, std::optional<raman_rec> raman = std::nullopt) {
  spectrum_rec e;
  e.wavenumber = wn;
  e.ir_int = ir;
  if (raman) e.raman.push_back(*raman);
  return e;
}

raman_rec raman_of(double activity, double per_per) {
  raman_rec r;
  r.activity = activity;
  r.per_per = per_per;
  return r;
}

bool gnuplot_on_path() {
  const char* p = ::getenv("PATH");
  std::istringstream dirs(p ? p : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/gnuplot").c_str(), X_OK) == 0) return true;
  return false;
}

// The names in `dir` that start with a dot: temporary files left behind.
std::vector<std::string> hidden_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// A stand-in `gnuplot` in `bin` with the shell text `body`.
void gnuplot_standin(const fs::path& bin, const std::string& body) {
  fs::create_directories(bin);
  test::write(bin / "gnuplot", "#!/bin/sh\n" + body);
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
}

class PlotFiles : public test::TempDirTest {};

// Default range 200-3500: merge distance 3300 x 0.0015 = 4.95 cm-1.
TEST_F(PlotFiles, StickSpectrumLayouts) {
  struct line_case {
    const char* what;
    spectrum_t spectrum;
    int ramanew;
    std::string rptype;
    std::string expected;
  } cases[] = {
      {"4 apart: one stick at the higher wavenumber",
       {mode(1000, 10), mode(1004, 5), mode(1500, 2.5)},
       0,
       "(ractivi)",
       "    1004.0000       0.0000\n    1004.0000      15.0000\n\n"
       "    1500.0000       0.0000\n    1500.0000       2.5000\n\n"},
      {"6 apart: two sticks",
       {mode(1000, 10), mode(1006, 5)},
       0,
       "(ractivi)",
       "    1000.0000       0.0000\n    1000.0000      10.0000\n\n"
       "    1006.0000       0.0000\n    1006.0000       5.0000\n\n"},
      {"a chain of 4-apart peaks merges although its ends are 8 apart",
       {mode(-20.5, 1), mode(1000, 1), mode(1004, 2), mode(1008, 4)},
       0,
       "(ractivi)",
       "     -20.5000       0.0000\n     -20.5000       1.0000\n\n"
       "    1008.0000       0.0000\n    1008.0000       7.0000\n\n"},
      {"Raman activity in a third column",
       {mode(1000, 10, raman_of(3.25, 9e-36)), mode(1003, 5, raman_of(1.5, 1e-36))},
       1,
       "(ractivi)",
       "    1003.0000       0.0000       0.0000\n    1003.0000      15.0000       4.7500\n\n"},
      {"(per,per) cross sections times 1e36",
       {mode(1000, 10, raman_of(3.25, 2.5e-36)), mode(2000, 5, raman_of(1.5, 0.125e-36))},
       1,
       "(per,per)",
       "    1000.0000       0.0000       0.0000\n    1000.0000      10.0000       2.5000\n\n"
       "    2000.0000       0.0000       0.0000\n    2000.0000       5.0000       0.1250\n\n"},
      {"a value F12.4 cannot hold keeps its blank",
       {mode(1000, 1.0e9)},
       0,
       "(ractivi)",
       "    1000.0000       0.0000\n    1000.0000  1.00000000E+009\n\n"},
  };
  for (auto& c : cases) {
    control_rec ctrl = defaults();
    ctrl.ramanew = c.ramanew;
    std::ostringstream report;
    ASSERT_TRUE(write_line_data(ctrl, c.spectrum, 1, c.rptype, &report)) << c.what;
    EXPECT_EQ(slurp("line_spectrum.dat"), c.expected) << c.what;
    EXPECT_EQ(report.str(), "   Created gnuplot data file  : line_spectrum.dat\n");
  }
}

// One band of intensity 100 at 1020 cm-1, w = 20, grid 1000 ... 1040 in
// steps of 10.  Gaussian: sigma = 10 / sqrt(2 ln 2) = 8.493218, peak
// 100 / (sigma sqrt(2 pi)) = 4.697186, half of it at +-10, 1/16 at +-20.
// Lorentzian: peak 2 x 100 / (pi x 20) = 3.183099, half at +-10 (= gamma),
// 1/5 at +-20.
TEST_F(PlotFiles, BroadenedBandOnASmallGrid) {
  control_rec ctrl = defaults();
  ctrl.minfreq = 1000;
  ctrl.maxfreq = 1040;
  ctrl.npoint = 5;
  const spectrum_t s = {mode(1020, 100, raman_of(50, 0))};
  std::ostringstream report;
  ASSERT_TRUE(write_gauss_data(ctrl, s, 1, "(ractivi)", &report));
  EXPECT_EQ(slurp("gauss_spectrum.dat"),
            "    1000.0000       0.2936       0.0000\n"
            "    1010.0000       2.3486       0.0000\n"
            "    1020.0000       4.6972       0.0000\n"
            "    1030.0000       2.3486       0.0000\n"
            "    1040.0000       0.2936       0.0000\n");
  ctrl.ramanew = 1;  // the Raman activity 50 gives half the IR values
  ASSERT_TRUE(write_lorentz_data(ctrl, s, 1, "(ractivi)", &report));
  EXPECT_EQ(slurp("lorentz_spectrum.dat"),
            "    1000.0000       0.6366       0.3183\n"
            "    1010.0000       1.5915       0.7958\n"
            "    1020.0000       3.1831       1.5915\n"
            "    1030.0000       1.5915       0.7958\n"
            "    1040.0000       0.6366       0.3183\n");
  EXPECT_EQ(report.str(),
            "   Created gnuplot data file  : gauss_spectrum.dat\n"
            "   Created gnuplot data file  : lorentz_spectrum.dat\n");

  ctrl.npoint = 1;  // the single row at minfreq
  ASSERT_TRUE(write_gauss_data(ctrl, s, 1, "(ractivi)", &report));
  EXPECT_EQ(slurp("gauss_spectrum.dat"), "    1000.0000       0.2936       0.1468\n");
  ctrl.npoint = 0;  // an empty file
  ASSERT_TRUE(write_gauss_data(ctrl, s, 1, "(ractivi)", &report));
  EXPECT_EQ(slurp("gauss_spectrum.dat"), "");
}

std::vector<std::vector<double>> read_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream r(l);
    std::vector<double> v;
    for (double x; r >> x;) v.push_back(x);
    if (!v.empty()) rows.push_back(v);
  }
  return rows;
}

// Default grid (2000 points over 200-3500): the trapezoid integral of the
// IR curve is the summed intensity within 1 %, and the isolated band at
// 1800 cm-1 has its full width at half maximum within one grid step of 20.
TEST_F(PlotFiles, BroadenedAreaAndWidth) {
  const spectrum_t s = {mode(1000, 50), mode(1800, 120), mode(2600, 30)};
  for (const char* shape : {"gauss", "lorentz"}) {
    control_rec ctrl = defaults();
    ctrl.peaktype = shape;
    const bool lorentz = std::string(shape) == "lorentz";
    ASSERT_TRUE(lorentz ? write_lorentz_data(ctrl, s, 1, "(ractivi)", nullptr)
                        : write_gauss_data(ctrl, s, 1, "(ractivi)", nullptr));
    const auto rows = read_rows(slurp(lorentz ? "lorentz_spectrum.dat" : "gauss_spectrum.dat"));
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_NEAR(rows.front()[0], 200.0, 1e-9);
    EXPECT_NEAR(rows.back()[0], 3500.0, 1e-3);
    double area = 0.0;
    for (std::size_t k = 1; k < rows.size(); ++k)
      area += 0.5 * (rows[k][1] + rows[k - 1][1]) * (rows[k][0] - rows[k - 1][0]);
    EXPECT_NEAR(area, 200.0, 2.0) << shape;

    const double step = 3300.0 / 1999.0;
    std::size_t top = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (std::abs(rows[k][0] - 1800) < 100 && rows[k][1] > rows[top][1]) top = k;
    const double half = rows[top][1] / 2;
    std::size_t lo = top, hi = top;
    while (rows[lo][1] > half) --lo;
    while (rows[hi][1] > half) ++hi;
    auto cross = [&](std::size_t a, std::size_t b) {
      return rows[a][0] + (half - rows[a][1]) * (rows[b][0] - rows[a][0]) / (rows[b][1] - rows[a][1]);
    };
    const double fwhm = cross(hi - 1, hi) - cross(lo, lo + 1);
    EXPECT_NEAR(fwhm, 20.0, step) << shape;
    for (const auto& r : rows) EXPECT_EQ(r[2], 0.0);  // no Raman: third column zero
  }
}

// The command files, with the degree sign as the one byte 0xB0 and the
// x range in f6.1 (asterisks from 10000 on).
TEST_F(PlotFiles, CommandFileLayouts) {
  struct gp_case {
    const char* type;
    const char* kind;
    bool cross_section;
    double maxfreq;
    std::string file;
    std::string expected;
  } cases[] = {
      {"gaus", "ir", false, 3500, "ir_gauss.gpin",
       " set term postscript color\n set term postscript eps\n set output \"ir_gauss.eps\"\n set nokey\n"
       " set title 'Infrared spectrum'\n set xlabel 'wavenumber [1/cm]'\nset xrange [ 200.0:3500.0]\n"
       " set ylabel 'Absorption coefficient [km/mol]'\nplot \"gauss_spectrum.dat\"  u 1:2 w l\n"},
      {"line", "raman", false, 3500, "raman_line.gpin",
       " set term postscript color\n set term postscript eps\n set output \"raman_line.eps\"\n set nokey\n"
       " set title 'Raman spectrum'\n set xlabel 'wavenumber [1/cm]'\nset xrange [ 200.0:3500.0]\n"
       " set ylabel 'Raman activity [A\xB0^4/amu]'\nplot \"line_spectrum.dat\"  u 1:3 w l\n"},
      {"lore", "raman", true, 10000, "raman_lorentz.gpin",
       " set term postscript color\n set term postscript eps\n set output \"raman_lorentz.eps\"\n set nokey\n"
       " set title 'Raman spectrum'\n set xlabel 'wavenumber [1/cm]'\nset xrange [ 200.0:******]\n"
       " set ylabel 'Raman scattering cross section [10^-36 m^2/sr]'\nplot \"lorentz_spectrum.dat\"  u 1:3 w l\n"},
  };
  for (const auto& c : cases) {
    control_rec ctrl = defaults();
    ctrl.maxfreq = c.maxfreq;
    std::ostringstream report;
    ASSERT_TRUE(write_gnuplot_file(ctrl, c.type, c.cross_section, c.kind, &report));
    EXPECT_EQ(slurp(c.file), c.expected) << c.file;
    EXPECT_EQ(report.str(), "   Created gnuplot input file : " + c.file + "\n");
  }
}

TEST_F(PlotFiles, InvalidCommandFilePairIsFatal) {
  const control_rec ctrl = defaults();
  EXPECT_EXIT(write_gnuplot_file(ctrl, "bars", false, "ir", &std::cerr), ::testing::ExitedWithCode(1),
              "Invalid types or titles");
}

TEST_F(PlotFiles, RamanValueChosenByRptype) {
  raman_rec r;
  r.per_u = 1e-36, r.per_per = 2e-36, r.per_par = 3e-36, r.par_par = 4e-36, r.par_u = 5e-36, r.nat_u = 6e-36;
  r.activity = 7.5;
  const std::pair<const char*, double> table[] = {{"(per,u)  ", 1}, {"(per,u)", 1},     {"(per,per)", 2},
                                                  {"(per,par)", 3}, {"(par,par)", 4},   {"(par,u)", 5},
                                                  {"(nat,u)", 6},   {"(ractivi)", 7.5}, {"(other)", 7.5}};
  for (const auto& [rptype, value] : table) EXPECT_NEAR(raman_plot_value(r, rptype), value, 1e-12) << rptype;
}

// ---- the whole step --------------------------------------------------------------------

class PlotStep : public test::TempDirTest {};

spectrum_t three_modes(bool raman) {
  spectrum_t s = {mode(1000, 50), mode(1800, 120), mode(2600, 30)};
  if (raman)
    for (auto& e : s) e.raman.push_back(raman_of(e.ir_int / 10, e.ir_int * 1e-37));
  return s;
}

TEST_F(PlotStep, RealGnuplotMakesEveryPicture) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "gnuplot not on PATH (Debian package gnuplot-nox): plots not tried";
  struct step_case {
    const char* peaktype;
    int ramanew;
    std::vector<std::string> pictures;
  } cases[] = {
      {"gauss", 0, {"ir_line.eps", "ir_gauss.eps"}},
      {"lorentz", 1, {"ir_line.eps", "ir_lorentz.eps", "raman_line.eps", "raman_lorentz.eps"}},
  };
  for (const auto& c : cases) {
    control_rec ctrl = defaults();
    ctrl.peaktype = c.peaktype;
    ctrl.ramanew = c.ramanew;
    std::ostringstream report;
    generate_plots(ctrl, three_modes(c.ramanew > 0), 1, &report);
    std::string expected_report = " Type of data chosen for Raman spectrum plot: (ractivi)\n\n"
                                  " Generate spectra plots\n ----------------------\n";
    const std::string broad = std::string(c.peaktype) == "lorentz" ? "lorentz" : "gauss";
    expected_report += "   Created gnuplot data file  : " + broad + "_spectrum.dat\n";
    expected_report += "   Created gnuplot input file : ir_" + broad + ".gpin\n";
    if (c.ramanew) expected_report += "   Created gnuplot input file : raman_" + broad + ".gpin\n";
    expected_report += "   Created gnuplot data file  : line_spectrum.dat\n";
    expected_report += "   Created gnuplot input file : ir_line.gpin\n";
    if (c.ramanew) expected_report += "   Created gnuplot input file : raman_line.gpin\n";
    for (const auto& p : c.pictures) expected_report += "   Created spectrum eps file  : " + p + "\n";
    EXPECT_EQ(report.str(), expected_report);
    for (const auto& p : c.pictures) EXPECT_EQ(slurp(p).substr(0, 10), "%!PS-Adobe") << p;
    if (!c.ramanew) {
      EXPECT_FALSE(fs::exists("raman_line.gpin"));
    }
    EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
    // Each picture is the one `gnuplot <base>.gpin` makes by hand, whole
    // (its trailer after the page), but for the date, and the title that
    // gnuplot takes from the name of its output.
    auto undated = [](const std::string& eps) {
      std::string kept;
      for (const auto& l : test::lines_of(eps))
        if (l.rfind("%%CreationDate:", 0) != 0 && l.rfind("%%Title:", 0) != 0 &&
            l.find("/CreationDate (") == std::string::npos && l.find("/Title (") == std::string::npos)
          kept += l + "\n";
      return kept;
    };
    for (const auto& p : c.pictures) {
      const std::string made = slurp(p);
      EXPECT_NE(made.find("\nshowpage\n%%Trailer\n"), std::string::npos) << p;
      const std::string base = p.substr(0, p.size() - 4);
      ASSERT_EQ(run_program({"gnuplot", base + ".gpin"}), 0) << p;
      EXPECT_EQ(undated(made), undated(slurp(p))) << p;
    }
  }
}

// What gnuplot says on its standard error (its warnings on a flat
// broadened spectrum: one or two grid points, a width far beyond the
// window) goes into the report under the picture it concerns, never onto
// qvk's standard error; the picture is still made.
TEST_F(PlotStep, GnuplotWarningsGoIntoTheReport) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "gnuplot not on PATH (Debian package gnuplot-nox): plots not tried";
  struct warning_case {
    const char* name;
    int npoint;
    double width;
  } cases[] = {{"one point", 1, 20.0}, {"two points", 2, 20.0}, {"width 1e6", 2000, 1.0e6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control_rec ctrl = defaults();
    ctrl.npoint = c.npoint;
    ctrl.width = c.width;
    std::ostringstream report;
    testing::internal::CaptureStderr();
    generate_plots(ctrl, three_modes(false), 1, &report);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    const std::string r = report.str();
    EXPECT_NE(r.find("   Created spectrum eps file  : ir_gauss.eps\n"
                     "   Messages of gnuplot on ir_gauss.eps:\n"
                     "     Warning: empty y range ["),
              std::string::npos)
        << r;
  }
}

// A failing gnuplot's own words stand below its error box, control
// characters shown escaped; standard error stays empty.
TEST_F(PlotStep, AFailingGnuplotsMessagesStandBelowItsBox) {
  const fs::path bin = dir_ / "bin";
  gnuplot_standin(bin, "cat > /dev/null\nprintf 'line 9: all points y value undefined!\\033[0m\\n\\n' >&2\nexit 1\n");
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  std::ostringstream report;
  testing::internal::CaptureStderr();
  generate_plots(defaults(), three_modes(false), 1, &report);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string r = report.str();
  const std::string said = "   Messages of gnuplot on ir_line.eps:\n     line 9: all points y value undefined!\\x1B[0m\n";
  EXPECT_NE(r.find("for IR line spectrum !             *** \n ******************************************\n\n" + said),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("   Messages of gnuplot on ir_gauss.eps:\n"), std::string::npos) << r;
}

// A picture of an earlier run is replaced whole.
TEST_F(PlotStep, RealGnuplotReplacesAnEarlierPicture) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "gnuplot not on PATH (Debian package gnuplot-nox): plots not tried";
  write("ir_line.eps", "an earlier picture\n");
  std::ostringstream report;
  generate_plots(defaults(), three_modes(false), 1, &report);
  EXPECT_NE(report.str().find("   Created spectrum eps file  : ir_line.eps\n"), std::string::npos) << report.str();
  EXPECT_EQ(slurp("ir_line.eps").rfind("%!PS-Adobe-2.0 EPSF-2.0\n", 0), 0u);
  EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
}

// The gnuplot runs do not wait for each other: a gnuplot on PATH that makes
// its picture only once all four runs have started (and gives up after 10 s)
// makes every picture, and the pictures are reported in the fixed order
// although the later runs end first.
TEST_F(PlotStep, GnuplotRunsSideBySide) {
  // gnuplot is given its commands on standard input, the output line
  // without a name (standard output); the stand-in tells the picture from
  // the title and the data file, and prints a picture naming it.
  const fs::path bin = dir_ / "bin";
  gnuplot_standin(bin,
                  "[ \"$1\" = /dev/stdin ] || exit 2\n"
                  "script=$(cat)\n"
                  "[ \"$(printf '%s\\n' \"$script\" | sed -n 3p)\" = ' set output' ] || exit 3\n"
                  "case $script in *'Infrared spectrum'*) kind=ir;; *) kind=raman;; esac\n"
                  "case $script in *line_spectrum.dat*) base=${kind}_line;; *) base=${kind}_gauss;; esac\n"
                  ": > \"started.$base\"\n"
                  "n=0\n"
                  "while [ $(ls started.* | wc -l) -lt 4 ]; do\n"
                  "  n=$((n + 1)); [ $n -gt 200 ] && exit 1\n"
                  "  sleep 0.05\n"
                  "done\n"
                  "case $base in ir_line) sleep 0.3;; ir_gauss) sleep 0.2;; raman_line) sleep 0.1;; esac\n"
                  "echo \"%!PS-Adobe-2.0 $base\"\n");
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  control_rec ctrl = defaults();
  ctrl.ramanew = 1;
  std::ostringstream report;
  generate_plots(ctrl, three_modes(true), 1, &report);
  const std::string r = report.str();
  EXPECT_EQ(r.find("Could not execute gnuplot"), std::string::npos) << r;
  const std::string pictures =
      "   Created spectrum eps file  : ir_line.eps\n"
      "   Created spectrum eps file  : ir_gauss.eps\n"
      "   Created spectrum eps file  : raman_line.eps\n"
      "   Created spectrum eps file  : raman_gauss.eps\n";
  ASSERT_GE(r.size(), pictures.size());
  EXPECT_EQ(r.substr(r.size() - pictures.size()), pictures) << r;
  for (const char* base : {"ir_line", "ir_gauss", "raman_line", "raman_gauss"})
    EXPECT_EQ(slurp(std::string(base) + ".eps"), std::string("%!PS-Adobe-2.0 ") + base + "\n") << base;
}

// A gnuplot that fails, however it fails, leaves no picture: each gets its
// error box and none is reported as made; no file of the picture's name is
// left, a stale picture of an earlier run (a regular file) included, while a
// link of that name (the user's) stays with its target; no temporary file.
TEST_F(PlotStep, AFailingGnuplotLeavesNoPicture) {
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"status 1 after a whole picture",
       "cat > /dev/null\nprintf '%%!PS-Adobe-2.0 EPSF-2.0\\nshowpage\\n%%%%Trailer\\n'\nexit 1\n"},
      {"killed halfway", "cat > /dev/null\nprintf '%%!PS-Adobe-2.0 EPSF-2.0\\n'\n"
                         "head -c 200000 /dev/zero | tr '\\0' '%'\nkill -KILL $$\n"},
      {"status 0, nothing printed", "cat > /dev/null\nexit 0\n"},
  };
  const fs::path bin = dir_ / "bin";
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gnuplot_standin(bin, c.body);
    std::error_code ec;
    fs::remove("ir_gauss.eps", ec);
    write("ir_line.eps", "%!PS-Adobe-2.0 EPSF-2.0 of an earlier run\n");
    write("kept.eps", "the user's own\n");
    fs::create_symlink("kept.eps", "ir_gauss.eps");
    std::ostringstream report;
    generate_plots(defaults(), three_modes(false), 1, &report);
    const std::string r = report.str();
    EXPECT_NE(r.find("for IR line spectrum !"), std::string::npos) << r;
    EXPECT_NE(r.find("for IR gauss spectrum !"), std::string::npos) << r;
    EXPECT_EQ(r.find("Created spectrum eps file"), std::string::npos) << r;
    EXPECT_FALSE(fs::exists(fs::symlink_status("ir_line.eps")));
    EXPECT_TRUE(fs::is_symlink("ir_gauss.eps"));
    EXPECT_EQ(slurp("kept.eps"), "the user's own\n");
    EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
  }
}

// gnuplots started ahead that have ended, their input closed, before the
// data come: giving them their commands fails (no reader), and the caller,
// which does not ignore SIGPIPE here, goes on: each picture gets its error
// box, none is made, no temporary file is left.
TEST_F(PlotStep, GnuplotsGoneBeforeTheirCommandsGetTheirErrorBoxes) {
  const fs::path bin = dir_ / "bin";
  gnuplot_standin(bin, "exec 0<&-\n: > gone.$$\nexit 3\n");
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  plot_jobs jobs = start_gnuplots(defaults());
  auto gone = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename().string().rfind("gone.", 0) == 0) ++n;
    return n;
  };
  for (int k = 0; k < 6000 && gone() < 2; ++k) usleep(10000);
  ASSERT_EQ(gone(), 2);
  start_plots(jobs, defaults(), three_modes(false), 1);
  std::ostringstream report;
  finish_plots(jobs, &report);
  const std::string r = report.str();
  EXPECT_NE(r.find("for IR line spectrum !"), std::string::npos) << r;
  EXPECT_NE(r.find("for IR gauss spectrum !"), std::string::npos) << r;
  EXPECT_EQ(r.find("Created spectrum eps file"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists("ir_line.eps"));
  EXPECT_FALSE(fs::exists("ir_gauss.eps"));
  EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
}

// Pictures larger than a file-size limit (20 KiB; $npoint 200, so that the
// data files fit): qvk's write of a picture fails, and the run ends naming
// it with the system's reason before any picture is reported.  No picture
// of that run takes its name: pictures of an earlier run stay as they were
// (as every file qvk fails to rewrite does), and without them none is left.
TEST_F(PlotStep, PicturesOverAFileSizeLimitEndTheRun) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "gnuplot not on PATH (Debian package gnuplot-nox): plots not tried";
  control_rec ctrl = defaults();
  ctrl.npoint = 200;
  const std::vector<std::string> pictures = {"ir_line.eps", "ir_gauss.eps"};
  std::ostringstream report;
  generate_plots(ctrl, three_modes(false), 1, &report);
  std::vector<std::string> earlier;
  for (const auto& p : pictures) {
    ASSERT_GT(fs::file_size(p), 20480u) << p;
    earlier.push_back(slurp(p));
  }
  ASSERT_LT(fs::file_size("gauss_spectrum.dat"), 20480u);
  for (const bool with_earlier : {true, false}) {
    SCOPED_TRACE(with_earlier ? "pictures of an earlier run" : "no earlier pictures");
    if (!with_earlier)
      for (const auto& p : pictures) fs::remove(p);
    EXPECT_EXIT(
        {
          qvk::test::limit_file_size(20480);
          generate_plots(ctrl, three_modes(false), 1, &std::cerr);
        },
        ::testing::ExitedWithCode(1), "^ [a-z_]+: cannot write ir_(line|gauss)\\.eps: File too large\n$");
    for (std::size_t k = 0; k < pictures.size(); ++k)
      if (with_earlier)
        EXPECT_EQ(slurp(pictures[k]), earlier[k]) << pictures[k];
      else
        EXPECT_FALSE(fs::exists(fs::symlink_status(pictures[k]))) << pictures[k];
    EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
  }
}

// A disk full for a moment in the middle of a picture.  The stand-in
// gnuplot prints the start of a picture, fills a small disk (the working
// directory), prints 256 kB more (the pipe holds 64 kB, so when that is
// done qvk has read, and tried to write, most of it on the full disk),
// frees the disk, prints the rest with its trailer and ends with status 0.
// The picture would have a hole: qvk ends the run naming it, and no picture
// is left.
TEST_F(PlotStep, ADiskFullForAMomentLeavesNoPictureWithAHole) {
  test::small_disk disk;
  const fs::path work = dir_ / "disk";
  if (const std::string why = disk.mount(work, 2 << 20); !why.empty())
    GTEST_SKIP() << "no small disk can be mounted here: " << why;
  const fs::path bin = dir_ / "bin";
  gnuplot_standin(bin,
                  "cat > /dev/null\n"
                  "printf '%%!PS-Adobe-2.0 EPSF-2.0\\n%%%%EndComments\\n'\n"
                  "head -c 4000000 /dev/zero > filler.$$ 2> /dev/null\n"
                  "head -c 262144 /dev/zero | tr '\\0' '%'\n"
                  "rm -f filler.$$\n"
                  "printf '\\nshowpage\\n%%%%Trailer\\n%%%%EOF\\n'\n");
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  fs::current_path(work);
  EXPECT_EXIT(generate_plots(defaults(), three_modes(false), 1, &std::cerr), ::testing::ExitedWithCode(1),
              "^ [a-z_]+: cannot write ir_(line|gauss)\\.eps: No space left on device\n$");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"gauss_spectrum.dat", "ir_gauss.gpin", "ir_line.gpin",
                                             "line_spectrum.dat"}));
  fs::current_path(dir_);
}

TEST_F(PlotStep, WithoutGnuplotTheErrorsAreReportedAndTheStepEnds) {
  scoped_env path("PATH", dir_.string());  // a directory without gnuplot
  control_rec ctrl = defaults();
  std::ostringstream report;
  generate_plots(ctrl, three_modes(false), 1, &report);
  const std::string r = report.str();
  std::size_t boxes = 0;
  for (std::size_t p = r.find("Could not execute gnuplot properly"); p != std::string::npos;
       p = r.find("Could not execute gnuplot properly", p + 1))
    ++boxes;
  EXPECT_EQ(boxes, 2u) << r;
  EXPECT_NE(r.find("for IR line spectrum !"), std::string::npos);
  EXPECT_NE(r.find("for IR gauss spectrum !"), std::string::npos);
  EXPECT_EQ(r.find("Created spectrum eps file"), std::string::npos);
  EXPECT_TRUE(fs::exists("ir_gauss.gpin"));
  EXPECT_FALSE(fs::exists("ir_gauss.eps"));
}

// In two steps the plots are made from the spectrum as start_plots found
// it, while the caller goes on changing it; finish_plots gives the report
// generate_plots gives.
TEST_F(PlotStep, StartedPlotsKeepTheSpectrumTheyWereGiven) {
  scoped_env path("PATH", dir_.string());  // no gnuplot: the boxes are part of the report
  control_rec ctrl = defaults();
  ctrl.ramanew = 1;
  std::ostringstream whole;
  generate_plots(ctrl, three_modes(true), 1, &whole);
  const std::string line = slurp("line_spectrum.dat"), gauss = slurp("gauss_spectrum.dat");
  fs::remove("line_spectrum.dat");
  fs::remove("gauss_spectrum.dat");

  spectrum_t s = three_modes(true);
  plot_jobs jobs = start_plots(ctrl, s, 1);
  for (auto& e : s) {
    e.wavenumber += 300.0;
    e.ir_int *= 7.0;
    e.raman.clear();
  }
  s.clear();
  std::ostringstream two_steps;
  finish_plots(jobs, &two_steps);
  EXPECT_EQ(two_steps.str(), whole.str());
  EXPECT_EQ(slurp("line_spectrum.dat"), line);
  EXPECT_EQ(slurp("gauss_spectrum.dat"), gauss);
}

// A window with no mode inside it: an error box on the report unit, no
// file, and the step returns; gnuplot is never run on a window without data.
// A mode on an end of the window is inside.  Modes on both sides of the
// window (water's 1629, 3731 and 4493 cm-1 around 1700-3600), an imaginary
// mode below it with real ones above, a window below or above all modes: no
// mode inside.  An imaginary mode counts by its value like any other.  A
// swapped window (lower end not below the upper one) is named as such.
TEST_F(PlotStep, PlotWindow) {
  // gnuplot here would fail the test: it must never be run for these windows.
  const fs::path bin = dir_ / "bin";
  gnuplot_standin(bin, "cat > /dev/null\n: > gnuplot_ran\nexit 1\n");
  scoped_env path("PATH", bin.string() + ":/usr/bin:/bin");
  const spectrum_t water = {mode(1629.29, 60), mode(3730.98, 5), mode(4493.07, 40)};
  enum class result { plotted, no_mode_inside, swapped };
  struct window_case {
    const char* name;
    spectrum_t s;
    double minfreq, maxfreq;
    result want;
  } cases[] = {
      {"all below", {mode(100, 1), mode(150, 1)}, 200, 3500, result::no_mode_inside},
      {"all above", {mode(3600, 1), mode(4000, 1)}, 200, 3500, result::no_mode_inside},
      {"touching the lower end", {mode(100, 1), mode(200, 1)}, 200, 3500, result::plotted},
      {"touching the upper end", {mode(3500, 1), mode(4000, 1)}, 200, 3500, result::plotted},
      {"modes on both sides, none inside", {mode(100, 1), mode(4000, 1)}, 200, 3500, result::no_mode_inside},
      {"water, window between two modes", water, 1700, 3600, result::no_mode_inside},
      {"water, window below all modes", water, 200, 1000, result::no_mode_inside},
      {"water, window above all modes", water, 5000, 6000, result::no_mode_inside},
      {"water, one mode inside", water, 1000, 2000, result::plotted},
      {"imaginary mode below, real modes above", {mode(-300, 9), mode(3700, 1), mode(3800, 1)}, 200, 3500,
       result::no_mode_inside},
      {"imaginary mode inside a window that reaches below 0", {mode(-300, 9), mode(3700, 1)}, -500, 3500,
       result::plotted},
      {"swapped window", water, 3000, 200, result::swapped},
      {"window of no width", water, 1629.29, 1629.29, result::swapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> old;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path() != bin) old.push_back(e.path());
    for (const auto& f : old) fs::remove(f);
    control_rec ctrl = defaults();
    ctrl.minfreq = c.minfreq;
    ctrl.maxfreq = c.maxfreq;
    std::ostringstream report;
    generate_plots(ctrl, c.s, 1, &report);
    const std::string r = report.str();
    const bool plotted = c.want == result::plotted;
    EXPECT_EQ(r.find("No plots created since all peaks are") != std::string::npos, c.want == result::no_mode_inside)
        << r;
    EXPECT_EQ(r.find("is not below $maxfreq") != std::string::npos, c.want == result::swapped) << r;
    EXPECT_EQ(fs::exists("line_spectrum.dat"), plotted);
    EXPECT_EQ(fs::exists("gauss_spectrum.dat"), plotted);
    EXPECT_EQ(fs::exists("gnuplot_ran"), plotted);
  }
  // The swapped window's box names both ends in one line.
  control_rec ctrl = defaults();
  ctrl.minfreq = 3000;
  ctrl.maxfreq = 200;
  std::ostringstream report;
  generate_plots(ctrl, water, 1, &report);
  EXPECT_NE(report.str().find(" *** No plots created: $minfreq 3000.00 is not below $maxfreq 200.00 (a swapped window). ***"),
            std::string::npos)
      << report.str();
  std::ostringstream none;
  generate_plots(defaults(), {}, 1, &none);  // no modes at all: nothing to plot
  EXPECT_NE(none.str().find("No plots created"), std::string::npos);
}

TEST_F(PlotStep, CrossSectionKeywordIsAnnounced) {
  scoped_env path("PATH", dir_.string());
  control_rec ctrl = defaults();
  ctrl.rptype = "(per,per)";
  ctrl.ramanew = 1;
  std::ostringstream report;
  generate_plots(ctrl, three_modes(true), 1, &report);
  const std::string head =
      " Found keyword $ramanptype ! \n"
      " Type of data chosen for Raman spectrum plot: (per,per)\n\n"
      " Generate spectra plots\n";
  EXPECT_EQ(report.str().substr(0, head.size()), head);
  EXPECT_NE(slurp("raman_gauss.gpin").find("Raman scattering cross section"), std::string::npos);
  // Four runs, four boxes.
  std::size_t boxes = 0;
  for (std::size_t p = report.str().find("Could not execute gnuplot"); p != std::string::npos;
       p = report.str().find("Could not execute gnuplot", p + 1))
    ++boxes;
  EXPECT_EQ(boxes, 4u);
}

}  // namespace
}  // namespace qvk
