// qvk_hessian: finite-difference Hessian, its completion from the
// symmetry-unique atoms, group average, balancing, mass weighting and the
// symmetry check that reopens bad steps.
#include "analysis/qvk_hessian.h"

#include <cmath>
#include <sstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_rgrad.h"

namespace qvk {

namespace {

// Maps a 1-based coordinate index to its axis letter, three coordinates per atom: c = 5 gives (5 -
// 1) % 3 = 1, so "y".
const char* xyz_letter(int c) {
  static const char* letters[3] = {"x", "y", "z"};
  return letters[(c - 1) % 3];
}

}  // namespace

std::string average_error_text(double err, int s) {
  std::string text = fwrite("(A,F8.4,A,I3)", {"average error = ", err, " for s = ", s});
  const auto last = text.find_last_not_of(" \n");
  // Cuts trailing blanks and the record's line end; an all-blank text is cut to empty before the
  // leading blanks are stripped.
  text.erase(last == std::string::npos ? 0 : last + 1);
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string{} : text.substr(first);
}

// ---- stencil ----------------------------------------------------------------------

bool stencil_ok(int nd) { return nd == 2 || nd == 4 || nd == 6; }

// The prefactor depends only on h, so callers form it once per coordinate; with nd = 4 and h =
// 0.01 it is 1/0.24, about 4.167.
double stencil_factor(int nd, double h) {
  switch (nd) {
    case 2: return 0.5 / h;
    case 4: return 1.0 / (h * 24.0);
    case 6: return 1.0 / (h * 720.0);
    default: return 0.0;
  }
}

// f points at step 1 of one component, and step s is read (s - 1) * stride elements further on.
// For nd = 4 the steps are +2h, +h, -h, -2h, so the sum times 1/(24h) equals (8 f2 - f1 - 8 f3 +
// f4)/(12h). The parentheses fix the order in which the floating-point terms are added.
double stencil_sum(int nd, const double* f, std::size_t stride) {
  auto v = [&](int s) { return f[static_cast<std::size_t>(s - 1) * stride]; };
  switch (nd) {
    case 2: return v(1) - v(2);
    case 4: return ((16.0 * v(2) - 2.0 * v(1)) - 16.0 * v(3)) + 2.0 * v(4);
    case 6:
      return ((((12.0 * v(1) - 108.0 * v(2)) + 540.0 * v(3)) - 540.0 * v(4)) + 108.0 * v(5)) - 12.0 * v(6);
    default: return 0.0;
  }
}

// ---- the Hessian by finite differences ------------------------------------------------

void create_hessian_xyz(dmatrix& hessian_xyz, const dmatrix& gradients, const dmatrix& distortion) {
  const int n = gradients.extent(1);
  const int nd = gradients.extent(3);
  hessian_xyz.resize(n, n);
  if (!stencil_ok(nd)) {
    serror("create_hessian_xyz", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  // The step index varies slowest, so consecutive steps of the same (j, i) lie n * extent(2)
  // elements apart.
  const std::size_t stride = static_cast<std::size_t>(n) * gradients.extent(2);
  for (int i = 1; i <= n; ++i) {
    const double factor = stencil_factor(nd, distortion(i));
    // Column i holds the derivative of every gradient component j along coordinate i, so the
    // matrix is symmetric only as far as the gradients are consistent.
    for (int j = 1; j <= n; ++j) hessian_xyz(j, i) = stencil_sum(nd, &gradients(j, i, 1), stride) * factor;
  }
}

void create_hessian_xyz_fb(dmatrix& hessian_xyz, const dmatrix& gradients, const dmatrix& distortion,
                           std::string_view dtype, std::string_view gradient_file) {
  const int n = gradients.extent(1);
  const int nd = gradients.extent(3);
  // Starts at zero, which is the gradient the warning below announces when the file cannot be
  // read.
  std::vector<double> gradeq(static_cast<std::size_t>(n), 0.0);

  double energy = 0.0;
  int status = 0;
  // A failed read is only a warning (level 0), so the run continues.
  read_gradient(energy, gradeq, status, gradient_file);
  if (status != 0) {
    serror("create_hessian_xyz_fb", 0,
           "Could not read gradients for equilibrium structure !## Zero gradient is assumed instead !");
  }
  lput(std::cout, {"gradients equilibrium structure:"});
  for (int j = 1; j <= n; ++j) lput(std::cout, {j, gradeq[j - 1]});

  hessian_xyz.resize(n, n);
  if (nd != 2 && nd != 4) {
    serror("create_hessian_xyz_fb", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  const bool fward = dtype == "fward";
  const bool bward = dtype == "bward";
  if (!fward && !bward) return;  // never asked for: the Hessian stays zero
  for (int i = 1; i <= n; ++i) {
    const double h = distortion(i);
    for (int j = 1; j <= n; ++j) {
      double d;
      if (nd == 2) {
        // With two steps, the forward difference uses step 1 (+h) against the undisplaced
        // gradient, and the backward difference uses step 2 (-h).
        d = fward ? (gradients(j, i, 1) - gradeq[j - 1]) / h : (gradeq[j - 1] - gradients(j, i, 2)) / h;
      } else {
        // With four steps, the forward difference is (f(+2h) - f(+h))/h and the backward one is
        // (f(-h) - f(-2h))/h; the undisplaced gradient is not used.
        d = fward ? (gradients(j, i, 1) - gradients(j, i, 2)) / h : (gradients(j, i, 3) - gradients(j, i, 4)) / h;
      }
      hessian_xyz(j, i) = d;
    }
  }
}

// ---- completion, symmetrisation, mass weighting -------------------------------------------

void expand_hessian(dmatrix& hessian_xyz, const representation_rec& rep, const imatrix& symm_index) {
  const int n = hessian_xyz.extent(1);
  const int nops = rep.nsymel;
  const int natoms = symm_index.extent(1);
  dmatrix expanded_hessian(n, n);
  std::vector<char> from_s(static_cast<std::size_t>(rep.natoms), 0);
  for (int s = 1; s <= nops; ++s) {
    bool used = false;
    for (int b = 1; b <= rep.natoms; ++b) {
      // Marks the atoms whose symm_index is s; atoms beyond the extent of symm_index are never
      // marked, so no operation supplies their columns.
      from_s[static_cast<std::size_t>(b - 1)] = b <= natoms && symm_index(b) == s;
      used = used || from_s[static_cast<std::size_t>(b - 1)];
    }
    // An operation that maps no atom is skipped, so it costs no congruence.
    if (!used) continue;  // no column block comes from this operation
    rep_congruence(rep, s, hessian_xyz, expanded_hessian, &from_s);
  }
  // The input is replaced as a whole, so columns that no operation wrote come from the new matrix,
  // not from the input.
  hessian_xyz = std::move(expanded_hessian);
}

void symmetrize_hessian(dmatrix& h_xyz, const representation_rec& rep) {
  const int n = h_xyz.extent(2);
  const int nops = rep.nsymel;
  const double factor = 1.0 / nops;
  dmatrix h_rot(n, n);
  for (int s = 1; s <= nops; ++s) {
    double err = 0.0;
    rep_congruence_add(rep, s, h_xyz, h_rot, err);
    // The accumulated deviation is turned into a per-element mean before it is compared with
    // 0.001.
    err /= static_cast<double>(n) * static_cast<double>(n);
    if (err > 0.001) serror("symmetrize_hessian", 0, average_error_text(err, s));
  }
  // The sum of the images is scaled through the flat storage; with 4 operations each element is a
  // quarter of the sum.
  for (std::size_t k = 0; k < h_rot.size(); ++k) h_xyz.vec()[k] = factor * h_rot.vec()[k];
}

void balance_hessian(dmatrix& hessian) {
  const int n = hessian.extent(1);
  for (int i = 1; i <= n; ++i) {
    // Each off-diagonal pair is visited once and the diagonal is left alone; h(1,2) = 1.0 and
    // h(2,1) = 1.2 both become 1.1.
    for (int j = 1; j < i; ++j) {
      hessian(j, i) = (hessian(i, j) + hessian(j, i)) * 0.5;
      hessian(i, j) = hessian(j, i);
    }
  }
}

void hessian_mass_weighting(const dmatrix& hessian_xyz, dmatrix& hessian_m, const molecule_t& molecule) {
  const int n = hessian_xyz.extent(1);
  if (hessian_m.extent(1) != n || hessian_m.extent(2) != n) hessian_m.resize(n, n);
  // Coordinate k belongs to atom (k + 2)/3, so coordinates 4, 5 and 6 take the mass of
  // molecule[1].
  auto mass = [&](int k) { return molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass; };
  for (int i = 1; i <= n; ++i) {
    // Only the entries with j <= i of the input are read, and each is mirrored into the other
    // half.
    for (int j = 1; j <= i; ++j) {
      hessian_m(j, i) = hessian_xyz(j, i) / std::sqrt(mass(i) * mass(j));
      hessian_m(i, j) = hessian_m(j, i);
    }
  }
}

void print_hessian(const dmatrix& hessian_xyz, std::string_view name) {
  const int n = hessian_xyz.extent(1);
  std::ostringstream out;
  lput(out, {"hessian matrix in cartesian coordinates"});
  lput(out, {"nvar=", n});
  std::vector<fitem> row;
  for (int i = 1; i <= n; ++i) {
    row.clear();
    // Row i prints h(i, 1..i), the lower triangle.
    for (int j = 1; j <= i; ++j) row.emplace_back(hessian_xyz(i, j));
    fput(out, "(4d18.10)", row);
  }
  write_file_or_end(name, out.str(), false);
}

void destroy_hessian_xyz(dmatrix& hessian_xyz) { hessian_xyz.clear(); }

// ---- the symmetry check -----------------------------------------------------------------

void check_hessian(const dmatrix& hessian_xyz, const control_rec& ctrl, const imatrix& symm_index,
                   const imatrix& atom_index, std::vector<int>& istepfl, bool& flag, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  flag = false;
  const int n = hessian_xyz.extent(1);
  // Each coordinate owns nd = 2 * numderiv consecutive step flags.
  const int nd = 2 * ctrl.numderiv;
  // The threshold grows with the square of the step: cstep = 0.01 gives 0.006.
  const double t = (ctrl.cstep * ctrl.cstep) * 60.0;

  struct entry {
    int coord;
    int count;
    double sum;
  };
  std::vector<entry> error_vec(static_cast<std::size_t>(n));

  double maximum = 0.0, sumsq = 0.0;
  for (int i = 1; i <= n; ++i) {
    entry& e = error_vec[i - 1];
    e = {i, 0, 0.0};
    for (int j = 1; j <= n; ++j) {
      // Each bad pair is met as (i, j) and again as (j, i), so it counts for both coordinates;
      // diagonal entries give d = 0.
      const double d = std::abs(hessian_xyz(i, j) - hessian_xyz(j, i));
      if (d > t) {
        e.sum += d;
        ++e.count;
      }
      maximum = std::max(maximum, d);
      sumsq += d * d;
    }
  }
  const double stddev = std::sqrt(sumsq / static_cast<double>(n * n - 1));

  lput(os);
  os << " Hessian symmetry check information   \n";
  os << " ------------------------------------ \n";
  fput(os, "('   Maximal absolute error |hij-hji| : ',G9.2)", {maximum});
  fput(os, "('   Standard deviation               : ',G9.2)", {stddev});

  // The swaps leave error_vec sorted by descending count, but entries with equal counts keep no
  // fixed order.
  for (int i = 1; i <= n - 1; ++i)
    for (int j = i + 1; j <= n; ++j)
      if (error_vec[i - 1].count < error_vec[j - 1].count) std::swap(error_vec[i - 1], error_vec[j - 1]);

  // The table and any reopening happen only when at least one pair exceeds t.
  if (n == 0 || error_vec[0].count == 0) return;

  const std::string stars(54, '*');
  lput(os);
  os << stars << '\n';
  os << "ERROR: Hessian is not symmetric\n";
  lput(os);
  fput(os, "('Error criterion: |hij-hji| > threshold=',F15.6)", {t});
  lput(os);
  os << " atom  | coord.|  error    | sum of |hij-hji|\n";
  os << "number | [xyz] |  counts   | for all errors.\n";
  os << "-------|-------|-----------|-----------------\n";
  for (const entry& e : error_vec) {
    fput(os, "(i5,2x,'|   ',a1,'   |',i6,'     |',f15.6)",
         {(e.coord + 2) / 3, xyz_letter(e.coord), e.count, e.sum});
  }
  os << stars << '\n';
  lput(os);

  // Finds the largest drop between neighbours in the ranking; k is the number of coordinates
  // before it, and the first of equal drops wins. Counts 6, 6, 5, 1, 0 give drops 0, 1, 4, 1, so k
  // = 3.
  int largest = 0, k = 0;
  for (int i = 1; i <= n - 1; ++i) {
    const int d = error_vec[i - 1].count - error_vec[i].count;
    if (d > largest) {
      largest = d;
      k = i;
    }
  }

  // Reopening: a coordinate of a unique atom is its own source; the column
  // of an image atom's coordinate was rebuilt from the whole column block of
  // its unique atom, so all three of that atom's coordinates are reopened.
  const int natoms = symm_index.extent(1);
  // The flags are only checked when something will be reopened.
  if (k > 0 && istepfl.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(nd)) {
    serror("check_hessian", 2, "The step flags do not match the Hessian: " + std::to_string(istepfl.size()) +
                                   " flags for " + std::to_string(n) + " coordinates of " + std::to_string(nd) +
                                   " steps");
    return;
  }
  std::vector<char> reopened(static_cast<std::size_t>(n), 0);
  auto reopen = [&](int c) {
    if (c < 1 || c > n || reopened[c - 1]) return;
    reopened[c - 1] = 1;
    // Clears the coordinate's nd flags: c = 2 with nd = 2 clears flags 3 and 4. The reopened marks
    // stop a coordinate from being cleared or reported twice.
    for (int s = (c - 1) * nd + 1; s <= c * nd; ++s) istepfl[s - 1] = 0;
    fput(os, "('atom ',i3,' coordinate ',a1,' has to be recalculated')", {(c + 2) / 3, xyz_letter(c)});
    flag = true;
  };
  lput(os);
  for (int p = 1; p <= k; ++p) {
    const int c = error_vec[p - 1].coord;
    const int a = (c + 2) / 3;
    // Atoms beyond symm_index have no known source, so they are skipped.
    if (a > natoms) continue;
    // symm_index 1 marks a symmetry-unique atom.
    if (symm_index(a) == 1) {
      reopen(c);
    } else {
      const int u = a <= atom_index.extent(1) ? atom_index(a) : -1;
      if (u < 1 || u > natoms) continue;  // no unique atom known: nothing to recompute
      // Unique atom u owns coordinates 3u - 2 to 3u; u = 2 gives 4, 5 and 6.
      for (int cu = 3 * u - 2; cu <= 3 * u; ++cu) reopen(cu);
    }
  }
  lput(os);
}

}  // namespace qvk
