// qvk_cioslowski: generalized atomic polar tensor charges and their table.
#include "analysis/qvk_cioslowski.h"

#include <ostream>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

void create_cioslowski(const dmatrix& dipol_dxyz, std::vector<double>& cioslowski) {
  // A dipole-derivative matrix with fewer than three rows is rejected through serror, because each
  // charge needs the x, y and z rows.
  if (dipol_dxyz.extent(1) < 3) serror("create_cioslowski", 2, "Dipole derivatives need three components.");
  // Integer division drops any leftover columns; for example, seven columns give two atoms.
  const int natoms = dipol_dxyz.extent(2) / 3;
  // assign resizes to one entry per atom and zeroes it, so earlier contents never survive.
  cioslowski.assign(static_cast<std::size_t>(natoms), 0.0);
  for (int a = 1; a <= natoms; ++a) {
    // Atom a owns columns 3a-2..3a, so the diagonal of its block is (1,3a-2), (2,3a-1), (3,3a).
    // For atom 2 that is (1,4)+(2,5)+(3,6), times one third.
    cioslowski[static_cast<std::size_t>(a - 1)] =
        (dipol_dxyz(1, 3 * a - 2) + dipol_dxyz(2, 3 * a - 1) + dipol_dxyz(3, 3 * a)) * 0.3333333333333333;
  }
}

void print_cioslowski(std::ostream& unit, const std::vector<double>& cioslowski) {
  unit << '\n';
  fput(unit, "(' Cioslowski charge decomposition')");
  fput(unit, "(' ------------------------------- ')");
  fput(unit, "(' Charges derived from generalized atomic polar tensors')");
  fput(unit, "(' (charge of an atom = one third of the trace of its atomic polar tensor)')");
  unit << '\n';
  fput(unit, "(' | atom | gapt charge |')");
  fput(unit, "(' |------|-------------|')");
  double total = 0.0;
  int a = 0;
  for (double q : cioslowski) {
    // Rows are numbered from 1 by the pre-increment, and the total is summed in the same order as
    // the rows.
    fput(unit, "(' |',1X,i4,' |',f12.4,' |')", {++a, q});
    total += q;
  }
  unit << '\n';
  fput(unit, "('   total gapt charge:',f12.4)", {total});
}

}  // namespace qvk
