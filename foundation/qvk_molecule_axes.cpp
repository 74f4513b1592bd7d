// qvk_molecule_axes: the geometry of a molecule.  Point and atom
// comparisons for the symmetry tests; hauptax_trans centres a molecule at
// its centre of mass and turns it into its principal axes of inertia (dsyev
// on the inertia tensor), classrot names the kind of rotor, testlin asks
// whether all atoms lie on one line.
#include <cmath>
#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// ---- comparisons ----------------------------------------------------------------

bool coord_equal(const std::array<double, 3>& p1, const std::array<double, 3>& p2, double tol) {
  const double dx = p1[0] - p2[0];
  const double dy = p1[1] - p2[1];
  const double dz = p1[2] - p2[2];
  // Compares the strict Euclidean distance with tol, so a tol of 0 never matches.
  return std::sqrt(dx * dx + dy * dy + dz * dz) < tol;
}

namespace {
bool close_enough(const atom_rec& a1, const atom_rec& a2, double tol) {
  const double dx = a1.cartcoord[0] - a2.cartcoord[0];
  const double dy = a1.cartcoord[1] - a2.cartcoord[1];
  const double dz = a1.cartcoord[2] - a2.cartcoord[2];
  // Squared distance against tol squared gives coord_equal's result for a non-negative tol without
  // a square root.
  return dx * dx + dy * dy + dz * dz < tol * tol;
}
}  // namespace

bool atom_equal(const atom_rec& a1, const atom_rec& a2, double tol) {
  // Only symbols and positions count, so two isotopes of one element compare equal here.
  if (a1.symbol != a2.symbol) return false;
  return close_enough(a1, a2, tol);
}

bool isotope_equal(const atom_rec& a1, const atom_rec& a2, double tol) {
  if (a1.symbol != a2.symbol) return false;
  // Masses may differ by up to 0.01 amu; hydrogen at 1.008 and deuterium at 2.014 do not match.
  if (std::abs(a1.mass - a2.mass) > 0.01) return false;  // [amu]
  return close_enough(a1, a2, tol);
}

// ---- principal axes ---------------------------------------------------------------

void hauptax_trans(molecule_t& mol, axes_rec& molekel, bool classify) {
  // A molecule without atoms or without mass has no centre of mass.
  if (mol.empty()) serror("hauptax_trans", 2, "No atoms in the molecule: no centre of mass and no principal axes");
  double totmass = 0.0;
  for (const auto& atom : mol) totmass += atom.mass;
  // The negated test also rejects a NaN total.
  if (!(totmass > 0.0)) {
    serror("hauptax_trans", 2,
           "The total mass of the molecule is not positive: no centre of mass and no principal axes");
  }
  molekel.totmass = totmass;

  std::array<double, 3> centre{0.0, 0.0, 0.0};
  for (const auto& atom : mol) {
    for (int i = 0; i < 3; ++i) centre[i] += atom.mass * atom.cartcoord[i];
  }
  // For example, masses 1 and 3 at x = 0 and x = 4 give a centre at x = 3, after which the atoms
  // lie at -3 and 1.
  for (int i = 0; i < 3; ++i) centre[i] /= totmass;
  for (auto& atom : mol) {
    for (int i = 0; i < 3; ++i) atom.cartcoord[i] -= centre[i];
  }

  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (const auto& atom : mol) {
        const auto& r = atom.cartcoord;
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        // I_ij = sum of m (r^2 delta_ij - r_i r_j) over the centred coordinates; the tensor is
        // symmetric, so dsyev needs only its lower triangle.
        s += atom.mass * ((i == j ? r2 : 0.0) - r[i] * r[j]);
      }
      molekel.inertia[i][j] = s;
    }
  }

  // dsyev works on the column-major copy; its columns are the axes.
  double a[9];
  for (int i = 0; i < 3; ++i) {
    // Element (i, j) sits at i + 3j in column-major order.
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = molekel.inertia[i][j];
  }
  double w[3];
  if (lapack::dsyev('V', 'L', 3, a, 3, w) != 0) {
    lput(std::cout, {"ERROR! Could not calculate eigenvectors"});
    fatal_stop("could not calculate the principal axes of inertia");
  }
  for (int k = 0; k < 3; ++k) {
    // dsyev gives ascending eigenvalues, so p_inertia[0] is the smallest moment and column k of a
    // is the axis of w[k].
    molekel.p_inertia[k] = w[k];
    for (int i = 0; i < 3; ++i) molekel.p_axes[i][k] = a[i + 3 * k];
  }

  // classrot reorders molekel's own moments and axes in descending order, so with classify the
  // rotation below and later users of molekel see that order.
  if (classify) classrot(molekel.p_inertia, molekel.p_axes, std::cout);

  for (auto& atom : mol) {
    const auto r = atom.cartcoord;
    for (int k = 0; k < 3; ++k) {
      // The new coordinate k is r projected on axis k (p_axes transposed times r); r is a copy, so
      // all three use the old values.
      atom.cartcoord[k] = molekel.p_axes[0][k] * r[0] + molekel.p_axes[1][k] * r[1] + molekel.p_axes[2][k] * r[2];
    }
  }
}

void classrot(std::array<double, 3>& p_inertia, std::array<std::array<double, 3>, 3>& p_axes, std::ostream& out) {
  // Moments into descending order, the axes with them.
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (p_inertia[j] > p_inertia[i]) {
        std::swap(p_inertia[i], p_inertia[j]);
        for (int r = 0; r < 3; ++r) std::swap(p_axes[r][i], p_axes[r][j]);
      }
    }
  }
  // The absolute tolerance is 1e-4 amu bohr^2. After the sort, equal first and second moments (the
  // two largest) give the prolate label, and equal second and third (the two smallest) give the
  // oblate one.
  const bool e12 = std::abs(p_inertia[0] - p_inertia[1]) < 1e-4;  // [amu bohr^2]
  const bool e23 = std::abs(p_inertia[1] - p_inertia[2]) < 1e-4;
  std::string kind = e12 && e23 ? "a spherical top"
                     : e12      ? "a prolate symmetric top"
                     : e23      ? "an oblate symmetric top"
                                : "an asymmetric top";
  // The longest labels have exactly 23 characters, so this only pads the shorter ones, e.g. "an
  // asymmetric top" (17).
  kind.resize(23, ' ');
  lput(out);
  fput(out, "(2X,A)", {"This molecule is " + kind});
  lput(out);
}

bool testlin(const molecule_t& molecule) {
  constexpr double thr = 1e-8;
  const std::size_t n = molecule.size();
  // Two atoms always lie on a line and return before the check for coinciding atoms.
  if (n == 2) return true;
  if (n == 0) serror("testlin", 2, "No atoms in the molecule");
  if (n == 1) serror("testlin", 2, "You can't calculate vibrational spectra for atoms");

  const auto& o = molecule[0].cartcoord;
  std::array<double, 3> s{};
  for (int k = 0; k < 3; ++k) s[k] = molecule[1].cartcoord[k] - o[k];
  // The first two atoms set the line; if they coincide, the line has no direction.
  if (std::abs(s[0]) < thr && std::abs(s[1]) < thr && std::abs(s[2]) < thr) {
    serror("testlin", 2, "Detected two  atoms with identical coordinates");
  }
  std::array<bool, 3> dir{};  // components along which the line moves
  // A component counts as moving only above thr; along the other components, every atom must stay
  // within thr of atom 1.
  for (int k = 0; k < 3; ++k) dir[k] = std::abs(s[k]) > thr;

  for (std::size_t a = 2; a < n; ++a) {
    const auto& x = molecule[a].cartcoord;
    std::array<double, 3> t{};  // position along the line, per direction
    for (int k = 0; k < 3; ++k) {
      if (dir[k]) {
        // t[k] is the line parameter taken from component k, and all moving components must agree
        // within thr. With s = (1,2,0), an atom at (2,4,0) gives t = 2 and 2 and lies on the line;
        // one at (2,5,0) gives 2 and 2.5 and does not.
        t[k] = (x[k] - o[k]) / s[k];
        for (int j = 0; j < k; ++j) {
          if (dir[j] && std::abs(t[k] - t[j]) > thr) return false;
        }
      } else if (std::abs(x[k] - o[k]) > thr) {
        return false;
      }
    }
  }
  return true;
}

void calc_delta_i(const molecule_t& mol, std::array<double, 3>& delta_i, double& ds, const axes_rec& molekel) {
  // The step is fixed at 0.001 bohr and handed back through ds.
  ds = 0.001;  // [bohr]
  double d[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (const auto& atom : mol) {
        const auto& r = atom.cartcoord;
        const double rlen = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // For each atom, m ds |r| goes on the diagonal, and 0.5 ds |r_i| + 0.5 ds |r_j| goes on
        // every element; the coordinates are taken as they stand in mol.
        s += atom.mass * ((i == j ? ds * rlen : 0.0) + std::abs(0.5 * ds * r[i]) + std::abs(0.5 * ds * r[j]));
      }
      d[i][j] = s;
    }
  }
  const auto& p = molekel.p_axes;
  for (int k = 0; k < 3; ++k) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
      // delta_i[k] = p_k^T d p_k, the bound projected on principal axis k, in molekel's column
      // order (descending if classrot has run).
      for (int j = 0; j < 3; ++j) s += p[i][k] * d[i][j] * p[j][k];
    }
    delta_i[k] = s;
  }
}

}  // namespace qvk
