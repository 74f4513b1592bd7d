// The independent side of the optical-activity tests: Barron's invariants of
// the polarizability, G' and A derivatives of one mode, the right-minus-left
// differences and circular intensity differences of the four scattering
// geometries, written as plain nested sums; hand-made tensors of a few modes;
// and the order in which the quantum-chemistry programs deliver the 27 A
// components, as a literal table.
#pragma once

#include <array>
#include <cmath>

namespace qvk::roatest {

using t33 = std::array<std::array<double, 3>, 3>;
using t333 = std::array<t33, 3>;

constexpr double c_au = 137.0359895;  // speed of light [a.u.]

inline double eps(int i, int j, int k) { return 0.5 * (i - j) * (j - k) * (k - i); }  // 0-based Levi-Civita

// Textbook invariants of one mode (A[k][l][j]: k the dipole index, l j the
// quadrupole pair; j pairs with the second index of alpha):
//   a = alpha_ii / 3, g = G'_ii / 3, aG' = alpha_ii G'_jj / 9,
//   beta(alpha)^2 = (3 a_ij a_ij - a_ii a_jj) / 2, beta(G')^2 = (3 a_ij G'_ij - a_ii G'_jj) / 2,
//   beta(A)^2 = w0 a_ij eps_ikl A_klj / 2.
struct textbook {
  double a, b2, g, ag, bg2, ba2;
  textbook(const t33& al, const t33& gm, const t333& A, double w0) {
    double tra = 0, trg = 0, aa = 0, agij = 0, ea = 0;
    for (int i = 0; i < 3; ++i) {
      tra += al[i][i];
      trg += gm[i][i];
      for (int j = 0; j < 3; ++j) {
        aa += al[i][j] * al[i][j];
        agij += al[i][j] * gm[i][j];
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) ea += al[i][j] * eps(i, k, l) * A[k][l][j];
      }
    }
    a = tra / 3;
    g = trg / 3;
    b2 = (3 * aa - tra * tra) / 2;
    ag = tra * trg / 9;
    bg2 = (3 * agij - tra * trg) / 2;
    ba2 = w0 * ea / 2;
  }
  // Raman: right-angle intensity sums, polarized (x) and depolarized (z).
  double i_x() const { return 45 * a * a + 7 * b2; }
  double i_z() const { return 6 * b2; }
  // Right minus left (Barron, ch. 7), with the common factor 4/c: right angle
  // depolarized ("par") and polarized ("perp"), forward, backward.
  double d_z() const { return 4 / c_au * (6 * bg2 - 2 * ba2); }
  double d_x() const { return 4 / c_au * (45 * ag + 7 * bg2 + ba2); }
  double d_0() const { return 4 / c_au * (4 * 45 * ag + 4 * bg2 - 4 * ba2); }
  double d_180() const { return 4 / c_au * (24 * bg2 + 8 * ba2); }
  // CIDs (R - L) / (R + L): 4 (3 bG - bA) / (6 c b), 2 (45 aG' + 7 bG + bA) / (c I),
  // 4 (45 aG' + bG - bA) / (c I), 24 (bG + bA / 3) / (c I), I = 45 a^2 + 7 b; 0 without intensity.
  double cid_z() const { return b2 > 0 ? 4 * (3 * bg2 - ba2) / (6 * c_au * b2) : 0.0; }
  double cid_x() const { return i_x() > 0 ? 2 * (45 * ag + 7 * bg2 + ba2) / (c_au * i_x()) : 0.0; }
  double cid_0() const { return i_x() > 0 ? 4 * (45 * ag + bg2 - ba2) / (c_au * i_x()) : 0.0; }
  double cid_180() const { return i_x() > 0 ? 24 * (bg2 + ba2 / 3) / (c_au * i_x()) : 0.0; }
};

// Cross-section conversion factor w0 (w0 - w)^3 / (180 w c^3) and Boltzmann
// factor 1 - exp(-w / kT), frequencies in hartree.
inline double conversion(double w0, double w) { return w0 * std::pow(w0 - w, 3) / (180 * w * std::pow(c_au, 3)); }
inline double boltzmann(double w, double temp) { return 1 - std::exp(-w * 315774.65 / temp); }

// The 27 A components as delivered: component c (1..27) holds A(i, j, k) (from 1).
constexpr int aten_table[27][3] = {
    {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 1, 2}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1}, {2, 1, 2}, {3, 1, 1},
    {3, 2, 1}, {3, 3, 1}, {3, 1, 2}, {1, 2, 2}, {1, 3, 2}, {1, 1, 3}, {1, 2, 3}, {2, 2, 2}, {2, 3, 2},
    {2, 1, 3}, {2, 2, 3}, {3, 2, 2}, {3, 3, 2}, {3, 1, 3}, {3, 2, 3}, {1, 3, 3}, {2, 3, 3}, {3, 3, 3}};

// Hand-made tensors of mode m (0-based) at laser frequency f (0-based); s
// scales G' and A (s = -1: the mirror image).
struct mode_tensors {
  t33 alpha{}, gl{}, gnl{};
  t333 A{};
};
inline mode_tensors make_mode(int m, int f, double s = 1.0) {
  mode_tensors t;
  const double q = 1.0 + 0.15 * f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int lo = i < j ? i : j, hi = i < j ? j : i;  // alpha symmetric
      t.alpha[i][j] = q * (0.3 * std::cos(1.1 * lo + 0.6 * hi + 0.9 * m) + (i == j ? 0.25 - 0.1 * m : 0.0));
      t.gl[i][j] = s * q * 0.02 * std::sin(0.7 * i + 1.9 * j + 1.3 * m + 0.2);
      t.gnl[i][j] = s * q * 0.017 * std::cos(1.4 * i + 0.5 * j + 0.8 * m);
      for (int k = 0; k < 3; ++k)
        t.A[i][j][k] = s * q * 0.3 * std::sin(0.9 * i + 1.7 * j + 0.4 * k + 0.6 * m + 0.3);
    }
  return t;
}

}  // namespace qvk::roatest
