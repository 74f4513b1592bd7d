// qvk_norm_modes: the rigid translations and rotations of the molecule in
// mass-weighted Cartesian coordinates, and their removal from the
// symmetry-adapted basis of one irreducible representation before the final
// diagonalisation (project_off_transrot, once per representation, called by
// the analysis driver).  nmod_c2m mass-weights and normalises the Cartesian
// modes given for the intensities-only mode.
#pragma once

#include <array>
#include <string_view>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// A principal moment of inertia counts as zero when it is zero relative to
// the largest one (the axis of a linear molecule), whatever the masses: so
// H2, HD and D2 keep their two rotations.
inline constexpr double zero_moment_rel = 1e-8;
bool zero_moment(double moment, const std::array<double, 3>& moments);
// 6 minus the number of zero moments: 5 for a linear molecule, else 6.
int count_transrot(const std::array<double, 3>& moments);

// Shifts every atom so that the centre of mass lies at the origin.
void move_to_center_of_mass(molecule_t& molecule);
// trans_modes(3N, 3): the normalised mass-weighted translations along x, y, z.
void generate_trans_modes(const molecule_t& molecule, dmatrix& trans_modes);
// rot_modes(3N, 3): the mass-weighted rotations about the principal axes of
// the centred molecule, normalised; the column of a zero moment stays zero.
// A failing eigen-decomposition is fatal.
void generate_rot_modes(const molecule_t& molecule, dmatrix& rot_modes);

// c2p(3N, n): orthonormal basis columns in mass-weighted coordinates.  The
// components along the translations ("trans"), the rotations ("rot") or
// both ("all") are subtracted, the basis is re-orthonormalised and replaced
// by its first n - nremove columns, nremove being the number of those
// vectors that lie in the span of c2p (never more than n).
void project_off_transrot(const molecule_t& molecule, dmatrix& c2p, std::string_view option);

// normmod(3N, 3N), mode m in row m (Cartesian): rows 1..nmodes are
// multiplied by sqrt(mass) per coordinate and normalised (a zero row stays zero).
void nmod_c2m(dmatrix& normmod, int natoms, const molecule_t& molecule, int nmodes);

}  // namespace qvk
