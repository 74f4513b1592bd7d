// vroamenu: Raman optical activity on or off (never together with Raman
// intensities) and its laser frequencies; the list is the one the Raman menu
// edits.  The line is left-adjusted and right-trimmed.
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_laser.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// Passed to serror and read_laser_list, so their boxes name this menu.
constexpr std::string_view routine = "vroamenu";

void page(control_rec& c, bool& on) {
  say();
  say(" Vibrational Raman Optical Activity (VROA) menu");
  say();
  say("      NOTE: VROA is currently only possible using the");
  say("            DALTON version of Dec. 2003 or later !");
  say();
  say(" You may choose one of the following commands:");
  switchbox(std::cout, on, "vroa  ", "VROA calculation");
  // Checked on every redraw, so VROA set on while ramanew is positive is switched off here too,
  // not only in switch_vroa.
  if (on && c.ramanew > 0) {
    serror(routine, 0, "Switch raman off before you switch vroa on!");
    on = false;
    c.vroaew = 0;
  }
  // A negative count is reset to 0; the laser commands are listed only while at least one
  // wavelength is set.
  if (c.vroaew < 1) {
    c.vroaew = 0;
    say("                (Current setting: no VROA calculation)");
  } else {
    fput(std::cout, "(1x,a,i2,a)", {"                (Current setting: VROA spectra for ", c.vroaew, " exc. wl.)"});
    say("   wl <val1,val2,...>   : enter up to 10 different wavelengths [nm]");
    say("                          for calculation of polarizabilities");
    say("   fr <val1,val2,...>   : enter up to 10 different frequencies [a.u.]");
    say("                          for calculation of polarizabilities");
    say("   p                    : print chosen frequencies ");
    say("                          (default = static limit; evaluation for 514.5 nm)");
  }
  say("   d          : default settings");
  say("   &          : go back to last menu");
  say("   >return<   : quit menu");
  say();
}

// Applies the switch just read. Off clears the count and calls drop_unused_lasers. On without
// Raman intensities sets at least one wavelength and, if the list is empty, the static limit 0.0.
// On with Raman refuses and switches VROA back off.
void switch_vroa(control_rec& c, bool& on) {
  if (!on) {
    c.vroaew = 0;
    drop_unused_lasers(c);
  } else if (c.ramanew < 1) {
    if (c.vroaew < 1) c.vroaew = 1;
    if (c.dynfreq.empty()) c.dynfreq = {0.0};  // the static limit
    // Level -1 falls to serror's default case, so this appears as a MESSAGE box, not a warning.
    serror(routine, -1, "NOTE: C1 symmetry is used for VROA! ##(Since point group symmetry is not exploited for A tensors!)");
  } else {
    serror(routine, 0, "Switch raman off before you switch vroa on! ##Till then, VROA is switched off!");
    on = false;
    c.vroaew = 0;
  }
}

}  // namespace

void vroamenu(control_rec& ctrl, bool& back) {
  // back is cleared here, so the caller sees true only when last_commands sets it.
  bool on = ctrl.vroaew > 0;
  back = false;
  for (;;) {
    page(ctrl, on);
    const std::string line = right_trimmed(left_adjusted(read_answer()));
    // Worked out again for each line and handed to last_commands.
    const bool tm = ctrl.progno == 1 && ctrl.tm_ctrl;
    if (word_is(line, "vroa", 5)) {
      // getswitch updates on from the line; switch_vroa then brings ctrl into line with it.
      getswitch(line, on);
      switch_vroa(ctrl, on);
    } else if (on && word_is(line, "fr")) {
      read_laser_list(ctrl, columns_from(line, 3), false, routine, "");
      // The count follows the list: two entries in dynfreq give vroaew = 2, and an empty list
      // leaves vroaew unchanged.
      if (!ctrl.dynfreq.empty()) ctrl.vroaew = static_cast<int>(ctrl.dynfreq.size());
    } else if (on && word_is(line, "wl")) {
      read_laser_list(ctrl, columns_from(line, 3), true, routine,
                      "Infinite frequency detected!##Frequency is set to 0.0d0 instead.");
      // Unlike fr, an empty list still leaves one wavelength.
      ctrl.vroaew = ctrl.dynfreq.empty() ? 1 : static_cast<int>(ctrl.dynfreq.size());
    } else if (on && word_is(line, "prptype")) {
      say();
      say(" In the VROA mode, you will also get the Raman spectrum! ");
      say(" Please, enter the experimental set up for calc. of Raman cross sections:");
      say();
      say(" (For VROA there are currently no options and you will get ");
      say(" all data, which is of importance for an experimental ");
      say(" VROA set up [for four standard scattering angles] !)");
      say();
      print_data_types();
    } else if (last_commands(ctrl, line, tm, on, ctrl.vroaew, back)) {
      return;
    }
  }
}

}  // namespace qvk
