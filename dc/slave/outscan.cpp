/*
 * Implements the one line-scanning layer that the readers of program outputs share. scan_file
 * loads a whole file into an outscan; next, seek and skip then advance its pos through the lines.
 * Each line taken records its scan in a thread-local pointer, so that bad_value can name the file
 * and line of a word that does not read. word_real, free_real and free_int turn words or column
 * windows into numbers, refusing partial or non-finite ones. The helpers after them zero and check
 * result arrays, open and log outputs, map atom labels to charges, and wrap writes and copies so
 * that a failure ends the slave through errex.
 */
#include "dc/slave/outscan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_print.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

// The scan that delivered the last line: where a value that does not read
// came from.
thread_local const outscan* last_scan = nullptr;

}  // namespace

outscan::~outscan() {
  // Clearing the thread-local pointer when it names this scan keeps bad_value from reading the
  // lines of a scan that no longer exists.
  if (last_scan == this) last_scan = nullptr;
}

bool outscan::next(std::string& line) {
  if (pos >= lines.size()) {
    line.clear();
    return false;
  }
  // pos counts the lines taken, so once line index i (from 0) is returned pos is i+1, the 1-based
  // number of that line; the at() helper in rbas.cpp reports it as such.
  line = lines[pos++];
  // Only the most recent scan to deliver a line is remembered, so a bad word is reported against
  // that scan's file.
  last_scan = this;
  return true;
}

bool outscan::next_words(std::vector<std::string>& w) {
  std::string line;
  if (!next(line)) return false;
  w = words(line);
  return true;
}

// The match is left in `line` and pos points just past it, so a second seek for the same marker
// finds the next occurrence; at the end `line` is empty, because next clears it.
bool outscan::seek(std::string_view marker, std::string& line) {
  while (next(line)) {
    if (contains(line, marker)) return true;
  }
  return false;
}

bool outscan::skip(int n) {
  std::string line;
  // With n of 0 or less nothing is taken and the result is true.
  for (int i = 0; i < n; ++i) {
    if (!next(line)) return false;
  }
  return true;
}

bool scan_file(outscan& s, std::string_view file) {
  s.file = std::string(file);
  s.lines.clear();
  s.pos = 0;
  s.exists = false;
  struct stat st {};
  // Any stat failure, not only a missing file, gives an empty scan with exists false and a true
  // result.
  if (::stat(s.file.c_str(), &st) != 0) return true;  // missing: empty
  s.exists = true;
  // A regular file only (read_input): a named pipe is never waited on.
  std::istringstream in;
  // exists is already true here, so a file that cannot be read leaves exists true, no lines, and a
  // false result.
  if (read_input(s.file, in) != 0) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return makes CRLF files give the same words and columns as LF
    // files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.lines.push_back(line);
  }
  // Reaching the end of the text sets eof and fail, which is normal; only bad counts as a failed
  // read.
  return !in.bad();
}

std::vector<std::string> words(std::string_view line, int n) { return split(line, n, 128); }

namespace {

// A value word that begins as a number for getreal: a sign, a digit, or a
// point before a digit.
bool begins_as_number(std::string_view t) {
  // t[0] is read unchecked; word_real passes only non-empty words. For example "-.5" and ".5"
  // pass, while ".x" and "E5" do not.
  const char c = t[0];
  const bool digit1 = t.size() > 1 && t[1] >= '0' && t[1] <= '9';
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || (c == '.' && digit1);
}

[[noreturn]] void bad_value(std::string_view word) {
  std::string where = "the output";
  if (last_scan != nullptr) {
    where = last_scan->file;
    // the line the word came from: the last line taken that holds it
    for (std::size_t i = last_scan->pos; i-- > 0;) {
      if (last_scan->lines[i].find(word) != std::string::npos) {
        where += ", line " + std::to_string(i + 1);
        break;
      }
    }
  }
  errex(where + ": the value \"" + std::string(word) + "\" is not a finite number");
}

}  // namespace

double word_real(const std::vector<std::string>& w, int k) {
  // k counts from 1; a k out of range or an empty word gives 0.0 rather than an error, so for
  // words {"E", "-1.5"} and k = 3 the result is 0.
  if (k < 1 || static_cast<std::size_t>(k) > w.size() || w[static_cast<std::size_t>(k - 1)].empty()) return 0.0;
  const std::string& word = w[static_cast<std::size_t>(k - 1)];
  if (!begins_as_number(word)) bad_value(word);
  int end = 0;
  const double v = getreal(word, 1, end);
  // A word is refused unless the end position that getreal reports equals the word's length, so a
  // number followed by other characters ends the slave as well.
  if (!std::isfinite(v) || static_cast<std::size_t>(end) != word.size()) bad_value(word);
  return v;
}

namespace {

// The first item of a free-format read: leading blanks skipped, up to the
// next blank or comma.
std::string_view first_item(std::string_view text) {
  // Only blanks are skipped; a tab counts as part of the item.
  const auto b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  text.remove_prefix(b);
  const auto e = text.find_first_of(" ,");
  return e == std::string_view::npos ? text : text.substr(0, e);
}

}  // namespace

bool free_real(std::string_view text, double& v) {
  const std::string_view item = first_item(text);
  if (item.empty()) return false;
  double x = 0.0;
  // On a failed read `v` keeps its old value; free_real reads under strict_rules, while free_int
  // uses lread's default rules.
  if (lread(item, {&x}, strict_rules) != io_ok) return false;
  v = x;
  return true;
}

bool free_int(std::string_view text, int& v) {
  const std::string_view item = first_item(text);
  if (item.empty()) return false;
  int x = 0;
  if (lread(item, {&x}) != io_ok) return false;
  v = x;
  return true;
}

std::string_view cols(std::string_view line, int first, int last) {
  const std::size_t f = static_cast<std::size_t>(first - 1);
  // For first < 1 the cast wraps, but this test refuses it before f is used. substr clamps the
  // length, so for "abcdef" cols(3, 10) gives "cdef" and cols(7, 8) gives "".
  if (first < 1 || f >= line.size() || last < first) return {};
  return line.substr(f, static_cast<std::size_t>(last - first + 1));
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string trimmed_line(std::string_view text) {
  const auto e = text.find_last_not_of(' ');
  // An empty or all-blank text gives one blank, not an empty string.
  return e == std::string_view::npos ? std::string(" ") : std::string(text.substr(0, e + 1));
}

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

}  // namespace qvk::dc

namespace qvk::dc {

void log_rows(const double* v, int n, int m, std::string_view title) {
  std::vector<double> t(static_cast<std::size_t>(m) * static_cast<std::size_t>(std::max(n, 0)));
  for (int r = 0; r < n; ++r) {
    // prmat takes column-major data: value (r, c) moves to c*n + r. For n = 2 and m = 3, x1 y1 z1
    // x2 y2 z2 becomes x1 x2 y1 y2 z1 z2.
    for (int c = 0; c < m; ++c) t[static_cast<std::size_t>(c * n + r)] = v[m * r + c];
  }
  prmat(logu(), t.data(), n, m, title);
}

void log_gradient(const double* grad, int natoms, std::string_view title) { log_rows(grad, natoms, 3, title); }

void need_room(std::size_t have, std::size_t need, std::string_view who) {
  if (have < need) {
    errex(std::string(who) + ": room for " + std::to_string(have) + " values, " + std::to_string(need) + " needed");
  }
}

void zero_results(std::span<double> v, std::size_t n, std::size_t room, std::string_view who) {
  // The room is checked against the larger of n and room, so an n past the declared room stops the
  // slave instead of overrunning. Only the first n values are zeroed.
  need_room(v.size(), std::max(n, room), who);
  std::fill_n(v.begin(), n, 0.0);
}

bool open_output(outscan& s, std::string_view file, const output_head& head) {
  // The head lines are logged even when the file then turns out to be missing; a missing file
  // still returns true, with an empty scan.
  for (const std::string& l : head.lines) lput(logu(), {l});
  if (head.flush) logu().flush();
  if (scan_file(s, file)) return true;
  if (!head.cannot_read.empty()) lput(logu(), {head.cannot_read + std::string(file)});
  return false;
}

}  // namespace qvk::dc

#include "dc/dc_elements.h"

namespace qvk::dc {

int label_charge(std::string_view label, std::string_view file, std::size_t lineno, std::string_view who) {
  std::string l(label);
  const int z = lookup_nucl_charge(l);
  // A lookup result of 0 is taken to mean that the label names no element.
  if (z == 0) {
    errex(std::string(who) + ": the label \"" + std::string(label) + "\" in line " + std::to_string(lineno) + " of " +
          std::string(file) + " names no element");
  }
  return z;
}

void stop_on_refusal(std::string_view file, const unit_refusal_rec& r, std::string_view who) {
  if (r.refused())
    errex(std::string(who) + ": " + std::string(file) + ", line " + std::to_string(r.lineno) + ": " + r.text);
}

void write_or_stop(const std::string& file, std::string_view text, std::string_view who) {
  if (!write_file_atomic(file, text)) errex(std::string(who) + ": cannot write " + file + ": " + std::strerror(errno));
}

bool copy_or_stop(const std::string& from, const std::string& to, std::string_view who) {
  // errno is cleared first, so a failure that sets no errno adds no system reason to the message.
  errno = 0;
  if (xeq_copy(from, to) == 0) return true;
  const int err = errno;
  std::error_code ec;
  // A missing source, or one whose existence cannot be checked (the error_code overload then gives
  // false), returns false instead of ending the slave.
  if (!std::filesystem::exists(from, ec)) return false;  // nothing to copy: the caller's concern
  errex(std::string(who) + ": cannot copy " + from + " to " + to + (err != 0 ? ": " + std::string(std::strerror(err)) : ""));
}

}  // namespace qvk::dc
