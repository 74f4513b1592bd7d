// Analytic models of the numerical-differentiation tests: molecules in the
// orientation their character tables fix, a pair force field (harmonic and
// cubic stretches, so the Cartesian gradient is not a polynomial), a dipole
// of point charges plus bond dipoles, and a bond-polarizability model; each
// with its exact first derivatives at the reference structure.  From them
// the per-step arrays of a restart file are filled exactly as the displaced
// single points would give them, optionally only for the symmetry-unique
// atoms (every other column garbage).  Dummy atoms ("Q") take part in nothing.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <iostream>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_irred_atoms.h"
#include "support/streams.h"
#include "symmetry/qvk_representation.h"

namespace qvk::ndtest {

constexpr double pi = 3.14159265358979323846;

inline atom_rec atom(const std::string& symbol, double x, double y, double z) {
  atom_rec a;
  a.symbol = symbol;
  a.cartcoord = {x, y, z};
  if (symbol == "H") a.nucl_charge = 1, a.mass = 1.007825032;
  if (symbol == "C") a.nucl_charge = 6, a.mass = 12.0;
  if (symbol == "N") a.nucl_charge = 7, a.mass = 14.0030740052;
  if (symbol == "Q") a.nucl_charge = 0, a.mass = 0.0;
  return a;
}

// Ammonia, C3 axis along z, the first hydrogen in the xz plane (c3v): N, 3 H.
inline molecule_t ammonia() {
  molecule_t m{atom("N", 0, 0, -0.1290)};
  for (int k = 0; k < 3; ++k)
    m.push_back(atom("H", 1.7720 * std::cos(2 * pi * k / 3), 1.7720 * std::sin(2 * pi * k / 3), 0.5550));
  return m;
}

// Methane, hydrogens on alternate corners of a cube (td): C, 4 H.
inline molecule_t methane() {
  const double a = 2.0598 / std::sqrt(3.0);
  return {atom("C", 0, 0, 0), atom("H", a, a, a), atom("H", -a, -a, a), atom("H", -a, a, -a),
          atom("H", a, -a, -a)};
}

inline std::vector<double> coords(const molecule_t& m) {
  std::vector<double> x;
  for (const auto& a : m) x.insert(x.end(), a.cartcoord.begin(), a.cartcoord.end());
  return x;
}

inline bool dummy(const atom_rec& a) { return a.symbol == "Q"; }

// ---- symmetry objects from the symmetry units ------------------------------------
struct symmetry_objects {
  char_table_rec ct;
  representation_rec rep;
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
};

inline symmetry_objects make_symmetry(const molecule_t& m, std::string_view pg) {
  symmetry_objects s;
  create_char_table(s.ct, pg);
  create_irred_atoms(m, s.ct, s.atom_index, s.symm_index, s.irred_atom_index, s.nirred);
  create_representation_for_vib(s.rep, m, s.ct);
  return s;
}

// ---- pair quantities -------------------------------------------------------------------
// Every pair of real atoms (a < b) with d = x_a - x_b, r = |d|, u = d / r.
struct pair_geom {
  int a, b;  // 0-based atoms
  std::array<double, 3> d, u;
  double r;
};

inline std::vector<pair_geom> pairs(const molecule_t& m, const std::vector<double>& x) {
  std::vector<pair_geom> p;
  const int n = static_cast<int>(m.size());
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      if (dummy(m[a]) || dummy(m[b])) continue;
      pair_geom g{a, b, {}, {}, 0.0};
      for (int i = 0; i < 3; ++i) g.d[i] = x[3 * a + i] - x[3 * b + i];
      g.r = std::sqrt(g.d[0] * g.d[0] + g.d[1] * g.d[1] + g.d[2] * g.d[2]);
      for (int i = 0; i < 3; ++i) g.u[i] = g.d[i] / g.r;
      p.push_back(g);
    }
  return p;
}

// A number per unordered element pair, so equivalent pairs share parameters.
inline double pair_key(const molecule_t& m, const pair_geom& g) {
  const int za = m[g.a].nucl_charge, zb = m[g.b].nucl_charge;
  return 0.13 * std::min(za, zb) + 0.07 * std::max(za, zb);
}

// ---- force field: V(r) = k/2 (r - r0)^2 + c (r - r0)^3 per pair -----------------------
struct stretch {
  double k, r0, c;
};
inline stretch stretch_of(const molecule_t& m, const pair_geom& g, bool cubic) {
  const double key = pair_key(m, g);
  return {0.3 + key, 1.6 + 0.4 * key, cubic ? -0.25 - 0.1 * key : 0.0};
}

inline std::vector<double> field_gradient(const molecule_t& m, const std::vector<double>& x, bool cubic) {
  std::vector<double> g(x.size(), 0.0);
  for (const auto& p : pairs(m, x)) {
    const stretch s = stretch_of(m, p, cubic);
    const double e = p.r - s.r0;
    const double v1 = s.k * e + 3.0 * s.c * e * e;
    for (int i = 0; i < 3; ++i) {
      g[3 * p.a + i] += v1 * p.u[i];
      g[3 * p.b + i] -= v1 * p.u[i];
    }
  }
  return g;
}

// The exact Hessian at x (3N x 3N).
inline dmatrix field_hessian(const molecule_t& m, const std::vector<double>& x, bool cubic) {
  const int n = static_cast<int>(x.size());
  dmatrix h(n, n);
  for (const auto& p : pairs(m, x)) {
    const stretch s = stretch_of(m, p, cubic);
    const double e = p.r - s.r0;
    const double v1 = s.k * e + 3.0 * s.c * e * e, v2 = s.k + 6.0 * s.c * e;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double b = v2 * p.u[i] * p.u[j] + v1 / p.r * ((i == j ? 1.0 : 0.0) - p.u[i] * p.u[j]);
        h(3 * p.a + i + 1, 3 * p.a + j + 1) += b;
        h(3 * p.b + i + 1, 3 * p.b + j + 1) += b;
        h(3 * p.a + i + 1, 3 * p.b + j + 1) -= b;
        h(3 * p.b + i + 1, 3 * p.a + j + 1) -= b;
      }
  }
  return h;
}

// ---- dipole: point charges q_a plus phi(r) d for every pair of unlike atoms -------------
inline double charge(const atom_rec& a) { return a.symbol == "H" ? 0.21 : (a.symbol == "N" ? -0.84 : -0.48); }

// phi(r) and phi'(r); d points from the heavier to the lighter atom.
inline void bond_dipole(const molecule_t& m, const pair_geom& p, double& phi, double& dphi, double& sign) {
  const double key = pair_key(m, p), e = p.r - 2.0;
  phi = (0.11 + 0.05 * key) + 0.23 * e - 0.07 * e * e;
  dphi = 0.23 - 0.14 * e;
  sign = m[p.a].nucl_charge < m[p.b].nucl_charge ? 1.0 : -1.0;
  if (m[p.a].nucl_charge == m[p.b].nucl_charge) sign = 0.0;
}

inline std::vector<double> dipole(const molecule_t& m, const std::vector<double>& x, bool bonds = true) {
  std::vector<double> mu(3, 0.0);
  for (std::size_t a = 0; a < m.size(); ++a)
    if (!dummy(m[a]))
      for (int i = 0; i < 3; ++i) mu[i] += charge(m[a]) * x[3 * a + i];
  if (!bonds) return mu;
  for (const auto& p : pairs(m, x)) {
    double phi, dphi, sign;
    bond_dipole(m, p, phi, dphi, sign);
    for (int i = 0; i < 3; ++i) mu[i] += sign * phi * p.d[i];
  }
  return mu;
}

// d mu_i / d x_k (3 x 3N) at x.
inline dmatrix dipole_jacobian(const molecule_t& m, const std::vector<double>& x, bool bonds = true) {
  const int n = static_cast<int>(x.size());
  dmatrix j(3, n);
  for (std::size_t a = 0; a < m.size(); ++a)
    if (!dummy(m[a]))
      for (int i = 0; i < 3; ++i) j(i + 1, static_cast<int>(3 * a) + i + 1) += charge(m[a]);
  if (!bonds) return j;
  for (const auto& p : pairs(m, x)) {
    double phi, dphi, sign;
    bond_dipole(m, p, phi, dphi, sign);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        const double v = sign * (dphi * p.d[i] * p.u[k] + phi * (i == k ? 1.0 : 0.0));
        j(i + 1, 3 * p.a + k + 1) += v;
        j(i + 1, 3 * p.b + k + 1) -= v;
      }
  }
  return j;
}

// ---- polarizability: psi(r) u u^T + chi(r) I per pair, packed xx xy xz yy yz zz -----------
constexpr int pack_i[6] = {0, 0, 0, 1, 1, 2};
constexpr int pack_j[6] = {0, 1, 2, 1, 2, 2};

inline void bond_pol(const molecule_t& m, const pair_geom& p, double& psi, double& dpsi, double& chi,
                     double& dchi) {
  const double key = pair_key(m, p), e = p.r - 2.0;
  psi = (2.0 + key) + 0.7 * e - 0.3 * e * e;
  dpsi = 0.7 - 0.6 * e;
  chi = 0.5 + 0.2 * key * e + 0.05 * e * e;
  dchi = 0.2 * key + 0.1 * e;
}

inline std::vector<double> polarizability(const molecule_t& m, const std::vector<double>& x) {
  std::vector<double> alpha{4.0, 0.0, 0.0, 4.0, 0.0, 4.0};
  for (const auto& p : pairs(m, x)) {
    double psi, dpsi, chi, dchi;
    bond_pol(m, p, psi, dpsi, chi, dchi);
    for (int c = 0; c < 6; ++c)
      alpha[c] += psi * p.u[pack_i[c]] * p.u[pack_j[c]] + (pack_i[c] == pack_j[c] ? chi : 0.0);
  }
  return alpha;
}

// d alpha_c / d x_k (6 x 3N) at x [bohr^2].
inline dmatrix polarizability_jacobian(const molecule_t& m, const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  dmatrix j(6, n);
  for (const auto& p : pairs(m, x)) {
    double psi, dpsi, chi, dchi;
    bond_pol(m, p, psi, dpsi, chi, dchi);
    for (int c = 0; c < 6; ++c)
      for (int k = 0; k < 3; ++k) {
        const int a = pack_i[c], b = pack_j[c];
        const double uk = p.u[k];
        double v = dpsi * uk * p.u[a] * p.u[b] +
                   psi / p.r * (((a == k ? 1.0 : 0.0) - p.u[a] * uk) * p.u[b] + p.u[a] * ((b == k ? 1.0 : 0.0) - p.u[b] * uk));
        if (a == b) v += dchi * uk;
        j(c + 1, 3 * p.a + k + 1) += v;
        j(c + 1, 3 * p.b + k + 1) -= v;
      }
  }
  return j;
}

// The linear model q(x0 + dx) = q(x0) + J dx of any quantity.
inline std::vector<double> linear(const std::vector<double>& q0, const dmatrix& jac, const std::vector<double>& x0,
                                  const std::vector<double>& x) {
  std::vector<double> q = q0;
  for (std::size_t i = 0; i < q.size(); ++i)
    for (std::size_t k = 0; k < x.size(); ++k) q[i] += jac(static_cast<int>(i) + 1, static_cast<int>(k) + 1) * (x[k] - x0[k]);
  return q;
}

// ---- per-step arrays ----------------------------------------------------------------------
// Displacement factor of step s (1..nd): +nd/2 ... +1, -1 ... -nd/2.
inline double step_factor(int nd, int s) { return s <= nd / 2 ? nd / 2 + 1 - s : -(s - nd / 2); }

using model = std::function<std::vector<double>(const std::vector<double>&)>;

// data(rows, n, nd): data(1..q.size(), k, s) = f(x0 + step_factor(s) h e_k).
// Columns of coordinates whose atom is not flagged in `computed` (when
// given) are filled with garbage instead.
inline dmatrix per_step(const std::vector<double>& x0, int nd, double h, int rows, const model& f,
                        const std::vector<bool>* computed = nullptr) {
  const int n = static_cast<int>(x0.size());
  dmatrix data(rows, n, nd);
  for (int k = 1; k <= n; ++k)
    for (int s = 1; s <= nd; ++s) {
      if (computed && !(*computed)[(k - 1) / 3]) {
        for (int c = 1; c <= rows; ++c) data(c, k, s) = 37.0 * std::sin(1.7 * c + 2.3 * k + 3.1 * s) + 11.0;
        continue;
      }
      std::vector<double> x = x0;
      x[k - 1] += step_factor(nd, s) * h;
      const std::vector<double> q = f(x);
      for (int c = 1; c <= static_cast<int>(q.size()); ++c) data(c, k, s) = q[c - 1];
    }
  return data;
}

// The atoms whose steps a symmetry-exploiting run computes.
inline std::vector<bool> unique_atoms(const imatrix& symm_index) {
  std::vector<bool> u;
  for (int a = 1; a <= symm_index.extent(1); ++a) u.push_back(symm_index(a) == 1);
  return u;
}

inline dmatrix steps_of(int n, double h) { return dmatrix(n, 1, 1, 1, h); }

using qvk::test::to_stderr;

inline double max_abs_diff(const dmatrix& a, const dmatrix& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a.vec()[i] - b.vec()[i]));
  return d;
}

}  // namespace qvk::ndtest
