// qvk_polar: polarizability derivatives, the input of the Raman intensities
// and of the Raman optical activity, one laser frequency at a time.
//   full analysis:      per frequency create_polar_dxyz -> expand_polar ->
//                       symm_polar; per irreducible representation create_polar_dq
//   intensities only:   per frequency create_polar_dq_intonly on the given modes
// Tensors are packed xx, xy, xz, yy, yz, zz (components 1..6); derivatives
// are converted to Angstrom^2 (bohr2ang_sq) right after differencing.
//
// polar_dxyz has exactly 6 rows: polar_dxyz(6, n, nf) [Angstrom^2], column k
// of slice f the packed derivative along coordinate k at laser frequency f.
// The per-step arrays keep their 8 rows (7 and 8 are not read).  Every
// operation works on the slice f (default 1) of the frequency-sliced arrays
// it is given and leaves the other slices alone.
#pragma once

#include <string_view>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// pols(8, n, nd, nf) [bohr^3]: pols(c, k, s, f) component c at step s of
// coordinate k.  Slice f of the caller's polar_dxyz(6, n, nf) is zeroed and
// filled with the stencil times bohr2ang_sq.  nd other than 2, 4, 6 is fatal.
void create_polar_dxyz(dmatrix& polar_dxyz, const dmatrix& pols, const dmatrix& distortion, int f = 1);

// Rebuilds the columns of every atom B of slice f from its unique atom's:
// T_s(P) = pack(M_s unpack(P_k) M_s^T) R_s, s = symm_index(B).
void expand_polar(dmatrix& polar_dxyz, const representation_rec& representation, const imatrix& symm_index,
                  const char_table_rec& char_table, int f = 1);

// Slice f becomes the mean of T_s over the operations; a deviation above
// 0.001 on average is reported ("average error = ") on standard output.
void symm_polar(dmatrix& polar_dxyz, const representation_rec& representation, const char_table_rec& char_table, int f = 1);

// Slice f of the caller's polar_dq(6, nm, nf) [Angstrom^2/amu^1/2] =
// slice f of polar_dxyz times W norm_modes (W = 1/sqrt(mass) per coordinate).
void create_polar_dq(const dmatrix& polar_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                     dmatrix& polar_dq, int f = 1);

// Intensities-only mode: polar(8, nmodes, nd, nf) the polarizabilities of the
// structures displaced along each mode by cstep; slice f of the caller's
// polar_dqi(6, nmodes, nf) gets the stencil times bohr2ang_sq divided by the
// square root of each mode's reduced mass.  numderiv other than 1, 2, 3 is fatal.
void create_polar_dq_intonly(dmatrix& polar_dqi, const dmatrix& polar, int nmodes, const dmatrix& normmodes,
                             double cstep, int numderiv, int natoms, const molecule_t& molecule, int f = 1);

// "cartesian polarizability derivatives", then (3D18.10) lines, two per coordinate.
void print_polar_dxyz(const dmatrix& polar_dxyz, std::string_view name, int f = 1);
void destroy_polar_dxyz(dmatrix& polar_dxyz);

}  // namespace qvk
