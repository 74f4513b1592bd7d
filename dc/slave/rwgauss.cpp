/*
 * Reads and writes Gaussian input decks. gauss_charge_line locates the charge and multiplicity
 * line, and the atom lines follow it up to the first line that is blank in columns 1-10. rgauss
 * counts those lines, rgausscoord reads them as bohr coordinates and nuclear charges, and wgauss
 * writes force.com with exactly natoms new atom lines in place of the old ones. wgausspol replaces
 * the route's Force keyword with a Polar job and appends the frequencies taken from ints.ipol and
 * rname.omeg.
 */
#include "dc/slave/rwgauss.h"

#include <algorithm>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_state.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_gaussroute.h"

namespace qvk::dc {

namespace {

std::string used(std::string_view text) { return std::string(text.substr(0, static_cast<std::size_t>(llen(text)))); }

bool atoms_end(const std::string& line) { return blank(cols(line, 1, 10)); }

// Lines shorter than 80 columns are padded with blanks; longer ones pass unchanged.
std::string pad80(const std::string& line) {
  return line.size() >= 80 ? line : line + std::string(80 - line.size(), ' ');
}

}  // namespace

int gauss_charge_line(const std::vector<std::string>& lines) {
  int nblank = 0;
  // Take the lines %chk, #p Force, blank, title, blank, 0 1: the # line resets the count, the
  // blanks at indices 2 and 4 bring it to 2, and index 5 is returned. A second blank that is the
  // last line gives -1.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view head = cols(lines[i], 1, 10);
    if (head.find('#') != std::string_view::npos) {
      nblank = 0;
    } else if (blank(head)) {
      ++nblank;
    }
    if (nblank == 2) return i + 1 < lines.size() ? static_cast<int>(i + 1) : -1;
  }
  return -1;
}

void rgauss(std::string_view file, int& natoms) {
  natoms = 0;
  outscan s;
  if (!scan_file(s, file)) return;
  const int c = gauss_charge_line(s.lines);
  if (c < 0) return;
  // Counting starts on the line after the charge line; a missing charge line or an unreadable file
  // leaves 0.
  for (std::size_t i = static_cast<std::size_t>(c) + 1; i < s.lines.size() && !atoms_end(s.lines[i]); ++i) ++natoms;
}

void rgausscoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ilab) {
  // natoms gives the room on entry; it is then counted up from 0, and stays 0 when no charge line
  // is found.
  const int room = natoms;
  natoms = 0;
  outscan s;
  if (!scan_file(s, file)) errex("rgausscoord: cannot read " + std::string(file));
  stop_on_refusal(file, gauss_units_refusal(s.lines), "rgausscoord");
  const int c = gauss_charge_line(s.lines);
  if (c < 0) return;
  for (std::size_t i = static_cast<std::size_t>(c) + 1; i < s.lines.size() && !atoms_end(s.lines[i]); ++i) {
    const std::string& line = s.lines[i];
    // Room is checked before each atom, so the first atom beyond room, ilab or co ends the slave
    // before anything is stored for it.
    if (natoms >= room || ilab.size() <= static_cast<std::size_t>(natoms) ||
        co.size() < 3 * static_cast<std::size_t>(natoms) + 3) {
      errex("rgausscoord: more atoms in " + std::string(file) + " than the " + std::to_string(room) + " expected");
    }
    std::string label;
    double x = 0.0, y = 0.0, z = 0.0;
    if (lread(line, {ftarget(&label, 2), &x, &y, &z}, strict_rules) != io_ok) {
      errex("rgausscoord: cannot read a label and three coordinates from line " + std::to_string(i + 1) + " of " +
            std::string(file));
    }
    const std::size_t k = 3 * static_cast<std::size_t>(natoms);
    // The coordinates are read as Angstrom and scaled to bohr.
    co[k] = x * ang2bohr;
    co[k + 1] = y * ang2bohr;
    co[k + 2] = z * ang2bohr;
    ilab[static_cast<std::size_t>(natoms)] = label_charge(label, file, i + 1, "rgausscoord");
    ++natoms;
  }
}

void wgauss(std::string_view dir, int natoms, std::span<const int> ilab, std::span<const double> co) {
  const std::string d = used(dir);
  const std::string in = d + "/gaussian.com";
  const std::string out = d + "/force.com";
  need_room(ilab.size(), static_cast<std::size_t>(natoms), "wgauss");
  need_room(co.size(), 3 * static_cast<std::size_t>(natoms), "wgauss");
  outscan s;
  if (!scan_file(s, in)) errex("wgauss: cannot read " + in);
  const int c = gauss_charge_line(s.lines);
  if (c < 0) errex("wgauss: " + in + " ends before its charge and multiplicity line");
  // Indices c+1 to c+natoms must exist: with c = 5 and natoms = 3, the file needs at least 9
  // lines.
  if (static_cast<std::size_t>(c) + static_cast<std::size_t>(natoms) >= s.lines.size()) {
    errex("wgauss: " + in + " ends before its " + std::to_string(natoms) + " atom lines");
  }
  std::string text;
  // Head lines up to the charge line are padded to 80 columns. The old atom lines are then
  // replaced by exactly natoms new ones, however many the file held.
  for (int i = 0; i <= c; ++i) text += pad80(s.lines[static_cast<std::size_t>(i)]) + "\n";
  for (int a = 0; a < natoms; ++a) {
    const std::size_t k = 3 * static_cast<std::size_t>(a);
    text += fwrite("(A4,2X,3F18.12)", {find_element(ilab[static_cast<std::size_t>(a)]), co[k] * bohr2ang,
                                       co[k + 1] * bohr2ang, co[k + 2] * bohr2ang});
  }
  for (std::size_t i = static_cast<std::size_t>(c) + 1 + static_cast<std::size_t>(natoms); i < s.lines.size(); ++i) {
    text += pad80(s.lines[i]) + "\n";
  }
  text += "\n";
  write_or_stop(out, text, "wgauss");
}

void wgausspol(std::string_view dir, std::string_view in, std::string_view out) {
  const std::string d = used(dir);
  const std::string src = d + "/" + used(in);
  const std::string dst = d + "/" + used(out);
  const int ipol = ints.ipol;
  // An ipol outside 0 to 10 is fatal.
  if (ipol < 0 || ipol > 10)
    errex("wgausspol: " + std::to_string(ipol) + " frequencies asked for, at most 10 are held");
  // A single zero frequency is the static case: a plain Polar keyword and no frequency line.
  const bool is_static = ipol == 1 && rname.omeg[0] == 0.0;
  outscan s;
  if (!scan_file(s, src)) errex("wgausspol: cannot read " + src);
  std::vector<std::string> lines;
  // Each line is cut to llen characters before editing, and find_gauss_keyword's offsets refer to
  // these cut lines.
  for (const std::string& line : s.lines) lines.push_back(used(line));
  std::vector<bool> dropped(lines.size(), false);

  // The keyword Force of the route, with its options, becomes the
  // polarizability job.  On the route's first line: the text between the "#"
  // (with its print-level letter) and Force, then " #p Polar ...", then the
  // text after Force.  On a continuation line: "Polar ..." in its place, and
  // the "#" of the first line becomes "#p", so that the route keeps its one
  // "#" at its head.
  const gauss_keyword_rec f = find_gauss_keyword(lines, "Force");
  if (f.found()) {
    const std::size_t first = gauss_route(lines).first;
    const std::string& line = lines[f.line];
    // tail keeps the text after Force only when its options end on the same line.
    const std::string tail = f.end_line == f.line ? line.substr(f.end) : std::string();
    if (f.line == first) {
      const std::size_t m = gauss_marker_end(line);
      lines[f.line] = line.substr(m, f.begin - m) + (is_static ? " #p Polar " : " #p Polar CPHF=RdFreq") + tail;
    } else {
      lines[f.line] = line.substr(0, f.begin) + (is_static ? " Polar " : " Polar CPHF=RdFreq") + tail;
      const std::string& head = lines[first];
      const std::size_t h = head.find('#');
      lines[first] = head.substr(0, h) + "#p" + head.substr(gauss_marker_end(head));
    }
    // Options whose bracket closes on a later line go with the keyword.
    for (std::size_t i = f.line + 1; i <= f.end_line && i < lines.size(); ++i) {
      if (i == f.end_line) lines[i] = lines[i].substr(std::min(f.end, lines[i].size()));
      if (i < f.end_line || blank(lines[i])) dropped[i] = true;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!dropped[i]) text += trimmed_line(lines[i]) + "\n";
  // Non-static jobs get one line of ipol frequencies after the copied deck; ipol 2, for example,
  // gives two F16.8 fields.
  if (!is_static) {
    std::vector<fitem> freqs;
    for (int k = 0; k < ipol; ++k) freqs.emplace_back(rname.omeg[static_cast<std::size_t>(k)]);
    text += fwrite("(10F16.8)", freqs);
  }
  text += "\n";
  write_or_stop(dst, text, "wgausspol");
}

}  // namespace qvk::dc
