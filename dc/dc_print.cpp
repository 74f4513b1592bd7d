/*
 * Writes fixed-format text: matrices in column blocks, vectors over the Cartesian coordinates of
 * atoms, and the master's banner. All number formatting goes through fput and lput with
 * Fortran-style format strings. prmat prints the column headings of each block and hands each row
 * to xw. matout derives each row's axis and atom from the row index and pages long columns.
 */
#include "dc/dc_print.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dc/dc_elements.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

// Column-major indexing, 0-based. Example: with nrow 3 and ncol 6 the blocks are columns 1-4 and
// 5-6; row 2 of the second block reads a[13] and a[16], stepping by 3.
void prmat(std::ostream& os, const double* a, int nrow, int ncol, std::string_view title) {
  fput(os, "(A,I5,A,I5,A,A)", {"   prmat| [", nrow, " /", ncol, "] : ", title});
  for (int j0 = 1; j0 <= ncol; j0 += 4) {
    const int j1 = std::min(ncol, j0 + 3);
    std::vector<fitem> cols;
    for (int j = j0; j <= j1; ++j) cols.emplace_back(j);
    fput(os, "(5X,4(6X,I4,6X))", cols);
    os << "\n";
    for (int i = 1; i <= nrow; ++i) {
      xw(os, i, a, (j0 - 1) * nrow + (i - 1), (j1 - 1) * nrow + (i - 1), nrow);
    }
  }
  os << "\n";
}

// The row number is the first item. A row whose values are all equal to 0.0 (so -0.0 counts too)
// prints nothing.
void xw(std::ostream& os, int row, const double* a, int first, int last, int step) {
  std::vector<fitem> items{row};
  bool all_zero = true;
  for (int k = first; k <= last; k += step) {
    items.emplace_back(a[k]);
    if (a[k] != 0.0) all_zero = false;
  }
  if (all_zero) return;
  fput(os, "(1X,I4,4D16.8)", items);
}

// Row i belongs to atom (i+2)/3 and axis (i-1)%3; row 5 is atom 2, axis Y. ilab must hold a charge
// for each atom up to row max(nc, nr).
void matout(const double* a, const double* b, int nc, int nr, int ndim, const int* ilab, std::ostream& os) {
  const int nlab = std::max(nc, nr);
  std::vector<std::string> itext(nlab), jtext(nlab);
  std::vector<int> natom(nlab);
  static const char* const xyz[3] = {"X ", "Y ", "Z "};
  for (int i = 1; i <= nlab; ++i) {
    const int atom = (i + 2) / 3;
    itext[i - 1] = xyz[(i - 1) % 3];
    jtext[i - 1] = find_element(ilab[atom - 1]);
    natom[i - 1] = atom;
  }
  // Columns are printed in blocks of six.
  for (int j0 = 1; j0 <= nc; j0 += 6) {
    const int j1 = std::min(nc, j0 + 5);
    os << "\n\n\n\n";
    std::vector<fitem> head{" ROOT NO."};
    for (int j = j0; j <= j1; ++j) head.emplace_back(j);
    fput(os, "(3X,A,I5,5I12)", head);
    // When b[0] is exactly 0, the line of per-column values is skipped for every block.
    if (b[0] != 0.0) {
      os << "\n";
      std::vector<fitem> vals;
      for (int j = j0; j <= j1; ++j) vals.emplace_back(b[j - 1]);
      fput(os, "(8X,6F12.5)", vals);
    }
    os << "  \n";
    // Rows go out in pages of 40, with a line holding "1" before each page after the first.
    for (int i0 = 1; i0 <= nr; i0 += 40) {
      if (i0 > 1) os << "1\n";
      const int i1 = std::min(nr, i0 + 39);
      for (int i = i0; i <= i1; ++i) {
        std::vector<fitem> row{itext[i - 1], jtext[i - 1], natom[i - 1]};
        // The index is computed in long so that (j-1)*ndim does not overflow int for large
        // matrices.
        for (int j = j0; j <= j1; ++j) row.emplace_back(a[static_cast<long>(j - 1) * ndim + (i - 1)]);
        fput(os, "(1X,A2,1X,A2,I4,F10.5,5F12.5)", row);
      }
    }
    // A "1" line follows a block only when more columns remain and there are more than 25 rows.
    if (j1 < nc && nr > 25) os << "1\n";
  }
}

void qvkdchead(std::ostream& os) {
  // 57 inner characters, so the centred title line and the borders line up.
  const std::string border = " +" + std::string(57, '-') + "+";
  const std::string empty = " |" + std::string(57, ' ') + "|";
  os << "\n" << border << "\n" << empty << "\n";
  os << " |                        Q V K D C                        |\n";
  os << empty << "\n" << border << "\n\n";
}

void imaster(std::ostream& os) {
  qvkdchead(os);
  lput(os, {std::string(qvk_version)});
  os << "\n";
  std::string date = "14.01.07";
  date.resize(40, ' ');
  os << " Last modification: " << date << "\n\n";
  os << "using PVM parallelization\n\n";
}

}  // namespace qvk::dc
