// The control file qvk_control: the writer's layout against hand-written
// files, the round trip through writer and reader, the reader's ordered
// key tests and guards, the normal-mode blocks, and the safe replacement of
// an old file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control_test_util.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_prog_ctrl.h"
#include "qcfiles/qvk_turbomole.h"
#include "support/file_size_limit.h"

namespace qvk::ctltest {
namespace {

// A molecule of n atoms as molecule_t builds them by default; tests set masses on single atoms
// where they need isotopes.
molecule_t atoms(int n) { return molecule_t(static_cast<std::size_t>(n)); }

// Every record starts from the defaults init_ctrl sets, so each case checks only what it changes.
control_rec fresh() {
  control_rec ctrl;
  init_ctrl(ctrl);
  return ctrl;
}

// qvk_control read into fresh settings, in a death test (boxes on standard error).
void read() {
  // Standard output is sent to standard error first, so the reader's boxes reach the stream
  // EXPECT_EXIT matches. A refused file ends the child process with code 1 before read_control
  // returns.
  to_stderr();
  control_rec ctrl = fresh();
  std::vector<int> sel;
  std::vector<double> mass;
  read_control(ctrl, sel, mass);
}

// Writes the record through write_control, with its screen message going to a private stream. It
// returns the file that was made, read back byte for byte from ctrl.controlfile; nmodes is the
// number of modes the record's mode lists hold.
std::string written(const control_rec& ctrl, const molecule_t& mol, int nmodes = 0) {
  std::ostringstream sink;
  write_control(ctrl, mol, &sink, nmodes);
  std::ifstream in(ctrl.controlfile, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The part of `text` from the line that starts with `from` (excluded) to the
// line that starts with `to` (excluded).
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  // Markers are searched behind a newline, so they match only at the start of a line and never on
  // the first line. Example: for "a\n$x 1\nB\n$y\n" with from "$x" and to "$y", a is 1, b is 8,
  // start is 7, and the result is "B\n".
  const auto a = text.find("\n" + from);
  const auto b = text.find("\n" + to);
  // Missing markers, or the end marker found before the start marker, give a text that no expected
  // string equals, so the comparison fails visibly.
  if (a == std::string::npos || b == std::string::npos || b < a) return "<markers not found>";
  const auto start = text.find('\n', a + 1) + 1;
  return text.substr(start, b + 1 - start);
}

// Reads qvk_control with the reader's screen output captured and dropped; the selected atoms and
// their masses go out only to callers that ask for them.
control_rec read_back(std::vector<int>* sel = nullptr, std::vector<double>* mass = nullptr) {
  control_rec ctrl = fresh();
  std::vector<int> s;
  std::vector<double> m;
  CaptureCout quiet;
  read_control(ctrl, s, m);
  if (sel) *sel = s;
  if (mass) *mass = m;
  return ctrl;
}

using ControlFile = ControlDir;

// ---- writer ----------------------------------------------------------------------

TEST_F(ControlFile, FreshRecordWithTwoAtomsGivesTheExpectedFile) {
  control_rec ctrl = fresh();
  std::ostringstream sink;
  write_control(ctrl, atoms(2), &sink, 0);
  // The fixture holds the whole file byte for byte, so any change of layout in the writer shows
  // here.
  EXPECT_EQ(slurp("qvk_control"), data_file("fresh_two_atoms.qvk_control"));
  EXPECT_EQ(sink.str(), "\n  Created new qvk control file : qvk_control\n");
}

// The count and frequency lines between the flag lines and the energy line.
TEST_F(ControlFile, IntensityCountsAndFrequencyLines) {
  // Each frequency takes 16 columns: six blanks and ten characters.
  const std::string f2 = "      0.05000000      0.10000000\n";
  struct writer_case {
    const char* name;
    std::function<void(control_rec&)> setup;
    std::string expected;
  };
  // Each case gives the exact text expected between the $print_thermo line and the total-energy
  // line. With one count positive, the count line is followed by a line of frequencies and a
  // $dynfreq line. With both counts zero only the two count lines remain; with both positive only
  // $dynfreq is written.
  const std::vector<writer_case> cases = {
      {"Raman with two frequencies",
       [](control_rec& c) { c.ramanew = 2, c.dynfreq = {0.05, 0.1}; },
       "$ramanew          2\n   " + f2 + "$dynfreq " + f2},
      {"optical activity with one frequency and no list",
       [](control_rec& c) { c.vroaew = 1; },
       "$vroaew          1\n     0.0D0\n"},
      {"optical activity with two frequencies",
       [](control_rec& c) { c.vroaew = 2, c.dynfreq = {0.05, 0.1}; },
       "$vroaew          2\n   " + f2 + "$dynfreq " + f2},
      {"a list left over without any count is not written",
       [](control_rec& c) { c.dynfreq = {0.05, 0.1}; },
       "$ramanew          0\n$vroaew          0\n"},
      {"both counts positive: only the $dynfreq line",
       [](control_rec& c) { c.ramanew = 2, c.vroaew = 3, c.dynfreq = {0.05}; },
       "$dynfreq       0.05000000\n"},
      {"Dalton work memory",
       [](control_rec& c) {
         // $dalmw is written here, with progno 2 and a work memory of 500. The next case, with
         // progno at its default and the record as init_dal_ctrl leaves it, writes no $dalmw line.
         c.progno = 2;
         c.dal_ctrl = std::make_unique<dal_ctrl_rec>();
         init_dal_ctrl(*c.dal_ctrl);
         c.dal_ctrl->dalmw = 500;
       },
       "$ramanew          0\n$vroaew          0\n$dalmw        500\n"},
      {"a fresh Dalton record writes no $dalmw line",
       [](control_rec& c) {
         c.dal_ctrl = std::make_unique<dal_ctrl_rec>();
         init_dal_ctrl(*c.dal_ctrl);
       },
       "$ramanew          0\n$vroaew          0\n"},
  };
  for (const auto& tc : cases) {
    control_rec ctrl = fresh();
    tc.setup(ctrl);
    // Every case gets a fresh record and a molecule of two atoms.
    EXPECT_EQ(between(written(ctrl, atoms(2)), "$print_thermo", "$total electronic energy"), tc.expected)
        << tc.name;
  }
}

// Isotopes, normal modes and the closing lines after the spin line.
TEST_F(ControlFile, IsotopesModesAndClosingLines) {
  struct tail_case {
    const char* name;
    int natoms;
    int nmodes;
    std::function<void(control_rec&, molecule_t&)> setup;
    std::string expected;
  };
  const std::vector<tail_case> cases = {
      {"atoms 3 and 5 substituted", 5, 0,
       [](control_rec&, molecule_t& m) {
         // $changemass numbers the atoms from 1, so m[2] and m[4] appear as atoms 3 and 5.
         m[2].isomass = true, m[2].mass = 2.5;
         m[4].isomass = true, m[4].mass = 18.0;
       },
       "$changemass     3      2.5000000000000000\n"
       "$changemass     5     18.0000000000000000\n"
       "$nummodes   0\n$lastqmatom   0\n$end\n"},
      {"modes 1 and 3 of three selected", 2, 3,
       [](control_rec& c, molecule_t&) {
         // Three modes are held but selectmode marks only modes 1 and 3. Only those are written,
         // each with its frequency and six coordinates (two atoms), three per line; mode 2, scaled
         // by 7, must not appear.
         c.nummodes = 2;
         c.selectmode = {1, 0, 1};
         c.freqin = {1600.5, 2000.0, 3700.25};
         c.nmodein.resize(3, 6);
         for (int k = 1; k <= 3; ++k)
           for (int j = 1; j <= 6; ++j) c.nmodein(k, j) = 0.125 * j * (k == 2 ? 7 : (k == 1 ? 1 : -1));
       },
       "$nummodes   2\n"
       " 1600.50000    0.12500    0.25000    0.37500\n"
       "               0.50000    0.62500    0.75000\n"
       " 3700.25000   -0.12500   -0.25000   -0.37500\n"
       "              -0.50000   -0.62500   -0.75000\n"
       "$disptype    1\n$lastqmatom   0\n$end\n"},
      {"last QM atom equal to the atom count, $irescp and $para", 2, 0,
       [](control_rec& c, molecule_t&) {
         // With lastqmatom equal to the atom count no $lastqmatom line is written, while the other
         // cases write $lastqmatom 0. irescp_text loses its blanks at both ends.
         c.lastqmatom = 2;
         c.irescp = 5;
         c.irescp_text = "   carried text  ";
         c.para = true;
       },
       "$nummodes   0\n$irescp   5\ncarried text\n$para\n$end\n"},
  };
  for (const auto& tc : cases) {
    control_rec ctrl = fresh();
    molecule_t mol = atoms(tc.natoms);
    tc.setup(ctrl, mol);
    // between leaves out the $end line, so it is added back to compare whole blocks.
    EXPECT_EQ(between(written(ctrl, mol, tc.nmodes), "$total spin", "$end") + "$end\n", tc.expected) << tc.name;
  }
}

TEST_F(ControlFile, OptionalSettingLines) {
  control_rec ctrl = fresh();
  ctrl.isosym = "d2";
  ctrl.dtype = "bward";
  ctrl.print_xmol = true;
  ctrl.xmolsc1 = 1.5;
  const std::string text = written(ctrl, atoms(2));
  // The optional lines come in this order: a blank behind the point group, then the default Raman
  // type (ractivi) behind $dtype. $npoint follows $xmolsc1 with its default of 2000.
  EXPECT_NE(text.find("\n$isosym d2 \n$dtype bward\n$rptype (ractivi)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n$xmolsc1       1.500000\n$npoint     2000\n"), std::string::npos) << text;
}

// ---- round trip ------------------------------------------------------------------

TEST_F(ControlFile, RoundTripKeepsEverySettingTheFileCarries) {
  // Every field the file carries gets a value other than its default, so the round trip cannot
  // pass by reading defaults.
  control_rec w = fresh();
  w.title = "  water, two deuterium atoms";
  w.progno = 3;
  w.calcno = 2;
  w.cstep = 0.0125;
  w.numderiv = 2;
  w.symmetry = "c2v";
  w.isosym = "cs";
  w.dtype = "fward";
  w.rptype = "(ramanin)";
  w.vroaptype = "(backsca)";
  w.peaktype = "lorentz";
  w.restartfile = "run/restart.h2o";
  w.minfreq = 150.25;
  w.maxfreq = 4000.5;
  w.width = 12.75;
  w.freqscale = 0.9613;
  w.print_xmol = true;
  w.xmolsc1 = 1.25;
  w.npoint = 4096;
  w.temp = 310.5;
  w.theta = 180.0;
  w.press = 200000.0;
  w.print_gaussian = false, w.print_mopac = true, w.print_mopxmol = true, w.print_symmetry = true;
  w.print_irred_dist = true, w.print_cioslowski = false, w.print_hessian = true, w.maxsym = false;
  w.sumdeg = false, w.print_pol = true, w.print_rcs = true, w.Atensor_0 = true, w.print_zpe = false;
  w.ramanew = 10;
  // Ten frequencies on one $dynfreq line test that the line is neither cut nor wrapped.
  w.dynfreq = {0.0, 0.0428227531, 0.0773571, 0.0856, 0.09112345678, 0.1, 0.11, 0.123456789, 0.2, 0.25};
  w.energy = -76.4123456789;
  w.spin = 0.5;
  w.lastqmatom = 2;
  w.irescp = 12;
  w.irescp_text = "  slave restart text";
  w.para = true;
  w.nummodes = 2;
  w.selectmode = {1, 0, 1};
  w.freqin = {1648.12345, 3832.5, 3942.75};
  w.nmodein.resize(3, 9);
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 9; ++j) w.nmodein(k, j) = 0.01 * (10 * k + j) * (j % 2 ? 1 : -1);
  molecule_t mol = atoms(3);
  // Atoms 2 and 3 get isotope masses; atom 1 keeps its own.
  mol[1].isomass = true, mol[1].mass = 2.0141017778;
  mol[2].isomass = true, mol[2].mass = 3.0160492777;

  // The record is written with 3 modes, the size of its mode lists.
  const std::string text = written(w, mol, 3);
  // Ten frequencies: 9 + 10 x 16 = 169 columns, read back whole.
  const auto d = text.find("\n$dynfreq ");
  ASSERT_NE(d, std::string::npos);
  EXPECT_EQ(text.find('\n', d + 1) - (d + 1), 169u);

  std::vector<int> sel;
  std::vector<double> mass;
  control_rec r = read_back(&sel, &mass);
  // read_control2 needs the mode lists sized for the three modes held and for the nine coordinates
  // of three atoms before it reads the $nummodes block.
  r.selectmode.assign(3, 0);
  r.freqin.assign(3, 0.0);
  r.nmodein.resize(3, 9);
  read_control2(r, 3);

  EXPECT_EQ(r.title, w.title);
  EXPECT_EQ(r.progno, 3);
  // $progno 3 creates the Gaussian record and no other.
  EXPECT_TRUE(r.gauss_ctrl && !r.tm_ctrl && !r.dal_ctrl && !r.adf_ctrl && !r.molp_ctrl);
  EXPECT_EQ(r.calcno, 2);
  EXPECT_NEAR(r.cstep, 0.0125, 1e-9);
  EXPECT_EQ(r.numderiv, 2);
  EXPECT_EQ(r.symmetry, "c2v");
  EXPECT_EQ(r.isosym, "cs");
  EXPECT_EQ(r.dtype, "fward");
  EXPECT_EQ(r.rptype, "(ramanin)");
  EXPECT_EQ(r.vroaptype, "(backsca)");
  EXPECT_EQ(r.peaktype, "lorentz");
  EXPECT_EQ(r.restartfile, "run/restart.h2o");
  EXPECT_DOUBLE_EQ(r.minfreq, 150.25);
  EXPECT_DOUBLE_EQ(r.maxfreq, 4000.5);
  EXPECT_DOUBLE_EQ(r.width, 12.75);
  EXPECT_NEAR(r.freqscale, 0.9613, 1e-12);
  EXPECT_DOUBLE_EQ(r.xmolsc1, 1.25);
  EXPECT_EQ(r.npoint, 4096);
  EXPECT_DOUBLE_EQ(r.temp, 310.5);
  EXPECT_DOUBLE_EQ(r.theta, 180.0);
  EXPECT_DOUBLE_EQ(r.press, 200000.0);
  // Pointers to all 21 flag members, including those left at their defaults, so a flag the writer
  // drops or the reader misses shows up by its number.
  const std::vector<bool control_rec::*> flags = {
      &control_rec::print_gaussian, &control_rec::print_mopac,      &control_rec::print_mopxmol,
      &control_rec::print_xmol,     &control_rec::print_symmetry,   &control_rec::print_irred_at,
      &control_rec::print_irred_dist, &control_rec::print_cioslowski, &control_rec::print_force,
      &control_rec::print_hessian,  &control_rec::print_dip,        &control_rec::maxsym,
      &control_rec::sumdeg,         &control_rec::print_pol,        &control_rec::print_gaten,
      &control_rec::print_rcs,      &control_rec::print_vroa,       &control_rec::Atensor_0,
      &control_rec::print_transrot, &control_rec::print_zpe,        &control_rec::print_thermo};
  for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(r.*flags[i], w.*flags[i]) << "flag " << i + 1;
  EXPECT_EQ(r.ramanew, 10);
  EXPECT_EQ(r.vroaew, 0);
  ASSERT_EQ(r.dynfreq.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(r.dynfreq[i], w.dynfreq[i], 1e-8) << "frequency " << i + 1;
  EXPECT_NEAR(r.energy, w.energy, 1e-10);
  EXPECT_DOUBLE_EQ(r.spin, 0.5);
  EXPECT_EQ(r.lastqmatom, 2);
  EXPECT_EQ(r.irescp, 12);
  EXPECT_EQ(r.irescp_text, "slave restart text");  // leading blanks are not carried
  EXPECT_TRUE(r.para);
  // The isotope atoms come back as the 1-based numbers 2 and 3, with their masses to 14 digits.
  EXPECT_EQ(sel, (std::vector<int>{2, 3}));
  ASSERT_EQ(mass.size(), 2u);
  EXPECT_NEAR(mass[0], 2.0141017778, 1e-14);
  EXPECT_NEAR(mass[1], 3.0160492777, 1e-14);
  // Modes 1 and 3 were selected; they come back as modes 1 and 2.
  EXPECT_EQ(r.nummodes, 2);
  EXPECT_EQ(r.selectmode, (std::vector<int>{1, 1, 0}));
  EXPECT_NEAR(r.freqin[0], 1648.12345, 1e-9);
  EXPECT_NEAR(r.freqin[1], 3942.75, 1e-9);
  for (int j = 1; j <= 9; ++j) {
    EXPECT_NEAR(r.nmodein(1, j), w.nmodein(1, j), 1e-9) << j;
    // The second mode read is the third one written, since mode 2 was not selected.
    EXPECT_NEAR(r.nmodein(2, j), w.nmodein(3, j), 1e-9) << j;
  }
}

// The clean-up switches of the output menu reach qvkdc under its keys
// ($tempdirclean, $logdirclean, bare) and come back through the reader;
// neither is ever taken for $temp.
TEST_F(ControlFile, CleanUpSwitchesUnderTheKeysOfQvkdc) {
  for (int k = 0; k < 4; ++k) {
    // k runs through all four pairs of the two switches: bit 0 sets the temporary-directory switch
    // and bit 1 the log-directory switch.
    const bool tmp = k & 1, log = k & 2;
    SCOPED_TRACE(std::to_string(k));
    control_rec w = fresh();
    w.progno = 3;
    w.temp = 310.5;
    w.tmpdirclean = tmp;
    w.logdirclean = log;
    const std::string text = written(w, atoms(1));
    EXPECT_EQ(text.find("\n$tempdirclean\n") != std::string::npos, tmp) << text;
    EXPECT_EQ(text.find("\n$logdirclean\n") != std::string::npos, log) << text;
    // The record's field is tmpdirclean, but the file key is $tempdirclean; the field's name never
    // appears as a key.
    EXPECT_EQ(text.find("$tmpdirclean"), std::string::npos);
    const control_rec r = read_back();
    EXPECT_EQ(r.tmpdirclean, tmp);
    EXPECT_EQ(r.logdirclean, log);
    // The temperature stays 310.5, so $tempdirclean was not read as $temp.
    EXPECT_DOUBLE_EQ(r.temp, 310.5);
  }
}

// A step of 0.0125 bohr survives the file; three decimals would give 0.013.
TEST_F(ControlFile, StepLengthKeepsItsDecimals) {
  // Each step length is written and read back within 1e-9, which fails if the writer keeps fewer
  // decimals than the step has.
  for (double step : {0.0125, 0.001, 0.02, 0.0037}) {
    control_rec w = fresh();
    w.progno = 3;  // no Turbomole control file needed
    w.cstep = step;
    written(w, atoms(1));
    EXPECT_NEAR(read_back().cstep, step, 1e-9) << step;
  }
}

// ---- reader ------------------------------------------------------------------------

// The keys a control file cannot do without (program, calculation, point
// group, step, steps), for the cases about other keys; later lines win.
const std::string required = "$progno 5\n$calcno 1\n$symmetry c1\n$cstep 0.01\n$numderiv 1\n";

// A named case: the lines placed between the required keys and $end, and the checks made on the
// record read from them.
struct reader_case {
  const char* name;
  std::string lines;  // written before "$end"
  std::function<void(const control_rec&)> check;
};

TEST_F(ControlFile, ReaderKeyTests) {
  // Since later lines win, case lines replace required keys they repeat. The cases pin down how
  // each key is matched: the capitalised Lorentz leaves the default gauss while lorentzian is
  // taken; the point group is the three characters from column 11, behind "$symmetry "; a restart
  // line without "=" becomes the name whole.
  const std::vector<reader_case> cases = {
      {"no $maxsym line switches maxsym off", "$progno 3\n",
       [](const control_rec& c) { EXPECT_FALSE(c.maxsym); }},
      {"$maxsym on keeps it", "$maxsym on\n", [](const control_rec& c) { EXPECT_TRUE(c.maxsym); }},
      {"peak type lorentz", "$peaktype lorentz\n", [](const control_rec& c) { EXPECT_EQ(c.peaktype, "lorentz"); }},
      {"peak type Lorentz", "$peaktype Lorentz\n", [](const control_rec& c) { EXPECT_EQ(c.peaktype, "gauss"); }},
      {"peak type lorentzian", "$peaktype lorentzian\n",
       [](const control_rec& c) { EXPECT_EQ(c.peaktype, "lorentz"); }},
      {"point group from column 11", "$symmetry d3h\n", [](const control_rec& c) { EXPECT_EQ(c.symmetry, "d3h"); }},
      {"point group one column late", "$symmetry  d3h\n",
       [](const control_rec& c) { EXPECT_EQ(c.symmetry, " d3"); }},
      {"restart name after =", "$restart =old/restart.1\n",
       [](const control_rec& c) { EXPECT_EQ(c.restartfile, "old/restart.1"); }},
      {"restart line without =", "$restart myfile\n",
       [](const control_rec& c) { EXPECT_EQ(c.restartfile, "$restart myfile"); }},
      {"$tempdirclean is not $temp", "$temp    300.00\n$tempdirclean\n",
       [](const control_rec& c) {
         EXPECT_DOUBLE_EQ(c.temp, 300.0);
         EXPECT_TRUE(c.tmpdirclean) << "the key qvkdc reads is the clean-up switch";
         EXPECT_FALSE(c.logdirclean);
       }},
      {"$tempdirclean alone", "$tempdirclean\n", [](const control_rec& c) { EXPECT_DOUBLE_EQ(c.temp, 298.15); }},
      {"qvkdc-only keys are skipped", "$qvkfast\n$restadf 1\n$cstep 0.02\n$disptype 3\n",
       [](const control_rec& c) {
         // Keys that only qvkdc reads are skipped, so the restart name and the displacement type
         // keep their defaults, while the $cstep between them is still read.
         EXPECT_EQ(c.restartfile, "restart");
         EXPECT_DOUBLE_EQ(c.cstep, 0.02);
         EXPECT_EQ(c.disptype, 1);
       }},
      {"cleanup switches", "$tmpdirclean\n$logdirclean\n",
       [](const control_rec& c) { EXPECT_TRUE(c.tmpdirclean && c.logdirclean); }},
      {"$lastqmatom in columns 13 to 15", "$lastqmatom 123\n",
       [](const control_rec& c) { EXPECT_EQ(c.lastqmatom, 123); }},
      {"$lastqmatom after one blank", "$lastqmatom 5\n", [](const control_rec& c) { EXPECT_EQ(c.lastqmatom, 5); }},
      {"$dalmw before $progno 2 is skipped", "$dalmw 300\n$progno 2\n",
       [](const control_rec& c) {
         // $dalmw ahead of $progno 2 finds no Dalton record yet and is skipped; the record created
         // afterwards keeps dalmw 0.
         ASSERT_TRUE(c.dal_ctrl);
         EXPECT_EQ(c.dal_ctrl->dalmw, 0);
       }},
      {"$dalmw after $progno 2", "$progno 2\n$dalmw 300\n",
       [](const control_rec& c) {
         ASSERT_TRUE(c.dal_ctrl);
         EXPECT_EQ(c.dal_ctrl->dalmw, 300);
       }},
      {"Raman frequencies: the frequency line is skipped",
       "$ramanew          2\n      0.05000000      0.10000000\n$dynfreq       0.05000000      0.10000000\n",
       [](const control_rec& c) {
         EXPECT_EQ(c.ramanew, 2);
         EXPECT_EQ(c.dynfreq, (std::vector<double>{0.05, 0.1}));
       }},
      {"$dynfreq with both counts negative is skipped", "$ramanew -1\n$vroaew -1\n$dynfreq 0.1\n",
       [](const control_rec& c) { EXPECT_TRUE(c.dynfreq.empty()); }},
      {"$title followed by $end", "$title\n$end\n$calcno 7\n",
       [](const control_rec& c) {
         // $title takes the next line whole as the title, even when that line is $end, and the
         // $calcno 7 behind it leaves calcno at 1.
         EXPECT_EQ(c.title, "$end");
         EXPECT_EQ(c.calcno, 1);
       }},
      // (Dalton: its calculation types go up to 9.)
      {"$irescp and its text line", "$irescp  42\n  $end of nothing  \n$calcno 4\n$progno 2\n",
       [](const control_rec& c) {
         // The text line after $irescp keeps its leading blanks and loses its trailing ones, and
         // the $end inside it does not end the file.
         EXPECT_EQ(c.irescp, 42);
         EXPECT_EQ(c.irescp_text, "  $end of nothing");
         EXPECT_EQ(c.calcno, 4);
       }},
      {"each $progno line creates its own record", "$progno 4\n$progno 5\n",
       [](const control_rec& c) {
         // $progno 4 and then $progno 5 leave both adf_ctrl and molp_ctrl in place, and progno
         // takes the later value.
         EXPECT_EQ(c.progno, 5);
         ASSERT_TRUE(c.adf_ctrl && c.molp_ctrl);
         EXPECT_EQ(c.molp_ctrl->progno, 5);
         EXPECT_FALSE(c.tm_ctrl || c.dal_ctrl || c.gauss_ctrl);
       }},
      {"energy, spin, $para", "$total electronic energy  -40.5187654321\n$total spin   1.0000000000\n$para\n",
       [](const control_rec& c) {
         EXPECT_NEAR(c.energy, -40.5187654321, 1e-12);
         EXPECT_DOUBLE_EQ(c.spin, 1.0);
         EXPECT_TRUE(c.para);
       }},
      {"flags: on, off, neither", "$print_force on\n$print_gaussian off\n$print_zpe\n",
       [](const control_rec& c) {
         // A flag key with neither on nor off behind it switches the flag on.
         EXPECT_TRUE(c.print_force);
         EXPECT_FALSE(c.print_gaussian);
         EXPECT_TRUE(c.print_zpe);
       }},
  };
  for (const auto& tc : cases) {
    // Every case reads a complete file: the header line, the required keys, the case lines and
    // $end.
    write("qvk_control", "$qvk_control\n" + required + tc.lines + "$end\n");
    SCOPED_TRACE(tc.name);
    tc.check(read_back());
  }
}

// The real keys read their numbers whole: fixed point and the exponent
// letters E, e, D, d as the numbers they are (values worked out by hand),
// anything else refused naming the key (never read as another number).
TEST_F(ControlFile, RealKeysReadTheirNumbersWhole) {
  struct real_case {
    std::string line;
    double control_rec::*value;
    double want;
  };
  // Accepted forms include exponents with E, e, D or d, a bare "4.E3", "=" behind the key and a
  // tab before the number. The last groups sit on the edges of each range: temperature and
  // pressure 0.01 to 1E+11, frequency scale 0.01 to 2, spin 0 to 1E+8, xmolsc1 -1000 to 1000.
  const std::vector<real_case> numbers = {
      {"$freqscale 9.8e-1", &control_rec::freqscale, 0.98},
      {"$temp 2.9815e2", &control_rec::temp, 298.15},
      {"$width 2e1", &control_rec::width, 20.0},
      {"$press 1.01325e5", &control_rec::press, 101325.0},
      {"$freqscale 1.5D+00", &control_rec::freqscale, 1.5},
      {"$minfreq   1.0d2", &control_rec::minfreq, 100.0},
      {"$maxfreq 4.E3", &control_rec::maxfreq, 4000.0},
      {"$theta    -9.0E+01", &control_rec::theta, -90.0},
      {"$xmolsc1= 2.5", &control_rec::xmolsc1, 2.5},
      {"$temp\t310.5", &control_rec::temp, 310.5},
      {"$temp 0.01", &control_rec::temp, 0.01},  // the ends of the range QVK takes
      {"$temp 1E+11", &control_rec::temp, 1.0e11},
      {"$press 1.0d-2", &control_rec::press, 0.01},
      {"$press 1e11", &control_rec::press, 1.0e11},
      {"$press 2.5e7", &control_rec::press, 2.5e7},
      {"$cstep    1.25D-02", &control_rec::cstep, 0.0125},
      {"$total electronic energy -7.60234567890D+01", &control_rec::energy, -76.0234567890},
      {"$total spin 5.0E-01", &control_rec::spin, 0.5},
      // the ends of the ranges that keep every printed value finite
      {"$freqscale 0.01", &control_rec::freqscale, 0.01},
      {"$freqscale 2.0D+00", &control_rec::freqscale, 2.0},
      {"$total spin 0", &control_rec::spin, 0.0},
      {"$total spin 1E+8", &control_rec::spin, 1.0e8},
      {"$xmolsc1 -1000", &control_rec::xmolsc1, -1000.0},
      {"$xmolsc1 1.0e3", &control_rec::xmolsc1, 1000.0},
  };
  for (const auto& tc : numbers) {
    SCOPED_TRACE(tc.line);
    write("qvk_control", "$qvk_control\n" + required + tc.line + "\n$end\n");
    EXPECT_DOUBLE_EQ(read_back().*tc.value, tc.want);
  }

  struct bad_case {
    std::string line;
    const char* text;  // the message names the key and the line
  };
  const std::vector<bad_case> refused = {
      {"$temp abc", "Invalid value of \\$temp:.*\"abc\" is not a number.*line 7"},
      {"$temp 298.15x", "Invalid value of \\$temp:.*\"298.15x\" is not a number"},
      {"$freqscale 0.98 0.97", "Invalid value of \\$freqscale:.*\"0.98 0.97\""},
      {"$width", "Invalid value of \\$width:.*no number behind the key"},
      {"$press 1.01325e", "Invalid value of \\$press:"},
      {"$temp 0.0099", "Invalid value of \\$temp:.*between 0.01 K and 1E\\+11 K"},
      {"$temp 1.0000001e11", "Invalid value of \\$temp:.*between 0.01 K and 1E\\+11 K"},
      {"$press 0.0099", "Invalid value of \\$press:.*between 0.01 Pa and 1E\\+11 Pa"},
      {"$press 1.0000001e11", "Invalid value of \\$press:.*between 0.01 Pa and 1E\\+11 Pa"},
      {"$minfreq x-2.5", "Invalid value of \\$minfreq:"},
      {"$cstep 0.01 bohr", "Invalid value of \\$cstep:"},
      {"$total electronic energy  -76.5a", "Invalid value of \\$total electronic energy:"},
      {"$total spin  one", "Invalid value of \\$total spin:"},
      {"$theta 9O.0", "Invalid value of \\$theta:"},
      {"$freqscale 1e308", "Invalid value of \\$freqscale:.*between 0.01 and 2.*line 7"},
      {"$freqscale 0.0099", "Invalid value of \\$freqscale:.*between 0.01 and 2"},
      {"$freqscale 2.00001", "Invalid value of \\$freqscale:.*between 0.01 and 2"},
      {"$freqscale -0.98", "Invalid value of \\$freqscale:.*between 0.01 and 2"},
      {"$total spin 1e308", "Invalid value of \\$total spin:.*between 0 and 1E\\+8.*line 7"},
      {"$total spin 1.0D+300", "Invalid value of \\$total spin:.*between 0 and 1E\\+8"},
      {"$total spin 1.00000001e8", "Invalid value of \\$total spin:.*between 0 and 1E\\+8"},
      {"$total spin -0.5", "Invalid value of \\$total spin:.*between 0 and 1E\\+8"},
      {"$xmolsc1 1e308", "Invalid value of \\$xmolsc1:.*between -1000 and 1000"},
      {"$xmolsc1 -1000.001", "Invalid value of \\$xmolsc1:.*between -1000 and 1000"},
  };
  for (const auto& tc : refused) {
    write("qvk_control", "$qvk_control\n" + required + tc.line + "\n$end\n");
    // Each refusal ends the child process with code 1 and a message matching the pattern.
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), tc.text) << tc.line;
  }
}

// The integer keys only qvk and qvkdefine read (the keys qvkdc reads too
// are compared with its reader in the tests of qvkdc's master): read whole,
// blanks, an optional "=", an optional sign and digits; anything else is
// refused naming the key and the line, never read as its last digits.
TEST_F(ControlFile, IntegerKeysReadTheirNumbersWhole) {
  struct int_case {
    std::string lines;  // behind the required keys; the key under test on line 7
    int control_rec::*value;
    int want;
  };
  // Blanks or tabs, "=" with or without blanks, and a leading + or - are accepted; 1000000 is the
  // largest $npoint the reader takes.
  const std::vector<int_case> numbers = {
      {"$npoint  2000", &control_rec::npoint, 2000},
      {"$npoint\t+16\t", &control_rec::npoint, 16},
      {"$npoint = 500", &control_rec::npoint, 500},
      {"$npoint=1000000", &control_rec::npoint, 1000000},
      {"$lastqmatom   7", &control_rec::lastqmatom, 7},
      {"$irescp   5\ncarried text", &control_rec::irescp, 5},
      {"$ramanew         -1", &control_rec::ramanew, -1},
  };
  for (const auto& tc : numbers) {
    SCOPED_TRACE(tc.lines);
    write("qvk_control", "$qvk_control\n" + required + tc.lines + "\n$end\n");
    EXPECT_EQ(read_back().*tc.value, tc.want);
  }
  // $dalmw belongs to the Dalton record, set by a $progno 2 before it.
  write("qvk_control", "$qvk_control\n$progno 2\n$calcno 1\n$symmetry c1\n$cstep 0.01\n$numderiv 1\n$dalmw  120\n$end\n");
  {
    const control_rec c = read_back();
    ASSERT_TRUE(c.dal_ctrl);
    EXPECT_EQ(c.dal_ctrl->dalmw, 120);
  }

  // Hexadecimal, an exponent, a trailing point, an inner blank or no digits at all are refused as
  // no whole number. 2147483648 is one past 2147483647, the largest value of a 32-bit int.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"$npoint 0x10", "Invalid value of \\$npoint:.*\"0x10\" is not a whole number.*line 7"},
      {"$npoint 1e3", "Invalid value of \\$npoint:.*\"1e3\" is not a whole number"},
      {"$npoint 2000.", "Invalid value of \\$npoint:.*\"2000.\" is not a whole number"},
      {"$npoint 20 00", "Invalid value of \\$npoint:.*\"20 00\" is not a whole number"},
      {"$npoint", "Invalid value of \\$npoint:.*no number behind the key"},
      {"$npoint 99999999999", "Invalid value of \\$npoint:.*too large for its field"},
      {"$lastqmatom 7a", "Invalid value of \\$lastqmatom:.*\"7a\" is not a whole number"},
      {"$irescp 5x\ntext", "Invalid value of \\$irescp:.*\"5x\" is not a whole number"},
      {"$numderiv 1x", "Invalid value of \\$numderiv:.*\"1x\" is not a whole number.*line 7"},
      {"$calcno 0x1", "Invalid value of \\$calcno:.*\"0x1\" is not a whole number"},
      {"$progno 1e308", "Invalid value of \\$progno:.*\"1e308\" is not a whole number"},
      {"$progno 99999999999", "progno number.*too large for its field"},
      // The keys without a range of their own: past the range of an int.
      {"$irescp 2147483648\ntext", "Invalid value of \\$irescp:.*too large for its field.*line 7"},
      {"$lastqmatom\t+99999999999999999999", "Invalid value of \\$lastqmatom:.*too large for its field"},
  };
  for (const auto& [lines, text] : refused) {
    write("qvk_control", "$qvk_control\n" + required + lines + "\n$end\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), text) << lines;
  }
  // The $dalmw value has the letter O where a zero would be, and must be refused as a whole, not
  // read as its leading digits.
  write("qvk_control", "$qvk_control\n$progno 2\n$calcno 1\n$symmetry c1\n$cstep 0.01\n$numderiv 1\n$dalmw 12O\n$end\n");
  EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "Invalid value of \\$dalmw:.*\"12O\" is not a whole number.*line 7");
  write("qvk_control", "$qvk_control\n$progno 2\n$calcno 1\n$symmetry c1\n$cstep 0.01\n$numderiv 1\n$dalmw 2147483648\n$end\n");
  EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "Invalid value of \\$dalmw:.*too large for its field.*line 7");
}

// A control file without one of the keys that decide which calculation is
// analysed (deleted, or damaged so that it no longer matches) is refused
// naming the key, never run with the default.
TEST_F(ControlFile, RequiredKeysMissingAreRefusedByName) {
  struct missing_case {
    std::string file;  // between "$qvk_control" and "$end"
    const char* text;
  };
  // Three of the five required keys; each case leaves out or damages one or more of the other two.
  const std::string some = "$calcno 1\n$cstep 0.01\n$numderiv 1\n";
  // A NUL byte inside the key and a capital S both leave $symmetry unmatched. When several keys
  // are missing, the message lists them all in the order progno, calcno, symmetry, cstep,
  // numderiv.
  const std::vector<missing_case> cases = {
      {"$progno 3\n" + some, "The key \\$symmetry is missing or unreadable.*file qvk_control"},
      {"$progno 3\n" + some + std::string("$sym") + '\0' + "metry c2v\n", "The key \\$symmetry is missing"},
      {"$progno 3\n" + some + "$Symmetry c2v\n", "The key \\$symmetry is missing"},
      {"$progno 3\n$calcno 1\n$symmetry c2v\n$numderiv 1\n", "The key \\$cstep is missing"},
      {"$calcno 1\n$symmetry c2v\n$cstep 0.01\n", "The keys \\$progno, \\$numderiv are missing"},
      {"$progno 3\n$symmetry c2v\n$cstep 0.01\n$numderiv 1\n", "The key \\$calcno is missing"},
      {"", "The keys \\$progno, \\$calcno, \\$symmetry, \\$cstep, \\$numderiv are missing"},
  };
  for (const auto& tc : cases) {
    write("qvk_control", "$qvk_control\n" + tc.file + "$end\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), tc.text) << tc.file;
  }
  // The same file with the key whole reads.
  write("qvk_control", "$qvk_control\n$progno 3\n" + some + "$symmetry c2v\n$end\n");
  // The same keys with $symmetry intact read without a complaint.
  EXPECT_EQ(read_back().symmetry, "c2v");
}

// $progno and $calcno name the calculation analysed: a program number
// outside 1 to 5, or a calculation number the program's table of
// calculation types does not have (in either order of the two lines), is
// refused naming the key and the line; a number too large for its field is
// named as such, never as the limit it was cut to.
TEST_F(ControlFile, ProgramAndCalculationNumbersOutsideTheTablesAreRefused) {
  const std::string rest = "$symmetry c1\n$cstep 0.01\n$numderiv 1\n";
  struct number_case {
    std::string lines;
    const char* text;
  };
  const std::vector<number_case> refused = {
      {"$progno 3\n$calcno 99\n",
       "Invalid value of \\$calcno:.*99 is no calculation type of GAUSSIAN \\(1 to 2\\).*line 3"},
      {"$calcno 3\n$progno 3\n",
       "Invalid value of \\$calcno:.*3 is no calculation type of GAUSSIAN \\(1 to 2\\).*line 2"},
      {"$progno 5\n$calcno 0\n", "Invalid value of \\$calcno:.*0 is no calculation type of MOLPRO \\(1 to 1\\)"},
      {"$progno 2\n$calcno 10\n", "Invalid value of \\$calcno:.*10 is no calculation type of DALTON \\(1 to 9\\)"},
      {"$progno 4\n$calcno 99999999999\n",
       "Invalid value of \\$calcno:.*the number is too large for its field \\(1 to 2\\)"},
      {"$progno 9\n$calcno 1\n", "Found invalid progno number.*\\$progno 9 is outside 1 to 5"},
      {"$progno 99999999999\n$calcno 1\n",
       "Found invalid progno number.*\\$progno holds a number too large for its field"},
      {"$progno 3\n$calcno 1\n$npoint 99999999999\n",
       "Invalid value of \\$npoint:.*the number is too large for its field \\(1 to 1000000\\)"},
  };
  for (const auto& tc : refused) {
    write("qvk_control", "$qvk_control\n" + tc.lines + rest + "$end\n");
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), tc.text) << tc.lines;
  }
  // Every type of the table reads, in either order.
  for (const auto& [progno, n] : {std::pair{2, 9}, std::pair{3, 2}, std::pair{4, 2}, std::pair{5, 1}}) {
    for (int calcno = 1; calcno <= n; ++calcno) {
      write("qvk_control", "$qvk_control\n$calcno " + std::to_string(calcno) + "\n$progno " + std::to_string(progno) +
                               "\n" + rest + "$end\n");
      const control_rec c = read_back();
      EXPECT_EQ(c.calcno, calcno);
      EXPECT_EQ(c.progno, progno);
    }
  }
}

TEST_F(ControlFile, IsotopeLinesAreEchoedAndHandedOver) {
  // Two isotope lines with different spacing; the reader hands over the atom numbers and masses
  // and prints them in a box.
  write("qvk_control", "$qvk_control\n" + required + "$changemass     2      2.5\n$changemass  3 18.0\n$end\n");
  control_rec ctrl = fresh();
  std::vector<int> sel;
  std::vector<double> mass;
  CaptureCout out;
  read_control(ctrl, sel, mass);
  EXPECT_EQ(sel, (std::vector<int>{2, 3}));
  EXPECT_EQ(mass, (std::vector<double>{2.5, 18.0}));
  EXPECT_EQ(out.text(),
            " >>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<\n"
            "  Found modified isotopes for the following atoms:\n"
            "\n"
            "  No.    atomic mass [amu]:\n"
            "\n"
            "    2      2.5000000000000000\n"
            "    3     18.0000000000000000\n"
            " >>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<<<\n");
}

TEST_F(ControlFile, NoIsotopeLinesLeaveTheListsAlone) {
  write("qvk_control", "$qvk_control\n" + required + "$end\n");
  control_rec ctrl = fresh();
  // Lists filled beforehand stay as they are when the file has no $changemass line, and nothing is
  // printed.
  std::vector<int> sel{9};
  std::vector<double> mass{1.0};
  CaptureCout out;
  read_control(ctrl, sel, mass);
  EXPECT_EQ(sel, std::vector<int>{9});
  EXPECT_EQ(out.text(), "");
}

// $progno 1 reads the Turbomole control file; lines after it win again.
TEST_F(ControlFile, TurbomoleSettingsAndLaterLines) {
  // With $progno 1, the calculation number, point group and frequencies of the tm_control fixture
  // reach the record.
  write("control", data_file("tm_control"));
  write("qvk_control", "$qvk_control\n" + required + "$progno 1\n$end\n");
  control_rec a = read_back();
  ASSERT_TRUE(a.tm_ctrl);
  EXPECT_EQ(a.tm_ctrl->calcno, 6);
  EXPECT_EQ(a.symmetry, "d3h");
  EXPECT_EQ(a.dynfreq, (std::vector<double>{0.0773571, 0.0856}));

  // Lines behind $progno 1 replace what the Turbomole control file gave.
  write("qvk_control", "$qvk_control\n" + required + "$progno 1\n$symmetry c2v\n$ramanew 1\n$dynfreq 0.1\n$end\n");
  control_rec b = read_back();
  EXPECT_EQ(b.symmetry, "c2v");
  EXPECT_EQ(b.ramanew, 1);
  EXPECT_EQ(b.dynfreq, std::vector<double>{0.1});
}

TEST_F(ControlFile, ReaderFatalPaths) {
  struct fatal_case {
    const char* name;
    std::string file;  // empty: no file at all
    const char* text;
  };
  // An empty file field means no qvk_control at all; each case removes the file the one before it
  // left.
  const std::vector<fatal_case> cases = {
      {"missing file", "", "qvk_control does not exist"},
      {"$dynfreq before any count", "$dynfreq 0.1\n$ramanew 1\n$end\n", "Found \\$dynfreq but \\$ramanew = 0"},
      {"$dynfreq with a negative Raman count", "$vroaew -1\n$dynfreq 0.1\n$end\n", "Found \\$dynfreq but \\$vroaew = 0"},
      {"invalid program", "$progno 7\n$end\n", "Found invalid progno number"},
      {"no $end", "$calcno 2\n", "without a \\$end line"},
      {"$title as last line", "$title\n", "without a \\$end line"},
      {"isotope line without mass", "$changemass  2\n$end\n", "\\$changemass"},
      {"$progno 1 without Turbomole control", "$progno 1\n$end\n", "Cannot find file: control"},
  };
  for (const auto& tc : cases) {
    std::error_code ec;
    fs::remove("qvk_control", ec);
    // The case text follows the header directly, without the required keys.
    if (!tc.file.empty()) write("qvk_control", "$qvk_control\n" + tc.file);
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), tc.text) << tc.name;
    if (tc.file.empty()) {
      EXPECT_FALSE(fs::exists("qvk_control"));  // reading never creates the file
    }
  }
}

// ---- normal modes --------------------------------------------------------------

TEST_F(ControlFile, NormalModeBlocks) {
  // Two selected modes of two atoms: each mode has its frequency and three coordinates on the
  // first line and the other three coordinates on the second.
  write("qvk_control",
        "$qvk_control\n$nummodes   2\n"
        " 1600.50000    0.12500    0.25000    0.37500\n"
        "               0.50000    0.62500    0.75000\n"
        " 3700.25000   -0.12500   -0.25000   -0.37500\n"
        "              -0.50000   -0.62500   -0.75000\n"
        "$disptype    1\n$end\n");
  control_rec ctrl = fresh();
  ctrl.selectmode.assign(3, 0);
  ctrl.freqin.assign(3, 0.0);
  ctrl.nmodein.resize(3, 6);
  // The second argument is the atom count: two atoms here give six coordinates per mode, and three
  // atoms in the round trip give nine.
  read_control2(ctrl, 2);
  EXPECT_EQ(ctrl.nummodes, 2);
  // Both modes were read, so the first two entries of selectmode are set.
  EXPECT_EQ(ctrl.selectmode, (std::vector<int>{1, 1, 0}));
  EXPECT_DOUBLE_EQ(ctrl.freqin[0], 1600.5);
  EXPECT_DOUBLE_EQ(ctrl.freqin[1], 3700.25);
  for (int j = 1; j <= 6; ++j) {
    EXPECT_DOUBLE_EQ(ctrl.nmodein(1, j), 0.125 * j);
    EXPECT_DOUBLE_EQ(ctrl.nmodein(2, j), -0.125 * j);
  }

  // A count of four digits runs into the key and is not found.
  write("qvk_control", "$qvk_control\n$nummodes1000\n$end\n");
  control_rec other = fresh();
  // The lists stay empty here, and the test expects that no mode is read.
  read_control2(other, 2);
  EXPECT_EQ(other.nummodes, 0);
}

TEST_F(ControlFile, NormalModeGuards) {
  const std::string block = "$qvk_control\n$nummodes   2\n 1.0 0.1 0.2 0.3\n 0.4 0.5 0.6\n";
  // Reads the file with lists prepared for `n` modes of two atoms.
  const auto read_modes = [](int n) {
    // Reads inside the death-test child, with messages on standard error.
    to_stderr();
    control_rec c = fresh();
    c.selectmode.assign(n, 0);
    c.freqin.assign(n, 0.0);
    c.nmodein.resize(n, 6);
    read_control2(c, 2);
  };
  write("qvk_control", block + "$end\n");
  // Lists for one mode cannot take the two modes the file announces.
  EXPECT_EXIT(read_modes(1), ::testing::ExitedWithCode(1), "more than the lists");
  write("qvk_control", block);
  // Without $end the file stops after mode 1's frequency and six coordinates, so mode 2 is refused
  // as ending early.
  EXPECT_EXIT(read_modes(2), ::testing::ExitedWithCode(1), "normal mode 2 ends early");
}

// ---- safe replacement ------------------------------------------------------------

// A write that fails half way (the file size limit stops it) is fatal and
// leaves the old control file byte for byte.
TEST_F(ControlFile, FailedWriteLeavesTheOldFile) {
  const std::string old = "$qvk_control\n$title\nthe old file\n$end\n";
  write("qvk_control", old);
  control_rec ctrl = fresh();
  // Ten frequencies make the file long enough for the 700-byte limit to stop the write part way.
  ctrl.ramanew = 10;
  ctrl.dynfreq.assign(10, 0.1);
  const auto write_limited = [&ctrl] {
    to_stderr();
    // The limit is set inside the death-test child only, so the test process keeps its own limit.
    qvk::test::limit_file_size(700);
    // No stream is given for the screen message.
    write_control(ctrl, atoms(2), nullptr, 0);
  };
  EXPECT_EXIT(write_limited(), ::testing::ExitedWithCode(1), "in module write_control");
  EXPECT_EQ(slurp("qvk_control"), old);
  // The fresh test directory held only qvk_control, so a single entry means the failed write left
  // nothing beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

}  // namespace
}  // namespace qvk::ctltest
