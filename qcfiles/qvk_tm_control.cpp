// The Turbomole control file reader: one pass over the data groups up to the
// first "$end" line, the first matching test acting on each line.  Groups
// named with a trailing blank ("$symmetry ") match as whole keys (followed
// by a blank, "=" or the end of the line); the others are found as they
// stand anywhere in the line.  "$coord" is the first word of its line: where
// the atoms stand is decided by tm_coord_of (qvk_tm_coord).
#include "qcfiles/qvk_tm_control.h"

#include <filesystem>
#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_tm_coord.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

constexpr std::string_view routine = "read_tm_ctrl";

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

// The line after a group line, which belongs to the group.
const std::string& next_line(scan_rec& scan, std::string_view group) {
  if (!scan_next(scan)) scan_fail(scan, routine, "Missing the line after " + std::string(group));
  return scan.line;
}

// The laser frequencies after "$scfinstab dynpol": the line after the group
// line, and every further line up to the next one that holds a "$" (the
// rewriter for the single points writes one frequency per line).  At most
// ten values; more is fatal.  The group's last line stays current.
std::string frequency_lines(scan_rec& scan) {
  std::string text = next_line(scan, "$scfinstab dynpol");
  while (scan.lineno < static_cast<int>(scan.lines.size()) && !contains(scan.lines[scan.lineno], "$")) {
    scan_next(scan);
    text += "\n" + scan.line;
  }
  constexpr double unset = -1.0e300;  // an eleventh value replaces it
  double v[11];
  for (double& x : v) x = unset;
  read_fault fault;
  if (lread(text, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]}, strict_rules,
            &fault) == io_nonfinite)
    scan_fail(scan, routine,
              "Laser frequency " + std::to_string(fault.target + 1) + " after $scfinstab dynpol is not a finite number");
  if (v[10] != unset)
    scan_fail(scan, routine, "More than 10 frequencies after $scfinstab dynpol");
  return text;
}

// The atoms: the "$coord" group held in control itself, as Turbomole reads
// it, or the file its "$coord" line names.  A coord file beside an inline
// group is not the structure, and a note says so.
void coord_of_control(tm_ctrl_rec& tm, const scan_rec& scan) {
  const tm_coord_rec src = tm_coord_of(scan, routine);
  tm.coord_inline = src.inline_group;
  if (src.lineno == 0) return;
  if (!src.inline_group) {
    tm.coordfile = src.file;
    return;
  }
  tm.coordfile = scan.file;
  const fs::path beside = fs::path(scan.file).parent_path() / "coord";
  std::error_code ec;
  if (fs::exists(beside, ec)) {
    serror(routine, 0,
           scan.file + " holds its own $coord group (line " + std::to_string(src.lineno) +
               "): QVK reads the atoms##there, as Turbomole does, and not from the file " + beside.string() +
               " beside it.");
  }
}

}  // namespace

void read_tm_ctrl(tm_ctrl_rec& tm) {
  scan_rec scan;
  scan_require(scan, trim(tm.controlfile), routine);

  bool ridft = false;  // a "$ridft" group was met
  bool end = false;
  while (scan_next(scan)) {
    const std::string_view line = scan.line;
    if (contains(line, "$end")) {
      end = true;
      break;
    }
    if (has_key(line, "$symmetry ")) {
      std::string s(trim_right(columns(line, 11, static_cast<int>(line.size()))).substr(0, 3));
      s = std::string(trim_right(s));
      lower(s);
      tm.symmetry = s;
    } else if (has_key(line, "$scfconv ")) {
      tm.scfconv = string2integer(line);
    } else if (has_key(line, "$scftol ")) {
      double v = 0.0;
      if (lread(columns(line, 8, static_cast<int>(line.size())), {&v}, strict_rules) != io_ok)
        scan_fail(scan, routine, "Cannot read the value of $scftol");
      tm.scftol = v;
    } else if (has_key(line, "$rpaconv ")) {
      tm.rpaconv = string2integer(line);
    } else if (is_coord_line(line)) {
      // where the atoms stand: tm_coord_of below
    } else if (contains(line, "$scfinstab") && contains(line, "dynpol")) {
      tm.dynfreq = getdfreq(frequency_lines(scan));
    } else if (contains(line, "$soes")) {
      tm.soes = string2integer(next_line(scan, "$soes"));
    } else if (contains(line, "$scfinstab") && contains(line, "rpas")) {
      tm.exspin = 1, tm.extype = "rpa";
    } else if (contains(line, "$scfinstab") && contains(line, "ciss")) {
      tm.exspin = 1, tm.extype = "cis";
    } else if (contains(line, "$scfinstab") && contains(line, "rpat")) {
      tm.exspin = 3, tm.extype = "rpa";
    } else if (contains(line, "$scfinstab") && contains(line, "cist")) {
      tm.exspin = 3, tm.extype = "cis";
    } else if (contains(line, "$exopt")) {
      int v = 0;
      if (lread(columns(line, 7, static_cast<int>(line.size())), {&v}) != io_ok)
        scan_fail(scan, routine, "Cannot read the value of $exopt");
      tm.exopt = v;
    } else if (has_key(line, "$ridft ")) {
      ridft = true;
      tm.calcno = 2;
    } else if (tm.calcno != 7 && has_key(line, "$cbas ")) {
      tm.calcno = 3;
    } else if (has_key(line, "$ricc2 ")) {
      tm.calcno = 7;
    } else if (contains(line, "$traloop")) {
      tm.calcno = 4;
    }
  }
  if (!end) scan_fail(scan, routine, "The Turbomole control file ends without a $end line");
  coord_of_control(tm, scan);
  // Excited states override every other calculation type.
  if (tm.soes > 0) tm.calcno = ridft ? 6 : 5;
}

void print_tm_ctrl(const tm_ctrl_rec& tm, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  fput(os, "(/,A)", {" s-vorlap essentials from turbomole control file:"});
  fput(os, "(A16,I3)", {" calc. type # = ", tm.calcno});
  fput(os, "(A16,I3)", {" # Raman ex.w.= ", tm.ramanew});
  fput(os, "(A16,I3)", {" # VROA ex.w.= ", tm.vroaew});
  fput(os, "(A16,I3)", {" scfconv      = ", tm.scfconv});
  fput(os, "(A16,A3)", {" symmetry     = ", fixed_width(tm.symmetry, 3)});
  fput(os, "(A16,A)", {" coord file   = ", trim_right(tm.coordfile)});
}

}  // namespace qvk
