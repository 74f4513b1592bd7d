// specmenu and thermmenu: the plotted spectra (range, resolution, line
// shape, scaling of the wavenumbers) and the thermochemistry (temperature,
// pressure).  Lines are taken as typed: a line that begins with a blank
// matches no command.
#include <cmath>
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// A pressure typed in bar is multiplied by this, so ctrl.press holds pascal; the page divides by
// 1e5 again to show bar.
constexpr double bar = 1.0e5;             // [Pa]
// Tested only after the range check: 2000 bar gives 2e8 Pa, which lies above it, so a warning is
// printed and nothing is stored.
constexpr double pressure_warning = 1.0e8;  // [Pa] above: a pressure typed in Pa instead of bar?

// The number behind a command of k columns; false (after the message) when
// none or no number is typed.
bool typed_value(std::string_view line, std::size_t k, std::string_view command, double& v) {
  // The text after the command's k columns is parsed, and typed_real sorts it into ok, bad or
  // missing.
  const std::string_view arg = argument_after(line, k);
  switch (typed_real(arg, v)) {
    case typed::ok: return true;
    case typed::bad: not_a_number(arg); return false;
    // A missing value leaves the switch to reach the message below, while a bad one is reported by
    // not_a_number; both end in false.
    case typed::missing: break;
  }
  say_apart(" No <val> given for " + std::string(command) + "! Try again!");
  return false;
}

// The value qvk_control holds of `v` (its field rounds it): the window's
// ends are compared as qvk will read them, so a window typed in is never
// swapped or closed there.  A value the field cannot hold stays as typed
// (fits_control refuses it).
double held(ctrl_field field, double v) {
  // control_fits may write the value the field would hold into back; when it returns false, the
  // value as typed is returned.
  double back = v;
  return control_fits(field, v, &back) ? back : v;
}

// Drawn at the top of every pass of the loop, so it always shows the settings left by the previous
// command.
void spec_page(const control_rec& c) {
  say();
  say(" Spectrum settings menu");
  say();
  fput(std::cout, "('  Current settings: minf=',f6.1,'   maxf=',f6.1,'   w=',f5.1,'   np=',i6)",
       {c.minfreq, c.maxfreq, c.width, c.npoint});
  fput(std::cout, "(A)", {"  Type of peak profile chosen: " + fixed_width(c.peaktype, 7)});
  fput(std::cout, "('  Scaling factor for wavenumbers =',f12.6)", {c.freqscale});
  say();
  say(" You may choose one of the following commands:");
  say("   minf <val> : set lower frequency bound in cm^(-1)");
  say("   maxf <val> : set upper frequency bound in cm^(-1)");
  say("   w    <val> : set peak width in gaussian represenation in cm^(-1)");
  say("   np   <num> : set number of grid points for gaussian representation ");
  say("   pt   <g/l> : set peak profile to Gauss (g) or Lorentz (l)");
  say("   sf   <val> : set scaling factor for frequency output");
  say("                (e.g. 0.8929 for HF/6-31G*)");
  say("   d          : default settings");
  say("   >return<   : quit menu");
  say();
}

void therm_page(const control_rec& c) {
  say();
  say("Thermodynamics menu");
  say();
  // c.press is held in Pa; multiplying by 1.0e-5 shows it in bar.
  fput(std::cout, "('  Current settings:  t=',f5.1,' k    p=',f10.4,' bar')", {c.temp, c.press * 1.0e-5});
  say(" You may choose one of the following commands:");
  say("   t <val>   : temperature in k");
  say("   p <val>   : pressure in bar");
  say("   d         : default settings");
  say("   >return<  : quit menu");
  say();
}

}  // namespace

void specmenu(control_rec& ctrl) {
  // Every line but a blank one redraws the page and reads again; each accepted value is written
  // into ctrl at once.
  for (;;) {
    spec_page(ctrl);
    const std::string line = read_answer();
    double v = 0.0;
    if (word_is(line, "minf")) {
      if (typed_value(line, 4, "minf", v)) {
        // The !(a < b) form also refuses NaN, since any comparison with NaN is false.
        if (v < 0.0)
          say_apart(" minf must be greater than or equal zero!");
        else if (!(held(ctrl_field::minfreq, v) < held(ctrl_field::maxfreq, ctrl.maxfreq)))
          say_apart(" minf must be less than maxf!");
        else if (fits_control(ctrl_field::minfreq, v, "minf"))
          ctrl.minfreq = v;
      }
    } else if (word_is(line, "maxf")) {
      if (typed_value(line, 4, "maxf", v)) {
        // maxf has no sign test of its own: it only has to lie above minf as both fields will hold
        // them, and fits_control must accept it.
        if (!(held(ctrl_field::maxfreq, v) > held(ctrl_field::minfreq, ctrl.minfreq)))
          say_apart(" maxf must be greater than minf!");
        else if (fits_control(ctrl_field::maxfreq, v, "maxf"))
          ctrl.maxfreq = v;
      }
    } else if (!line.empty() && line[0] == 'w') {
      if (typed_value(line, 1, "w", v)) {
        // Refuses zero, negative values and NaN alike.
        if (!(v > 0.0))
          say_apart(" width must be greater than zero!");
        else if (fits_control(ctrl_field::width, v, "width", true))  // qvk: a width above 0
          ctrl.width = v;
      }
    } else if (word_is(line, "pt")) {
      // The second word decides: "l" gives lorentz, and anything else gives gauss, with a notice
      // unless it is "g".
      const auto w = split(line, 10);
      if (w[1] == "l") {
        ctrl.peaktype = "lorentz";
      } else {
        if (w[1] != "g") say("no such peak type, using gauss profile");
        ctrl.peaktype = "gauss";
      }
    } else if (word_is(line, "np")) {
      if (typed_value(line, 2, "np", v)) {
        // Rounded before the checks, so 12.6 becomes 13 and 0.4 becomes 0, which is refused; the
        // bound is checked in double, so no value above max_npoint is cast to int.
        const double n = std::round(v);
        if (n > max_npoint)
          say_apart(" np is too large (at most " + std::to_string(max_npoint) + ")! Try again!");
        else if (n > 0.0)
          ctrl.npoint = static_cast<int>(n);
        else
          say_apart(" np must be greater than zero!");
      }
    } else if (word_is(line, "sf")) {
      if (typed_value(line, 2, "sf", v)) {
        // Three checks in turn: the value must be positive, lie between freqscale_low and
        // freqscale_high, and be accepted by fits_control.
        if (!(v > 0.0))
          say_apart(" scaling factor must be greater than zero!");
        else if (!(v >= freqscale_low && v <= freqscale_high))
          say_apart(" The scaling factor must lie between 0.01 and 2! Try again!");
        else if (fits_control(ctrl_field::freqscale, v, "The scaling factor", true))
          ctrl.freqscale = v;
      }
    } else if (!line.empty() && line[0] == 'd') {
      say_apart(" Setting default values for minf, maxf, width and np.");
      // width, npoint, minfreq, maxfreq and freqscale are taken from a record filled by init_ctrl;
      // peaktype and every other field of ctrl keep their values.
      control_rec d;
      init_ctrl(d);
      ctrl.width = d.width;
      ctrl.npoint = d.npoint;
      ctrl.minfreq = d.minfreq;
      ctrl.maxfreq = d.maxfreq;
      ctrl.freqscale = d.freqscale;
    } else if (is_blank_line(line)) {
      // The only way out of the menu.
      return;
    } else {
      say(" Unknown command");
    }
  }
}

void thermmenu(control_rec& ctrl) {
  for (;;) {
    therm_page(ctrl);
    const std::string line = read_answer();
    double v = 0.0;
    if (!line.empty() && line[0] == 't') {
      if (typed_value(line, 1, "t", v)) {
        // Refuses zero, negative values and NaN, then applies the thermo_low..thermo_high range.
        if (!(v > 0.0))
          say_apart(" Temperature must be greater than zero!");
        else if (!(v >= thermo_low && v <= thermo_high))
          say_apart(" Temperature must lie between 0.01 and 1E+11 K! Try again!");
        else if (fits_control(ctrl_field::temp, v, "The temperature", true))
          ctrl.temp = v;
      }
    } else if (!line.empty() && line[0] == 'p') {
      if (typed_value(line, 1, "p", v)) {
        if (!(v > 0.0)) {
          say_apart(" Pressure must be greater than zero!");
        } else if (!(v * bar >= thermo_low && v * bar <= thermo_high)) {
          say_apart(" Pressure must lie between 1E-07 and 1E+06 bar! Try again!");
        } else if (v * bar > pressure_warning) {
          // A pressure typed in Pa: qvk_control could not hold it either.
          const std::string stars(42, '*');
          // A warning only: ctrl.press keeps its old value.
          say();
          say(stars);
          say(" WARNING: pressure must be given in [bar]!");
          say(stars);
          say();
        } else if (fits_control(ctrl_field::press, v * bar, "The pressure", true)) {
          // Stored in Pa: typing 1 stores 1e5.
          ctrl.press = v * bar;
        }
      }
    } else if (!line.empty() && line[0] == 'd') {
      say_apart(" Setting default values for t and p.");
      control_rec d;
      init_ctrl(d);
      // Only press and temp are reset.
      ctrl.press = d.press;
      ctrl.temp = d.temp;
    } else if (is_blank_line(line)) {
      return;
    } else {
      say(" Unknown command");
    }
  }
}

}  // namespace qvk
