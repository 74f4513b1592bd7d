// The displacement representation atom by atom (blocks, image search,
// thresholds), the stops of the representation and of the reduction, and
// the printed projection operators.
#include <gtest/gtest.h>

#include "support/streams.h"

#include <iostream>
#include <sstream>
#include <string>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_character.h"
#include "symmetry/qvk_projection.h"
#include "symmetry/qvk_representation.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"
#include "test_rep_molecules.h"

namespace {

using qvk::char_table_rec;
using qvk::dmatrix;
using qvk::imatrix;
using qvk::molecule_t;
namespace rt = qvk::reptest;

using rt::table;

using qvk::test::stream_swap;

using qvk::representation_rec;

// Element (row, col) of operation k's matrix.
double el(const representation_rec& rep, int row, int col, int k) { return qvk::rep_element(rep, row, col, k); }

// 3 x 3 block (rows of atom i, columns of atom j) of operation k.
dmatrix block(const representation_rec& rep, int i, int j, int k) {
  dmatrix b(3, 3);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) b(r, c) = el(rep, 3 * (i - 1) + r, 3 * (j - 1) + c, k);
  return b;
}

TEST(RepRepresentation, AtomAtTheOriginCarriesTheTransposedMatrices) {
  const char_table_rec ct = table("oh ");
  representation_rec rep;
  qvk::create_representation_for_vib(rep, molecule_t{rt::atom("S", 0, 0, 0)}, ct);
  ASSERT_EQ(qvk::rep_order(rep), 3);
  for (int k = 1; k <= ct.nsymel; ++k) {
    const dmatrix m = qvk::symel_mat(ct.symel(k));
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b) EXPECT_EQ(el(rep, a, b, k), m(b, a)) << ct.symel(k);
  }
}

TEST(RepRepresentation, QuarterTurnBlock) {
  // c4: cz1_1, cz4_1, cz2_1, cz4_3.  Atoms on +x, +y, -x, -y: the quarter
  // turn takes atom 1 to atom 2; its block (rows of 1, columns of 2) is the
  // transpose of rows (0,-1,0), (1,0,0), (0,0,1).
  const char_table_rec ct = table("c4 ");
  const molecule_t mol{rt::atom("H", 1, 0, 0.2), rt::atom("H", 0, 1, 0.2), rt::atom("H", -1, 0, 0.2),
                       rt::atom("H", 0, -1, 0.2)};
  representation_rec rep;
  qvk::create_representation_for_vib(rep, mol, ct);
  ASSERT_EQ(ct.symel(2).substr(0, 5), "cz4_1");
  const double expect[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const dmatrix b = block(rep, 1, 2, 2);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(b(r, c), expect[r - 1][c - 1]) << r << "," << c;
  // Nothing else in the rows of atom 1.
  for (int j : {1, 3, 4}) {
    const dmatrix other = block(rep, 1, j, 2);
    for (double v : other.vec()) EXPECT_EQ(v, 0.0);
  }
  // The trace of each operation: only the identity keeps atoms in place.
  for (int k = 2; k <= 4; ++k) {
    double trace = 0.0;
    for (int q = 1; q <= 12; ++q) trace += el(rep, q, q, k);
    EXPECT_EQ(trace, 0.0);
  }
}

TEST(RepRepresentation, ImageSearch) {
  const char_table_rec ct = table("c2 ");
  // An image 5e-4 bohr off its partner is accepted at the threshold 8.192e-4.
  {
    const molecule_t mol{rt::atom("H", 1, 0, 0.3), rt::atom("H", -1 + 5e-4, 0, 0.3)};
    representation_rec rep;
    qvk::create_representation_for_vib(rep, mol, ct);
    EXPECT_EQ(el(rep, 1, 4, 2), -1.0);
    EXPECT_EQ(el(rep, 4, 1, 2), -1.0);
  }
  // An atom of another element at the image point is never taken: the
  // hydrogen 3e-6 bohr away is.
  {
    const molecule_t mol{rt::atom("H", 1, 0, 0.3), rt::atom("O", -1, 0, 0.3), rt::atom("H", -1, 3e-6, 0.3),
                         rt::atom("O", 1, 0, 0.3)};
    representation_rec rep;
    qvk::create_representation_for_vib(rep, mol, ct);
    EXPECT_EQ(el(rep, 1, 7, 2), -1.0);  // H 1 -> H 3
    EXPECT_EQ(el(rep, 1, 4, 2), 0.0);
    EXPECT_EQ(el(rep, 4, 10, 2), -1.0);  // O 2 -> O 4
  }
}

TEST(RepRepresentation, MissingImageStops) {
  const char_table_rec ct = table("c2 ");
  const molecule_t mol{rt::atom("H", 1, 0, 0.3), rt::atom("H", -1 + 1e-3, 0, 0.3)};
  representation_rec rep;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_representation_for_vib(rep, mol, ct);
      },
      ::testing::ExitedWithCode(1),
      "^ \\*{43}\n ERROR: Molecule has not desired symmetry\n Cannot identify symmetry equivalent atoms\n \\*{43}\n"
      " [a-z_]+: Molecule has not desired symmetry: cannot identify symmetry equivalent atoms\n$");
}

TEST(RepRepresentation, TwoAtomsWithOneImageStop) {
  // Atom 3 lies 5e-4 bohr from atom 2; the rotation sends both 2 and 3 onto
  // atom 1, so the images are no permutation of the atoms.
  const char_table_rec ct = table("c2 ");
  const molecule_t mol{rt::atom("H", 1, 0, 0.3), rt::atom("H", -1, 0, 0.3), rt::atom("H", -1, 5e-4, 0.3)};
  representation_rec rep;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_representation_for_vib(rep, mol, ct);
      },
      ::testing::ExitedWithCode(1),
      "ERROR: Molecule has not desired symmetry\n Symmetry element cz2_1   maps atoms 2 and 3 onto the same atom 1\n");
}

// Printing shows every matrix in full, as if the representation were held
// dense: the matrices written out here from the images and the operation
// matrices, through the matrix printer.
TEST(RepRepresentation, PrintedWhole) {
  const char_table_rec ct = table("c2 ");
  const molecule_t mol{rt::atom("H", 1, 0, 0.3), rt::atom("H", -1, 0, 0.3), rt::atom("O", 0, 0, -0.4)};
  representation_rec rep;
  qvk::create_representation_for_vib(rep, mol, ct);
  ASSERT_EQ(rep.image.size(), 6u);  // atoms x operations, no (3N)^2 array
  std::ostringstream want;
  want << "\n list of representations\n -----------------------\n";
  const int image[2][3] = {{1, 2, 3}, {2, 1, 3}};  // identity; the half turn swaps the hydrogens
  for (int k = 1; k <= 2; ++k) {
    const dmatrix m = qvk::symel_mat(ct.symel(k));
    dmatrix full(9, 9);
    for (int i = 1; i <= 3; ++i)
      for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) full(3 * (i - 1) + a, 3 * (image[k - 1][i - 1] - 1) + b) = m(b, a);
    want << "\n";
    std::string code = ct.symel(k);
    code.resize(7, ' ');
    qvk::printdmat(full, &want, "symmetry element: " + code, "F8.3");
  }
  std::ostringstream got;
  qvk::print_representation(rep, ct, &got);
  EXPECT_EQ(got.str(), want.str());
}

// ---- reduction ----------------------------------------------------------------------

TEST(RepReductionFit, CountsWithinTheTolerance) {
  const char_table_rec ct = table("c1 ");
  struct fit_case {
    double character;
    int count;
  };
  // Less than 0.01 below a whole number passes and rounds up; a little
  // below zero passes as zero.
  const fit_case cases[] = {{2.995, 3}, {3.009, 3}, {-0.005, 0}, {12.0, 12}};
  for (const auto& c : cases) {
    dmatrix character(1);
    character(1) = c.character;
    imatrix irreps;
    std::ostringstream out;
    {
      stream_swap s(std::cout, out.rdbuf());
      qvk::create_irreps(character, irreps, ct);
    }
    EXPECT_EQ(irreps(1), c.count) << c.character;
    EXPECT_EQ(out.str(), "") << c.character;
  }
}

TEST(RepReductionFit, CountThatIsNoWholeNumberStops) {
  const char_table_rec ct = table("c1 ");
  dmatrix character(1);
  imatrix irreps;
  character(1) = 3.015;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_irreps(character, irreps, ct);
      },
      ::testing::ExitedWithCode(1),
      "^ \\*{34}\n ERROR! Could not perform reduction\n of reducible representation!\n g \\* a\\(irrep No\\.  1\\) =   "
      "3\\.0150\n g =      1\\.0000\n \\*{34}\n [a-z_]+: Could not perform reduction of reducible representation\n$");
  // A negative count is no count either.
  character(1) = -5.0;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_irreps(character, irreps, ct);
      },
      ::testing::ExitedWithCode(1), "g \\* a\\(irrep No\\.  1\\) =  -5\\.0000\n");
  // Every representation that does not fit is reported before the stop:
  // c2v with characters (9, 1, 3, 2) gives the sums 15, 5, 9, 7 (norm 4).
  const char_table_rec c2v = table("c2v");
  dmatrix ch4(4);
  ch4(1) = 9;
  ch4(2) = 1;
  ch4(3) = 3;
  ch4(4) = 2;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::create_irreps(ch4, irreps, c2v);
      },
      ::testing::ExitedWithCode(1), "No\\.  1\\) =  15\\.0000(.|\n)*No\\.  4\\) =   7\\.0000\n g =      4\\.0000");
}

// ---- projection operators --------------------------------------------------------------

TEST(RepProjection, PrintedOperatorsOfC1) {
  const char_table_rec ct = table("c1 ");
  representation_rec rep;
  qvk::proj_op_rec proj;
  qvk::create_representation_for_vib(rep, molecule_t{rt::atom("HE", 0.5, 0.25, 1.0)}, ct);
  qvk::create_proj_op(rep, ct, proj);
  std::ostringstream out;
  qvk::print_proj_op(proj, ct, &out);
  EXPECT_EQ(out.str(),
            "\n"
            " projection operators of pointgroup:c1 \n"
            " --------------------------------------\n"
            "\n"
            " a    \n"
            "typ: d   size of dim=1:   3   size of dim=2:   3\n"
            "                            1                        2                        3\n"
            "  1:   1.000   0.000   0.000\n"
            "  2:   0.000   1.000   0.000\n"
            "  3:   0.000   0.000   1.000\n");
}

}  // namespace
