// qvk_pointgroup: point-group tests and detection (see the header).
#include "symmetry/qvk_pointgroup.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double off_plane = 1.0e-7;  // [bohr] |y| above which an atom is turned into the xz plane
constexpr double near_xy = 1.0e-3;    // [bohr] |z| below which a pair midpoint counts as in the xy plane
constexpr double short_dir = 1.0e-3;  // [bohr] shortest vector whose direction is tried as an axis

std::string pad(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// An operation code of the axial families, padded to 7 characters: family,
// order and suffix ("cz", 3, "_1" -> "cz3_1  ").
std::string code(std::string_view family, int order, std::string_view suffix) {
  std::string c(family);
  c += std::to_string(order);
  c += suffix;
  return pad(c, 7);
}

bool test(const molecule_t& mol, std::string_view c, double tol, atom_compare cmp) {
  return check_symel(mol, pad(c, 7), tol, cmp);
}

// The decision tree of the detection: the name it reaches, which may be one
// without a character table, and the main order n found along z.
std::string detect(const molecule_t& mol, double tol, atom_compare cmp, int& n) {
  std::string name = "   ";
  const bool has_sh = test(mol, "sh", tol, cmp);

  n = 1;
  for (int k = 8; k >= 1; --k) {
    if (test(mol, code("cz", k, "_1"), tol, cmp)) {
      n = k;
      break;
    }
  }

  if (n == 5 && test(mol, "i1502", tol, cmp)) {
    name = test(mol, "sz2_1", tol, cmp) ? "ih " : "i  ";
  } else if (n == 4 && test(mol, "o1402", tol, cmp)) {
    name = has_sh ? "oh " : "o  ";
  } else if (n == 2 && test(mol, "o1301", tol, cmp)) {
    if (has_sh) {
      name = "th ";
    } else if (test(mol, "p1401", tol, cmp)) {
      name = "td ";
    } else {
      name = "t  ";
    }
  } else if (n == 1) {
    if (has_sh) {
      name = "cs ";
    } else if (test(mol, "sz2_1", tol, cmp)) {
      name = "ci ";
    } else {
      name = "c1 ";
    }
  } else if (test(mol, "cx2_0", tol, cmp)) {
    name = "d" + std::to_string(n) + " ";
    if (has_sh) {
      name[2] = 'h';
    } else if (test(mol, code("sd", 2 * n, "_0"), tol, cmp)) {
      name[2] = 'd';
    }
  } else {
    name = "c" + std::to_string(n) + " ";
    if (has_sh) {
      name[2] = 'h';
    } else if (test(mol, "sv2_0", tol, cmp)) {
      name[2] = 'v';
    } else if (test(mol, code("sz", 2 * n, "_1"), tol, cmp)) {
      name = pad("s" + std::to_string(2 * n), 3);
    }
  }
  return name;
}

bool has_table(const std::string& name) {
  int flag = 0;
  checkpg(name, flag);
  return flag == 1;
}

// The highest-ranking group with a character table among the groups whose
// rotations about z are a subgroup of C_n (every m dividing n), tested with
// the same generators in the same orientation.  c1 always qualifies.
std::string best_tabled_subgroup(const molecule_t& mol, double tol, atom_compare cmp, int n) {
  std::vector<std::string> candidates{"c1 ", "ci ", "cs "};
  for (int m = 2; m <= n; ++m) {
    if (n % m != 0) continue;
    const std::string d = std::to_string(m);
    for (const char* kind : {"c", "d"}) {
      for (const char* third : {" ", "v", "h", "d"}) {
        if (kind[0] == 'c' && third[0] == 'd') continue;
        if (kind[0] == 'd' && third[0] == 'v') continue;
        candidates.push_back(pad(std::string(kind) + d + third, 3));
      }
    }
    candidates.push_back(pad("s" + std::to_string(2 * m), 3));
  }
  std::string best = "c1 ";
  for (const auto& c : candidates) {
    if (pripoint(c) <= pripoint(best) || !has_table(c)) continue;
    if (is_point_grp(mol, tol, cmp, c)) best = c;
  }
  return best;
}

void replaced_warning(const std::string& from, const std::string& to) {
  std::string msg = lwrite({"QVK cannot handle " + rtrim(from) + " symmetry. Replaced by " + rtrim(to) + "."});
  msg.pop_back();  // the record's line end
  serror("get_point_grp", 0, pad(msg, std::max<std::size_t>(msg.size(), 132)));
}

// The detection with its replacements; the warning only when `warn`.
std::string tabled_group(const molecule_t& mol, double tol, atom_compare cmp, bool warn) {
  int n = 1;
  std::string name = detect(mol, tol, cmp, n);
  if (name == "c8v") {
    if (warn) replaced_warning(name, "c4v");
    name = "c4v";
  } else if (!has_table(name)) {
    const std::string found = name;
    name = best_tabled_subgroup(mol, tol, cmp, n);
    if (warn) replaced_warning(found, name);
  }
  return name;
}

// Coordinates of the columns of `coord` into a copy of the molecule.
void put_coords(molecule_t& mol, const dmatrix& coord) {
  for (std::size_t a = 0; a < mol.size(); ++a) {
    for (int c = 1; c <= 3; ++c) mol[a].cartcoord[static_cast<std::size_t>(c - 1)] = coord(c, static_cast<int>(a) + 1);
  }
}

void get_coords(const molecule_t& mol, dmatrix& coord) {
  for (std::size_t a = 0; a < mol.size(); ++a) {
    for (int c = 1; c <= 3; ++c) coord(c, static_cast<int>(a) + 1) = mol[a].cartcoord[static_cast<std::size_t>(c - 1)];
  }
}

void progress(std::string_view text, const std::string& name) { lput(std::cout, {text, name}); }

double norm(const vec3& v) { return std::sqrt(scalarprod(v, v)); }

// v without its component along the unit vector u.
vec3 perpendicular(const vec3& v, const vec3& u) {
  const double p = scalarprod(v, u);
  return {v[0] - p * u[0], v[1] - p * u[1], v[2] - p * u[2]};
}

bool parallel(const vec3& a, const vec3& b) {
  return norm(vec_product(a, b)) <= 1.0e-6 * norm(a) * norm(b);
}

// Every atom r of `from` becomes T^T r in `to` (the frame of trans_mat).
void into_frame(const molecule_t& from, molecule_t& to, const dmatrix& t) {
  for (std::size_t a = 0; a < from.size(); ++a) {
    const auto& r = from[a].cartcoord;
    for (int k = 1; k <= 3; ++k) {
      to[a].cartcoord[static_cast<std::size_t>(k - 1)] = t(1, k) * r[0] + t(2, k) * r[1] + t(3, k) * r[2];
    }
  }
}

// A spherical top has its principal axes wherever the eigensolver puts them,
// so the stages above cannot find a cubic or icosahedral group of a turned
// molecule.  Candidate frames: z along an atom or the midpoint of a pair of
// equal nuclear charge, kept when it is a two-fold or five-fold axis; x along
// the part of another such direction perpendicular to z, either way round.
// An icosahedral molecule whose five-fold axes miss every atom and midpoint
// (C20, C60) shows up as t or th, with its two-fold axes along x, y and z;
// its five-fold axes then lie along (0, 1, phi) or (0, phi, 1) of that frame,
// and these are tried as z as well.  Returns true and turns `molecule` when a
// candidate ranks above `best`.
bool spherical_top_stage(molecule_t& molecule, double tol, atom_compare cmp, std::string& best) {
  const std::size_t natoms = molecule.size();
  std::vector<vec3> dirs;
  for (std::size_t a = 0; a < natoms; ++a) {
    for (std::size_t b = a; b < natoms; ++b) {
      if (molecule[a].nucl_charge != molecule[b].nucl_charge) continue;
      vec3 m{};
      for (std::size_t c = 0; c < 3; ++c) {
        m[c] = (molecule[b].cartcoord[c] - molecule[a].cartcoord[c]) * 0.5 + molecule[a].cartcoord[c];
      }
      if (norm(m) > short_dir) dirs.push_back(m);
    }
  }

  molecule_t mol2 = molecule;
  dmatrix win;
  std::vector<vec3> tried_z;
  auto final_group = [&] { return best == "oh " || best == "ih "; };
  auto try_z = [&](const vec3& d) {
    if (std::any_of(tried_z.begin(), tried_z.end(), [&](const vec3& z) { return parallel(z, d); })) return;
    tried_z.push_back(d);
    const vec3 zu{d[0] / norm(d), d[1] / norm(d), d[2] / norm(d)};
    // Any x first, to see whether d is an axis of the kind sought.
    vec3 helper{0.0, 0.0, 0.0};
    const auto low = std::min_element(zu.begin(), zu.end(), [](double p, double q) { return std::abs(p) < std::abs(q); });
    helper[static_cast<std::size_t>(low - zu.begin())] = 1.0;
    into_frame(molecule, mol2, trans_mat(d, helper));
    if (!test(mol2, "cz2_1", tol, cmp) && !test(mol2, "cz5_1", tol, cmp)) return;

    std::vector<vec3> tried_x;
    for (const vec3& e : dirs) {
      const vec3 ex = perpendicular(e, zu);
      if (norm(ex) <= short_dir) continue;
      if (std::any_of(tried_x.begin(), tried_x.end(), [&](const vec3& x) { return parallel(x, ex); })) continue;
      tried_x.push_back(ex);
      for (const double sign : {1.0, -1.0}) {
        const dmatrix t = trans_mat(d, {sign * ex[0], sign * ex[1], sign * ex[2]});
        into_frame(molecule, mol2, t);
        const std::string name = tabled_group(mol2, tol, cmp, false);  // candidates stay silent
        if (pripoint(best) < pripoint(name)) {
          best = name;
          win = t;
          if (final_group()) return;
        }
      }
    }
  };

  for (const vec3& d : dirs) {
    try_z(d);
    if (final_group()) break;
  }
  if (!win.empty() && (best == "t  " || best == "th ")) {
    const dmatrix frame = win;  // columns: the two-fold axes x', y', z'
    const double phi = 0.5 * (1.0 + std::sqrt(5.0));
    for (const vec3& f : {vec3{0.0, 1.0, phi}, vec3{0.0, phi, 1.0}}) {
      try_z(mat3_apply(frame, f));
      if (final_group()) break;
    }
  }
  if (win.empty()) return false;
  mol2 = molecule;
  into_frame(mol2, molecule, win);
  return true;
}

}  // namespace

// ---- point-group test -----------------------------------------------------------------

bool check_symel(const molecule_t& molecule, std::string_view code, double tol, atom_compare comparison) {
  const dmatrix r = symel_mat(code);
  atom_rec image;
  for (const auto& atom : molecule) {
    image.symbol = atom.symbol;
    image.mass = atom.mass;
    image.cartcoord = mat3_apply(r, atom.cartcoord);
    const bool found = std::any_of(molecule.begin(), molecule.end(),
                                   [&](const atom_rec& partner) { return comparison(image, partner, tol); });
    if (!found) return false;
  }
  return true;
}

bool is_point_grp(const molecule_t& molecule, double tol, atom_compare comparison, std::string_view name) {
  const std::string pg = pad(name, 3);
  if (pg == "c1 ") return true;
  if (pg == "ci ") return test(molecule, "sz2_1", tol, comparison);
  if (pg == "cs ") return test(molecule, "sh", tol, comparison);

  const int n = getint(pg, 2);
  const int m = 2 * n;
  switch (pg[0]) {
    case 's':
      return test(molecule, code("sz", n, "_1"), tol, comparison);
    case 'c':
    case 'd': {
      if (!test(molecule, code("cz", n, "_1"), tol, comparison)) return false;
      bool result = true;
      if (pg[2] == 'h') {
        result = test(molecule, "sh", tol, comparison);
      } else if (pg[2] == 'v') {
        result = test(molecule, "sv2_0", tol, comparison);
      } else if (pg[2] == 'd') {
        result = test(molecule, code("sd", m, "_0"), tol, comparison);
      }
      if (pg[0] == 'd') result = test(molecule, code("cx", m, "_0"), tol, comparison) && result;
      return result;
    }
    case 'o': {
      // Every generator is tested, also after a failure.
      bool result = test(molecule, "o1402", tol, comparison);
      result = test(molecule, "o1401", tol, comparison) && result;
      if (pg == "oh ") result = test(molecule, "sh", tol, comparison) && result;
      return result;
    }
    case 'i': {
      bool result = test(molecule, "i1502", tol, comparison);
      result = test(molecule, "i1501", tol, comparison) && result;
      if (pg == "ih ") result = test(molecule, "sz2_1", tol, comparison) && result;
      return result;
    }
    case 't': {
      bool result = test(molecule, "o1301", tol, comparison);
      result = test(molecule, "o1303", tol, comparison) && result;
      if (pg == "td ") result = test(molecule, "p1401", tol, comparison) && result;
      if (pg == "th ") result = test(molecule, "sh", tol, comparison) && result;
      return result;
    }
    default:
      break;
  }
  std::string msg = lwrite({"Unknown point-group: ", pg});
  msg.pop_back();
  serror("is_point_grp", 2, pad(msg, std::max<std::size_t>(msg.size(), 132)));
  qvk_stop(1);  // not reached: level 2 ends the program
}

void check_geometry(const molecule_t& molecule, const char_table_rec& char_table, atom_compare comparison,
                    std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;
  const int nsymel = char_table.nsymel;
  std::vector<double> thresholds(static_cast<std::size_t>(std::max(nsymel, 0)) + 1, 0.0);  // 1-based
  bool all_fit = true;
  double largest = 0.0;

  for (int k = 2; k <= nsymel; ++k) {
    double t = 1.0e-16;  // [bohr]; 1e-16 ... 1e-4, each ten times the one before
    bool ok = false;
    do {
      if (check_symel(molecule, char_table.symel(k), t, comparison)) {
        ok = true;
        break;
      }
      t *= 10.0;
    } while (t < 1.0e-3);
    if (ok) {
      thresholds[static_cast<std::size_t>(k)] = t;
      largest = std::max(largest, t);
    } else {
      thresholds[static_cast<std::size_t>(k)] = -1.0;
      all_fit = false;
    }
  }

  if (all_fit) {
    lput(os);
    fput(os, "('   Geometry fits to ',A3,' symmetry within ',G9.2,' bohr.')", {char_table.pgname, largest});
    return;
  }
  const std::string stars = " " + std::string(49, '*');
  lput(os, {stars});
  lput(os, {" ERROR: Molecule has not desired symmetry: ", char_table.pgname});
  lput(os, {stars});
  for (int k = 2; k <= nsymel; ++k) {
    const std::string op = pad(char_table.symel(k), 7);
    if (thresholds[static_cast<std::size_t>(k)] >= 0.0) {
      fput(os, "(3a,e20.10)", {" Symmetry operation ", op, " within:", thresholds[static_cast<std::size_t>(k)]});
    } else {
      fput(os, "(a,a,a)", {"  Symmetry operation ", op, " failed."});
    }
  }
}

// ---- detection ------------------------------------------------------------------------

void get_point_grp(const molecule_t& molecule, double tol, atom_compare comparison, std::string& name) {
  name = tabled_group(molecule, tol, comparison, true);
}

void get_rpoint_grp(molecule_t& molecule, double tol, atom_compare comparison, std::string& name) {
  const int natoms = static_cast<int>(molecule.size());

  // The candidate orientations below turn about the origin; the molecule
  // stands at its centre of mass first.
  double totmass = 0.0;
  vec3 mcoord{0.0, 0.0, 0.0};
  for (const auto& atom : molecule) {
    totmass += atom.mass;
    for (std::size_t c = 0; c < 3; ++c) mcoord[c] += atom.mass * atom.cartcoord[c];
  }
  if (totmass > 0.0) {
    for (auto& m : mcoord) m /= totmass;
    for (auto& atom : molecule) {
      for (std::size_t c = 0; c < 3; ++c) atom.cartcoord[c] -= mcoord[c];
    }
  }

  // 1. The orientation as given.
  molecule_t mol2 = molecule;
  get_point_grp(molecule, tol, comparison, name);
  progress("point group check for original orientation yields: ", name);
  std::string current = name;
  std::string best = name;

  // 2. The principal-axes frame, moments in descending order.
  axes_rec molekel;
  hauptax_trans(mol2, molekel, true);
  get_point_grp(mol2, tol, comparison, name);
  progress("point group after transformation into I eigenvector basis: ", name);
  int perm = 0;
  if (pripoint(current) < pripoint(name)) {
    perm = 123;
    best = name;
  }
  const bool spherical = std::abs(molekel.p_inertia[0] - molekel.p_inertia[2]) <= 1.0e-2 * molekel.p_inertia[0];

  // 3.-5. The principal axes in every order.
  mol2 = molecule;
  for (const int p : {132, 213, 231, 312, 321}) {
    transiax(mol2, molekel, p / 100, (p / 10) % 10, p % 10);
    get_point_grp(mol2, tol, comparison, name);
    if (pripoint(best) < pripoint(name)) {
      progress("point group after rotation of molecule: ", name);
      perm = p;
      best = name;
    }
    mol2 = molecule;
  }
  if (perm >= 1) {
    transiax(mol2, molekel, perm / 100, (perm / 10) % 10, perm % 10);
    get_point_grp(mol2, tol, comparison, name);
    molecule = mol2;
    best = current = name;
  } else {
    name = current;
    best = current;
  }

  // 6.-7. Rotations about z that bring one atom into the xz plane.
  int winner = 0;
  mol2 = molecule;
  dmatrix coord(3, natoms);
  for (int a = 1; a <= natoms; ++a) {
    if (!(std::abs(molecule[static_cast<std::size_t>(a - 1)].cartcoord[1]) > off_plane)) continue;
    get_coords(molecule, coord);
    rotzx(coord, natoms, a);
    put_coords(mol2, coord);
    get_point_grp(mol2, tol, comparison, name);
    if (pripoint(best) < pripoint(name)) {
      progress("point group after rotation around z-axis: ", name);
      winner = a;
      best = name;
    }
  }
  if (winner >= 1) {
    get_coords(molecule, coord);
    rotzx(coord, natoms, winner);
    put_coords(mol2, coord);
    get_point_grp(mol2, tol, comparison, name);
    molecule = mol2;
    best = current = name;
  } else {
    name = current;
    best = current;
  }

  // 8.-9. Rotations about z that bring the midpoint of a pair of equal
  // nuclear charge (an atom with itself included) onto the x axis.
  auto midpoint = [&](int a, int b) {
    const auto& ra = molecule[static_cast<std::size_t>(a - 1)].cartcoord;
    const auto& rb = molecule[static_cast<std::size_t>(b - 1)].cartcoord;
    vec3 m{};
    for (std::size_t c = 0; c < 3; ++c) m[c] = (rb[c] - ra[c]) * 0.5 + ra[c];
    return m;
  };
  int pair_a = 0;
  int pair_b = 0;
  mol2 = molecule;
  for (int a = 1; a <= natoms; ++a) {
    for (int b = a; b <= natoms; ++b) {
      if (molecule[static_cast<std::size_t>(a - 1)].nucl_charge != molecule[static_cast<std::size_t>(b - 1)].nucl_charge) {
        continue;
      }
      const vec3 m = midpoint(a, b);
      if (!(std::abs(m[1]) > off_plane && std::abs(m[2]) < near_xy)) continue;
      get_coords(molecule, coord);
      rotveczx(coord, natoms, m);
      put_coords(mol2, coord);
      get_point_grp(mol2, tol, comparison, name);
      if (pripoint(best) < pripoint(name)) {
        progress("point group after dieder group check: ", name);
        pair_a = a;
        pair_b = b;
        best = name;
      }
    }
  }
  if (pair_a >= 1 && pair_b >= 1) {
    const vec3 m = midpoint(pair_a, pair_b);
    get_coords(molecule, coord);
    rotveczx(coord, natoms, m);
    put_coords(mol2, coord);
    get_point_grp(mol2, tol, comparison, name);
    molecule = mol2;
  } else {
    name = current;
  }

  // 10. Spherical tops: the frames of their two-, four- and five-fold axes.
  if (spherical && name != "oh " && name != "ih ") {
    best = name;
    if (spherical_top_stage(molecule, tol, comparison, best)) {
      get_point_grp(molecule, tol, comparison, name);
      progress("point group after spherical top check: ", name);
    }
  }
}

// ---- geometry helpers -------------------------------------------------------------------

void transiax(molecule_t& mol, const axes_rec& molekel, int i, int j, int k) {
  const std::array<int, 3> col{i - 1, j - 1, k - 1};
  for (auto& atom : mol) {
    const auto r = atom.cartcoord;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto m = static_cast<std::size_t>(col[c]);
      atom.cartcoord[c] = molekel.p_axes[0][m] * r[0] + molekel.p_axes[1][m] * r[1] + molekel.p_axes[2][m] * r[2];
    }
  }
}

void rotzx(dmatrix& coord, int n, int a) { rotveczx(coord, n, {coord(1, a), coord(2, a), coord(3, a)}); }

void rotveczx(dmatrix& coord, int n, const vec3& vec0) {
  const vec3 v{vec0[0], vec0[1], 0.0};
  const vec3 t{vec0[1] < 0.0 ? -1.0 : 1.0, 0.0, 0.0};
  const double theta = getangle(v, t);
  rotate(coord, n, {0.0, 0.0, 1.0}, -theta * 360.0 / (2.0 * pi));
}

double getangle(const vec3& vec1, const vec3& vec2) {
  const double c = scalarprod(vec1, vec2) / (std::sqrt(scalarprod(vec1, vec1)) * std::sqrt(scalarprod(vec2, vec2)));
  return std::acos(std::clamp(c, -1.0, 1.0));
}

void rotate(dmatrix& coord, int n, const vec3& axis, double angle) {
  const double rad = angle * 2.0 * pi / 360.0;
  for (int a = 1; a <= n; ++a) {
    const vec3 p2 = rotarb({coord(1, a), coord(2, a), coord(3, a)}, axis, rad);
    for (int c = 1; c <= 3; ++c) coord(c, a) = p2[static_cast<std::size_t>(c - 1)];
  }
}

vec3 rotarb(const vec3& p1, const vec3& axis, double angle) {
  const dmatrix r = initrtm(axis, angle);
  vec3 p2{};
  for (int i = 1; i <= 3; ++i) {
    double pos = 0.0;
    double other = 0.0;
    for (int j = 1; j <= 3; ++j) {
      const double p = r(i, j) * p1[static_cast<std::size_t>(j - 1)];
      if (p > 0.0) {
        pos += p;
      } else {
        other += p;
      }
    }
    p2[static_cast<std::size_t>(i - 1)] = other + pos;
  }
  return p2;
}

double scalarprod(const vec3& vec1, const vec3& vec2) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) s += vec1[i] * vec2[i];
  return s;
}

}  // namespace qvk
