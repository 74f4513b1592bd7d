// qvk_dummy: removal of dummy atoms ("Q") from the molecule and from every
// per-step array of the restart data.  The analysis driver calls rm_dummies
// once, after the restart file has been read and checked against
// qvk_control, when the molecule holds a dummy atom; afterwards it sets nvar
// to 3 x the new number of atoms.  The kept atoms keep their order, and
// their data move down to close the gaps.
#pragma once

#include <string>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Replaces, in place, with copies that keep only the atoms whose symbol is
// not "Q" (N atoms before, M after; nd = nstep steps, nf = ndynfreq):
//   molecule                 N -> M records
//   istepfl, nvmach          3N x nd -> 3M x nd entries (step s of coordinate q
//                            at (q - 1) x nd + s)
//   dipols                   (3, 3N, nd) -> (3, 3M, nd)
//   gradients                (3N, 3N, nd) -> (3M, 3M, nd), both coordinate
//                            dimensions
//   pols                     (8, 3N, nd, nf), with raman or vroa
//   gtenlao, gtenao, aten    (9 | 9 | 27, 3N, nd, nf), with vroa
// Arrays outside the switches stay as they are, and so does an array that is
// not set (empty).  A set array whose extents are not those above for the N
// atoms of the molecule is a fatal message: it would be read out of bounds.
void rm_dummies(molecule_t& molecule, dmatrix& gradients, dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao,
                dmatrix& gtenao, dmatrix& aten, std::vector<std::string>& nvmach, std::vector<int>& istepfl, int nstep,
                bool raman, bool vroa, int ndynfreq);

}  // namespace qvk
