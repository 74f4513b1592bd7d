// qvk_cioslowski: atomic charges from the atomic polar tensors (generalized
// atomic polar tensor charges): one third of the trace of each atom's 3 x 3
// block of the Cartesian dipole derivatives.  The analysis driver calls
// create_cioslowski on the completed dipol_dxyz and print_cioslowski with
// the unit of qvk.out, then releases the charges.
#pragma once

#include <iosfwd>
#include <vector>

#include "foundation/qvk_array.h"

namespace qvk {

// dipol_dxyz(3, 3N) [a.u.]: row c, column 3(a-1)+k = d mu_c / d x_k of atom a.
// cioslowski [e]: N charges, N = columns / 3.
void create_cioslowski(const dmatrix& dipol_dxyz, std::vector<double>& cioslowski);
// The table of charges and their total.
void print_cioslowski(std::ostream& unit, const std::vector<double>& cioslowski);

}  // namespace qvk
