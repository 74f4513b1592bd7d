// qvk_symmat: operation codes to operation matrices (see the header).
#include "symmetry/qvk_symmat.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
constexpr double sqrt3_half = 0.8660254037844386;
constexpr double tiny_axis = 1e-14;  // shortest axis a rotation is built about

// Axis tables of the cube (faces perpendicular to x, y, z); c3o and c2o are
// not normalised.
constexpr std::array<vec3, 3> c4o{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr std::array<vec3, 4> c3o{{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {-1, 1, -1}}};
constexpr std::array<vec3, 6> c2o{{{1, 1, 0}, {-1, 1, 0}, {1, 0, 1}, {0, -1, -1}, {1, 0, -1}, {0, -1, 1}}};

// Axis tables of the icosahedron with a five-fold axis along z and a
// two-fold axis along y (unit vectors to 14 decimals).
constexpr std::array<vec3, 6> c5i{{
    {0, 0, 1},
    {0.72360679774998, -0.52573111211913, 0.44721359549996},
    {0.72360679774998, 0.52573111211913, 0.44721359549996},
    {-0.27639320225002, 0.85065080835204, 0.44721359549996},
    {-0.89442719099992, 0, 0.44721359549996},
    {-0.27639320225002, -0.85065080835204, 0.44721359549996},
}};
constexpr std::array<vec3, 10> c3i{{
    {0.60706199820669, 0, 0.79465447229177},
    {0.18759247408508, 0.57735026918962, 0.79465447229177},
    {-0.49112347318842, 0.35682208977309, 0.79465447229177},
    {-0.49112347318842, -0.35682208977309, 0.79465447229177},
    {0.18759247408508, -0.57735026918962, 0.79465447229177},
    {0.79465447229177, -0.57735026918962, -0.18759247408508},
    {0.98224694637685, 0, 0.18759247408508},
    {0.79465447229177, 0.57735026918962, -0.18759247408508},
    {0.30353099910334, 0.93417235896272, 0.18759247408508},
    {-0.30353099910334, 0.93417235896272, -0.18759247408508},
}};
constexpr std::array<vec3, 15> c2i{{
    {0.42532540417602, -0.30901699437495, 0.85065080835204},
    {0.42532540417602, 0.30901699437495, 0.85065080835204},
    {-0.16245984811645, 0.5, 0.85065080835204},
    {-0.52573111211913, 0, 0.85065080835204},
    {-0.16245984811645, -0.5, 0.85065080835204},
    {0.85065080835204, 0, 0.52573111211913},
    {0.26286555605957, 0.80901699437495, 0.52573111211914},
    {-0.68819096023559, 0.5, 0.52573111211913},
    {-0.68819096023559, -0.5, 0.52573111211913},
    {0.26286555605957, -0.80901699437495, 0.52573111211914},
    {0.58778525229247, -0.80901699437495, 0},
    {0.95105651629515, -0.30901699437494, 0},
    {0.95105651629515, 0.30901699437494, 0},
    {0.58778525229247, 0.80901699437495, 0},
    {0, 1, 0},
}};

dmatrix zero3() { return dmatrix(3, 3); }

dmatrix diag3(double a, double b, double c) {
  dmatrix m = zero3();
  m(1, 1) = a;
  m(2, 2) = b;
  m(3, 3) = c;
  return m;
}

// (H^T D) H, the in-plane families.
dmatrix conjugate_by(const dmatrix& h, const dmatrix& d) { return mat3_mul(mat3_mul(mat3_transpose(h), d), h); }

[[noreturn]] void unknown_code(std::string_view code7) {
  serror("symel_mat", 2, " Could not find symmetry element: " + std::string(code7));
  qvk_stop(1);  // serror ends the program at level 2; this only tells the compiler
}

[[noreturn]] void no_such_element() {
  serror("icsym", 2, "No such symmetry element!");
  qvk_stop(1);
}

// 1-based position of ch in set, 0 when absent.
int digit_pos(char ch, std::string_view set) {
  const auto p = set.find(ch);
  // The order digit uses the set ending in "0", so digit_pos('0', "1234567890") = 10, and 0 stands
  // for order 10.
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// Axis m (1-based) of a table, or the fatal icsym message outside it.
template <std::size_t N>
const vec3& axis(const std::array<vec3, N>& table, int m) {
  // Axis numbers come from two digits and can exceed a table. For example, m = 7 is fatal with c5i
  // (six axes) but valid with c3i.
  if (m < 1 || m > static_cast<int>(N)) no_such_element();
  return table[static_cast<std::size_t>(m - 1)];
}

}  // namespace

dmatrix mat3_mul(const dmatrix& a, const dmatrix& b) {
  dmatrix c = zero3();
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      double s = 0.0;
      for (int l = 1; l <= 3; ++l) s += a(i, l) * b(l, j);
      c(i, j) = s;
    }
  return c;
}

dmatrix mat3_transpose(const dmatrix& a) {
  dmatrix t = zero3();
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) t(i, j) = a(j, i);
  return t;
}

vec3 mat3_apply(const dmatrix& a, const vec3& r) {
  vec3 v{};
  for (int i = 1; i <= 3; ++i) {
    double s = 0.0;
    for (int l = 1; l <= 3; ++l) s += a(i, l) * r[static_cast<std::size_t>(l - 1)];
    v[static_cast<std::size_t>(i - 1)] = s;
  }
  return v;
}

dmatrix cnz_p(int n, int k) {
  double c = 0.0;
  double s = 0.0;
  // 600 k / n, in integer division, is 100 times the angle in units of 60 degrees. For n = 3, k =
  // 1 it is 200, and (6 k / n) % 6 = 2 gives 120 degrees: cos -0.5, sin +sqrt(3)/2.
  if ((600 * k / n) % 100 == 0) {
    // A whole multiple of 60 degrees: exact values.  Beyond a full turn the
    // angle is reduced modulo 2 pi.
    switch ((6 * k / n) % 6) {
      case 0: c = 1.0; s = 0.0; break;
      case 1: c = 0.5; s = sqrt3_half; break;
      case 2: c = -0.5; s = sqrt3_half; break;
      case 3: c = -1.0; s = 0.0; break;
      case 4: c = -0.5; s = -sqrt3_half; break;
      default: c = 0.5; s = -sqrt3_half; break;
    }
  } else if ((400 * k / n) % 100 == 0) {
    // An odd multiple of 90 degrees.
    c = 0.0;
    // For n = 4, k = 1 gives 100 and (4 k / n) % 4 = 1, so sin = 1; k = 3 gives 300 and 3, so sin
    // = -1. 180 degrees is already taken by the first branch.
    s = ((4 * k / n) % 4 == 1) ? 1.0 : -1.0;
  } else {
    const double theta = (static_cast<double>(2 * k) * pi) / static_cast<double>(n);
    c = std::cos(theta);
    s = std::sin(theta);
  }
  // This is the rotation about z on column vectors: x' = c x - s y, y' = s x + c y, z' = z.
  dmatrix m = zero3();
  m(1, 1) = c;
  m(1, 2) = -s;
  m(2, 1) = s;
  m(2, 2) = c;
  m(3, 3) = 1.0;
  return m;
}

dmatrix snz_p(int n, int k) {
  dmatrix m = cnz_p(n, k);
  // cnz_p leaves z untouched, so flipping M(3, 3) equals the rotation followed by z -> -z.
  m(3, 3) = -1.0;
  return m;
}

// This is R^T D R with R a rotation by pi m / n, so the axis is R^T e_x. For n = 2, m = 1, R turns
// by 90 degrees and the axis lies along y.
dmatrix c2x_p(int n, int m) { return conjugate_by(cnz_p(2 * n, m), diag3(1.0, -1.0, -1.0)); }
dmatrix c2y_p(int n, int m) { return conjugate_by(cnz_p(2 * n, 2 * m + 1), diag3(1.0, -1.0, -1.0)); }
// D = diag(1, -1, 1) is the xz plane. With n = 4, m = 1 it is carried to azimuth -90 degrees,
// which is the yz plane.
dmatrix sigma_v_p(int n, int m) { return conjugate_by(cnz_p(n, m), diag3(1.0, -1.0, 1.0)); }
dmatrix sigma_d_p(int n, int m) { return conjugate_by(cnz_p(2 * n, 2 * m + 1), diag3(1.0, -1.0, 1.0)); }
dmatrix sigma_h_p() { return diag3(1.0, 1.0, -1.0); }

dmatrix symel_mat(std::string_view code) {
  // Longer codes are cut and shorter ones blank-padded to seven characters, so c[0..6] can always
  // be read.
  std::string c(code.substr(0, std::min<std::size_t>(code.size(), 7)));
  c.resize(7, ' ');

  // For example, "j1002" gives k = 1, n = 10 from the digit 0, and m = 0 * 10 + 2 = 2, calling
  // icsym(10, 1, 2, 'j'). A character outside its digit set yields 0 and is fatal.
  if (std::string_view("ijop").find(c[0]) != std::string_view::npos) {
    const int k = digit_pos(c[1], "123456789");
    const int n = digit_pos(c[2], "1234567890");
    const int m = 10 * digit_pos(c[3], "123456789") + digit_pos(c[4], "123456789");
    if (k * n * m == 0) unknown_code(c);
    return icsym(n, k, m, c[0]);
  }

  const std::string_view family(c.data(), 2);
  if (family == "sh") return sigma_h_p();

  const int n = getint(c, 3);
  const auto us = c.find('_');
  // For "cz3_1  " the '_' is at index 3, so p = 4, and k is read from position 5, the digit 1.
  const int p = us == std::string::npos ? 0 : static_cast<int>(us) + 1;
  const int k = getint(c, p + 1);
  // The families divide by the order; an order 0 names no operation.
  if (n == 0) unknown_code(c);

  if (family == "cz") return cnz_p(n, k);
  if (family == "sz") return snz_p(n, k);
  if (family == "cx") return c2x_p(n, k);
  if (family == "cy") return c2y_p(n, k);
  if (family == "sv") return sigma_v_p(n, k);
  if (family == "sd") return sigma_d_p(n, k);
  unknown_code(c);
}

dmatrix icsym(int n, int k, int m, char letter) {
  // With order 1 the angle is a whole turn, so rotref gives, up to rounding of the sines, the pure
  // reflection perpendicular to the two-fold axis.
  const double alpha = (static_cast<double>(k) * two_pi) / static_cast<double>(n);
  switch (letter) {
    case 'i':
      if (n == 2) return initrtm(axis(c2i, m), alpha);
      if (n == 3) return initrtm(axis(c3i, m), alpha);
      if (n == 5) return initrtm(axis(c5i, m), alpha);
      break;
    case 'j':
      if (n == 1) return rotref(axis(c2i, m), alpha);
      if (n == 6) return rotref(axis(c3i, m), alpha);
      if (n == 10) return rotref(axis(c5i, m), alpha);
      break;
    case 'o':
      if (n == 2) return initrtm(axis(c2o, m), alpha);
      if (n == 3) return initrtm(axis(c3o, m), alpha);
      if (n == 4) return initrtm(axis(c4o, m), alpha);
      break;
    case 'p':
      if (n == 1) return rotref(axis(c2o, m), alpha);
      if (n == 6) return rotref(axis(c3o, m), alpha);
      if (n == 4) return rotref(axis(c4o, m), alpha);
      break;
    default:
      break;
  }
  no_such_element();
}

dmatrix initrtm(const vec3& ps, double angle) {
  const double len = std::sqrt(ps[0] * ps[0] + ps[1] * ps[1] + ps[2] * ps[2]);
  // The negated test also rejects a NaN length.
  if (!(len > tiny_axis)) {
    serror("initrtm", 2, "axis of rotation setup failed since P1 = 0 = (0,0,0)");
    qvk_stop(1);
  }
  const double nx = ps[0] / len;
  const double ny = ps[1] / len;
  const double nz = ps[2] / len;
  const double half = std::sin(angle / 2.0);
  const double t = 2.0 * half * half;  // 1 - cos(angle) without cancellation
  const double s = std::sin(angle);

  dmatrix r = zero3();
  // For axis (0, 0, 2) and angle pi/2, t = 1 and s = 1, so r(1, 2) = -1 and r(2, 1) = 1, the same
  // matrix as cnz_p(4, 1).
  r(1, 1) = 1.0 - (ny * ny + nz * nz) * t;
  r(1, 2) = nx * ny * t - nz * s;
  r(1, 3) = nx * nz * t + ny * s;
  r(2, 1) = nx * ny * t + nz * s;
  r(2, 2) = 1.0 - (nx * nx + nz * nz) * t;
  r(2, 3) = ny * nz * t - nx * s;
  r(3, 1) = nx * nz * t - ny * s;
  r(3, 2) = ny * nz * t + nx * s;
  r(3, 3) = 1.0 - (nx * nx + ny * ny) * t;
  return r;
}

dmatrix rotref(const vec3& ps, double angle) {
  const double x = ps[0];
  const double y = ps[1];
  const double z = ps[2];
  const double r = std::sqrt(x * x + y * y + z * z);
  if (!(r > tiny_axis)) {
    serror("rotref", 2, "axis of rotation setup failed since P1 = 0 = (0,0,0)");
    qvk_stop(1);
  }
  const double rho = std::sqrt(x * x + y * y);

  // Turn ps onto the z axis (Rz, then Ry), reflect in the xy plane, turn back.
  const double sz = z >= 0.0 ? 1.0 : -1.0;
  // The y rotation by theta makes a the reflection with normal ry^T e_z, tilted off z like ps. min
  // keeps asin's argument at most 1. For ps = (1, 0, 0), theta = -pi/2 and the normal is e_x.
  const double theta = -sz * std::asin(std::min(rho / r, 1.0));
  const dmatrix ry = initrtm({0.0, 1.0, 0.0}, theta);
  const dmatrix a = mat3_mul(mat3_mul(mat3_transpose(ry), sigma_h_p()), ry);

  double phi = 0.0;
  if (rho > tiny_axis) {
    const double sy = y >= 0.0 ? 1.0 : -1.0;
    // rz^T then turns that normal about z to the azimuth of ps. For ps = (0, 1, 0), phi = -pi/2
    // carries e_x to e_y. An axis within 1e-14 of z keeps phi = 0.
    phi = -sy * std::acos(std::clamp(x / rho, -1.0, 1.0));
  }
  const dmatrix rz = initrtm({0.0, 0.0, 1.0}, phi);
  const dmatrix mirror = mat3_mul(mat3_mul(mat3_transpose(rz), a), rz);

  const dmatrix rot = initrtm({x / r, y / r, z / r}, angle);
  // mirror * rot applies the rotation first.
  return mat3_mul(mirror, rot);
}

vec3 vec_product(const vec3& vec1, const vec3& vec2) {
  return {vec1[1] * vec2[2] - vec1[2] * vec2[1], vec1[2] * vec2[0] - vec1[0] * vec2[2],
          vec1[0] * vec2[1] - vec1[1] * vec2[0]};
}

dmatrix trans_mat(const vec3& z_vec, const vec3& x_vec) {
  auto normalised = [](vec3 v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& e : v) e /= len;
    return v;
  };
  const vec3 zp = normalised(z_vec);
  const double proj = x_vec[0] * zp[0] + x_vec[1] * zp[1] + x_vec[2] * zp[2];
  // x' is x_vec without its component along z', normalised; z' x x' completes the right-handed
  // frame.
  const vec3 xp = normalised({x_vec[0] - proj * zp[0], x_vec[1] - proj * zp[1], x_vec[2] - proj * zp[2]});
  const vec3 yp = vec_product(zp, xp);

  dmatrix t = zero3();
  for (int i = 1; i <= 3; ++i) {
    const auto e = static_cast<std::size_t>(i - 1);
    t(i, 1) = xp[e];
    t(i, 2) = yp[e];
    t(i, 3) = zp[e];
  }
  return t;
}

dmatrix cn_p(int n, int k, const vec3& z_vec, const vec3& x_vec) {
  return conjugate_by(trans_mat(z_vec, x_vec), cnz_p(n, k));
}

dmatrix sn_p(int n, int k, const vec3& z_vec, const vec3& x_vec) {
  return conjugate_by(trans_mat(z_vec, x_vec), snz_p(n, k));
}

dmatrix sigma_p(const vec3& z_vec, const vec3& x_vec) { return conjugate_by(trans_mat(z_vec, x_vec), sigma_h_p()); }

void sym_mat_schreiben(const dmatrix& mat) { printdmat(mat, nullptr, "transformationsmatrix", "F8.3"); }

}  // namespace qvk
