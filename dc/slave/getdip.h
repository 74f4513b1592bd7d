// getdip: the dipole moment [a.u.] of a single point, one reader per
// output: Turbomole control (after moloch), MP2, CC2 and egrad outputs,
// Dalton output (atomic-unit column, x five lines after the heading), the
// ADF Properties dump.  The step driver calls one after the program run;
// Gaussian and Molpro dipoles come with their gradient readers.  Each
// returns q_dipole (sendres.h) when it took all three components.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace qvk::dc {

unsigned getdip(std::span<double, 3> dip, std::string_view file);
unsigned getdipmp2(std::span<double, 3> dip, std::string_view file);
unsigned getdipcc2(std::span<double, 3> dip, std::string_view file);
// Fatal for an output of the modified Davidson method.  The last block wins.
unsigned getexdip(std::span<double, 3> dip, std::string_view file);
unsigned gdaldip(std::span<double, 3> dip, std::string_view file);
unsigned gdaldipscf(std::span<double, 3> dip, std::string_view file);
unsigned gadfdip2(std::span<double, 3> dip, std::string_view file);  // the last "Dipole" record wins
// ADF output, Debye converted; logs to `out`.  Without a caller in qvkdc.
unsigned gadfdip(std::span<double, 3> dip, std::string_view file, std::ostream& out);

}  // namespace qvk::dc
