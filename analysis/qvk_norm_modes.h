// qvk_norm_modes: the rigid translations and rotations of the molecule in
// mass-weighted Cartesian coordinates, and their removal from the
// symmetry-adapted basis of one irreducible representation before the final
// diagonalisation (project_off_transrot, once per representation, called by
// the analysis driver).  nmod_c2m mass-weights and normalises the Cartesian
// modes given for the intensities-only mode.
#pragma once

#include <array>
#include <string_view>
#include <vector>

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

// t(3N, 6): columns 1-3 the translations (generate_trans_modes), 4-6 the
// rotations (generate_rot_modes) of a copy of the molecule moved to its
// centre of mass.
void transrot_modes(const molecule_t& molecule, dmatrix& t);

// The translations and rotations inside the span of a basis of n orthonormal
// coordinates, split off by Householder reflectors: s(n, 6) holds the
// components of the six vectors of transrot_modes along the basis
// (c2p^T t); those of "trans" (columns 1-3), "rot" (4-6) or "all" are
// counted (nremove: the sum of their squared lengths, each rounded to the
// nearest whole number, at most n) and the reflectors of a QR factorisation
// with column pivoting give Q = [Q1 Q2] with Q1 spanning the nremove
// longest.  The coordinates c2p Q2 are orthonormal and orthogonal to every
// counted vector.
struct transrot_split_rec {
  int n = 0;        // coordinates of the basis
  int nremove = 0;  // translations and rotations found in its span
  dmatrix qr;       // the reflectors (n x the counted columns of s)
  std::vector<double> tau;
};
void split_transrot(const dmatrix& s, std::string_view option, transrot_split_rec& split);
// out = Q2^T h Q2 for h of order n: order n - nremove.
void split_congruence(const transrot_split_rec& split, const dmatrix& h, dmatrix& out);
// out = Q2 e for e of n - nremove rows: n rows.
void split_apply(const transrot_split_rec& split, const dmatrix& e, dmatrix& out);

// c2p(3N, n): orthonormal basis columns in mass-weighted coordinates.  Its
// coordinates along the translations ("trans"), the rotations ("rot") or
// both ("all") are split off (split_transrot): c2p becomes c2p Q2, 3N x (n -
// nremove), still orthonormal, inside the old span and orthogonal to those
// vectors.  A failing factorisation is fatal.
void project_off_transrot(const molecule_t& molecule, dmatrix& c2p, std::string_view option);

// normmod(3N, 3N), mode m in row m (Cartesian): rows 1..nmodes are
// multiplied by sqrt(mass) per coordinate and normalised (a zero row stays zero).
void nmod_c2m(dmatrix& normmod, int natoms, const molecule_t& molecule, int nmodes);

}  // namespace qvk
