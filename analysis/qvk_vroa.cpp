// qvk_vroa: optical-activity tensor derivatives (Cartesian, along the modes,
// directly along given modes) and the ROA evaluation of one representation.
#include "analysis/qvk_vroa.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/qvk_daltonroutines.h"
#include "analysis/qvk_hessian.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

std::string num(int v) { return std::to_string(v); }

// Maps a 1-based Cartesian coordinate index to its atom: coordinates 1 to 3 belong to molecule[0],
// 4 to 6 to molecule[1], and so on. For example, k = 5 gives (5 + 2) / 3 - 1 = 1, the second atom.
double atom_mass(const molecule_t& molecule, int k) { return molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass; }

// The central difference of f_s = f[(s - 1) stride] without its factor.  The
// 3- and 5-point combinations are those of the stencil; the 7-point one is
// summed from the far negative side here.
double aten_stencil(int nd, const double* f, std::size_t stride) {
  // Only nd == 6 is summed here; every other count goes to stencil_sum. The result carries no step
  // factor, which the caller applies through stencil_factor.
  if (nd != 6) return stencil_sum(nd, f, stride);
  auto v = [&](int s) { return f[static_cast<std::size_t>(s - 1) * stride]; };
  // The additions run in this fixed order so the rounding stays the same from one run to the next.
  // v(s) reads the s-th displaced value, stride elements after the one before.
  return ((((108.0 * v(5) - 12.0 * v(6)) - 540.0 * v(4)) + 540.0 * v(3)) - 108.0 * v(2)) + 12.0 * v(1);
}

void check_slice(const dmatrix& a, int f, const char* routine, const char* name) {
  // Slices are numbered from 1 along the third extent. A slice beyond it is reported at level 2.
  if (f < 1 || f > a.extent(3))
    serror(routine, 2, std::string(name) + " has no laser frequency slice " + num(f) + " (it has " +
                           num(a.extent(3)) + ")");
}

// T_s: every column's 3 x 3 tensor (row by row) turned into M G M^T, then the
// columns carried over by R_s.  tmp is work space (9 x n).
void transform_gten(const dmatrix& g, int f, const representation_rec& representation, int s, const dmatrix& m, dmatrix& tmp,
                    dmatrix& rot) {
  // Each of the n columns holds one 3 x 3 tensor, stored row by row in rows 1 to 9.
  const int n = g.extent(2);
  double t[3][3], half[3][3];
  for (int k = 1; k <= n; ++k) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = g(3 * i + j + 1, k, f);
    // half = G M^T, because m(j, l) is read with the indices swapped.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int l = 0; l < 3; ++l) sum += t[i][l] * m(j + 1, l + 1);
        half[i][j] = sum;
      }
    // tmp column k = M (G M^T), written back row by row into rows 1 to 9.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int l = 0; l < 3; ++l) sum += m(i + 1, l + 1) * half[l][j];
        tmp(3 * i + j + 1, k) = sum;
      }
  }
  // rep_carry then moves the transformed columns into rot, as element s of the representation
  // prescribes.
  rep_carry(representation, s, 9, tmp.data(), rot.data());
}

void check_gten(const dmatrix& g, const representation_rec& representation, int f, const char* routine) {
  check_slice(g, f, routine, "gten_dxyz");
  const int n = g.extent(2);
  // The derivative array must match the representation: 9 components per column and rep_order
  // columns.
  if (g.extent(1) != 9 || rep_order(representation) != n)
    serror(routine, 2, "gten_dxyz must have 9 rows and one column per coordinate of the representation");
}

}  // namespace

// ---- Cartesian derivatives ----------------------------------------------------------------

void create_aten_dxyz(dmatrix& polar_dxyz, const dmatrix& pols, const dmatrix& distortion, int f) {
  check_slice(polar_dxyz, f, "create_aten_dxyz", "polar_dxyz");
  const int ncomp = polar_dxyz.extent(1);
  const int n = polar_dxyz.extent(2);
  // Slice f is zeroed before any checks, so an early return leaves zeros in it, not stale values.
  std::fill_n(polar_dxyz.col(1, f), static_cast<std::size_t>(ncomp) * n, 0.0);
  // The third extent of pols counts the displaced structures per coordinate, and stencil_ok
  // decides which counts have a stencil.
  const int nd = pols.extent(3);
  if (!stencil_ok(nd)) {
    serror("create_aten_dxyz", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  if (pols.extent(1) < ncomp || pols.extent(2) < n || f > pols.extent(4) ||
      static_cast<int>(distortion.size()) < n) {
    serror("create_aten_dxyz", 2,
           "The tensors of the displaced structures do not match " + num(ncomp) + " components of " + num(n) +
               " coordinates at laser frequency " + num(f));
    return;
  }
  // Consecutive displacement steps of one (component, coordinate) pair lie extent(1) * extent(2)
  // elements apart. This follows from the layout of pols, even when pols has more rows than
  // polar_dxyz.
  const std::size_t stride = static_cast<std::size_t>(pols.extent(1)) * pols.extent(2);
  for (int c = 1; c <= ncomp; ++c)
    for (int k = 1; k <= n; ++k)
      polar_dxyz(c, k, f) = aten_stencil(nd, &pols(c, k, 1, f), stride) * stencil_factor(nd, distortion(k));
}

void create_aten_dq(const dmatrix& polar_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                    dmatrix& polar_dq, int f) {
  check_slice(polar_dxyz, f, "create_aten_dq", "polar_dxyz");
  check_slice(polar_dq, f, "create_aten_dq", "polar_dq");
  const int ncomp = polar_dxyz.extent(1);
  const int n = norm_modes.extent(1);
  const int nm = norm_modes.extent(2);
  // The size checks come before the zero fill, so a mismatch returns with polar_dq untouched.
  if (polar_dq.extent(1) != ncomp || polar_dq.extent(2) < nm || polar_dxyz.extent(2) < n ||
      3 * static_cast<int>(molecule.size()) < n) {
    serror("create_aten_dq", 2,
           "The tensor derivatives (" + num(polar_dq.extent(1)) + " x " + num(polar_dq.extent(2)) +
               ") do not match " + num(ncomp) + " components of " + num(nm) + " modes over " + num(n) +
               " coordinates");
    return;
  }
  std::fill_n(polar_dq.col(1, f), static_cast<std::size_t>(ncomp) * polar_dq.extent(2), 0.0);
  // The max with 0 keeps a negative extent from becoming a huge vector size. w holds sqrt(mass)
  // for each coordinate's atom.
  std::vector<double> w(static_cast<std::size_t>(std::max(n, 0)));
  for (int k = 1; k <= n; ++k) w[static_cast<std::size_t>(k - 1)] = std::sqrt(atom_mass(molecule, k));
  // Mode by mode down its column; every sum still runs over k in order.
  for (int m = 1; m <= nm; ++m)
    for (int k = 1; k <= n; ++k) {
      const double q = norm_modes(k, m), wk = w[static_cast<std::size_t>(k - 1)];
      // dA/dQ_m = sum over k of dA/dx_k * L(k, m) / sqrt(mass_k). The k loop stays in ascending
      // order inside each mode, so every sum adds up in the same order.
      for (int c = 1; c <= ncomp; ++c) polar_dq(c, m, f) = polar_dq(c, m, f) + polar_dxyz(c, k, f) * q / wk;
    }
}

void create_aten_dq_intonly(dmatrix& polar_dqi, const dmatrix& polar, int nm, const dmatrix& normmodes,
                            double step, int numderiv, int natoms, const molecule_t& molecule, int f) {
  (void)natoms;  // the extent 3N of normmodes; the sums run over the atoms of molecule
  check_slice(polar_dqi, f, "create_aten_dq_intonly", "polar_dqi");
  if (numderiv < 1 || numderiv > 3) {
    serror("create_aten_dq_intonly", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  const int ncomp = polar.extent(1);
  const int nmode_cols = polar_dqi.extent(2);
  const int ncart = 3 * static_cast<int>(molecule.size());
  if (polar_dqi.extent(1) != ncomp || polar.extent(2) < nmode_cols || polar.extent(3) < 2 * numderiv ||
      f > polar.extent(4) || nm < 0 || nm > nmode_cols || normmodes.extent(1) < nm || normmodes.extent(2) < ncart) {
    serror("create_aten_dq_intonly", 2,
           "The tensors of the displaced structures do not match " + num(nm) + " modes of " +
               num(2 * numderiv) + " steps");
    return;
  }
  // This is the distance between the displacement steps of one (component, mode) pair, as in
  // create_aten_dxyz.
  const std::size_t stride = static_cast<std::size_t>(polar.extent(1)) * polar.extent(2);
  const double h = step;
  for (int c = 1; c <= ncomp; ++c)
    for (int m = 1; m <= nmode_cols; ++m) {
      const double* p = &polar(c, m, 1, f);
      auto v = [&](int s) { return p[static_cast<std::size_t>(s - 1) * stride]; };
      double d = 0.0;
      // numderiv 1, 2 or 3 uses 2, 4 or 6 displaced values, divided by 2h, 24h or 720h.
      switch (numderiv) {
        case 1: d = (v(1) - v(2)) * (0.5 / h); break;
        case 2: d = (((16.0 * v(2) - 2.0 * v(1)) - 16.0 * v(3)) + 2.0 * v(4)) * (1.0 / (h * 24.0)); break;
        default:
          d = (((((108.0 * v(5) - 12.0 * v(6)) - 540.0 * v(4)) + 540.0 * v(3)) - 108.0 * v(2)) + 12.0 * v(1)) *
              (1.0 / (h * 720.0));
      }
      polar_dqi(c, m, f) = d;
    }
  std::vector<double> red_mass(static_cast<std::size_t>(nm), 0.0);
  for (int m = 1; m <= nm; ++m) {
    double sum = 0.0;
    // Here the rows of normmodes are modes (normmodes(m, k)), unlike create_aten_dq. The reduced
    // mass is 1 / sum over k of L(m, k)^2 / mass_k. Example: a mode whose unit vector lies only on
    // an atom of mass 16 gives sum = 1/16 and a reduced mass of 16, so its derivatives are divided
    // by 4.
    for (int k = 1; k <= ncart; ++k) sum = sum + normmodes(m, k) * normmodes(m, k) / atom_mass(molecule, k);
    red_mass[m - 1] = 1.0 / sum;
    for (int c = 1; c <= ncomp; ++c) polar_dqi(c, m, f) = polar_dqi(c, m, f) / std::sqrt(red_mass[m - 1]);
  }
}

void print_aten_dxyz(const dmatrix& polar_dxyz, std::string_view name, int f) {
  check_slice(polar_dxyz, f, "print_aten_dxyz", "polar_dxyz");
  std::ostringstream out;
  lput(out, {"cartesian tensor derivatives"});
  const int ncomp = polar_dxyz.extent(1);
  std::vector<fitem> row;
  for (int k = 1; k <= polar_dxyz.extent(2); ++k) {
    row.clear();
    for (int c = 1; c <= ncomp; ++c) row.emplace_back(polar_dxyz(c, k, f));
    // Each coordinate's ncomp values go out three per line, as the format repeats.
    fput(out, "(3D18.10)", row);
  }
  write_file_or_end(name, out.str(), false);
}

void expand_gten(dmatrix& gten_dxyz, const representation_rec& representation, const imatrix& symm_index,
                 const char_table_rec& char_table, int f) {
  check_gten(gten_dxyz, representation, f, "expand_gten");
  const int n = gten_dxyz.extent(2);
  // natoms is capped so that neither symm_index nor the 3 columns per atom are read past their
  // ends.
  const int natoms = std::min(symm_index.extent(1), n / 3);
  dmatrix tmp(9, n), rot(9, n), expanded(9, n);
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    transform_gten(gten_dxyz, f, representation, s, m, tmp, rot);
    for (int b = 1; b <= natoms; ++b) {
      // Atom b takes its three columns from the image under the element that symm_index assigns to
      // it. Each element's transform is computed once and then shared by all atoms mapped to it.
      if (symm_index(b) != s) continue;
      for (int k = 3 * b - 2; k <= 3 * b; ++k)
        for (int c = 1; c <= 9; ++c) expanded(c, k) = rot(c, k);
    }
  }
  // Slice f is overwritten as a whole with the expanded columns.
  std::copy_n(expanded.data(), expanded.size(), gten_dxyz.col(1, f));
}

void symm_gten(dmatrix& gten_dxyz, const representation_rec& representation, const char_table_rec& char_table, int f) {
  check_gten(gten_dxyz, representation, f, "symm_gten");
  const int n = gten_dxyz.extent(2);
  dmatrix tmp(9, n), image(9, n), sum(9, n);
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    transform_gten(gten_dxyz, f, representation, s, m, tmp, image);
    double err = 0.0;
    for (int k = 1; k <= n; ++k)
      for (int c = 1; c <= 9; ++c) {
        sum(c, k) += image(c, k);
        // err adds up the absolute deviation of this element's image from the tensor derivatives
        // as they stand. Dividing by 9n below turns it into a mean per entry.
        err += std::abs(image(c, k) - gten_dxyz(c, k, f));
      }
    err /= 9.0 * n;
    // A mean deviation above 0.001 only warns (level 0), so the averaging still goes ahead.
    if (err > 0.001) serror("symm_gten", 0, average_error_text(err, s));
  }
  // The result is the average of the images under all nsymel elements.
  for (double& v : sum.vec()) v /= char_table.nsymel;
  std::copy_n(sum.data(), sum.size(), gten_dxyz.col(1, f));
}

// ---- along the modes, in atomic units -------------------------------------------------------

void create_polar9_dq(const dmatrix& polar_dq, dmatrix& polar9_dq) {
  // source maps the 9 row-major entries of a symmetric 3 x 3 tensor onto its 6 packed rows, in the
  // order (1,1), (1,2), (1,3), (2,2), (2,3), (3,3).
  static constexpr int source[9] = {1, 2, 3, 2, 4, 5, 3, 5, 6};
  const int n = polar_dq.extent(2), nf = polar_dq.extent(3);
  // The row count is checked before the resize, which sets polar9_dq to 9 x n x nf.
  if (polar_dq.extent(1) != 6)
    serror("create_polar9_dq", 2, "polar_dq must have 6 rows (it has " + num(polar_dq.extent(1)) + ")");
  polar9_dq.resize(9, n, nf);
  for (int c = 1; c <= 9; ++c)
    for (int k = 1; k <= nf; ++k)
      for (int j = 1; j <= n; ++j) polar9_dq(c, j, k) = polar_dq(source[c - 1], j, k) * pol9_au;
}

void scale_aten_dq(dmatrix& x_dq, bool static_variant, int f) {
  check_slice(x_dq, f, "scale_aten_dq", "x_dq");
  double* p = x_dq.col(1, f);
  const std::size_t count = static_cast<std::size_t>(x_dq.extent(1)) * x_dq.extent(2);
  // Only slice f is scaled: the static variant multiplies by inv_sqrt_amu_me, any other divides by
  // sqrt_amu_me.
  for (std::size_t i = 0; i < count; ++i) p[i] = static_variant ? p[i] * inv_sqrt_amu_me : p[i] / sqrt_amu_me;
}

// ---- the evaluation of one representation ------------------------------------------------------

int aten_component(int i, int j, int k) {
  // Entry (i, j) of the k-th 3 x 3 block becomes column p (1 to 9) of a 3 x 9 matrix. The 27 rows
  // store that matrix in blocks of 4 columns by 3 rows, columns fastest, and the last block is one
  // column wide. Example: i = 2, j = 3, k = 2 gives p = 6, b = 1, q = 1 and row 12 + 4 + 1 + 1 =
  // 18. For p = 9, rows 25 to 27 hold i = 1 to 3.
  const int p = 3 * (k - 1) + j;  // column of the 3 x 9 matrix, row i
  const int b = (p - 1) / 4, q = (p - 1) % 4;
  const int width = b < 2 ? 4 : 1;
  return 12 * b + width * (i - 1) + q + 1;
}

roa_tensors arrange_roa_tensors(std::span<const double> freqs, const dmatrix& polar9_dq, const dmatrix& gtenao_dq,
                                const dmatrix& gtenlao_dq, const dmatrix& aten_dq, int nm, int nm2, int nf) {
  if (aten_dq.extent(1) != 27) {
    // Output already buffered on std::cout is flushed so it appears before the fatal message.
    std::cout.flush();
    say_fatal("MIRACLE !!! (A-tensor derivatives without their 27 components)");
    qvk_stop(1);
  }
  auto fits = [&](const dmatrix& t) { return t.extent(1) == 9 && t.extent(2) >= nm && t.extent(3) >= nf; };
  if (nm < 0 || nm2 < 0 || nf < 0 || !fits(polar9_dq) || !fits(gtenao_dq) || !fits(gtenlao_dq) ||
      aten_dq.extent(2) < nm || aten_dq.extent(3) < nf || freqs.size() < static_cast<std::size_t>(nm2)) {
    serror("calcvroa", 2,
           "The derivatives along the modes do not match " + num(nm) + " modes and " + num(nf) +
               " laser frequencies");
  }
  roa_tensors t;
  t.freq.resize(static_cast<std::size_t>(nm2));
  // Each of the first nm2 wavenumbers becomes an energy in hartree. This is why freqs must hold at
  // least nm2 values.
  for (int i = 1; i <= nm2; ++i) t.freq[i - 1] = freqs[i - 1] * wavenumber2hartree;
  t.roaafq.resize(3, 3, nf, nm);
  t.roagnq.resize(3, 3, nf, nm);
  t.roaglq.resize(3, 3, nf, nm);
  t.roaaq.resize(9, 3, nf, nm);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      const int c = 3 * (i - 1) + j;
      for (int f = 1; f <= nf; ++f)
        for (int m = 1; m <= nm; ++m) {
          // Source row 3(i - 1) + j is unpacked row by row into (i, j). The frequency and mode
          // indices swap places, from (mode, frequency) to (frequency, mode).
          t.roaafq(i, j, f, m) = polar9_dq(c, m, f);
          t.roagnq(i, j, f, m) = gtenao_dq(c, m, f);
          t.roaglq(i, j, f, m) = gtenlao_dq(c, m, f);
        }
    }
  for (int f = 1; f <= nf; ++f)
    for (int m = 1; m <= nm; ++m)
      for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
          for (int i = 1; i <= 3; ++i) t.roaaq(i + 3 * (j - 1), k, f, m) = aten_dq(aten_component(i, j, k), m, f);
  return t;
}

void calcvroa(std::span<const double> freqs, const dmatrix& polar9_dq, const dmatrix& gtenao_dq,
              const dmatrix& gtenlao_dq, const dmatrix& aten_dq, int nm, int nm2, int nf, int nf2,
              std::span<const double> frval, std::ostream& unit, bool atensor_0, int progno, double temp) {
  (void)nf2;  // a second frequency count the report does not use
  // The derivatives are repacked into per-mode 3 x 3 tensors in hartree units and handed to
  // vibro1_mod with new work space. vibro1_mod writes the report to unit.
  const roa_tensors t = arrange_roa_tensors(freqs, polar9_dq, gtenao_dq, gtenlao_dq, aten_dq, nm, nm2, nf);
  vroa_work work;
  vibro1_mod(nf, t.freq, t.roaafq, t.roagnq, t.roaglq, t.roaaq, nm2, frval, unit, work, atensor_0, progno, temp);
}

}  // namespace qvk
