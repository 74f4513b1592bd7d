// qvk_dipol: dipole-moment derivatives, the input of the IR intensities and
// the atomic polar tensor charges.
//   full analysis:      create_dipol_dxyz -> expand_dipol -> symm_dipol, then
//                       per irreducible representation create_dipol_dq
//   intensities only:   create_dipol_dq_intonly on the given modes
// Derivatives use the central-difference stencil of qvk_hessian.
#pragma once

#include <string_view>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// dipol(3, n, nd) [a.u.]: dipol(c, k, s) is dipole component c at step s of
// coordinate k.  dipol_dxyz(3, n) [a.u./bohr] is allocated here.  An nd
// other than 2, 4, 6 is fatal ("Wrong ctrl%numderiv value!").
void create_dipol_dxyz(dmatrix& dipol_dxyz, const dmatrix& dipol, const dmatrix& distortion);

// Rebuilds the columns of every atom B from its unique atom's columns:
// M_s (dipol_dxyz R_s) with s = symm_index(B), M_s the operation
// matrix of char_table.symel(s).  dipol_dxyz is replaced.
void expand_dipol(dmatrix& dipol_dxyz, const representation_rec& representation, const imatrix& symm_index,
                  const char_table_rec& char_table);

// d_dxyz becomes the mean of M_s (d_dxyz R_s) over the operations; an
// operation whose image deviates by more than 0.001 on average is reported
// ("average error = ") on standard output.
void symm_dipol(dmatrix& d_dxyz, const representation_rec& representation, const char_table_rec& char_table);

// dipol_dq(3, nm) [a.u./(bohr amu^1/2)] = dipol_dxyz W norm_modes, W = 1/sqrt(mass)
// of each coordinate's atom; norm_modes(n, nm) the mass-weighted modes.
// dipol_dq is allocated here.
void create_dipol_dq(const dmatrix& dipol_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                     dmatrix& dipol_dq);

// Intensities-only mode: dipol(3, nmodes, nd) holds the dipoles of the
// structures displaced along each mode by cstep [bohr]; normmodes(3N, 3N)
// holds mode m in row m.  Fills the caller's dipol_dqi(3, nmodes): the
// stencil (nd = 2 numderiv) divided by the square root of each mode's
// reduced mass.  numderiv other than 1, 2, 3 is fatal.
void create_dipol_dq_intonly(dmatrix& dipol_dqi, const dmatrix& dipol, int nmodes, const dmatrix& normmodes,
                             double cstep, int numderiv, int natoms, const molecule_t& molecule);

// "cartesian dipole moment derivatives", then one (3D18.10) line per coordinate.
void print_dipol_dxyz(const dmatrix& dipol_dxyz, std::string_view name);
void destroy_dipol_dxyz(dmatrix& dipol_dxyz);

}  // namespace qvk
