// qvk_irred_dist: the symmetry-unique distortions and the rebuilding of the
// redundant ones.  With $maxsym on, create_irred_dist (after the unique
// atoms of qvk_irred_atoms) decides which displaced structures of the unique
// atoms the quantum-chemistry program computes; qvkdefine presets the step
// flags of a new restart file from it (prepare_restart2), and qvk fills the
// per-step slots of the redundant distortions from their sources
// (create_red_grad, create_red_dip, create_red_pol, create_red_gten) before
// any derivative is formed.
//
// Numbering (nstep = 2 x numderiv steps per coordinate, c = 1, 2, 3 for x, y,
// z, s = 1 .. nstep displaced by dfac(nstep, s) x the step length):
//   global number  g = (a - 1) x 3 nstep + (c - 1) x nstep + s  for atom a,
//                  the restart file's step number;
//   local number   d = (p - 1) x 3 nstep + (c - 1) x nstep + s  for the unique
//                  atom at position p of irred_atom_index.
#pragma once

#include <iosfwd>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// (d - 1) div (3 nstep) + 1: the atom of a global number, the position in
// irred_atom_index of a local one.
int atomofdist(int nstep, int d);
// The global number of local distortion d.
int origdist(const imatrix& irred_atom_index, int nstep, int d);
// Step factor of step s: +nstep/2 ... +1, -1 ... -nstep/2.
double dfac(int nstep, int s);

// positions(3, N): the atoms of the molecule with coordinate c of atom a of
// global distortion g moved by dfac(nstep, s) x distortion(3(a-1)+c) [bohr].
// `positions` is allocated afresh.
void distcoord(const molecule_t& molecule, const dmatrix& distortion, int g, dmatrix& positions, int nstep);

// Indexed by local number (nirred x 3 nstep entries each):
//   dist_index(d)        d itself for a non-redundant distortion, else its
//                        source (a lower local number in the same block);
//   dsymm_index(d)       position in char_table.symel of the operation that
//                        carries the source's displaced atom onto d's (1 for
//                        a non-redundant one);
//   irred_dist_index(i)  global numbers of the nirred_dist non-redundant
//                        distortions in ascending order, 0 behind them.
// Only the displaced atom's position is compared (coord_equal, 1e-4 bohr),
// so only the operations of the atom's site symmetry relate its steps.
// `print`: the table goes to `unit` (standard output when absent).
void create_irred_dist(const molecule_t& molecule, const char_table_rec& char_table, imatrix& dist_index,
                       imatrix& dsymm_index, imatrix& irred_dist_index, int& nirred_dist, int nirred,
                       const imatrix& irred_atom_index, int nstep, const dmatrix& distortion, bool print,
                       std::ostream* unit = nullptr);

// The table " Information about symmetry redundant distortions".
void print_irred_dist(const imatrix& dsymm_index, const imatrix& irred_atom_index, int nirred, int nirred_dist,
                      const imatrix& dist_index, const imatrix& irred_dist_index, int nstep,
                      std::ostream* unit = nullptr);

void destroy_irred_dist(imatrix& dist_index, imatrix& dsymm_index, imatrix& irred_dist_index);

// Step flags of a new restart file: every flag 1 (done or not needed), then 0
// (to compute) for the steps irred_dist_index(1 .. nirred_dist).  An empty
// istepfl is first given natoms x nstep x 3 entries; a given one keeps its
// length (a step number beyond it is a fatal message).
void prepare_restart2(int nstep, std::vector<int>& istepfl, const imatrix& irred_dist_index, int natoms,
                      int nirred_dist);

// ---- rebuilding the slots of redundant distortions --------------------------------
// Each fills the slot (coordinate 3(a-1)+c, step s) of every redundant
// distortion of the unique atoms from its source's slot by the operation R_k
// (k = dsymm_index); non-redundant slots and the slots of other atoms are
// left alone.  Per-step arrays as the restart file holds them.

// gradients(3N, 3N, nstep) [hartree/bohr]: the source gradient as a row
// vector times R_k of the representation (the gradient turns with M_k and
// moves with the atoms).
void create_red_grad(dmatrix& gradients, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                     const imatrix& irred_atom_index, int nstep, const representation_rec& representation);
// dipols(3, 3N, nstep): R_k mu.
void create_red_dip(dmatrix& dipols, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                    const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table);
// pols(8, 3N, nstep, nf), laser frequency `ifreq`: components 1..6 (xx xy xz
// yy yz zz) become R_k T R_k^T; 7 and 8 keep their values.
void create_red_pol(dmatrix& pols, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                    const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table, int ifreq = 1);
// gtenlao or gtenao (9, 3N, nstep, nf), laser frequency `ifreq`: G' (row by
// row) becomes R_k G' R_k^T, with no factor det R_k.
void create_red_gten(dmatrix& gten, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                     const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table, int ifreq = 1);

}  // namespace qvk
