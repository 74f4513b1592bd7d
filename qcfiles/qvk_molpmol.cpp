// qvk_molpmol: reader of the Molpro input.

#include "qcfiles/qvk_molpmol.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {
namespace {

// The line without leading and trailing blanks.
std::string_view stripped(const std::string& line) { return trim(line); }

// Blank, or the closing line "}": the end of the atoms of a block.
bool ends_atoms(std::string_view t) {
  const std::string_view head = columns(t, 1, 10);
  return is_blank(head) || trim(head) == "}";
}

std::string lowered(std::string_view text) {
  std::string s(text);
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A unit statement of Molpro ("bohr" or "angstrom", any letter case)
// alone in `text` (blanks and commas around it, a "!" comment after it);
// empty when `text` is none.
std::string unit_word(std::string_view text) {
  text = text.substr(0, text.find('!'));
  const auto b = text.find_first_not_of(" \t,");
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t,");
  const std::string word(text.substr(b, e - b + 1));
  const std::string lower = lowered(word);
  return lower == "bohr" || lower == "angstrom" ? word : std::string();
}

}  // namespace

void read_molp_coord(molecule_t& molecule) {
  // Read first: an input that is refused gets no backup, so the backup
  // made later is the one the user corrected.
  rwmolpmol(molecule, "molpro.in");
  bfile("molpro.in");
}

void rwmolpmol(molecule_t& molecule, std::string_view file) {
  constexpr std::string_view routine = "rwmolpmol";
  molecule.clear();
  scan_rec scan;
  scan_require(scan, file, routine);

  int count = 0;       // the count of the last block read
  int count_line = 0;  // where it stands
  // A block's atoms must match its count.
  auto check_count = [&]() {
    if (static_cast<int>(molecule.size()) == count) return;
    scan.lineno = count_line;
    scan_fail(scan, routine,
              "The geometry block announces " + std::to_string(count) + " atoms but holds " +
                  std::to_string(molecule.size()) + " atom lines");
  };

  // Molpro takes the geometry in bohr when a "bohr" statement stands in
  // front of it ("angstrom" sets it back); QVK and the step inputs of qvkdc
  // take the atoms in Angstrom.
  std::string unit;        // the unit statement in force
  int unit_line = 0;       // where it stands
  std::string block_unit;  // the one in force for the block read
  int block_unit_line = 0;
  const auto statements = [&](std::string_view text) {
    for (std::size_t b = 0; b <= text.size();) {
      const std::size_t e = std::min(text.find(';', b), text.size());
      if (const std::string w = unit_word(text.substr(b, e - b)); !w.empty()) {
        unit = w;
        unit_line = scan.lineno;
      }
      b = e + 1;
    }
  };

  while (scan_next(scan)) {
    const std::size_t at = scan.line.find("geometry");
    statements(std::string_view(scan.line).substr(0, at));
    if (at == std::string::npos) continue;
    if (!scan_next(scan)) break;
    const std::string_view cline = stripped(scan.line);
    if (is_blank(columns(cline, 1, 10))) {
      lput(std::cout, {"No total number of atoms found"});
      continue;
    }
    int n = 0;
    if (lread(cline, {&n}) != io_ok || n < 0) {
      const std::string w = unit_word(cline.substr(0, cline.find(';')));
      if (!w.empty())
        refuse_unit(scan, static_cast<std::size_t>(scan.lineno), routine,
                    "\"" + w + "\" stands where QVK reads the number of atoms: remove it; the line after the "
                    "geometry line holds the count, and the atoms are in Angstrom");
      scan_fail(scan, routine, "Cannot read the number of atoms from the line:##" + scan.line);
    }
    count = n;
    count_line = scan.lineno;
    block_unit = unit;
    block_unit_line = unit_line;
    molecule.clear();
    if (!scan_next(scan)) break;  // the title line

    while (scan_next(scan)) {
      const std::string_view t = stripped(scan.line);
      if (ends_atoms(t)) break;
      const auto c1 = t.find(',');
      const auto c2 = c1 == std::string_view::npos ? c1 : t.find(',', c1 + 1);
      const auto c3 = c2 == std::string_view::npos ? c2 : t.find(',', c2 + 1);
      if (c3 == std::string_view::npos)
        scan_fail(scan, routine, "An atom line needs a label and three coordinates separated by commas:##" + scan.line);
      const std::string_view fields[3] = {t.substr(c1 + 1, c2 - c1 - 1), t.substr(c2 + 1, c3 - c2 - 1),
                                          t.substr(c3 + 1)};
      std::array<double, 3> xyz{};
      for (int k = 0; k < 3; ++k) {
        if (lread(fields[k], {&xyz[k]}, strict_rules) != io_ok)
          scan_fail(scan, routine, "Cannot read three coordinates from the line:##" + scan.line);
        check_coordinates(scan, routine, {xyz[k]});
        xyz[k] *= ang2bohr;
      }
      const std::string_view label = t.substr(0, c1);
      std::string_view element = label;
      while (!element.empty() && element.back() >= '0' && element.back() <= '9') element.remove_suffix(1);
      element = element.substr(0, std::min<std::size_t>(2, element.size()));
      molecule.push_back(make_atom(element, xyz, trim(label), scan, routine));
    }
    check_count();
  }
  check_count();
  if (!molecule.empty() && lowered(block_unit) == "bohr")
    refuse_unit(scan, static_cast<std::size_t>(block_unit_line), routine,
                "QVK reads the geometry in Angstrom and does not follow \"" + block_unit +
                    "\": write the atoms in Angstrom and remove \"" + block_unit + "\"");
  require_atoms(molecule, scan, routine);
}

}  // namespace qvk
