// step_input: the program-dependent ends of a step set-up, called in this
// order every step: read_reference rebuilds the undisplaced structure from
// the untouched input of the scratch directory, displace_step moves it for
// the step and logs it, write_step_input writes the input the program
// reads (coord, molecule.mol, force.com, adfslave.in, molpslave.in).
// co [bohr], x y z per atom; ilab nuclear charges.
#pragma once

#include <span>
#include <string_view>

#include "foundation/qvk_array.h"

namespace qvk::dc {

// natoms on entry: the room of co (3 natoms) and ilab; on return the atoms
// read.  Turbomole also sets ints.nexc, ispin and iuhf from control; its
// coord.ori and control must agree on the atom count (fatal otherwise).
// dal_charge receives the molecular charge of a Dalton input.  Any other
// program number is fatal ("program mode not available").
void read_reference(int progno, std::string_view dir, int& natoms, std::span<double> co, std::span<int> ilab,
                    int& dal_charge);

// modes == nullptr: Cartesian run, co(coord, atom) += m cstep for step s;
// otherwise co += m cstep x modes(mode, :) (displacement type 1).  nd points
// per coordinate.  Steps outside the run are fatal.
void displace_step(int step, int nd, double cstep, int natoms, std::span<double> co, const dmatrix* modes);

void write_step_input(int progno, std::string_view dir, int natoms, std::span<const double> co,
                      std::span<const int> ilab, int dal_charge);

}  // namespace qvk::dc
