// Molecules of the displacement-representation tests, built from exact
// formulas in the orientation the character tables fix (main axis along z,
// the first two-fold axis perpendicular to it along x, the first vertical
// plane the xz plane), all with the origin on every symmetry element.
// Lengths in bohr; only the symbols and positions matter to the symmetry
// code.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"

#include "symmetry/qvk_char_table.h"

namespace qvk::reptest {

inline atom_rec atom(const std::string& symbol, double x, double y, double z) {
  atom_rec a;
  a.symbol = symbol;
  a.cartcoord = {x, y, z};
  return a;
}

constexpr double pi = 3.14159265358979323846;

// Water in the xz plane, C2 axis along z: O, H, H.
inline molecule_t water() {
  const double r = 1.8088, half = 0.5 * 104.52 * pi / 180.0;
  return {atom("O", 0, 0, 0.12), atom("H", r * std::sin(half), 0, 0.12 - r * std::cos(half)),
          atom("H", -r * std::sin(half), 0, 0.12 - r * std::cos(half))};
}

// Ammonia, C3 axis along z, the first hydrogen in the xz plane: N, H, H, H.
inline molecule_t ammonia() {
  molecule_t m{atom("N", 0, 0, 0.21)};
  const double r = 1.77;
  for (int k = 0; k < 3; ++k) m.push_back(atom("H", r * std::cos(2 * pi * k / 3), r * std::sin(2 * pi * k / 3), -0.5));
  return m;
}

// Methane, hydrogens on alternate corners of a cube around the carbon: C, 4 H.
inline molecule_t methane() {
  const double a = 2.05 / std::sqrt(3.0);
  return {atom("C", 0, 0, 0), atom("H", a, a, a), atom("H", a, -a, -a), atom("H", -a, a, -a),
          atom("H", -a, -a, a)};
}

// Sulfur hexafluoride, fluorines on the axes: S, 6 F.
inline molecule_t sf6() {
  const double a = 2.96;
  return {atom("S", 0, 0, 0),  atom("F", a, 0, 0),  atom("F", -a, 0, 0), atom("F", 0, a, 0),
          atom("F", 0, -a, 0), atom("F", 0, 0, a), atom("F", 0, 0, -a)};
}

// Benzene in the xy plane, carbons and hydrogens at azimuths 0, 60, ..., 300
// degrees (the first on the x axis): 6 C, then 6 H.
inline molecule_t benzene() {
  molecule_t m;
  for (int k = 0; k < 6; ++k) m.push_back(atom("C", 2.64 * std::cos(pi * k / 3), 2.64 * std::sin(pi * k / 3), 0));
  for (int k = 0; k < 6; ++k) m.push_back(atom("H", 4.69 * std::cos(pi * k / 3), 4.69 * std::sin(pi * k / 3), 0));
  return m;
}

// Allene along z, the two CH2 planes at azimuths 45 and -45 degrees (the
// mirror planes of d2d): C (centre), C, C, 4 H.
inline molecule_t allene() {
  const double c = 2.48, z = 3.5, d = 1.75 / std::sqrt(2.0);
  return {atom("C", 0, 0, 0),  atom("C", 0, 0, c),   atom("C", 0, 0, -c),  atom("H", d, d, z),
          atom("H", -d, -d, z), atom("H", d, -d, -z), atom("H", -d, d, -z)};
}

// The character table of a point group ("c2v", "td ", ...).
inline char_table_rec table(const char* group) {
  char_table_rec ct;
  create_char_table(ct, group);
  return ct;
}

}  // namespace qvk::reptest
