/*
 * Reads and writes the geometry block of a Molpro input held as a list of lines.
 * molp_geometry_line finds the last "geometry" line whose next line holds a non-blank count, and
 * all three entry points start from that index. rmolp only checks the count against the lines
 * after the title. rmolpcoord parses each label,x,y,z line into bohr coordinates and the integer
 * label_charge gives for the label. wmolp copies molpro.in to molpslave.in with the natoms lines
 * after the title replaced by the given coordinates in Angstrom.
 */
#include "dc/slave/rwmolp.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

// Strips leading blanks only; an all-blank line gives an empty view, not the original.
std::string_view lstrip(std::string_view t) {
  const auto b = t.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : t.substr(b);
}

bool list_end(std::string_view line) {
  const std::string_view t = lstrip(line);
  const std::string_view head = cols(t, 1, 10);
  // A block ends at a line whose first 10 columns, after leading blanks, are blank or hold only a
  // "}" in the first: "  }" ends it, "}," does not.
  return blank(head) || (head[0] == '}' && blank(head.substr(1)));
}

// The block's count from the line after a geometry line; false when that
// line is blank in its first 10 columns (after its leading blanks).
bool count_line(const std::string& line, int& n, bool& readable) {
  const std::string_view t = lstrip(line);
  if (blank(cols(t, 1, 10))) return false;
  // readable is set only for a non-blank line, and a negative count reads as unreadable while the
  // function still returns true, so the caller still takes the block.
  readable = free_int(t, n) && n >= 0;
  return true;
}

std::string used(std::string_view text) { return std::string(text.substr(0, static_cast<std::size_t>(llen(text)))); }

}  // namespace

int molp_geometry_line(const std::vector<std::string>& lines) {
  // Every block that qualifies overwrites found, so the last one in the file wins.
  int found = -1;
  std::size_t i = 0;
  while (i < lines.size()) {
    // A "geometry" on the final line has no count line after it and is passed over.
    if (!contains(lines[i], "geometry") || i + 1 >= lines.size()) {
      ++i;
      continue;
    }
    int n = 0;
    bool readable = false;
    if (!count_line(lines[i + 1], n, readable)) {
      // Skips the blank count line as well; a title is never looked at here.
      i += 2;
      continue;
    }
    // Scanning resumes at the list-end line, so a "geometry" inside atom lines is not taken for a
    // new block; e.g. geometry at 0, count at 1, title at 2, atoms at 3 to 5 and "}" at 6 give
    // found 0, and the scan goes on from 6.
    found = static_cast<int>(i);
    i += 3;  // behind the title line
    while (i < lines.size() && !list_end(lines[i])) ++i;
  }
  return found;
}

void rmolp(std::string_view file, int& natoms) {
  outscan s;
  // An unreadable file is reported on standard output but is not fatal, and natoms keeps its
  // value.
  if (!scan_file(s, file)) {
    lput(std::cout, {});
    lput(std::cout, {"ERROR: rmolp: Could not open molpro input file " + std::string(file)});
    lput(std::cout, {});
    return;
  }
  const int g = molp_geometry_line(s.lines);
  if (g < 0) return;
  int n = 0;
  bool readable = false;
  // The return value is not needed, because molp_geometry_line only takes a block whose count line
  // is non-blank.
  count_line(s.lines[static_cast<std::size_t>(g) + 1], n, readable);
  if (!readable) {
    errex("rmolp: cannot read the atom count from line " + std::to_string(g + 2) + " of " + std::string(file));
  }
  // Each atom takes a line after the title: a count beyond the lines left
  // would size the slave's arrays from nothing the file holds.
  const std::size_t left = s.lines.size() - std::min(s.lines.size(), static_cast<std::size_t>(g) + 3);
  // E.g. 7 lines with the geometry line at index 0 leave 7 - 3 = 4 lines, so a count of 5 is
  // fatal; the min keeps left at 0 instead of wrapping when the title lies past the end.
  if (static_cast<std::size_t>(n) > left) {
    errex("rmolp: line " + std::to_string(g + 2) + " of " + std::string(file) + " announces " + std::to_string(n) +
          " atoms, but only " + std::to_string(left) + " lines follow the title");
  }
  natoms = n;
}

void rmolpcoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ilab) {
  const std::string name(file.substr(0, static_cast<std::size_t>(slen(file))));
  lput(logu(), {"** rmolpcoord: looking for molpro input file:"});
  lput(logu(), {"|" + name + "|"});
  if (!std::filesystem::exists(name)) {
    lput(logu(), {"** rmolpcoord: molpro input file not found!"});
    logu().flush();
    errex("** rmolpcoord: molpro input file not found");
  }
  outscan s;
  if (!scan_file(s, name)) errex("rmolpcoord: cannot read " + name);
  const int g = molp_geometry_line(s.lines);
  if (g < 0) return;
  // On entry the caller's natoms is the room of co and ilab; it is overwritten only at the end,
  // once the count matches.
  const int room = natoms;
  int n = 0;
  bool readable = false;
  count_line(s.lines[static_cast<std::size_t>(g) + 1], n, readable);
  if (!readable) errex("rmolpcoord: cannot read the atom count from line " + std::to_string(g + 2) + " of " + name);
  int j = 0;
  // Atom lines run from just after the title to the list end or the end of the file, whatever the
  // count says; the count is compared only after the loop.
  for (std::size_t i = static_cast<std::size_t>(g) + 3; i < s.lines.size() && !list_end(s.lines[i]); ++i) {
    const std::string_view t = lstrip(s.lines[i]);
    // Checked before parsing, so a block longer than the room, the labels or the coordinates is
    // fatal before anything is written past them.
    if (j >= room || static_cast<std::size_t>(j) >= ilab.size() || co.size() < 3 * static_cast<std::size_t>(j) + 3) {
      errex("rmolpcoord: more atoms in " + name + " than the " + std::to_string(room) + " expected");
    }
    const auto c1 = t.find(',');
    // Each later comma is searched only when the earlier one exists, so a single npos carries
    // through to c3 and the test below catches any line with fewer than three commas.
    const auto c2 = c1 == std::string_view::npos ? c1 : t.find(',', c1 + 1);
    const auto c3 = c2 == std::string_view::npos ? c2 : t.find(',', c2 + 1);
    double xyz[3] = {};
    if (c3 == std::string_view::npos || !free_real(t.substr(c1 + 1, c2 - c1 - 1), xyz[0]) ||
        !free_real(t.substr(c2 + 1, c3 - c2 - 1), xyz[1]) || !free_real(t.substr(c3 + 1), xyz[2])) {
      errex("rmolpcoord: line " + std::to_string(i + 1) + " of " + name + " is no atom line label,x,y,z");
    }
    // Stored as x,y,z triples starting at 3j and converted from Angstrom to bohr.
    for (int c = 0; c < 3; ++c) co[3 * static_cast<std::size_t>(j) + static_cast<std::size_t>(c)] = xyz[c] * ang2bohr;
    std::string_view label = t.substr(0, c1);
    while (!label.empty() && label.back() >= '0' && label.back() <= '9') label.remove_suffix(1);
    ilab[static_cast<std::size_t>(j)] =
        label_charge(label.substr(0, std::min<std::size_t>(2, label.size())), name, i + 1, "rmolpcoord");
    ++j;
  }
  // Fewer or more atom lines than the count is fatal, so on return natoms matches the lines that
  // were read.
  if (j != n) {
    errex("rmolpcoord: the geometry block of " + name + " counts " + std::to_string(n) + " atoms but holds " +
          std::to_string(j) + " atom lines");
  }
  natoms = n;
}

void wmolp(std::string_view dir, int natoms, std::span<const int> ilab, std::span<const double> co) {
  const std::string d = used(dir);
  const std::string in = d + "/molpro.in";
  const std::string out = d + "/molpslave.in";
  // The spans must hold natoms labels and 3 natoms coordinates before any output is built.
  need_room(ilab.size(), static_cast<std::size_t>(natoms), "wmolp");
  need_room(co.size(), 3 * static_cast<std::size_t>(natoms), "wmolp");
  outscan s;
  if (!scan_file(s, in)) errex("wmolp: cannot read " + in);
  for (std::size_t i = 0; i < s.lines.size(); ++i) lput(logu(), {"i =", static_cast<int>(i + 1), s.lines[i]});
  const int g = molp_geometry_line(s.lines);
  // Unlike the readers, a missing block is fatal here because there is nothing to replace.
  if (g < 0) errex("wmolp: " + in + " holds no geometry block with an atom count");
  const std::size_t igeom = static_cast<std::size_t>(g);
  lput(logu(), {"igeom = ", g + 1});
  lput(logu(), {"iend = ", static_cast<int>(s.lines.size())});
  logu().flush();
  const std::size_t tail = igeom + 3 + static_cast<std::size_t>(natoms);
  if (tail > s.lines.size()) errex("wmolp: " + in + " ends before its " + std::to_string(natoms) + " atom lines");
  std::string text;
  for (std::size_t i = 0; i < igeom + 3; ++i) text += trimmed_line(s.lines[i]) + "\n";
  for (int a = 0; a < natoms; ++a) {
    const std::size_t k = 3 * static_cast<std::size_t>(a);
    // One line per atom: the two-character symbol from find_element and three fixed-point
    // coordinates with 12 decimals, converted back from bohr to Angstrom.
    text +=
        fwrite("(A2,',',F18.12,',',F18.12,',',F18.12)", {find_element(ilab[static_cast<std::size_t>(a)]),
                                                         co[k] * bohr2ang, co[k + 1] * bohr2ang, co[k + 2] * bohr2ang});
  }
  for (std::size_t i = tail; i < s.lines.size(); ++i) text += trimmed_line(s.lines[i]) + "\n";
  text += "\n";
  write_or_stop(out, text, "wmolp");
}

}  // namespace qvk::dc
