// qvk_gaussroute: the route section of a Gaussian input read as Gaussian
// reads it.  The program selection of qvkdefine asks it whether the route
// holds the Force keyword (gauss_route_has_force); the slaves of qvkdc find
// that keyword in a step's force.com to turn it into the polarizability job
// polar.com (wgausspol); the structure readers of qvk, qvkdefine and the
// slaves ask it whether a Units keyword is one QVK follows.
//   route    from the first line whose first non-blank character is "#" (in
//            columns 1-10, where the structure readers look for it) up to the
//            first blank line; Link 0 lines and anything else before it, the
//            title and the molecule after it are no route.  Its lines are
//            read as one text, joined by a blank, so options go on across lines
//   marker   the "#" of that line with a print-level letter glued to it
//            ("#p", "#N", "#t"), which is no keyword
//   keywords words in any letter case, separated by blanks, tabs, commas or
//            "/" ("HF/STO-3G" is two), each with its options "=opt",
//            "=(opt,...)" or "(opt,...)" (blanks allowed around "=" and
//            before "("); "!" begins a comment
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qcfiles/qvk_scan.h"

namespace qvk {

constexpr std::size_t no_line = static_cast<std::size_t>(-1);

// Lines first .. end-1 of a file (indices from 0) are its route; first is
// no_line when the file has none.
struct gauss_route_rec {
  std::size_t first = no_line;
  std::size_t end = no_line;
};
gauss_route_rec gauss_route(const std::vector<std::string>& lines);

// One keyword with its options: from column `begin` of line `line` to just
// before column `end` of line `end_line` (0-based; end_line differs from
// line only when a bracket of its options closes on a later route line).
struct gauss_keyword_rec {
  std::size_t line = no_line;  // no_line: not in the route
  std::size_t begin = 0;
  std::size_t end_line = no_line;
  std::size_t end = 0;
  bool found() const { return line != no_line; }
};
// The first occurrence of `keyword` (any letter case, a whole keyword) in
// the route of `lines`.
gauss_keyword_rec find_gauss_keyword(const std::vector<std::string>& lines, std::string_view keyword);

// The unit check of the route, the one decision of every structure reader
// of gaussian.com.  QVK reads the atoms in Angstrom and follows a Units
// keyword only when each of its options is a length in Angstrom or an angle
// unit: Ang (An, Angs ... Angstrom), Deg, Rad, in any letter case and
// abbreviated as Gaussian takes them (Units=(Ang,Rad), Units=Deg).  Gaussian
// takes a keyword shortened to a prefix that no other keyword shares: "Uni",
// "Unit" and "Units" are Units; "U" and "Un" are too short to tell Units
// from the names of unrestricted methods (U + the method), so either with
// options is refused as well.  Refused (the first such keyword of the
// route, also one behind a "#" that opens a continuation line): options
// that say bohr (Bohr, Boh, B, AU), an ambiguous "A", any option QVK does
// not know, a Units without options.  No route, or nothing refused: a
// record that is no refusal.
unit_refusal_rec gauss_units_refusal(const std::vector<std::string>& lines);

// The keyword with its options as the route writes it (the parts on
// several lines joined by a blank).
std::string gauss_keyword_text(const std::vector<std::string>& lines, const gauss_keyword_rec& k);

// Where the keywords of the route's first line begin: after its leading
// blanks, the "#" and a print-level letter P, N or T (either case) that
// stands directly behind the "#" and is followed by a separator or the end
// of the line.  0 for a line without "#" as its first non-blank character.
std::size_t gauss_marker_end(std::string_view line);

}  // namespace qvk
