// getgrad: energy and gradient of a single point, one reader per program
// output.  The step driver calls one after the program run: getgrad
// (Turbomole gradient file), gdalgrad / gdalgradscf (Dalton output),
// gadfgrad (ADF dump of Geometry and GeoOpt, reordered to the input's atom
// order) with gadfenergy (ADF output), ggaussgrad (Gaussian output, forces
// negated, dipole from Debye) and gmolpgrad (Molpro output).  Every reader
// zeroes its results first, reads a missing file as empty, logs what it
// took to the slave log and returns the quantities (sendres.h bits) it
// found: a marker line with its value, a gradient block with all its lines.
// Units: energy [hartree], gradient [hartree/bohr], dipole [a.u.].
#pragma once

#include <span>
#include <string_view>

namespace qvk::dc {

// The last "cycle" block wins (energy from word 8 when word 4 holds "ex").
unsigned getgrad(int natoms, double& energy, std::span<double> grad, std::string_view file);
// Dalton correlated methods (ints.calcno decides the energy line).
unsigned gdalgrad(int natoms, double& energy, std::span<double> grad, std::string_view file);
// Dalton SCF, MCSCF, TDHF and DFT (ints.calcno 6: "Final MCSCF energy:").
unsigned gdalgradscf(int natoms, double& energy, std::span<double> grad, std::string_view file);
// More than 25000 atoms is fatal; an order entry outside 1..natoms too.
unsigned gadfgrad(int natoms, std::span<double> grad, std::string_view file);
unsigned gadfenergy(std::string_view file, double& energy);
// A missing "Normal termination" / "Variable released" is logged and
// notified ("problem occured"); the values read are returned all the same.
unsigned ggaussgrad(int natoms, double& energy, std::span<double, 3> dip, std::span<double> grad,
                    std::string_view file);
unsigned gmolpgrad(int natoms, double& energy, std::span<double, 3> dip, std::span<double> grad,
                   std::string_view file);
// ADF QM/MM output; without a caller in qvkdc.
unsigned gadfmmgrad(int natoms, int nskip, std::span<double> grad, std::string_view file);

}  // namespace qvk::dc
