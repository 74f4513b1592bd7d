// qvk_char_table_data: the characters of the 45 point groups.
//
// Each group is held as its operation codes in stored order, its labels, the
// runs of consecutive operations that share their characters (a class, or in
// "t" and "th" a block of equal characters), and per representation one
// character per run.  Characters are integers, or one of the symbols below
// for the irrational values; a negative symbol is that value taken as 0 - x,
// so equal characters are equal to the last bit and no character is a
// negative zero.  The cosine values are computed on every construction as
// 2 cos(x), the doubling done by adding the cosine to itself, from angle
// constants that are the doubles nearest to the multiples of pi.
#include "symmetry/qvk_char_table_data.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace qvk {

namespace {

// Symbols of the irrational characters (negated: minus the value).
enum : int {
  // Symbol values start at 100, above every integer character in the tables (at most 5). This lets
  // value() tell a symbol from an integer by its magnitude alone. The enum order fixes each
  // symbol's slot in symbols::v.
  P5 = 100,  // 2cos(2pi/5) =  0.6180339887
  Q5,        // 2cos(4pi/5) = -1.6180339887
  R8,        // 2cos(pi/4)  =  1.4142135624
  A7,        // 2cos(2pi/7) =  1.2469796037
  B7,        // 2cos(4pi/7) = -0.4450418679
  C7,        // 2cos(6pi/7) = -1.8019377358
  SF,        // sqrt(2) held to single precision (d4d)
  TF,        // sqrt(3) held to single precision (d6d)
  F5,        // 2cos(pi/5)  =  1.6180339887
  G5,        // 2cos(3pi/5) = -0.6180339887
  // One past the last symbol, so n_symbols_end - P5 gives the ten slots of symbols::v.
  n_symbols_end
};

// Holds the values of the symbols one group needs; each init function sets only those its
// characters use.
struct symbols {
  std::array<double, n_symbols_end - P5> v;
  // Every slot starts as NaN, so a character naming a symbol its group never set comes out as NaN
  // rather than as some other group's value.
  symbols() { v.fill(std::numeric_limits<double>::quiet_NaN()); }
  void set(int s, double x) { v[static_cast<std::size_t>(s - P5)] = x; }
  // Maps one table entry to its character. For example, Q5 (101) reads slot 1, -Q5 (-101) gives
  // 0.0 minus slot 1, and 3 becomes 3.0.
  double value(int c) const {
    if (c >= P5) return v[static_cast<std::size_t>(c - P5)];
    if (c <= -P5) return 0.0 - v[static_cast<std::size_t>(-c - P5)];
    return static_cast<double>(c);
  }
};

double two_cos(double x) {
  const double c = std::cos(x);
  return c + c;
}

// These angles are read only through two_cos: fifths uses the first two, init_c8 and init_s8 the
// third, init_c7 the three sevenths and golden the last two.
constexpr double arg_2pi_5 = 1.2566370614359172;
constexpr double arg_4pi_5 = 2.5132741228718345;
constexpr double arg_pi_4 = 0.7853981633974483;
constexpr double arg_2pi_7 = 0.8975979010256552;
constexpr double arg_4pi_7 = 1.7951958020513104;
constexpr double arg_6pi_7 = 2.6927937030769655;
constexpr double arg_pi_5 = 0.6283185307179586;
constexpr double arg_3pi_5 = 1.8849555921538759;
// The single-precision numbers nearest to sqrt(2) and sqrt(3), widened
// exactly; d4d and d6d keep these values.
constexpr double sqrt2_single = 1.41421353816986083984375;
// init_d4d and init_d6d store these two values directly as SF and TF, without two_cos.
constexpr double sqrt3_single = 1.73205077648162841796875;

// Builds a fresh symbols object on each call, used by c5, c5v, c5h, d5, d5h and d5d.
symbols fifths() {
  symbols s;
  s.set(P5, two_cos(arg_2pi_5));
  s.set(Q5, two_cos(arg_4pi_5));
  return s;
}

using codes = std::vector<std::string>;
using chars = std::vector<std::vector<int>>;

// Codes prefix + i for i = from .. to: axial codes ("cx5_" 0..4 gives
// "cx5_0" ... "cx5_4") or, with two digits, polyhedral ones ("i15" 1..6
// gives "i1501" ... "i1506").
void add_run(codes& c, std::string_view prefix, int from, int to, bool two_digits = false) {
  // Bounds are inclusive, so 0..4 adds five codes; from > to adds nothing.
  for (int i = from; i <= to; ++i) {
    char num[8];
    // With two_digits, 1 becomes "01" while 10 stays "10"; the tables pass at most 15.
    std::snprintf(num, sizeof num, two_digits ? "%02d" : "%d", i);
    c.push_back(std::string(prefix) + num);
  }
}

// Lets each group write its operation list as a sum. Because `a` is taken by value and extended, a
// chain appends into the left vector. A braced list must be spelled codes{...} to take part, since
// a bare list cannot be an operand of +.
codes operator+(codes a, const codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Unpadded suffixes: for example, run("sv3_", 0, 2) gives sv3_0, sv3_1 and sv3_2.
codes run(std::string_view prefix, int from, int to) {
  codes c;
  add_run(c, prefix, from, to);
  return c;
}

// Zero-padded two-digit suffixes: for example, poly("i12", 1, 15) gives i1201 through i1215.
codes poly(std::string_view prefix, int from, int to) {
  codes c;
  add_run(c, prefix, from, to, true);
  return c;
}

// Stores one group.  `runs` empty: every operation is a run of its own.
void fill(char_table_rec& ct, const codes& symel, const std::vector<std::string_view>& labels,
          std::vector<int> runs, const chars& c, int symnum, const symbols& s = symbols()) {
  // The group order and the number of representations come from the lengths of the lists each init
  // function passes.
  const int h = static_cast<int>(symel.size());
  const int n = static_cast<int>(labels.size());
  // With no runs given, each operation gets its own character, so every row of c must then have h
  // entries.
  if (runs.empty()) runs.assign(static_cast<std::size_t>(h), 1);
  // Each label needs one row of characters; this check, like the others here, runs only when
  // asserts are enabled.
  assert(static_cast<int>(c.size()) == n);

  // fill sets mulliken, symel, l, nirrep, nsymel and symnum, but neither g nor ordnung.
  ct.mulliken.resize(n);
  ct.symel.resize(h);
  ct.l.resize(h, n);
  ct.nirrep = n;
  ct.nsymel = h;

  for (int k = 1; k <= h; ++k) {
    std::string code = symel[static_cast<std::size_t>(k - 1)];
    assert(code.size() <= 7);
    // Codes are blank-padded to 7 characters; for example, "sh" gains five blanks.
    code.resize(7, ' ');
    ct.symel(k) = code;
  }
  for (int i = 1; i <= n; ++i) {
    std::string label(labels[static_cast<std::size_t>(i - 1)]);
    assert(label.size() <= 5);
    // Labels are blank-padded to 5 characters; for example, "e1g" gains two blanks.
    label.resize(5, ' ');
    ct.mulliken(i) = label;
  }

  for (int i = 1; i <= n; ++i) {
    const auto& row = c[static_cast<std::size_t>(i - 1)];
    assert(row.size() == runs.size());
    // k walks the operations in stored order across all runs and restarts at 1 for each
    // representation.
    int k = 1;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      // Each run needs one symbol lookup. Every operation in the run receives the same double, so
      // characters within a class compare exactly equal.
      const double x = s.value(row[r]);
      // In d3 (runs 1, 2, 3), the e row {2, -1, 0} fills l(1)=2, l(2..3)=-1 and l(4..6)=0.
      for (int j = 0; j < runs[r]; ++j) ct.l(k++, i) = x;
    }
    // The runs of every group must add up to h, so that each row ends exactly at the last
    // operation.
    assert(k == h + 1);
  }
  ct.symnum = symnum;
}

// ---- c1, cs, ci and the cyclic groups c2 to c8 ------------------------------

void init_c1(char_table_rec& ct) { fill(ct, {"cz1_1"}, {"a"}, {}, {{1}}, 1); }

// symnum is 1 here, as in c1 and ci.
void init_cs(char_table_rec& ct) {
  fill(ct, {"cz1_1", "sh"}, {"a1", "a2"}, {}, {{1, 1}, {1, -1}}, 1);
}

void init_ci(char_table_rec& ct) {
  fill(ct, {"cz1_1", "sz2_1"}, {"ag", "au"}, {}, {{1, 1}, {1, -1}}, 1);
}

void init_c2(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz2_1"}, {"a", "b"}, {}, {{1, 1}, {1, -1}}, 2);
}

// The e row is a merged pair: 2 at the identity and -1 under both rotations. Its norm is 4 + 1 + 1
// = 6, twice the order 3.
void init_c3(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz3_1", "cz3_2"}, {"a", "e"}, {}, {{1, 1, 1}, {2, -1, -1}}, 3);
}

// The e pair reads 2, 0, -2, 0 in stored order, and its norm is 4 + 4 = 8 = 2h.
void init_c4(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz4_1", "cz2_1", "cz4_3"}, {"a", "b", "e"}, {},
       {{1, 1, 1, 1}, {1, -1, 1, -1}, {2, 0, -2, 0}}, 4);
}

// The characters 2cos(2pi k/5) repeat for k and 5 - k, so e1 reads P5, Q5, Q5, P5 over the four
// rotations. e2 doubles the angle, which swaps P5 and Q5.
void init_c5(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz5_1", "cz5_2", "cz5_3", "cz5_4"}, {"a", "e1", "e2"}, {},
       {{1, 1, 1, 1, 1}, {2, P5, Q5, Q5, P5}, {2, Q5, P5, P5, Q5}}, 5, fifths());
}

// e1 is 2cos(k pi/3) for k = 0 to 5 in stored order, which gives 2, 1, -1, -2, -1, 1.
void init_c6(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz6_1", "cz3_1", "cz2_1", "cz3_2", "cz6_5"}, {"a", "b", "e1", "e2"}, {},
       {{1, 1, 1, 1, 1, 1}, {1, -1, 1, -1, 1, -1}, {2, 1, -1, -2, -1, 1}, {2, -1, -1, 2, -1, -1}}, 6);
}

// The three sevenths are recomputed on each call. e2 doubles the angle modulo 7, so the first
// three rotations read B7, C7, A7.
void init_c7(char_table_rec& ct) {
  symbols s;
  s.set(A7, two_cos(arg_2pi_7));
  s.set(B7, two_cos(arg_4pi_7));
  s.set(C7, two_cos(arg_6pi_7));
  fill(ct, {"cz1_1", "cz7_1", "cz7_2", "cz7_3", "cz7_4", "cz7_5", "cz7_6"}, {"a", "e1", "e2", "e3"}, {},
       {{1, 1, 1, 1, 1, 1, 1},
        {2, A7, B7, C7, C7, B7, A7},
        {2, B7, C7, A7, A7, C7, B7},
        {2, C7, A7, B7, B7, A7, C7}},
       7, s);
}

void init_c8(char_table_rec& ct) {
  symbols s;
  // e1 is 2cos(k pi/4) over the stored powers: k = 3 and 5 give -R8, k = 7 gives R8, and k = 2 and
  // 6 give 0.
  s.set(R8, two_cos(arg_pi_4));
  // Stored powers of C8: 0, 1, 2, 4, 6, 3, 5, 7.
  fill(ct, {"cz1_1", "cz8_1", "cz4_1", "cz2_1", "cz4_3", "cz8_3", "cz8_5", "cz8_7"}, {"a", "b", "e1", "e2", "e3"},
       {},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, -1, 1, 1, 1, -1, -1, -1},
        {2, R8, 0, -2, 0, -R8, -R8, R8},
        {2, 0, -2, 2, -2, 0, 0, 0},
        {2, -R8, 0, -2, 0, R8, R8, -R8}},
       8, s);
}

// ---- dihedral groups d2 to d6 and c2v to c6v ---------------------------------

void init_d2(char_table_rec& ct) {
  // Each of the four operations is its own run, and every character is 1 or -1.
  fill(ct, {"cz1_1", "cz2_1", "cx2_0", "cx2_1"}, {"a", "b1", "b2", "b3"}, {},
       {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}}, 4);
}

// The runs 1, 2, 3 are the identity, cz3_1 with cz3_2, and the three cx3 codes; each run shares
// one character per row.
void init_d3(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz3_1", "cz3_2"} + run("cx3_", 0, 2), {"a1", "a2", "e"}, {1, 2, 3},
       {{1, 1, 1}, {1, 1, -1}, {2, -1, 0}}, 6);
}

// Shared by d4, c4v and d2d, which all use runs 1, 2, 1, 2, 2 over eight operations; only their
// codes and symnum differ.
const chars d4_c4v = {{1, 1, 1, 1, 1}, {1, 1, 1, -1, -1}, {1, -1, 1, 1, -1}, {1, -1, 1, -1, 1}, {2, 0, -2, 0, 0}};

void init_d4(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz4_1", "cz4_3", "cz2_1", "cx4_0", "cx4_2", "cx4_1", "cx4_3"}, {"a1", "a2", "b1", "b2", "e"},
       {1, 2, 1, 2, 2}, d4_c4v, 8);
}

// Shared by d5 and c5v with runs 1, 2, 2, 5. The rotations are stored as cz5_1, cz5_4, then cz5_2,
// cz5_3, so each pair with equal characters is adjacent.
const chars d5_c5v = {{1, 1, 1, 1}, {1, 1, 1, -1}, {2, P5, Q5, 0}, {2, Q5, P5, 0}};

void init_d5(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz5_1", "cz5_4", "cz5_2", "cz5_3"} + run("cx5_", 0, 4), {"a1", "a2", "e1", "e2"},
       {1, 2, 2, 5}, d5_c5v, 10, fifths());
}

// Runs 1, 2, 2, 1, 3, 3 cover 12 operations. In b1, the run cx6_0, cx6_2, cx6_4 takes +1 and the
// run cx6_1, cx6_3, cx6_5 takes -1.
void init_d6(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz6_1", "cz6_5", "cz3_1", "cz3_2", "cz2_1", "cx6_0", "cx6_2", "cx6_4", "cx6_1", "cx6_3", "cx6_5"},
       {"a1", "a2", "b1", "b2", "e1", "e2"}, {1, 2, 2, 1, 3, 3},
       {{1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, -1, -1},
        {1, -1, 1, -1, 1, -1},
        {1, -1, 1, -1, -1, 1},
        {2, 1, -1, -2, 0, 0},
        {2, -1, -1, 2, 0, 0}},
       12);
}

void init_c2v(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz2_1", "sv2_0", "sd2_0"}, {"a1", "a2", "b1", "b2"}, {},
       {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}}, 2);
}

// Same runs and characters as d3, with sv3 codes in place of cx3 and symnum 3 instead of 6.
void init_c3v(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz3_1", "cz3_2"} + run("sv3_", 0, 2), {"a1", "a2", "e"}, {1, 2, 3},
       {{1, 1, 1}, {1, 1, -1}, {2, -1, 0}}, 3);
}

void init_c4v(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz4_1", "cz4_3", "cz2_1", "sv4_0", "sv4_1", "sd4_0", "sd4_1"}, {"a1", "a2", "b1", "b2", "e"},
       {1, 2, 1, 2, 2}, d4_c4v, 4);
}

void init_c5v(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz5_1", "cz5_4", "cz5_2", "cz5_3"} + run("sv5_", 0, 4), {"a1", "a2", "e1", "e2"},
       {1, 2, 2, 5}, d5_c5v, 5, fifths());
}

// "b1" is -1 under the three sv6 planes and +1 under the sd6 planes.
void init_c6v(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz6_1", "cz6_5", "cz3_1", "cz3_2", "cz2_1"} + run("sv6_", 0, 2) + run("sd6_", 0, 2),
       {"a1", "a2", "b1", "b2", "e1", "e2"}, {1, 2, 2, 1, 3, 3},
       {{1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, -1, -1},
        {1, -1, 1, -1, -1, 1},
        {1, -1, 1, -1, 1, -1},
        {2, 1, -1, -2, 0, 0},
        {2, -1, -1, 2, 0, 0}},
       6);
}

// ---- c2h to c6h, s4, s6, s8 ----------------------------------------------------

void init_c2h(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz2_1", "sz2_1", "sh"}, {"ag", "bg", "au", "bu"}, {},
       {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}}, 2);
}

void init_c3h(char_table_rec& ct) {
  // Labels ending in i and ii carry one and two primes, as the header shows for "a1i". ei and eii
  // are merged pairs with norm 4 + 1 + 1 + 4 + 1 + 1 = 12 = 2h.
  fill(ct, {"cz1_1", "cz3_1", "cz3_2", "sh", "sz3_1", "sz3_2"}, {"ai", "ei", "aii", "eii"}, {},
       {{1, 1, 1, 1, 1, 1}, {2, -1, -1, 2, -1, -1}, {1, 1, 1, -1, -1, -1}, {2, -1, -1, -2, 1, 1}}, 3);
}

void init_c4h(char_table_rec& ct) {
  // Every operation is a run of its own. eg and eu are merged pairs, each with norm 4 * 4 = 16 =
  // 2h.
  fill(ct, {"cz1_1", "cz4_1", "cz2_1", "cz4_3", "sz2_1", "sz4_3", "sh", "sz4_1"},
       {"ag", "bg", "eg", "au", "bu", "eu"}, {},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, -1, 1, -1, 1, -1, 1, -1},
        {2, 0, -2, 0, 2, 0, -2, 0},
        {1, 1, 1, 1, -1, -1, -1, -1},
        {1, -1, 1, -1, -1, 1, -1, 1},
        {2, 0, -2, 0, -2, 0, 2, 0}},
       4);
}

void init_c5h(char_table_rec& ct) {
  // The second half of each row repeats the first, with signs flipped for the ii labels; for
  // example, e1ii ends with -2, -P5, -Q5, -Q5, -P5.
  fill(ct, {"cz1_1", "cz5_1", "cz5_2", "cz5_3", "cz5_4", "sh", "sz5_1", "sz5_7", "sz5_3", "sz5_9"},
       {"ai", "e1i", "e2i", "aii", "e1ii", "e2ii"}, {},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {2, P5, Q5, Q5, P5, 2, P5, Q5, Q5, P5},
        {2, Q5, P5, P5, Q5, 2, Q5, P5, P5, Q5},
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
        {2, P5, Q5, Q5, P5, -2, -P5, -Q5, -Q5, -P5},
        {2, Q5, P5, P5, Q5, -2, -Q5, -P5, -P5, -Q5}},
       5, fifths());
}

void init_c6h(char_table_rec& ct) {
  // Each u row equals its g row on the first six operations and negates it on the last six, from
  // sz2_1 to sz3_1.
  fill(ct,
       {"cz1_1", "cz6_1", "cz3_1", "cz2_1", "cz3_2", "cz6_5", "sz2_1", "sz3_2", "sz6_5", "sh", "sz6_1", "sz3_1"},
       {"ag", "bg", "e1g", "e2g", "au", "bu", "e1u", "e2u"}, {},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1},
        {2, 1, -1, -2, -1, 1, 2, 1, -1, -2, -1, 1},
        {2, -1, -1, 2, -1, -1, 2, -1, -1, 2, -1, -1},
        {1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1},
        {1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1},
        {2, 1, -1, -2, -1, 1, -2, -1, 1, 2, 1, -1},
        {2, -1, -1, 2, -1, -1, -2, 1, 1, -2, 1, 1}},
       6);
}

void init_s4(char_table_rec& ct) {
  // Same characters as c4 over sz4 codes in place of cz4, with symnum 2 while h is 4.
  fill(ct, {"cz1_1", "sz4_1", "cz2_1", "sz4_3"}, {"a", "b", "e"}, {},
       {{1, 1, 1, 1}, {1, -1, 1, -1}, {2, 0, -2, 0}}, 2);
}

void init_s6(char_table_rec& ct) {
  fill(ct, {"cz1_1", "cz3_1", "cz3_2", "sz2_1", "sz6_5", "sz6_1"}, {"ag", "eg", "au", "eu"}, {},
       {{1, 1, 1, 1, 1, 1}, {2, -1, -1, 2, -1, -1}, {1, 1, 1, -1, -1, -1}, {2, -1, -1, -2, 1, 1}}, 3);
}

void init_s8(char_table_rec& ct) {
  symbols s;
  s.set(R8, two_cos(arg_pi_4));
  // e2 repeats the c4 pattern 2, 0, -2, 0 twice. e1 and e3 carry R8 with opposite signs at each
  // position.
  fill(ct, {"cz1_1", "sz8_1", "cz4_1", "sz8_3", "cz2_1", "sz8_5", "cz4_3", "sz8_7"}, {"a", "b", "e1", "e2", "e3"},
       {},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, -1, 1, -1, 1, -1, 1, -1},
        {2, R8, 0, -R8, -2, -R8, 0, R8},
        {2, 0, -2, 0, 2, 0, -2, 0},
        {2, -R8, 0, R8, -2, R8, 0, -R8}},
       4, s);
}

// ---- d2h to d6h -----------------------------------------------------------------

void init_d2h(char_table_rec& ct) {
  // Each u row equals its g row on the first four operations and negates it on the last four; for
  // example, b1u ends with -1, -1, 1, 1.
  fill(ct, {"cz1_1", "cz2_1", "cx2_0", "cx2_1", "sz2_1", "sh", "sd2_0", "sv2_0"},
       {"ag", "b1g", "b2g", "b3g", "au", "b1u", "b2u", "b3u"}, {},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, -1, -1, 1, 1, -1, -1},
        {1, -1, -1, 1, 1, -1, -1, 1},
        {1, -1, 1, -1, 1, -1, 1, -1},
        {1, 1, 1, 1, -1, -1, -1, -1},
        {1, 1, -1, -1, -1, -1, 1, 1},
        {1, -1, -1, 1, -1, 1, 1, -1},
        {1, -1, 1, -1, -1, 1, -1, 1}},
       4);
}

void init_d3h(char_table_rec& ct) {
  // Runs 1, 2, 3 repeat for the operations from sh on, giving 12 in all. The ii rows flip the
  // signs of the i rows in that second half.
  fill(ct, codes{"cz1_1", "cz3_1", "cz3_2"} + run("cx3_", 0, 2) + codes{"sh", "sz3_1", "sz3_2"} + run("sv3_", 0, 2),
       {"a1i", "a2i", "ei", "a1ii", "a2ii", "eii"}, {1, 2, 3, 1, 2, 3},
       {{1, 1, 1, 1, 1, 1},
        {1, 1, -1, 1, 1, -1},
        {2, -1, 0, 2, -1, 0},
        {1, 1, 1, -1, -1, -1},
        {1, 1, -1, -1, -1, 1},
        {2, -1, 0, -2, 1, 0}},
       6);
}

void init_d4h(char_table_rec& ct) {
  // Sixteen operations fall into ten runs. Rows six to ten equal rows one to five on the first
  // five runs and negate them on the last five.
  fill(ct,
       {"cz1_1", "cz4_1", "cz4_3", "cz2_1", "cx4_0", "cx4_2", "cx4_1", "cx4_3", "sz2_1", "sz4_1", "sz4_3", "sh",
        "sv4_0", "sv4_1", "sd4_0", "sd4_1"},
       {"a1g", "a2g", "b1g", "b2g", "eg", "a1u", "a2u", "b1u", "b2u", "eu"}, {1, 2, 1, 2, 2, 1, 2, 1, 2, 2},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, -1, -1, 1, 1, 1, -1, -1},
        {1, -1, 1, 1, -1, 1, -1, 1, 1, -1},
        {1, -1, 1, -1, 1, 1, -1, 1, -1, 1},
        {2, 0, -2, 0, 0, 2, 0, -2, 0, 0},
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
        {1, 1, 1, -1, -1, -1, -1, -1, 1, 1},
        {1, -1, 1, 1, -1, -1, 1, -1, -1, 1},
        {1, -1, 1, -1, 1, -1, 1, -1, 1, -1},
        {2, 0, -2, 0, 0, -2, 0, 2, 0, 0}},
       8);
}

// The improper rotations are stored as S5, S5^9, then S5^3, S5^7.
void init_d5h(char_table_rec& ct) {
  fill(ct,
       codes{"cz1_1", "cz5_1", "cz5_4", "cz5_2", "cz5_3"} + run("cx5_", 0, 4) +
           codes{"sh", "sz5_1", "sz5_4", "sz5_3", "sz5_2"} + run("sv5_", 0, 4),
       {"a1i", "a2i", "e1i", "e2i", "a1ii", "a2ii", "e1ii", "e2ii"}, {1, 2, 2, 5, 1, 2, 2, 5},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, -1, 1, 1, 1, -1},
        {2, P5, Q5, 0, 2, P5, Q5, 0},
        {2, Q5, P5, 0, 2, Q5, P5, 0},
        {1, 1, 1, 1, -1, -1, -1, -1},
        {1, 1, 1, -1, -1, -1, -1, 1},
        {2, P5, Q5, 0, -2, -P5, -Q5, 0},
        {2, Q5, P5, 0, -2, -Q5, -P5, 0}},
       10, fifths());
}

// The three sd6 planes are stored before the three sv6 planes.
void init_d6h(char_table_rec& ct) {
  fill(ct,
       codes{"cz1_1", "cz6_1", "cz6_5", "cz3_1", "cz3_2", "cz2_1", "cx6_0", "cx6_2", "cx6_4", "cx6_1", "cx6_3",
             "cx6_5", "sz2_1", "sz3_1", "sz3_2", "sz6_1", "sz6_5", "sh"} +
           run("sd6_", 0, 2) + run("sv6_", 0, 2),
       {"a1g", "a2g", "b1g", "b2g", "e1g", "e2g", "a1u", "a2u", "b1u", "b2u", "e1u", "e2u"},
       {1, 2, 2, 1, 3, 3, 1, 2, 2, 1, 3, 3},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, -1, -1, 1, 1, 1, 1, -1, -1},
        {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1},
        {1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1},
        {2, 1, -1, -2, 0, 0, 2, 1, -1, -2, 0, 0},
        {2, -1, -1, 2, 0, 0, 2, -1, -1, 2, 0, 0},
        {1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1},
        {1, 1, 1, 1, -1, -1, -1, -1, -1, -1, 1, 1},
        {1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1},
        {1, -1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1},
        {2, 1, -1, -2, 0, 0, -2, -1, 1, 2, 0, 0},
        {2, -1, -1, 2, 0, 0, -2, 1, 1, -2, 0, 0}},
       12);
}

// ---- d2d to d6d -----------------------------------------------------------------

void init_d2d(char_table_rec& ct) {
  // The d4 runs and characters again, over sz4 codes in place of cz4 and sd4 in place of two cx4.
  // symnum 4 counts cz1_1, cz2_1 and the two cx2 codes.
  fill(ct, {"cz1_1", "sz4_1", "sz4_3", "cz2_1", "cx2_0", "cx2_1", "sd4_0", "sd4_1"}, {"a1", "a2", "b1", "b2", "e"},
       {1, 2, 1, 2, 2}, d4_c4v, 4);
}

void init_d3d(char_table_rec& ct) {
  fill(ct, codes{"cz1_1", "cz3_1", "cz3_2"} + run("cx3_", 0, 2) + codes{"sz2_1", "sz6_1", "sz6_5"} + run("sd6_", 0, 2),
       {"a1g", "a2g", "eg", "a1u", "a2u", "eu"}, {1, 2, 3, 1, 2, 3},
       {{1, 1, 1, 1, 1, 1},
        {1, 1, -1, 1, 1, -1},
        {2, -1, 0, 2, -1, 0},
        {1, 1, 1, -1, -1, -1},
        {1, 1, -1, -1, -1, 1},
        {2, -1, 0, -2, 1, 0}},
       6);
}

void init_d4d(char_table_rec& ct) {
  symbols s;
  s.set(SF, sqrt2_single);
  // Runs 1, 2, 2, 2, 1, 4, 4 cover sixteen operations. Only e1 and e3 use SF, with opposite signs.
  fill(ct,
       codes{"cz1_1", "sz8_1", "sz8_7", "cz4_1", "cz4_3", "sz8_3", "sz8_5", "cz2_1"} + run("cx4_", 0, 3) +
           run("sd8_", 0, 3),
       {"a1", "a2", "b1", "b2", "e1", "e2", "e3"}, {1, 2, 2, 2, 1, 4, 4},
       {{1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, -1, -1},
        {1, -1, 1, -1, 1, 1, -1},
        {1, -1, 1, -1, 1, -1, 1},
        {2, SF, 0, -SF, -2, 0, 0},
        {2, 0, -2, 0, 2, 0, 0},
        {2, -SF, 0, SF, -2, 0, 0}},
       8, s);
}

void init_d5d(char_table_rec& ct) {
  fill(ct,
       codes{"cz1_1", "cz5_1", "cz5_4", "cz5_2", "cz5_3"} + run("cx5_", 0, 4) +
           codes{"sz2_1", "sz10_3", "sz10_7", "sz10_1", "sz10_9"} + run("sd10_", 0, 4),
       {"a1g", "a2g", "e1g", "e2g", "a1u", "a2u", "e1u", "e2u"}, {1, 2, 2, 5, 1, 2, 2, 5},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, -1, 1, 1, 1, -1},
        {2, P5, Q5, 0, 2, P5, Q5, 0},
        {2, Q5, P5, 0, 2, Q5, P5, 0},
        {1, 1, 1, 1, -1, -1, -1, -1},
        {1, 1, 1, -1, -1, -1, -1, 1},
        {2, P5, Q5, 0, -2, -P5, -Q5, 0},
        {2, Q5, P5, 0, -2, -Q5, -P5, 0}},
       10, fifths());
}

void init_d6d(char_table_rec& ct) {
  symbols s;
  s.set(TF, sqrt3_single);
  // Nine runs cover 24 operations: paired cz and sz codes, the single cz2_1, then six cx6 and six
  // sd12 codes. e1 and e5 carry TF with opposite signs.
  fill(ct,
       codes{"cz1_1", "sz12_1", "sz12_11", "cz6_1", "cz6_5", "sz4_1", "sz4_3", "cz3_1", "cz3_2", "sz12_5", "sz12_7",
             "cz2_1"} +
           run("cx6_", 0, 5) + run("sd12_", 0, 5),
       {"a1", "a2", "b1", "b2", "e1", "e2", "e3", "e4", "e5"}, {1, 2, 2, 2, 2, 2, 1, 6, 6},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, -1, -1},
        {1, -1, 1, -1, 1, -1, 1, 1, -1},
        {1, -1, 1, -1, 1, -1, 1, -1, 1},
        {2, TF, 1, 0, -1, -TF, -2, 0, 0},
        {2, 1, -1, -2, -1, 1, 2, 0, 0},
        {2, 0, -2, 0, 2, 0, -2, 0, 0},
        {2, -1, -1, 2, -1, -1, 2, 0, 0},
        {2, -TF, 1, 0, -1, TF, -2, 0, 0}},
       12, s);
}

// ---- cubic groups -----------------------------------------------------------------

const codes cubic_c2 = {"cz1_1", "cz2_1", "cx2_0", "cx2_1"};  // E and the three axis rotations
// Built after cubic_c2 because namespace-scope objects in one file are initialised in definition
// order. Moving it above cubic_c2 would make it read an empty vector. It holds 4 + 4 + 4 + 3 + 3 +
// 6 = 24 codes.
const codes octahedral = cubic_c2 + poly("o13", 1, 4) + poly("o23", 1, 4) + poly("o14", 1, 3) + poly("o34", 1, 3) +
                         poly("o12", 1, 6);

// The two three-fold blocks mix powers and axes.
void init_t(char_table_rec& ct) {
  // Runs 1, 3, 4, 4. The merged pair e is 2 at the identity, 2 on the three codes after it and -1
  // on the eight others, giving norm 4 + 12 + 8 = 24 = 2h.
  fill(ct, cubic_c2 + codes{"o1301", "o2302", "o1303", "o2304", "o2301", "o1302", "o2303", "o1304"},
       {"a", "e", "t"}, {1, 3, 4, 4}, {{1, 1, 1, 1}, {2, 2, -1, -1}, {3, -1, 0, 0}}, 12);
}

void init_th(char_table_rec& ct) {
  // The o13 and o23 codes appear in plain poly order, unlike in t. Over 24 operations, each u row
  // negates its g row on the last twelve.
  fill(ct,
       cubic_c2 + poly("o13", 1, 4) + poly("o23", 1, 4) + codes{"sz2_1", "sh", "sv2_0", "sd2_0"} + poly("p16", 1, 4) +
           poly("p56", 1, 4),
       {"ag", "eg", "tg", "au", "eu", "tu"}, {1, 3, 4, 4, 1, 3, 4, 4},
       {{1, 1, 1, 1, 1, 1, 1, 1},
        {2, 2, -1, -1, 2, 2, -1, -1},
        {3, -1, 0, 0, 3, -1, 0, 0},
        {1, 1, 1, 1, -1, -1, -1, -1},
        {2, 2, -1, -1, -2, -2, 1, 1},
        {3, -1, 0, 0, -3, 1, 0, 0}},
       12);
}

// Shared by td and o, which both use runs 1, 3, 8, 6, 6. t1 and t2 differ only in the signs of the
// last two runs.
const chars td_o = {{1, 1, 1, 1, 1}, {1, 1, 1, -1, -1}, {2, 2, -1, 0, 0}, {3, -1, 0, 1, -1}, {3, -1, 0, -1, 1}};

void init_td(char_table_rec& ct) {
  fill(ct, cubic_c2 + poly("o13", 1, 4) + poly("o23", 1, 4) + poly("p14", 1, 3) + poly("p34", 1, 3) + poly("p11", 1, 6),
       {"a1", "a2", "e", "t1", "t2"}, {1, 3, 8, 6, 6}, td_o, 12);
}

void init_o(char_table_rec& ct) { fill(ct, octahedral, {"a1", "a2", "e", "t1", "t2"}, {1, 3, 8, 6, 6}, td_o, 24); }

void init_oh(char_table_rec& ct) {
  // Forty-eight operations: the 24 octahedral codes, then 24 more in the same run pattern 1, 3, 8,
  // 6, 6.
  fill(ct,
       octahedral + codes{"sz2_1", "sh", "sv2_0", "sd2_0"} + poly("p16", 1, 4) + poly("p56", 1, 4) + poly("p14", 1, 3) +
           poly("p34", 1, 3) + poly("p11", 1, 6),
       {"a1g", "a2g", "eg", "t1g", "t2g", "a1u", "a2u", "eu", "t1u", "t2u"}, {1, 3, 8, 6, 6, 1, 3, 8, 6, 6},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, -1, -1, 1, 1, 1, -1, -1},
        {2, 2, -1, 0, 0, 2, 2, -1, 0, 0},
        {3, -1, 0, 1, -1, 3, -1, 0, 1, -1},
        {3, -1, 0, -1, 1, 3, -1, 0, -1, 1},
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
        {1, 1, 1, -1, -1, -1, -1, -1, 1, 1},
        {2, 2, -1, 0, 0, -2, -2, 1, 0, 0},
        {3, -1, 0, 1, -1, -3, 1, 0, -1, 1},
        {3, -1, 0, -1, 1, -3, 1, 0, 1, -1}},
       24);
}

// ---- icosahedral groups -------------------------------------------------------------

const codes icosahedral = codes{"cz1_1"} + poly("i15", 1, 6) + poly("i45", 1, 6) + poly("i25", 1, 6) +
                          poly("i35", 1, 6) + poly("i13", 1, 10) + poly("i23", 1, 10) + poly("i12", 1, 15);

// Symbols used only by i and ih.
symbols golden() {
  symbols s;
  s.set(F5, two_cos(arg_pi_5));
  s.set(G5, two_cos(arg_3pi_5));
  return s;
}

void init_i(char_table_rec& ct) {
  // The icosahedral list holds 1 + 4 * 6 + 2 * 10 + 15 = 60 codes. Runs 1, 12, 12, 20, 15 take i15
  // with i45, i25 with i35, i13 with i23, and finally i12.
  fill(ct, icosahedral, {"a", "t1", "t2", "f", "h"}, {1, 12, 12, 20, 15},
       {{1, 1, 1, 1, 1}, {3, F5, G5, 0, -1}, {3, G5, F5, 0, -1}, {4, -1, -1, 1, 0}, {5, 0, 0, -1, 1}}, 60, golden());
}

// The class S10^3 (positions 62-73) comes before the class S10 (74-85).
void init_ih(char_table_rec& ct) {
  // 120 operations: the 60 rotations, then sz2_1 and 59 further codes in the same run pattern.
  fill(ct,
       icosahedral + codes{"sz2_1"} + poly("j30", 1, 6) + poly("j70", 1, 6) + poly("j10", 1, 6) + poly("j90", 1, 6) +
           poly("j16", 1, 10) + poly("j56", 1, 10) + poly("j11", 1, 15),
       {"ag", "t1g", "t2g", "fg", "hg", "au", "t1u", "t2u", "fu", "hu"}, {1, 12, 12, 20, 15, 1, 12, 12, 20, 15},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {3, F5, G5, 0, -1, 3, F5, G5, 0, -1},
        {3, G5, F5, 0, -1, 3, G5, F5, 0, -1},
        {4, -1, -1, 1, 0, 4, -1, -1, 1, 0},
        {5, 0, 0, -1, 1, 5, 0, 0, -1, 1},
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
        {3, F5, G5, 0, -1, -3, -F5, -G5, 0, 1},
        {3, G5, F5, 0, -1, -3, -G5, -F5, 0, 1},
        {4, -1, -1, 1, 0, -4, 1, 1, -1, 0},
        {5, 0, 0, -1, 1, -5, 0, 0, 1, -1}},
       60, golden());
}

}  // namespace

// Built once on the first call as a function-local static and shared by later calls. Each of the
// 45 entries pairs a blank-padded three-character name with its init function; the names are not
// sorted, and c1 stands after s8.
const std::array<char_table_entry, 45>& char_table_dispatch() {
  static const std::array<char_table_entry, 45> table{{
      {"ci ", init_ci},   {"cs ", init_cs},   {"c2 ", init_c2},   {"c3 ", init_c3},   {"c4 ", init_c4},
      {"c5 ", init_c5},   {"c6 ", init_c6},   {"c7 ", init_c7},   {"c8 ", init_c8},   {"c2v", init_c2v},
      {"c3v", init_c3v},  {"c4v", init_c4v},  {"c5v", init_c5v},  {"c6v", init_c6v},  {"c2h", init_c2h},
      {"c3h", init_c3h},  {"c4h", init_c4h},  {"c5h", init_c5h},  {"c6h", init_c6h},  {"d2 ", init_d2},
      {"d3 ", init_d3},   {"d4 ", init_d4},   {"d5 ", init_d5},   {"d6 ", init_d6},   {"d2h", init_d2h},
      {"d3h", init_d3h},  {"d4h", init_d4h},  {"d5h", init_d5h},  {"d6h", init_d6h},  {"d2d", init_d2d},
      {"d3d", init_d3d},  {"d4d", init_d4d},  {"d5d", init_d5d},  {"d6d", init_d6d},  {"s4 ", init_s4},
      {"s6 ", init_s6},   {"s8 ", init_s8},   {"c1 ", init_c1},   {"o  ", init_o},    {"oh ", init_oh},
      {"t  ", init_t},    {"th ", init_th},   {"td ", init_td},   {"i  ", init_i},    {"ih ", init_ih},
  }};
  return table;
}

}  // namespace qvk
