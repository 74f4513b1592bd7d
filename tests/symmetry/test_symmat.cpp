// Operation matrices.  Every code of the 45 character tables is compared with
// a matrix built here from the meaning of the code alone: Rodrigues' formula
// for a rotation about the axis, I - 2 n n^T for a reflection, reflection
// times rotation for an improper operation.  The cubic and icosahedral axis
// sets are derived here from the solids (cube faces, vertices and edges; the
// icosahedron with a five-fold axis along z and a two-fold axis along y);
// the axis numbering is taken from the tables, each entry matched to an
// exact axis of the solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_symmat.h"

namespace {

using qvk::dmatrix;
using qvk::vec3;
using m3 = std::array<std::array<double, 3>, 3>;  // m[i][j], row i, column j

constexpr double pi = std::numbers::pi;

double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 unit(const vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}
vec3 neg(const vec3& a) { return {-a[0], -a[1], -a[2]}; }

m3 identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

m3 mul(const m3& a, const m3& b) {
  m3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l) c[i][j] += a[i][l] * b[l][j];
  return c;
}

// Rodrigues: R = cos t I + sin t [n]x + (1 - cos t) n n^T, counter-clockwise seen from the tip of n.
m3 rotation(const vec3& axis, double t) {
  const vec3 n = unit(axis);
  const double c = std::cos(t), s = std::sin(t);
  const m3 cross{{{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}}};
  m3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? c : 0.0) + s * cross[i][j] + (1 - c) * n[i] * n[j];
  return r;
}

m3 reflection(const vec3& normal) {
  const vec3 n = unit(normal);
  m3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? 1.0 : 0.0) - 2 * n[i] * n[j];
  return r;
}

m3 improper(const vec3& axis, double t) { return mul(reflection(axis), rotation(axis, t)); }

vec3 azimuth(double a) { return {std::cos(a), std::sin(a), 0}; }
// The normal of the vertical plane through the horizontal direction at azimuth a.
vec3 plane_normal(double a) { return azimuth(a + pi / 2); }

double max_diff(const dmatrix& m, const m3& r) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::abs(m(i + 1, j + 1) - r[i][j]));
  return d;
}

// ---- axis sets of the solids --------------------------------------------------------

struct axis_sets {
  std::vector<vec3> cube4, cube3, cube2;  // each axis in both directions
  std::vector<vec3> ico5, ico3, ico2;
  std::vector<vec3> ico_vertices;
};

// Pairs of points at the shortest distance (the edges of the solid).
std::vector<std::pair<int, int>> edges(const std::vector<vec3>& v) {
  double best = 1e300;
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j) {
      const vec3 d{v[i][0] - v[j][0], v[i][1] - v[j][1], v[i][2] - v[j][2]};
      best = std::min(best, dot(d, d));
    }
  std::vector<std::pair<int, int>> e;
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j) {
      const vec3 d{v[i][0] - v[j][0], v[i][1] - v[j][1], v[i][2] - v[j][2]};
      if (dot(d, d) < best + 1e-9) e.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  return e;
}

axis_sets solids() {
  axis_sets s;
  // Cube with faces perpendicular to x, y and z: face normals, vertices, edge midpoints.
  std::vector<vec3> cube;
  for (int x : {-1, 1})
    for (int y : {-1, 1})
      for (int z : {-1, 1}) cube.push_back({double(x), double(y), double(z)});
  for (const auto& v : cube) s.cube3.push_back(unit(v));
  for (int i = 0; i < 3; ++i)
    for (double sg : {-1.0, 1.0}) {
      vec3 f{0, 0, 0};
      f[i] = sg;
      s.cube4.push_back(f);
    }
  for (auto [i, j] : edges(cube))
    s.cube2.push_back(unit({cube[i][0] + cube[j][0], cube[i][1] + cube[j][1], cube[i][2] + cube[j][2]}));

  // Icosahedron: the poles on z, a ring at the polar angle with cosine
  // 1/sqrt(5) at the azimuths -36, 36, 108, 180, 252 degrees, and the
  // opposite ring.
  const double cz = 1 / std::sqrt(5.0), sz = 2 / std::sqrt(5.0);
  std::vector<vec3> ring;
  for (int j = 0; j < 5; ++j) {
    const double a = (-36.0 + 72.0 * j) * pi / 180;
    ring.push_back({sz * std::cos(a), sz * std::sin(a), cz});
  }
  auto& v = s.ico_vertices;
  v.push_back({0, 0, 1});
  v.push_back({0, 0, -1});
  for (const auto& r : ring) {
    v.push_back(r);
    v.push_back(neg(r));
  }
  s.ico5 = v;
  const auto e = edges(v);
  EXPECT_EQ(e.size(), 30u);
  std::set<std::pair<int, int>> es(e.begin(), e.end());
  for (auto [i, j] : e) s.ico2.push_back(unit({v[i][0] + v[j][0], v[i][1] + v[j][1], v[i][2] + v[j][2]}));
  for (auto [i, j] : e)
    for (int k = j + 1; k < static_cast<int>(v.size()); ++k)
      if (es.count({i, k}) && es.count({j, k}))
        s.ico3.push_back(unit({v[i][0] + v[j][0] + v[k][0], v[i][1] + v[j][1] + v[k][1], v[i][2] + v[j][2] + v[k][2]}));
  EXPECT_EQ(s.ico3.size(), 20u);
  return s;
}

const axis_sets& sets() {
  static const axis_sets s = solids();
  return s;
}

// The axis numbering of the tables: each entry names one axis of the solid,
// by one of its two directions, to 14 decimals.
const std::vector<vec3> tab_c4o{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::vector<vec3> tab_c3o{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {-1, 1, -1}};
const std::vector<vec3> tab_c2o{{1, 1, 0}, {-1, 1, 0}, {1, 0, 1}, {0, -1, -1}, {1, 0, -1}, {0, -1, 1}};
const std::vector<vec3> tab_c5i{
    {0, 0, 1},
    {0.72360679774998, -0.52573111211913, 0.44721359549996},
    {0.72360679774998, 0.52573111211913, 0.44721359549996},
    {-0.27639320225002, 0.85065080835204, 0.44721359549996},
    {-0.89442719099992, 0, 0.44721359549996},
    {-0.27639320225002, -0.85065080835204, 0.44721359549996}};
const std::vector<vec3> tab_c3i{
    {0.60706199820669, 0, 0.79465447229177},   {0.18759247408508, 0.57735026918962, 0.79465447229177},
    {-0.49112347318842, 0.35682208977309, 0.79465447229177}, {-0.49112347318842, -0.35682208977309, 0.79465447229177},
    {0.18759247408508, -0.57735026918962, 0.79465447229177}, {0.79465447229177, -0.57735026918962, -0.18759247408508},
    {0.98224694637685, 0, 0.18759247408508},   {0.79465447229177, 0.57735026918962, -0.18759247408508},
    {0.30353099910334, 0.93417235896272, 0.18759247408508}, {-0.30353099910334, 0.93417235896272, -0.18759247408508}};
const std::vector<vec3> tab_c2i{
    {0.42532540417602, -0.30901699437495, 0.85065080835204}, {0.42532540417602, 0.30901699437495, 0.85065080835204},
    {-0.16245984811645, 0.5, 0.85065080835204},  {-0.52573111211913, 0, 0.85065080835204},
    {-0.16245984811645, -0.5, 0.85065080835204}, {0.85065080835204, 0, 0.52573111211913},
    {0.26286555605957, 0.80901699437495, 0.52573111211914}, {-0.68819096023559, 0.5, 0.52573111211913},
    {-0.68819096023559, -0.5, 0.52573111211913}, {0.26286555605957, -0.80901699437495, 0.52573111211914},
    {0.58778525229247, -0.80901699437495, 0},   {0.95105651629515, -0.30901699437494, 0},
    {0.95105651629515, 0.30901699437494, 0},    {0.58778525229247, 0.80901699437495, 0},
    {0, 1, 0}};

// The exact axis of the solid that table entry m names (1-based).
vec3 solid_axis(const std::vector<vec3>& table, const std::vector<vec3>& solid, int m) {
  const vec3 t = unit(table.at(static_cast<std::size_t>(m - 1)));
  int found = 0;
  vec3 best{};
  for (const auto& s : solid)
    if (dot(s, t) > 1 - 1e-12) {
      best = s;
      ++found;
    }
  EXPECT_EQ(found, 1) << "table entry " << m << " is not an axis of the solid";
  return best;
}

// The matrix a code stands for, built from its meaning.
m3 expected_matrix(const std::string& code) {
  const std::string c = code.substr(0, code.find(' '));
  const std::string fam = c.substr(0, 2);
  if (fam == "sh") return reflection({0, 0, 1});
  const char l = c[0];
  if (l == 'i' || l == 'j' || l == 'o' || l == 'p') {
    const int k = c[1] - '0';
    const int n = c[2] == '0' ? 10 : c[2] - '0';
    const int m = std::stoi(c.substr(3, 2));
    const auto& s = sets();
    vec3 ax{};
    if (l == 'o' || l == 'p') {
      if (n == 4) ax = solid_axis(tab_c4o, s.cube4, m);
      if (n == 3 || n == 6) ax = solid_axis(tab_c3o, s.cube3, m);
      if (n == 2 || n == 1) ax = solid_axis(tab_c2o, s.cube2, m);
    } else {
      if (n == 5 || n == 10) ax = solid_axis(tab_c5i, s.ico5, m);
      if (n == 3 || n == 6) ax = solid_axis(tab_c3i, s.ico3, m);
      if (n == 2 || n == 1) ax = solid_axis(tab_c2i, s.ico2, m);
    }
    const double t = 2 * pi * k / n;
    return (l == 'o' || l == 'i') ? rotation(ax, t) : improper(ax, t);
  }
  const auto us = c.find('_');
  const int n = std::stoi(c.substr(2, us - 2));
  const int k = std::stoi(c.substr(us + 1));
  if (fam == "cz") return rotation({0, 0, 1}, 2 * pi * k / n);
  if (fam == "sz") return improper({0, 0, 1}, 2 * pi * k / n);
  if (fam == "cx") return rotation(azimuth(-pi * k / n), pi);
  if (fam == "sv") return reflection(plane_normal(-2 * pi * k / n));
  if (fam == "sd") return reflection(plane_normal(-pi * (2 * k + 1) / n));
  ADD_FAILURE() << "code of no known family: " << code;
  return identity();
}

const std::vector<std::string>& all_groups() {
  static const std::vector<std::string> g{
      "ci ", "cs ", "c2 ", "c3 ", "c4 ", "c5 ", "c6 ", "c7 ", "c8 ", "c2v", "c3v", "c4v", "c5v", "c6v", "c2h",
      "c3h", "c4h", "c5h", "c6h", "d2 ", "d3 ", "d4 ", "d5 ", "d6 ", "d2h", "d3h", "d4h", "d5h", "d6h", "d2d",
      "d3d", "d4d", "d5d", "d6d", "s4 ", "s6 ", "s8 ", "c1 ", "i  ", "ih ", "o  ", "oh ", "t  ", "td ", "th "};
  return g;
}

// Every distinct code of the 45 tables.
std::set<std::string> all_codes() {
  std::set<std::string> codes;
  for (const auto& g : all_groups()) {
    qvk::char_table_rec ct;
    qvk::create_char_table(ct, g);
    for (int k = 1; k <= ct.nsymel; ++k) codes.insert(ct.symel(k));
  }
  return codes;
}

// ---- tests ---------------------------------------------------------------------------

TEST(SymmetrySolids, TableAxesAreTheAxesOfTheSolids) {
  const auto& s = sets();
  // Each table lists every axis of its kind exactly once, to 14 decimals.
  auto check = [](const std::vector<vec3>& table, const std::vector<vec3>& solid, std::size_t naxes) {
    ASSERT_EQ(table.size(), naxes);
    ASSERT_EQ(solid.size(), 2 * naxes);
    std::set<int> hit;
    for (std::size_t m = 0; m < table.size(); ++m) {
      const vec3 t = unit(table[m]);
      for (std::size_t j = 0; j < solid.size(); ++j)
        if (std::abs(std::abs(dot(solid[j], t)) - 1) < 1e-12) hit.insert(static_cast<int>(j));
      const vec3 a = solid_axis(table, solid, static_cast<int>(m) + 1);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], a[i], 2e-14) << "entry " << m + 1;
    }
    EXPECT_EQ(hit.size(), 2 * naxes);
  };
  check(tab_c4o, s.cube4, 3);
  check(tab_c3o, s.cube3, 4);
  check(tab_c2o, s.cube2, 6);
  check(tab_c5i, s.ico5, 6);
  check(tab_c3i, s.ico3, 10);
  check(tab_c2i, s.ico2, 15);
  // The icosahedral tables hold unit vectors.
  for (const auto* t : {&tab_c5i, &tab_c3i, &tab_c2i})
    for (const auto& v : *t) EXPECT_NEAR(std::sqrt(dot(v, v)), 1.0, 1e-14);
}

TEST(SymelMat, EveryCodeOfTheTablesMatchesItsGeometricMeaning) {
  const auto codes = all_codes();
  EXPECT_GT(codes.size(), 250u);
  for (const auto& code : codes) {
    const dmatrix m = qvk::symel_mat(code);
    ASSERT_EQ(m.extent(1), 3);
    ASSERT_EQ(m.extent(2), 3);
    EXPECT_LT(max_diff(m, expected_matrix(code)), 1e-12) << "code \"" << code << "\"";
  }
}

// Angles that are multiples of 60 degrees or odd multiples of 90 degrees
// have exact matrices: 0, +-1/2, +-0.8660254037844386, +-1.
TEST(SymelMat, ExactValueCodesAreBitExact) {
  constexpr double r3 = 0.8660254037844386;
  struct exact {
    int deg;
    double c, s;
  };
  const std::vector<exact> table{{0, 1, 0},     {60, 0.5, r3},  {90, 0, 1},     {120, -0.5, r3}, {180, -1, 0},
                                 {240, -0.5, -r3}, {270, 0, -1}, {300, 0.5, -r3}};
  int checked = 0;
  for (const auto& code : all_codes()) {
    const std::string fam = code.substr(0, 2);
    if (fam != "cz" && fam != "sz") continue;
    const auto us = code.find('_');
    const int n = std::stoi(code.substr(2, us - 2));
    const int k = std::stoi(code.substr(us + 1));
    if ((360 * k) % n != 0) continue;
    const int deg = (360 * k / n) % 360;
    const auto it = std::find_if(table.begin(), table.end(), [&](const exact& e) { return e.deg == deg; });
    if (it == table.end()) continue;
    const dmatrix m = qvk::symel_mat(code);
    const double z = fam == "cz" ? 1.0 : -1.0;
    const std::array<double, 9> want{it->c, -it->s, 0, it->s, it->c, 0, 0, 0, z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i + 1, j + 1), want[3 * i + j]) << code << " (" << i + 1 << "," << j + 1 << ")";
    ++checked;
  }
  EXPECT_GE(checked, 15);  // cz1_1 cz2_1 cz3_1 cz3_2 cz4_1 cz4_3 cz6_1 cz6_5 sz2_1 sz3_1 sz3_2 sz4_1 sz4_3 sz6_1 sz6_5

  // The in-plane codes whose turn is exact are exact diagonal matrices.
  const std::vector<std::pair<std::string, std::array<double, 3>>> diag{
      {"cx2_0", {1, -1, -1}}, {"cx2_1", {-1, 1, -1}}, {"sv2_0", {1, -1, 1}}, {"sd2_0", {-1, 1, 1}},
      {"cx4_0", {1, -1, -1}}, {"cx4_2", {-1, 1, -1}}, {"sz2_1", {-1, -1, -1}}, {"sh", {1, 1, -1}},
      {"cz1_1", {1, 1, 1}}};
  for (const auto& [code, d] : diag) {
    const dmatrix m = qvk::symel_mat(code);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(m(i, j), i == j ? d[i - 1] : 0.0) << code;
  }
}

TEST(SymelMat, AxialEdgeCases) {
  auto same = [](const dmatrix& a, const dmatrix& b, double tol) {
    double d = 0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) d = std::max(d, std::abs(a(i, j) - b(i, j)));
    return d <= tol;
  };
  const dmatrix c8 = qvk::symel_mat("cz8_1");
  EXPECT_EQ(c8(1, 1), std::cos(pi / 4));  // library values away from the exact angles
  EXPECT_EQ(c8(2, 1), std::sin(pi / 4));
  EXPECT_TRUE(same(qvk::mat3_mul(c8, c8), qvk::symel_mat("cz4_1"), 1e-15));
  EXPECT_TRUE(same(qvk::mat3_mul(c8, qvk::symel_mat("cz4_1")), qvk::symel_mat("cz8_3"), 1e-15));
  EXPECT_TRUE(same(qvk::mat3_mul(qvk::symel_mat("cz3_1"), qvk::symel_mat("cz3_2")), qvk::symel_mat("cz1_1"), 1e-15));

  // Two-digit orders and powers are read whole.
  EXPECT_LT(max_diff(qvk::symel_mat("sz12_11"), improper({0, 0, 1}, 2 * pi * 11 / 12)), 1e-15);
  EXPECT_LT(max_diff(qvk::symel_mat("sd12_5"), reflection(plane_normal(-pi * 11 / 12))), 1e-15);
  // The three planes of c3v at 0, -120 and -240 degrees.
  for (int m = 0; m < 3; ++m)
    EXPECT_LT(max_diff(qvk::symel_mat("sv3_" + std::to_string(m)), reflection(plane_normal(-2 * pi * m / 3))), 1e-15);
  // No "_": the power reads as 0.
  EXPECT_TRUE(same(qvk::symel_mat("cz3"), qvk::symel_mat("cz1_1"), 0));
  // The family "cy" (no table uses it): axis at azimuth -pi(2m+1)/n.
  EXPECT_LT(max_diff(qvk::symel_mat("cy3_1"), rotation(azimuth(-pi * 3 / 3), pi)), 1e-15);
  EXPECT_LT(max_diff(qvk::symel_mat("cy4_0"), rotation(azimuth(-pi / 4), pi)), 1e-15);
  // Short codes are filled with blanks.
  EXPECT_TRUE(same(qvk::symel_mat("sh"), qvk::symel_mat("sh     "), 0));
}

TEST(SymelMat, PolyhedralEdgeCases) {
  const dmatrix o = qvk::symel_mat("o1401");
  EXPECT_LT(max_diff(o, {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}), 3e-16);
  EXPECT_LT(max_diff(qvk::symel_mat("o1301"), {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}), 1e-15);
  EXPECT_LT(max_diff(qvk::symel_mat("p1401"), {{{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}), 1e-15);
  EXPECT_LT(max_diff(qvk::symel_mat("p1101"), {{{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}}), 1e-15);
  EXPECT_LT(max_diff(qvk::symel_mat("p1601"), {{{0, -1, 0}, {0, 0, -1}, {-1, 0, 0}}}), 1e-15);
  for (int m = 1; m <= 4; ++m)
    EXPECT_LT(max_diff(qvk::symel_mat("p360" + std::to_string(m)), {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}), 1e-15);
  // rotref about +-z: the reflection is exactly diag(1, 1, -1).
  for (const vec3 ax : {vec3{0, 0, 3}, vec3{0, 0, -2}}) {
    const dmatrix r = qvk::rotref(ax, 0.7);
    const dmatrix want = qvk::mat3_mul(qvk::sigma_h_p(), qvk::initrtm({0, 0, ax[2] > 0 ? 1.0 : -1.0}, 0.7));
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(r(i, j), want(i, j));
  }
  // initrtm and rotref on an arbitrary axis.
  const vec3 ax{0.3, -1.2, 0.4};
  EXPECT_LT(max_diff(qvk::initrtm(ax, 1.1), rotation(ax, 1.1)), 1e-15);
  EXPECT_LT(max_diff(qvk::rotref(ax, 1.1), improper(ax, 1.1)), 1e-15);
  EXPECT_LT(max_diff(qvk::rotref({-0.5, -0.1, -2}, 2.0), improper({-0.5, -0.1, -2}, 2.0)), 1e-15);
}

TEST(SymelMat, UnknownCodesAreFatal) {
  auto via_stderr = [](const char* code) {
    std::cout.rdbuf(std::cerr.rdbuf());  // the box goes to standard output
    qvk::symel_mat(code);
  };
  EXPECT_EXIT(via_stderr("cq3_1"), ::testing::ExitedWithCode(1), "symel_mat.*\n.*Could not find symmetry element: cq3_1");
  EXPECT_EXIT(via_stderr("o1300"), ::testing::ExitedWithCode(1), "Could not find symmetry element: o1300");
  EXPECT_EXIT(via_stderr("o0301"), ::testing::ExitedWithCode(1), "Could not find symmetry element: o0301");
  EXPECT_EXIT(via_stderr("o1501"), ::testing::ExitedWithCode(1), "icsym.*\n.*No such symmetry element!");
  EXPECT_EXIT(via_stderr("j1201"), ::testing::ExitedWithCode(1), "No such symmetry element!");
  EXPECT_EXIT(via_stderr("o1405"), ::testing::ExitedWithCode(1), "No such symmetry element!");
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::initrtm({0, 0, 1e-15}, 1.0);
      },
      ::testing::ExitedWithCode(1), "initrtm.*\n.*axis of rotation setup failed since P1 = 0 = \\(0,0,0\\)");
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::rotref({0, 0, 0}, 1.0);
      },
      ::testing::ExitedWithCode(1), "rotref");
}

TEST(SymmetryVectors, CrossProductAndFrames) {
  const vec3 a{1.5, -2.0, 0.25}, b{-0.5, 3.0, 4.0};
  const vec3 c = qvk::vec_product(a, b);
  EXPECT_DOUBLE_EQ(c[0], -2.0 * 4.0 - 0.25 * 3.0);
  EXPECT_DOUBLE_EQ(c[1], 0.25 * -0.5 - 1.5 * 4.0);
  EXPECT_DOUBLE_EQ(c[2], 1.5 * 3.0 - -2.0 * -0.5);
  EXPECT_EQ(qvk::vec_product({1, 0, 0}, {0, 1, 0}), (vec3{0, 0, 1}));

  // trans_mat: right-handed orthonormal columns, z' along z_vec, x' in the plane of z_vec and x_vec.
  const dmatrix t = qvk::trans_mat({0, 0, 2}, {3, 0, 5});
  EXPECT_LT(max_diff(t, identity()), 1e-15);
  const vec3 z{1, 1, 1}, x{1, 0, 0};
  const dmatrix u = qvk::trans_mat(z, x);
  const vec3 xp{u(1, 1), u(2, 1), u(3, 1)}, yp{u(1, 2), u(2, 2), u(3, 2)}, zp{u(1, 3), u(2, 3), u(3, 3)};
  EXPECT_NEAR(dot(zp, unit(z)), 1, 1e-15);
  EXPECT_NEAR(dot(xp, zp), 0, 1e-15);
  EXPECT_NEAR(dot(xp, x), std::sqrt(2.0 / 3.0), 1e-15);
  const vec3 yy = qvk::vec_product(zp, xp);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(yp[i], yy[i], 1e-15);
  // In the standard frame cn_p is cnz_p.
  EXPECT_LT(max_diff(qvk::cn_p(5, 2, {0, 0, 1}, {1, 0, 0}), rotation({0, 0, 1}, 4 * pi / 5)), 1e-15);
  EXPECT_LT(max_diff(qvk::sigma_p({0, 0, 1}, {1, 0, 0}), reflection({0, 0, 1})), 1e-15);
}

}  // namespace
