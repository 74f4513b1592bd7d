// qvk_carry: the restart stage of qvkdefine (after the program input has
// been adjusted, before ./qvk_control is written).  restart_stage reads an
// existing restart file, asks whether a new one is to be written (the old one
// then moves to a numbered backup; keeping one that does not fit the new
// settings is not taken, keep_refusal says why), presets the new step flags from the
// symmetry-unique atoms or distortions, and, when the number of points per
// coordinate changed, offers to carry the old results over at equal
// displacements (carry_over); write_restart then writes the new file.
#pragma once

#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "define/qvk_define.h"
#include "foundation/qvk_array.h"

namespace qvk {

// The per-step data of one restart file (extents as in qvk_restart.h).
struct step_data {
  dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
  std::vector<int> istepfl;
  std::vector<std::string> nvmach;
};

void restart_stage(define_run& r);

// Why the results of an old file (header old_hdr, status of the reader,
// results read or not) cannot serve the new settings of ctrl (nvar set);
// empty when they can.
std::string carry_refusal(const control_rec& old_hdr, int status, bool results_read, const control_rec& ctrl);

// Why the old restart file (header file_hdr, the file run.restartfile)
// cannot be kept for the new settings of `run` with nvar coordinates,
// because qvkdc or qvk would refuse the pair ("" when it can): another
// count of coordinates or of points per coordinate, another step length,
// program, calculation type, normal-mode count, intensity mode or number of
// laser frequencies, or a laser frequency of its block headers other than
// the new one.
std::string keep_refusal(const control_rec& file_hdr, const control_rec& run, int nvar);

// The new step data for nvar coordinates and numderiv_new steps per
// direction from the old data with numderiv_old: results copied at equal
// displacement labels (+n ... +1, -1 ... -n), whatever their flags; flags and
// node names taken over at equal labels, except that an old flag 1 counts
// only with a real node name (a step the old symmetry never computed holds
// zeros, not results).  `preset`: the new flags as the symmetry gives them,
// kept where nothing is taken over.  With raman or vroa the polarizability
// (and tensor) blocks of nfreq laser frequencies are carried too.
step_data carry_over(const step_data& old, int numderiv_old, const std::vector<int>& preset, int nvar,
                     int numderiv_new, bool raman, bool vroa, int nfreq);

// A node name of a step that was computed (not blank, not "------").
bool real_node(const std::string& name);

}  // namespace qvk
