// qvk_char_table: construction, lookup, printing and self-check of the
// character tables (see the header); the group data are in
// qvk_char_table_data.cpp.
#include "symmetry/qvk_char_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "symmetry/qvk_char_table_data.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// A text of fixed length: cut, or filled with blanks.
std::string fixed(std::string_view s, std::size_t n) {
  // Cuts or pads to exactly `n` characters: fixed("d2", 3) gives "d2 " and fixed("c2v", 3) gives
  // "c2v".
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

// Drops only trailing blanks, and an all-blank text becomes empty.
std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

// Dimension of a representation from the first letter of its label.  A
// letter outside the naming rules (no built-in label has one) takes the
// character of the identity.
int dimension(const char_table_rec& ct, int i) {
  // An empty label is looked up as ' ', so it falls to the default and takes the rounded character
  // in row 1 of column `i`.
  switch (ct.mulliken(i).empty() ? ' ' : ct.mulliken(i)[0]) {
    case 'a': case 'b': return 1;
    case 'e': return 2;
    case 't': return 3;
    case 'f': case 'g': return 4;
    case 'h': return 5;
    default: return static_cast<int>(std::lround(ct.l(1, i)));
  }
}

// The 45 supported names in the order checkpg searches them.
constexpr std::array<std::string_view, 45> supported{
    "ci ", "cs ", "c2 ", "c3 ", "c4 ", "c5 ", "c6 ", "c7 ", "c8 ", "c2v", "c3v", "c4v", "c5v", "c6v", "c2h",
    "c3h", "c4h", "c5h", "c6h", "d2 ", "d3 ", "d4 ", "d5 ", "d6 ", "d2h", "d3h", "d4h", "d5h", "d6h", "d2d",
    "d3d", "d4d", "d5d", "d6d", "s4 ", "s6 ", "s8 ", "c1 ", "i  ", "ih ", "o  ", "oh ", "t  ", "td ", "th "};

// Priority order of point groups, position 1 lowest.
constexpr std::array<std::string_view, 46> priority{
    "c1 ", "ci ", "cs ", "c2 ", "c3 ", "c4 ", "c5 ", "c6 ", "c7 ", "c8 ", "s4 ", "s6 ", "s8 ", "s10", "c2v", "c3v",
    "c4v", "c5v", "c6v", "c2h", "c3h", "c4h", "c5h", "c6h", "d2 ", "d3 ", "d4 ", "d5 ", "d6 ", "d2d", "d3d", "d4d",
    "d5d", "d6d", "d2h", "d3h", "d4h", "d5h", "d6h", "t  ", "td ", "th ", "o  ", "oh ", "i  ", "ih "};

// The float 0.01 widened to double, so the limit is not exactly 0.01; it bounds the summed squares
// of all nine matrix differences.
constexpr double product_match = static_cast<double>(0.01f);  // sum of squared differences, < 0.01 in single precision

}  // namespace

// The name is padded to three characters before the lookup, so "d2" finds the entry "d2 ". An
// unknown name prints a starred message and ends in fatal_stop, so init never runs on it.
void create_char_table(char_table_rec& char_table, std::string_view pg, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  char_table.pgname = fixed(pg, 3);

  const auto& dispatch = char_table_dispatch();
  const auto it = std::find_if(dispatch.begin(), dispatch.end(),
                               [&](const char_table_entry& e) { return e.name == char_table.pgname; });
  if (it == dispatch.end()) {
    const std::string stars(40, '*');
    lput(os);
    lput(os, {stars});
    lput(os, {"ERROR! Unknown point group:", char_table.pgname});
    lput(os, {stars});
    lput(os);
    fatal_stop("Unknown point group: " + char_table.pgname);
  }
  it->init(char_table);

  // Sized only after init, because init sets nirrep.
  char_table.g.resize(char_table.nirrep);
  char_table.ordnung.resize(char_table.nirrep);
  for (int i = 1; i <= char_table.nirrep; ++i) {
    char_table.g(i) = dimension(char_table, i);
    double s = 0.0;
    // ordnung(i) is the rounded sum of squared characters over the listed operations: the
    // characters 1, 1, -1, -1 give 4.
    for (int k = 1; k <= char_table.nsymel; ++k) s += char_table.l(k, i) * char_table.l(k, i);
    char_table.ordnung(i) = static_cast<int>(std::lround(s));
  }
}

void destroy_char_table(char_table_rec& char_table) {
  char_table.mulliken.clear();
  char_table.symel.clear();
  char_table.l.clear();
  char_table.g.clear();
  char_table.ordnung.clear();
}

// The label is padded to five characters and both sides lose their trailing blanks, so "a1"
// matches a stored "a1   ". The result is the 1-based index, or 0 after a message.
int mul_ind(std::string_view label, const char_table_rec& char_table, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  const std::string lab = fixed(label, 5);
  for (int i = 1; i <= char_table.mulliken.extent(1); ++i)
    if (rtrim(char_table.mulliken(i)) == rtrim(lab)) return i;
  lput(os, {" unknown mulliken symbol: ", lab});
  return 0;
}

// `flag` is 1 for a name in `supported` and -1 otherwise; "s10" has a priority but is not in
// `supported`, so it gets -1.
void checkpg(std::string_view pg, int& flag) {
  flag = -1;
  const std::string name = fixed(pg, 3);
  if (std::find(supported.begin(), supported.end(), name) != supported.end()) flag = 1;
}

// 1-based position in `priority`, 0 for an unlisted name; "c2v" gives 15.
int pripoint(std::string_view pg) {
  const std::string name = fixed(pg, 3);
  const auto it = std::find(priority.begin(), priority.end(), name);
  return it == priority.end() ? 0 : static_cast<int>(it - priority.begin()) + 1;
}

void print_char_table(const char_table_rec& ct, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  lput(os);
  fput(os, "(' Character table for ',A3)", {ct.pgname});
  fput(os, "(' -----------------------')");
  fput(os, "('   Number symmetry elements             :',I3)", {ct.nsymel});
  fput(os, "('   Number of irreducible representations:',I3)", {ct.nirrep});

  // Blocks of eight operations; the last one may be shorter.
  for (int first = 1; first <= ct.nsymel; first += 8) {
    // With 12 operations the blocks cover columns 1 to 8 and then 9 to 12.
    const int last = std::min(first + 7, ct.nsymel);
    std::vector<fitem> items;
    for (int k = first; k <= last; ++k) items.emplace_back(ct.symel(k));
    lput(os);
    fput(os, "(8x,8a10)", items);
    for (int i = 1; i <= ct.nirrep; ++i) {
      items.clear();
      items.emplace_back(ct.mulliken(i));
      for (int k = first; k <= last; ++k) items.emplace_back(ct.l(k, i));
      fput(os, "(3X,a5,8f10.4)", items);
    }
  }
}

// Entry (i, j) is the operation whose matrix matches symel(i)'s matrix times symel(j)'s within
// product_match, the first match in table order. With no match an error goes to standard output,
// the entry becomes "----   " and the table is still filled.
void create_product_table(const char_table_rec& ct, farray<std::string>& table) {
  const int h = ct.nsymel;
  table.resize(h, h);
  for (int i = 1; i <= h; ++i)
    for (int j = 1; j <= h; ++j) {
      const dmatrix m = mat3_mul(symel_mat(ct.symel(i)), symel_mat(ct.symel(j)));
      bool found = false;
      for (int k = 1; k <= h && !found; ++k) {
        const dmatrix rk = symel_mat(ct.symel(k));
        double s = 0.0;
        for (int c = 1; c <= 3; ++c)
          for (int r = 1; r <= 3; ++r) {
            const double d = m(r, c) - rk(r, c);
            s += d * d;
          }
        if (s < product_match) {
          table(i, j) = ct.symel(k);
          found = true;
        }
      }
      if (!found) {
        lput(std::cout, {"ERROR: Multiplication table is not complete !"});
        lput(std::cout, {"Unexisting product:  ", fixed(ct.symel(i), 7), "  ", fixed(ct.symel(j), 7)});
        table(i, j) = "----   ";
      }
    }
}

void print_product_table(const char_table_rec& ct, const farray<std::string>& table, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  lput(os);
  fput(os, "(' Product table for ',A3)", {ct.pgname});
  fput(os, "(' ---------------------')");

  const std::string dash7(7, '-');
  const std::string dash8(8, '-');
  // Rounds up: 13 operations give 2 blocks of 12 columns.
  const int nblocks = (ct.nsymel + 11) / 12;
  for (int b = 0; b < nblocks; ++b) {
    const int c = 1 + 12 * b;
    const int e = std::min(c + 11, ct.nsymel);
    lput(os);

    std::vector<fitem> items;
    for (int k = c; k <= e; ++k) items.emplace_back(ct.symel(k));
    fput(os, "(8X,'| ',12(1X,A7))", items);

    items.clear();
    items.emplace_back(dash7);
    for (int k = c; k <= e; ++k) items.emplace_back(dash8);
    fput(os, "(1X,A7,'|-',12(A8))", items);

    // Every block repeats all `nsymel` rows, each with the block's columns only.
    for (int j = 1; j <= ct.nsymel; ++j) {
      items.clear();
      items.emplace_back(ct.symel(j));
      for (int k = c; k <= e; ++k) items.emplace_back(table(j, k));
      fput(os, "(1X,A7,'| ',12(1X,A7))", items);
    }
  }
}

// Builds the lower triangle of the products of columns `i` and `j` of the table, summed over the
// listed operations, and reports a wrong table when the absolute off-diagonal values add up to
// more than 0.0001. The diagonal is printed but not checked.
void test_char_table(std::string_view pg, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  lput(os, {"begin test"});
  char_table_rec ct;
  create_char_table(ct, pg);
  lput(os, {"successfully created"});

  const int n = ct.nirrep;
  dmatrix m(n, n);
  std::vector<fitem> items;
  for (int i = 1; i <= n; ++i) items.emplace_back(i);
  fput(os, "(1X,24(I7))", items);

  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      double s = 0.0;
      for (int k = 1; k <= ct.nsymel; ++k) s += ct.l(k, i) * ct.l(k, j);
      m(i, j) = s;
    }
    items.clear();
    items.emplace_back(i);
    for (int j = 1; j <= i; ++j) items.emplace_back(m(i, j));
    fput(os, "(I3,24(F7.2))", items);
  }

  double x = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j < i; ++j) x += std::abs(m(i, j));
  m.clear();

  if (x > 0.0001) serror("test_char_table", 2, "character table for " + ct.pgname + " is wrong!!", &os);

  destroy_char_table(ct);
  lput(os, {"test finished"});
}

}  // namespace qvk
