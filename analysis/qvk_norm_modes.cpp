// qvk_norm_modes: translations and rotations in mass-weighted coordinates
// and their projection out of a symmetry-adapted basis.
#include "analysis/qvk_norm_modes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// Returns the text up to its last non-blank character, so a blank-padded option such as "all   "
// compares equal to "all"; an empty or all-blank string gives an empty view.
std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

// Shared report for the three reflector steps below (dgeqp3, and dormqr from either side); level
// 2, the level the other fatal checks in this file use.
void split_failed() {
  serror("project_off_transrot", 2, "Could not split the translations and rotations##off the basis.");
}

}  // namespace

// The test is relative to the largest absolute moment, so it does not depend on the mass unit.
// Example: moments {0, 1.2, 1.2} of a linear molecule: 0 <= 1e-8 * 1.2, so the first counts as
// zero. If all three are zero, the largest is 0 and every moment passes (0 <= 0).
bool zero_moment(double moment, const std::array<double, 3>& moments) {
  const double largest = std::max({std::abs(moments[0]), std::abs(moments[1]), std::abs(moments[2])});
  return std::abs(moment) <= zero_moment_rel * largest;
}

// One is taken off 6 for each zero moment. Example: {0, 1.2, 1.2} gives 5; all three zero (a lone
// atom at the centre) gives 3.
int count_transrot(const std::array<double, 3>& moments) {
  int n = 6;
  for (double m : moments)
    if (zero_moment(m, moments)) --n;
  return n;
}

// Subtracts the mass-weighted mean position from every atom. Example: mass 1 at x = 0 and mass 3
// at x = 4 give a centre at 3, so the new x values are -3 and 1.
void move_to_center_of_mass(molecule_t& molecule) {
  double mtot = 0.0;
  std::array<double, 3> mr{0.0, 0.0, 0.0};
  for (const auto& a : molecule) {
    mtot += a.mass;
    for (std::size_t c = 0; c < 3; ++c) mr[c] += a.mass * a.cartcoord[c];
  }
  // The negated test also stops on a NaN total mass, not only on zero or a negative total.
  if (!(mtot > 0.0)) serror("move_to_center_of_mass", 2, "Zero molecular mass detected !");
  std::array<double, 3> mkoord{};
  for (std::size_t c = 0; c < 3; ++c) mkoord[c] = mr[c] / mtot;
  for (auto& a : molecule)
    for (std::size_t c = 0; c < 3; ++c) a.cartcoord[c] = a.cartcoord[c] - mkoord[c];
}

// Column k holds sqrt(m_a) in component k of every atom a; the indices run from 1, with coordinate
// 3(a-1)+k.
void generate_trans_modes(const molecule_t& molecule, dmatrix& trans_modes) {
  const int natoms = static_cast<int>(molecule.size());
  trans_modes.resize(3 * natoms, 3);
  for (int k = 1; k <= 3; ++k)
    for (int a = 1; a <= natoms; ++a)
      trans_modes(3 * (a - 1) + k, k) = std::sqrt(molecule[static_cast<std::size_t>(a - 1)].mass);
  // Each column has squared length equal to the total mass M, so its entries become sqrt(m_a/M).
  // Example: masses 1 and 4 give entries 1 and 2, s = 5, hence 1/sqrt(5) and 2/sqrt(5).
  for (int k = 1; k <= 3; ++k) {
    double s = 0.0;
    for (int i = 1; i <= 3 * natoms; ++i) s += trans_modes(i, k) * trans_modes(i, k);
    if (!(s > 0.0)) continue;  // no mass at all: left zero
    const double f = 1.0 / std::sqrt(s);
    for (int i = 1; i <= 3 * natoms; ++i) trans_modes(i, k) *= f;
  }
}

// The inertia tensor is taken about the origin, so the caller must centre the molecule first
// (transrot_modes does). dsyev with 'V' overwrites imatrix with the eigenvectors, column k
// belonging to ewert[k-1].
void generate_rot_modes(const molecule_t& molecule, dmatrix& rot_modes) {
  const int natoms = static_cast<int>(molecule.size());
  dmatrix imatrix(3, 3);
  for (const auto& a : molecule) {
    const auto& r = a.cartcoord;
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int j = 1; j <= 3; ++j)
      for (int g = 1; g <= 3; ++g)
        imatrix(j, g) += a.mass * (r2 * (j == g ? 1.0 : 0.0) - r[static_cast<std::size_t>(j - 1)] *
                                                                  r[static_cast<std::size_t>(g - 1)]);
  }
  std::array<double, 3> ewert{};
  if (lapack::dsyev('V', 'L', 3, imatrix.data(), 3, ewert.data()) != 0)
    serror("generate_rot_modes", 2, "Could not calculate eigenvectors of the##moments of inertia matrix");

  rot_modes.resize(3 * natoms, 3);
  for (int k = 1; k <= 3; ++k) {
    // For a zero moment (the axis of a linear molecule) no column is built; the header states that
    // this column stays zero.
    if (zero_moment(ewert[static_cast<std::size_t>(k - 1)], ewert)) continue;
    const vec3 e{imatrix(1, k), imatrix(2, k), imatrix(3, k)};
    // Dividing by ee keeps the removal of the part along e correct even if the eigenvector is not
    // exactly of unit length.
    const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    for (int a = 1; a <= natoms; ++a) {
      const auto& at = molecule[static_cast<std::size_t>(a - 1)];
      const auto& r = at.cartcoord;
      const double re = (r[0] * e[0] + r[1] * e[1] + r[2] * e[2]) / ee;
      const vec3 x_a{r[0] - re * e[0], r[1] - re * e[1], r[2] - re * e[2]};
      const vec3 v = vec_product(x_a, e);
      const double sm = std::sqrt(at.mass);
      for (int c = 1; c <= 3; ++c) rot_modes(3 * (a - 1) + c, k) = sm * v[static_cast<std::size_t>(c - 1)];
    }
  }
  // Columns shorter than 1e-5 (the skipped axis) are left unscaled, so no division by zero occurs.
  for (int k = 1; k <= 3; ++k) {
    double s = 0.0;
    for (int i = 1; i <= 3 * natoms; ++i) s += rot_modes(i, k) * rot_modes(i, k);
    const double len = std::sqrt(s);
    if (len > 1e-5)
      for (int i = 1; i <= 3 * natoms; ++i) rot_modes(i, k) = rot_modes(i, k) / len;
  }
}

// Works on a copy, so the caller's molecule is not moved. The two copy_n calls rely on
// column-major storage: the 3N x 3 entries of trans_modes fill columns 1-3 of t, and those of
// rot_modes fill columns 4-6.
void transrot_modes(const molecule_t& molecule, dmatrix& t) {
  molecule_t tmp_mol = molecule;
  move_to_center_of_mass(tmp_mol);
  dmatrix trans_modes, rot_modes;
  generate_trans_modes(tmp_mol, trans_modes);
  generate_rot_modes(tmp_mol, rot_modes);
  const int n3 = 3 * static_cast<int>(molecule.size());
  t.resize(n3, 6);
  std::copy_n(trans_modes.data(), trans_modes.size(), t.col(1));
  std::copy_n(rot_modes.data(), rot_modes.size(), t.col(4));
}

// Only "trans", "rot" and "all" select columns. Any other option gives first = 4 and last = 3, so
// ncols is 0 and nothing is removed.
void split_transrot(const dmatrix& s, std::string_view option, transrot_split_rec& split) {
  const int n = s.extent(1);
  const std::string_view opt = rtrim(option);
  const bool trans = opt == "trans" || opt == "all";
  const bool rot = opt == "rot" || opt == "all";
  const int first = trans ? 1 : 4, last = rot ? 6 : 3;
  const int ncols = std::max(last - first + 1, 0);

  // Resetting the record first means that no reflectors from an earlier call survive into this
  // one.
  split = transrot_split_rec{};
  split.n = n;
  split.qr.resize(n, ncols);
  long nremove = 0;
  for (int k = 1; k <= ncols; ++k) {
    std::copy_n(s.col(first + k - 1), n, split.qr.col(k));
    double len = 0.0;
    for (int i = 1; i <= n; ++i) len += split.qr(i, k) * split.qr(i, k);
    // A mode that lies wholly inside the span has squared length about 1, and one orthogonal to it
    // has about 0. Example: lengths 1.0, 0.0, 0.0, 0.98, 0.01, 0.0 round to a count of 2.
    nremove += std::lround(len);
  }
  split.nremove = static_cast<int>(std::clamp(nremove, 0L, static_cast<long>(std::min(n, ncols))));
  // With nothing to remove, tau stays empty. split_congruence, split_apply and
  // project_off_transrot all return before using the reflectors when nremove is 0.
  if (split.nremove == 0) return;
  std::vector<int> jpvt(static_cast<std::size_t>(ncols), 0);
  split.tau.assign(static_cast<std::size_t>(std::min(n, ncols)), 0.0);
  // Zeroed jpvt leaves every column free to pivot, so the longest columns come first. Only the
  // first nremove reflectors (the Q1 part) are applied later.
  if (lapack::dgeqp3(n, ncols, split.qr.data(), n, jpvt.data(), split.tau.data()) != 0) split_failed();
}

void split_congruence(const transrot_split_rec& split, const dmatrix& h, dmatrix& out) {
  const int n = split.n, r = split.nremove, keep = n - r;
  if (r == 0) {
    out = h;
    return;
  }
  dmatrix w = h;
  // Applies Q^T from the left and Q from the right, using only the first r reflectors. h must be n
  // x n with leading dimension n.
  if (lapack::dormqr('L', 'T', n, n, r, split.qr.data(), n, split.tau.data(), w.data(), n) != 0 ||
      lapack::dormqr('R', 'N', n, n, r, split.qr.data(), n, split.tau.data(), w.data(), n) != 0)
    split_failed();
  out.resize(keep, keep);
  // w.col(r + j) + r points at row r + 1 of column r + j, so the copied block is the trailing keep
  // x keep part. Example: n = 5, r = 2 gives rows and columns 3 to 5.
  for (int j = 1; j <= keep; ++j) std::copy_n(w.col(r + j) + r, keep, out.col(j));  // keep > 0: r + j <= n
}

void split_apply(const transrot_split_rec& split, const dmatrix& e, dmatrix& out) {
  const int n = split.n, r = split.nremove, m = e.extent(2);
  if (r == 0) {
    out = e;
    return;
  }
  out.resize(n, m);
  // e fills rows r+1..n of each column. Applying the r reflectors to a column whose first r rows
  // are zero gives Q2 times e.
  for (int j = 1; j <= m; ++j) std::copy_n(e.col(j), n - r, out.col(j) + r);
  if (lapack::dormqr('L', 'N', n, m, r, split.qr.data(), n, split.tau.data(), out.data(), n) != 0) split_failed();
}

void project_off_transrot(const molecule_t& molecule, dmatrix& c2p, std::string_view option) {
  const int n3 = c2p.extent(1);
  const int n = c2p.extent(2);
  if (n3 != 3 * static_cast<int>(molecule.size()))
    serror("project_off_transrot", 2, "Basis vectors and molecule do not match.");
  if (n == 0) return;

  dmatrix t, s(n, 6);
  transrot_modes(molecule, t);
  // s = c2p^T t, an n x 6 matrix: the components of the six modes along each basis column.
  lapack::dgemm('T', 'N', n, 6, n3, 1.0, c2p.data(), n3, t.data(), n3, 0.0, s.data(), n);
  transrot_split_rec split;
  split_transrot(s, option, split);
  const int r = split.nremove;
  if (r == 0) return;
  // After c2p becomes c2p Q, its first r columns span the counted translations and rotations.
  // Example: water with n3 = 9, n = 3 and r = 2 ends as 9 x 1.
  if (lapack::dormqr('R', 'N', n3, n, r, split.qr.data(), n, split.tau.data(), c2p.data(), n3) != 0)
    split_failed();
  dmatrix kept(n3, n - r);
  // In column-major order, skipping n3 * r entries drops exactly the first r columns.
  std::copy_n(c2p.data() + static_cast<std::size_t>(n3) * r, static_cast<std::size_t>(n3) * (n - r), kept.data());
  c2p = std::move(kept);
}

void nmod_c2m(dmatrix& normmod, int natoms, const molecule_t& molecule, int nmodes) {
  const int n3 = 3 * natoms;
  // The checks need nmodes rows and 3 * natoms columns in normmod, and natoms atoms in the
  // molecule.
  if (nmodes < 0 || nmodes > normmod.extent(1) || n3 > normmod.extent(2) ||
      static_cast<std::size_t>(natoms) > molecule.size())
    serror("nmod_c2m", 2, "Wrong number of normal modes.");
  for (int m = 1; m <= nmodes; ++m)
    for (int k = 1; k <= n3; ++k)
      normmod(m, k) = normmod(m, k) * std::sqrt(molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass);
  for (int m = 1; m <= nmodes; ++m) {
    double s = 0.0;
    for (int k = 1; k <= n3; ++k) s += normmod(m, k) * normmod(m, k);
    double l = std::sqrt(s);
    // A zero-length row is divided by 1 and so stays zero. The negated test also sends NaN to this
    // branch.
    if (!(l > 1e-12)) l = 1.0;
    for (int k = 1; k <= n3; ++k) normmod(m, k) = normmod(m, k) / l;
  }
}

}  // namespace qvk
