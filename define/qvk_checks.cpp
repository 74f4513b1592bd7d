// def_warnings, limit_scftol and check_jobfile.
#include "define/qvk_checks.h"

#include <filesystem>
#include <iostream>

#include "define/qvk_define_io.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

constexpr double max_scftol = 1.0e-8;  // largest integral threshold of a response run

// The Turbomole SCF convergence criterion, asked for until 1 to 10 or an
// empty line (8) is given.
void ask_scfconv(tm_ctrl_rec& tm) {
  // The prompt repeats until one of the returns below: a value of 1 to 10 is taken, and a blank
  // line gives 8.
  for (;;) {
    say();
    fput(std::cout, "(a,i1)", {"  Warning: $scfconv = ", tm.scfconv});
    say(" We strongly recommend $scfconv > 7 !");
    say();
    say("   Enter $scfconv-value to be used in this calculation");
    say("   or press return to set default value ($scfconv = 8).");
    say();
    const std::string line = left_adjusted(read_answer());
    const int n = string2integer(line);
    if (n >= 1 && n <= 10) {
      tm.scfconv = n;
      return;
    }
    // A value above 10 repeats the prompt with a note. Any other line that is not blank, such as 0
    // or a negative value, repeats it without one.
    if (n > 10) {
      say_apart(" $scfconv too large");
    } else if (is_blank_line(line)) {
      tm.scfconv = 8;
      return;
    }
  }
}

}  // namespace

void def_warnings(control_rec& ctrl, bool& crap_ok) {
  if (ctrl.tm_ctrl && ctrl.tm_ctrl->scfconv < 8) ask_scfconv(*ctrl.tm_ctrl);

  const bool small = ctrl.cstep < cstep_low, large = ctrl.cstep > cstep_high;
  const bool loose = ctrl.tm_ctrl && ctrl.tm_ctrl->scfconv < 8;
  if (small) serror(define_routine, 0, "ctrl%cstep is critically small !!!");

  // crap_ok is set for any of the three reasons, but the note names only the first that holds, in
  // the order small, large, loose. For example, a cstep of 0.005 with scfconv 6 gives only the
  // cstep < 0.01 line.
  crap_ok = small || large || loose;
  if (crap_ok) {
    say();
    say(" *************************************************************");
    say("   Note: <CRAP_OK yes> must be set in DCINPUT input,");
    if (small)
      say("         since cstep < 0.01 !!!");
    else if (large)
      say("         since cstep > 0.05 !!!");
    else
      say("         since $scfconv < 8 !!!");
    say(" *************************************************************");
    say();
  }

  // When ramanpos rejects the pair of program and calculation type, the laser frequencies in
  // dynfreq are cleared together with ramanew.
  if (ctrl.ramanew > 0 && !ramanpos(ctrl.progno, ctrl.calcno)) {
    serror(define_routine, 0, "Raman calculations not available for this## program mode. Raman is switched off");
    ctrl.ramanew = 0;
    ctrl.dynfreq.clear();
  }
}

void limit_scftol(tm_ctrl_rec& tm) {
  // For example, an scftol of 1e-7 exceeds 1e-8 and becomes 1e-10, while exactly 1e-8 is kept.
  if (tm.scftol > max_scftol) {
    say("** WARNING: $scftol too large");
    say("**          setting scftol = 1.0d-10");
    tm.scftol = 1.0e-10;
  }
}

void check_jobfile(std::string& name) {
  std::error_code ec;
  // With the error_code form, a failure while checking counts as a missing file rather than
  // throwing, so the user is asked in both cases.
  if (std::filesystem::exists(trimmed(name), ec)) return;
  say();
  fput(std::cout, "(3a)", {"  Cannot find file: ", right_trimmed(name), " to read electronic energy."});
  say(" (This is only necessary to get the correct total energy.)");
  say(" You may enter an alternative filename to read the electronic energy from");
  say(" (otherwise it is set to zero).");
  say();
  const std::string line = read_answer();
  // A blank answer leaves `name` as it was; a typed name is taken without being checked again.
  if (is_blank_line(line)) return;
  name = right_trimmed(line);
  say();
  fput(std::cout, "(2a)", {"  Trying to read total energy from file: ", trimmed(name)});
}

}  // namespace qvk
