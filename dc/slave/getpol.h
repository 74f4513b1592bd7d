// getpol: polarizabilities [a.u.] of a single point, 8 slots per frequency
// set (xx xy xz yy yz zz and two values some layouts print), one reader
// per layout: Turbomole escf (old and current), Dalton response table,
// static/frequency blocks and @XDIPLEN lines, ADF, Gaussian.  The step
// driver calls one for 1 <= ipol <= 10; each returns the sets found and
// (all but ggausspol) ends the slave through errex when they differ from ipol.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dc/slave/outscan.h"

namespace qvk::dc {

int getpol(std::span<double> pol, std::string_view file);
int gdalpol(std::span<double> pol, std::string_view file);
int gdalpolscf(std::span<double> pol, std::string_view file);
int gdalpoltdhf(std::span<double> pol, std::string_view file);
int gadfpol(std::span<double> pol, std::string_view file, std::ostream& log);
// No count check: the driver compares the sets found with ipol.
int ggausspol(std::span<double> pol, std::string_view file, std::ostream& log);

// Frequency sets a reader serves: ipol 1..10 (polarizability readers) or,
// in optical-activity mode, ipol - 1000 (1 for 1000).  Beyond 10 is fatal.
int pol_sets(std::string_view who);

// The digit after "V5-" in the version word of an escf banner: 0 for a
// blank, -1 for another character or (has_v5 false) no "V5-" at all.
int escf_version_digit(const std::string& word, bool& has_v5);

// Dalton's symmetric tensor as the next three lines print it: xx xy xz
// (words 2-4), yy yz (words 3-4), zz (word 4), handed to put(slot, value)
// as slots 1-6.  False when the file ends first.
template <class Put>
bool upper_triangle(outscan& s, Put put) {
  std::vector<std::string> w;
  if (!s.next_words(w)) return false;
  put(1, word_real(w, 2));
  put(2, word_real(w, 3));
  put(3, word_real(w, 4));
  if (!s.next_words(w)) return false;
  put(4, word_real(w, 3));
  put(5, word_real(w, 4));
  if (!s.next_words(w)) return false;
  put(6, word_real(w, 4));
  return true;
}

}  // namespace qvk::dc
