// Energy and spin of the reference structure from the printed output of an
// earlier program run ("job.last", Dalton's "molecule.out").  qvkdefine
// calls them while the run's energy is unset; the values become the
// $total electronic energy and $total spin lines of qvk_control.  Every
// reader ends with a defined value: the one found, or 0 after a warning; an
// energy of 0 is "not known", and the warning says how to give it by hand.
#include <cerrno>
#include <cmath>
#include <sstream>
#include <string>

#include "control/qvk_control.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

// The lines of an existing file in `in` (read_input: a missing one is never
// created, a named pipe never waited on); false when it is missing.  One
// that is there but cannot be read (a named pipe, a directory, no
// permission) ends the program naming it and the reason.
bool open_existing(std::istringstream& in, std::string_view file, std::string_view routine) {
  const std::string name(trim(file));
  const int err = name.empty() ? ENOENT : read_input(name, in);
  if (err == ENOENT) return false;
  if (err != 0) stop_cannot_read(routine, name, err);
  return true;
}

// A value of a program output: one number written whole, in fixed point
// or with an exponent (E, e, D, d), and finite.  Anything else in its place
// is refused naming the file and the line: a damaged output never gives
// the run another energy.
double output_real(std::string_view text, std::string_view file, std::size_t lineno, std::string_view routine) {
  double v = 0.0;
  if (!whole_real(text, v) || !std::isfinite(v))
    serror(routine, 2,
           "\"" + std::string(trim(text)) + "\" is not a finite number##(" + where_in_file(trim(file), lineno, lineno) +
               ")");
  return v;
}

std::string energy_failed(std::string_view file) {
  return "Reading total energy from file '" + std::string(trim(file)) + "' failed.##" + std::string(energy_unknown);
}

// The first line accepted by `match`; the value is `count` characters behind
// the first `sep` of that line.
bool first_value(std::string_view file, bool (*match)(std::string_view), char sep, std::size_t count, double& value,
                 std::string_view routine) {
  std::istringstream in;
  if (!open_existing(in, file, routine)) return false;
  std::string line;
  for (std::size_t lineno = 1; read_line(in, line); ++lineno) {
    if (!match(line)) continue;
    const auto p = line.find(sep);
    const std::string_view rest = p == std::string::npos ? std::string_view{} : std::string_view(line).substr(p + 1);
    value = output_real(rest.substr(0, count), file, lineno, routine);
    return true;
  }
  return false;
}

bool energy_label(std::string_view line) { return columns(line, 1, 32) == "                 |  total energy"; }
bool mp2_label(std::string_view line) { return columns(line, 21, 34) == "total        :"; }

}  // namespace

void get_energy(std::string_view file, double& energy, std::ostream* out) {
  if (first_value(file, energy_label, '=', 19, energy, "get_energy")) return;
  energy = 0.0;
  serror("get_energy", 0, energy_failed(file), out);
}

void get_energy_mp2(std::string_view file, double& energy, std::ostream* out) {
  if (first_value(file, mp2_label, ':', 21, energy, "get_energy_mp2")) return;
  energy = 0.0;
  serror("get_energy_mp2", 0, energy_failed(file), out);
}

void get_spin(std::string_view file, double& spin, std::ostream* out) {
  std::istringstream in;
  bool found = false;
  double s2 = 0.0;  // <S^2>
  if (open_existing(in, file, "get_spin")) {
    std::string line;
    for (std::size_t lineno = 1; read_line(in, line); ++lineno) {
      if (columns(line, 1, 32).find("<S*S>") == std::string_view::npos) continue;
      s2 = output_real(columns(line, 7, 26), file, lineno, "get_spin");
      found = true;
      break;
    }
  }
  if (!found) {
    spin = 0.0;
    serror("get_spin", 0,
           "Reading total spin from file '" + std::string(trim(file)) + "' failed.## Total spin will be set to zero.",
           out);
    return;
  }
  // S = 0, 1/2, 1, ..., 5: the first whose S(S+1) lies within 0.25 of <S^2>.
  for (int twice = 0; twice <= 10; ++twice) {
    const double s = 0.5 * twice;
    if (std::abs(s * (s + 1.0) - s2) <= 0.25) {
      spin = s;
      return;
    }
  }
  spin = 0.0;
  serror("get_spin", 0, "total spin > 5 ?!,total spin will be set to zero.", out);
}

void get_dalenergy(double& energy, std::string_view file, int calcno) {
  energy = 0.0;
  std::istringstream in;
  if (open_existing(in, file, "get_dalenergy")) {  // a missing file reads as an empty one
    std::string line;
    for (std::size_t lineno = 1; read_line(in, line); ++lineno) {
      const auto w = split(line, 10);
      bool match = calcno == 4 && line.find("Final    HF energy:") != std::string::npos;
      if (!match && w[0] == "Total" && w[2] == "energy:") {
        match = w[1] == "CC2" || w[1] == "CCSD" || ((calcno == 2 || calcno == 8) && w[1] == "MP2");
      }
      if (match) energy = output_real(w[3], file, lineno, "get_dalenergy");  // the last match counts
    }
  }
  if (energy > -1.0e-10) {
    energy = 0.0;
    serror("get_dalenergy", 0, energy_failed(file));
  }
}

void get_dalescf(double& energy, std::string_view file, int calcno) {
  energy = 0.0;
  std::istringstream in;
  if (open_existing(in, file, "get_dalescf")) {
    const std::string_view label = calcno == 6 ? "Final MCSCF energy:" : "Final    HF energy:";
    std::string line;
    while (read_line(in, line)) {
      if (line.find(label) == std::string::npos) continue;
      double v = 0.0;
      // A line without a number where the value belongs is passed over.
      if (lread(columns(line, 25, static_cast<int>(line.size())), {&v}, strict_rules) == io_ok) energy = v;
    }
  }
  if (energy > -1.0e-10) {
    energy = 0.0;
    serror("get_dalescf", 0, energy_failed(file));
  }
}

}  // namespace qvk
