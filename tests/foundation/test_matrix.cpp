// Matrix and vector services: the labelled print layouts (expected texts
// worked out by hand from the edit descriptors), readers that give back
// what the printers wrote bit for bit, the inverse (checked against
// hand-derived inverses and by multiplying back), the pivoting
// Gram-Schmidt and the unit-matrix test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_tools.h"
#include "support/fortran_oracle.h"

namespace {

using qvk::dmatrix;
using qvk::imatrix;

// Builds a matrix from nested rows, taking the row count from the outer vector and the column
// count from the first row; an empty list gives a 0 x 0 matrix. Every row must hold at least as
// many entries as the first, since each one is indexed up to that width. Indices into the matrix
// run from 1.
dmatrix from_rows(const std::vector<std::vector<double>>& rows) {
  dmatrix a(static_cast<int>(rows.size()), static_cast<int>(rows.empty() ? 0 : rows[0].size()));
  for (int i = 1; i <= a.extent(1); ++i)
    for (int j = 1; j <= a.extent(2); ++j) a(i, j) = rows[i - 1][j - 1];
  return a;
}

struct CoutCapture {
  std::ostringstream buf;
  // The redirect happens in this initializer, which runs after buf is built because buf is
  // declared first; reordering the two members would hand cout a buffer not yet constructed. The
  // destructor puts the old buffer back, so the capture lasts exactly as long as the object.
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  ~CoutCapture() { std::cout.rdbuf(old); }
};

// Compares the raw bytes rather than using ==, so 0.0 and -0.0 differ and a reader that loses any
// bit is caught.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Column-number line of the real matrices: four blanks, then 25-column fields.
// 3x7 matrix with exact binary values and values whose 17th digit rounds
// (0.1, 0.2, 0.3, 1e-5).
const dmatrix m3x7 = from_rows({{1.0, -2.5, 0.1, 0.0, 1234.5, -1.0e-5, 7.0},
                                {0.5, 3.0, -0.125, 100.0, 2.0, 0.75, -7.0},
                                {-1.5, 1.0e10, 0.2, -0.5, 8.0, 1.0, 0.3}});

// ---- printers --------------------------------------------------------------------

TEST(Printdmat, ThreeBlocksOfThreeColumnsWithEmptyLinesBetween) {
  // Seven columns give blocks 1-3, 4-6 and 7, with an empty line between blocks. With no title the
  // first line is empty. Each column number is right-aligned at the end of a 25-column field after
  // four blanks, and each row starts with an I3 label and a colon. Seventeen significant digits
  // show the rounding of 0.1 as 0.10000000000000001E+00.
  const std::string expected = R"(
typ: d   size of dim=1:   3   size of dim=2:   7
                            1                        2                        3
  1:  0.10000000000000000E+01 -0.25000000000000000E+01  0.10000000000000001E+00
  2:  0.50000000000000000E+00  0.30000000000000000E+01 -0.12500000000000000E+00
  3: -0.15000000000000000E+01  0.10000000000000000E+11  0.20000000000000001E+00

                            4                        5                        6
  1:  0.00000000000000000E+00  0.12345000000000000E+04 -0.10000000000000001E-04
  2:  0.10000000000000000E+03  0.20000000000000000E+01  0.75000000000000000E+00
  3: -0.50000000000000000E+00  0.80000000000000000E+01  0.10000000000000000E+01

                            7
  1:  0.70000000000000000E+01
  2: -0.70000000000000000E+01
  3:  0.29999999999999999E+00
)";
  std::ostringstream os;
  qvk::printdmat(m3x7, &os);
  EXPECT_EQ(os.str(), expected);

  // The pointer form with a leading dimension larger than the rows prints
  // the same (rows 1..3 of a 5-row array).
  dmatrix big(5, 7, 1, 1, 99.0);
  // Rows 4 and 5 keep 99.0, so a printer that stepped into them would show values that are not in
  // the expected text.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 7; ++j) big(i, j) = m3x7(i, j);
  std::ostringstream os2;
  // With a leading dimension of 5, each column starts five entries after the previous one, and
  // only the first 3 of those 5 entries are printed.
  qvk::printdmat(big.data(), 3, 7, 5, &os2);
  EXPECT_EQ(os2.str(), expected);
}

// A title takes the place of the empty first line and is written after one blank. A single block
// ends straight after its last row.
TEST(Printdmat, OneBlockWithTitleAndNoEmptyLineAfterIt) {
  const dmatrix a = from_rows({{1.0, -2.5, 0.1}, {0.5, 3.0, -0.125}});
  std::ostringstream os;
  qvk::printdmat(a, &os, "Cartesian Hessian");
  EXPECT_EQ(os.str(),
            " Cartesian Hessian\n"
            "typ: d   size of dim=1:   2   size of dim=2:   3\n"
            "                            1                        2                        3\n"
            "  1:  0.10000000000000000E+01 -0.25000000000000000E+01  0.10000000000000001E+00\n"
            "  2:  0.50000000000000000E+00  0.30000000000000000E+01 -0.12500000000000000E+00\n");
}

// The value fields are ten wide, but the column-number line keeps its 25-column spacing. A
// trailing blank or lower-case letters in the format give the same output. 123.456789 rounds to
// 123.45679 and 0.000006 to 0.00001, while 99999.5 would need 11 characters ("99999.50000"), so
// its field is filled with asterisks.
TEST(Printdmat, CallersFormatIsUsedUnchangedUnderTheWideColumnNumbers) {
  const dmatrix a = from_rows({{1.0, -2.5, 0.1}, {123.456789, 0.000006, 99999.5}});
  const std::string expected =
      " C2\n"
      "typ: d   size of dim=1:   2   size of dim=2:   3\n"
      "                            1                        2                        3\n"
      "  1:   1.00000  -2.50000   0.10000\n"
      "  2: 123.45679   0.00001**********\n";
  for (const char* format : {"F10.5", "F10.5 ", "f10.5"}) {
    SCOPED_TRACE(format);
    std::ostringstream os;
    qvk::printdmat(a, &os, "C2", format);
    EXPECT_EQ(os.str(), expected);
  }
}

// With no stream argument the printer writes to std::cout, which is captured here.
TEST(Printdmat, AbsentStreamIsStandardOutput) {
  const dmatrix a = from_rows({{2.0}});
  CoutCapture c;
  qvk::printdmat(a);
  EXPECT_EQ(c.buf.str(),
            "\n"
            "typ: d   size of dim=1:   1   size of dim=2:   1\n"
            "                            1\n"
            "  1:  0.20000000000000000E+01\n");
}

// Ten columns give blocks of nine and one. Integer fields are I4 under a (5X,9I4) number line with
// I4 row labels, and no empty line separates the blocks. -100 fills all four columns, so it
// touches the colon.
TEST(Printimat, BlocksOfNineWithoutEmptyLines) {
  imatrix a(2, 10);
  for (int j = 1; j <= 10; ++j) {
    a(1, j) = j;
    a(2, j) = -10 * j;
  }
  a(2, 5) = 12345;  // does not fit I4
  std::ostringstream os;
  qvk::printimat(a, &os, "ints");
  EXPECT_EQ(os.str(),
            " ints\n"
            "typ: i   size of dim=1:   2   size of dim=2:  10\n"
            "        1   2   3   4   5   6   7   8   9\n"
            "   1:   1   2   3   4   5   6   7   8   9\n"
            "   2: -10 -20 -30 -40**** -60 -70 -80 -90\n"
            "       10\n"
            "   1:  10\n"
            "   2:-100\n");
}

// Vectors have a one-dimension header, use an I3 row label, and end with an empty line. 1000 fills
// I4 exactly, as -100 does above.
TEST(Printvec, RealAndIntegerVectorsEndWithAnEmptyLine) {
  std::ostringstream os;
  qvk::printdvec({0.5, -3.0}, &os);
  qvk::printivec({5, -12, 1000}, &os, "iv");
  EXPECT_EQ(os.str(),
            "\n"
            "typ: d   size of vec:   2\n"
            "  1:  0.50000000000000000E+00\n"
            "  2: -0.30000000000000000E+01\n"
            "\n"
            " iv\n"
            "typ: i   size of vec:   3\n"
            "  1:   5\n"
            "  2: -12\n"
            "  3:1000\n"
            "\n");
}

// ---- readers -----------------------------------------------------------------------

TEST(MatrixReaders, PrintedMatrixReadsBackBitForBit) {
  // The seed is fixed so the values, and any failure they cause, repeat on every run.
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dmatrix a(4, 5);
  // floor(u*40) lies in [-40, 39], so magnitudes range from about 1e-41 to 1e39 and exercise the
  // two-digit exponents.
  for (double& x : a.vec()) x = u(gen) * std::pow(10.0, std::floor(u(gen) * 40.0));
  // Edge values: a decimal with no exact binary form, negative zero, a tiny normal number and the
  // most negative finite double.
  a(1, 1) = 0.1;
  a(2, 2) = -0.0;
  a(3, 3) = 1.0e-300;
  a(4, 5) = -1.7976931348623157e308;
  // 5e-310 is subnormal, so the readback also covers a value below the normal range.
  std::vector<double> v = {0.3, -2.0 / 3.0, 5e-310};

  // A matrix of two blocks followed by a vector in the same stream: each
  // reader takes exactly its own lines.
  std::stringstream ss;
  // All three prints share one stream, and the reads below must come in the same order, because
  // each reader picks up at the point where the previous one stopped.
  qvk::printdmat(a, &ss, "a");
  qvk::printdvec(v, &ss);
  qvk::printivec({7, -8}, &ss);

  dmatrix back(4, 5);
  std::vector<double> vback(3);
  std::vector<int> iback(2);
  qvk::readdmat(back, ss);
  qvk::readdvec(vback, ss);
  qvk::readivec(iback, ss);
  // A negative zero is written without its sign, so it reads back as zero.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_TRUE(same_bits(back(i, j), a(i, j) == 0.0 ? 0.0 : a(i, j))) << i << "," << j;
  // The vector has no zeros, so its bits must match exactly, sign included.
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(vback[k], v[k])) << k;
  EXPECT_EQ(iback, (std::vector<int>{7, -8}));
}

// The reader takes the 3 x 7 size from the printed header and fills only that leading part of the
// 4 x 8 array. The -9.0 left in row 4 and column 8 shows that nothing else is touched. For
// example, i=1, j=1 gives 10 - 0.125 - 15 = -5.125, which has exactly five decimals.
TEST(MatrixReaders, SmallerMatrixFillsTheLeadingPartOfTheArray) {
  dmatrix a(3, 7);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 7; ++j) a(i, j) = 10.0 * i - 0.125 * j - 15.0;  // exact in F10.5
  std::stringstream ss;
  qvk::printdmat(a, &ss, std::nullopt, "F10.5");
  // The -9.0 fill marks every entry the reader must leave alone.
  dmatrix back(4, 8, 1, 1, -9.0);
  qvk::readdmat(back, ss, "F10.5");
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 8; ++j) EXPECT_EQ(back(i, j), (i <= 3 && j <= 7) ? a(i, j) : -9.0) << i << "," << j;
}

// Points file descriptor 1 at descriptor 2, so the readers' messages on standard output reach
// stderr, where EXPECT_EXIT matches them. This runs only inside the death-test child.
void to_stderr() { dup2(2, 1); }

// The printed 3 x 7 matrix does not fit a 3 x 6 array, and three printed entries do not fit a
// vector of two. In each case the program must exit with code 1 and name the reader in its
// message.
TEST(MatrixReaders, CountsLargerThanTheArrayEndTheProgram) {
  std::stringstream ss;
  qvk::printdmat(m3x7, &ss);
  dmatrix small(3, 6);
  EXPECT_EXIT((to_stderr(), qvk::readdmat(small, ss)), ::testing::ExitedWithCode(1), "readdmat");

  std::stringstream sv;
  qvk::printivec({1, 2, 3}, &sv);
  std::vector<int> two(2);
  EXPECT_EXIT((to_stderr(), qvk::readivec(two, sv)), ::testing::ExitedWithCode(1), "readivec");
}

// ---- inverse_matrix -----------------------------------------------------------------

TEST(InverseMatrix, UnitMatrixAndHandDerivedInverses) {
  dmatrix unit(3, 3);
  for (int i = 1; i <= 3; ++i) unit(i, i) = 1.0;
  // An empty result matrix is sized by inverse_matrix itself.
  dmatrix inv;
  qvk::inverse_matrix(unit, inv);
  EXPECT_EQ(inv, unit);

  struct Case {
    dmatrix a, ainv;
  };
  const Case cases[] = {
      // det 10: (1/10) [[6, -7], [-2, 4]]
      {from_rows({{4, 7}, {2, 6}}), from_rows({{0.6, -0.7}, {-0.2, 0.4}})},
      // det 1: the adjugate
      {from_rows({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}), from_rows({{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}})},
      // a permutation needs pivoting
      {from_rows({{0, 2, 0}, {0, 0, 4}, {0.5, 0, 0}}), from_rows({{0, 0, 2}, {0.5, 0, 0}, {0, 0.25, 0}})},
  };
  for (const Case& c : cases) {
    // The copy checks that the input is left unchanged by the inversion.
    const dmatrix keep = c.a;
    qvk::inverse_matrix(c.a, inv);
    EXPECT_EQ(c.a, keep);
    // The result must be square with the input's row count.
    ASSERT_EQ(inv.extent(1), c.a.extent(1));
    ASSERT_EQ(inv.extent(2), c.a.extent(1));
    for (int i = 1; i <= inv.extent(1); ++i)
      for (int j = 1; j <= inv.extent(2); ++j) EXPECT_NEAR(inv(i, j), c.ainv(i, j), 1e-12) << i << "," << j;
  }
}

// Adding 3 to each diagonal entry of values in [-1, 1] makes every row strictly diagonally
// dominant, so the matrix is invertible and the 1e-12 tolerance holds.
TEST(InverseMatrix, RandomMatrixTimesInverseIsTheUnitMatrix) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 6;
  dmatrix a(n, n);
  for (double& x : a.vec()) x = u(gen);
  for (int i = 1; i <= n; ++i) a(i, i) += 3.0;  // well conditioned
  // The prefilled 2 x 2 array checks that a result of the wrong shape is resized to n x n.
  dmatrix inv(2, 2, 1, 1, 5.0);                 // a result array of another shape is replaced
  qvk::inverse_matrix(a, inv);
  ASSERT_EQ(inv.extent(1), n);
  ASSERT_EQ(inv.extent(2), n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      // s is an entry of a times inv and t an entry of inv times a, so the inverse is checked from
      // both sides.
      double s = 0.0, t = 0.0;
      for (int k = 1; k <= n; ++k) {
        s += a(i, k) * inv(k, j);
        t += inv(i, k) * a(k, j);
      }
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
      EXPECT_NEAR(t, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
}

// Each expected message is exactly two lines, anchored by ^ and $. The second line starts with a
// blank, a lower-case word and a colon.
TEST(InverseMatrix, NonSquareAndSingularMatricesEndTheProgram) {
  dmatrix inv;
  EXPECT_EXIT((to_stderr(), qvk::inverse_matrix(dmatrix(2, 3), inv)), ::testing::ExitedWithCode(1),
              "^ inverse_matrix: cannot invert non-quadratic matrix \n"
              " [a-z_]+: inverse_matrix: cannot invert a matrix that is not square\n$");
  EXPECT_EXIT((to_stderr(), qvk::inverse_matrix(from_rows({{1, 2}, {2, 4}}), inv)),
              ::testing::ExitedWithCode(1),
              "^error in inversion routine\n [a-z_]+: inverse_matrix: the matrix cannot be inverted\n$");
}

// ---- gram_schmidt_procedure -----------------------------------------------------------

void expect_column(const dmatrix& b, int j, std::vector<double> v) {
  // The 1e-15 tolerance allows for a rounding in the last place of values near 1/sqrt(2).
  for (int i = 1; i <= b.extent(1); ++i) EXPECT_NEAR(b(i, j), v[i - 1], 1e-15) << "row " << i << " column " << j;
}

// Columns have squared norms 1, 1 and 2. Removing (r,r,0) from (0,1,0) leaves (-1/2, 1/2, 0),
// which normalizes to the expected second column. (1,1,0) is the sum of the first two columns, so
// nothing of it survives and column 3 is all zero.
TEST(GramSchmidt, LongestVectorFirstEarlierOfEqualNormsAndDependentOnesZero) {
  const dmatrix a = from_rows({{1, 0, 1}, {0, 1, 1}, {0, 0, 0}});  // columns (1,0,0) (0,1,0) (1,1,0)
  const dmatrix keep = a;
  dmatrix b;
  qvk::gram_schmidt_procedure(a, b, 1e-5);
  EXPECT_EQ(a, keep);
  const double r = 1.0 / std::sqrt(2.0);
  expect_column(b, 1, {r, r, 0});
  expect_column(b, 2, {-r, r, 0});
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(b(i, 3), 0.0);
}

// Both columns have norm 2 and are already orthogonal, so each is only scaled to unit length and
// stays in its place.
TEST(GramSchmidt, EqualOrthogonalVectorsKeepTheirOrder) {
  const dmatrix a = from_rows({{0, 2}, {2, 0}, {0, 0}});  // columns (0,2,0) (2,0,0)
  dmatrix b;
  qvk::gram_schmidt_procedure(a, b, 1e-5);
  expect_column(b, 1, {0, 1, 0});
  expect_column(b, 2, {1, 0, 0});
}

TEST(GramSchmidt, ThresholdComparesSquaredNormsOfWhatRemains) {
  // Columns (1,0,0), (1,d,0), (0,0,1).  (1,d,0) is the longest and comes
  // first; then (0,0,1) (nothing removed, squared norm 1); what remains of
  // (1,0,0) is (d,-1,0) d/s^2 with s^2 = 1 + d^2, squared norm d^2/s^2:
  // 1e-6 for d = 1e-3 (below 1e-5: zero), 1e-4 for d = 1e-2 (kept).
  for (double d : {1e-3, 1e-2}) {
    SCOPED_TRACE(d);
    const dmatrix a = from_rows({{1, 1, 0}, {0, d, 0}, {0, 0, 1}});
    dmatrix b;
    qvk::gram_schmidt_procedure(a, b, 1e-5);
    const double s = std::sqrt(1.0 + d * d);
    expect_column(b, 1, {1 / s, d / s, 0});
    expect_column(b, 2, {0, 0, 1});
    // 5e-3 separates the two test values: the squared remainders of about 1e-6 and 1e-4 fall on
    // either side of the 1e-5 threshold.
    if (d < 5e-3) {
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(b(i, 3), 0.0);
    } else {
      for (int i = 1; i <= 3; ++i) EXPECT_NEAR(b(i, 3), (std::vector<double>{d / s, -1 / s, 0})[i - 1], 1e-12);
    }
  }
}

// Four random vectors in seven dimensions are independent with near certainty, so every output
// column must be a unit vector and the columns must be pairwise orthogonal.
TEST(GramSchmidt, RandomVectorsGiveAnOrthonormalBasisOfTheirSpan) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 7, m = 4;
  dmatrix a(n, m);
  for (double& x : a.vec()) x = u(gen);
  dmatrix b;
  qvk::gram_schmidt_procedure(a, b, 1e-5);
  for (int p = 1; p <= m; ++p)
    for (int q = 1; q <= m; ++q) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s += b(i, p) * b(i, q);
      EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-13) << p << "," << q;
    }
  // Every input vector lies in the span of b.
  for (int k = 1; k <= m; ++k) {
    // Takes the k-th input column through its contiguous storage and subtracts its projection on
    // every output column. A remainder of zero means the vector lies in their span.
    std::vector<double> rest(a.col(k), a.col(k) + n);
    for (int p = 1; p <= m; ++p) {
      double c = 0.0;
      for (int i = 1; i <= n; ++i) c += b(i, p) * a(i, k);
      for (int i = 1; i <= n; ++i) rest[i - 1] -= c * b(i, p);
    }
    for (double x : rest) EXPECT_NEAR(x, 0.0, 1e-13);
  }
}

// ---- test_uni_mat ----------------------------------------------------------------------

TEST(TestUniMat, NormAndOrthogonalityOfTheColumns) {
  // Columns (1,0) and (1,1): u^T u = [[1,1],[1,2]]; the sums of squares of
  // the columns of u^T u less the diagonal give 1+1-1 = 1 and 1+4-2 = 3.
  const dmatrix u = from_rows({{1, 1}, {0, 1}});
  CoutCapture c;
  qvk::test_uni_mat(u);
  std::istringstream in(c.buf.str());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, " testergbnis der unitaeren matrix:");
  std::getline(in, line);
  EXPECT_EQ(line, " ---------------------------------");
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 17), " einheitsmatrix:(");
  // List-directed output pads numbers with a width set by the compiler, so this line is compared
  // with its blanks removed.
  std::string squeezed;
  for (char ch : line)
    if (ch != ' ') squeezed += ch;
  EXPECT_EQ(squeezed, "einheitsmatrix:(2,2):");
  // The diagonal of u^T u gives squared column norms of 1 and 1+1 = 2.
  const double norm[] = {1.0, 2.0};
  const double ortho[] = {1.0, 3.0};
  for (int j = 0; j < 2; ++j) {
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line.substr(0, 10), " normtest:");
    const auto pos = line.find("   orthotest:");
    ASSERT_NE(pos, std::string::npos);
    // Offset 10 is just past " normtest:", and pos + 13 is just past the 13 characters of "
    // orthotest:", so strtod reads the number that follows each label.
    EXPECT_EQ(std::strtod(line.c_str() + 10, nullptr), norm[j]);
    EXPECT_EQ(std::strtod(line.c_str() + pos + 13, nullptr), ortho[j]);
  }
  // The output must consist of exactly two header lines, the size line and one line per column.
  EXPECT_FALSE(std::getline(in, line));
}

// ---- the same layouts printed by gfortran ----------------------------------------------

TEST(MatrixLayoutsByFortran, PrintersAndUnitMatrixTestMatchTheFortranLayouts) {
  QVK_REQUIRE_GFORTRAN();
  // A 2 x 4 matrix with the caller's format "d20.10" (two blocks), an integer
  // matrix of 2 x 11 with "i6", and the unit-matrix test of columns (1,0)
  // and (1,1), written as the row layouts and free-format lines read.
  const dmatrix a = from_rows({{1.0 / 3.0, -2.0e-7, 6.02214076e23, 0.0}, {-1.0, 42.0, -1.0e-100, 2.5}});
  imatrix k(2, 11);
  for (int j = 1; j <= 11; ++j) {
    k(1, j) = j * j * j;
    k(2, j) = -7 * j;
  }
  std::string rows_a;
  // The j loop is outer and the i loop inner, so the values come out column by column, the order
  // in which reshape fills a(2,4).
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 2; ++i) rows_a += (rows_a.empty() ? "" : ", ") + qvk::test::fortran_real(a(i, j));

  // The program writes three sections, each opened by an '@@' line: a real matrix, an integer
  // matrix and the unit-matrix test. Each section uses the same edit descriptors as the C++ layout
  // it is compared against.
  const std::string source = R"(program layouts
  implicit none
  real(8) :: a(2,4), u(2,2), e(2,2), o
  integer :: m(2,11), i, j, j0, j1, l
  a = reshape([)" + rows_a + R"(], [2,4])
  do j = 1, 11
    m(1,j) = j*j*j
    m(2,j) = -7*j
  end do
  write(*,'(a)') '@@'
  write(*,*) 'my title'
  write(*,'(''typ: '',A1,''   size of dim=1:'',I4,''   size of dim=2:'',I4)') 'd', 2, 4
  do j0 = 1, 4, 3
    j1 = min(j0+2, 4)
    if (j0 > 1) write(*,'(a)') ''
    write(*,'(4X,3(21X,I4))') (j, j=j0,j1)
    do i = 1, 2
      write(*,'(I3,'':'',3d20.10)') i, (a(i,j), j=j0,j1)
    end do
  end do
  write(*,'(a)') '@@'
  write(*,'(a)') ''
  write(*,'(''typ: '',A1,''   size of dim=1:'',I4,''   size of dim=2:'',I4)') 'i', 2, 11
  do j0 = 1, 11, 9
    j1 = min(j0+8, 11)
    write(*,'(5X,9I4)') (j, j=j0,j1)
    do i = 1, 2
      write(*,'(I4,'':'',9i6)') i, (m(i,j), j=j0,j1)
    end do
  end do
  write(*,'(a)') '@@'
  u = reshape([1d0, 0d0, 1d0, 1d0], [2,2])
  e = matmul(transpose(u), u)
  write(*,*) 'testergbnis der unitaeren matrix:'
  write(*,*) '---------------------------------'
  write(*,*) 'einheitsmatrix:(', 2, ',', 2, '):'
  do j = 1, 2
    o = 0d0
    do l = 1, 2
      o = o + e(l,j)**2
    end do
    o = o - e(j,j)
    write(*,*) 'normtest:', e(j,j), '   orthotest:', o
  end do
end program
)";
  const auto result = qvk::test::run_fortran(source);
  ASSERT_TRUE(result.ok) << result.diagnostics;
  const auto expected = qvk::test::split_cases(result.output, "@@");
  ASSERT_EQ(expected.size(), 3u) << result.output;

  std::ostringstream os;
  // d20.10 values are 20 wide under 25-wide column numbers, just as the Fortran '(4X,3(21X,I4))'
  // header and 3d20.10 rows are.
  qvk::printdmat(a, &os, "my title", "d20.10");
  EXPECT_EQ(os.str(), expected[0]);
  std::ostringstream oi;
  // Eleven columns in i6 fields give a block of nine and then a block of two, with no empty line
  // between them.
  qvk::printimat(k, &oi, std::nullopt, "i6");
  EXPECT_EQ(oi.str(), expected[1]);
  CoutCapture c;
  // The same u as in the earlier unit-matrix test. Here the whole output, blanks included, must
  // equal what gfortran writes for the same list-directed statements.
  qvk::test_uni_mat(from_rows({{1, 1}, {0, 1}}));
  EXPECT_EQ(c.buf.str(), expected[2]);
}

}  // namespace
