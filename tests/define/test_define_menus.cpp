// The settings menus of the main menu and the Dalton options, one table of
// dialogues each: pages written by hand from the design, the commands with
// their messages, the values stored and the qvk_control lines they give.
// Typed numbers are read strictly: "t 300 K" is 300 K, "t abc" keeps the
// old value with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "define/qvk_menus.h"
#include "menu_cases.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

using namespace qvk::deftest;
using qvk::control_rec;

// Fixture shared by every test below; it adds nothing to qvk::test::TempDirTest.
class Menus : public qvk::test::TempDirTest {};

// Unknown-command text with two blanks before the word; the Dalton menu prints it with one blank,
// so its case spells the string out itself.
const std::string unknown = "\n  Unknown command\n";
// Wraps a message the way the menus print it: two newlines, one blank, the text, two newlines.
// Callers that expect two blanks pass text that already starts with one.
std::string message(const std::string& text) { return "\n\n " + text + "\n\n"; }
// Adds the second blank, so "abc" yields "\n\n  abc is not a number! Try again!\n\n", the text
// every menu here prints for a word where a number belongs.
std::string not_a_number(const std::string& word) { return message(" " + word + " is not a number! Try again!"); }

// ---- Dalton options ------------------------------------------------------------------

control_rec dalton() {
  // Record for the Dalton menu. init_dal_ctrl fills the Dalton part before dalopt reads it, and
  // the cases expect direct off and dalmw 0 from it.
  control_rec c = defaults(2, 1);
  c.dal_ctrl = std::make_unique<qvk::dal_ctrl_rec>();
  qvk::init_dal_ctrl(*c.dal_ctrl);
  return c;
}

// Each case types lines into dalopt and reads calcno back. The numbers the cases expect per type
// are HF 1, CC2 3, CCS 4, CCSD 5, MCSCF 6, TDHF 7, SOPPA 8 and DFT 9; cc2x, ccsx and ccsd(t) land
// on the CC2, CCS and CCSD numbers.
TEST_F(Menus, DaltonOptions) {
  // Page with the initial record: type HF, the "direct on" line because direct is off, and no
  // scratch-memory line because dalmw is 0.
  const std::string page =
      "\n\n  DALTON options: \n\n"
      "    type of DALTON calculation: HF        \n"
      "    direct on  : switch on integral direct dalton calculation\n"
      "    dalmw <wm> : set non-default DALTON work memory <wm>\n"
      "    <ctype>    : select type of calculation: \n"
      "                 HF, DFT, TDHF, MP2, SOPPA, MCSCF, CC2, CCS or CCSD\n"
      "                 (Notice: For VROA you may currently only use \n"
      "                  the DALTON versions released after Dec. 2003)\n\n"
      "    &          : go back to last menu\n\n";
  // Builds a check that compares calcno only, for cases whose output fragments already cover the
  // rest.
  auto calc = [](int n) { return [n](const control_rec& c, const std::string&) { EXPECT_EQ(c.calcno, n); }; };
  // Each case holds a name, the typed input, fragments expected in the output, lines expected in
  // qvk_control, then an optional check, an optional setup on the record before the menu runs, and
  // whether the menu must report going back. The input ends in an empty line that leaves the menu,
  // except in the & cases.
  const std::vector<menu_case> cases = {
      {"page; HF upper case", "MP2\nHF\n\n", {page, "\n    Note: we will use the DALTON's CC module\n          for MP2 calculations\n\n"},
       {"$calcno          1"}, calc(1)},
      {"dft, an empty line, then b3lyp", "dft\n\nb3lyp\n\n",
       {"\n    Note: DFT is only available in DALTON versions\n          which have appeared after Dec. 2003 !\n\n"
        "    Please provide the name of the functional: \n    available are: B3LYP, BLYP, WAH, LDA \n\n"
        "    THIS FUNCTIONAL IS NOT AVAILABLE !!! \n",
        "    type of DALTON calculation: DFT       \n"},
       {"$calcno          9"},
       [](const control_rec& c, const std::string& s) {
         // "dft" prints the note and asks for a functional. The empty line is refused as not
         // available and the question is asked again, so it appears twice before b3lyp is stored
         // upper case as B3LYP.
         EXPECT_EQ(c.calcno, 9);
         EXPECT_EQ(c.dftfunc, "B3LYP");
         EXPECT_EQ(count_of(s, "Please provide the name of the functional"), 2);
       }},
      {"functional in any case, kept by a later type", "Dft\nLDA\nccsd\n\n", {}, {},
       [](const control_rec& c, const std::string&) {
         // After Dft and LDA, ccsd moves calcno to 5 but leaves dftfunc at LDA, so the functional
         // outlives a later change of type.
         EXPECT_EQ(c.calcno, 5);
         EXPECT_EQ(c.dftfunc, "LDA");
       }},
      {"hfx is no command", "hfx\n\n", {"\n Unknown command\n"}, {}, calc(1)},
      {"ccsd(t)", "ccsd(t)\n\n", {}, {}, calc(5)},
      {"ccsx", "ccsx\n\n", {}, {}, calc(4)},
      {"cc2x", "cc2x\n\n", {}, {}, calc(3)},
      {"tdhf", "tdhf\n\n", {"\n    Note: we will use DALTON's RESPONSE\n          for Raman calculations\n\n"}, {}, calc(7)},
      {"soppa", "soppa\n\n",
       {"\n    Note: we will use the DALTON's CC module\n          for MP2 gradients and dipole moments;\n"
        "          afterwards, polarizabilities will be\n          computed using the SOPPA method\n\n"},
       {},
       calc(8)},
      {"direct on, then MCSCF switches it off on every page", "DIRECT ON\nmcscf\ndirect on\n\n",
       {"    direct off : switch off integral direct dalton calculation\n",
        "    type of DALTON calculation: MCSCF     \n"},
       {},
       [](const control_rec& c, const std::string&) {
         // DIRECT ON in upper case switches direct on, so the page offers "direct off". mcscf then
         // switches it off, and the later "direct on" leaves it off.
         EXPECT_EQ(c.calcno, 6);
         EXPECT_FALSE(c.dal_ctrl->direct);
       }},
      {"direct alone changes nothing", "direct\n\n", {}, {},
       [](const control_rec& c, const std::string&) { EXPECT_FALSE(c.dal_ctrl->direct); }},
      {"dalmw 6400", "dalmw 6400\n\n", {"    DALTON scratch memory size:               6400\n"}, {"$dalmw       6400"},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.dal_ctrl->dalmw, 6400); }},
      {"dalmw -200 and dalmw alone give the default", "dalmw 6400\ndalmw -200\ndalmw 300\ndalmw\n\n", {}, {},
       [](const control_rec& c, const std::string& s) {
         // Trace: 6400 shows the memory line; -200 returns to the default 0 and the line goes; 300
         // shows it again; bare dalmw returns to 0. Two pages carry the line, and dalmw ends at 0.
         EXPECT_EQ(c.dal_ctrl->dalmw, 0);
         EXPECT_EQ(count_of(s, "scratch memory size:"), 2);
       }},
      {"dalmw with a word keeps the value", "dalmw 300\ndalmw lots\n\n", {not_a_number("lots")}, {},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.dal_ctrl->dalmw, 300); }},
      {"& goes back", "ccs\n&\n", {}, {}, calc(4), nullptr, true},
  };
  // dalopt is handed over as it stands because it takes & to go back; the menus that have no & are
  // wrapped in no_back further down.
  run_menu_cases(cases, dalton, qvk::dalopt);
}

// ---- isotopes ----------------------------------------------------------------------------

struct iso_state {
  // Atom numbers chosen in the menu, kept between calls; the d case and the last case show isomenu
  // emptying this list and massatom.
  std::vector<int> selatom;
  // Masses chosen for the atoms in selatom, position by position.
  std::vector<double> massatom;
  // Point group found for the current masses; it begins with "c1" once one hydrogen of water is
  // deuterated.
  std::string work_pg;
  // Stays 0 until sy is used; a user group that fits sets it to 1, an unknown group sets it to -1.
  int pgcheck = 0;
  // Atoms 2 and 3 are the hydrogens the cases give isotopes to; the isotope page for atom 2 lists
  // hydrogen.
  qvk::molecule_t mol = water();
};

TEST_F(Menus, Isotopes) {
  const std::string head =
      "\n\n  Isotope menu\n\n"
      "  If no isotopes are specified, masses of the most\n"
      "  abundant (for naturally occuring elements) or most\n"
      "  stable (for synthetical elements) isotopes will \n"
      "  be used to calculate the spectra.\n\n";
  const std::string commands =
      "  You may choose one of the following commands:\n"
      "    >atom No.<       : specify an isotope for the selected atom\n"
      "    p                : print molecule information\n"
      "    d                : default settings\n";
  // Page while no mass differs from the default: no sy line and no warning block.
  const std::string plain_page = head + commands + "    >return<         : quit this menu\n\n";
  // Warning block printed above the commands once masses change; pg is the group as printed,
  // padded to three characters, "  c1 " or "  c2v".
  auto warning = [](const std::string& pg) {
    const std::string stars = " " + std::string(51, '*') + "\n";
    return stars + "  WARNING! The choice of isotopes may change the\n  molecular symmetry. QVK will therefore perform\n" +
           "  the calculations in " + pg + " symmetry. \n";
  };
  // Page for atom 2: three hydrogen isotopes. A mass number picks one of these lines, while m sets
  // any mass typed.
  const std::string hydrogen =
      "\n Select mass number = number of nucleons for atom No.     2\n\n"
      "  The following isotopes are available:\n\n"
      "  isotope:             atomic mass [amu]:\n"
      "  (  1,  1) H            1.00782503\n"
      "  (  2,  1) H            2.01410178\n"
      "  (  3,  1) H            3.01604927\n\n"
      "  You may choose one of the following commands:\n"
      "    >atomic mass No.< : select isotope\n"
      "    m <mass>          : select another atomic mass [amu]\n"
      "    >return<          : go back to the main menu\n\n";

  // The menu runs on the state of each case; the record check sees the
  // state through these.
  iso_state st;
  // back is always set false because isomenu cannot go back. st is captured by reference, so the
  // reset in make reaches the menu and the checks.
  auto menu = [&st](control_rec& c, bool& back) {
    back = false;
    qvk::isomenu(c, st.mol, st.selatom, st.massatom, st.work_pg, st.pgcheck);
  };
  // Atoms are numbered from 1 in the menu, so atom a is mol[a-1]; atom 2 is mol[1].
  auto mass_of = [&st](int a) { return st.mol[static_cast<std::size_t>(a - 1)].mass; };
  // Deuterium mass as stored. The table prints it rounded to 2.01410178, and $changemass in F24.16
  // as 2.0141017780000001, the digits of the nearest double.
  const double d = 2.014101778;
  const std::vector<menu_case> cases = {
      {"deuterium on atom 2", "2\n2\n\n",
       {plain_page, hydrogen, warning("  c1 ") + "  If you want to use another symmetry, then choose \n  command >sy<\n",
        "    sy >sym<         : set molecular symmetry to sym\n",
        "\n  Calcultion will be evaluated in c1  symmetry\n  due to isotope settings.\n"},
       {"$changemass     2      2.0141017780000001"},
       [&](const control_rec& c, const std::string&) {
         // One deuterium breaks water's symmetry: the warning names c1, the sy command appears,
         // and leaving prints the c1 note. isosym stays "def" because no group was chosen.
         EXPECT_EQ(mass_of(2), d);
         EXPECT_TRUE(st.mol[1].isomass && !st.mol[2].isomass);
         EXPECT_EQ(st.work_pg.substr(0, 2), "c1");
         EXPECT_EQ(c.isosym, "def");
       }},
      {"D2O keeps c2v; sy C2V is the user's group", "2\n2\n3\n2\nsy C2V\n\n",
       {warning("  c2v"), warning("  c2v") + "  THIS POINT-GROUP HAS BEEN SELECTED BY THE USER.\n"},
       {"$isosym c2v", "$changemass     3      2.0141017780000001"},
       [&](const control_rec& c, const std::string& s) {
         // Deuterating both hydrogens keeps c2v. "sy C2V" is stored lower case and sets pgcheck to
         // 1, and since the user chose the group, the note on leaving is not printed.
         EXPECT_EQ(c.isosym, "c2v");
         EXPECT_EQ(st.pgcheck, 1);
         EXPECT_EQ(s.find("Calcultion will be evaluated"), std::string::npos) << "the user chose the group";
       }},
      {"a group that does not fit", "2\n2\nsy c2v\n\n",
       {"\n Point-group c2v does not fit to coordinates.\n Automatic point-group check yields: c1 \n"}, {},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.isosym, "def"); }},
      {"an unknown group", "2\n2\nsy xyz\n\n", {"Unknown point-group: xyz"}, {},
       [&](const control_rec& c, const std::string&) {
         // xyz is no point group: pgcheck -1 marks this, and isosym keeps "def".
         EXPECT_EQ(c.isosym, "def");
         EXPECT_EQ(st.pgcheck, -1);
       }},
      {"sy without isotopes; sy alone with them", "sy c2v\n2\n2\nsy\n\n", {unknown}, {},
       [](const control_rec& c, const std::string& s) {
         // Before any isotope is set, sy is an unknown command. After one is set, bare sy is not
         // reported as unknown, so the count stays at 1.
         EXPECT_EQ(count_of(s, "Unknown command"), 1);
         EXPECT_EQ(c.isosym, "def");
       }},
      {"no such atom; c2v is no atom number", "9\nc2v\n\n", {message(" No such atom in this molecule."), unknown}, {},
       [&](const control_rec&, const std::string& s) {
         // Water has three atoms, so 9 opens no isotope page, and c2v is neither a number nor a
         // command.
         EXPECT_EQ(s.find("Select mass number"), std::string::npos);
         EXPECT_FALSE(st.mol[1].isomass);
       }},
      {"m <mass>, a small one, none, a word", "2\nm 2.5\n3\nm 0.5\n3\nm\n3\n3\nm abc\n\n",
       {"Value for atomic mass is critically small!", "\n\n No <mass> given for atomic mass! Try again!\n\n",
        not_a_number("abc")},
       {"$changemass     2      2.5000000000000000", "$changemass     3      3.0160492675000001"},
       [&](const control_rec&, const std::string&) {
         // m 2.5 sets a mass that no isotope line holds. Atom 3 ends with the mass of the
         // mass-number-3 line, not with the refused 0.5, the missing value or the word.
         EXPECT_EQ(mass_of(2), 2.5);
         EXPECT_EQ(mass_of(3), 3.0160492675);
       }},
      // $changemass holds the mass in F24.16: below 1e7 amu.
      {"a mass qvk_control cannot hold", "2\nm 1e300\n2\nm 1e7\n2\nm 9999999\n\n",
       {message(" The mass does not fit into qvk_control! Try again!")},
       {"$changemass     29999999.0000000000000000"},
       [&](const control_rec&, const std::string& s) {
         // 1e300 and 1e7 are refused, giving two messages. 9999999 fills F24.16 exactly (seven
         // digits, a point and sixteen decimals make 24 characters), so the line shows atom number
         // 2 run into the mass.
         EXPECT_EQ(mass_of(2), 9999999.0);
         EXPECT_EQ(count_of(s, "The mass does not fit"), 2);
       }},
      {"m 13: a mass, not the mass number", "1\nm 13\n\n", {}, {},
       [&](const control_rec&, const std::string&) { EXPECT_EQ(mass_of(1), 13.0); }},
      {"a mass number without an isotope", "2\n5\n\n", {hydrogen + "  Unknown command\n"}, {},
       [&](const control_rec&, const std::string&) { EXPECT_FALSE(st.mol[1].isomass); }},
      {"d restores the masses and the lists", "2\n2\nd\n\n", {message(" Setting default values for atomic masses.")}, {},
       [&](const control_rec& c, const std::string& s) {
         // d sets atom 2 back to find_mass(1), clears isomass, and empties the lists the setup
         // filled; the output ends with the plain page.
         EXPECT_EQ(mass_of(2), qvk::find_mass(1));
         EXPECT_FALSE(st.mol[1].isomass);
         EXPECT_EQ(c.isosym, "def");
         EXPECT_TRUE(st.selatom.empty() && st.massatom.empty());
         EXPECT_TRUE(s.ends_with(plain_page)) << "no warning block after d";
       },
       [&](control_rec&) {
         // Fills the lists before the menu runs without touching the molecule, so the case shows d
         // empties them whatever they hold.
         st.selatom = {3};
         st.massatom = {3.0};
       }},
      {"leaving with a group the new masses break", "3\n1\n\n\n",
       {"\n Point-group c2v does not fit to coordinates.\n Automatic point-group check yields: c1 \n"}, {},
       [](const control_rec& c, const std::string& s) {
         // Trace: 3 opens atom 3 and 1 picks mass number 1, returning to the main page (the
         // second). The first empty line finds c2v broken, prints the mismatch, resets isosym and
         // shows the page a third time; the next empty line leaves.
         EXPECT_EQ(c.isosym, "def");
         EXPECT_EQ(count_of(s, "  Isotope menu\n"), 3) << "one more page before the menu is left";
       },
       [&](control_rec& c) {
         // Deuterium on both hydrogens and isosym c2v, as if an earlier run had set them.
         for (int a : {2, 3}) {
           st.mol[static_cast<std::size_t>(a - 1)].mass = d;
           st.mol[static_cast<std::size_t>(a - 1)].isomass = true;
         }
         c.isosym = "c2v";
       }},
      {"the lists of an earlier file are released", "\n", {warning("  c1 ")}, {},
       [&](const control_rec&, const std::string&) { EXPECT_TRUE(st.selatom.empty() && st.massatom.empty()); },
       [&](control_rec&) {
         // Lists and molecule as left by an earlier file. The empty line leaves after the c1
         // warning, and the lists are found empty afterwards.
         st.selatom = {2};
         st.massatom = {d};
         st.mol[1].mass = d;
         st.mol[1].isomass = true;
       }},
  };
  // A fresh state per case, then the record.
  auto make = [&st] {
    // Each case starts from empty lists, pgcheck 0 and a fresh water molecule; defaults() gives
    // the record.
    st = iso_state{};
    return defaults();
  };
  // The runner also receives st.mol, the molecule this menu changes, alongside the record built by
  // make.
  run_menu_cases(cases, make, menu, st.mol);
}

// ---- numerical differentiation ------------------------------------------------------------

TEST_F(Menus, NumericalDifferentiation) {
  const std::string commands =
      "  You may choose one of the following commands:\n"
      "    num <i>     : set <i>-point central diff. formula (i=3,5,7)\n"
      "    cstep <val> : set step parameter on <val> [bohr] \n"
      "    d           : default settings\n"
      "    >return<    : quit menu\n\n";
  // Page with the defaults: three-point formula and a step of 0.010 bohr.
  const std::string page = "\n  Numerical derivative menu\n\n  Current settings: num=3  cstep= 0.010\n" + commands;
  // num 3, 5 and 7 are stored in numderiv as 1, 2 and 3, so num 5 gives 2 and the default is 1.
  auto num_step = [](int nd, double step) {
    return [nd, step](const control_rec& c, const std::string&) {
      EXPECT_EQ(c.numderiv, nd);
      EXPECT_DOUBLE_EQ(c.cstep, step);
    };
  };
  // Traces: num 4.6 is rounded to 5 and "numbers 7" is read as num 7, so numderiv ends at 3. num 4
  // is refused and stays 1. cstep 0.001 is taken and 0.0009 refused as too small.
  const std::vector<menu_case> cases = {
      {"page; num 5; cstep 0.02", "num 5\ncstep 0.02\n\n", {page, "  Current settings: num=5  cstep= 0.020\n"},
       {"$numderiv          2", "$cstep      0.02000000"}, num_step(2, 0.02)},
      {"num 4.6 is five points; numbers 7 seven", "num 4.6\nnumbers 7\n\n", {}, {}, num_step(3, 0.01)},
      {"num 4", "num 4\n\n", {message(" Only 3, 5 and 7 are acceptable values for num! Try again!")}, {},
       num_step(1, 0.01)},
      {"num alone", "num\n\n", {message(" No <val> given for num! Try again!")}, {}, num_step(1, 0.01)},
      {"num with a word", "num 5\nnum seven\n\n", {not_a_number("seven")}, {}, num_step(2, 0.01)},
      {"cstep bounds", "cstep 0.001\ncstep 0.0009\n\n", {"Value for cstep is critically small! Try again!"}, {},
       num_step(1, 0.001)},
      {"cstep written three ways", "cstep0.03\ncstep = 0.5\n\n", {"cstep= 0.030\n"}, {}, num_step(1, 0.5)},
      // qvk_control holds the step in F12.8: up to 999.99999999 bohr; a
      // larger one would be written as asterisks, which qvk and qvkdc refuse.
      {"cstep qvk_control cannot hold", "cstep 0.02\ncstep 1e300\ncstep 1000\n\n",
       {message(" cstep does not fit into qvk_control! Try again!")}, {"$cstep      0.02000000"},
       [](const control_rec& c, const std::string& s) {
         // 1e300 and 1000 are both refused, so the message is counted twice and the earlier 0.02
         // stays.
         EXPECT_DOUBLE_EQ(c.cstep, 0.02);
         EXPECT_EQ(count_of(s, "cstep does not fit"), 2);
       }},
      {"cstep alone, cstep with a word", "cstep\ncstep 2x\n\n",
       {message("No <val> given for cstep! Try again!"), not_a_number("2x")}, {}, num_step(1, 0.01)},
      {"dtype fward", "dtype fward\n\n",
       {"Type of derivatives used for Hessian: fward", "DO NOT USE THIS TYPE OF DERIVATIVES IN"}, {"$dtype fward"},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.dtype, "fward"); }},
      {"dtype forward, dtype alone", "dtype forward\ndtype bward\ndtype\n\n", {message("dtype value not valid")}, {},
       [](const control_rec& c, const std::string& s) {
         // forward and bare dtype are each refused, two messages in all. The value ends at centr,
         // so the bward accepted between them does not survive.
         EXPECT_EQ(c.dtype, "centr");
         EXPECT_EQ(count_of(s, "dtype value not valid"), 2);
       }},
      {"d keeps dtype", "dtype bward\nnum 7\ncstep 0.04\n  default\n\n",
       {message(" Setting default values for num and cstep."), "Type of derivatives used for Hessian: bward"},
       {"$dtype bward", "$numderiv          1"},
       [](const control_rec& c, const std::string&) {
         // "  default", with leading blanks and the full word, counts as d here, unlike in the
         // spectrum and thermochemistry menus. It resets num and cstep only; dtype stays bward.
         EXPECT_EQ(c.dtype, "bward");
         EXPECT_EQ(c.numderiv, 1);
         EXPECT_DOUBLE_EQ(c.cstep, 0.01);
       }},
      {"unknown; & is no command here", "x\n&\n\n", {unknown}, {},
       [](const control_rec&, const std::string& s) { EXPECT_EQ(count_of(s, "Unknown command"), 2); }},
  };
  // nummenu has no &, so it goes through no_back; & reaches it as an unknown command, and the
  // empty line leaves.
  run_menu_cases(cases, [] { return defaults(); }, no_back(qvk::nummenu));
}

// ---- spectrum and thermochemistry -----------------------------------------------------------

TEST_F(Menus, Spectrum) {
  // Page with the defaults: 200 to 3500 cm^-1, width 20, 2000 points, gauss profile, scaling
  // factor 1.
  const std::string page =
      "\n  Spectrum settings menu\n\n"
      "  Current settings: minf= 200.0   maxf=3500.0   w= 20.0   np=  2000\n"
      "  Type of peak profile chosen: gauss  \n"
      "  Scaling factor for wavenumbers =    1.000000\n\n"
      "  You may choose one of the following commands:\n"
      "    minf <val> : set lower frequency bound in cm^(-1)\n"
      "    maxf <val> : set upper frequency bound in cm^(-1)\n"
      "    w    <val> : set peak width in gaussian represenation in cm^(-1)\n"
      "    np   <num> : set number of grid points for gaussian representation \n"
      "    pt   <g/l> : set peak profile to Gauss (g) or Lorentz (l)\n"
      "    sf   <val> : set scaling factor for frequency output\n"
      "                 (e.g. 0.8929 for HF/6-31G*)\n"
      "    d          : default settings\n"
      "    >return<   : quit menu\n\n";
  // np 2.6 is rounded to 3, "width" is read as w, and pt l selects lorentz; each value reaches its
  // own qvk_control line.
  const std::vector<menu_case> cases = {
      {"page; every setting", "minf 150\nmaxf 4000.5\nwidth 15\npt l\nnp 2.6\nsf 0.9\n\n",
       {page, "  Current settings: minf= 150.0   maxf=4000.5   w= 15.0   np=     3\n",
        "  Type of peak profile chosen: lorentz\n", "  Scaling factor for wavenumbers =    0.900000\n"},
       {"$minfreq     150.00", "$maxfreq    4000.50", "$width        15.00", "$npoint        3", "$peaktype lorentz",
        "$freqscale           0.900000000000"}},
      {"the bounds of the range", "minf 4000\nmaxf 100\nminf 3500\nminf -1\n\n",
       {message(" minf must be less than maxf!"), message(" maxf must be greater than minf!"),
        message(" minf must be greater than or equal zero!")},
       {},
       [](const control_rec& c, const std::string& s) {
         // minf 4000 and minf 3500 are not below maxf 3500 (an equal value counts as well); maxf
         // 100 is below minf 200; minf -1 is negative. Nothing changes.
         EXPECT_EQ(count_of(s, "minf must be less than maxf!"), 2);
         EXPECT_EQ(c.minfreq, 200.0);
         EXPECT_EQ(c.maxfreq, 3500.0);
       }},
      // qvk_control holds the ends with two decimals: 3499.996 would be
      // 3500.00 there, a window of no width, and 0.004 above 0.001 the same.
      {"a window swapped or closed by the field", "minf 3499.996\nmaxf 200.004\nminf 0.001\nmaxf 0.004\n\n",
       {message(" minf must be less than maxf!"), message(" maxf must be greater than minf!")},
       {"$minfreq       0.00", "$maxfreq    3500.00"},
       [](const control_rec& c, const std::string& s) {
         // Trace: 3499.996 becomes 3500.00, equal to maxf, refused. 200.004 becomes 200.00, equal
         // to minf, refused. 0.001 becomes 0.00 and is taken. 0.004 becomes 0.00, equal to the new
         // minf, refused. That is one "less than" and two "greater than".
         EXPECT_EQ(count_of(s, "minf must be less than maxf!"), 1);
         EXPECT_EQ(count_of(s, "maxf must be greater than minf!"), 2);
         EXPECT_EQ(c.maxfreq, 3500.0);
       }},
      {"peak types", "pt l\npt lorentz\npt L\npt\n\n", {"\n no such peak type, using gauss profile\n"}, {"$peaktype gauss  "},
       [](const control_rec& c, const std::string& s) {
         // lorentz, L and bare pt are each refused and set gauss instead of keeping the lorentz
         // that pt l chose, giving three messages.
         EXPECT_EQ(c.peaktype, "gauss");
         EXPECT_EQ(count_of(s, "no such peak type"), 3);
       }},
      {"zero and wrong values", "np 0.4\nw 0\nsf -1\nw abc\nminf\n\n",
       {message(" np must be greater than zero!"), message(" width must be greater than zero!"),
        message(" scaling factor must be greater than zero!"), not_a_number("abc"),
        message(" No <val> given for minf! Try again!")},
       {},
       [](const control_rec& c, const std::string&) {
         // Each of the five commands is refused and the defaults stay: np 0.4 as not above zero, w
         // 0 and sf -1 likewise, the word abc as no number, and bare minf as missing.
         EXPECT_EQ(c.npoint, 2000);
         EXPECT_EQ(c.width, 20.0);
         EXPECT_EQ(c.freqscale, 1.0);
       }},
      // A number beyond the field is named as too large, never as "not above zero".
      {"np too large", "np 99999999999\nnp 1000001\nnp 1e400\nnp 1000000\n\n",
       {message(" np is too large (at most 1000000)! Try again!"), message(" 1e400 is too large a number! Try again!")},
       {"$npoint  1000000"},
       [](const control_rec& c, const std::string& s) {
         // 99999999999 and 1000001 both exceed 1000000, 1e400 lies beyond a double and gets its
         // own message, and 1000000 is taken.
         EXPECT_EQ(count_of(s, " np is too large (at most 1000000)!"), 2) << s;
         EXPECT_EQ(count_of(s, "np must be greater than zero"), 0) << s;
         EXPECT_EQ(c.npoint, 1000000);
       }},
      {"a value qvk_control cannot hold", "maxf 1e8\n\n", {message(" maxf does not fit into qvk_control! Try again!")},
       {}, [](const control_rec& c, const std::string&) { EXPECT_EQ(c.maxfreq, 3500.0); }},
      // $width is F10.2 and must stay above 0 there (qvk refuses a width of
      // 0).  A scaling factor outside 0.01 to 2 (which $freqscale's F24.12
      // always holds) is refused by its range, as qvk refuses it.
      {"width and scaling factor qvk_control cannot hold",
       "w 0.004\nw 1e300\nsf 1e300\nsf 1e11\nsf 1e-13\nsf 99999999999\n\n",
       {message(" width does not fit into qvk_control! Try again!"),
        message(" The scaling factor must lie between 0.01 and 2! Try again!")},
       {"$width        20.00", "$freqscale           1.000000000000"},
       [](const control_rec& c, const std::string& s) {
         // 0.004 would print as 0.00 in F10.2 and 1e300 overflows the field, giving two width
         // refusals. Each of the four sf values lies outside 0.01 to 2.
         EXPECT_EQ(c.width, 20.0);
         EXPECT_EQ(c.freqscale, 1.0);
         EXPECT_EQ(count_of(s, "width does not fit"), 2);
         EXPECT_EQ(count_of(s, "scaling factor must lie between"), 4);
       }},
      // The ends of the range are taken; just past them the old value stays.
      {"scaling factors at and past the ends of the range",
       "sf 0.0099\nsf 0.01\nsf 2.000001\nsf 1e308\nsf inf\nsf 2\n\n",
       {message(" The scaling factor must lie between 0.01 and 2! Try again!")},
       {"$freqscale           2.000000000000"},
       [](const control_rec& c, const std::string& s) {
         // Trace: 0.0099 is refused, 0.01 is taken and shown as 0.010000, 2.000001 and 1e308 are
         // refused, inf is not among the range messages, and 2 is taken: three range messages.
         EXPECT_EQ(c.freqscale, 2.0);
         EXPECT_EQ(count_of(s, "scaling factor must lie between"), 3) << s;
         EXPECT_NE(s.find("Scaling factor for wavenumbers =    0.010000"), std::string::npos) << s;
       }},
      {"d resets the scaling factor too, not the peak type", "sf 0.9\npt l\nw 5\ndx\n\n",
       {message(" Setting default values for minf, maxf, width and np.")}, {"$freqscale           1.000000000000"},
       [](const control_rec& c, const std::string&) {
         // dx counts as d and resets width to 20 and freqscale to 1, while lorentz from pt l
         // stays.
         EXPECT_EQ(c.peaktype, "lorentz");
         EXPECT_EQ(c.width, 20.0);
       }},
      {"a leading blank", " d\n\n", {unknown}, {}},
  };
  run_menu_cases(cases, [] { return defaults(); }, no_back(qvk::specmenu));
}

TEST_F(Menus, Thermochemistry) {
  // Page with the defaults: 298.15 K shown as 298.1, and 101325 Pa shown in bar as 1.0132.
  const std::string page =
      "\n Thermodynamics menu\n\n"
      "  Current settings:  t=298.1 k    p=    1.0132 bar\n"
      "  You may choose one of the following commands:\n"
      "    t <val>   : temperature in k\n"
      "    p <val>   : pressure in bar\n"
      "    d         : default settings\n"
      "    >return<  : quit menu\n\n";
  // Temperature is stored in K and pressure in Pa, so a typed 1 bar is compared as 1.0e5.
  auto tp = [](double t, double p) {
    return [t, p](const control_rec& c, const std::string&) {
      EXPECT_DOUBLE_EQ(c.temp, t);
      EXPECT_DOUBLE_EQ(c.press, p);
    };
  };
  // A unit word after the number is ignored ("t 300 K", "p 1 bar"), and the pressure is converted
  // from bar into the Pa of $press.
  const std::vector<menu_case> cases = {
      {"page; t 300 K, p 1 bar", "t 300 K\np 1 bar\n\n", {page, "  Current settings:  t=300.0 k    p=    1.0000 bar\n"},
       {"$temp        300.00", "$press    100000.00"}, tp(300.0, 1.0e5)},
      {"t abc and p one keep the values", "t abc\np one\n\n", {not_a_number("abc"), not_a_number("one")},
       {"$temp        298.15", "$press    101325.00"}, tp(298.15, 101325.0)},
      {"t300, temp 310.5, p 2.5", "t300\ntemp 310.5\np 2.5\n\n", {}, {}, tp(310.5, 2.5e5)},
      {"below zero, zero, nothing", "t -5\nt 0\np -1\np 0\nt\n\n",
       {message(" Temperature must be greater than zero!"), message(" Pressure must be greater than zero!"),
        message(" No <val> given for t! Try again!")},
       {},
       tp(298.15, 101325.0)},
      {"a pressure in Pa", "p 101325\n\n",
       {"\n\n " + std::string(42, '*') + "\n  WARNING: pressure must be given in [bar]!\n " + std::string(42, '*') + "\n\n"}, {},
       tp(298.15, 101325.0)},
      {"a pressure qvk_control cannot hold", "p 150\n\n", {message(" The pressure does not fit into qvk_control! Try again!")},
       {}, tp(298.15, 101325.0)},
      // Outside the range QVK takes (0.01 to 1E+11 K and Pa): named with the
      // range, the old value kept, asked again; its ends are taken.
      {"temperatures and pressures out of range", "t 1e30\nt 1e300\nt 0.001\nt inf\np 1e-300\np 1e-8\np 1e7\n\n",
       {message(" Temperature must lie between 0.01 and 1E+11 K! Try again!"),
        message(" Pressure must lie between 1E-07 and 1E+06 bar! Try again!"), not_a_number("inf")},
       {"$temp        298.15", "$press    101325.00"},
       [](const control_rec& c, const std::string& s) {
         // Trace: t 1e30, 1e300 and 0.001 give three temperature messages; t inf counts as no
         // number; p 1e-300, 1e-8 and 1e7 give three pressure messages. Seven refused lines each
         // reshow the page, which with the first page makes eight.
         EXPECT_DOUBLE_EQ(c.temp, 298.15);
         EXPECT_DOUBLE_EQ(c.press, 101325.0);
         EXPECT_EQ(count_of(s, "Temperature must lie between"), 3);
         EXPECT_EQ(count_of(s, "Pressure must lie between"), 3);
         EXPECT_EQ(count_of(s, "Thermodynamics menu"), 8);
       }},
      {"the lowest temperature and pressure", "t 0.01\np 1e-7\n\n", {}, {"$temp          0.01", "$press         0.01"},
       tp(0.01, 0.01)},
      {"d", "t 10\np 3\nd\n\n", {message(" Setting default values for t and p.")}, {}, tp(298.15, 101325.0)},
      {"a leading blank", " d\n\n", {unknown}, {}},
  };
  run_menu_cases(cases, [] { return defaults(); }, no_back(qvk::thermmenu));
}

// ---- excited states -----------------------------------------------------------------------

TEST_F(Menus, ExcitedStates) {
  // Page with a record that has no excited states, singlet spin and rpa; the type line and the ext
  // command appear only while control has no $dft.
  const std::string page =
      "\n Excited state calculation menu\n\n"
      "  Current settings: \n"
      "  No. of excited states to be optimized :       0\n"
      "  State no. to be calculated in QVK     :       0\n"
      "  Spin state of excited states          : singlet\n"
      "  Type of excited state calculation     : rpa\n\n"
      "  You may choose one of the following commands:\n"
      "    sps <s/t> : set spin state to <singlet/triplet>\n"
      "    eno <int> : set no. of state to be calculated in QVK\n"
      "    nex <int> : no. of excited states to be optimized\n"
      "    ext <type>: type of calculation (rpa/cis)\n"
      "    d         : default settings (ground state calculation)\n"
      "    >return<  : quit menu\n\n";
  // Turbomole record whose control file is "control" in the working directory, which the test
  // writes before each run.
  auto tm = [] {
    control_rec c = defaults(1, 5);
    c.tm_ctrl = std::make_unique<qvk::tm_ctrl_rec>();
    c.tm_ctrl->controlfile = "control";
    return c;
  };
  // Expected soes (set by nex), exopt (set by eno), exspin (1 singlet, 3 triplet) and extype.
  struct ex {
    int soes, exopt, spin;
    const char* type;
  };
  auto state = [](ex e) {
    return [e](const control_rec& c, const std::string&) {
      EXPECT_EQ(c.tm_ctrl->soes, e.soes);
      EXPECT_EQ(c.tm_ctrl->exopt, e.exopt);
      EXPECT_EQ(c.tm_ctrl->exspin, e.spin);
      EXPECT_EQ(c.tm_ctrl->extype, e.type);
    };
  };
  // Setup that puts scftol into the record before the menu runs; 1e-6 is lowered to 1e-10 with a
  // warning, 1e-8 is kept silently.
  auto scftol = [](double v) { return [v](control_rec& c) { c.tm_ctrl->scftol = v; }; };
  write("control", "$title\n$end\n");
  // Traces: triplet, singlet and t are taken and T is refused, so the spin ends at 3. nex 3 also
  // moves the state to 3, so eno 5 is refused; nex 1 after eno 2 is taken, as only eno is checked.
  std::vector<menu_case> cases = {
      {"page; scftol 1e-6 is lowered", "\n", {" ** WARNING: $scftol too large\n **          setting scftol = 1.0d-10\n" + page},
       {}, [](const control_rec& c, const std::string&) { EXPECT_EQ(c.tm_ctrl->scftol, 1.0e-10); }, scftol(1.0e-6)},
      {"scftol 1e-8 stays", "\n", {}, {},
       [](const control_rec& c, const std::string& s) {
         EXPECT_EQ(c.tm_ctrl->scftol, 1.0e-8);
         EXPECT_EQ(s.find("WARNING"), std::string::npos);
       },
       scftol(1.0e-8)},
      {"spins", "sps triplet\nsps singlet\nsps t\nsps T\n\n", {"\n  No such spinstate !\n"}, {}, state({0, 0, 3, "rpa"})},
      {"nex 3, eno 5: the highest state is followed", "nex 3\neno 5\n\n",
       {message(" Not so many excited states in this calculation !")}, {}, state({3, 3, 1, "rpa"})},
      {"eno 2, nex 1: only eno checks", "nex 4\neno 2\nnex 1\n\n", {"  State no. to be calculated in QVK     :       2\n"}, {},
       state({1, 2, 1, "rpa"})},
      {"nex 0, nex alone, nex with a word", "nex 2\nnex abc\nnex\n\n",
       {not_a_number("abc"), message(" No excited states will be calculated !")}, {}, state({0, 0, 1, "rpa"})},
      {"types", "ext cis\next CIS\next cis\nextcis\n\n",
       {"\n\n  No such exited state calculation type,\n  using RPA instead !\n\n"}, {},
       [](const control_rec& c, const std::string& s) {
         // Trace: ext cis shows a cis page, CIS is refused and falls back to rpa, cis shows cis
         // again, and extcis is refused: two refusals, two cis pages, rpa at the end.
         EXPECT_EQ(c.tm_ctrl->extype, "rpa");
         EXPECT_EQ(count_of(s, "No such exited state"), 2);
         EXPECT_EQ(count_of(s, "Type of excited state calculation     : cis"), 2);
       }},
      {"d keeps spin and type", "sps t\next cis\nnex 2\nd\n\n", {message(" Ground state calculation chosen")}, {},
       state({0, 0, 3, "cis"})},
      {"a leading blank", " nex 2\n\n", {unknown}, {}, state({0, 0, 1, "rpa"})},
  };
  // First run with a control file without $dft; the second run below reuses tm and exmenu with a
  // $dft file.
  run_menu_cases(cases, tm, no_back(qvk::exmenu));

  // A density-functional run: no CIS, no type line.
  write("control", "$title\n$dft\n   functional b-p\n$end\n");
  // With $dft in control, ext is an unknown command and neither the type line nor the command is
  // shown; extype set to cis by the setup ends as rpa.
  cases = {{"$dft", "ext cis\n\n", {unknown}, {},
            [](const control_rec& c, const std::string& s) {
              EXPECT_EQ(c.tm_ctrl->extype, "rpa");
              EXPECT_EQ(s.find("Type of excited state"), std::string::npos);
              EXPECT_EQ(s.find("ext <type>"), std::string::npos);
            },
            [](control_rec& c) { c.tm_ctrl->extype = "cis"; }}};
  run_menu_cases(cases, tm, no_back(qvk::exmenu));
}

// ---- output options -------------------------------------------------------------------------

TEST_F(Menus, OutputOptions) {
  // Reduced page with the defaults; all switches to the full list and "all off" back.
  const std::string reduced =
      "\n  Output options and DCINPUT menu\n\n"
      "  You may choose one of the following commands:\n"
      "    iat    on  : switch on information about symmetry redundant atoms\n"
      "    idt    on  : switch on information about symmetry redundant distortions\n"
      "    hess   on  : switch on output of cartesian hessian\n"
      "    sumdeg off : switch off sum intensities for degenerate modes\n"
      "    gau    off : switch off gaussian fake output\n"
      "    mopac  on  : switch on mopac fake output\n"
      "    xmol   on  : switch on output of xmol XYZ input file\n"
      "    bak        : create backup copy of original mos file\n"
      "    all        : show all options\n"
      "    &          : go back to last menu\n"
      "    >return<   : quit menu\n\n";
  // Lines the full list adds; the cnop line shows choosenopt as it stands.
  const std::string full_tail =
      "    sym    on  : switch on general symmetry informations\n"
      "    cio    off : switch off cioslowski charge decomposition\n"
      "    zpe    off : switch off zeropoint energy output\n"
      "    thermo off : switch off detailed thermodynamic output\n"
      "    trm    off : switch off translational and rotational contributions output\n"
      "    force  on  : switch on output of force constant matrix\n"
      "    dip    on  : switch on output of cartesian dipol derivates\n"
      "    tmpcl  on  : switch on removal of temporary directories for single point calculations\n"
      "    logcl  on  : switch on removal of logfiles for slave processes\n"
      "    cnop <OPT> : set options for choose_nodes call;\n"
      "                 current setting: -np 2\n"
      "    bak        : create backup copy of original mos file\n"
      "    all off    : show reduced set of options\n";
  // "all offx" still counts as all off, so the output ends with the reduced page. A moxmol line
  // appears only while mopac is on, but $print_mopxmol keeps its value when mopac goes off.
  const std::vector<menu_case> cases = {
      {"page; all; all off", "all\nall offx\n\n", {reduced, full_tail}, {},
       [&](const control_rec&, const std::string& s) { EXPECT_TRUE(s.ends_with(reduced)); },
       [](control_rec& c) { c.choosenopt = "-np 2"; }},
      {"switches, shown or hidden", "sym on\nsumdeg off\nsumdeg OFF\ntmpcl on\nlogcl on\nmopac on\nmoxmol on\n\n",
       {"    moxmol on  : switch on mopac fake output readable by xmol\n"},
       {"$print_symmetry on", "$sumdeg off", "$tempdirclean", "$logdirclean", "$print_mopac on", "$print_mopxmol on"},
       [](const control_rec& c, const std::string&) { EXPECT_TRUE(c.tmpdirclean && c.logdirclean && !c.sumdeg); }},
      {"mopac off hides moxmol, the flag stays", "mopac off\n\n", {}, {"$print_mopxmol on"},
       [](const control_rec&, const std::string& s) { EXPECT_EQ(count_of(s, "moxmol"), 1); },
       [](control_rec& c) { c.print_mopac = c.print_mopxmol = true; }},
      {"Raman and optical activity requested", "rcs off\nall\n\n",
       {"    rcs    on  : switch on output of raman cross sections\n"
        "    vroa   off : switch off output of VROA data\n"
        "    0Aten  on  : switch on A-tensor values are zero in output\n",
        "    pol    on  : switch on output of cartesian polarizability derivates\n"
        "    pol    on  : switch on output of cartesian polarizability derivates\n"
        "    gten/l on  : switch on output of cartesian G tensor (LAO) derivatives\n"
        "    gten/a on  : switch on output of cartesian G tensor (AO) derivatives\n"
        "    Aten   on  : switch on output of cartesian A tensor derivates\n"},
       {"$print_rcs off", "$print_vroa on"}, nullptr,
       [](control_rec& c) {
         // ramanew and vroaew set to 1 add the rcs, vroa and 0Aten lines to the reduced page and
         // the polarizability, G tensor and A tensor lines to the full list.
         c.ramanew = 1;
         c.vroaew = 1;
       }},
      {"cnop", "cnop -mpi  -n 8\nall\n\n", {"                 current setting: -mpi  -n 8\n"}, {},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.choosenopt, "-mpi  -n 8"); }, nullptr, false},
      // A count word reaches choose_nodes only as qvkdc takes counts from
      // USE_NODES: a whole number from 0 to 1000 in at most four digits.
      {"cnop with counts qvkdc cannot take",
       "cnop -np 8\ncnop -np 99999999999\ncnop -np 1001\ncnop -np 01000\ncnop -np 1000\n\n",
       {message(" cnop refused: the count 99999999999 is no whole number from 0 to 1000! Try again!"),
        message(" cnop refused: the count 1001 is no whole number from 0 to 1000! Try again!"),
        message(" cnop refused: the count 01000 is no whole number from 0 to 1000! Try again!")},
       {}, [](const control_rec& c, const std::string&) { EXPECT_EQ(c.choosenopt, "-np 1000"); }},
      {"cnop alone clears", "cnop\n\n", {}, {},
       [](const control_rec& c, const std::string&) { EXPECT_EQ(c.choosenopt, ""); },
       [](control_rec& c) { c.choosenopt = "-np 4"; }},
      {"a leading blank; the banner", " sym on\nwerhatsgemacht\n\n", {unknown, "QVKDEFINE"}, {"$print_symmetry off"}},
      {"bak", "bak\nbak\n\n", {"** bfile: creating backup mos.bak of mos\n", "** bfile: mos.bak already exists\n"}, {}},
      {"& goes back", "hess on\n&\n", {}, {"$print_hessian on"}, nullptr, nullptr, true},
  };
  // mos file for bak: the first bak copies it to mos.bak, the second finds mos.bak already there.
  write("mos", "$scfmo\n$end\n");
  // outmenu takes & to go back, so it is handed over without no_back, like dalopt.
  run_menu_cases(cases, [] { return defaults(); }, qvk::outmenu);
}

}  // namespace
