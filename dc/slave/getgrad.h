// getgrad: energy [hartree] and gradient [hartree/bohr] of a single point,
// one reader per program output (Turbomole gradient file, Dalton output,
// ADF dump reordered to the input's atoms and ADF output, Gaussian output
// with forces negated and the dipole from Debye, Molpro output).  The step
// driver calls one after the program run; each zeroes its results, reads a
// missing file as empty and returns the quantities (sendres.h) it found.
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
unsigned gmolpgrad(int natoms, double& energy, std::span<double, 3> dip, std::span<double> grad, std::string_view file);
// ADF QM/MM output; without a caller in qvkdc.
unsigned gadfmmgrad(int natoms, int nskip, std::span<double> grad, std::string_view file);

}  // namespace qvk::dc
