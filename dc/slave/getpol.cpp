/*
 * Reads polarizability tensors from the outputs of several quantum-chemistry programs into the
 * caller's span, eight slots per frequency set. Each reader first builds a pol_record, which takes
 * the expected set count from pol_sets (fatal beyond max_sets) and hands the span to zero_results,
 * and only then opens the file, returning 0 when open_output fails. It then finds its program's
 * header and copies tensor components through put, which drops sets past max_sets and logs that
 * once. Most readers end by comparing the sets found with the count expected, logging and ending
 * the process through errex on a mismatch; ggausspol returns its count unchecked.
 */
#include "dc/slave/getpol.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_print.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

int pol_sets(std::string_view who) {
  const int ipol = ints.ipol;
  const int n = ipol < 0 ? ipol : nfreq_sets(ipol);  // a negative ipol is reported as it stands
  // Zero passes, and the readers then expect no sets.
  if (n < 0 || n > max_sets) {
    errex(std::string(who) + ": " + std::to_string(n) + " frequency sets asked for, the record holds " +
          std::to_string(max_sets));
  }
  return n;
}

namespace {

// The polarizability record of one reader: sets beyond the record's 10
// are counted but not stored.
struct pol_record {
  std::span<double> pol;
  int n;  // sets expected
  std::string who;
  bool overflow_told = false;

  pol_record(std::span<double> p, std::string_view w) : pol(p), n(pol_sets(w)), who(w) {
    // The count in use (eight per set) and the record's full room (eight times max_sets) both go
    // to zero_results.
    zero_results(pol, 8 * static_cast<std::size_t>(n), 8 * static_cast<std::size_t>(max_sets), who);
  }
  // Slot k (1..8) of set j (from 1); false (once logged) beyond the record.
  bool put(int j, int k, double v) {
    // Sets are numbered from 1, so zero and negative numbers are refused as well as overflow;
    // overflow_told keeps the log to one line per record.
    if (j < 1 || j > max_sets) {
      if (!overflow_told) lput(logu(), {" " + who + "| more than 10 polarizability sets; the rest is not kept"});
      overflow_told = true;
      return false;
    }
    // Slot k of set j sits at 8 (j - 1) + k - 1; set 2, slot 3 lands at index 10.
    pol[static_cast<std::size_t>(8 * (j - 1) + k - 1)] = v;
    return true;
  }
  // Sets 1..rows as rows of eight values.
  void print(int rows, std::string_view title) const { log_rows(pol.data(), std::min(rows, max_sets), 8, title); }
  void print_set(int j, std::string_view title) const {
    if (j < 1 || j > max_sets) return;
    prmat(logu(), pol.data() + 8 * (j - 1), 1, 8, title);
  }
  // The count check of getpol, gdalpol and gdalpolscf.
  void check(int found, std::string_view file, bool escf_hint, std::string_view title) const {
    // A mismatch is fatal, so a short or overlong output never reaches the caller as partial data.
    if (found != n) {
      lput(logu(), {" getpol| error while reading pols. from " + std::string(file)});
      lput(logu(), {"       | No. of pol. sets expected: ", n});
      lput(logu(), {"       | No. of pol. sets found:    ", found});
      if (escf_hint) {
        lput(logu(), {"       | Check $TMPDIR/pol.out.(XX) for details"});
        lput(logu(), {"       | (maybe escf did not converge)"});
      }
      logu().flush();
      errex("jomeg=/=ipol in getpol");
    }
    print(n, title);
    logu().flush();
  }
};

}  // namespace

// The word is checked for "V5-" first. "V5-7" gives 7, and "V5-" at the end of the word counts as
// a blank and gives 0. "V5-x" gives -1 with has_v5 true.
int escf_version_digit(const std::string& word, bool& has_v5) {
  const auto p = word.find("V5-");
  has_v5 = p != std::string::npos;
  if (!has_v5) return -1;
  const char c = p + 3 < word.size() ? word[p + 3] : ' ';
  if (c == ' ') return 0;
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

int getpol(std::span<double> pol, std::string_view file) {
  pol_record rec(pol, "getpol");
  outscan s;
  if (!open_output(s, file)) return 0;
  int jomeg = 0;
  std::string line;
  bool header = false;
  std::vector<std::string> w;
  while (s.next(line)) {
    w = words(line);
    // The first line whose third word is TURBOMOLE ends the banner search; w keeps that line's
    // words so its fourth word can carry the version.
    if (w[2] == "TURBOMOLE") {
      header = true;
      break;
    }
  }
  if (header) {
    bool has_v5 = false;
    const int d = escf_version_digit(w[3], has_v5);
    bool old_layout = false;
    // Digits 0 to 5, including 0 from a blank, select the old layout; a digit of 6 or more, or no
    // readable digit, selects the current one.
    if (has_v5 && d >= 0) {
      fput(logu(), "(1X,A,I1)", {"found escf Version V5-", d});
      old_layout = d < 6;
    } else {
      lput(logu(), {"found new escf version, no version no. found"});
    }
    while (s.next(line)) {
      w = words(line);
      if (old_layout) {
        // In the old layout each "XX =" line starts a set: its word 3 fills slot 1, and word 3 of
        // each of the next seven lines fills slots 2 to 8.
        if (w[0] != "XX" || w[1] != "=") continue;
        ++jomeg;
        rec.put(jomeg, 1, word_real(w, 3));
        for (int k = 2; k <= 8 && s.next_words(w); ++k) rec.put(jomeg, k, word_real(w, 3));
        rec.print_set(jomeg, "getpol: polarizability");
      } else {
        // In the current layout the line after the marker is skipped, and the one after that must
        // begin with "xx" to count as a set.
        if (!contains(line, "Electronic dipole")) continue;
        if (!s.next(line) || !s.next_words(w)) break;
        if (w[0] != "xx") continue;
        ++jomeg;
        rec.put(jomeg, 1, word_real(w, 2));
        // yy (and slot 7), zz, xy, xz (and slot 8), yz
        static const int slot[5] = {4, 6, 2, 3, 5};
        for (int k = 0; k < 5 && s.next_words(w); ++k) {
          rec.put(jomeg, slot[k], word_real(w, 2));
          if (k == 0) rec.put(jomeg, 7, word_real(w, 4));
          if (k == 3) rec.put(jomeg, 8, word_real(w, 4));
        }
        rec.print_set(jomeg, "getpol: polarizability");
      }
    }
  }
  // The check runs even without a banner; jomeg is then 0, which fails unless no sets were
  // expected.
  rec.check(jomeg, file, true, "getpol: polarizability");
  return jomeg;
}

int gdalpol(std::span<double> pol, std::string_view file) {
  pol_record rec(pol, "gdalpol");
  outscan s;
  if (!open_output(s, file)) return 0;
  const int n = rec.n;
  int jomeg = 0;
  std::string line;
  bool table = false;
  while (s.next(line)) {
    // The table is the text after this column header plus two more lines; without the header
    // nothing is read and the check fails.
    if (contains(line, "A operator                  B oper")) {
      table = true;
      break;
    }
  }
  if (table && s.next(line) && s.next(line)) {
    // xx xy xz yx yy yz zx zy zz; yx, zx and zy are passed over.
    static const int slot[9] = {1, 2, 3, 0, 4, 5, 0, 0, 6};
    bool ended = false;
    // Nine component blocks of n lines each follow, one line per set. A set's first line holds its
    // value in word 7, the others in word 3, and slot 0 marks a component that is read past but
    // not stored.
    for (int b = 0; b < 9 && !ended; ++b) {
      int rows = 0;
      for (int j = 1; j <= n; ++j) {
        if (!s.next(line)) {
          ended = true;
          break;
        }
        ++rows;
        if (slot[b] != 0) rec.put(j, slot[b], word_real(words(line), j == 1 ? 7 : 3));
      }
      // A closing line follows every block; only after the ninth (b = 8) may the file end without
      // one.
      if (!ended && !s.next(line)) ended = b < 8;  // the closing line
      // jomeg ends as n after a complete block, or as the rows of the block that ran out. With n =
      // 3 and the file ending after two lines of the fourth block it is 2, and the check fails.
      jomeg = ended ? rows : n;
    }
  }
  rec.check(jomeg, file, false, "getpol: polarizability");
  return jomeg;
}

int gdalpolscf(std::span<double> pol, std::string_view file) {
  pol_record rec(pol, "gdalpolscf");
  outscan s;
  if (!open_output(s, file)) return 0;
  const int n = rec.n;
  int jomeg = 0;
  std::string line;
  std::vector<std::string> w;
  // Three tensor rows into slots 1-6 of set j; false when the file ends.
  auto rows = [&](int j) { return upper_triangle(s, [&](int k, double v) { rec.put(j, k, v); }); };
  bool static_done = false;
  // A single set first tries the static block: five lines skipped, three tensor rows, then the
  // "Mean value:" line, whose words 3 and 5 go to slots 7 and 8.
  if (n == 1 && s.seek("Static polarizabilities (au)", line) && s.skip(5) && rows(1) && s.seek("Mean value:", line)) {
    w = words(line);
    rec.put(1, 7, word_real(w, 3));
    rec.put(1, 8, word_real(w, 5));
    jomeg = 1;
    static_done = true;
  }
  if (!static_done) {
    // The failed static search may have consumed the file, so the frequency pass starts again from
    // the top. It rewrites set 1 if the static rows were partly stored.
    s.rewind();
    for (int j = 1; j <= n; ++j) {
      // Each set needs its own "Polarizability tensor for freq" header followed by four skipped
      // lines; the first failure stops the count.
      if (!s.seek("Polarizability tensor for freq", line) || !s.skip(4) || !rows(j)) break;
      ++jomeg;
    }
  }
  rec.check(jomeg, file, false, "gdalpolscf: polarizability");
  return jomeg;
}

// Every "@XDIPLEN" line starts a set: its word 3 and word 3 of the next five lines fill slots 1 to
// 6, slots 7 and 8 stay as zero_results left them, and one further line is skipped.
int gdalpoltdhf(std::span<double> pol, std::string_view file) {
  pol_record rec(pol, "gdalpoltdhf");
  outscan s;
  if (!open_output(s, file)) return 0;
  const int n = rec.n;
  int jomeg = 0;
  std::string line;
  std::vector<std::string> w;
  while (s.next(line)) {
    if (!contains(line, "@XDIPLEN")) continue;
    ++jomeg;
    // A set beyond the expected count is fatal at once, before put is reached.
    if (jomeg > n) errex("jomeg > ipol in getpoltdhf");
    rec.put(jomeg, 1, word_real(words(line), 3));
    for (int k = 2; k <= 6 && s.next_words(w); ++k) rec.put(jomeg, k, word_real(w, 3));
    s.next(line);
  }
  if (jomeg != n) {
    lput(logu(), {" getpoltdhf| reading from " + std::string(file)});
    lput(logu(), {"           | ipol, jomeg =", n, jomeg});
    logu().flush();
    errex("jomeg=/=ipol in getpoltdhf");
  }
  rec.print(n, "getpoltdhf: polarizability");
  logu().flush();
  return jomeg;
}

int gadfpol(std::span<double> pol, std::string_view file, std::ostream& log) {
  pol_record rec(pol, "gadfpol");
  outscan s;
  if (!open_output(s, file)) return 0;
  const int n = rec.n;
  int found = 0;
  std::string line;
  bool calc = false;
  while (s.next(line)) {
    if (contains(line, " POLARIZABILITY CALCULATION")) {
      calc = true;
      break;
    }
  }
  // Each "FREQUENCY" line is followed by an axes line and three tensor rows. An axes line that
  // cannot be read, or that misses X, Y or Z, is fatal.
  while (calc && s.next(line)) {
    if (!contains(line, "FREQUENCY")) continue;
    std::string axes;
    if (!s.next(axes)) break;
    std::string a[3];
    if (lread(axes, {ftarget(&a[0], 1), ftarget(&a[1], 1), ftarget(&a[2], 1)}) != io_ok) {
      errex("gadfpol: cannot read the axes line \"" + axes + "\" of " + std::string(file));
    }
    int ix = 0, iy = 0, iz = 0;
    // ix, iy and iz give the printed position of each axis. With axes "Z X Y", ix = 2, iy = 3 and
    // iz = 1, so xx is read from t[1][1].
    for (int k = 0; k < 3; ++k) {
      if (a[k] == "X") ix = k + 1;
      if (a[k] == "Y") iy = k + 1;
      if (a[k] == "Z") iz = k + 1;
    }
    if (ix == 0 || iy == 0 || iz == 0) {
      errex("gadfpol: the axes line \"" + axes + "\" of " + std::string(file) + " does not name X, Y and Z");
    }
    double t[3][3] = {};
    bool complete = true;
    for (int r = 0; r < 3 && complete; ++r) {
      std::string row;
      if (!s.next(row)) {
        complete = false;
        break;
      }
      if (lread(row, {&t[r][0], &t[r][1], &t[r][2]}, strict_rules) != io_ok) {
        errex("gadfpol: cannot read the tensor row \"" + row + "\" of " + std::string(file));
      }
    }
    // A tensor cut short by the end of the file is not counted, and the count check below then
    // fails.
    if (!complete) break;
    ++found;
    auto T = [&](int i, int j) { return t[i - 1][j - 1]; };
    rec.put(found, 1, T(ix, ix));
    rec.put(found, 2, T(ix, iy));
    rec.put(found, 3, T(ix, iz));
    rec.put(found, 4, T(iy, iy));
    rec.put(found, 5, T(iy, iz));
    rec.put(found, 6, T(iz, iz));
  }
  lput(log, {"no. of pols. expected, found: ", n, found});
  if (found != n) {
    lput(log, {" getpol| error while reading pols. from " + std::string(file)});
    lput(log, {"       | No. of pol. sets expected: ", n});
    lput(log, {"       | No. of pol. sets found:    ", found});
    log.flush();
    errex("jomeg=/=ipol in gadfpol");
  }
  for (int q = 1; q <= n; ++q) {
    lput(log, {"polarizability for frequency: ", q});
    // The first six slots of each set are printed as a column; slots 7 and 8 are not filled by
    // this reader.
    prmat(log, pol.data() + 8 * (q - 1), 6, 1, "getpol: polarizability");
  }
  log.flush();
  return found;
}

int ggausspol(std::span<double> pol, std::string_view file, std::ostream& log) {
  pol_record rec(pol, "ggausspol");
  // Only one set at zero frequency counts as static, and it is read from the "Exact
  // polarizability" line; every other case reads "SCF Polarizability" blocks.
  const bool is_static = ints.ipol == 1 && rname.omeg[0] == 0.0;
  lput(log, {"STATIC = ", is_static});
  outscan s;
  if (!open_output(s, file)) return 0;
  // jomeg holds the number of the next set, so the dynamic case returns jomeg - 1.
  int jomeg = 1;
  bool exact = false;
  std::string line;
  std::vector<std::string> w;
  while (s.next(line)) {
    lput(log, {"REC = " + line});
    if (!is_static && contains(line, "SCF Polarizability")) {
      lput(log, {"NOT STATIC POL FOUND"});
      // The dynamic block skips one line and prints a lower triangle: xx; xy yy; xz yz zz, stored
      // in slots 1; 2 4; 3 5 6.
      if (!s.next(line) || !s.next_words(w)) break;
      rec.put(jomeg, 1, word_real(w, 2));
      if (!s.next_words(w)) break;
      rec.put(jomeg, 2, word_real(w, 2));
      rec.put(jomeg, 4, word_real(w, 3));
      if (!s.next_words(w)) break;
      rec.put(jomeg, 3, word_real(w, 2));
      rec.put(jomeg, 5, word_real(w, 3));
      rec.put(jomeg, 6, word_real(w, 4));
      ++jomeg;
    } else if (is_static && contains(line, "Exact polarizability")) {
      w = words(line);
      static const int slot[6] = {1, 2, 4, 3, 5, 6};
      for (int k = 0; k < 6; ++k) rec.put(1, slot[k], word_real(w, 3 + k));
      exact = true;
      lput(log, {"Polar found"});
      lput(log, {"JOMEG = ", jomeg});
      lput(log, {pol[0], pol[1], pol[3], pol[2], pol[4], pol[5]});
    }
  }
  log.flush();
  // The static case reports 1 only when an exact line was seen.
  return is_static ? (exact ? 1 : 0) : jomeg - 1;
}

}  // namespace qvk::dc
