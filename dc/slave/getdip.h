// getdip: the dipole moment of a single point, one reader per program
// output.  The step driver calls one after the program run: getdip
// (dipole group that moloch writes into the Turbomole control file),
// getdipmp2 / getdipcc2 (Turbomole MP2 and CC2 outputs), getexdip
// (excited-state dipole of egrad), gdaldip / gdaldipscf (Dalton output:
// the atomic-unit column, x on the fifth line after the heading) and
// gadfdip2 (dump of the ADF section Properties).  Gaussian and Molpro
// dipoles come with their gradient readers (getgrad.h).  Every reader sets
// the dipole [a.u.] to zero first, reads a missing file as empty, logs to
// the slave log and returns q_dipole (sendres.h) when it took all three
// components, 0 otherwise.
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
