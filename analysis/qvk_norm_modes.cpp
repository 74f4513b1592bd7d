// qvk_norm_modes: translations and rotations in mass-weighted coordinates
// and their projection out of a symmetry-adapted basis.
#include "analysis/qvk_norm_modes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

// Subtracts from column j of c2p its components along the three columns of v,
// each formed from the column as already reduced.
void subtract_columns(dmatrix& c2p, int j, const dmatrix& v) {
  const int n3 = c2p.extent(1);
  for (int k = 1; k <= 3; ++k) {
    double d = 0.0;
    for (int i = 1; i <= n3; ++i) d += v(i, k) * c2p(i, j);
    for (int i = 1; i <= n3; ++i) c2p(i, j) = c2p(i, j) - d * v(i, k);
  }
}

}  // namespace

bool zero_moment(double moment, const std::array<double, 3>& moments) {
  const double largest = std::max({std::abs(moments[0]), std::abs(moments[1]), std::abs(moments[2])});
  return std::abs(moment) <= zero_moment_rel * largest;
}

int count_transrot(const std::array<double, 3>& moments) {
  int n = 6;
  for (double m : moments)
    if (zero_moment(m, moments)) --n;
  return n;
}

void move_to_center_of_mass(molecule_t& molecule) {
  double mtot = 0.0;
  std::array<double, 3> mr{0.0, 0.0, 0.0};
  for (const auto& a : molecule) {
    mtot += a.mass;
    for (std::size_t c = 0; c < 3; ++c) mr[c] += a.mass * a.cartcoord[c];
  }
  if (!(mtot > 0.0)) serror("move_to_center_of_mass", 2, "Zero molecular mass detected !");
  std::array<double, 3> mkoord{};
  for (std::size_t c = 0; c < 3; ++c) mkoord[c] = mr[c] / mtot;
  for (auto& a : molecule)
    for (std::size_t c = 0; c < 3; ++c) a.cartcoord[c] = a.cartcoord[c] - mkoord[c];
}

void generate_trans_modes(const molecule_t& molecule, dmatrix& trans_modes) {
  const int natoms = static_cast<int>(molecule.size());
  trans_modes.resize(3 * natoms, 3);
  for (int k = 1; k <= 3; ++k)
    for (int a = 1; a <= natoms; ++a)
      trans_modes(3 * (a - 1) + k, k) = std::sqrt(molecule[static_cast<std::size_t>(a - 1)].mass);
  for (int k = 1; k <= 3; ++k) {
    double s = 0.0;
    for (int i = 1; i <= 3 * natoms; ++i) s += trans_modes(i, k) * trans_modes(i, k);
    if (!(s > 0.0)) continue;  // no mass at all: left zero
    const double f = 1.0 / std::sqrt(s);
    for (int i = 1; i <= 3 * natoms; ++i) trans_modes(i, k) *= f;
  }
}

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
    if (zero_moment(ewert[static_cast<std::size_t>(k - 1)], ewert)) continue;
    const vec3 e{imatrix(1, k), imatrix(2, k), imatrix(3, k)};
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
  for (int k = 1; k <= 3; ++k) {
    double s = 0.0;
    for (int i = 1; i <= 3 * natoms; ++i) s += rot_modes(i, k) * rot_modes(i, k);
    const double len = std::sqrt(s);
    if (len > 1e-5)
      for (int i = 1; i <= 3 * natoms; ++i) rot_modes(i, k) = rot_modes(i, k) / len;
  }
}

void project_off_transrot(const molecule_t& molecule, dmatrix& c2p, std::string_view option) {
  const int n3 = c2p.extent(1);
  const int n = c2p.extent(2);
  if (n3 != 3 * static_cast<int>(molecule.size()))
    serror("project_off_transrot", 2, "Basis vectors and molecule do not match.");
  if (n == 0) return;
  const std::string_view opt = rtrim(option);
  const bool trans = opt == "trans" || opt == "all";
  const bool rot = opt == "rot" || opt == "all";

  molecule_t tmp_mol = molecule;
  move_to_center_of_mass(tmp_mol);
  dmatrix trans_modes, rot_modes;
  generate_trans_modes(tmp_mol, trans_modes);
  generate_rot_modes(tmp_mol, rot_modes);

  dmatrix transp(n, 3), rotp(n, 3);
  lapack::dgemm('T', 'N', n, 3, n3, 1.0, c2p.data(), n3, trans_modes.data(), n3, 0.0, transp.data(), n);
  lapack::dgemm('T', 'N', n, 3, n3, 1.0, c2p.data(), n3, rot_modes.data(), n3, 0.0, rotp.data(), n);

  // Only the vectors that are subtracted are counted, and never more than
  // the basis holds.
  long nremove = 0;
  for (int k = 1; k <= 3; ++k) {
    double st = 0.0, sr = 0.0;
    for (int i = 1; i <= n; ++i) {
      st += transp(i, k) * transp(i, k);
      sr += rotp(i, k) * rotp(i, k);
    }
    if (trans) nremove += std::lround(st);
    if (rot) nremove += std::lround(sr);
  }
  nremove = std::clamp(nremove, 0L, static_cast<long>(n));

  for (int j = 1; j <= n; ++j) {
    if (trans) subtract_columns(c2p, j, trans_modes);
    if (rot) subtract_columns(c2p, j, rot_modes);
  }

  dmatrix c2ptmp;
  gram_schmidt_procedure(c2p, c2ptmp, 1e-5);

  const int keep = n - static_cast<int>(nremove);
  c2p.resize(n3, keep);
  for (int j = 1; j <= keep; ++j)
    for (int i = 1; i <= n3; ++i) c2p(i, j) = c2ptmp(i, j);
}

void nmod_c2m(dmatrix& normmod, int natoms, const molecule_t& molecule, int nmodes) {
  const int n3 = 3 * natoms;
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
    if (!(l > 1e-12)) l = 1.0;
    for (int k = 1; k <= n3; ++k) normmod(m, k) = normmod(m, k) / l;
  }
}

}  // namespace qvk
