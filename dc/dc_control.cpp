// qvkdc's reader of qvk_control: run settings and the normal modes.
#include "dc/dc_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

constexpr std::string_view read_error = "error while reading qvk_control";

// The reason, with the file and the number of the line (0: none), on
// standard output and in the process log, then the error exit.
[[noreturn]] void refuse(std::string_view file, std::string_view why, std::string_view line, int lineno) {
  const std::string where = std::string(file) + (lineno > 0 ? ", line " + std::to_string(lineno) : std::string());
  const std::string text = "rscontrol| " + where + ": " + std::string(why);
  lput(std::cout, {text});
  lput(logu(), {text});
  if (!line.empty()) {
    lput(std::cout, {"         | " + std::string(line)});
    lput(logu(), {"         | " + std::string(line)});
  }
  errex(where + ": " + std::string(why));
}

// The first item of `text` in free format; the process ends when there is none.
template <class T>
T first_value(std::string_view file, std::string_view text, std::string_view line, int lineno, std::string_view key) {
  T v{};
  if (lread(text, {ftarget(&v)}, strict_rules) != io_ok) {
    // Digits that do not fit the field are a number all the same.
    const std::string w = split(text, 2)[0];
    const bool digits = !w.empty() && w.find_first_not_of("+-0123456789") == std::string::npos &&
                        w.find_first_of("0123456789") != std::string::npos;
    refuse(file, (digits ? "the number after " + std::string(key) + " is too large for its field"
                         : "no value after " + std::string(key)),
           line, lineno);
  }
  return v;
}

// The integer behind a key of qvk_control, read as qvk and qvkdefine read
// it: after an "=" where the key has one, blanks, an optional sign and
// digits (whole_integer), nothing else; the process ends otherwise.
int key_int(std::string_view file, std::string_view line, int lineno, std::string_view key) {
  const std::string_view rest = key_value(line, key);
  int v = 0;
  switch (whole_integer(rest, v)) {
    case whole_ok: return v;
    case whole_too_large: refuse(file, "the number after " + std::string(key) + " is too large for its field", line, lineno);
    case whole_no_number: break;
  }
  const std::string_view shown = trim_both(rest);
  refuse(file,
         shown.empty() ? "no value after " + std::string(key)
                       : "\"" + std::string(shown) + "\" after " + std::string(key) + " is not a whole number",
         line, lineno);
}

// Lines of a file with their numbers (from 1).
struct numbered_lines {
  std::istream& in;
  int lineno = 0;
  bool next(std::string& line) {
    if (!read_line(in, line)) return false;
    ++lineno;
    return true;
  }
};

}  // namespace

rsflags_rec rscontrol(std::string_view file, bool required) {
  const std::string name(file);
  lput(logu(), {"reading <qvkcontrol> from |" + name + "|"});
  rsflags_rec sw;
  ints.progno = 1;
  ints.calcno = 1;
  ints.ipol = 0;
  ints.restadf = 0;
  ints.para = 0;
  rname.cstep = 0.01;
  std::istringstream in;
  if (const int err = read_input(name, in); err != 0) {
    if (!required) return sw;
    // Missing: "qvk_control missing"; there but unreadable: the reason.
    lput(std::cout, {"#rscontrol# cannot open file " + name});
    errex(err == ENOENT ? "qvk_control missing" : "cannot read " + name + ": " + input_reason(name, err));
  }
  numbered_lines src{in};
  std::string line;
  bool pending = false;  // `line` holds a line still to be examined as a key line
  bool ended = false;    // a $end line was met
  std::pair<std::string, int> progno_at, calcno_at;  // the lines of the last $progno and $calcno, with their numbers
  while (pending || src.next(line)) {
    pending = false;
    auto key = [&](std::string_view k) { return has_key(line, k); };
    if (key("$end")) {
      ended = true;
    } else if (key("$progno")) {
      ints.progno = key_int(name, line, src.lineno, "$progno");
      progno_at = {line, src.lineno};
      lput(logu(), {"** found progno key, progno = ", ints.progno});
    } else if (key("$calcno")) {
      ints.calcno = key_int(name, line, src.lineno, "$calcno");
      calcno_at = {line, src.lineno};
      lput(logu(), {"** found calcno key, calcno = ", ints.calcno});
    } else if (key("$ramanew") || key("$vroaew")) {
      const bool vroa = !key("$ramanew");
      const std::string_view k = vroa ? "$vroaew" : "$ramanew";
      const int n = key_int(name, line, src.lineno, k);
      if (n > mxomeg) refuse(name, "more than 10 frequencies after " + std::string(k), line, src.lineno);
      // $vroaew 0 asks for no optical activity.
      if (!vroa) ints.ipol = n;
      if (vroa && n > 0) ints.ipol = 1000 + n;
      if (n <= 0) continue;
      // The frequency line.  A key line in its place is no frequency line: it
      // means one static frequency (n = 1) and is examined as a key line.
      if (!src.next(line)) refuse(name, "the frequency line after " + std::string(k) + " is missing", "", src.lineno);
      if (line.find('$') != std::string::npos) {
        if (n != 1) refuse(name, "the frequency line after " + std::string(k) + " is missing", line, src.lineno);
        rname.omeg[0] = 0.0;
        pending = true;
        continue;
      }
      std::vector<ftarget> t;
      double w[mxomeg];
      for (int f = 0; f < n; ++f) t.emplace_back(&w[f]);
      if (lread(line, t, strict_rules) != io_ok)
        refuse(name, "fewer than " + std::to_string(n) + " frequencies after " + std::string(k), line, src.lineno);
      for (int f = 0; f < n; ++f) rname.omeg[static_cast<std::size_t>(f)] = w[f];
    } else if (key("$tempdirclean")) {
      sw.tempdirclean = 1;
    } else if (key("$logdirclean")) {
      sw.logdirclean = 1;
    } else if (key("$qvkfast")) {
      sw.qvkfast = true;
    } else if (key("$cstep")) {
      const double c = first_value<double>(name, after_key(line, "$cstep"), line, src.lineno, "$cstep");
      if (!(c > 0.0)) refuse(name, "the step length is not positive", line, src.lineno);
      rname.cstep = c;
    } else if (key("$numderiv")) {
      const int n = key_int(name, line, src.lineno, "$numderiv");
      if (n < 1 || n > 3) refuse(name, "$numderiv must be 1, 2 or 3", line, src.lineno);
      ints.nder = 2 * n;
    } else if (key("$lastqmatom")) {
      ints.lastqmatom = key_int(name, line, src.lineno, "$lastqmatom");
    } else if (key("$restadf")) {
      ints.restadf = key_int(name, line, src.lineno, "$restadf");
      if (!src.next(line)) break;
      chars.restadfname = line;
    } else if (key("$para")) {
      ints.para = 1;
    }
  }
  // A cut file (qvk refuses it too): its settings may be incomplete.
  if (!ended && required) refuse(name, "the file ends without a $end line", "", 0);
  // Numbers of the program and of its calculation type that the tables have
  // (another would run the steps of a different calculation).
  if (ints.progno < 1 || ints.progno > 5)
    refuse(name, "$progno " + std::to_string(ints.progno) + " is outside 1 to 5", progno_at.first, progno_at.second);
  if (const int n = ncalc(ints.progno); ints.calcno < 1 || ints.calcno > n)
    refuse(name,
           "$calcno " + std::to_string(ints.calcno) + " is no calculation type of " + prog_type(ints.progno) +
               " (1 to " + std::to_string(n) + ")",
           calcno_at.first, calcno_at.second);
  sw.sets = tensor_sets(ints.ipol);
  return sw;
}

normmode_rec rscontrol2(std::string_view file) {
  normmode_rec nm;
  const std::string name(file);
  std::istringstream in;
  if (read_input(name, in) != 0) return nm;
  const int natoms = ints.natoms;
  numbered_lines src{in};
  std::string line;
  // "$nummodes" with its count directly behind it (I4), or after blanks.
  auto count_text = [&](std::string_view l) -> std::string_view {
    for (std::size_t p = l.find("$nummodes"); p != std::string_view::npos; p = l.find("$nummodes", p + 1)) {
      const std::string_view rest = l.substr(p + 9);
      if (rest.empty() || rest[0] == ' ' || rest[0] == '=' || (rest[0] >= '0' && rest[0] <= '9')) return rest;
    }
    return "$";
  };
  auto value = [&](const std::string& word) {
    double v = 0.0;
    if (lread(word, {ftarget(&v)}, strict_rules) != io_ok) refuse(name, "a mode value does not read", line, src.lineno);
    return v;
  };
  while (src.next(line)) {
    const std::string_view rest = count_text(line);
    if (rest == "$") continue;
    int n = 0;
    if (lread(rest, {ftarget(&n)}, strict_rules) != io_ok) refuse(name, "no count after $nummodes", line, src.lineno);
    if (n < 0 || n > mxmodes) refuse(name, "the mode count must lie within 0 and 500", line, src.lineno);
    if (n > 0 && natoms > mxmatoms) refuse(name, "a normal-mode run holds at most 500 atoms", line, src.lineno);
    nm = normmode_rec{};
    nm.nmodes = n;
    nm.nmrun = n != 0 ? 1 : 0;
    nm.freq.assign(static_cast<std::size_t>(n), 0.0);
    if (n > 0) nm.vec.resize(n, 3 * std::max(natoms, 1));
    bool ended = false;
    for (int m = 1; m <= n && !ended; ++m) {
      if (!src.next(line)) {
        ended = true;
        break;
      }
      auto w = split(line, 12);
      nm.freq[static_cast<std::size_t>(m - 1)] = value(w[0]);
      if (natoms >= 1)
        for (int k = 1; k <= 3; ++k) nm.vec(m, k) = value(w[static_cast<std::size_t>(k)]);
      for (int a = 2; a <= natoms; ++a) {
        if (!src.next(line)) {
          ended = true;
          break;
        }
        w = split(line, 12);
        for (int k = 1; k <= 3; ++k) nm.vec(m, 3 * (a - 1) + k) = value(w[static_cast<std::size_t>(k - 1)]);
      }
    }
    if (ended) break;
  }
  return nm;
}

}  // namespace qvk::dc
