// qvk_gaussmol: reader of the Gaussian input and the NoSymm rewrite.

#include "qcfiles/qvk_gaussmol.h"

#include <string>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_gaussroute.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

void read_gauss_coord(molecule_t& molecule) {
  // Read first: an input that is refused gets no backup, so the backup
  // made later is the one the user corrected.
  rwgaussmol(molecule, "gaussian.com");
  bfile("gaussian.com");
}

void rwgaussmol(molecule_t& molecule, std::string_view file) {
  constexpr std::string_view routine = "rwgaussmol";
  molecule.clear();
  scan_rec scan;
  scan_require(scan, file, routine);

  // The readers and the step inputs of qvkdc take the atoms in Angstrom.
  refuse_unit(scan, gauss_units_refusal(scan.lines), routine);

  // Header: the count of blank lines restarts at every route line and ends
  // with the second blank line after the last one.
  int nblank = 0;
  while (nblank < 2 && scan_next(scan)) {
    const std::string_view head = columns(scan.line, 1, 10);
    if (head.find('#') != std::string_view::npos)
      nblank = 0;
    else if (is_blank(head))
      ++nblank;
  }
  if (nblank < 2 || !scan_next(scan)) require_atoms(molecule, scan, routine);  // no charge line

  while (scan_next(scan) && !is_blank(columns(scan.line, 1, 10))) {
    std::string sym;
    double x = 0.0, y = 0.0, z = 0.0;
    if (lread(scan.line, {ftarget(&sym, 2), &x, &y, &z}, strict_rules) != io_ok || is_blank(sym))
      scan_fail(scan, routine, "Cannot read an element symbol and three coordinates from the line:##" + scan.line);
    check_coordinates(scan, routine, {x, y, z});
    molecule.push_back(make_atom(sym, {x * ang2bohr, y * ang2bohr, z * ang2bohr}, trim(sym), scan, routine));
  }
  require_atoms(molecule, scan, routine);
}

bool gauss_route_has_force(std::string_view file) {
  scan_rec scan;
  scan_require(scan, file, "gauss_route_has_force");
  return find_gauss_keyword(scan.lines, "Force").found();
}

void check_gauss_nosymm(std::string_view file) {
  constexpr std::string_view routine = "check_gauss_nosymm";
  scan_rec scan;
  scan_require(scan, file, routine);
  if (scan.lines.empty()) {
    serror(routine, 2, "File " + scan.file + " is empty");
    qvk_stop(1);
  }
  const auto words = split(scan.lines[0], 20);
  std::string route = "#";
  for (int k = 1; k < 20; ++k) {
    const std::string& w = words[k];
    if (w.empty() || w.find("symm") != std::string::npos || w.find("Symm") != std::string::npos) continue;
    route += " " + w;
  }
  route += " NoSymm";
  scan.lines[0] = route;

  std::string text;
  for (const std::string& line : scan.lines) {
    const auto last = line.find_last_not_of(' ');
    text += (last == std::string::npos ? std::string() : line.substr(0, last + 1)) + "\n";
  }
  write_file_replace(scan.file, text, routine);
}

}  // namespace qvk
