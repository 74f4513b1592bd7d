// qvk_pointgroup: point groups of a molecule as it stands.  check_symel maps
// every atom through one operation code (symel_mat) and looks for its
// partner; is_point_grp tests a generating set of a named group, and
// check_geometry prints how tightly the operations of a character table hold.
// get_point_grp names the group in the given orientation (main axis z, C2'
// along x, sigma_v = xz); get_rpoint_grp turns the molecule through a series
// of candidate orientations and keeps the best (pripoint) group.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

// [bohr] the distance tolerance of the point-group tests of qvk and qvkdefine.
inline constexpr double pg_tolerance = 0.001;

// True when every atom, moved by the operation `code`, meets an atom that
// `comparison` finds equal within `tol` [bohr] (first match; two atoms may
// share a partner).  True for a molecule without atoms.
bool check_symel(const molecule_t& molecule, std::string_view code, double tol, atom_compare comparison);

// True when the molecule has the group `name` (3 characters, lower case,
// blank-padded) in the orientation of the point-group tables.  Only a
// generating set is tested.  A name that begins with none of c, d, s, o, i, t
// is fatal ("Unknown point-group: ").
bool is_point_grp(const molecule_t& molecule, double tol, atom_compare comparison, std::string_view name);

// For every operation of `char_table` but the identity, the tightest of the
// tolerances 1e-16, 1e-15, ..., 1e-4 [bohr] at which it holds; prints the
// largest of them ("Geometry fits to ...") or, when one fails at all of them,
// the list of every operation.  `out` absent: standard output.
void check_geometry(const molecule_t& molecule, const char_table_rec& char_table, atom_compare comparison,
                    std::ostream* out = nullptr);

// Point group of the molecule in its given orientation (3 characters).  A
// group without a character table is replaced, with a warning, by the
// highest-ranking (pripoint) subgroup with a table that the molecule has in
// the same orientation; "c8v" always becomes "c4v".  The molecule is not
// changed.
void get_point_grp(const molecule_t& molecule, double tol, atom_compare comparison, std::string& name);

// Moves the molecule to its centre of mass, then turns it through the given
// orientation, the principal-axes frame, the permutations of the principal
// axes, the rotations about z that bring an atom into the xz plane and those
// that bring the midpoint of an atom pair onto the x axis (for a spherical top
// also the frames spanned by the two-fold, four-fold and five-fold axes through
// atoms and pair midpoints); a candidate is kept only when its group ranks
// strictly higher.  On return the molecule stands in the orientation of the
// returned group.  Progress lines go to standard output.
void get_rpoint_grp(molecule_t& molecule, double tol, atom_compare comparison, std::string& name);

// ---- geometry helpers of the re-orientation ------------------------------------------
// Coordinates r become (p_i . r, p_j . r, p_k . r), p_m column m of molekel.p_axes
// (i, j, k from 1); no translation.
void transiax(molecule_t& mol, const axes_rec& molekel, int i, int j, int k);
// Turns all n columns of coord (3 x n) about z so that column a (from 1) comes
// into the xz plane: onto +x when its y is positive, onto -x when negative.
void rotzx(dmatrix& coord, int n, int a);
// The same for the direction of vec0 instead of a column.
void rotveczx(dmatrix& coord, int n, const vec3& vec0);
// arccos(vec1 . vec2 / (|vec1| |vec2|)) [rad]; the cosine is clipped to [-1, 1].
double getangle(const vec3& vec1, const vec3& vec2);
// Turns every column of coord about `axis` by `angle` [degrees].
void rotate(dmatrix& coord, int n, const vec3& axis, double angle);
// R p1 with R = initrtm(axis, angle [rad]); each row sums its negative and its
// positive products apart and adds the positive sum last.
vec3 rotarb(const vec3& p1, const vec3& axis, double angle);
double scalarprod(const vec3& vec1, const vec3& vec2);

}  // namespace qvk
