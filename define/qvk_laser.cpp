// The laser-frequency list, its printout and the plotted data types of the
// Raman and optical-activity menus.
#include "define/qvk_laser.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "define/qvk_define_io.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

constexpr std::string_view data_types[] = {"(ractivi)", "(per,u)", "(per,per)", "(per,par)",
                                           "(par,par)", "(par,u)", "(nat,u)"};

// A value of the Turbomole control file that its field can't hold.
void does_not_fit_tm(std::string_view what) {
  say_apart(" " + std::string(what) + " does not fit into the Turbomole control file! Try again!");
}

// "rpa": "$rpaconv" is an I2 field, a residual norm of 10**-n: a whole
// number from 1 to 99.
void typed_rpaconv(std::string_view text, tm_ctrl_rec& tm) {
  int n = 0;
  switch (typed_int(text, n)) {
    case typed::missing: return;
    case typed::ok:
      if (n >= 1 && n <= 99) {
        tm.rpaconv = n;
        return;
      }
      break;
    case typed::bad:
      if (double v = 0.0; typed_real(text, v) != typed::ok) {
        not_a_number(text);
        return;
      }
      break;  // a number, but not a whole one
  }
  does_not_fit_tm("rpa");
}

// "tol": "$scftol" is a D20.10 field: a threshold above 0 whose exponent
// has two digits there (the form with the letter D); one above 1e-8 is
// lowered when the page is shown next (limit_scftol).
void typed_scftol(std::string_view text, tm_ctrl_rec& tm) {
  double v = 0.0;
  switch (typed_real(text, v)) {
    case typed::missing: return;
    case typed::bad: not_a_number(text); return;
    case typed::ok:
      if (v > 0.0 && fwrite("(D20.10)", {v}).find('D') != std::string::npos) {
        tm.scftol = v;
        return;
      }
      does_not_fit_tm("tol");
  }
}

// "wl": the first typed wavelength (counted from 1) that gives no positive,
// finite laser frequency (zero, negative, not finite, so small that the
// frequency overflows); 0 when every one does, or when a word is no number
// at all (getdfreq answers that).
int unusable_wavelength(std::string_view text) {
  constexpr int n = max_dynfreq;
  double w[n];
  for (double& x : w) x = std::nan("");  // not read
  read_fault fault;
  const int ios =
      lread(text, {&w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9]}, strict_rules, &fault);
  if (ios == io_nonfinite) return static_cast<int>(fault.target) + 1;
  if (ios > 0) return 0;
  for (int k = 0; k < n; ++k) {
    if (std::isnan(w[k])) continue;
    const double f = hartree_nm / w[k];
    if (!(w[k] > 0.0) || !std::isfinite(f)) return k + 1;
  }
  return 0;
}

}  // namespace

void read_laser_list(control_rec& ctrl, std::string_view text, bool wavelengths, std::string_view routine,
                     std::string_view infinite_text) {
  if (!is_blank_line(text)) {
    // A wavelength no laser has is refused, the list kept: getdfreq would drop
    // a negative one, and a zero one would turn into the static limit.
    if (const int k = wavelengths ? unusable_wavelength(text) : 0; k > 0) {
      say_apart(" Wavelength " + std::to_string(k) + " gives no positive, finite frequency! Try again!");
      return;
    }
    std::vector<double> list = getdfreq(text);
    if (wavelengths) {
      for (double& v : list) {
        // Every typed wavelength is above 0 here; 0.0 is getdfreq's answer to a word that is no number.
        if (v > 0.0) {
          v = hartree_nm / v;
        } else {
          serror(routine, 0, infinite_text);
          v = 0.0;
        }
      }
    }
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!fits_control(ctrl_field::dynfreq, list[i], "Laser frequency " + std::to_string(i + 1))) return;
    ctrl.dynfreq = std::move(list);
  }
  if (ctrl.progno == 4 && !ctrl.dynfreq.empty()) {
    serror(routine, 0, "ADF only handles equally spaced frequencies.## Frequencies will be changed accordingly.");
    const auto n = ctrl.dynfreq.size();
    if (n > 1) {
      const auto [lo, hi] = std::minmax_element(ctrl.dynfreq.begin(), ctrl.dynfreq.end());
      const double a = *lo, b = *hi;
      for (std::size_t i = 0; i < n; ++i)
        ctrl.dynfreq[i] = a + static_cast<double>(i) * (b - a) / static_cast<double>(n - 1);
    }
  }
}

void print_laser_list(const control_rec& ctrl) {
  say();
  say(" selected wavelengths/frequencies for dynamical polarizabilities:");
  say();
  if (ctrl.dynfreq.empty()) {
    fput(std::cout, "(a,a,f18.10,a)",
         {"    wavelength(1) =           infinity", " nm ; angular frequency =  ", 0.0, " a.u."});
  } else {
    for (std::size_t i = 0; i < ctrl.dynfreq.size(); ++i) {
      const double f = ctrl.dynfreq[i];
      const std::string head = "    wavelength(" + std::to_string(i + 1) + ") =";
      if (std::fabs(f) > zero_frequency)
        fput(std::cout, "(a,1x,f18.10,a,f18.10,a)", {head, hartree_nm / f, " nm ; angular frequency = ", f, " a.u."});
      else
        fput(std::cout, "(a,a,a,f18.10,a)", {head, "           infinity", " nm ; angular frequency = ", 0.0, " a.u."});
    }
  }
  say();
}

void print_data_types() {
  for (const char* line : {"  (ractivi) : Raman scattering activity", "", "   Raman scattering cross sections:", "",
                           "    data type | pol. incident beam   | analyzer",
                           "   -----------|----------------------|---------------------",
                           "    (per,u)   | perp. to scat. plane | none    ",
                           "    (per,per) | perp.                | perp. to scat. plane",
                           "    (per,par) | perp.                | parallel",
                           "    (par,par) | parallel             | parallel",
                           "    (par,u)   | parallel             | none",
                           "    (nat,u)   | none ('natural')     | none", "",
                           "    not calculated (no valid data types):",
                           "    (par,per) | parallel             | perp.    | = (per,par)",
                           "    (nat,per) | none                 | perp.    | = (per,u)/2",
                           "    (nat,par) | none                 | parallel | = (par,u)/2", ""}) {
    if (*line)
      say(line);
    else
      say();
  }
}

void set_plot_type(control_rec& ctrl, std::string_view text) {
  const std::string type = std::string(trim_right(trim_both(text).substr(0, 9)));
  if (std::find(std::begin(data_types), std::end(data_types), type) != std::end(data_types)) {
    ctrl.rptype = type;
    ctrl.print_rcs = true;
  } else {
    say(" no valid data type for Raman plot|" + fixed_width(type, 9) + "|");
    ctrl.rptype = "(ractivi)";
  }
}

void drop_unused_lasers(control_rec& ctrl) {
  if (ctrl.ramanew <= 0 && ctrl.vroaew <= 0) ctrl.dynfreq.clear();
}

bool last_commands(control_rec& ctrl, const std::string& line, bool tm, bool& on, int& count, bool& back) {
  if (on && word_is(line, "theta")) {
    typed_setting(argument_after(line, 5), ctrl.theta, ctrl_field::theta, "theta");
  } else if (on && word_is(line, "rplot")) {
    set_plot_type(ctrl, columns_from(line, 6));
  } else if (tm && on && word_is(line, "rpa")) {
    typed_rpaconv(argument_after(line, 3), *ctrl.tm_ctrl);
  } else if (tm && word_is(line, "tol")) {
    typed_scftol(argument_after(line, 3), *ctrl.tm_ctrl);
  } else if (line.empty()) {
    return true;
  } else if (on && line == "p") {
    print_laser_list(ctrl);
  } else if (line == "d") {
    on = false;
    ctrl.dynfreq.clear();
    count = 0;
  } else if (line[0] == '&') {
    back = true;
    return true;
  } else {
    say();
    say(" Unknown command");
  }
  return false;
}

void typed_setting(std::string_view text, double& value) {
  if (typed_real(text, value) == typed::bad) not_a_number(text);
}

void typed_setting(std::string_view text, double& value, ctrl_field field, std::string_view what) {
  double v = value;
  switch (typed_real(text, v)) {
    case typed::bad: not_a_number(text); break;
    case typed::ok:
      if (fits_control(field, v, what)) value = v;
      break;
    case typed::missing: break;
  }
}

void typed_setting(std::string_view text, int& value) {
  if (typed_int(text, value) == typed::bad) not_a_number(text);
}

}  // namespace qvk
