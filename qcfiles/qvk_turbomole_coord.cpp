// qvk_turbomole, coord file: reading the "$coord" group into `molecule` and
// writing a molecule in the same layout.

#include <cerrno>
#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_tm_coord.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

// Clears `molecule` first, finds the first line that is_coord_line accepts, then reads atom lines
// until one begins with "$"; every failure on the way stops the program.
void read_tm_coord(std::string_view file, molecule_t& molecule) {
  constexpr std::string_view routine = "read_tm_coord";
  molecule.clear();
  scan_rec scan;
  if (!scan_open(scan, file)) {
    say_cannot_read(file, errno);
    serror(routine, 2, "Error while reading file 'coord'.##Cannot open file: " + std::string(file));
    qvk_stop(1);
  }

  bool found = false;
  while (scan_next(scan)) {
    if (is_coord_line(scan.line)) {
      found = true;
      break;
    }
  }
  if (!found) {
    serror(routine, 2, "No $coord data group in file " + scan.file);
    qvk_stop(1);
  }
  // The returned name is dropped: the call only stops on a "$coord" line QVK refuses, and the
  // atoms are always read from the lines after it in this same file.
  follow_coord_line(scan, static_cast<std::size_t>(scan.lineno), routine);

  const int group_line = scan.lineno;
  bool closed = false;
  while (scan_next(scan)) {
    // Only a "$" in the first column closes the group; an indented "$" line is read as an atom
    // line.
    if (!scan.line.empty() && scan.line[0] == '$') {
      closed = true;
      break;
    }
    if (is_blank(scan.line)) continue;
    double x = 0.0, y = 0.0, z = 0.0;
    std::string sym;
    // A line whose read succeeds but leaves a blank symbol fails like an unreadable one.
    if (lread(scan.line, {&x, &y, &z, ftarget(&sym, 2)}, strict_rules) != io_ok || is_blank(sym))
      scan_fail(scan, routine, "Cannot read three coordinates and an element symbol from the line:##" + scan.line);
    check_coordinates(scan, routine, {x, y, z});
    // `sym` goes to make_atom as read; `shown` is its trimmed upper-case copy.
    std::string shown(trim(sym));
    upper(shown);
    molecule.push_back(make_atom(sym, {x, y, z}, shown, scan, routine));
    // `i` is the 1-based number of the atom just added; I2 has room for two digits, so from atom
    // 100 on I0 prints every digit.
    const int i = static_cast<int>(molecule.size());
    if (molecule.back().nucl_charge == 0)
      fput(std::cout, i < 100 ? "(A,I2,A)" : "(A,I0,A)", {" Found dummy atom (atom No.", i, ")"});
  }
  if (!closed) {
    scan.lineno = group_line;
    scan_fail(scan, routine, "The $coord data group is not closed by a line beginning with \"$\"");
  }
  // An empty group, for example "$coord" directly followed by "$end", gets past the loop and is
  // refused here.
  require_atoms(molecule, scan, routine);
}

void write_tm_coord(std::string_view file, const molecule_t& molecule) {
  write_file_replace(std::string(file), tm_coord_text(molecule), "write_tm_coord");
}

}  // namespace qvk
