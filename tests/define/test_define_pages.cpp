// The pages of qvkdefine that every run shows (banner, program selection,
// main menu), byte for byte against pages written by hand from the design,
// and the on/off switch lines and their setter.
#include <gtest/gtest.h>

#include <string>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "define/qvk_mainmenu.h"
#include "define/qvk_selprog.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

using qvk::test::CaptureCout;
using qvk::test::FeedCin;

// Each case writes its input files by relative path, and the loop below removes them again, so the
// next selection case finds only the files it writes itself.
class Pages : public qvk::test::TempDirTest {};

// The program selection page up to its "Default:" line, which changes with the input files
// present; each expected selection page appends that line and a blank line.
const std::string selection_head =
    "\n"
    "  Which program would you like to use:\n"
    "    tm [<control>]        : TURBOMOLE [control-file with input settings]\n"
    "    dalton                : DALTON\n"
    "    g98                   : GAUSSIAN98\n"
    "    g03                   : GAUSSIAN03\n"
    "    adf                   : ADF\n"
    "    molp                  : MOLPRO\n"
    "    &                     : go back to control file selection\n"
    "    >return<              : quit menu and accept default settings\n";

// The main menu page; exs adds the excited-state line between the thermodynamics and desy lines,
// and the cases expect it only for progno 1 with calcno 5.
std::string main_page(bool exs) {
  return std::string("\n\n") +
         "  If you want to enter one of the following menus\n"
         "  then type the corresponding command.\n"
         "\n"
         "    iso      : isotope menu\n"
         "    num      : numerical derivative menu\n"
         "    spe      : spectrum settings menu\n"
         "    the      : thermodynamics menu\n" +
         (exs ? "    exs      : excited state calculation menu\n" : "") +
         "\n"
         "    desy     : determine molecular symmetry\n"
         "    p        : print molecule information\n"
         "    &        : go back to program selection\n"
         "    >return< : quit this menu\n"
         "\n";
}

// Each case's show function runs under CaptureCout, and its whole output must equal expected
// exactly; show may also check the records the page filled.
TEST_F(Pages, BannerProgramSelectionAndMainMenu) {
  struct page_case {
    const char* name;
    std::string expected;
    void (*show)();
  };
  // Every inner banner line is 59 columns between its stars, as the 61-star frame needs: 25 + 9
  // ("QVKDEFINE") + 25 = 59, and 19 + 20 ("VERSION: QVK V 4.0.0") + 20 = 59.
  const std::string frame(61, '*'), blank = "  *" + std::string(59, ' ') + "*\n";
  const std::string banner = "\n  " + frame + "\n" + blank + "  *" + std::string(25, ' ') + "QVKDEFINE" +
                             std::string(25, ' ') + "*\n" + blank + "  *" + std::string(19, ' ') +
                             "VERSION: QVK V 4.0.0" + std::string(20, ' ') + "*\n" + blank + "  " + frame + "\n\n\n\n";
  // The show members are captureless lambdas, so they convert to the plain function pointer of
  // page_case.
  const std::vector<page_case> cases = {
      {"banner", banner, [] { qvk::pr_qvkdefhead(); }},
      // "&" leaves the selection after one page; with "control" and
      // "gaussian.com" present the default is the Turbomole one.
      {"selection with control", selection_head + "    Default: tm control\n\n",
       [] {
         write("control", "$end\n");
         write("gaussian.com", "\n");
         FeedCin in("&\n");
         qvk::control_rec ctrl;
         qvk::molecule_t mol;
         bool back = false;
         qvk::selprog(ctrl, mol, back);
         EXPECT_TRUE(back);
         // progno is 1 although the answer was "&", which agrees with the Turbomole default the
         // page showed.
         EXPECT_EQ(ctrl.progno, 1);
         EXPECT_EQ(ctrl.calcno, 2) << "gaussian.com sets calcno 2 before the answer";
         EXPECT_FALSE(ctrl.tm_ctrl || ctrl.gauss_ctrl) << "no program record after \"&\"";
       }},
      {"selection with molpro.in", selection_head + "    Default: molp      \n\n",
       [] {
         // With molpro.in as the only input, the default is "molp" followed by six blanks, and the
         // byte comparison holds those blanks.
         write("molpro.in", "\n");
         FeedCin in("&\n");
         qvk::control_rec ctrl;
         qvk::molecule_t mol;
         bool back = false;
         qvk::selprog(ctrl, mol, back);
       }},
      {"selection without inputs: an empty line shows the page again", selection_head + "    Default: \n\n" +
                                                                           selection_head + "    Default: \n\n",
       [] {
         // With no input files the default is empty; the empty answer shows the whole page again,
         // so the expected text is the page twice before "&" leaves.
         FeedCin in("\n&\n");
         qvk::control_rec ctrl;
         qvk::molecule_t mol;
         bool back = false;
         qvk::selprog(ctrl, mol, back);
       }},
      {"main menu", main_page(false),
       [] {
         // With progno 2 there is no exs line, and an empty answer quits, which main_menu reports
         // as false.
         FeedCin in("\n");
         qvk::define_run r;
         r.ctrl.progno = 2;
         EXPECT_FALSE(qvk::main_menu(r));
       }},
      {"main menu of a Turbomole excited-state gradient run", main_page(true) + main_page(true),
       [] {
         // "iso x" is ignored without a message; "&" goes back.
         FeedCin in("  iso x\n&\n");
         // The expected text is two main pages and nothing between them, so the ignored "iso x"
         // only shows the menu again; "&" makes main_menu return true.
         qvk::define_run r;
         r.ctrl.progno = 1;
         r.ctrl.calcno = 5;
         EXPECT_TRUE(qvk::main_menu(r));
       }},
  };
  // The capture is scoped so that it ends before the comparison. std::filesystem::remove returns
  // false for a file that is absent, so every case can remove all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    {
      CaptureCout out;
      c.show();
      text = out.text();
    }
    EXPECT_EQ(text, c.expected);
    std::filesystem::remove("control");
    std::filesystem::remove("gaussian.com");
    std::filesystem::remove("molpro.in");
  }
}

// The expected lines show the command word cut or padded to six columns ("gten/lao " gives
// "gten/l", "iat" gives "iat   "). They also show the word for the opposite state, "off " or "on
// ", and the description with its trailing blanks dropped.
TEST(Switches, SwitchboxShowsTheCommandThatChangesTheState) {
  CaptureCout out;
  qvk::switchbox(std::cout, true, "sumdeg", "sum intensities for degenerate modes   ");
  qvk::switchbox(std::cout, false, "gten/lao ", "output of cartesian G tensor (LAO) derivatives");
  qvk::switchbox(std::cout, false, "iat", "information about symmetry redundant atoms");
  EXPECT_EQ(out.text(),
            "    sumdeg off : switch off sum intensities for degenerate modes\n"
            "    gten/l on  : switch on output of cartesian G tensor (LAO) derivatives\n"
            "    iat    on  : switch on information about symmetry redundant atoms\n");
}

// "sym off on" ends true, so off is tested first and on second. A line with neither word leaves
// the state as it was, and "ON" in capitals counts as neither.
TEST(Switches, GetswitchLooksForOffThenOn) {
  struct sw_case {
    const char* line;
    bool before, after;
  };
  const sw_case cases[] = {
      {"sym on", false, true},  {"sym off", true, false}, {"sym", true, true},
      {"sym", false, false},    {"sym off on", false, true}, {"sym ON", false, false},
  };
  for (const auto& c : cases) {
    bool s = c.before;
    qvk::getswitch(c.line, s);
    EXPECT_EQ(s, c.after) << c.line;
  }
}

// Matching compares the first three columns and is case-sensitive. "hf" matches as "hf " padded,
// but "hfx" fails on its third column.
TEST(Switches, CommandWordsMatchByTheirFirstColumns) {
  EXPECT_TRUE(qvk::word_is("g98x", "g98", 3));
  EXPECT_FALSE(qvk::word_is("G03", "g03", 3));
  EXPECT_TRUE(qvk::word_is("hf", "hf", 3)) << "a short line counts as blank-padded";
  EXPECT_FALSE(qvk::word_is("hfx", "hf", 3));
  EXPECT_TRUE(qvk::word_is("dalton", "dal", 3));
}

}  // namespace
