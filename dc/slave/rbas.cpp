/*
 * Reads the Turbomole basis file in two passes over one loaded scan. getnobas counts the sets
 * after "$basis"; rbas then rewinds, and getbas fills the caller-sized arrays and checks that both
 * counts agree. Both passes walk the same frame states: a "*" opens a set's name line, a second
 * "*" closes its heading and opens the contraction lines, and the "*" that ends those opens the
 * next set. A line that begins with "$" ends the section in any state, and getbas stops through
 * errex before any count would pass a dimension.
 */
#include "dc/slave/rbas.h"

#include <filesystem>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

// An empty line reads as a blank, which starts no state change.
char first_char(const std::string& line) { return line.empty() ? ' ' : line[0]; }

std::string head40(const std::string& line) { return line.substr(0, std::min<std::size_t>(40, line.size())); }

// " (FILE, line N)": where the line last taken from `s` stands.
std::string at(const outscan& s) { return " (" + s.file + ", line " + std::to_string(s.pos) + ")"; }

// Moves behind the "$basis" line; false at the end of the file.
bool to_basis(outscan& s) {
  std::string line;
  while (s.next(line)) {
    if (contains(line, "$basis")) return true;
  }
  return false;
}

// l index of a type word: 1..7 for s .. i, 0 for sp, -1 for none.
int type_index(const std::string& word) {
  // Index 0 is the combined sp, so the l index runs s = 1 to i = 7; only all-lower or all-upper
  // words match, and a word such as "Sp" gives -1.
  static const char* const lower[8] = {"sp", "s", "p", "d", "f", "g", "h", "i"};
  static const char* const upper[8] = {"SP", "S", "P", "D", "F", "G", "H", "I"};
  for (const auto* table : {lower, upper}) {
    for (int k = 0; k < 8; ++k) {
      if (word == table[k]) return k;
    }
  }
  return -1;
}

}  // namespace

void testfile(std::string_view file) {
  if (std::filesystem::exists(std::string(file))) return;
  // The reason is logged and flushed before errex, so the log holds it even though the process
  // ends.
  lput(logu(), {"** testfile: file " + std::string(file) + " does not exist."});
  logu().flush();
  errex("file " + std::string(file) + " does not exist");
}

int getnobas(outscan& s) {
  lput(logu(), {});
  lput(logu(), {"output from module get_no_bas:"});
  lput(logu(), {});
  int count = 0;
  std::string line;
  if (to_basis(s)) {
    // 0 outside a frame, 1 waiting for the name line, 2 in the set's heading, 3 in its contractions
    int st = 0;
    while (s.next(line)) {
      const char c = first_char(line);
      // A "$" line ends the section even in the middle of a frame.
      if (c == '$') break;
      if (st == 0 || st == 3) {
        if (c == '*') st = 1;
      } else if (st == 1) {
        // In state 1, extra "*" lines and "#" comment lines are passed over; the first other line
        // is the set's name line and is counted.
        if (c == '*' || c == '#') continue;
        ++count;
        lput(logu(), {"get_no_bas: found new basis set: " + head40(line)});
        lput(logu(), {"no. of basis sets:", count});
        st = 2;
      } else if (c == '*') {
        st = 3;
      }
    }
  }
  lput(logu(), {});
  lput(logu(), {"get_no_bas: done"});
  lput(logu(), {});
  logu().flush();
  return count;
}

void getbas(tm_basis_rec& b, int count, outscan& s) {
  // Each dimension must be positive before the arrays are sized from them.
  if (b.mxbas < 1 || b.mxl < 1 || b.mxcon < 1 || b.mxprim < 1) errex("getbas: basis dimensions not set");
  b.nbas = 0;
  b.ibc.assign(static_cast<std::size_t>(b.mxbas), 0);
  b.nlqz.assign(static_cast<std::size_t>(b.mxbas), 0);
  b.ncon.resize(b.mxl, b.mxbas);
  b.lqn.resize(b.mxl, b.mxbas);
  b.nprim.resize(b.mxcon, b.mxl, b.mxbas);
  b.expo.resize(b.mxprim, b.mxcon, b.mxl, b.mxbas);
  b.coef.resize(b.mxprim, b.mxcon, b.mxl, b.mxbas);
  std::string line;
  int nb = 0;
  if (to_basis(s)) {
    int st = 0;  // as in getnobas
    int lmax = 0;
    bool done = false;
    while (!done && s.next(line)) {
      const char c = first_char(line);
      if (c == '$') break;
      if (st == 0) {
        if (c == '*') st = 1;
      } else if (st == 1) {
        if (c == '*' || c == '#') continue;
        ++nb;
        if (nb > b.mxbas) errex("getbas: more than " + std::to_string(b.mxbas) + " basis sets" + at(s));
        lput(logu(), {head40(line)});
        // The set's element is taken from the first word of its name line.
        std::string sym = split(line, 2)[0];
        b.ibc[static_cast<std::size_t>(nb - 1)] = find_nucl_charge(sym);
        lmax = 0;
        st = 2;
      } else if (st == 2) {
        if (c == '*') st = 3;
      } else {  // contractions of set nb
        lput(logu(), {" getbas| ->" + head40(line)});
        if (c == '#') continue;
        // The closing "*" stores the highest l index used and fills lqn(l, nb) = l for l = 1 ..
        // lmax, then returns to state 1 so that the next name line follows. A set cut off by "$"
        // keeps nlqz at 0.
        if (c == '*') {
          b.nlqz[static_cast<std::size_t>(nb - 1)] = lmax;
          lput(logu(), {"atom no: ", nb});
          lput(logu(), {"llqn   : ", lmax});
          for (int l = 1; l <= lmax; ++l) b.lqn(l, nb) = l;
          st = 1;
          continue;
        }
        const auto w = split(line, 3);
        // A contraction header holds the primitive count and then the type word: "3 p" gives n = 3
        // and l = 2.
        const int l = type_index(w[1]);
        if (l < 0) {
          lput(logu(), {"getbas: unknown basis set type " + w[1]});
          lput(logu(), {"input line:"});
          lput(logu(), {line});
          // An unknown type word is logged and ends the scan; any lines after it are not read.
          done = true;
          break;
        }
        if (l == 0) errex("getbas: the combined type sp has no place in the basis arrays" + at(s));
        if (l > b.mxl)
          errex("getbas: l index " + std::to_string(l) + " beyond the " + std::to_string(b.mxl) + " given" + at(s));
        // Within a set, l must not fall: s, s, p, d is accepted, while s, p, s stops.
        if (l < lmax) errex("Sort basis functions in ascending order of l-quantum numbers" + at(s));
        lmax = l;
        int digits = 0;
        const int n = intgr(w[0], digits, 20);
        // The counter goes up before the checks; ic is the 1-based index of this contraction among
        // those of type l in set nb.
        const int ic = ++b.ncon(l, nb);
        // The counts are checked against the arrays the caller sized, and the
        // primitives against the lines left in the file, before any is stored.
        if (ic > b.mxcon)
          errex("getbas: more than " + std::to_string(b.mxcon) + " contractions of one type" + at(s));
        if (n > b.mxprim)
          errex("getbas: the header announces " + (w[0].size() <= 20 ? w[0] : w[0].substr(0, 20) + "...") +
                " primitives, more than the " + std::to_string(b.mxprim) + " of a contraction" + at(s));
        // n is compared with the lines left after the header, so a header that announces more
        // primitives than remain stops the slave before anything is read.
        if (static_cast<std::size_t>(n) > s.lines.size() - s.pos)
          errex("getbas: the header announces " + std::to_string(n) + " primitives, but only " +
                std::to_string(s.lines.size() - s.pos) + " lines follow it" + at(s));
        b.nprim(ic, l, nb) = n;
        lput(logu(), {" getbas| type " + w[1] + ": ", n, " primitive(s)"});
        for (int p = 1; p <= n; ++p) {
          std::string prim;
          double e = 0.0, k = 0.0;
          // Each primitive line gives an exponent and then a coefficient, read under strict rules.
          if (!s.next(prim) || lread(prim, {&e, &k}, strict_rules) != io_ok) {
            errex("getbas: cannot read a primitive of basis set " + std::to_string(nb) + at(s));
          }
          b.expo(p, ic, l, nb) = e;
          b.coef(p, ic, l, nb) = k;
          lput(logu(), {e, k});
        }
      }
    }
  }
  // nbas is set before the check, so it holds the sets filled even when the counts differ.
  b.nbas = nb;
  if (nb != count) errex("natb.ne.natt in getbas");
}

void rbas(tm_basis_rec& b, std::string_view dir) {
  // dir is cut to llen(dir) characters before "/basis" is appended.
  const std::string path = std::string(dir.substr(0, static_cast<std::size_t>(llen(dir)))) + "/basis";
  testfile(path);
  lput(logu(), {"entering rbas"});
  outscan s;
  if (!scan_file(s, path)) errex("rbas: cannot read " + path);
  const int count = getnobas(s);
  // testfile has already stopped on a missing file, so a count of 0 means that the file holds no
  // sets.
  if (count == 0) errex("no basis sets found");
  // getnobas leaves pos at the line that ended the section or at the end of the file, so getbas
  // must start again from the first line.
  s.rewind();
  getbas(b, count, s);
}

}  // namespace qvk::dc
