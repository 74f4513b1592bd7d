// qvk_polar: Cartesian polarizability derivatives per laser frequency,
// their completion and group average, and their projection onto modes.
#include "analysis/qvk_polar.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_hessian.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// Packed position of element (i, j) of a symmetric 3 x 3 tensor.
constexpr int packed[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};

// polar_dxyz must have 6 rows and slice f.
void check_slice(const dmatrix& a, int f, const char* routine, const char* name) {
  // Also used for polar_dq and polar_dqi. Only the row count and the range of the slice index are
  // checked; the column count is not.
  if (a.extent(1) != 6 || f < 1 || f > a.extent(3)) {
    serror(routine, 2,
           std::string(name) + " must have 6 rows and frequency slice " + std::to_string(f) + " (it has " +
               std::to_string(a.extent(1)) + " rows and " + std::to_string(a.extent(3)) + " slices)");
  }
}

// Slice f of a (6, n, nf) array as a 6 x n matrix, and back.
dmatrix get_slice(const dmatrix& a, int f) {
  // In column-major storage, slice f is a contiguous block of 6n values starting at col(1, f). The
  // copy lets the callers overwrite that slice while still reading the original values.
  dmatrix s(6, a.extent(2));
  std::copy_n(a.col(1, f), s.size(), s.data());
  return s;
}
// Writes back exactly 6 times the column count of s, so s must have the shape of the slice.
void put_slice(dmatrix& a, int f, const dmatrix& s) { std::copy_n(s.data(), s.size(), a.col(1, f)); }

// rot = T_s(p): every column's tensor turned by M (M (pol M^T)), then the
// columns carried over by R_s.  polar_tmp is work space (6 x n).
void transform_polar(const dmatrix& p, const representation_rec& representation, int s, const dmatrix& m, dmatrix& polar_tmp,
                     dmatrix& rot) {
  // For each column, the packed vector is unpacked into a full symmetric 3 x 3 tensor. half = pol
  // M^T, and then M half is computed. Because the result is symmetric, only its lower triangle is
  // formed. Example: packed[0][1] = 2 (xy) and packed[1][1] = 4 (yy).
  const int n = p.extent(2);
  double pol[3][3], half[3][3];
  for (int k = 1; k <= n; ++k) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) pol[i][j] = p(packed[i][j], k);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int l = 0; l < 3; ++l) sum += pol[i][l] * m(j + 1, l + 1);
        half[i][j] = sum;
      }
    for (int j = 0; j < 3; ++j)
      for (int i = j; i < 3; ++i) {  // lower triangle, column by column
        double sum = 0.0;
        for (int l = 0; l < 3; ++l) sum += m(i + 1, l + 1) * half[l][j];
        polar_tmp(packed[i][j], k) = sum;
      }
  }
  rep_carry(representation, s, 6, polar_tmp.data(), rot.data());
}

// Maps coordinate k (counted from 1) to its atom: k = 7 gives atom 3.
double atom_mass(const molecule_t& molecule, int k) { return molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass; }

}  // namespace

void create_polar_dxyz(dmatrix& polar_dxyz, const dmatrix& pols, const dmatrix& distortion, int f) {
  check_slice(polar_dxyz, f, "create_polar_dxyz", "polar_dxyz");
  const int n = polar_dxyz.extent(2);
  // The slice is cleared before nd is checked, so a refused stencil leaves zeros in it rather than
  // older values.
  std::fill_n(polar_dxyz.col(1, f), static_cast<std::size_t>(6) * n, 0.0);
  const int nd = pols.extent(3);
  if (!stencil_ok(nd)) {
    serror("create_polar_dxyz", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  // stride is the distance between consecutive steps s of pols(c, k, s, f) in column-major
  // storage, so stencil_sum walks the nd steps of one component c and one coordinate k.
  const std::size_t stride = static_cast<std::size_t>(pols.extent(1)) * pols.extent(2);
  for (int k = 1; k <= n; ++k) {
    // The stencil's factor comes from the step size that coordinate k was displaced by
    // (distortion(k)).
    const double factor = stencil_factor(nd, distortion(k));
    for (int c = 1; c <= 6; ++c)
      polar_dxyz(c, k, f) = stencil_sum(nd, &pols(c, k, 1, f), stride) * factor * bohr2ang_sq;
  }
}

void expand_polar(dmatrix& polar_dxyz, const representation_rec& representation, const imatrix& symm_index,
                  const char_table_rec& char_table, int f) {
  check_slice(polar_dxyz, f, "expand_polar", "polar_dxyz");
  const dmatrix p = get_slice(polar_dxyz, f);
  const int n = p.extent(2);
  const int natoms = n / 3;
  dmatrix polar_tmp(6, n), rot_polar(6, n), expanded_polar(6, n);
  // For each operation s, T_s is computed for the whole slice, but only the three columns of atoms
  // whose symm_index is s are kept. Every transform reads the unmodified copy p, so the order of
  // the operations does not matter.
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    transform_polar(p, representation, s, m, polar_tmp, rot_polar);
    for (int b = 1; b <= natoms; ++b) {
      if (symm_index(b) != s) continue;
      for (int k = 3 * b - 2; k <= 3 * b; ++k)
        for (int c = 1; c <= 6; ++c) expanded_polar(c, k) = rot_polar(c, k);
    }
  }
  put_slice(polar_dxyz, f, expanded_polar);
}

void symm_polar(dmatrix& polar_dxyz, const representation_rec& representation, const char_table_rec& char_table, int f) {
  check_slice(polar_dxyz, f, "symm_polar", "polar_dxyz");
  const dmatrix p = get_slice(polar_dxyz, f);
  const int n = p.extent(2);
  dmatrix polar_tmp(6, n), tmpmat(6, n), rot_polar(6, n);
  // The transforms are summed over all operations and divided by nsymel afterwards. err is the
  // mean absolute deviation per entry between T_s and the input. Example: n = 9 with summed
  // deviations of 0.06 gives 0.06 / 54 ≈ 0.0011, which is reported.
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    transform_polar(p, representation, s, m, polar_tmp, tmpmat);
    double err = 0.0;
    for (int k = 1; k <= n; ++k)
      for (int c = 1; c <= 6; ++c) {
        rot_polar(c, k) += tmpmat(c, k);
        err += std::abs(tmpmat(c, k) - p(c, k));
      }
    err /= 6.0 * n;
    if (err > 0.001) serror("symm_polar", 0, average_error_text(err, s));
  }
  for (double& v : rot_polar.vec()) v /= char_table.nsymel;
  put_slice(polar_dxyz, f, rot_polar);
}

void create_polar_dq(const dmatrix& polar_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                     dmatrix& polar_dq, int f) {
  check_slice(polar_dxyz, f, "create_polar_dq", "polar_dxyz");
  check_slice(polar_dq, f, "create_polar_dq", "polar_dq");
  const int n = norm_modes.extent(1);
  const int nm = norm_modes.extent(2);
  // The Cartesian extent of polar_dxyz must cover every row of norm_modes, and polar_dq must have
  // a column for every mode.
  if (polar_dq.extent(2) < nm || polar_dxyz.extent(2) < n) {
    serror("create_polar_dq", 2, "polar_dq has " + std::to_string(polar_dq.extent(2)) + " columns for " +
                                     std::to_string(nm) + " modes");
    return;
  }
  // The whole slice is cleared, so any columns beyond nm end up as zeros.
  std::fill_n(polar_dq.col(1, f), static_cast<std::size_t>(6) * polar_dq.extent(2), 0.0);
  std::vector<double> w(static_cast<std::size_t>(std::max(n, 0)));
  // The factors 1/sqrt(mass) enter as divisions by w, which is computed once per coordinate and
  // not once per mode.
  for (int k = 1; k <= n; ++k) w[static_cast<std::size_t>(k - 1)] = std::sqrt(atom_mass(molecule, k));
  // Mode by mode down its column; every sum still runs over k in order.
  for (int m = 1; m <= nm; ++m)
    for (int k = 1; k <= n; ++k) {
      const double q = norm_modes(k, m), wk = w[static_cast<std::size_t>(k - 1)];
      for (int c = 1; c <= 6; ++c) polar_dq(c, m, f) = polar_dq(c, m, f) + polar_dxyz(c, k, f) * q / wk;
    }
}

void create_polar_dq_intonly(dmatrix& polar_dqi, const dmatrix& polar, int nmodes, const dmatrix& normmodes,
                             double cstep, int numderiv, int natoms, const molecule_t& molecule, int f) {
  (void)natoms;  // the extent of normmodes; the sums run over the atoms of molecule
  check_slice(polar_dqi, f, "create_polar_dq_intonly", "polar_dqi");
  std::vector<double> red_mass(static_cast<std::size_t>(std::max(nmodes, 0)), 0.0);
  // numderiv 1, 2 or 3 gives a stencil of 2, 4 or 6 displaced structures.
  const int nd = 2 * numderiv;
  if (numderiv < 1 || numderiv > 3) {
    serror("create_polar_dq_intonly", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  const int nmode_cols = polar_dqi.extent(2);
  if (polar.extent(1) < 6 || polar.extent(3) < nd || polar.extent(2) < nmode_cols || f > polar.extent(4) ||
      nmodes > nmode_cols) {
    serror("create_polar_dq_intonly", 2, "The polarizabilities of the modes do not match " +
                                             std::to_string(nmodes) + " modes of " + std::to_string(nd) + " steps");
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(polar.extent(1)) * polar.extent(2);
  const double factor = stencil_factor(nd, cstep);
  // The derivatives are formed for every column of polar_dqi. Only the first nmodes columns are
  // then divided by the square root of their reduced mass.
  for (int c = 1; c <= 6; ++c)
    for (int m = 1; m <= nmode_cols; ++m)
      polar_dqi(c, m, f) = stencil_sum(nd, &polar(c, m, 1, f), stride) * factor * bohr2ang_sq;
  const int ncart = 3 * static_cast<int>(molecule.size());
  for (int m = 1; m <= nmodes; ++m) {
    double sum = 0.0;
    // Row m of normmodes is mode m in Cartesian components. Its reduced mass is 1 / sum(q_k^2 /
    // m_k). Example: a single entry 1 on an atom of mass 16 gives a sum of 1/16, a reduced mass of
    // 16, and a division by 4.
    for (int k = 1; k <= ncart; ++k) sum += normmodes(m, k) * normmodes(m, k) / atom_mass(molecule, k);
    red_mass[m - 1] = 1.0 / sum;
    for (int c = 1; c <= 6; ++c) polar_dqi(c, m, f) = polar_dqi(c, m, f) / std::sqrt(red_mass[m - 1]);
  }
}

void print_polar_dxyz(const dmatrix& polar_dxyz, std::string_view name, int f) {
  check_slice(polar_dxyz, f, "print_polar_dxyz", "polar_dxyz");
  // The text is built in memory and handed to write_file_or_end in one call. The (3D18.10) format
  // is reused, so the six components of one coordinate fill two lines.
  std::ostringstream out;
  lput(out, {"cartesian polarizability derivatives"});
  for (int k = 1; k <= polar_dxyz.extent(2); ++k) {
    fput(out, "(3D18.10)",
         {polar_dxyz(1, k, f), polar_dxyz(2, k, f), polar_dxyz(3, k, f), polar_dxyz(4, k, f), polar_dxyz(5, k, f),
          polar_dxyz(6, k, f)});
  }
  write_file_or_end(name, out.str(), false);
}

void destroy_polar_dxyz(dmatrix& polar_dxyz) { polar_dxyz.clear(); }

}  // namespace qvk
