// nummenu: the numerical-differentiation menu: points of the central
// difference formula (numderiv), step length (cstep) and, by a command the
// page does not show, the difference type (dtype).
#include <cmath>
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// Lower or non-numeric cstep values are refused before fits_control is asked.
constexpr double min_cstep = 0.001;  // [bohr] smallest step accepted

void page(const control_rec& ctrl) {
  say();
  say(" Numerical derivative menu");
  say();
  // numderiv counts points on each side, so numderiv 2 is shown as num=5.
  fput(std::cout, "('  Current settings: num=',i1,'  cstep=',f6.3)", {2 * ctrl.numderiv + 1, ctrl.cstep});
  // Any non-central dtype repeats this warning every time the page is drawn.
  if (ctrl.dtype != "centr") {
    serror("qvk", 0,
           "Type of derivatives used for Hessian: " + ctrl.dtype +
               "##DO NOT USE THIS TYPE OF DERIVATIVES IN##PRODUCTION CALCULATIONS");
    say();
  }
  say(" You may choose one of the following commands:");
  say("   num <i>     : set <i>-point central diff. formula (i=3,5,7)");
  say("   cstep <val> : set step parameter on <val> [bohr] ");
  say("   d           : default settings");
  say("   >return<    : quit menu");
  say();
}

}  // namespace

void nummenu(control_rec& ctrl) {
  for (;;) {
    page(ctrl);
    const std::string line = left_adjusted(read_answer());
    // "dtype " must be tested before the bare "d" branch below, which would otherwise catch it as
    // a reset to defaults.
    if (word_is(line, "num")) {
      const std::string_view arg = argument_after(line, 3);
      double v = 0.0;
      switch (typed_real(arg, v)) {
        case typed::missing: say_apart(" No <val> given for num! Try again!"); break;
        case typed::bad: not_a_number(arg); break;
        case typed::ok: {
          // The typed value is rounded first, so 4.6 counts as 5 points and gives numderiv (5 - 1)
          // / 2 = 2.
          const double points = std::round(v);
          if (points == 3.0 || points == 5.0 || points == 7.0)
            ctrl.numderiv = static_cast<int>(points - 1.0) / 2;
          else
            say_apart(" Only 3, 5 and 7 are acceptable values for num! Try again!");
          break;
        }
      }
    } else if (word_is(line, "cstep")) {
      const std::string_view arg = argument_after(line, 5);
      double v = 0.0;
      switch (typed_real(arg, v)) {
        case typed::missing: say_apart("No <val> given for cstep! Try again!"); break;
        case typed::bad: not_a_number(arg); break;
        case typed::ok:
          // Written as a negation so that a NaN also fails the test.
          if (!(v >= min_cstep))
            serror(define_routine, 0, "Value for cstep is critically small! Try again!");
          else if (fits_control(ctrl_field::cstep, v, "cstep", true))
            ctrl.cstep = v;
          break;
      }
    } else if (word_is(line, "dtype ", 6)) {
      // Five characters from column 7 on: "dtype fward" gives "fward"; any other value falls back
      // to "centr".
      ctrl.dtype = std::string(trim_right(fixed_width(columns_from(line, 7), 5)));
      if (ctrl.dtype != "fward" && ctrl.dtype != "bward" && ctrl.dtype != "centr") {
        say_apart("dtype value not valid");
        ctrl.dtype = "centr";
      }
    } else if (!line.empty() && line[0] == 'd') {
      say_apart(" Setting default values for num and cstep.");
      control_rec d;
      init_ctrl(d);
      ctrl.numderiv = d.numderiv;
      ctrl.cstep = d.cstep;
    } else if (is_blank_line(line)) {
      return;
    } else {
      say(" Unknown command");
    }
  }
}

}  // namespace qvk
