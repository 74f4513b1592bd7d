// gettm: readers of Turbomole data groups and outputs: the wavenumbers
// [cm-1] of "$vibrational spectrum" (getfrtm, what a displacement by energy
// needs), normal modes, projected Hessian, labels, energies [hartree].  None
// has a caller in qvkdc: the step set-up refuses $disptype 2.  Progress
// lines go to the process log; a reader that stops ends the process through errex.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"

namespace qvk::dc {

// 3 natoms wavenumbers in the order of the group's lines.
void getfrtm(std::string_view file, int natoms, std::span<double> wn);
// modes(i, j), hessian(i, j): 3 natoms x 3 natoms, row i read in blocks of five columns.
void getnctm(std::string_view file, int natoms, dmatrix& modes);
void gethesstm(std::string_view file, int natoms, dmatrix& hessian);                 // returns after a logged failure
void getirrtm(std::string_view file, int natoms, std::vector<std::string>& labels);  // 4 characters each
void getescf(std::string_view file, double& energy);                                 // word 7 of the last "cycle" line
void getonlye(std::string_view file, double& energy);  // the first "|  total energy" line; else unchanged

}  // namespace qvk::dc
