// ramanmenu: Raman intensities on or off, the laser frequencies (typed as
// frequencies or wavelengths, at most ten), the scattering angle, the data
// plotted as Raman spectrum, and for Turbomole the response settings of
// tm_ctrl (rpaconv, scftol).  The line is left-adjusted and right-trimmed.
#include <iostream>

#include "define/qvk_checks.h"
#include "define/qvk_define_io.h"
#include "define/qvk_laser.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// The routine name passed to read_laser_list, which takes it as the routine for its messages.
constexpr std::string_view routine = "ramanmenu";

// Set when the page was last shown with Raman on for Turbomole; guards
// "rpa" and "tol" for the whole run.
bool turbomole_page = false;

// Prints the menu, and also normalises state: a ramanew below 1 is stored as 0, and turbomole_page
// is refreshed whenever Raman is on.
void page(control_rec& c, bool on) {
  // This runs before the scftol value is printed further down, so the page shows the value after
  // limit_scftol has been applied.
  if (c.tm_ctrl) limit_scftol(*c.tm_ctrl);
  say();
  say(" Raman intensities menu");
  say();
  say("  CAUTION: Calculation of Raman intensities");
  say("           is very time-consuming !");
  say();
  say(" You may choose one of the following commands:");
  switchbox(std::cout, on, "raman ", "Raman intensity calculation");
  if (c.ramanew < 1) {
    c.ramanew = 0;
    say("                (Current setting: no Raman calculation)");
  } else {
    fput(std::cout, "(1x,a,i2,a)", {"                (Current setting: Raman spectra for ", c.ramanew, " exc. wl.)"});
  }
  if (c.ramanew > 0) {
    say("   theta <val>: enter scattering angle for cross sections");
    fput(std::cout, "(1x,a,f8.2)", {"                current setting:", c.theta});
    say("   prptype    : print possible data types for rplot option");
    say("   rplot <str>: enter type of data to be plotted in Raman spectrum");
    fput(std::cout, "(1x,2a)", {"                current setting: ", fixed_width(c.rptype, 9)});
    // This is reassigned only inside the ramanew > 0 branch, so a page shown with Raman off keeps
    // the previous value.
    turbomole_page = c.progno == 1;
    if (turbomole_page && c.tm_ctrl) {
      say("   rpa <val>  : enter rpa residuum parameter for escf run");
      fput(std::cout, "(a,i2)", {"                 current setting: ", c.tm_ctrl->rpaconv});
      say("   tol <val>  : enter integral neglect threshold for Turbomole");
      fput(std::cout, "(a,d20.10)", {"                 current setting: ", c.tm_ctrl->scftol});
    }
  }
  if (c.ramanew > 0 && !(c.progno == 3 && c.calcno == 1)) {  // Gaussian 98 does not show them
    say("   wl <val>   : enter up to 10 different wavelengths [nm]");
    say("                for calculation of polarizabilities");
    say("   fr <val>   : enter up to 10 different frequencies [a.u.]");
    say("                for calculation of polarizabilities");
    say("   p          : print chosen frequencies ");
    say("                (default = static limit; evaluation for 514.5 nm)");
  }
  say("   d          : default settings");
  say("   &          : go back to last menu");
  say("   >return<   : quit menu");
  say();
}

}  // namespace

// Loops page, read, dispatch until last_commands asks to leave. Lines that match no command fall
// through to last_commands.
void ramanmenu(control_rec& ctrl, bool& back) {
  // The switch starts from the stored count and can then differ from it: switching on while
  // ramanew is 0 sets it to 1.
  bool on = ctrl.ramanew > 0;
  back = false;
  for (;;) {
    page(ctrl, on);
    const std::string line = right_trimmed(left_adjusted(read_answer()));
    // Read after page() has run, so it reflects the page just shown; it tells last_commands
    // whether rpa and tol apply.
    const bool tm = turbomole_page && ctrl.tm_ctrl;
    if (word_is(line, "raman")) {
      getswitch(line, on);
      // Switching off zeroes the count and drops the lasers that are no longer used.
      if (!on) {
        ctrl.ramanew = 0;
        drop_unused_lasers(ctrl);
      } else if (ctrl.ramanew < 1) {
        ctrl.ramanew = 1;
      }
    } else if (on && (word_is(line, "fr") || word_is(line, "wl"))) {
      const bool wl = word_is(line, "wl");
      read_laser_list(ctrl, columns_from(line, 3), wl, routine,
                      "Infinite frequency detected!## Frequency is set to 0.0d0 instead.");
      // The count follows the frequency list: three wavelengths typed give ramanew 3, and an empty
      // list gives 1, keeping Raman on.
      ctrl.ramanew = ctrl.dynfreq.empty() ? 1 : static_cast<int>(ctrl.dynfreq.size());
    } else if (on && word_is(line, "prptype")) {
      say();
      say(" Possible data types to be plotted in Raman spectrum: ");
      say();
      print_data_types();
    } else if (last_commands(ctrl, line, tm, on, ctrl.ramanew, back)) {
      return;
    }
  }
}

}  // namespace qvk
