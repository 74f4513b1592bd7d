// qvk_tm_coord: the "$coord" line of a Turbomole control file and of a
// coord file as QVK follows or refuses it, and the move of the atoms into
// "coord" for the single points.

#include "qcfiles/qvk_tm_coord.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

// The line after the "$coord" group that begins at line index `first`
// (0-based): the next line whose first character is "$", or the end.
std::size_t group_end(const std::vector<std::string>& lines, std::size_t first) {
  std::size_t end = first + 1;
  while (end < lines.size() && (lines[end].empty() || lines[end][0] != '$')) ++end;
  return end;
}

// The file's content, or nullopt when it cannot be read.
std::optional<std::string> content(const std::string& file) {
  text_file tf;
  if (!text_open(tf, file)) return std::nullopt;
  return tf.text;
}

}  // namespace

std::string follow_coord_line(const scan_rec& scan, std::size_t lineno, std::string_view routine) {
  const coord_line_rec v = coord_line_verdict(scan.lines[lineno - 1]);
  if (!v.fault.empty()) refuse_unit(scan, lineno, routine, v.fault);
  return v.file;
}

tm_coord_rec tm_coord_of(const scan_rec& control, std::string_view routine) {
  tm_coord_rec r;
  for (std::size_t k = 0; k < control.lines.size(); ++k) {
    const std::string& line = control.lines[k];
    if (line.find("$end") != std::string::npos) break;
    if (!is_coord_line(line)) continue;
    if (r.lineno > 0) {
      refuse_unit(control, k + 1, routine,
                  "a second \"$coord\" line (the first is line " + std::to_string(r.lineno) +
                      "): QVK follows one; remove the other");
    }
    const std::string file = follow_coord_line(control, k + 1, routine);
    r.lineno = static_cast<int>(k + 1);
    r.inline_group = file.empty();
    if (!file.empty()) r.file = file;
  }
  return r;
}

bool at_coord(const tm_coord_rec& src) { return !src.inline_group && fs::path(src.file).lexically_normal() == "coord"; }

std::string tm_coord_text(const molecule_t& molecule) {
  std::string text = "$coord\n";
  for (const atom_rec& atom : molecule) {
    std::string symbol = atom.symbol;  // left-aligned in its two columns, as Turbomole writes it
    if (symbol.size() < 2) symbol.resize(2, ' ');
    text += fwrite("(3F18.10,5X,A2)", {atom.cartcoord[0], atom.cartcoord[1], atom.cartcoord[2], symbol});
  }
  return text + "$end\n";
}

void place_tm_coord(tm_ctrl_rec& tm, const molecule_t* turned) {
  constexpr std::string_view routine = "place_tm_coord";
  const std::string control(trim(tm.controlfile));
  scan_rec cscan;
  scan_require(cscan, control, routine);
  const tm_coord_rec src = tm_coord_of(cscan, routine);
  const bool in_coord = at_coord(src);
  if (in_coord && turned == nullptr) return;

  // What coord is to hold: the structure given, or the group QVK reads, line by line.
  std::string text;
  if (turned != nullptr) {
    text = tm_coord_text(*turned);
  } else {
    scan_rec gscan;
    std::size_t first = 0;
    if (src.inline_group) {
      gscan = cscan;
      first = static_cast<std::size_t>(src.lineno - 1);
    } else {
      scan_require(gscan, src.file, routine);
      while (first < gscan.lines.size() && !is_coord_line(gscan.lines[first])) ++first;
      if (first == gscan.lines.size()) scan_fail(gscan, routine, "No $coord data group in file " + gscan.file);
    }
    const std::size_t end = group_end(gscan.lines, first);
    for (std::size_t k = first; k < end; ++k) text += gscan.lines[k] + "\n";
    text += "$end\n";
  }

  const std::optional<std::string> old = content("coord");
  if (old != text) {
    if (old && !in_coord) {
      // coord does not hold the atoms QVK reads: it is kept whole, or nothing changes.
      std::error_code ec;
      if (fs::exists(fs::symlink_status("coord.bak", ec)) && content("coord.bak") != old) {
        serror(routine, 2,
               "The file coord does not hold the atoms that QVK reads (" +
                   (src.inline_group ? "the $coord group of " + control : src.file) +
                   "),##and coord.bak, where QVK would keep it, holds another text:##"
                   "move coord or coord.bak away, then run qvkdefine again.");
        qvk_stop(1);
      }
    }
    if (old) bfile("coord");
    write_file_replace("coord", text, routine);
  }
  if (!in_coord) {
    bfile(control);
    std::vector<std::string> lines = cscan.lines;
    const auto first = static_cast<std::size_t>(src.lineno - 1);
    const std::size_t end = src.inline_group ? group_end(lines, first) : first + 1;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first + 1),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    lines[first] = "$coord    file=coord";
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    write_file_replace(control, all, routine);
    std::cout << " The atoms of "
              << (src.inline_group ? "the $coord group in " + control : src.file + " (named by " + control + ")")
              << " are now in the file coord,\n named by \"$coord    file=coord\" in " << control << " (line "
              << src.lineno << "): every single point\n writes its displaced structure there.\n";
  }
  tm.coordfile = "coord";
  tm.coord_inline = false;
}

}  // namespace qvk
