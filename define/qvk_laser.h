// qvk_laser: what the Raman menu (ramanmenu) and the optical-activity menu
// (vroamenu) share: the laser-frequency list of ctrl (dynfreq [hartree],
// typed as frequencies or as wavelengths [nm]), its printout, the table of
// plotted data types and the choice of one (rptype).
#pragma once

#include <string>
#include <string_view>

#include "control/qvk_control.h"

namespace qvk {

constexpr double zero_frequency = 1.0e-10;  // [hartree] up to this: infinite wavelength

// "fr" / "wl": the values of `text` (getdfreq: up to ten, none negative)
// become dynfreq; `wavelengths`: they are wavelengths and turn into
// frequencies.  A wavelength that gives no positive, finite frequency (0,
// negative, not finite, or so small that its frequency overflows) keeps the
// old list, with the message " Wavelength <k> gives no positive, finite
// frequency! Try again!"; text that is no list of numbers gives getdfreq's
// static limit (after a warning box of `routine` with `infinite_text`); a
// blank `text` keeps the list, and so does a frequency that does not fit
// into qvk_control (with a message).  ADF (progno 4) then spaces a list
// equally between its smallest and largest value, after a warning.
void read_laser_list(control_rec& ctrl, std::string_view text, bool wavelengths, std::string_view routine,
                     std::string_view infinite_text);

// "p": the list as wavelengths and frequencies (the static limit when there
// is none).
void print_laser_list(const control_rec& ctrl);

// "prptype": the table of the data types "rplot" takes.
void print_data_types();

// "rplot": rptype from `text` (left-adjusted, its first 9 characters); a
// valid type switches the Raman cross sections on, any other gives a message
// and the default "(ractivi)".
void set_plot_type(control_rec& ctrl, std::string_view text);

// Switching the intensities off: with neither Raman nor optical activity
// left, the laser list goes too.
void drop_unused_lasers(control_rec& ctrl);

// The commands both menus end their tests with, in this order: "theta" and
// "rplot" (with the switch on), "rpa" and "tol" (Turbomole page `tm`; "rpa"
// only with the switch on), the empty line, "p", "d" (switch, list and
// `count` cleared), "&" and any other line (" Unknown command").  `line` is
// left-adjusted and right-trimmed.  "rpa" takes a whole number from 1 to
// 99, "tol" a number above 0 that the D20.10 field of "$scftol" writes with
// a two-digit exponent (from 1e-100 to below 1e99); anything else keeps the old
// value, with the message " rpa (tol) does not fit into the Turbomole
// control file! Try again!" or, for a word that is no number, the one of
// not_a_number.  True when the menu ends: an empty line,
// or "&" (then `back` is true).
bool last_commands(control_rec& ctrl, const std::string& line, bool tm, bool& on, int& count, bool& back);

// A value typed behind "theta", "rpa", "tol", "dtype": the first word of
// `text`; a word that is no number gives a message, no word leaves it
// unchanged.
void typed_setting(std::string_view text, double& value);
void typed_setting(std::string_view text, int& value);
// The same for a real qvk_control holds: a value that does not fit its field
// keeps the old one, with a message naming `what` (fits_control).
void typed_setting(std::string_view text, double& value, ctrl_field field, std::string_view what);

}  // namespace qvk
