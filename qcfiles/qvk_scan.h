// qvk_scan: the one line-scanning layer under the readers of the program
// files (Turbomole coord, gradient and basis, adf.in, gaussian.com,
// molpro.in).  A reader opens its file with scan_open or scan_require (a
// missing file is reported by name, never created), walks it with
// scan_next, and stops on a fault with scan_fail, whose message names the
// file and the line.  make_atom turns an element label and coordinates into
// an atom_rec the same way for every reader; write_file_replace is the
// writer's side (temporary file, then rename over the old one).
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace qvk {

struct scan_rec {
  std::string file;                // the name as given; every message shows it
  std::vector<std::string> lines;  // the whole file, each line whole, without its end-of-line characters
  int lineno = 0;                  // number of the current line; 0 before the first, lines.size() + 1 past the end
  std::string line;                // the current line (empty past the end)
};

// A whole file as one text with views of its lines (without their
// end-of-line characters), for the large files read in one sweep (the
// restart file): one allocation for the text, none per line.
struct text_file {
  std::string file;                     // the name as given
  std::string text;                     // the file's bytes
  std::vector<std::string_view> lines;  // views into `text`
  // Bytes of the file from the start of line `i` (0-based) to its end.
  std::size_t bytes_from(std::size_t i) const {
    return i < lines.size() ? text.size() - static_cast<std::size_t>(lines[i].data() - text.data()) : 0;
  }
};

// Reads the named file into `tf`; false when it does not exist or can't be
// read (nothing is created).
bool text_open(text_file& tf, std::string_view file);

// "file NAME, line N" for line N (from 1) of a file of `nlines` lines
// ("file NAME, at its end" beyond the last line, "file NAME" for 0).
std::string where_in_file(std::string_view file, std::size_t lineno, std::size_t nlines);

// Reads the named file into `scan` and positions it before the first line.
// False when the file does not exist or can't be read; nothing is created.
bool scan_open(scan_rec& scan, std::string_view file);

// As scan_open, but a missing file stops the program with the level-2
// message "Cannot find file: " and the name (of `routine`), an unreadable
// one with "Cannot read file: " and the name.
void scan_require(scan_rec& scan, std::string_view file, std::string_view routine);

// Moves to the next line; false (and an empty line) at the end of the file.
bool scan_next(scan_rec& scan);

// Back to the position before the first line.
void scan_rewind(scan_rec& scan);

// "file NAME, line N" ("file NAME, at its end" past the last line, "file
// NAME" before the first).
std::string scan_where(const scan_rec& scan);

// Level-2 message of `routine`: `text`, then on a line of its own where in
// the file the fault lies.  Ends the program with status 1.
[[noreturn]] void scan_fail(const scan_rec& scan, std::string_view routine, std::string_view text);

// The largest coordinate QVK takes from a structure input, in the unit the
// file gives (bohr or Angstrom): 10^4 is some fifty times the size of the
// largest molecule computed with a quantum-chemistry program, and a step of
// 0.01 bohr on it still changes the position by 10^-6 of its value (ten
// orders above the rounding of a double), so displaced structures stay
// apart and squared distances stay far inside the range of a double.
inline constexpr double max_coordinate = 1.0e4;

// Refuses a coordinate of the current line beyond max_coordinate in
// magnitude: the level-2 message of `routine` in one row, "NAME, line N: "
// and the value.  Ends the program with status 1.
void check_coordinates(const scan_rec& scan, std::string_view routine, std::initializer_list<double> values);

// A unit declaration of a program input that the readers do not follow: the
// level-2 message of `routine` in one row, "NAME, line N: " and `text`
// (N counted from 1).  Ends the program with status 1.
[[noreturn]] void refuse_unit(const scan_rec& scan, std::size_t lineno, std::string_view routine,
                              std::string_view text);

// The decision of a unit check that refuses: the line (from 1) and the text
// behind "NAME, line N: ".  The readers of qvk and qvkdefine and those of
// the qvkdc slaves take it from the same check and each says it in its way.
struct unit_refusal_rec {
  std::size_t lineno = 0;  // 0: nothing refused
  std::string text;
  bool refused() const { return lineno != 0; }
};
// refuse_unit above with the line and text of `r`; nothing when r is no refusal.
void refuse_unit(const scan_rec& scan, const unit_refusal_rec& r, std::string_view routine);

// ---- small text helpers (columns count from 1) ---------------------------
// Columns first..last of `line`, as far as the line reaches.
std::string_view columns(std::string_view line, int first, int last);
// True when the text holds nothing but blanks (or nothing at all).
bool is_blank(std::string_view text);
// The text without leading and trailing blanks.
std::string_view trim(std::string_view text);

// ---- atoms -----------------------------------------------------------------
// One atom from an element label and its coordinates [bohr]:
//   "Q" or "X" (any case)  dummy atom: nucl_charge 0, symbol "Q", mass 0.0;
//   "D"                    deuterium: nucl_charge 1, symbol "D", the mass of 2H;
//   an element symbol      its nuclear charge, its upper-case symbol and mass;
//   anything else          stops the program with "Not a valid element
//                          symbol:" directly followed by `shown` (the label as
//                          the file gives it), and where it stands in the file.
// isomass is false.
atom_rec make_atom(std::string_view symbol, const std::array<double, 3>& xyz, std::string_view shown,
                   const scan_rec& scan, std::string_view routine);

// Stops with "No atoms found in file " and the name when `molecule` is empty,
// so no later step divides by a zero atom count.
void require_atoms(const molecule_t& molecule, const scan_rec& scan, std::string_view routine);

// ---- writing ---------------------------------------------------------------
// Writes `text` to a temporary file beside `file`, checks the write, and
// renames it over `file`.  A failure is fatal and leaves an old `file` as it
// was: the error box of `routine` naming the file, then write_failed (the
// file and the reason on standard error, exit status 1).
void write_file_replace(const std::string& file, std::string_view text, std::string_view routine);

}  // namespace qvk
