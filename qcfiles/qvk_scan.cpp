// qvk_scan: file access, positions and messages shared by the program-file
// readers and writers.

#include "qcfiles/qvk_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"

namespace fs = std::filesystem;

namespace qvk {

// Resets `tf` first, so a failed open leaves no lines of an earlier file. Lines split at '\n' and
// lose one trailing '\r', so "a\r\nb\n" gives the two lines "a" and "b": a final newline adds no
// empty last line, and an empty file gives no lines but still returns true.
bool text_open(text_file& tf, std::string_view file) {
  tf = text_file{};
  tf.file = std::string(file);
  // Opening must never be what makes a file appear, nor wait (a named pipe):
  // only a regular file is read.  errno says why a file cannot be read
  // (ENOENT only when it is missing).
  if (const int err = read_input(tf.file, tf.text); err != 0) {
    // Handing the reason back through errno lets scan_require and read_gradient tell a missing
    // file (ENOENT) from one that is there but cannot be read.
    errno = err;
    return false;
  }
  const std::string_view all = tf.text;
  // Only a first guess of one line per 64 bytes plus 16; the vector still grows past it.
  tf.lines.reserve(all.size() / 64 + 16);
  const char* p = all.data();
  const char* const end = p + all.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    std::string_view line(p, static_cast<std::size_t>(stop - p));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The views point into tf.text, so they are valid only while that string lives unchanged.
    tf.lines.push_back(line);
    p = nl ? nl + 1 : end;
  }
  return true;
}

// Example: lineno 11 of a 10-line file gives "file NAME, at its end"; lineno 0 gives "file NAME"
// alone.
std::string where_in_file(std::string_view file, std::size_t lineno, std::size_t nlines) {
  std::string where = "file " + std::string(file);
  if (lineno > nlines)
    where += ", at its end";
  else if (lineno > 0)
    where += ", line " + std::to_string(lineno);
  return where;
}

bool scan_open(scan_rec& scan, std::string_view file) {
  scan = scan_rec{};
  scan.file = std::string(file);
  text_file tf;
  if (!text_open(tf, file)) return false;
  // The views are copied into owned strings because `tf`, and the text they point into, end when
  // this function returns.
  scan.lines.assign(tf.lines.begin(), tf.lines.end());
  return true;
}

void scan_require(scan_rec& scan, std::string_view file, std::string_view routine) {
  if (scan_open(scan, file)) return;
  // Read at once, before serror can call anything that sets errno again.
  const int err = errno;
  if (err == ENOENT) serror(routine, 2, "Cannot find file: " + std::string(file));
  stop_cannot_read(routine, file, err);
}

bool scan_next(scan_rec& scan) {
  if (scan.lineno <= static_cast<int>(scan.lines.size())) ++scan.lineno;
  if (scan.lineno > static_cast<int>(scan.lines.size())) {
    scan.line.clear();
    return false;
  }
  scan.line = scan.lines[scan.lineno - 1];
  return true;
}

void scan_rewind(scan_rec& scan) {
  // Keeps `file` and `lines`, so the file is walked again without reading it anew.
  scan.lineno = 0;
  scan.line.clear();
}

std::string scan_where(const scan_rec& scan) {
  // A negative lineno is shown as 0, that is, as "file NAME" alone.
  return where_in_file(scan.file, scan.lineno < 0 ? 0 : static_cast<std::size_t>(scan.lineno), scan.lines.size());
}

void scan_fail(const scan_rec& scan, std::string_view routine, std::string_view text) {
  serror(routine, 2, std::string(text) + "##(" + scan_where(scan) + ")");
  qvk_stop(1);  // serror ends the program at level 2; this keeps the promise of [[noreturn]]
}

void check_coordinates(const scan_rec& scan, std::string_view routine, std::initializer_list<double> values) {
  for (const double v : values) {
    // The first value beyond the limit ends the program: 12000.5 is refused, and -10000 still
    // passes.
    if (std::abs(v) <= max_coordinate) continue;
    char shown[32];
    // to_chars gives the shortest text that reads back as the same double, so the message shows
    // the value as the file meant it.
    const auto res = std::to_chars(shown, shown + sizeof shown, v);
    refuse_unit(scan, static_cast<std::size_t>(scan.lineno), routine,
                "the coordinate " + std::string(shown, res.ptr) +
                    " lies far outside any molecule (QVK takes at most 10000 bohr or Angstrom)");
  }
}

void refuse_unit(const scan_rec& scan, std::size_t lineno, std::string_view routine, std::string_view text) {
  serror(routine, 2, scan.file + ", line " + std::to_string(lineno) + ": " + std::string(text));
  qvk_stop(1);
}

void refuse_unit(const scan_rec& scan, const unit_refusal_rec& r, std::string_view routine) {
  if (r.refused()) refuse_unit(scan, r.lineno, routine, r.text);
}

// Inclusive and counted from 1, clamped to the line: columns("ab 0", 3, 10) gives " 0", and a
// first column past the end gives an empty view.
std::string_view columns(std::string_view line, int first, int last) {
  if (first < 1) first = 1;
  if (last > static_cast<int>(line.size())) last = static_cast<int>(line.size());
  if (last < first) return {};
  return line.substr(first - 1, last - first + 1);
}

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Only the blank ' ' is trimmed; tabs stay.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

atom_rec make_atom(std::string_view symbol, const std::array<double, 3>& xyz, std::string_view shown,
                   const scan_rec& scan, std::string_view routine) {
  std::string s(trim(symbol));
  upper(s);
  atom_rec atom;
  atom.cartcoord = xyz;
  atom.isomass = false;
  if (s == "X" || s == "Q") {  // the two dummy labels
    atom.nucl_charge = 0;
    atom.symbol = "Q";
    atom.mass = 0.0;
    return atom;
  }
  // An empty label skips the lookup, and any z below 1 is fatal.
  const int z = s.empty() ? -1 : find_nucl_charge(s);
  if (z < 1) scan_fail(scan, routine, "Not a valid element symbol:" + std::string(shown));
  atom.nucl_charge = z;
  // Without this branch "D" would become the symbol and mass looked up for z = 1.
  if (s == "D") {  // deuterium keeps its symbol and its mass in every reader
    atom.symbol = "D";
    atom.mass = fiso_mass(1, 2);
  } else {
    atom.symbol = std::string(trim(find_element(z)));
    atom.mass = find_mass(z);
  }
  return atom;
}

void require_atoms(const molecule_t& molecule, const scan_rec& scan, std::string_view routine) {
  if (!molecule.empty()) return;
  serror(routine, 2, "No atoms found in file " + scan.file);
  qvk_stop(1);
}

void write_file_replace(const std::string& file, std::string_view text, std::string_view routine) {
  if (!write_file_atomic(file, text)) {
    // errno is saved before serror, so write_failed reports the reason the write failed.
    const int err = errno;
    serror(routine, 1, "Error while writing file " + file + "##(a file of that name is left as it was)");
    write_failed(file, err);
  }
}

}  // namespace qvk
