// The menus of the mode chain that take lists: Raman and optical activity
// (laser frequencies typed as frequencies or wavelengths, 45.56335255628779 /
// wavelength [nm] in hartree) and the intensities-only menu (normal modes
// read from a file, selected by lists such as "1,4-7,20").  One table of
// dialogues each, seen through the screen and the written qvk_control.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "define/qvk_menus.h"
#include "menu_cases.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

using namespace qvk::deftest;
using qvk::control_rec;

// The tests get only what TempDirTest gives; the intensities-only tests write and read their mode
// files by relative names (freq.log, g98.out, g98.out.orig), so they rely on running in its
// directory.
class Lasers : public qvk::test::TempDirTest {};

// Expected screen text for a command the menu does not take, such as "theta 45" once Raman is off,
// "dd", "vroaon" or "-mode 3" written without its blank.
const std::string unknown = "\n\n  Unknown command\n";  // these menus write an empty line first
constexpr double nm_au = 45.56335255628779;
// Frames a refusal the way these menus print it: two newlines, one space, the text, then a blank
// line; texts that begin with a space therefore show two.
std::string message(const std::string& text) { return "\n\n " + text + "\n\n"; }

// The Raman cases need a Turbomole record: without tm_ctrl there is nothing to hold the rpa and
// tol settings the cases read back through c.tm_ctrl.
control_rec turbomole() {
  control_rec c = defaults(1, 1);
  c.tm_ctrl = std::make_unique<qvk::tm_ctrl_rec>();
  return c;
}

// Builds a check on the Raman count and the frequency list; EXPECT_DOUBLE_EQ allows a few units in
// the last place, so nm_au / 514.5 computed here may differ in rounding from the menu's own
// conversion.
std::function<void(const control_rec&, const std::string&)> counts(int raman, std::vector<double> list) {
  return [raman, list](const control_rec& c, const std::string&) {
    EXPECT_EQ(c.ramanew, raman);
    // ASSERT_EQ leaves the lambda when the sizes differ, so the loop below never indexes past
    // either list.
    ASSERT_EQ(c.dynfreq.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_DOUBLE_EQ(c.dynfreq[i], list[i]) << i;
  };
}

// Each dialogue runs through ramanmenu on a fresh Turbomole record; its screen must contain the
// listed fragments and the written qvk_control the listed lines.
TEST_F(Lasers, Raman) {
  // Shared top of the page, printed both while Raman is off and while it is on.
  const std::string head =
      "\n  Raman intensities menu\n\n"
      "   CAUTION: Calculation of Raman intensities\n"
      "            is very time-consuming !\n\n"
      "  You may choose one of the following commands:\n";
  const std::string tail = "    d          : default settings\n    &          : go back to last menu\n    >return<   : quit menu\n\n";
  // The page while Raman is off, where only "raman on" is offered.
  const std::string off_page =
      head + "    raman  on  : switch on Raman intensity calculation\n" +
      "                 (Current setting: no Raman calculation)\n" + tail;
  // The page just after "raman on", showing the defaults: one excitation wavelength, theta 90,
  // plot type ractivi, rpa 5 and tol 1e-10.
  const std::string on_page =
      head + "    raman  off : switch off Raman intensity calculation\n" +
      "                 (Current setting: Raman spectra for  1 exc. wl.)\n"
      "    theta <val>: enter scattering angle for cross sections\n"
      "                 current setting:   90.00\n"
      "    prptype    : print possible data types for rplot option\n"
      "    rplot <str>: enter type of data to be plotted in Raman spectrum\n"
      "                 current setting: (ractivi)\n"
      "    rpa <val>  : enter rpa residuum parameter for escf run\n"
      "                 current setting:  5\n"
      "    tol <val>  : enter integral neglect threshold for Turbomole\n"
      "                 current setting:     0.1000000000D-09\n"
      "    wl <val>   : enter up to 10 different wavelengths [nm]\n"
      "                 for calculation of polarizabilities\n"
      "    fr <val>   : enter up to 10 different frequencies [a.u.]\n"
      "                 for calculation of polarizabilities\n"
      "    p          : print chosen frequencies \n"
      "                 (default = static limit; evaluation for 514.5 nm)\n" +
      tail;
  // The heading "p" prints above the list; with an empty list it shows one line for the static
  // limit, an infinite wavelength at frequency 0.
  const std::string list_head = "\n  selected wavelengths/frequencies for dynamical polarizabilities:\n\n";
  // Each case gives a name, the typed lines, screen fragments, lines of qvk_control and a check on
  // the record; the later fields, where given, set up the record first or add further
  // expectations.
  const std::vector<menu_case> cases = {
      {"pages; raman on, wl 514.5, p", "raman on\nwl 514.5\np\n\n",
       {off_page, on_page,
        list_head + "    wavelength(1) =     514.5000000000 nm ; angular frequency =       0.0885585084 a.u.\n\n"},
       {"$ramanew          1", "         0.08855851", "$dynfreq       0.08855851", "$print_rcs off"},
       counts(1, {nm_au / 514.5})},
      {"fr 0.1 0.2", "raman on\nfr 0.1 0.2\np\n\n",
       {"(Current setting: Raman spectra for  2 exc. wl.)",
        "    wavelength(1) =     455.6335255629 nm ; angular frequency =       0.1000000000 a.u.\n"
        "    wavelength(2) =     227.8167627814 nm ; angular frequency =       0.2000000000 a.u.\n"},
       {"$ramanew          2", "$dynfreq       0.10000000      0.20000000"}, counts(2, {0.1, 0.2})},
      // A wavelength no laser has (zero, negative, not finite, so small that
      // its frequency overflows) is refused and asked again; the list stays
      // as it was (the static limit is "fr 0", or no list).
      {"wl 0 is refused", "raman on\nwl 0\np\n\n",
       {message(" Wavelength 1 gives no positive, finite frequency! Try again!"),
        "    wavelength(1) =           infinity nm ; angular frequency =        0.0000000000 a.u.\n"},
       {"$ramanew          1"}, counts(1, {}), {}, false, {"Infinite frequency detected!"}},
      {"wavelengths no laser has", "raman on\nwl 500\nwl -514.5\nwl 488 -514.5\nwl 1e400\nwl 1e-320\nwl 488 0 633\n\n",
       {message(" Wavelength 1 gives no positive, finite frequency! Try again!"),
        message(" Wavelength 2 gives no positive, finite frequency! Try again!")},
       {"$ramanew          1"},
       [](const control_rec& c, const std::string& s) {
         // wl -514.5, wl 1e400 (not finite once read) and wl 1e-320 (its frequency overflows) are
         // refused at item 1; "488 -514.5" and "488 0 633" are refused at item 2, which gives 3
         // and 2.
         EXPECT_EQ(count_of(s, " Wavelength 1 gives no positive, finite frequency!"), 3) << s;
         EXPECT_EQ(count_of(s, " Wavelength 2 gives no positive, finite frequency!"), 2) << s;
         // The refused lines leave the list from "wl 500" alone: one frequency, 45.56335255628779
         // / 500.
         EXPECT_EQ(c.ramanew, 1);
         EXPECT_EQ(c.dynfreq, (std::vector<double>{nm_au / 500.0}));
       }},
      {"p without a list", "raman on\np\n\n",
       {list_head + "    wavelength(1) =           infinity nm ; angular frequency =        0.0000000000 a.u.\n\n"},
       {"$ramanew          1"}, counts(1, {})},
      {"wl alone converts nothing", "raman on\nwl 500\nwl\n\n", {}, {}, counts(1, {nm_au / 500.0})},
      {"ten at the most, none negative", "raman on\nfr 1 2 3 4 5 6 7 8 9 10 11\nfr 0.1 -0.2 0.3\n\n", {}, {},
       counts(2, {0.1, 0.3})},
      {"raman off drops the list", "raman on\nwl 514.5\nraman off\ntheta 45\n\n", {unknown}, {"$ramanew          0"},
       [](const control_rec& c, const std::string& s) {
         // After "raman off" the list is dropped and "theta" is no longer a command, so "theta 45"
         // is unknown and theta keeps its default of 90.
         EXPECT_EQ(c.ramanew, 0);
         EXPECT_TRUE(c.dynfreq.empty());
         EXPECT_EQ(s.find("$dynfreq"), std::string::npos);
         EXPECT_EQ(c.theta, 90.0);
       }},
      {"theta, rplot, prptype", "raman on\ntheta 45 deg\ntheta abc\nrplot (per,par)\nprptype\n\n",
       {"                 current setting:   45.00\n", "\n\n  abc is not a number! Try again!\n\n",
        "\n  Possible data types to be plotted in Raman spectrum: \n\n   (ractivi) : Raman scattering activity\n",
        "     (nat,par) | none                 | parallel | = (par,u)/2\n\n"},
       {"$theta       45.000", "$rptype (per,par)", "$print_rcs on"}},
      // $theta is F10.3 (below 1e6 degrees), the frequency lines F16.8 (below
      // 1e7 hartree); a value written as asterisks is no number to qvkdc and
      // 0 to qvk.  The list stays as it was.
      {"values qvk_control cannot hold",
       "raman on\ntheta 1e300\ntheta 1e6\nfr 0.1 0.2\nfr 0.3 1e300\nfr 1e7\nwl 1e-9\n\n",
       {message(" theta does not fit into qvk_control! Try again!"),
        message(" Laser frequency 2 does not fit into qvk_control! Try again!"),
        message(" Laser frequency 1 does not fit into qvk_control! Try again!")},
       {"$theta       90.000", "$ramanew          2", "$dynfreq       0.10000000      0.20000000"},
       [](const control_rec& c, const std::string& s) {
         // theta 1e300 and theta 1e6 are both refused (F10.3 holds less than 1e6), "fr 0.3 1e300"
         // is refused at item 2, while fr 1e7 and wl 1e-9 (about 4.6e10 hartree) are refused at
         // item 1, which gives the counts 2 and 2.
         EXPECT_EQ(c.theta, 90.0);
         EXPECT_EQ(c.ramanew, 2);
         EXPECT_EQ(c.dynfreq, (std::vector<double>{0.1, 0.2}));
         EXPECT_EQ(count_of(s, "theta does not fit"), 2);
         EXPECT_EQ(count_of(s, "Laser frequency 1 does not fit"), 2);
       }},
      {"a plot type not calculated", "raman on\nrplot (par,per)\n\n", {"\n  no valid data type for Raman plot|(par,per)|\n"},
       {"$rptype (ractivi)", "$print_rcs off"}},
      {"rpa and tol; tol 1.0d-6 is reset on the next page", "raman on\nrpa 3\ntol 1.0d-6\n\n",
       {" ** WARNING: $scftol too large\n **          setting scftol = 1.0d-10\n"}, {},
       [](const control_rec& c, const std::string&) {
         // rpa 3 is kept, while tol 1.0d-6 is taken as too large and set back to 1.0d-10 when the
         // page is shown again.
         EXPECT_EQ(c.tm_ctrl->rpaconv, 3);
         EXPECT_EQ(c.tm_ctrl->scftol, 1.0e-10);
       }},
      // rpa: the I2 field of $rpaconv, 1 to 99; tol: the D20.10 field of
      // $scftol, above 0 and with a two-digit exponent.  What they refuse
      // keeps the old value; what they take the control file gets as before.
      {"rpa and tol within their fields",
       "raman on\nrpa 100\nrpa 0\nrpa -3\nrpa 7.5\nrpa abc\nrpa 7\n"
       "tol -1\ntol 0\ntol 1e-300\ntol 1e-101\ntol 1e99\ntol nan\ntol inf\ntol 1e-100\ntol 1e-12\n\n",
       {message(" rpa does not fit into the Turbomole control file! Try again!"),
        message(" abc is not a number! Try again!"), "                 current setting:  7\n",
        message(" tol does not fit into the Turbomole control file! Try again!"),
        message(" nan is not a number! Try again!"), message(" inf is not a number! Try again!"),
        "                 current setting:     0.1000000000D-99\n",
        "                 current setting:     0.1000000000D-11\n"},
       {},
       [](const control_rec& c, const std::string& s) {
         // Four rpa values fall outside 1 to 99 or are not whole (100, 0, -3, 7.5), and five tol
         // values fall outside (-1, 0, 1e-300, 1e-101, and 1e99 with its three-digit exponent);
         // abc, nan and inf are refused as no numbers.
         EXPECT_EQ(count_of(s, " rpa does not fit into"), 4);
         EXPECT_EQ(count_of(s, " tol does not fit into"), 5);
         // No setting shown on the page is ever a field of asterisks.
         EXPECT_EQ(count_of(s, "current setting: **"), 0);
         EXPECT_EQ(c.tm_ctrl->rpaconv, 7);
         EXPECT_EQ(c.tm_ctrl->scftol, 1.0e-12);
         // A copy of the menu's Turbomole record, with ramanew set to 1 as after "raman on", is
         // written into a minimal control file to see the accepted values reach the file in their
         // fixed fields.
         qvk::tm_ctrl_rec tm = *c.tm_ctrl;
         tm.ramanew = 1;
         qvk::test::write(tm.controlfile, "$title\n$symmetry c1\n$end\n");
         qvk::modify_tm_ctrl(tm);
         const std::string control = qvk::test::slurp(tm.controlfile);
         EXPECT_TRUE(has_line(control, "$rpaconv  7")) << control;
         EXPECT_TRUE(has_line(control, "$scftol     0.1000000000D-11")) << control;
       }},
      {"tol 1.0d-9 with Raman off once the page showed it on", "raman on\nraman off\ntol 1.0d-9\n\n", {}, {},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.tm_ctrl->scftol, 1.0e-9); }},
      {"d; &rest", "raman on\nfr 0.1\nd\n&rest\n", {}, {}, counts(0, {}), nullptr, true},
      {"dd", "dd\n\n", {unknown}, {}, counts(0, {})},
  };
  // turbomole is the factory of the starting record for these cases.
  run_menu_cases(cases, turbomole, qvk::ramanmenu);

  // ADF spaces its frequencies equally; Gaussian 98 hides the list commands.
  const std::vector<menu_case> others = {
      {"ADF", "raman on\nfr 0.3 0.1 0.25\n\n", {"ADF only handles equally spaced frequencies."}, {},
       counts(3, {0.1, 0.2, 0.3}), [](control_rec& c) { c.progno = 4; }},
      {"ADF, one value", "raman on\nfr 0.2\n\n", {"ADF only handles"}, {}, counts(1, {0.2}), [](control_rec& c) { c.progno = 4; }},
      {"Gaussian 98", "raman on\nfr 0.1\n\n", {}, {}, counts(1, {0.1}),
       [](control_rec& c) {
         // progno 3 with calcno 1 is the setup of the "Gaussian 98" case, whose page must not show
         // the wl and rpa lines.
         c.progno = 3;
         c.calcno = 1;
       },
       false, {"    wl <val>", "rpa <val>"}},
  };
  // For ADF, "fr 0.3 0.1 0.25" becomes three equally spaced values from the smallest to the
  // largest, 0.1, 0.2 and 0.3, so 0.25 is not kept.
  run_menu_cases(others, [] { return defaults(); }, qvk::ramanmenu);
}

// The same table of dialogues for the VROA menu, which shares the frequency list with Raman and
// refuses to switch on while Raman is on.
TEST_F(Lasers, OpticalActivity) {
  const std::string page =
      "\n  Vibrational Raman Optical Activity (VROA) menu\n\n"
      "       NOTE: VROA is currently only possible using the\n"
      "             DALTON version of Dec. 2003 or later !\n\n"
      "  You may choose one of the following commands:\n"
      "    vroa   on  : switch on VROA calculation\n"
      "                 (Current setting: no VROA calculation)\n"
      "    d          : default settings\n"
      "    &          : go back to last menu\n"
      "    >return<   : quit menu\n\n";
  // The lines that replace the "vroa on" line once VROA is on; the cases look for them as one
  // fragment.
  const std::string on_lines =
      "    vroa   off : switch off VROA calculation\n"
      "                 (Current setting: VROA spectra for  1 exc. wl.)\n"
      "    wl <val1,val2,...>   : enter up to 10 different wavelengths [nm]\n"
      "                           for calculation of polarizabilities\n"
      "    fr <val1,val2,...>   : enter up to 10 different frequencies [a.u.]\n"
      "                           for calculation of polarizabilities\n"
      "    p                    : print chosen frequencies \n"
      "                           (default = static limit; evaluation for 514.5 nm)\n";
  // Unlike counts, this compares the list exactly; the expected wavelengths are converted by the
  // same division, nm_au / wavelength.
  auto vroa = [](int n, std::vector<double> list) {
    return [n, list](const control_rec& c, const std::string&) {
      EXPECT_EQ(c.vroaew, n);
      EXPECT_EQ(c.dynfreq, list);
    };
  };
  // "vroa on" sets the list to the static limit {0.0}, where "raman on" leaves it empty.
  const std::vector<menu_case> cases = {
      {"page; vroa on: the static limit and the C1 note", "vroa on\np\n\n",
       {page, on_lines, "NOTE: C1 symmetry is used for VROA!",
        "    wavelength(1) =           infinity nm ; angular frequency =       0.0000000000 a.u.\n"},
       {"$vroaew          1", "         0.00000000", "$dynfreq       0.00000000"}, vroa(1, {0.0})},
      {"not while Raman is on", "vroa on\n\n", {"Till then, VROA is switched off!"}, {"$ramanew          2"},
       vroa(0, {0.1, 0.2}),
       [](control_rec& c) {
         // Raman is on with two frequencies, so "vroa on" is refused, the VROA count stays 0 and
         // the Raman list is kept.
         c.ramanew = 2;
         c.dynfreq = {0.1, 0.2};
       }},
      {"entering with both counts on", "\n", {"Switch raman off before you switch vroa on!"}, {}, vroa(0, {0.1}),
       [](control_rec& c) {
         // Both counts are on at entry: the menu asks for Raman to be switched off, sets the VROA
         // count to 0 and keeps the list.
         c.ramanew = 1;
         c.vroaew = 1;
         c.dynfreq = {0.1};
       }},
      {"vroaon; tol", "vroaon\ntol 1.0d-9\n\n", {unknown}, {},
       [](const control_rec&, const std::string& s) { EXPECT_EQ(count_of(s, "Unknown command"), 2); }},
      {"fr alone keeps the count, wl alone sets 1", "fr\n\n", {}, {}, vroa(2, {}), [](control_rec& c) { c.vroaew = 2; }},
      {"wl alone", "wl\n\n", {}, {}, vroa(1, {}), [](control_rec& c) { c.vroaew = 2; }},
      {"wavelengths; theta", "vroa on\nwl 514.5 532\ntheta 60\n\n", {}, {"$theta       60.000", "$vroaew          2"},
       vroa(2, {nm_au / 514.5, nm_au / 532.0})},
      {"a frequency qvk_control cannot hold", "vroa on\nfr 0.1\nfr 1e300\n\n",
       {message(" Laser frequency 1 does not fit into qvk_control! Try again!")}, {"$vroaew          1"},
       vroa(1, {0.1})},
      {"prptype", "vroa on\nprptype\n\n",
       {"\n  In the VROA mode, you will also get the Raman spectrum! \n", "   (ractivi) : Raman scattering activity\n"}, {}},
      {"vroa off drops the list; d", "vroa on\nfr 0.1\nvroa off\n\n", {}, {"$vroaew          0"}, vroa(0, {})},
      {"& goes back", "vroa on\n&\n", {}, {}, vroa(1, {0.0}), nullptr, true},
  };
  // defaults(2, 1) is the starting record for every VROA case.
  run_menu_cases(cases, [] { return defaults(2, 1); }, qvk::vroamenu);
}

// ---- intensities only ---------------------------------------------------------------------------

// A Gaussian-format output of three modes of water: mode k has the value
// 0.1 k + 0.01 c in coordinate c (normalised by the reader).
std::string three_modes() {
  // Three modes with the wavenumbers 1000, 2000 and 3000; the atom lines follow, each giving three
  // coordinates per mode.
  std::string t = " Frequencies --  1000.0  2000.0  3000.0\n Red. masses --  1 1 1\n Atom  AN  X Y Z\n";
  // Atom 1 is listed with atomic number 8 and atoms 2 and 3 with 1; for atom a, coordinates 3a-2
  // to 3a are written for modes 1, 2 and 3 in turn.
  for (int a = 1; a <= 3; ++a) {
    t += "   " + std::to_string(a) + "   " + (a == 1 ? "8" : "1");
    for (int k = 1; k <= 3; ++k)
      for (int c = 3 * a - 2; c <= 3 * a; ++c) t += "  " + std::to_string(0.1 * k + 0.01 * c);
    t += "\n";
  }
  return t;
}

// The mode count and the read flag, which intonlymenu takes by reference outside the control
// record; make resets both before each case.
struct modes_state {
  int mode_count = 0;
  bool modes_read = false;
};

TEST_F(Lasers, IntensitiesOnly) {
  write("freq.log", three_modes());
  write("g98.out", three_modes());
  write("empty.log", " nothing here\n");
  const std::string page =
      "\n\n\n  Intensities only menu\n"
      "  Read in selected normal modes and calculate IR-intensities\n"
      "    int    on  : switch on Intensites only calculation\n"
      "                 (Current setting: no intensities only calculation)\n"
      "    d          : default settings\n"
      "                 (read and select all modes from g98.out)\n"
      "    &          : go back to last menu\n"
      "    >return<   : quit menu\n\n";
  const std::string listed =
      "    int    off : switch off Intensites only calculation\n"
      "  (Current setting: intensities only calculation)\n\n"
      "  The following normal modes have been read in \n"
      "  (intensities will be calculated for the modes marked by 1):\n\n"
      "   mode no.    1, wavenumber:   1000.00   1\n"
      "   mode no.    2, wavenumber:   2000.00   0\n"
      "   mode no.    3, wavenumber:   3000.00   1\n\n"
      "  You may choose one of the following commands:\n"
      "    re  <file> : read normal modes from file <file>\n"
      "    mode <list>: select modes in <list> for intensity calculation\n"
      "  - mode <list>: de-select modes <list> for intensity calculation\n"
      "                 <list> can be e.g. 1,4-7,20\n"
      "    all        : select all modes\n"
      "  - all        : de-select all modes\n";
  modes_state st;
  // Adapts intonlymenu to the menu signature run_menu_cases takes, for three atoms of water, with
  // st holding its counters.
  auto menu = [&st](control_rec& c, bool& back) {
    qvk::intonlymenu(3, c, back, st.mode_count, st.modes_read, water());
  };
  // Three atoms give 9 coordinates, so the frequency, mode and selection arrays are sized for 9
  // modes before any file is read.
  auto make = [&st] {
    st = modes_state{};
    control_rec c = defaults();
    c.freqin.assign(9, 0.0);
    c.nmodein.resize(9, 9);
    c.selectmode.assign(9, 0);
    return c;
  };
  // Checks the selected count, the number of modes read and the first flags.size() selection
  // flags; flags beyond those are not checked.
  auto selected = [&st](int nummodes, std::vector<int> flags, int count) {
    return [&st, nummodes, flags, count](const control_rec& c, const std::string&) {
      EXPECT_EQ(c.nummodes, nummodes);
      EXPECT_EQ(st.mode_count, count);
      EXPECT_EQ(std::vector<int>(c.selectmode.begin(), c.selectmode.begin() + static_cast<long>(flags.size())), flags);
    };
  };
  // Mode 1 normalised: 0.1 + 0.01 c over c = 1..9.
  double n1 = 0.0;
  // The norm of mode 1 as read, sqrt of the sum of (0.1 + 0.01 c)^2 over c = 1 to 9, by which the
  // reader divides each value.
  for (int c = 1; c <= 9; ++c) n1 += std::pow(0.1 + 0.01 * c, 2);
  n1 = std::sqrt(n1);
  // One F11.5 field, cut to its 11 characters; mode1 is the line qvk_control holds for mode 1: its
  // wavenumber and first three normalised values.
  auto f5 = [](double v) { return qvk::fwrite("(F11.5)", {v}).substr(0, 11); };
  const std::string mode1 = f5(1000.0) + f5(0.11 / n1) + f5(0.12 / n1) + f5(0.13 / n1);

  // Among the cases, "mode 3-1" selects nothing, while "- mode 3, 2" de-selects only 3, since the
  // blank ends the list.
  const std::vector<menu_case> cases = {
      {"page; re, int on, - mode 2", "re freq.log\nint on\n- mode 2\n\n",
       {page, "\n  Normal modes will be read from file freq.log\n\n", listed}, {"$nummodes   2", mode1, "$disptype    1"},
       [&](const control_rec& c, const std::string&) {
         // After "- mode 2" two of the three modes stay selected, yet the row of mode 2 is still
         // stored, normalised to 1.
         EXPECT_EQ(c.nummodes, 2);
         EXPECT_TRUE(st.modes_read);
         double norm = 0.0;
         for (int k = 1; k <= 9; ++k) norm += c.nmodein(2, k) * c.nmodein(2, k);
         EXPECT_NEAR(norm, 1.0, 1e-14) << "stored normalised";
         // nmodein is indexed by mode and coordinate from 1: mode 1, coordinate 1 is 0.11 / n1.
         EXPECT_NEAR(c.nmodein(1, 1), 0.11 / n1, 1e-14);
       }},
      {"- all, mode 1,3, mode 0,99", "re freq.log\n- all\nmode 1,3\nmode 0,99\n\n",
       {"  (Current setting: intensities only calculation)\n", "\n  Mode 0 ignored: modes are numbered 1 to 9\n",
        "  Mode 99 ignored: modes are numbered 1 to 9\n"},
       {"$nummodes   2"}, selected(2, {1, 0, 1}, 3)},
      {"ranges, a blank ends the third word", "re freq.log\n- all\nmode 3-1\nmode 2-3\n- mode 3, 2\n\n", {}, {},
       selected(1, {0, 1, 0}, 3)},
      {"-mode 3", "re freq.log\n-mode 3\n\n", {unknown}, {}, selected(3, {1, 1, 1}, 3)},
      {"items that are no numbers", "re freq.log\n- all\nmode 1,,x,2-\n\n",
       {"  Mode x ignored", "  Mode 2- ignored"}, {}, selected(1, {1, 0, 0}, 3)},
      {"a missing file changes nothing", "re freq.log\n- all\nmode 2\nre nothere.log\n\n",
       {"\n  The file nothere.log does not exist.\n\n"}, {}, selected(1, {0, 1, 0}, 3)},
      {"a file without modes selects none", "re freq.log\nre empty.log\n\n",
       {"** remod: No normal modes found in file empty.log"}, {"$nummodes   0"}, selected(0, {}, 0)},
      {"re alone and reg98.out read the last file again", "re g98.out\n- all\nre\n- all\nreg98.out\n\n", {}, {},
       [&](const control_rec& c, const std::string& s) {
         // "re" with no name and "reg98.out" both read g98.out again, which gives three reads;
         // g98.out.orig keeps the file's text unchanged.
         EXPECT_EQ(c.nummodes, 3);
         EXPECT_EQ(count_of(s, "Normal modes will be read from file g98.out"), 3);
         EXPECT_EQ(slurp("g98.out.orig"), three_modes());
       }},
      {"d", "dtype 3\nd\n\n", {"\n  Normal modes will be read from file g98.out\n\n", "    int    off : switch off"},
       {"$nummodes   3", "$disptype    1"},
       [&](const control_rec& c, const std::string&) {
         // d reads and selects every mode of g98.out, and the refused "dtype 3" before it leaves
         // disptype at 1.
         EXPECT_EQ(c.disptype, 1);
         EXPECT_TRUE(st.modes_read);
       }},
      // qvkdc moves the atoms along a mode by the fixed step only: any other
      // displacement type is refused where it is typed and $disptype stays 1.
      {"dtype: only 1; a word; a number too large", "re freq.log\ndtype 2\ndtype 1\ndtype 0\ndtype two\ndtype 99999999999\n\n",
       {"\n\n  dtype 2 refused: qvkdc moves the atoms along a mode by the fixed step cstep only (dtype 1)!\n\n",
        "\n\n  dtype 0 refused: ", "\n\n  two is not a number! Try again!\n\n",
        "\n\n  99999999999 is too large a number! Try again!\n\n"},
       {"$disptype    1"},
       [](const control_rec& c, const std::string& s) {
         // dtype 2 and dtype 0 are refused with the qvkdc message, dtype 1 is taken; "two" and
         // 99999999999 are refused as not numbers and as too large.
         EXPECT_EQ(c.disptype, 1);
         EXPECT_EQ(count_of(s, " refused: qvkdc moves the atoms"), 2);
       }},
      {"int off", "re freq.log\nint on\nint off\n\n", {}, {"$nummodes   0"}, selected(0, {}, 0)},
      {"& skips the count", "re freq.log\n- all\nmode 3\n&\n", {}, {}, selected(1, {0, 0, 1}, 3), nullptr, true},
  };
  run_menu_cases(cases, make, menu);
}

// qvkdc runs at most 500 modes of at most 500 atoms: the menu is not left
// with more (qvkdc would refuse the whole run at its start).
TEST_F(Lasers, IntensitiesOnlyWithinWhatQvkdcTakes) {
  // One limit per row: natoms atoms with selected modes already read and selected; the answers
  // must leave the menu with nummodes as given.
  struct limit_case {
    const char* name;
    int natoms, selected;
    const char* answers;
    const char* message;  // "": none
    int nummodes;         // when the menu is left
  };
  const limit_case cases[] = {
      {"501 modes, then one de-selected", 200, 501, "\n- mode 1\n\n",
       "\n\n  501 modes selected: qvkdc computes at most 500! De-select some!\n\n", 500},
      {"500 modes", 200, 500, "\n", "", 500},
      {"501 atoms, then int off", 501, 3, "\nint off\n\n",
       "\n\n  qvkdc displaces along normal modes of at most 500 atoms! Switch the intensities only calculation off"
       " (int off)!\n\n",
       0},
      {"500 atoms", 500, 3, "\n", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each atom gives three coordinates and as many possible modes, so 501 atoms give arrays of
    // 1503.
    const int n3 = 3 * c.natoms;
    control_rec ctrl = defaults();
    ctrl.freqin.assign(static_cast<std::size_t>(n3), 1000.0);
    ctrl.nmodein.resize(n3, n3);
    ctrl.selectmode.assign(static_cast<std::size_t>(n3), 0);
    // The first c.selected modes are selected; mode_count and modes_read say they were read, so
    // the menu starts on its listed page.
    std::fill_n(ctrl.selectmode.begin(), c.selected, 1);
    ctrl.nummodes = c.selected;
    int mode_count = c.selected;
    // back starts true so the check below shows that leaving with an empty line sets it to false.
    bool modes_read = true, back = true;
    std::string screen;
    {
      // The capture and feed end with this block, after the screen text has been copied out.
      qvk::test::CaptureCout out;
      qvk::test::FeedCin in(c.answers);
      qvk::intonlymenu(c.natoms, ctrl, back, mode_count, modes_read, water());
      screen = out.text();
    }
    EXPECT_FALSE(back);
    EXPECT_EQ(ctrl.nummodes, c.nummodes);
    if (*c.message) {
      // On failure only the last 3000 characters of the screen are shown, as the pages of 500
      // modes run long.
      EXPECT_EQ(count_of(screen, c.message), 1) << screen.substr(screen.size() > 3000 ? screen.size() - 3000 : 0);
    } else {
      // Within the limits the screen never mentions qvkdc at all.
      EXPECT_EQ(screen.find("qvkdc"), std::string::npos);
    }
  }
}

// The list syntax on its own: "1,4-7,20", then "- mode 5-6".
TEST_F(Lasers, ModeLists) {
  // 27 flags, as for nine atoms; str2select writes 1 or 0 into the modes its list names.
  std::vector<int> s(27, 0);
  qvk::test::CaptureCout quiet;
  qvk::str2select("1,4-7,20", s, 1);
  // Blanks around the dash are taken: 5 and 6 are de-selected again, which leaves 1, 4, 7 and 20.
  qvk::str2select(" 5 - 6 ", s, 0);
  std::vector<int> want(27, 0);
  for (int m : {1, 4, 7, 20}) want[static_cast<std::size_t>(m - 1)] = 1;
  EXPECT_EQ(s, want);
  // Modes 25 to 27 are still selected even though the range runs past 27, and the range is named
  // as ignored.
  qvk::str2select("25-30", s, 1);  // 25 to 27 exist
  EXPECT_EQ(s[24] + s[25] + s[26], 3);
  EXPECT_NE(quiet.text().find(" Mode 25-30 ignored"), std::string::npos);
}

}  // namespace
