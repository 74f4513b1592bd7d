// qvk_rbas: reader of the Turbomole basis file.
//
// Layout, after the line holding "$basis" and up to the first line beginning
// with "$":
//   *                       a frame line
//   h def-SV(P)             name line: element symbol, name of the set
//   *
//      3  s                 contraction header: primitives, shell type
//     13.01  0.0196         n lines: exponent, coefficient
//   ...
//   *                       closes the set and opens the frame of the next
// Lines beginning with "#" are comments.

#include "qcfiles/qvk_rbas.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_molecule.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

constexpr int max_lqn = 7;

char first_char(const std::string& line) { return line.empty() ? ' ' : line[0]; }

// The first `n` characters of a text, blank-padded to n.
std::string padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(n, text.size())));
  s.resize(n, ' ');
  return s;
}

// Shell type of a header's second word: 0 "sp", 1..7 "s".."i" (lower or
// upper case, only the first two characters count); -1 when unknown.
int shell_type(std::string_view word) {
  const std::string key(trim(word.substr(0, std::min<std::size_t>(2, word.size()))));
  static const std::array<std::string_view, 8> lower_names{"sp", "s", "p", "d", "f", "g", "h", "i"};
  static const std::array<std::string_view, 8> upper_names{"SP", "S", "P", "D", "F", "G", "H", "I"};
  for (int k = 0; k < 8; ++k)
    if (key == lower_names[k]) return k;
  for (int k = 0; k < 8; ++k)
    if (key == upper_names[k]) return k;
  return -1;
}

// A count word as a message shows it: at most 20 characters, "..." for the rest.
std::string shown_count(const std::string& word) {
  return word.size() <= 20 ? word : word.substr(0, 20) + "...";
}

// Moves `scan` onto the line after the one holding "$basis"; false at the end.
bool skip_to_basis(scan_rec& scan) {
  while (scan_next(scan))
    if (scan.line.find("$basis") != std::string::npos) return true;
  return false;
}

}  // namespace

void read_tm_bas(std::vector<basis_set_rec>& basis, std::string_view file) {
  testfile(file);
  scan_rec scan;
  scan_require(scan, file, "read_tm_bas");
  int count = 0;
  get_no_bas(count, scan);
  if (count == 0) {
    serror("read_tm_bas", 2, "No basis sets found !##(file " + scan.file + ")");
    qvk_stop(1);
  }
  basis.assign(count, basis_set_rec{});
  scan_rewind(scan);
  getbas(basis, count, scan);
}

void get_no_bas(int& count, scan_rec& scan) {
  count = 0;
  fort43(lwrite() + lwrite({"output from module get_no_bas:"}) + lwrite());
  if (skip_to_basis(scan)) {
    bool in_frame = false;
    while (scan_next(scan)) {
      const char c = first_char(scan.line);
      if (c == '$') break;
      if (!in_frame) {
        if (c == '*') in_frame = true;
        continue;
      }
      if (c == '*') {
        in_frame = false;
      } else if (c != '#') {
        ++count;
        fort43(lwrite({"get_no_bas: found new basis set: ", padded(scan.line, 40), "no. of basis sets:", count}));
      }
    }
  }
  fort43(lwrite() + lwrite({"get_no_bas: done"}) + lwrite());
}

void getbas(std::vector<basis_set_rec>& basis, int count, scan_rec& scan) {
  constexpr std::string_view routine = "getbas";
  int s = 0;               // sets begun
  bool in_set = false;     // a set is begun and not yet completed
  int set_line = 0;        // line of the name line of that set
  int t = 0;               // highest shell type seen in the set
  std::array<std::vector<contraction_rec>, max_lqn + 1> work;  // contractions by type, 1..7

  auto complete_set = [&]() {
    basis_set_rec& set = basis[s - 1];
    set.basset.assign(t, shell_type_rec{});
    for (int l = 1; l <= t; ++l) {
      set.basset[l - 1].lqn = l;
      set.basset[l - 1].con = std::move(work[l]);
    }
    fort43(lwrite({"atom no: ", s}) + lwrite({"llqn   : ", t}));
    in_set = false;
  };

  enum class where { outside, frame, heading, contractions };
  where state = where::outside;
  bool ended = !skip_to_basis(scan);
  while (!ended && scan_next(scan)) {
    const char c = first_char(scan.line);
    switch (state) {
      case where::outside:
        if (c == '$') ended = true;
        else if (c == '*') state = where::frame;
        break;
      case where::frame:
        if (c == '*') {
          state = where::outside;
        } else if (c == '$') {
          ended = true;
        } else if (c != '#') {  // the name line of a new set
          if (s == count) {
            serror("get_no_bas", 2, "natb.ne.noatyp");
            qvk_stop(1);
          }
          ++s;
          in_set = true;
          set_line = scan.lineno;
          basis[s - 1].setname = scan.line;
          const std::string element = split(scan.line, 2)[0];
          basis[s - 1].charge = find_nucl_charge(element.substr(0, std::min<std::size_t>(2, element.size())));
          for (auto& w : work) w.clear();
          t = 0;
          fort43(lwrite({scan.line}));
          state = where::heading;
        }
        break;
      case where::heading:
        if (c == '*') state = where::contractions;
        else if (c == '$') ended = true;
        break;
      case where::contractions: {
        if (c == '#') break;
        if (c == '$') {
          ended = true;
          break;
        }
        if (c == '*') {
          complete_set();
          state = where::frame;  // the closing line opens the frame of the next set
          break;
        }
        fort43(lwrite({" getbas| ->", padded(scan.line, 40)}));
        const auto words = split(scan.line, 3);
        const int k = shell_type(words[1]);
        if (k < 0) {
          lput(std::cout, {"getbas: unknown basis set type ", words[1]});
          lput(std::cout, {"input line:"});
          lput(std::cout, {scan.line});
          ended = true;
          break;
        }
        if (k == 0)
          scan_fail(scan, routine, "Shell type sp can't be used:##write it as separate s and p contractions");
        t = std::max(t, k);
        if (k < t) scan_fail(scan, routine, "Sort basis functions in ascending order of l-quantum numbers");
        int digits = 0;
        const int n = intgr(words[0], digits, 20);
        fort43(lwrite({" getbas| type ", words[1], ": ", n, " primitive(s)"}));
        if (n <= 0) scan_fail(scan, routine, "Contraction without primitives");
        // Each primitive takes a line of its own: a count beyond the lines
        // left in the file is refused before anything is sized from it.
        const std::size_t left = scan.lines.size() - static_cast<std::size_t>(scan.lineno);
        if (static_cast<std::size_t>(n) > left)
          scan_fail(scan, routine,
                    "The contraction header announces " + shown_count(words[0]) + " primitives,##but only " +
                        std::to_string(left) + " lines follow it");
        contraction_rec con;
        con.expo.resize(n);
        con.coef.resize(n);
        for (int p = 0; p < n; ++p) {
          if (!scan_next(scan)) scan_fail(scan, routine, "The file ends inside a contraction");
          if (lread(scan.line, {&con.expo[p], &con.coef[p]}, strict_rules) != io_ok)
            scan_fail(scan, routine, "Cannot read an exponent and a coefficient from the line:##" + scan.line);
          fort43(lwrite({con.expo[p], con.coef[p]}));
        }
        work[k].push_back(std::move(con));
        break;
      }
    }
  }

  if (s != count) {
    serror("get_no_bas", 2, "natb.ne.noatyp");
    qvk_stop(1);
  }
  if (in_set) {
    scan.lineno = set_line;
    scan_fail(scan, routine, "Basis set not complete: " + basis[s - 1].setname);
  }
}

}  // namespace qvk
