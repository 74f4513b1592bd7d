// qvk_hessian: the Cartesian Hessian from the gradients of the displaced
// structures, and everything done to it before the normal-mode analysis:
//   create_hessian_xyz (or _fb) -> expand_hessian -> check_hessian (reopens
//   bad steps) -> symmetrize_hessian -> balance_hessian -> hessian_mass_weighting
// The central-difference stencil defined here is the one every derivative
// builder uses (dipoles, polarizabilities, optical-activity tensors).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// ---- the central-difference stencil --------------------------------------------
// The nd = 2 x numderiv structures of one coordinate lie at +nd/2 h ... +h,
// -h ... -nd/2 h (step s = 1 .. nd).  The derivative is
//   stencil_sum(nd, f, stride) * stencil_factor(nd, h)
// with f_s = f[(s - 1) * stride]; 3-, 5- and 7-point formulas for nd 2, 4, 6.
bool stencil_ok(int nd);  // nd is 2, 4 or 6
// 0.5/h, 1/(h*24), 1/(h*720); formed once per coordinate.  0 for another nd.
double stencil_factor(int nd, double h);
// f1 - f2;  ((16 f2 - 2 f1) - 16 f3) + 2 f4;
// ((((12 f1 - 108 f2) + 540 f3) - 540 f4) + 108 f5) - 12 f6.  0 for another nd.
double stencil_sum(int nd, const double* f, std::size_t stride);

// The warning of the group averages: "average error = " (F8.4) " for s = "
// (I3), left-adjusted and cut after its last non-blank.
std::string average_error_text(double err, int s);

// ---- the Hessian by finite differences ----------------------------------------
// gradients(n, n, nd) [hartree/bohr]: gradients(j, i, s) is component j at
// step s of coordinate i.  distortion(n) [bohr]: the step of each coordinate.
// hessian_xyz(n, n) [hartree/bohr^2] is allocated here; column i is the
// derivative of the gradient along coordinate i (not symmetric in general).
// An nd other than 2, 4, 6 is fatal ("Wrong ctrl%numderiv value!").
void create_hessian_xyz(dmatrix& hessian_xyz, const dmatrix& gradients, const dmatrix& distortion);

// One-sided differences of the test types "fward" and "bward" (nd 2 or 4;
// anything else is fatal).  Reads the gradient of the undisplaced structure
// from the Turbomole file `gradient_file` (a warning and a zero gradient when
// it cannot be read) and prints it on standard output.  Another dtype leaves
// the Hessian zero.
void create_hessian_xyz_fb(dmatrix& hessian_xyz, const dmatrix& gradients, const dmatrix& distortion,
                           std::string_view dtype, std::string_view gradient_file = "gradient");

// ---- completion, symmetrisation, mass weighting ---------------------------------
// rep: the displacement representation, R_s its matrices; symm_index(N):
// the operation that maps each atom's symmetry-unique atom onto it (1 for
// the unique atoms).  The column block of atom B is taken from R_s^T H R_s,
// s = symm_index(B), so only the columns of the unique atoms of the input
// are used.  hessian_xyz is replaced.
void expand_hessian(dmatrix& hessian_xyz, const representation_rec& rep, const imatrix& symm_index);

// h_xyz becomes the mean of R_s^T h_xyz R_s over the operations; an
// operation whose image deviates from the input by more than 0.001 on
// average is reported ("average error = ") on standard output.
void symmetrize_hessian(dmatrix& h_xyz, const representation_rec& rep);

// Makes the matrix exactly symmetric: (j, i) and (i, j) both become their mean.
void balance_hessian(dmatrix& hessian);

// hessian_m(j, i) = hessian_xyz(j, i) / sqrt(m(a(i)) m(a(j))) [hartree/(bohr^2 amu)],
// read from the triangle row <= column; hessian_m is the caller's n x n
// matrix (given any other shape, it is made n x n).
void hessian_mass_weighting(const dmatrix& hessian_xyz, dmatrix& hessian_m, const molecule_t& molecule);

// The lower triangle row by row (4d18.10) to the named file.
void print_hessian(const dmatrix& hessian_xyz, std::string_view name);
void destroy_hessian_xyz(dmatrix& hessian_xyz);

// ---- the symmetry check -----------------------------------------------------------
// Counts, per coordinate, the pairs with |h(i,j) - h(j,i)| > 60 cstep^2,
// prints the summary (and the ranked table when a pair is bad) to `unit`
// (standard output when null), and reopens (flags 0 in istepfl, nd =
// 2 numderiv flags per coordinate) the coordinates ranked before the
// largest drop in the counts.  A ranked coordinate of a unique atom reopens
// itself; one of an image atom reopens all three coordinates of its unique
// atom atom_index(a) (its column was built from that atom's whole column
// block), so a bad step is reopened even when its images outrank it.
// flag: true when a step was reopened.
void check_hessian(const dmatrix& hessian_xyz, const control_rec& ctrl, const imatrix& symm_index,
                   const imatrix& atom_index, std::vector<int>& istepfl, bool& flag,
                   std::ostream* unit = nullptr);

}  // namespace qvk
