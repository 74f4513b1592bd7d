// rwadf: the ADF input of a slave.  adf.in (a job script with ADF's
// keyword input) is counted (radf) and read as the reference structure
// [bohr] (radfcoord) from its first ATOMS block, in the unit that adf_units
// (qvk_adfmol, as qvk and qvkdefine) decides; one it refuses ends the slave.
// wadf writes the step's job script adfslave.in (atoms in Angstrom, without
// that Units block, symmetry off);
// rm_adf_tapes clears ADF's result files inside the scratch directory.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace qvk::dc {

void radf(std::string_view file, int& natoms);  // 0 for a missing file or no block
// natoms: the room of co and ic; more atom lines is fatal.  Returns the atoms read.
int radfcoord(std::string_view file, int natoms, std::span<double> co, std::span<int> ic);
// dir/adf.in -> dir/adfslave.in (lines read echoed to the process log).
void wadf(std::string_view dir, int natoms, std::span<const int> ic, std::span<const double> co);
// dir/TAPE21 and dir/t21* removed (the files ADF leaves behind a run).
void rm_adf_tapes(std::string_view dir);

// Without a caller in qvkdc.
int gadflastqm(std::string_view file);  // last QM atom of the QMMM block; 0 when none
void wadfdip(std::string_view dir, std::string_view name, std::ostream& out);
void wadfpol(std::string_view dir, std::string_view name, std::ostream& out);

}  // namespace qvk::dc
