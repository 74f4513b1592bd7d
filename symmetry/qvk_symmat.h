// qvk_symmat: the 3 x 3 matrix of every symmetry operation, named by its
// 7-character operation code.  symel_mat is the one entry through which the
// point-group tests, the character tables, the unique atoms and distortions,
// the displacement representation and the completion of derivatives obtain
// an operation's matrix; the code alone fixes the matrix.  The matrices act
// on column vectors: the image of the point r is M r.
//
// Codes, lower case, left-justified, blank-padded to 7 characters:
//   "cz" n "_" k  rotation by 2 pi k/n about z (counter-clockwise seen from +z)
//   "sz" n "_" k  the same rotation followed by the reflection z -> -z
//   "cx" n "_" m  two-fold axis in the xy plane at azimuth -pi m/n
//   "cy" n "_" m  two-fold axis in the xy plane at azimuth -pi (2m+1)/n
//   "sv" n "_" m  vertical plane through the azimuth -2 pi m/n
//   "sd" n "_" m  vertical plane through the azimuth -pi (2m+1)/n
//   "sh"          the xy plane
//   letter k n mm (letter of "ijop", one digit k, order digit n with "0" = 10,
//                 two-digit axis number): rotations ("o" cubic, "i" icosahedral)
//                 and rotation-reflections ("p" cubic, "j" icosahedral) about
//                 the axes of the fixed axis tables (icsym).
#pragma once

#include <array>
#include <string_view>

#include "foundation/qvk_array.h"

namespace qvk {

using vec3 = std::array<double, 3>;

// Operation matrix of a code; an unknown code is fatal ("Could not find
// symmetry element: " and the code, from "symel_mat").  Computed afresh on
// every call.  Result: dmatrix(3, 3), element (i, j) as M(i, j).
dmatrix symel_mat(std::string_view code);

// The families of the axial codes.  cnz_p gives exact values (0, +-1/2,
// +-0.8660254037844386, +-1) where the angle is a multiple of 60 degrees or
// an odd multiple of 90 degrees, the library cosine and sine elsewhere.
dmatrix cnz_p(int n, int k);
dmatrix snz_p(int n, int k);
dmatrix c2x_p(int n, int m);
dmatrix c2y_p(int n, int m);
dmatrix sigma_v_p(int n, int m);
dmatrix sigma_d_p(int n, int m);
dmatrix sigma_h_p();  // diag(1, 1, -1)

// Polyhedral codes: letter "i" (orders 2, 3, 5) and "o" (2, 3, 4) rotate by
// 2 pi k/n about axis m; "j" (1, 6, 10) and "p" (1, 6, 4) rotate and reflect
// in the plane perpendicular to the axis.  Any other letter, order or axis
// number is fatal ("No such symmetry element!", from "icsym").
dmatrix icsym(int n, int k, int m, char letter);

// Rotation by +angle [rad] about the axis ps (any non-zero length),
// counter-clockwise seen from the tip of ps.  An axis not longer than 1e-14
// is fatal.
dmatrix initrtm(const vec3& ps, double angle);
// The same rotation followed by the reflection in the plane through the
// origin perpendicular to ps.
dmatrix rotref(const vec3& ps, double angle);

// vec1 x vec2.
vec3 vec_product(const vec3& vec1, const vec3& vec2);

// Columns x', y', z' of the right-handed frame with z' along z_vec and x' the
// part of x_vec orthogonal to it.
dmatrix trans_mat(const vec3& z_vec, const vec3& x_vec);
// T^T C T with T = trans_mat(z_vec, x_vec) and C = cnz_p(n, k), snz_p(n, k)
// or sigma_h_p: the operations about an axis z_vec in any orientation.
dmatrix cn_p(int n, int k, const vec3& z_vec, const vec3& x_vec);
dmatrix sn_p(int n, int k, const vec3& z_vec, const vec3& x_vec);
dmatrix sigma_p(const vec3& z_vec, const vec3& x_vec);

// Prints a 3 x 3 matrix on standard output ("transformationsmatrix", F8.3).
void sym_mat_schreiben(const dmatrix& mat);

// Small 3 x 3 helpers: a * b (sums in index order from 0), the transpose,
// and the image a * r of a column vector.
dmatrix mat3_mul(const dmatrix& a, const dmatrix& b);
dmatrix mat3_transpose(const dmatrix& a);
vec3 mat3_apply(const dmatrix& a, const vec3& r);

}  // namespace qvk
