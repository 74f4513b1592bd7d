// dalopt: the Dalton options menu (calculation type, DFT functional, work
// memory, integral-direct mode).  The line is left-adjusted and lower-cased
// before the commands are tested.
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

constexpr std::string_view routine = "dalopt";

// The prompt for the functional of a DFT run, repeated until a listed name
// is typed (the end of the input ends the program in read_answer).
std::string functional() {
  for (;;) {
    say();
    say("   Please provide the name of the functional: ");
    say("   available are: B3LYP, BLYP, WAH, LDA ");
    say();
    std::string line = left_adjusted(read_answer());
    // Lower-casing lets any spelling such as B3lyp match. word_is compares only as many characters
    // as the name has, so "b3lyp" is tested as a whole word before "blyp" could be confused with
    // it.
    lower(line);
    if (word_is(line, "b3lyp")) return "B3LYP";
    if (word_is(line, "blyp")) return "BLYP";
    if (word_is(line, "wah")) return "WAH";
    if (word_is(line, "lda")) return "LDA";
    say("   THIS FUNCTIONAL IS NOT AVAILABLE !!! ");
  }
}

void page(control_rec& ctrl) {
  say();
  say();
  say(" DALTON options: ");
  say();
  // page must run before the dereference of dal_ctrl in dalopt: it stops the run when the record
  // is missing or the program is not Dalton.
  if (ctrl.progno != 2 || !ctrl.dal_ctrl) serror(routine, 2, "Wrong mode value for DALTON calculation");
  dal_ctrl_rec& dal = *ctrl.dal_ctrl;
  fput(std::cout, "(2a)", {"    type of DALTON calculation: ", fixed_width(calc_type(ctrl.progno, ctrl.calcno), 10)});
  if (dal.dalmw > 0) fput(std::cout, "(a,i18)", {"    DALTON scratch memory size: ", dal.dalmw});
  // This runs on every redraw, so "direct on" typed under MCSCF is undone the next time the page
  // is shown.
  if (ctrl.calcno == 6) dal.direct = false;  // MCSCF runs are never integral-direct
  switchbox(std::cout, dal.direct, "direct", "integral direct dalton calculation");
  say("   dalmw <wm> : set non-default DALTON work memory <wm>");
  say("   <ctype>    : select type of calculation: ");
  say("                HF, DFT, TDHF, MP2, SOPPA, MCSCF, CC2, CCS or CCSD");
  say("                (Notice: For VROA you may currently only use ");
  say("                 the DALTON versions released after Dec. 2003)");
  say();
  say("   &          : go back to last menu");
  say();
}

void cc_note(bool soppa) {
  say();
  say("   Note: we will use the DALTON's CC module");
  if (soppa) {
    say("         for MP2 gradients and dipole moments;");
    say("         afterwards, polarizabilities will be");
    say("         computed using the SOPPA method");
  } else {
    say("         for MP2 calculations");
  }
  say();
}

}  // namespace

// back stays false when the menu is left with a blank line and becomes true only on "&".
void dalopt(control_rec& ctrl, bool& back) {
  back = false;
  for (;;) {
    page(ctrl);
    std::string line = left_adjusted(read_answer());
    lower(line);
    dal_ctrl_rec& dal = *ctrl.dal_ctrl;
    // Three characters are compared, one more than the word; since a shorter text is padded with
    // blanks, a longer word that begins with "hf" does not select HF.
    if (word_is(line, "hf", 3)) {
      ctrl.calcno = 1;
    } else if (word_is(line, "mp2")) {
      cc_note(false);
      ctrl.calcno = 2;
    } else if (word_is(line, "mcscf")) {
      ctrl.calcno = 6;
    } else if (word_is(line, "soppa")) {
      cc_note(true);
      ctrl.calcno = 8;
    } else if (word_is(line, "cc2")) {
      ctrl.calcno = 3;
    } else if (word_is(line, "ccsd")) {
      ctrl.calcno = 5;
    } else if (word_is(line, "ccs")) {
      ctrl.calcno = 4;
    } else if (word_is(line, "tdhf")) {
      say();
      say("   Note: we will use DALTON's RESPONSE");
      say("         for Raman calculations");
      say();
      ctrl.calcno = 7;
    } else if (word_is(line, "dft")) {
      say();
      say("   Note: DFT is only available in DALTON versions");
      say("         which have appeared after Dec. 2003 !");
      ctrl.dftfunc = functional();
      ctrl.calcno = 9;
    } else if (is_blank_line(line)) {
      return;
    } else if (word_is(line, "dalmw")) {
      // No value: the Dalton default (0); a negative one too.
      int v = 0;
      // argument_after skips the rest of the command word, blanks and one '=': "dalmw = 2000000"
      // yields "2000000". An empty argument is typed::missing rather than bad, so v stays 0 and
      // dalmw becomes 0; "-5" also gives 0.
      const std::string_view arg = argument_after(line, 5);
      if (typed_int(arg, v) == typed::bad) {
        not_a_number(arg);
      } else {
        dal.dalmw = v < 0 ? 0 : v;
      }
    } else if (word_is(line, "direct")) {
      getswitch(line, dal.direct);
    } else if (line[0] == '&') {
      back = true;
      return;
    } else {
      say("Unknown command");
    }
  }
}

}  // namespace qvk
