// The readers of qvk_control.  read_control makes two passes over the file
// up to its first "$end" line: the first counts the $changemass lines, the
// second applies to each line the first of an ordered list of key tests.
// Keys match whole (followed by a blank, "=" or the end of the line), so a
// $tempdirclean line (the key qvkdc reads, also spelt $tmpdirclean) is not
// taken for $temp.  read_control2 reads the normal
// modes of the $nummodes block.  Lines are read whole.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>
#include <iostream>
#include <limits>
#include <string>

#include "control/qvk_control.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_gauss.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_molp.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

constexpr std::string_view missing_control =
    "qvk_control does not exist.##If you want to evaluate restart-files from former##versions of qvk, please "
    "first run qvk_define to get##the qvk_control file, and then run qvk again.";

void open_control(scan_rec& scan, const control_rec& ctrl, std::string_view routine) {
  const std::string file(trim(ctrl.controlfile));
  if (scan_open(scan, file)) return;
  const int err = errno;
  if (err == ENOENT) serror(routine, 2, std::string(missing_control) + "##(file " + file + ")");
  // There, but not to be read: the reason, never "does not exist".
  say_cannot_read(file, err);
  serror(routine, 2, "Cannot read " + file + ":##" + input_reason(file, err));
  qvk_stop(1);
}

// Columns `first` to the end, trailing blanks removed, cut to `width`, and
// the trailing blanks of the cut text removed again.
std::string field(std::string_view line, int first, std::size_t width) {
  const std::string_view s = trim_right(columns(line, first, static_cast<int>(line.size())));
  return std::string(trim_right(s.substr(0, width)));
}

// The checks of the numbers of qvk_control, made where a line is read, so a
// value out of its range stops the run with the file and the line named
// instead of surfacing later as a failed diagonalisation or a NaN table.
[[noreturn]] void bad_value(const scan_rec& scan, std::string_view routine, std::string_view key,
                            std::string_view rule) {
  scan_fail(scan, routine, "Invalid value of " + std::string(key) + ":##" + std::string(rule));
}

// A real setting: finite, and above `low` (when `positive`) or not below it.
double checked_real(double v, const scan_rec& scan, std::string_view routine, std::string_view key, double low,
                    bool positive, std::string_view rule) {
  if (!std::isfinite(v)) bad_value(scan, routine, key, "the value is not a finite number");
  if (positive ? !(v > low) : !(v >= low)) bad_value(scan, routine, key, rule);
  return v;
}

double finite_real(double v, const scan_rec& scan, std::string_view routine, std::string_view key) {
  if (!std::isfinite(v)) bad_value(scan, routine, key, "the value is not a finite number");
  return v;
}

// The real behind a key, after an "=" where the key has one: one number
// written whole, in fixed point or with an exponent (E, e, D, d).  A word
// that is no number, a second word or a character behind the number is
// refused naming the key; it never reads as some other number.
double key_real(std::string_view line, std::string_view key, const scan_rec& scan, std::string_view routine) {
  const std::string_view rest = key_value(line, key);
  double v = 0.0;
  if (!whole_real(rest, v)) {
    const std::string_view shown = trim_both(rest);
    bad_value(scan, routine, key,
              shown.empty() ? std::string("no number behind the key") : "\"" + std::string(shown) + "\" is not a number");
  }
  return v;
}

// A number beyond the range of an int is held as its limit (key_int).
bool clamped(int v) { return v == std::numeric_limits<int>::max() || v == std::numeric_limits<int>::min(); }

// The integer behind a key, after an "=" where the key has one: blanks, an
// optional sign and digits (whole_integer).  Anything else is refused naming
// the key ("0x10", "1e3" and "1x" never read as the digits they end with);
// digits beyond the range of an int give its limit, which the range checks
// name as too large for the field.
int key_int(std::string_view line, std::string_view key, const scan_rec& scan, std::string_view routine) {
  const std::string_view rest = key_value(line, key);
  int v = 0;
  switch (whole_integer(rest, v)) {
    case whole_ok: return v;
    case whole_too_large:
      return trim_both(rest).front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    case whole_no_number: break;
  }
  const std::string_view shown = trim_both(rest);
  bad_value(scan, routine, key,
            shown.empty() ? std::string("no number behind the key")
                          : "\"" + std::string(shown) + "\" is not a whole number");
}

// An integer key without a range of its own ($dalmw, $lastqmatom, $irescp):
// digits beyond the range of an int are refused as too large for its field,
// as qvkdc refuses them, never held as the int's limit.
int field_int(std::string_view line, std::string_view key, const scan_rec& scan, std::string_view routine) {
  int v = 0;
  if (whole_integer(key_value(line, key), v) == whole_too_large)
    bad_value(scan, routine, key, "the number is too large for its field");
  return key_int(line, key, scan, routine);
}

int checked_int(int v, const scan_rec& scan, std::string_view routine, std::string_view key, int low, int high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (v < low || v > high)
    bad_value(scan, routine, key,
              clamped(v) ? "the number is too large for its field (" + range + ")"
                         : std::to_string(v) + " is outside " + range);
  return v;
}

// The calculation number of the program: one that the program's table of
// calculation types has (a number too large for its field named as such),
// said at the $calcno line `lineno`.
void check_calcno(const control_rec& ctrl, const scan_rec& scan, int lineno, std::string_view routine) {
  const int n = ncalc_types(ctrl.progno);
  if (ctrl.calcno >= 1 && ctrl.calcno <= n) return;
  scan_rec at = scan;
  at.lineno = lineno;
  const std::string range = "1 to " + std::to_string(n);
  bad_value(at, routine, "$calcno",
            clamped(ctrl.calcno)
                ? "the number is too large for its field (" + range + ")"
                : std::to_string(ctrl.calcno) + " is no calculation type of " + prog_type(ctrl.progno) + " (" + range +
                      ")");
}

// A number of the $nummodes block: the word whole, one finite number (a
// letter, a missing word or "NaN" never reads as 0).
double mode_number(const std::string& word, const scan_rec& scan, std::string_view routine) {
  if (word.empty()) bad_value(scan, routine, "$nummodes", "the line holds fewer numbers than a mode line has");
  double v = 0.0, more = 0.0;
  if (word.find_first_not_of("0123456789+-.eEdD") != std::string::npos ||
      lread(word, {&v, &more}, strict_rules) != io_end || !std::isfinite(v))
    bad_value(scan, routine, "$nummodes", "\"" + word + "\" is not a finite number");
  return v;
}

// The line following the one just read; a file that ends there is fatal.
std::string following_line(scan_rec& scan, std::string_view routine, std::string_view key) {
  if (!scan_next(scan)) scan_fail(scan, routine, "The file ends right after the " + std::string(key) + " line");
  return scan.line;
}

// The 21 on/off switches, in the order the reader tests them.
struct flag_key {
  std::string_view key;
  bool control_rec::*flag;
};
constexpr flag_key flag_keys[] = {
    {"$print_gaussian", &control_rec::print_gaussian},
    {"$print_mopac", &control_rec::print_mopac},
    {"$print_mopxmol", &control_rec::print_mopxmol},
    {"$print_xmol", &control_rec::print_xmol},
    {"$print_symmetry", &control_rec::print_symmetry},
    {"$print_irred_at", &control_rec::print_irred_at},
    {"$print_irred_dist", &control_rec::print_irred_dist},
    {"$print_cioslowski", &control_rec::print_cioslowski},
    {"$print_force", &control_rec::print_force},
    {"$print_hessian", &control_rec::print_hessian},
    {"$print_dip", &control_rec::print_dip},
    {"$sumdeg", &control_rec::sumdeg},
    {"$maxsym", &control_rec::maxsym},
    {"$print_pol", &control_rec::print_pol},
    {"$print_gaten", &control_rec::print_gaten},
    {"$print_rcs", &control_rec::print_rcs},
    {"$print_vroa", &control_rec::print_vroa},
    {"$Atensor_0", &control_rec::Atensor_0},
    {"$print_transrot", &control_rec::print_transrot},
    {"$print_zpe", &control_rec::print_zpe},
    {"$print_thermo", &control_rec::print_thermo},
};

// Real settings read whole (key_real) from the text behind their key.  Each
// is finite; one with a `rule` must be above 0 (a peak width of 0 leaves no
// spectrum) or, where it has a range, lie within it (the message says so).
// The ranges keep every value printed from the setting finite: the
// thermochemistry of a temperature or pressure, the wavenumbers a scale
// factor multiplies and the displacements of the xmol file.
struct real_key {
  std::string_view key;
  double control_rec::*value;
  std::string_view rule = {};  // the message of a value out of its range; "": any finite value
  double low = 0.0, high = 0.0;  // high above low: the range low .. high; else the value must be above 0
};
constexpr real_key real_keys_a[] = {
    {"$minfreq", &control_rec::minfreq},
    {"$maxfreq", &control_rec::maxfreq},
    {"$width", &control_rec::width, "the peak width must be above 0 cm-1"},
    {"$freqscale", &control_rec::freqscale, "the scale factor must lie between 0.01 and 2", freqscale_low,
     freqscale_high},
};
constexpr real_key real_keys_b[] = {  // looked for after $npoint
    {"$temp", &control_rec::temp, "the temperature must lie between 0.01 K and 1E+11 K", thermo_low, thermo_high},
    {"$theta", &control_rec::theta},
    {"$press", &control_rec::press, "the pressure must lie between 0.01 Pa and 1E+11 Pa", thermo_low, thermo_high},
    {"$xmolsc1", &control_rec::xmolsc1, "the scale factor of the xmol file must lie between -1000 and 1000",
     -xmolsc1_limit, xmolsc1_limit},
};

// The keys qvkdefine always writes whose default would analyse another
// calculation: the program and kind of calculation (which outputs are
// read, which quantities exist), the point group (which displacements the
// restart left out for symmetry and how they are rebuilt), the step length
// and the number of steps (the difference formula).  A file without one of
// them, or with the key damaged past recognition, is refused; the other keys
// (spectrum, thermochemistry and print settings) keep their defaults when
// their line is absent, as a hand-written file may rely on.
constexpr std::string_view required_keys[] = {"$progno", "$calcno", "$symmetry", "$cstep", "$numderiv"};

template <class T>
void fresh(std::unique_ptr<T>& p, void (*init)(T&)) {
  p = std::make_unique<T>();
  init(*p);
}

// $progno: the record of the program named is created afresh.  Dalton, ADF,
// Gaussian and Molpro records get their defaults; the Turbomole record is
// filled from the Turbomole control file and hands its settings to ctrl.
void select_program(control_rec& ctrl, const scan_rec& scan) {
  switch (ctrl.progno) {
    case 1:
      fresh(ctrl.tm_ctrl, init_tm_ctrl);
      read_tm_ctrl(*ctrl.tm_ctrl);
      copy_tm_to_ctrl(ctrl);
      break;
    case 2: fresh(ctrl.dal_ctrl, init_dal_ctrl); break;
    case 3: fresh(ctrl.gauss_ctrl, init_gauss_ctrl); break;
    case 4: fresh(ctrl.adf_ctrl, init_adf_ctrl); break;
    case 5: fresh(ctrl.molp_ctrl, init_molp_ctrl); break;
    default:
      scan_fail(scan, "read_ctrl",
                "Found invalid progno number##$progno " +
                    (clamped(ctrl.progno) ? std::string("holds a number too large for its field")
                                          : std::to_string(ctrl.progno) + " is outside 1 to 5"));
  }
}

}  // namespace

void read_control(control_rec& ctrl, std::vector<int>& selatom, std::vector<double>& massatom, bool run_file) {
  constexpr std::string_view routine = "read_control";
  scan_rec scan;
  open_control(scan, ctrl, routine);

  // First pass: count the isotope lines.
  int k = 0;
  bool end = false;
  while (scan_next(scan)) {
    if (has_key(scan.line, "$changemass")) ++k;
    if (has_key(scan.line, "$end")) {
      end = true;
      break;
    }
  }
  if (!end) scan_fail(scan, routine, "The control file ends without a $end line");

  if (k >= 1) {
    lput(std::cout, {">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<"});
    lput(std::cout, {" Found modified isotopes for the following atoms:"});
    lput(std::cout);
    lput(std::cout, {" No.    atomic mass [amu]:"});
    lput(std::cout);
  }

  // Second pass.
  scan_rewind(scan);
  std::vector<int> atoms;
  std::vector<double> masses;
  int i = 1;  // number of the next isotope line
  bool maxsym_seen = false;
  int calcno_line = 0;  // the line of the last $calcno, 0: none
  bool seen[std::size(required_keys)] = {};
  for (;;) {
    if (!scan_next(scan)) scan_fail(scan, routine, "The control file ends without a $end line");
    std::string held = scan.line;
    const std::string_view line = held;

    // Which required key the line gives (matched as the key tests below match it).
    if (!has_key(line, "$title "))
      for (std::size_t r = 0; r < std::size(required_keys); ++r)
        if (has_key(line, r == 2 ? std::string_view("$symmetry ") : required_keys[r])) seen[r] = true;

    if (has_key(line, "$title ")) {
      held = following_line(scan, routine, "$title");
      ctrl.title = std::string(trim_right(held));
    } else if (has_key(line, "$calcno")) {
      ctrl.calcno = key_int(line, "$calcno", scan, routine);
      calcno_line = scan.lineno;
    } else if (has_key(line, "$progno")) {
      ctrl.progno = key_int(line, "$progno", scan, routine);
      select_program(ctrl, scan);
    } else if (has_key(line, "$symmetry ")) {
      ctrl.symmetry = field(line, 11, 3);
    } else if (has_key(line, "$isosym ")) {
      ctrl.isosym = field(line, 9, 3);
    } else if (has_key(line, "$dtype ")) {
      ctrl.dtype = field(line, 8, 5);
    } else if (has_key(line, "$rptype ")) {
      ctrl.rptype = field(line, 9, 9);
    } else if (has_key(line, "$vroaptype ")) {
      ctrl.vroaptype = field(line, 12, 9);
    } else if (has_key(line, "$peaktype ")) {
      ctrl.peaktype = field(line, 11, 7);
      if (ctrl.peaktype != "lorentz") ctrl.peaktype = "gauss";
    } else if (has_key(line, "$tmpdirclean") || has_key(line, "$tempdirclean")) {
      ctrl.tmpdirclean = true;
    } else if (has_key(line, "$logdirclean")) {
      ctrl.logdirclean = true;
    } else if (has_key(line, "$ramanew")) {
      ctrl.ramanew = checked_int(key_int(line, "$ramanew", scan, routine), scan, routine, "$ramanew", -max_dynfreq, max_dynfreq);
    } else if (has_key(line, "$vroaew")) {
      ctrl.vroaew = checked_int(key_int(line, "$vroaew", scan, routine), scan, routine, "$vroaew", -max_dynfreq, max_dynfreq);
    } else if (ctrl.dal_ctrl && has_key(line, "$dalmw")) {
      ctrl.dal_ctrl->dalmw = field_int(line, "$dalmw", scan, routine);
    } else if (has_key(line, "$dynfreq")) {
      if (ctrl.ramanew > 0 || ctrl.vroaew > 0) {
        int nonfinite = 0;
        ctrl.dynfreq = getdfreq(columns(line, 10, static_cast<int>(line.size())), nonfinite);
        if (nonfinite > 0)
          bad_value(scan, routine, "$dynfreq",
                    "laser frequency " + std::to_string(nonfinite) + " is not a finite number");
      } else if (ctrl.vroaew == 0) {
        scan_fail(scan, routine, "Found $dynfreq but $ramanew = 0");
      } else if (ctrl.ramanew == 0) {
        scan_fail(scan, routine, "Found $dynfreq but $vroaew = 0");
      }
      // Both counts negative: the line is passed over.
    } else if (has_key(line, "$cstep")) {
      ctrl.cstep = checked_real(key_real(line, "$cstep", scan, routine), scan, routine, "$cstep", 0.0, true,
                                "the step length must be above 0 bohr");
    } else if (has_key(line, "$numderiv")) {
      ctrl.numderiv = checked_int(key_int(line, "$numderiv", scan, routine), scan, routine, "$numderiv", 1, 3);
    } else if (has_key(line, "$restart")) {
      const auto eq = line.find('=');
      ctrl.restartfile = std::string(trim_right(eq == std::string_view::npos ? line : line.substr(eq + 1)));
    } else {
      // The first key of `keys` on the line sets its value.
      auto real_setting = [&](std::span<const real_key> keys) {
        for (const auto& r : keys) {
          if (has_key(line, r.key)) {
            const double v = finite_real(key_real(line, r.key, scan, routine), scan, routine, r.key);
            const bool ranged = r.high > r.low;
            if (!r.rule.empty() && (ranged ? !(v >= r.low && v <= r.high) : !(v > 0.0)))
              bad_value(scan, routine, r.key, r.rule);
            ctrl.*r.value = v;
            return true;
          }
        }
        return false;
      };
      bool done = real_setting(real_keys_a);
      if (!done && has_key(line, "$npoint")) {
        ctrl.npoint = checked_int(key_int(line, "$npoint", scan, routine), scan, routine, "$npoint", 1, max_npoint);
        done = true;
      }
      if (!done) done = real_setting(real_keys_b);
      if (!done) {
        for (const auto& f : flag_keys) {
          if (has_key(line, f.key)) {
            if (line.find("on") != std::string_view::npos) ctrl.*f.flag = true;
            if (line.find("off") != std::string_view::npos) ctrl.*f.flag = false;
            if (f.flag == &control_rec::maxsym) maxsym_seen = true;
            done = true;
            break;
          }
        }
      }
      if (done) {
        // handled above
      } else if (has_key(line, "$changemass")) {
        int atom = 0;
        double mass = 0.0;
        read_fault fault;
        const int st = lread(columns(line, 12, static_cast<int>(line.size())), {&atom, &mass}, strict_rules, &fault);
        if (st == io_nonfinite) bad_value(scan, routine, "$changemass", "the mass is not a finite number");
        if (st != io_ok) scan_fail(scan, routine, "Cannot read atom number and mass of a $changemass line");
        if (atom < 1) bad_value(scan, routine, "$changemass", "atom numbers begin at 1, not " + std::to_string(atom));
        checked_real(mass, scan, routine, "$changemass", 0.0, true, "the mass must be above 0 amu");
        atoms.push_back(atom);
        masses.push_back(mass);
        fput(std::cout, "(I5,F24.16)", {atom, mass});
        if (i == k) lput(std::cout, {">>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<<<"});
        ++i;
      } else if (has_key(line, "$total electronic energy ")) {
        ctrl.energy = finite_real(key_real(line, "$total electronic energy", scan, routine), scan, routine,
                                  "$total electronic energy");
      } else if (has_key(line, "$total spin ")) {
        const double v = finite_real(key_real(line, "$total spin", scan, routine), scan, routine, "$total spin");
        if (!(v >= 0.0 && v <= spin_high))
          bad_value(scan, routine, "$total spin", "the total spin must lie between 0 and 1E+8");
        ctrl.spin = v;
      } else if (has_key(line, "$lastqmatom")) {
        ctrl.lastqmatom = field_int(line, "$lastqmatom", scan, routine);
      } else if (has_key(line, "$irescp")) {
        ctrl.irescp = field_int(line, "$irescp", scan, routine);
        ctrl.irescp_text = std::string(trim_right(following_line(scan, routine, "$irescp")));
      } else if (has_key(line, "$para")) {
        ctrl.para = true;
      }
    }
    if (has_key(held, "$end")) break;
  }
  if (!maxsym_seen) ctrl.maxsym = false;
  // Whichever of $progno and $calcno came first: the number must name a
  // calculation of the program (another would be analysed as a different one).
  if (calcno_line > 0) check_calcno(ctrl, scan, calcno_line, routine);
  std::string missing;
  int nmissing = 0;
  for (std::size_t r = 0; r < std::size(required_keys); ++r)
    if (!seen[r]) missing += (nmissing++ ? ", " : "") + std::string(required_keys[r]);
  if (run_file && nmissing > 0)
    serror(routine, 2,
           (nmissing == 1 ? "The key " + missing + " is" : "The keys " + missing + " are") +
               " missing or unreadable##(file " + scan.file + ")");

  if (k >= 1) {
    selatom = std::move(atoms);
    massatom = std::move(masses);
  }
}

void read_control2(control_rec& ctrl, int natoms) {
  constexpr std::string_view routine = "read_control2";
  scan_rec scan;
  open_control(scan, ctrl, routine);

  for (;;) {
    if (!scan_next(scan)) scan_fail(scan, routine, "The control file ends without a $end line");
    if (has_key(scan.line, "$nummodes ")) {
      const std::string_view count = trim_both(after_key(scan.line, "$nummodes "));
      int n = 0, more = 0;
      if (count.empty() || count.find_first_not_of("0123456789+-") != std::string_view::npos ||
          lread(count, {&n, &more}, strict_rules) != io_end)
        bad_value(scan, routine, "$nummodes", "the count of normal modes is no whole number");
      ctrl.nummodes = n;
      if (n > 0) {
        const int nc = 3 * natoms;
        if (static_cast<std::size_t>(n) > ctrl.freqin.size() || static_cast<std::size_t>(n) > ctrl.selectmode.size() ||
            n > ctrl.nmodein.extent(1) || nc > ctrl.nmodein.extent(2))
          scan_fail(scan, routine,
                    "The file gives " + std::to_string(n) + " normal modes of " + std::to_string(natoms) +
                        " atoms,##more than the lists prepared for them hold");
      }
      for (int m = 1; m <= n; ++m) {
        const std::string where = "The block of normal mode " + std::to_string(m) + " ends early";
        if (!scan_next(scan)) scan_fail(scan, routine, where);
        auto w = split(scan.line, 10);
        ctrl.freqin[m - 1] = mode_number(w[0], scan, routine);
        for (int c = 1; c <= 3; ++c) ctrl.nmodein(m, c) = mode_number(w[c], scan, routine);
        for (int a = 2; a <= natoms; ++a) {
          if (!scan_next(scan)) scan_fail(scan, routine, where);
          w = split(scan.line, 10);
          for (int c = 1; c <= 3; ++c) ctrl.nmodein(m, 3 * a - 3 + c) = mode_number(w[c - 1], scan, routine);
        }
        ctrl.selectmode[m - 1] = 1;
      }
    }
    if (has_key(scan.line, "$end")) break;
  }
}

}  // namespace qvk
