// qvk_dipol: Cartesian dipole derivatives, their completion and group
// average, and their projection onto normal modes.
#include "analysis/qvk_dipol.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include "analysis/qvk_hessian.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// rot = T_s(d) = M (d R_s), d and rot 3 x n.
void transform_dipol(const dmatrix& d, const representation_rec& representation, int s, const dmatrix& m, dmatrix& tmp,
                     dmatrix& rot) {
  const int n = d.extent(2);
  // tmp receives d carried through operation s; its 3 x 3 matrix m is then applied to every
  // column.
  rep_carry(representation, s, 3, d.data(), tmp.data());
  for (int k = 1; k <= n; ++k)
    for (int c = 1; c <= 3; ++c) {
      double sum = 0.0;
      for (int b = 1; b <= 3; ++b) sum += m(c, b) * tmp(b, k);
      rot(c, k) = sum;
    }
}

// Coordinate k belongs to atom (k+2)/3. For example, k = 4, 5, 6 all give atom 2.
double atom_mass(const molecule_t& molecule, int k) { return molecule[static_cast<std::size_t>((k + 2) / 3 - 1)].mass; }

}  // namespace

void create_dipol_dxyz(dmatrix& dipol_dxyz, const dmatrix& dipol, const dmatrix& distortion) {
  const int n = dipol.extent(2);
  const int nd = dipol.extent(3);
  // The result is sized before the stencil check, so it has shape 3 x n even when nd is rejected.
  dipol_dxyz.resize(3, n);
  if (!stencil_ok(nd)) {
    serror("create_dipol_dxyz", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  // Successive steps s of the same (c, k) are extent(1) times n elements apart, because the step
  // index varies slowest.
  const std::size_t stride = static_cast<std::size_t>(dipol.extent(1)) * n;
  for (int k = 1; k <= n; ++k) {
    // Each coordinate uses its own distortion, so steps of different sizes are scaled correctly.
    const double factor = stencil_factor(nd, distortion(k));
    for (int c = 1; c <= 3; ++c) dipol_dxyz(c, k) = stencil_sum(nd, &dipol(c, k, 1), stride) * factor;
  }
}

void expand_dipol(dmatrix& dipol_dxyz, const representation_rec& representation, const imatrix& symm_index,
                  const char_table_rec& char_table) {
  const int n = dipol_dxyz.extent(2);
  const int natoms = n / 3;
  dmatrix rot_dipol(3, n), expanded_dipol(3, n), tmp(3, n);
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    // Every operation transforms the whole matrix. Only atoms whose symm_index equals s then copy
    // their three columns from that image.
    transform_dipol(dipol_dxyz, representation, s, m, tmp, rot_dipol);
    for (int b = 1; b <= natoms; ++b) {
      if (symm_index(b) != s) continue;
      for (int k = 3 * b - 2; k <= 3 * b; ++k)
        for (int c = 1; c <= 3; ++c) expanded_dipol(c, k) = rot_dipol(c, k);
    }
  }
  // The input is replaced as a whole, so it is never read after this point.
  dipol_dxyz = std::move(expanded_dipol);
}

void symm_dipol(dmatrix& d_dxyz, const representation_rec& representation, const char_table_rec& char_table) {
  const int n = d_dxyz.extent(2);
  dmatrix rot_dipol(3, n), tmp_dip(3, n), tmp(3, n);
  for (int s = 1; s <= char_table.nsymel; ++s) {
    const dmatrix m = symel_mat(char_table.symel(s));
    transform_dipol(d_dxyz, representation, s, m, tmp, rot_dipol);
    double err = 0.0;
    for (int k = 1; k <= n; ++k)
      for (int c = 1; c <= 3; ++c) {
        tmp_dip(c, k) += rot_dipol(c, k);
        // The deviation compares each image with the unaveraged input, not with the running sum.
        err += std::abs(rot_dipol(c, k) - d_dxyz(c, k));
      }
    // This makes err the mean absolute deviation per element. For example, n = 6 with a summed
    // deviation of 0.036 gives 0.002, which is above 0.001 and is reported.
    err /= 3.0 * n;
    // A reported operation still enters the average; nothing is skipped.
    if (err > 0.001) serror("symm_dipol", 0, average_error_text(err, s));
  }
  // Dividing the summed images by the number of operations gives their mean.
  const double factor = 1.0 / char_table.nsymel;
  for (int k = 1; k <= n; ++k)
    for (int c = 1; c <= 3; ++c) d_dxyz(c, k) = tmp_dip(c, k) * factor;
}

void create_dipol_dq(const dmatrix& dipol_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                     dmatrix& dipol_dq) {
  const int n = norm_modes.extent(1);
  const int nm = norm_modes.extent(2);
  dipol_dq.resize(3, nm);
  // There is one weight per Cartesian coordinate. std::max keeps a negative extent from becoming a
  // huge size.
  std::vector<double> w(static_cast<std::size_t>(std::max(n, 0)));
  for (int k = 1; k <= n; ++k) w[static_cast<std::size_t>(k - 1)] = std::sqrt(atom_mass(molecule, k));
  // Mode by mode down its column; every sum still runs over k in order.
  for (int m = 1; m <= nm; ++m)
    for (int k = 1; k <= n; ++k) {
      const double q = norm_modes(k, m), wk = w[static_cast<std::size_t>(k - 1)];
      // Each term divides by sqrt(mass), which undoes the mass weighting of norm_modes before
      // projecting.
      for (int c = 1; c <= 3; ++c) dipol_dq(c, m) = dipol_dq(c, m) + dipol_dxyz(c, k) * q / wk;
    }
}

void create_dipol_dq_intonly(dmatrix& dipol_dqi, const dmatrix& dipol, int nmodes, const dmatrix& normmodes,
                             double cstep, int numderiv, int natoms, const molecule_t& molecule) {
  (void)natoms;  // the extent of normmodes; the sums run over the atoms of molecule
  std::vector<double> red_mass(static_cast<std::size_t>(std::max(nmodes, 0)), 0.0);
  // numderiv 1, 2 and 3 select the 2-, 4- and 6-step stencils.
  const int nd = 2 * numderiv;
  if (numderiv < 1 || numderiv > 3) {
    serror("create_dipol_dq_intonly", 2, "Wrong ctrl%numderiv value!");
    return;
  }
  const int nmode_cols = dipol_dqi.extent(2);
  // dipol must supply nd steps for every column of dipol_dqi, and nmodes may not exceed those
  // columns.
  if (dipol.extent(3) < nd || dipol.extent(2) < nmode_cols || nmodes > nmode_cols) {
    serror("create_dipol_dq_intonly", 2, "The dipole moments of the modes do not match " +
                                             std::to_string(nmodes) + " modes of " + std::to_string(nd) + " steps");
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(dipol.extent(1)) * dipol.extent(2);
  const double factor = stencil_factor(nd, cstep);
  for (int c = 1; c <= 3; ++c)
    for (int m = 1; m <= nmode_cols; ++m) dipol_dqi(c, m) = stencil_sum(nd, &dipol(c, m, 1), stride) * factor;
  const int ncart = 3 * static_cast<int>(molecule.size());
  for (int m = 1; m <= nmodes; ++m) {
    double sum = 0.0;
    // The reduced mass is 1 / sum_k L_mk^2 / m_k over row m. For example, a mode row that is a
    // unit vector on one coordinate of a mass-12 atom gives a sum of 1/12 and a reduced mass of
    // 12, so the derivative is divided by sqrt(12).
    for (int k = 1; k <= ncart; ++k) sum += normmodes(m, k) * normmodes(m, k) / atom_mass(molecule, k);
    red_mass[m - 1] = 1.0 / sum;
    for (int c = 1; c <= 3; ++c) dipol_dqi(c, m) = dipol_dqi(c, m) / std::sqrt(red_mass[m - 1]);
  }
}

void print_dipol_dxyz(const dmatrix& dipol_dxyz, std::string_view name) {
  std::ostringstream out;
  lput(out, {"cartesian dipole moment derivatives"});
  // One line is written per Cartesian coordinate, holding its x, y and z derivatives.
  for (int k = 1; k <= dipol_dxyz.extent(2); ++k)
    fput(out, "(3D18.10)", {dipol_dxyz(1, k), dipol_dxyz(2, k), dipol_dxyz(3, k)});
  write_file_or_end(name, out.str(), false);
}

void destroy_dipol_dxyz(dmatrix& dipol_dxyz) { dipol_dxyz.clear(); }

}  // namespace qvk
