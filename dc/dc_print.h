// dc_print: printed output of qvkdc.  prmat writes a labelled matrix in
// blocks of four columns (the slaves log every dipole, gradient and tensor
// they read with it); matout prints vectors over atom coordinates with row
// labels; qvkdchead and imaster open the master's standard output.
#pragma once

#include <ostream>
#include <string_view>

namespace qvk::dc {

// a: nrow x ncol, column by column.  Rows whose values in a block are all
// exactly zero are left out of that block.
void prmat(std::ostream& os, const double* a, int nrow, int ncol, std::string_view title);
// One row of one block: a[first], a[first+step], ... a[last] (0-based).
void xw(std::ostream& os, int row, const double* a, int first, int last, int step);

// Columns of a (leading dimension ndim) over the coordinates of atoms with
// the nuclear charges ilab; b one value per column (left out when b[0] is 0).
void matout(const double* a, const double* b, int nc, int nr, int ndim, const int* ilab, std::ostream& os);

void qvkdchead(std::ostream& os);
void imaster(std::ostream& os);

}  // namespace qvk::dc
