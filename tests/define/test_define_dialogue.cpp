// The smaller dialogues of qvkdefine, run in-process on fed answers: the
// reuse question, the choice of another control file, the program
// selection's matching rules, the final checks and the job-file question.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "define/qvk_checks.h"
#include "define/qvk_define.h"
#include "define/qvk_reuse.h"
#include "define/qvk_selprog.h"
#include "define_test_util.h"
#include "qcfiles/qvk_prog_ctrl.h"
#include "qcfiles/qvk_turbomole.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::deftest::count_of;
using qvk::test::CaptureCout;
using qvk::test::FeedCin;

// Runs small qvkdefine dialogues in-process inside a fresh temporary directory, so relative names
// such as "mine" or "gaussian.com" resolve there. Each test feeds typed lines through FeedCin and
// captures standard output with CaptureCout. It then calls one dialogue function: old_qvkcont,
// alt_cont, selprog, def_warnings or check_jobfile. Afterwards it checks the record or name that
// the function changed and how often given texts appeared on screen, using count_of. Most tests
// are tables of cases run one after another under SCOPED_TRACE, each starting from a newly built
// record.
class Dialogue : public qvk::test::TempDirTest {};

TEST_F(Dialogue, ReuseQuestionTakesOnlyYOrN) {
  qvk::define_run r;
  CaptureCout out;
  {
    FeedCin in("yes\nY\ny\n");
    qvk::old_qvkcont(r);
  }
  EXPECT_EQ(r.answer, 'y');
  // Three prompts mean "yes" and "Y" are both refused and only "y" ends the loop, yet only one of
  // the two refusals prints "Unknown command".
  EXPECT_EQ(count_of(out.text(), "  Would you like to change the parameters (y/n)?\n"), 3);
  EXPECT_EQ(count_of(out.text(), "\n\n  Unknown command\n\n"), 1) << out.text();
}

TEST_F(Dialogue, AnotherControlFileIsLookedForByName) {
  write("mine", "$qvk_control\n$end\n");
  struct alt_case {
    const char* answers;
    bool default_exists;
    std::string name;
    bool found;
    int warnings;
  };
  // Each case starts from the name "qvk_control" with found false. In the last case, "nothere"
  // fails once (one warning) and "  mine  " is trimmed to "mine", which is written above and
  // found.
  const alt_case cases[] = {
      {"\n", true, "qvk_control", false, 0},
      {"./\n\n", false, "./", false, 1},  // only "." and "/": not looked for
      {"  nothere \n\n", true, "nothere", false, 1},
      {"nothere\n  mine  \n", true, "mine", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // Reset per case because alt_cont changes the name and the found flag through its references.
    std::string name = "qvk_control";
    bool found = false;
    std::string text;
    {
      CaptureCout out;
      FeedCin in(c.answers);
      qvk::alt_cont(name, found, c.default_exists);
      text = out.text();
    }
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(count_of(text, "*** Cannot find qvk_control file:"), c.warnings) << text;
    // The hint about default values appears only when the default control file is said to exist.
    EXPECT_EQ(count_of(text, "  to take data from qvk_control as default values.\n") > 0, c.default_exists);
  }
}

// The hand-written Gaussian water with "Force" in its route.
void gaussian_water(const std::string& route) {
  std::string com = qvk::test::slurp(std::string(QVK_TEST_DATA) + "/qcfiles/water.gaussian.com");
  // "#p hf/sto-3g\n" is 13 characters long, so replace(at, 13, ...) swaps the whole route line,
  // newline included, for the given route.
  const auto at = com.find("#p hf/sto-3g\n");
  ASSERT_NE(at, std::string::npos);
  com.replace(at, 13, route + "\n");
  qvk::test::write("gaussian.com", com);
}

TEST_F(Dialogue, ProgramSelectionMatchesByFirstColumns) {
  gaussian_water("#p hf/sto-3g Force");
  qvk::control_rec ctrl;
  qvk::molecule_t mol;
  bool back = true;
  CaptureCout out;
  {
    FeedCin in("G03\ng98x\n");
    qvk::selprog(ctrl, mol, back);
  }
  // The selection page is shown twice: "G03" is not taken, while "g98x" is matched on its leading
  // columns as g98. That sets progno 3 and Gaussian calcno 1, reads the three atoms and backs up
  // gaussian.com.
  EXPECT_FALSE(back);
  EXPECT_EQ(count_of(out.text(), "  Which program would you like to use:\n"), 2);
  EXPECT_EQ(ctrl.progno, 3);
  EXPECT_EQ(ctrl.calcno, 1);
  ASSERT_TRUE(ctrl.gauss_ctrl);
  EXPECT_EQ(ctrl.gauss_ctrl->calcno, 1) << "g98 although init_gauss_ctrl proposes 2";
  EXPECT_EQ(mol.size(), 3u);
  EXPECT_TRUE(fs::exists("gaussian.com.bak"));
}

// The single points need the gradient, and their polarizability run is made
// from the route's keyword Force: a gaussian.com whose route (from the line
// that begins with "#" to the first blank line) does not hold that keyword,
// as Gaussian reads it, is refused at the selection (the page again, nothing
// read, no backup made).
TEST_F(Dialogue, GaussianRouteNeedsTheForceKeyword) {
  struct route_case {
    const char* name;
    const char* head;  // the lines in front of the charge line
    bool taken;
  };
  const route_case cases[] = {
      {"Force behind #p", "%chk=water.chk\n#p hf/sto-3g Force\n\nwater\n\n", true},
      {"Force behind # with other keywords after it", "# hf/sto-3g Force NoSymm\n\nwater\n\n", true},
      {"force in lower case", "#p B3LYP/6-31G* force\n\nwater\n\n", true},
      {"FORCE in upper case", "#P hf/sto-3g FORCE\n\nwater\n\n", true},
      {"Force=NoStep", "#p hf/sto-3g Force=NoStep\n\nwater\n\n", true},
      {"Force(NoStep) among other options", "#t hf/sto-3g SCF=(Tight,MaxCycle=64) Force(NoStep) NoSymm\n\nwater\n\n",
       true},
      {"Force on a continuation line of the route", "#p hf/sto-3g\n Force\n\nwater\n\n", true},
      {"Force behind a slash", "#n hf/sto-3g/force\n\nwater\n\n", true},
      {"no Force", "%chk=water.chk\n#p hf/sto-3g\n\nwater\n\n", false},
      {"Force inside another word", "#p hf/sto-3g Forces NoForce\n\nwater\n\n", false},
      {"Force as an option of another keyword", "#p hf/sto-3g SCF=(Force) IOp(Force)\n\nwater\n\n", false},
      {"Force in a comment", "#p hf/sto-3g ! Force later\n\nwater\n\n", false},
      {"Force in front of the #", "Force #p hf/sto-3g\n\nwater\n\n", false},
      {"Force only in a Link 0 line", "%chk=Force\n#p hf/sto-3g\n\nwater\n\n", false},
      {"Force only in the title", "#p hf/sto-3g\n\nForce field check of water\n\n", false},
      {"Force only in a title that begins with #", "#p hf/sto-3g\n\n# Force test\n\n", false},
      {"no route", "water\n\nwater\n\n", false},
  };
  // The charge line and atoms are the same for every case, so only the lines in front of them
  // decide whether the route is accepted.
  const std::string atoms = "0 1\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so the backup check sees only what this case's run produced.
    fs::remove("gaussian.com.bak");
    write("gaussian.com", std::string(c.head) + atoms);
    qvk::control_rec ctrl;
    qvk::molecule_t mol;
    bool back = false;
    std::string text;
    {
      CaptureCout out;
      // When the route is refused the page comes again and "&" leaves it with back set. When it is
      // taken, selection ends before "&" is read, so back stays false.
      FeedCin in("g03\n&\n");
      qvk::selprog(ctrl, mol, back);
      text = out.text();
    }
    EXPECT_EQ(back, !c.taken);
    EXPECT_EQ(count_of(text, "*** The route of gaussian.com has no \"Force\""), c.taken ? 0 : 1) << text;
    EXPECT_EQ(mol.size(), c.taken ? 3u : 0u);
    EXPECT_EQ(fs::exists("gaussian.com.bak"), c.taken);
    EXPECT_EQ(static_cast<bool>(ctrl.gauss_ctrl), c.taken);
  }
}

TEST_F(Dialogue, TurbomoleFilesNamedInTheDaltonSubMenu) {
  qvk::control_rec ctrl;
  qvk::molecule_t mol;
  bool back = false;
  CaptureCout out;
  {
    // "tm x": no file is looked for; "tm ./" neither; then back.
    FeedCin in("dalton\ntm x\ndalton\ntm ./\n&\n");
    qvk::selprog(ctrl, mol, back);
  }
  EXPECT_TRUE(back);
  EXPECT_EQ(count_of(out.text(), "*** Cannot find TURBOMOLE control file:"), 2) << out.text();
  EXPECT_NE(out.text().find(" *** x "), std::string::npos);
  EXPECT_FALSE(ctrl.tm_ctrl || ctrl.dal_ctrl) << "no program record after \"&\"";
}

TEST_F(Dialogue, FinalChecks) {
  struct check_case {
    const char* name;
    bool turbomole;
    int scfconv;
    double cstep;
    const char* answers;
    int scfconv_after;
    bool crap_ok;
    const char* reason;  // the reason line of the note; empty: no note
    bool small_box;
  };
  // A scfconv of -1 stands for no $scfconv and is shown as "*". The step bounds 0.01 and 0.05 give
  // no note, and only values outside them do. In the last case the answer 6 keeps scfconv at 6,
  // but only the cstep reason is printed, since the note carries a single "since" line.
  const check_case cases[] = {
      {"no $scfconv: empty answer sets 8", true, -1, 0.01, "\n", 8, false, "", false},
      {"11 too large, abc and 0 ignored, 7 taken", true, 6, 0.01, "11\nabc\n0\n7\n", 7, true,
       "         since $scfconv < 8 !!!", false},
      {"small step", false, 0, 0.005, "", 0, true, "         since cstep < 0.01 !!!", true},
      {"large step", false, 0, 0.06, "", 0, true, "         since cstep > 0.05 !!!", false},
      {"0.01 is inside", false, 0, 0.01, "", 0, false, "", false},
      {"0.05 is inside", false, 0, 0.05, "", 0, false, "", false},
      {"one reason only", true, 6, 0.005, "6\n", 6, true, "         since cstep < 0.01 !!!", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvk::control_rec ctrl;
    qvk::init_ctrl(ctrl);
    ctrl.cstep = c.cstep;
    if (c.turbomole) {
      ctrl.tm_ctrl = std::make_unique<qvk::tm_ctrl_rec>();
      ctrl.tm_ctrl->scfconv = c.scfconv;
    }
    // Started at the opposite of the expected value, so the check below proves that def_warnings
    // wrote it.
    bool crap_ok = !c.crap_ok;
    std::string text;
    {
      CaptureCout out;
      FeedCin in(c.answers);
      qvk::def_warnings(ctrl, crap_ok);
      text = out.text();
    }
    EXPECT_EQ(crap_ok, c.crap_ok);
    if (c.turbomole) {
      EXPECT_EQ(ctrl.tm_ctrl->scfconv, c.scfconv_after);
      EXPECT_NE(text.find(c.scfconv < 0 ? "  Warning: $scfconv = *\n" : "  Warning: $scfconv = 6\n"),
                std::string::npos);
    }
    // " $scfconv too large" is expected only for the case whose answers begin with "11". The later
    // answers "abc" and "0" are ignored without that message.
    EXPECT_EQ(count_of(text, " $scfconv too large\n"), std::string(c.answers).find("11") == 0 ? 1 : 0);
    EXPECT_EQ(count_of(text, "ctrl%cstep is critically small !!!") > 0, c.small_box);
    if (*c.reason) {
      EXPECT_EQ(count_of(text, "   Note: <CRAP_OK yes> must be set in DCINPUT input,\n"), 1);
      EXPECT_EQ(count_of(text, "since"), 1) << text;
      // The reason line is matched with one extra leading blank and its newline, so it must appear
      // as a whole line.
      EXPECT_NE(text.find(std::string(" ") + c.reason + "\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("CRAP_OK"), std::string::npos) << text;
    }
  }
}

TEST_F(Dialogue, RamanSwitchedOffWhereTheProgramCannotDeliverIt) {
  qvk::control_rec ctrl;
  qvk::init_ctrl(ctrl);
  ctrl.progno = 2;
  ctrl.calcno = 2;  // Dalton MP2
  ctrl.ramanew = 1;
  ctrl.dynfreq = {0.0773};
  bool crap_ok = false;
  CaptureCout out;
  // For Dalton MP2 with Raman requested, def_warnings turns Raman off and clears the dynamic
  // frequencies instead of asking anything.
  qvk::def_warnings(ctrl, crap_ok);
  EXPECT_EQ(ctrl.ramanew, 0);
  EXPECT_TRUE(ctrl.dynfreq.empty());
  EXPECT_NE(out.text().find("*** Raman calculations not available for this"), std::string::npos);
}

TEST_F(Dialogue, JobFileQuestion) {
  write("molecule.out", "\n");
  struct job_case {
    const char* name;
    const char* answers;
    std::string after;
    std::string shown;
  };
  const std::string explanation = "\n  Cannot find file: ./missing.out to read electronic energy.\n"
                                  "  (This is only necessary to get the correct total energy.)\n"
                                  "  You may enter an alternative filename to read the electronic energy from\n"
                                  "  (otherwise it is set to zero).\n\n";
  const job_case cases[] = {
      {"existing file", "", "./molecule.out", ""},
      {"missing, empty answer", "\n", "./missing.out", explanation},
      {"missing, another name", "  other.out  \n", "  other.out",
       explanation + "\n  Trying to read total energy from file: other.out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first case names a file that exists (written above). The other cases start from a
    // missing file, which triggers the explanation.
    std::string name = std::string(c.name) == "existing file" ? "./molecule.out" : "./missing.out";
    CaptureCout out;
    {
      FeedCin in(c.answers);
      qvk::check_jobfile(name);
    }
    // An existing file passes unchanged with nothing printed. An empty answer keeps the missing
    // name. Another name keeps its leading blanks but loses the trailing ones, while the message
    // shows it without blanks.
    EXPECT_EQ(name, c.after);
    EXPECT_EQ(out.text(), c.shown);
  }
}

}  // namespace
