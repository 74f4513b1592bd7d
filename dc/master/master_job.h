// master_job: the master's job description.  basic_input reads MYDIR's
// qvk_control (rscontrol), the atom count and the reference structure of the
// program input (Turbomole control and coord, Dalton molecule.mol,
// gaussian.com, adf.in, molpro.in), the $nummodes block (rscontrol2); it
// sets progno ... nsteps and okok in ints, keeps the structure in the pool
// blocks "co" [bohr] and "ilab" (nuclear charges), refuses a step length
// outside 0.01-0.05 bohr unless CRAP_OK, and prints the job listing with the
// orientation of the molecule (wcoo, Angstrom).  The master's run follows.
#pragma once

#include <ostream>
#include <span>

#include "dc/dc_control.h"

namespace qvk::dc {

// What basic_input keeps besides ints and rname.
struct job_rec {
  rsflags_rec switches;  // $qvkfast, $tempdirclean, $logdirclean of MYDIR's qvk_control
  normmode_rec modes;    // $nummodes: nmrun 1 and nmodes > 0 in a normal-mode run
};
extern job_rec job;

void basic_input();

// One line (i6,i10,4x,3f10.4) per atom: number, nuclear charge, x y z in
// Angstrom (co in bohr, atom by atom).
void wcoo(std::ostream& os, int natoms, std::span<const int> ilab, std::span<const double> co);

}  // namespace qvk::dc
