// Molecules for the point-group tests, built from bond lengths and angles
// [bohr, degrees] in the standard orientation of the point-group tables:
// main axis z, a two-fold axis (or the first vertical mirror plane) along x.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace pgfix {

using qvk::atom_rec;
using qvk::molecule_t;

constexpr double deg = std::numbers::pi / 180.0;

inline atom_rec atom(const std::string& symbol, double x, double y, double z, double mass = 0.0) {
  atom_rec a;
  a.symbol = symbol;
  a.nucl_charge = qvk::find_nucl_charge(symbol);
  a.mass = mass > 0.0 ? mass : qvk::find_mass(a.nucl_charge);
  a.cartcoord = {x, y, z};
  return a;
}

// Atom at distance r from the z axis, azimuth phi [deg], height z.
inline atom_rec polar(const std::string& symbol, double r, double phi, double z, double mass = 0.0) {
  return atom(symbol, r * std::cos(phi * deg), r * std::sin(phi * deg), z, mass);
}

// Water in the xz plane, C2 along z: r(OH) 1.81, angle HOH 104.5; the second
// hydrogen is the exact mirror image of the first.
inline molecule_t water() {
  const double r = 1.81, half = 0.5 * 104.5 * deg;
  const double x = r * std::sin(half), z = r * std::cos(half);
  return {atom("O", 0, 0, 0), atom("H", x, 0, z), atom("H", -x, 0, z)};
}

// HDO: water with one hydrogen of mass 2.014101778 (same symbol).
inline molecule_t hdo() {
  molecule_t m = water();
  m[2].mass = 2.014101778;
  return m;
}

// Ammonia, C3 along z, one N-H bond in the xz plane: r(NH) 1.91, angle to
// the axis 112 degrees.  `turn` rotates the hydrogens about z.
inline molecule_t ammonia(double turn = 0.0) {
  const double r = 1.91, a = 112.0 * deg;
  molecule_t m{atom("N", 0, 0, 0)};
  for (int k = 0; k < 3; ++k) m.push_back(polar("H", r * std::sin(a), turn + 120.0 * k, r * std::cos(a)));
  return m;
}

// Methane: hydrogens on alternate corners of a cube, C2 axes along x, y, z.
inline molecule_t methane() {
  const double a = 2.05 / std::sqrt(3.0);
  return {atom("C", 0, 0, 0), atom("H", a, a, a), atom("H", a, -a, -a), atom("H", -a, a, -a), atom("H", -a, -a, a)};
}

// SF6: fluorines on the axes, 2.95 from sulphur.
inline molecule_t sf6() {
  const double d = 2.95;
  return {atom("S", 0, 0, 0),  atom("F", d, 0, 0),  atom("F", -d, 0, 0), atom("F", 0, d, 0),
          atom("F", 0, -d, 0), atom("F", 0, 0, d),  atom("F", 0, 0, -d)};
}

// Benzene in the xy plane, a carbon on +x: r(CC) 2.64, r(CH) 2.05.
inline molecule_t benzene() {
  molecule_t m;
  for (int k = 0; k < 6; ++k) m.push_back(polar("C", 2.64, 60.0 * k, 0));
  for (int k = 0; k < 6; ++k) m.push_back(polar("H", 2.64 + 2.05, 60.0 * k, 0));
  return m;
}

// Staggered ethane, C3 along z, C2 along x: r(CC) 2.91, r(CH) 2.07, angle
// HCC 111.2; upper hydrogens at 90 + 120k degrees, lower ones at 270 + 120k.
// `turn` rotates the whole molecule about z.
inline molecule_t ethane(double turn = 0.0) {
  const double c = 0.5 * 2.91, r = 2.07, a = (180.0 - 111.2) * deg;
  molecule_t m{atom("C", 0, 0, c), atom("C", 0, 0, -c)};
  for (int k = 0; k < 3; ++k) m.push_back(polar("H", r * std::sin(a), turn + 90.0 + 120.0 * k, c + r * std::cos(a)));
  for (int k = 0; k < 3; ++k) m.push_back(polar("H", r * std::sin(a), turn + 270.0 + 120.0 * k, -c - r * std::cos(a)));
  return m;
}

// Allene along z: r(CC) 2.48, r(CH) 2.05, angle HCH 118; the upper CH2 in
// the plane at 45 degrees, the lower one in the plane at -45 degrees.
inline molecule_t allene() {
  const double c = 2.48, r = 2.05, half = 0.5 * 118.0 * deg;
  const double rho = r * std::sin(half), h = c + r * std::cos(half);
  return {atom("C", 0, 0, 0),          atom("C", 0, 0, c),           atom("C", 0, 0, -c),
          polar("H", rho, 45, h),      polar("H", rho, 225, h),      polar("H", rho, -45, -h),
          polar("H", rho, 135, -h)};
}

// C20 dodecahedron (radius 3.8): its vertices lie over the face centres of an
// icosahedron with vertices on z and at the polar angle atan(2), azimuths
// 36 + 72k above and 72k below, the orientation of the icosahedral tables.
inline molecule_t c20() {
  std::vector<std::array<double, 3>> v{{0, 0, 1}, {0, 0, -1}};
  const double t = std::atan(2.0);
  for (int k = 0; k < 5; ++k) {
    const double pu = (36.0 + 72.0 * k) * deg, pl = 72.0 * k * deg;
    v.push_back({std::sin(t) * std::cos(pu), std::sin(t) * std::sin(pu), std::cos(t)});
    v.push_back({std::sin(t) * std::cos(pl), std::sin(t) * std::sin(pl), -std::cos(t)});
  }
  auto dist = [&](std::size_t i, std::size_t j) {
    return std::hypot(v[i][0] - v[j][0], v[i][1] - v[j][1], v[i][2] - v[j][2]);
  };
  const double edge = 4.0 / std::sqrt(10.0 + 2.0 * std::sqrt(5.0));  // unit circumradius
  auto adjacent = [&](std::size_t i, std::size_t j) { return std::abs(dist(i, j) - edge) < 1e-9; };
  molecule_t m;
  for (std::size_t i = 0; i < 12; ++i)
    for (std::size_t j = i + 1; j < 12; ++j)
      for (std::size_t k = j + 1; k < 12; ++k) {
        if (!adjacent(i, j) || !adjacent(j, k) || !adjacent(i, k)) continue;
        std::array<double, 3> c{};
        for (int e = 0; e < 3; ++e) c[e] = v[i][e] + v[j][e] + v[k][e];
        const double len = std::hypot(c[0], c[1], c[2]);
        m.push_back(atom("C", 3.8 * c[0] / len, 3.8 * c[1] / len, 3.8 * c[2] / len));
      }
  return m;
}

// Linear X-Y-Z along z, the middle atom at the origin.
inline molecule_t linear(const std::string& a, double ra, const std::string& b, const std::string& c, double rc,
                         double mass_c = 0.0) {
  return {atom(a, 0, 0, -ra), atom(b, 0, 0, 0), atom(c, 0, 0, rc, mass_c)};
}
inline molecule_t hcn() { return linear("H", 2.01, "C", "N", 2.18); }
inline molecule_t co2() { return linear("O", 2.19, "C", "O", 2.19); }
// 16O=C=18O: one symbol, two masses.
inline molecule_t co2_18() { return linear("O", 2.19, "C", "O", 2.19, 17.9991596); }

// A pentagonal ring of atoms (radius 7, z = 1) above a smaller one (radius 3,
// z = 0.4), at azimuths 10 + 72k and 25 + 72k, with their images under S10
// about z (turned by 36 degrees, z -> -z): S10 and no mirror plane or C2'.
inline molecule_t s10_molecule() {
  molecule_t m;
  for (int k = 0; k < 5; ++k) {
    m.push_back(polar("C", 7, 10.0 + 72.0 * k, 1.0));
    m.push_back(polar("C", 7, 46.0 + 72.0 * k, -1.0));
    m.push_back(polar("C", 3, 25.0 + 72.0 * k, 0.4));
    m.push_back(polar("C", 3, 61.0 + 72.0 * k, -0.4));
  }
  return m;
}

// Seven atoms in a ring (radius 2.6) below one atom on the z axis: C7v.
inline molecule_t c7v_molecule() {
  molecule_t m{atom("B", 0, 0, 2.0)};
  for (int k = 0; k < 7; ++k) m.push_back(polar("C", 2.6, 360.0 * k / 7.0, 0));
  return m;
}

}  // namespace pgfix
