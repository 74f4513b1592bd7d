// Character tables of the 45 point groups.  One table-driven test checks
// every group against group theory and the operation matrices: closure,
// class functions, orthogonality with the stored norms, the symmetry number,
// the dimensions, and the species of a vector and of a rotation reduced from
// the traces of the matrices (expected species written down by hand).  The
// printed layouts are compared with hand-written files in
// tests/data/symmetry/.
#include <gtest/gtest.h>

#include "support/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_symmat.h"

namespace {

using qvk::char_table_rec;
using qvk::dmatrix;

using qvk::test::stream_swap;

// Builds the character table of each point group with qvk::create_char_table and checks it from
// several sides. The `groups` rows drive the parameterised suite `AllGroups`: each run fills a
// char_table_rec, compares its counts and labels with the row, turns each operation code into a
// 3×3 matrix with qvk::symel_mat, and tests closure, conjugacy classes and orthogonality on those
// matrices. The traces of those matrices are then reduced with `reduce` and compared with the
// species parsed by `species`. The plain tests pin single computed characters, stored operation
// orders, name checks and ranks, label lookup, reuse of a record, the exit on an unknown name, and
// printed layouts compared with files under QVK_TEST_DATA/symmetry.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(QVK_TEST_DATA) + "/symmetry/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row per group. `name` is padded with blanks to three characters, `h` is the order, `nirrep`
// the stored representations, and `symnum` must equal both ct.symnum and the count of operations
// with determinant +1.
struct group_case {
  const char* name;
  int h, nirrep, symnum;
  bool merged;         // its "e" labels are complex-conjugate pairs held as one (norm 2h)
  const char* labels;  // in stored order
  const char* vec;     // species of (x, y, z): "2*b" is two of b
  const char* rot;     // species of (Rx, Ry, Rz)
};

// The words of `labels` must number `nirrep`. For example c3v has labels a1 a2 e, with dimensions
// 1, 1 and 2, so 1+1+4 = 6 = h.
const group_case groups[] = {
    {"c1 ", 1, 1, 1, false, "a", "3*a", "3*a"},
    {"cs ", 2, 2, 1, false, "a1 a2", "2*a1 a2", "a1 2*a2"},
    {"ci ", 2, 2, 1, false, "ag au", "3*au", "3*ag"},
    {"c2 ", 2, 2, 2, false, "a b", "a 2*b", "a 2*b"},
    {"c3 ", 3, 2, 3, true, "a e", "a e", "a e"},
    {"c4 ", 4, 3, 4, true, "a b e", "a e", "a e"},
    {"c5 ", 5, 3, 5, true, "a e1 e2", "a e1", "a e1"},
    {"c6 ", 6, 4, 6, true, "a b e1 e2", "a e1", "a e1"},
    {"c7 ", 7, 4, 7, true, "a e1 e2 e3", "a e1", "a e1"},
    {"c8 ", 8, 5, 8, true, "a b e1 e2 e3", "a e1", "a e1"},
    {"c2v", 4, 4, 2, false, "a1 a2 b1 b2", "a1 b1 b2", "a2 b1 b2"},
    {"c3v", 6, 3, 3, false, "a1 a2 e", "a1 e", "a2 e"},
    {"c4v", 8, 5, 4, false, "a1 a2 b1 b2 e", "a1 e", "a2 e"},
    {"c5v", 10, 4, 5, false, "a1 a2 e1 e2", "a1 e1", "a2 e1"},
    {"c6v", 12, 6, 6, false, "a1 a2 b1 b2 e1 e2", "a1 e1", "a2 e1"},
    {"c2h", 4, 4, 2, false, "ag bg au bu", "au 2*bu", "ag 2*bg"},
    {"c3h", 6, 4, 3, true, "ai ei aii eii", "ei aii", "ai eii"},
    {"c4h", 8, 6, 4, true, "ag bg eg au bu eu", "au eu", "ag eg"},
    {"c5h", 10, 6, 5, true, "ai e1i e2i aii e1ii e2ii", "e1i aii", "ai e1ii"},
    {"c6h", 12, 8, 6, true, "ag bg e1g e2g au bu e1u e2u", "au e1u", "ag e1g"},
    {"d2 ", 4, 4, 4, false, "a b1 b2 b3", "b1 b2 b3", "b1 b2 b3"},
    {"d3 ", 6, 3, 6, false, "a1 a2 e", "a2 e", "a2 e"},
    {"d4 ", 8, 5, 8, false, "a1 a2 b1 b2 e", "a2 e", "a2 e"},
    {"d5 ", 10, 4, 10, false, "a1 a2 e1 e2", "a2 e1", "a2 e1"},
    {"d6 ", 12, 6, 12, false, "a1 a2 b1 b2 e1 e2", "a2 e1", "a2 e1"},
    {"d2h", 8, 8, 4, false, "ag b1g b2g b3g au b1u b2u b3u", "b1u b2u b3u", "b1g b2g b3g"},
    {"d3h", 12, 6, 6, false, "a1i a2i ei a1ii a2ii eii", "ei a2ii", "a2i eii"},
    {"d4h", 16, 10, 8, false, "a1g a2g b1g b2g eg a1u a2u b1u b2u eu", "a2u eu", "a2g eg"},
    {"d5h", 20, 8, 10, false, "a1i a2i e1i e2i a1ii a2ii e1ii e2ii", "e1i a2ii", "a2i e1ii"},
    {"d6h", 24, 12, 12, false, "a1g a2g b1g b2g e1g e2g a1u a2u b1u b2u e1u e2u", "a2u e1u", "a2g e1g"},
    {"d2d", 8, 5, 4, false, "a1 a2 b1 b2 e", "b2 e", "a2 e"},
    {"d3d", 12, 6, 6, false, "a1g a2g eg a1u a2u eu", "a2u eu", "a2g eg"},
    {"d4d", 16, 7, 8, false, "a1 a2 b1 b2 e1 e2 e3", "b2 e1", "a2 e3"},
    {"d5d", 20, 8, 10, false, "a1g a2g e1g e2g a1u a2u e1u e2u", "a2u e1u", "a2g e1g"},
    {"d6d", 24, 9, 12, false, "a1 a2 b1 b2 e1 e2 e3 e4 e5", "b2 e1", "a2 e5"},
    {"s4 ", 4, 3, 2, true, "a b e", "b e", "a e"},
    {"s6 ", 6, 4, 3, true, "ag eg au eu", "au eu", "ag eg"},
    {"s8 ", 8, 5, 4, true, "a b e1 e2 e3", "b e1", "a e3"},
    {"t  ", 12, 3, 12, true, "a e t", "t", "t"},
    {"th ", 24, 6, 12, true, "ag eg tg au eu tu", "tu", "tg"},
    {"td ", 24, 5, 12, false, "a1 a2 e t1 t2", "t2", "t1"},
    {"o  ", 24, 5, 24, false, "a1 a2 e t1 t2", "t1", "t1"},
    {"oh ", 48, 10, 24, false, "a1g a2g eg t1g t2g a1u a2u eu t1u t2u", "t1u", "t1g"},
    {"i  ", 60, 5, 60, false, "a t1 t2 f h", "t1", "t1"},
    {"ih ", 120, 10, 60, false, "ag t1g t2g fg hg au t1u t2u fu hu", "t1u", "t1g"},
};

// Splits on any whitespace, so an empty or all-blank text gives no words.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Parses the form used in `vec` and `rot`: "2*a1 a2" gives {a1: 2, a2: 1}, and a repeated label
// adds up. Counts of zero never appear, matching `reduce`, which also leaves them out.
std::map<std::string, int> species(const std::string& s) {
  std::map<std::string, int> m;
  for (const auto& w : words(s)) {
    const auto star = w.find('*');
    if (star == std::string::npos)
      m[w] += 1;
    else
      m[w.substr(star + 1)] += std::stoi(w.substr(0, star));
  }
  return m;
}

// The dimension is taken from the first letter of the Mulliken label alone. Any other letter gives
// 0, which makes the check against ct.g fail.
int dimension_of(const std::string& label) {
  switch (label[0]) {
    case 'a': case 'b': return 1;
    case 'e': return 2;
    case 't': return 3;
    case 'f': case 'g': return 4;
    case 'h': return 5;
  }
  return 0;
}

// Cofactor expansion along the first row, with 1-based (row, column) indices. It gives +1 for a
// proper rotation and −1 for an improper one, which is used both to count proper operations and to
// turn vector characters into rotation characters.
double det3(const dmatrix& m) {
  return m(1, 1) * (m(2, 2) * m(3, 3) - m(2, 3) * m(3, 2)) - m(1, 2) * (m(2, 1) * m(3, 3) - m(2, 3) * m(3, 1)) +
         m(1, 3) * (m(2, 1) * m(3, 2) - m(2, 2) * m(3, 1));
}

// Largest absolute difference over the nine entries, so two matrices match only if every entry
// agrees within the tolerance used by find_op.
double distance(const dmatrix& a, const dmatrix& b) {
  double d = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) d = std::max(d, std::abs(a(i, j) - b(i, j)));
  return d;
}

// Index (1-based) of the operation whose matrix is m, 0 when none.
int find_op(const std::vector<dmatrix>& ops, const dmatrix& m) {
  // The first match wins, so an operation whose matrix also appears earlier in the list maps to
  // that earlier index. The distinctness check relies on this.
  for (std::size_t k = 0; k < ops.size(); ++k)
    if (distance(ops[k], m) < 1e-10) return static_cast<int>(k) + 1;
  return 0;
}

// Reduction formula n_i = Σ_k l(k,i)·chi_k / ordnung(i), summed over every operation rather than
// over classes, so no class sizes are needed. Example for c3, vector: chi = (3, 0, 0). For a: 3/3
// = 1. For the merged e, stored as (2, −1, −1) with norm 6: 6/6 = 1.
std::map<std::string, int> reduce(const char_table_rec& ct, const std::vector<double>& chi, const std::string& what) {
  std::map<std::string, int> m;
  for (int i = 1; i <= ct.nirrep; ++i) {
    double s = 0;
    for (int k = 1; k <= ct.nsymel; ++k) s += ct.l(k, i) * chi[static_cast<std::size_t>(k - 1)];
    // A multiplicity that is not close to a whole number points to a wrong character or norm. It
    // is reported, then rounded.
    const double n = s / ct.ordnung(i);
    EXPECT_NEAR(n, std::round(n), 1e-6) << ct.pgname << " " << what << " " << ct.mulliken(i);
    // Labels are stored padded with blanks, so the text is cut at the first blank to match the
    // bare labels of `species`.
    const std::string label = ct.mulliken(i).substr(0, ct.mulliken(i).find(' '));
    if (std::lround(n) != 0) m[label] = static_cast<int>(std::lround(n));
  }
  return m;
}

// Parameterised by one `groups` row per run.
class AllGroups : public ::testing::TestWithParam<group_case> {};

TEST_P(AllGroups, TableIsAGroupCharacterTable) {
  const group_case& gc = GetParam();
  char_table_rec ct;
  qvk::create_char_table(ct, gc.name);

  // Counts, names, labels, dimensions.
  ASSERT_EQ(ct.pgname, gc.name);
  // These are ASSERTs so that the 1-based indexing further down never runs past a shorter array.
  ASSERT_EQ(ct.nsymel, gc.h);
  ASSERT_EQ(ct.nirrep, gc.nirrep);
  ASSERT_EQ(ct.symel.extent(1), gc.h);
  ASSERT_EQ(ct.mulliken.extent(1), gc.nirrep);
  ASSERT_EQ(ct.l.extent(1), gc.h);
  ASSERT_EQ(ct.l.extent(2), gc.nirrep);
  ASSERT_EQ(ct.g.extent(1), gc.nirrep);
  ASSERT_EQ(ct.ordnung.extent(1), gc.nirrep);
  EXPECT_EQ(ct.symnum, gc.symnum);
  // The identity comes first, as a seven-character code.
  EXPECT_EQ(ct.symel(1), "cz1_1  ");
  const auto labels = words(gc.labels);
  ASSERT_EQ(static_cast<int>(labels.size()), gc.nirrep);
  int sum_dim = 0;
  for (int i = 1; i <= ct.nirrep; ++i) {
    const std::string& lab = labels[static_cast<std::size_t>(i - 1)];
    // Mulliken labels are stored padded to five characters.
    EXPECT_EQ(ct.mulliken(i), lab + std::string(5 - lab.size(), ' '));
    EXPECT_EQ(ct.g(i), dimension_of(lab)) << lab;
    // The character of the identity is the dimension of the representation.
    EXPECT_EQ(ct.l(1, i), ct.g(i)) << lab;
    const bool pair = gc.merged && lab[0] == 'e';
    // For a merged pair, the stored character is the sum of two conjugate one-dimensional
    // characters, so its norm Σ_k chi² is 2h.
    EXPECT_EQ(ct.ordnung(i), pair ? 2 * gc.h : gc.h) << lab;
    // A merged pair stands for two one-dimensional representations.
    sum_dim += pair ? 2 : ct.g(i) * ct.g(i);
  }
  // The sum of squared dimensions equals the order. Example: d3h gives 1+1+4+1+1+4 = 12.
  EXPECT_EQ(sum_dim, gc.h) << "representations missing or doubled";
  for (int k = 1; k <= ct.nsymel; ++k) {
    EXPECT_EQ(ct.symel(k).size(), 7u);
    EXPECT_EQ(ct.l(k, 1), 1.0);  // the first representation is the totally symmetric one
    // −0.0 compares equal to 0.0, so signbit is needed to tell them apart.
    for (int i = 1; i <= ct.nirrep; ++i) EXPECT_FALSE(std::signbit(ct.l(k, i)) && ct.l(k, i) == 0) << "negative zero";
  }

  // Operation matrices: distinct, closed under multiplication.
  std::vector<dmatrix> ops;
  for (int k = 1; k <= ct.nsymel; ++k) ops.push_back(qvk::symel_mat(ct.symel(k)));
  // Each index maps to itself only when no earlier operation has the same matrix.
  for (int k = 1; k <= ct.nsymel; ++k) EXPECT_EQ(find_op(ops, ops[k - 1]), k) << "operation twice: " << ct.symel(k);
  int proper = 0;
  for (int a = 1; a <= ct.nsymel; ++a) {
    // Counts the proper rotations, compared with symnum after the loop. For c2v only E and C2
    // count, giving 2.
    if (det3(ops[a - 1]) > 0) ++proper;
    // All h² products must be found in the list.
    for (int b = 1; b <= ct.nsymel; ++b)
      EXPECT_NE(find_op(ops, qvk::mat3_mul(ops[a - 1], ops[b - 1])), 0)
          << gc.name << ": " << ct.symel(a) << " * " << ct.symel(b) << " is not in the group";
  }
  EXPECT_EQ(ct.symnum, proper);

  // Characters are class functions: equal, to the last bit, on conjugates.
  for (int k = 1; k <= ct.nsymel; ++k)
    for (int a = 2; a <= ct.nsymel; ++a) {
      // The matrices are orthogonal, so the transpose is the inverse and this is a·k·a⁻¹.
      // Conjugating by the identity at a = 1 would change nothing, so the loop starts at 2.
      const dmatrix c = qvk::mat3_mul(qvk::mat3_mul(ops[a - 1], ops[k - 1]), qvk::mat3_transpose(ops[a - 1]));
      const int j = find_op(ops, c);
      // `j` indexes ct.l next, so a conjugate outside the list stops the test.
      ASSERT_NE(j, 0);
      for (int i = 1; i <= ct.nirrep; ++i)
        EXPECT_EQ(ct.l(j, i), ct.l(k, i)) << gc.name << " " << ct.mulliken(i) << ": " << ct.symel(k) << " and its conjugate "
                                          << ct.symel(j);
    }

  // Orthogonality with the stored norms (d4d and d6d hold sqrt 2 and sqrt 3 to
  // single precision, hence the tolerance).
  for (int i = 1; i <= ct.nirrep; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0;
      // No complex conjugation is needed because every stored character is real.
      for (int k = 1; k <= ct.nsymel; ++k) s += ct.l(k, i) * ct.l(k, j);
      // Diagonal sums equal the stored norm, and those below the diagonal are zero.
      EXPECT_NEAR(s, i == j ? ct.ordnung(i) : 0.0, 1e-6) << gc.name << " " << ct.mulliken(i) << " " << ct.mulliken(j);
    }

  // Species of a vector (traces) and of a rotation (traces times determinants).
  std::vector<double> chi_vec, chi_rot;
  for (const auto& m : ops) {
    // The trace is the character of (x, y, z). Rotations transform as an axial vector, so their
    // character is the trace times the determinant.
    const double tr = m(1, 1) + m(2, 2) + m(3, 3);
    chi_vec.push_back(tr);
    chi_rot.push_back(det3(m) * tr);
  }
  EXPECT_EQ(reduce(ct, chi_vec, "vector"), species(gc.vec)) << gc.name;
  EXPECT_EQ(reduce(ct, chi_rot, "rotation"), species(gc.rot)) << gc.name;

  // Clears the arrays while the scalar counts stay.
  qvk::destroy_char_table(ct);
  EXPECT_TRUE(ct.mulliken.empty() && ct.symel.empty() && ct.l.empty() && ct.g.empty() && ct.ordnung.empty());
  EXPECT_EQ(ct.nsymel, gc.h);  // the scalars stay
}

// The product table is complete: each row and column a permutation of the codes.
TEST_P(AllGroups, ProductTableIsALatinSquare) {
  // With the identity first, each row and column of the product table is a permutation of the
  // codes.
  const group_case& gc = GetParam();
  char_table_rec ct;
  qvk::create_char_table(ct, gc.name);
  qvk::farray<std::string> table;
  std::ostringstream msg;
  {
    // Captures std::cout for the inner block, so any complaint from create_product_table lands in
    // `msg`. The buffer is restored before the checks.
    stream_swap s(std::cout, msg.rdbuf());
    qvk::create_product_table(ct, table);
  }
  EXPECT_EQ(msg.str(), "");
  ASSERT_EQ(table.extent(1), ct.nsymel);
  ASSERT_EQ(table.extent(2), ct.nsymel);
  // Every row and column, once sorted, must equal this sorted code list.
  std::vector<std::string> sorted(ct.symel.vec());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 1; i <= ct.nsymel; ++i) {
    std::vector<std::string> row, col;
    for (int j = 1; j <= ct.nsymel; ++j) {
      row.push_back(table(i, j));
      col.push_back(table(j, i));
    }
    // The identity's row and column repeat the codes in stored order.
    EXPECT_EQ(table(1, i), ct.symel(i));
    EXPECT_EQ(table(i, 1), ct.symel(i));
    std::sort(row.begin(), row.end());
    std::sort(col.begin(), col.end());
    EXPECT_EQ(row, sorted) << gc.name << " row " << i;
    EXPECT_EQ(col, sorted) << gc.name << " column " << i;
  }
}

// Test names cannot hold blanks, so the padding is stripped.
INSTANTIATE_TEST_SUITE_P(CharTable, AllGroups, ::testing::ValuesIn(groups),
                         [](const ::testing::TestParamInfo<group_case>& p) {
                           std::string n = p.param.name;
                           // For "t  ", find_last_not_of gives 0, so the name is erased from index
                           // 1 and becomes "t".
                           n.erase(n.find_last_not_of(' ') + 1);
                           return n;
                         });

// ---- computed characters -------------------------------------------------------------

TEST(CharTable, ComputedCharactersHaveTheirValuesAndAreBitIdentical) {
  struct cell {
    const char* group;
    int k, i;
    // Ten decimals, hence the tolerance of 5e-11, half of the last place.
    double value;  // to 10 decimals
  };
  const std::vector<cell> cells{
      {"c5 ", 2, 2, 0.6180339887},  {"c5 ", 3, 2, -1.6180339887}, {"c7 ", 2, 2, 1.2469796037},
      {"c7 ", 3, 2, -0.4450418679}, {"c7 ", 4, 2, -1.8019377358}, {"c8 ", 2, 3, 1.4142135624},
      {"c8 ", 6, 3, -1.4142135624}, {"c8 ", 8, 3, 1.4142135624},  {"d5 ", 2, 3, 0.6180339887},
      {"c5v", 4, 3, -1.6180339887}, {"c5h", 8, 5, 1.6180339887}, {"c5h", 10, 6, 1.6180339887},
      {"s8 ", 4, 3, -1.4142135624}, {"d5h", 2, 3, 0.6180339887},  {"d5h", 4, 3, -1.6180339887},
      {"d5h", 12, 7, -0.6180339887}, {"d5h", 14, 7, 1.6180339887}, {"d5d", 13, 7, -0.6180339887},
      {"d4d", 2, 5, 1.4142135382},  {"d4d", 7, 5, -1.4142135382}, {"d6d", 3, 5, 1.7320507765},
      {"d6d", 11, 9, 1.7320507765}, {"i  ", 2, 2, 1.6180339887},  {"i  ", 14, 2, -0.6180339887},
      {"ih ", 62, 7, -1.6180339887}, {"ih ", 85, 8, -1.6180339887}};
  // Each cell builds its own record.
  for (const auto& c : cells) {
    char_table_rec ct;
    qvk::create_char_table(ct, c.group);
    EXPECT_NEAR(ct.l(c.k, c.i), c.value, 5e-11) << c.group << " l(" << c.k << "," << c.i << ")";
  }

  // d4d and d6d keep sqrt 2 and sqrt 3 to single precision.
  char_table_rec d4d, d6d;
  qvk::create_char_table(d4d, "d4d");
  qvk::create_char_table(d6d, "d6d");
  // Passing through float gives the exact single-precision root, so the equality holds bit for
  // bit.
  EXPECT_EQ(d4d.l(2, 5), static_cast<double>(static_cast<float>(std::sqrt(2.0))));
  EXPECT_EQ(d6d.l(2, 5), static_cast<double>(static_cast<float>(std::sqrt(3.0))));

  // Equal values are equal to the last bit, negatives exact; a second build is identical.
  char_table_rec d5h, again;
  qvk::create_char_table(d5h, "d5h");
  qvk::create_char_table(again, "d5h");
  // Two builds of the same group give identical arrays.
  EXPECT_EQ(d5h.l.vec(), again.l.vec());
  // The same number, reached in different cells and groups, must have the same bits, and its
  // negatives must be exact negations.
  EXPECT_EQ(d5h.l(2, 3), d5h.l(4, 4));
  EXPECT_EQ(d5h.l(12, 7), -d5h.l(2, 3));
  EXPECT_EQ(d5h.l(14, 8), -d5h.l(2, 3));
  char_table_rec c5, c5v;
  qvk::create_char_table(c5, "c5 ");
  qvk::create_char_table(c5v, "c5v");
  EXPECT_EQ(c5.l(2, 2), c5v.l(2, 3));
  EXPECT_EQ(c5.l(2, 2), d5h.l(2, 3));
  EXPECT_EQ(c5v.l(2, 3), c5v.l(4, 4));
}

TEST(CharTable, StoredOperationOrders) {
  // Joins the codes cut at their first blank, each followed by a blank. A full seven-character
  // code such as sz12_11 has no blank, and substr keeps it whole.
  auto codes = [](const char* g) {
    char_table_rec ct;
    qvk::create_char_table(ct, g);
    std::string s;
    for (int k = 1; k <= ct.nsymel; ++k) s += ct.symel(k).substr(0, ct.symel(k).find(' ')) + " ";
    return s;
  };
  EXPECT_EQ(codes("c8 "), "cz1_1 cz8_1 cz4_1 cz2_1 cz4_3 cz8_3 cz8_5 cz8_7 ");
  EXPECT_EQ(codes("t  "), "cz1_1 cz2_1 cx2_0 cx2_1 o1301 o2302 o1303 o2304 o2301 o1302 o2303 o1304 ");
  EXPECT_EQ(codes("d5h"),
            "cz1_1 cz5_1 cz5_4 cz5_2 cz5_3 cx5_0 cx5_1 cx5_2 cx5_3 cx5_4 sh sz5_1 sz5_4 sz5_3 sz5_2 "
            "sv5_0 sv5_1 sv5_2 sv5_3 sv5_4 ");
  EXPECT_EQ(codes("d6d"),
            "cz1_1 sz12_1 sz12_11 cz6_1 cz6_5 sz4_1 sz4_3 cz3_1 cz3_2 sz12_5 sz12_7 cz2_1 cx6_0 cx6_1 cx6_2 cx6_3 "
            "cx6_4 cx6_5 sd12_0 sd12_1 sd12_2 sd12_3 sd12_4 sd12_5 ");
  EXPECT_EQ(codes("th "),
            "cz1_1 cz2_1 cx2_0 cx2_1 o1301 o1302 o1303 o1304 o2301 o2302 o2303 o2304 sz2_1 sh sv2_0 sd2_0 "
            "p1601 p1602 p1603 p1604 p5601 p5602 p5603 p5604 ");
  const std::string d6h = codes("d6h");
  // For the large groups only stretches of the order are checked.
  EXPECT_NE(d6h.find("sh sd6_0 sd6_1 sd6_2 sv6_0 sv6_1 sv6_2 "), std::string::npos);
  const std::string oh = codes("oh ");
  EXPECT_NE(oh.find("o3403 o1201 o1202 o1203 o1204 o1205 o1206 sz2_1 sh sv2_0 sd2_0 p1601"), std::string::npos);
  EXPECT_NE(oh.find("p5604 p1401 p1402 p1403 p3401 p3402 p3403 p1101"), std::string::npos);
  char_table_rec ih;
  qvk::create_char_table(ih, "ih ");
  const std::vector<std::pair<int, const char*>> at{{2, "i1501"}, {8, "i4501"}, {14, "i2501"}, {20, "i3501"},
                                                    {26, "i1301"}, {36, "i2301"}, {46, "i1201"}, {60, "i1215"},
                                                    {61, "sz2_1"}, {62, "j3001"}, {68, "j7001"}, {74, "j1001"},
                                                    {80, "j9001"}, {86, "j1601"}, {96, "j5601"}, {106, "j1101"},
                                                    {120, "j1115"}};
  // The ih codes are five characters, padded with two blanks.
  for (const auto& [k, code] : at) EXPECT_EQ(ih.symel(k), std::string(code) + "  ") << k;
}

// ---- names, lookups, failures ----------------------------------------------------------

TEST(CharTable, SupportedNamesAndPriority) {
  // checkpg sets `flag` to 1 for every listed group, and pripoint ranks each at 1 or more.
  int flag = 0;
  for (const auto& gc : groups) {
    qvk::checkpg(gc.name, flag);
    EXPECT_EQ(flag, 1) << gc.name;
    EXPECT_GE(qvk::pripoint(gc.name), 1);
  }
  struct name_case {
    const char* pg;
    int flag, prio;
  };
  // Names are case-sensitive ("C1 " is rejected), and unknown names rank 0. "s10" is rejected by
  // checkpg while pripoint still ranks it 14.
  for (const auto& c : std::vector<name_case>{{"s10", -1, 14},
                                              {"c1 ", 1, 1},
                                              {"ih ", 1, 46},
                                              {"C1 ", -1, 0},
                                              {"c2x", -1, 0},
                                              {"c2v", 1, 15},
                                              {"d2 ", 1, 25},
                                              {"d6d", 1, 34},
                                              {"d2h", 1, 35},
                                              {"oh ", 1, 44},
                                              {"xyz", -1, 0}}) {
    // Reset so that a call leaving `flag` untouched is seen.
    flag = 0;
    qvk::checkpg(c.pg, flag);
    EXPECT_EQ(flag, c.flag) << c.pg;
    EXPECT_EQ(qvk::pripoint(c.pg), c.prio) << c.pg;
  }
  // Ranks rise with the size of the group family.
  EXPECT_LT(qvk::pripoint("c6 "), qvk::pripoint("s4 "));
  EXPECT_LT(qvk::pripoint("d6d"), qvk::pripoint("d2h"));
  EXPECT_LT(qvk::pripoint("oh "), qvk::pripoint("i  "));
}

// In c5 the stored order is a, e1, e2, so the 1-based indices are 1, 2, 3. Trailing blanks, or
// none at all, still match. A leading blank gives 0 and a message on the given stream.
TEST(CharTable, MulInd) {
  char_table_rec c5;
  qvk::create_char_table(c5, "c5 ");
  std::ostringstream out;
  EXPECT_EQ(qvk::mul_ind("e1   ", c5, &out), 2);
  EXPECT_EQ(qvk::mul_ind("e2", c5, &out), 3);
  EXPECT_EQ(qvk::mul_ind("a    ", c5, &out), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(qvk::mul_ind("  a  ", c5, &out), 0);
  EXPECT_EQ(out.str(), "  unknown mulliken symbol:   a  \n");
}

// Destroying an empty or already destroyed record is allowed, and the name survives destruction.
TEST(CharTable, DestroyIsHarmlessOnAnEmptyRecordAndTheRecordIsReusable) {
  char_table_rec ct;
  qvk::destroy_char_table(ct);
  qvk::create_char_table(ct, "d3h");
  qvk::destroy_char_table(ct);
  qvk::destroy_char_table(ct);
  EXPECT_EQ(ct.pgname, "d3h");
  // A two-letter name is padded with a blank to three characters.
  qvk::create_char_table(ct, "c2");  // shorter names are filled with blanks
  EXPECT_EQ(ct.pgname, "c2 ");
  EXPECT_EQ(ct.nsymel, 2);
}

TEST(CharTable, UnknownGroupEndsTheRunWithItsBlock) {
  // The block goes to the unit given; here a unit that writes to standard
  // error, where the matcher reads.
  auto run = [](const char* pg) {
    // The buffer has no put area, so every character goes through overflow and on to standard
    // error, which EXPECT_EXIT matches in the child process.
    struct to_stderr : std::streambuf {
      int overflow(int c) override { return std::cerr.rdbuf()->sputc(static_cast<char>(c)); }
    } buf;
    std::ostream os(&buf);
    char_table_rec ct;
    qvk::create_char_table(ct, pg, &os);
  };
  // \*{40} in the pattern matches a row of forty asterisks around the message. The exit code must
  // be 1.
  EXPECT_EXIT(run("s10"), ::testing::ExitedWithCode(1), "\n \\*{40}\n ERROR! Unknown point group:s10\n \\*{40}\n\n");
  EXPECT_EXIT(run("C2 "), ::testing::ExitedWithCode(1), "ERROR! Unknown point group:C2 \n");
  EXPECT_EXIT(run("c2x"), ::testing::ExitedWithCode(1), "ERROR! Unknown point group:c2x\n");
  // Without a unit the block goes to standard output.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        char_table_rec ct;
        qvk::create_char_table(ct, "d8h");
      },
      ::testing::ExitedWithCode(1), "ERROR! Unknown point group:d8h");
}

// ---- printed layouts ---------------------------------------------------------------------

TEST(CharTable, PrintedCharacterTables) {
  // The output is compared byte for byte, and read_file reports a missing file.
  for (const auto& [group, file] : std::vector<std::pair<const char*, const char*>>{
           {"c1 ", "char_table_c1.txt"}, {"d5h", "char_table_d5h.txt"}}) {
    char_table_rec ct;
    qvk::create_char_table(ct, group);
    std::ostringstream out;
    qvk::print_char_table(ct, &out);
    EXPECT_EQ(out.str(), read_file(file)) << group;
  }
}

TEST(CharTable, PrintedProductTable) {
  char_table_rec ct;
  qvk::create_char_table(ct, "c3v");
  qvk::farray<std::string> table;
  qvk::create_product_table(ct, table);
  std::ostringstream out;
  qvk::print_product_table(ct, table, &out);
  EXPECT_EQ(out.str(), read_file("product_table_c3v.txt"));
}

TEST(CharTable, ProductTableBlocksOfTwelveColumns) {
  auto lines = [](const char* g) {
    char_table_rec ct;
    qvk::create_char_table(ct, g);
    qvk::farray<std::string> table;
    qvk::create_product_table(ct, table);
    std::ostringstream out;
    qvk::print_product_table(ct, table, &out);
    std::vector<std::string> v;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  // Heading (3 lines), then per block: empty line, codes, rule, one line per operation.
  const auto c6v = lines("c6v");
  // c6v has 12 operations, all in one block: 3 heading lines + 3 + 12. Each line is 10 characters
  // plus 8 per column.
  EXPECT_EQ(c6v.size(), 3u + 3u + 12u);
  EXPECT_EQ(c6v[4].size(), 10u + 12u * 8u);
  const auto d4h = lines("d4h");
  EXPECT_EQ(d4h.size(), 3u + 2u * (3u + 16u));
  EXPECT_EQ(d4h[3 + 19 + 1], "        |  sv4_0   sv4_1   sd4_0   sd4_1  ");
  EXPECT_EQ(d4h[3 + 19 + 2], " -------|-" + std::string(32, '-'));
  // Full output for c1: an empty line, the title and its underline, then one block.
  EXPECT_EQ(lines("c1 "), (std::vector<std::string>{"", " Product table for c1 ", " ---------------------", "",
                                                     "        |  cz1_1  ", " -------|---------",
                                                     " cz1_1  |  cz1_1  "}));
}

TEST(CharTable, IncompleteProductTableIsReportedAndMarked) {
  // c3v without the identity and one plane: products fall outside the list.
  char_table_rec ct;
  qvk::create_char_table(ct, "c3v");
  // A copy cut down to two operations, so products of them fall outside the list.
  char_table_rec part = ct;
  part.nsymel = 2;
  part.symel.resize(2);
  part.symel(1) = "cz3_1  ";
  part.symel(2) = "sv3_0  ";
  qvk::farray<std::string> table;
  std::ostringstream msg;
  {
    stream_swap s(std::cout, msg.rdbuf());
    qvk::create_product_table(part, table);
  }
  // cz3_1 * cz3_1 = cz3_2 and sv3_0 * sv3_0 = E are missing; cz3_1 * sv3_0 = sv3_1 too, sv3_0 * cz3_1 = sv3_2.
  const std::string err = " ERROR: Multiplication table is not complete !\n";
  // One error line and one product line for each missing product, in row-major order.
  EXPECT_EQ(msg.str(), err + " Unexisting product:  cz3_1    cz3_1  \n" + err + " Unexisting product:  cz3_1    sv3_0  \n" +
                           err + " Unexisting product:  sv3_0    cz3_1  \n" + err +
                           " Unexisting product:  sv3_0    sv3_0  \n");
  // A missing product is marked with four dashes padded to seven characters.
  EXPECT_EQ(table(1, 1), "----   ");
  EXPECT_EQ(table(2, 2), "----   ");
}

TEST(CharTable, SelfCheckPrintsTheInnerProducts) {
  std::ostringstream out;
  // Prints the lower triangle of the inner products to two decimals. For c3, a has norm 3, the
  // merged e has 6, and their cross product is 0.
  qvk::test_char_table("c3 ", &out);
  EXPECT_EQ(out.str(), " begin test\n successfully created\n       1      2\n  1   3.00\n  2   0.00   6.00\n test finished\n");
  std::ostringstream one;
  qvk::test_char_table("c1 ", &one);
  EXPECT_EQ(one.str(), " begin test\n successfully created\n       1\n  1   1.00\n test finished\n");
  // Every built-in table passes (d4d and d6d with their single-precision roots included).
  for (const auto& gc : groups) {
    std::ostringstream o;
    qvk::test_char_table(gc.name, &o);
    EXPECT_NE(o.str().find("test finished"), std::string::npos) << gc.name;
  }
  std::ostringstream ih;
  qvk::test_char_table("ih ", &ih);
  // The tenth row of ih: hu is orthogonal to the nine before it and has norm h = 120.
  EXPECT_NE(ih.str().find(" 10   0.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00 120.00\n"),
            std::string::npos);
}

}  // namespace
