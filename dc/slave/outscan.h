// outscan: the one line-scanning layer under qvkdc's readers of program
// inputs and outputs.  A reader loads its file whole (a missing file reads
// as empty and is never created), walks, seeks and rewinds it, and takes
// values by word position (getreal) or by a free-format read of a column
// window.  Lines stay whole; column windows only pick fields out of them.
// The readers of results (getgrad, getdip, getpol, getvroa) all begin
// through zero_results and open_output below.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qcfiles/qvk_scan.h"

namespace qvk::dc {

struct outscan {
  outscan() = default;
  outscan(const outscan&) = default;
  outscan& operator=(const outscan&) = default;
  ~outscan();

  std::string file;                // the name as given
  std::vector<std::string> lines;  // the whole file, without end-of-line characters
  std::size_t pos = 0;             // lines taken so far
  bool exists = false;

  // The next line into `line`; false (and an empty line) at the end.
  bool next(std::string& line);
  // The next line's words (words() below); false at the end.
  bool next_words(std::vector<std::string>& w);
  // On to the next line that contains `marker` (left in `line`); false at the end.
  bool seek(std::string_view marker, std::string& line);
  // Passes over n lines; false when the file ends first.
  bool skip(int n);
  void rewind() { pos = 0; }
};

// Loads `file` into `s`.  False only when the file exists but cannot be
// read; a missing file gives an empty scan.
bool scan_file(outscan& s, std::string_view file);

// The first `n` blank-separated words of a line (the last taking the rest).
std::vector<std::string> words(std::string_view line, int n = 12);
// Word k (from 1) read by getreal; 0 for a missing word.  A word that is
// not wholly a number, or whose number is not finite, ends the slave
// through errex naming the file and line of the scan that gave the last line
// (a value that cannot be read is never taken as 0).
double word_real(const std::vector<std::string>& w, int k);
// A free-format number from the start of `text` (leading blanks skipped,
// the number ending at a blank or comma).  False when none is there.
bool free_real(std::string_view text, double& v);
bool free_int(std::string_view text, int& v);
// Columns first..last (from 1) of a line, as far as it reaches.
std::string_view cols(std::string_view line, int first, int last);
bool blank(std::string_view text);
// The text up to its last non-blank character; one blank for a blank text.
std::string trimmed_line(std::string_view text);
bool contains(std::string_view line, std::string_view text);

// n rows of m values each (row r from v[m r]) logged as an n x m matrix.
void log_rows(const double* v, int n, int m, std::string_view title);
// A gradient of natoms atoms (x, y, z per atom) logged as natoms rows and 3 columns.
void log_gradient(const double* grad, int natoms, std::string_view title);
// Capacity check of a reader: `have` values where `need` are to be stored.
void need_room(std::size_t have, std::size_t need, std::string_view who);

// How every reader of a program output begins.  zero_results clears each
// result: the caller's room for `room` values checked (need_room), the first
// n values set to 0.  open_output then logs the reader's opening lines
// ("trying to read ..."), flushes the log when asked, and loads the file
// into `s` (a missing file reads as empty and is not made).  It is false
// when the file exists but cannot be read, after logging `cannot_read`
// followed by the file name where that text is given; the reader then
// returns its zero results without logging them.
struct output_head {
  std::vector<std::string> lines{};  // logged before the file is opened
  bool flush = false;                // the log flushed after them
  std::string cannot_read{};         // "": nothing logged
};
void zero_results(std::span<double> v, std::size_t n, std::size_t room, std::string_view who);
bool open_output(outscan& s, std::string_view file, const output_head& head = {});
}  // namespace qvk::dc

namespace qvk::dc {
// Nuclear charge of an atom label (its first two characters, a digit 1-9
// in the second dropped); a label that names no element ends the process
// through errex with the label, the file and the line number.
int label_charge(std::string_view label, std::string_view file, std::size_t lineno, std::string_view who);
// A unit declaration that the unit check shared with qvk and qvkdefine
// refused (qvk_scan's unit_refusal_rec) ends the slave through errex with
// "<who>: FILE, line N: " and the text; nothing when `r` is no refusal.
void stop_on_refusal(std::string_view file, const unit_refusal_rec& r, std::string_view who);
// Writes `text` over `file` (temporary file, then rename); a failure ends
// the slave through errex, whose reason (sent to the master as the step's
// reason) names the file and the system's reason.
void write_or_stop(const std::string& file, std::string_view text, std::string_view who);
// Copies `from` to `to` (xeq_copy, logged as its "cp" line).  False when
// `from` does not exist (nothing copied); a copy that fails otherwise ends
// the slave as write_or_stop does, so no program runs on a file cut short.
bool copy_or_stop(const std::string& from, const std::string& to, std::string_view who);
}  // namespace qvk::dc
