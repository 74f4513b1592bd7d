// qvk_representation: the Cartesian displacement representation (see the
// header).
#include "symmetry/qvk_representation.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// image_atom starts at this tolerance and doubles it while it stays below last_threshold, so
// fourteen tolerances are tried before an atom counts as having no image.
constexpr double first_threshold = 1e-7;  // [bohr], doubled up to 8.192e-4
constexpr double last_threshold = 1e-3;   // [bohr], never reached

const std::string stars43(43, '*');  // list-directed: a blank and 43 asterisks

[[noreturn]] void no_image() {
  lput(std::cout, {stars43});
  lput(std::cout, {"ERROR: Molecule has not desired symmetry"});
  lput(std::cout, {"Cannot identify symmetry equivalent atoms"});
  lput(std::cout, {stars43});
  fatal_stop("Molecule has not desired symmetry: cannot identify symmetry equivalent atoms");
}

// Two atoms with one image: the images are no permutation of the atoms, and
// the matrix would not be orthogonal.
[[noreturn]] void shared_image(const std::string& code, int i1, int i2, int j) {
  lput(std::cout, {stars43});
  lput(std::cout, {"ERROR: Molecule has not desired symmetry"});
  const std::string what = "Symmetry element " + code + " maps atoms " + std::to_string(i1) + " and " +
                           std::to_string(i2) + " onto the same atom " + std::to_string(j);
  lput(std::cout, {what});
  lput(std::cout, {stars43});
  fatal_stop("Molecule has not desired symmetry: " + what);
}

// First atom (1-based) of atom i's symbol within the growing threshold of v;
// 0 when there is none below 1e-3 bohr.
int image_atom(const molecule_t& molecule, const atom_rec& atom, const vec3& v) {
  const int n = static_cast<int>(molecule.size());
  // The tolerance loop is the outer one, so a closer match beats an earlier atom. For example, if
  // atom 3 lies 5e-7 from v and atom 2 lies 3e-4 from it, atom 3 is returned at the fourth
  // tolerance, 8e-7.
  for (double thr = first_threshold; thr < last_threshold; thr *= 2.0) {
    for (int j = 1; j <= n; ++j) {
      const atom_rec& cand = molecule[static_cast<std::size_t>(j - 1)];
      // Only an atom of the same symbol can be the image, so atoms of different elements at one
      // place are never matched.
      if (cand.symbol == atom.symbol && coord_equal(v, cand.cartcoord, thr)) return j;
    }
  }
  return 0;
}

}  // namespace

// Each column k of image ends up as a permutation of 1..N, because of the checks below. rep_carry
// and rep_congruence rely on this to write every output column exactly once.
void create_representation_for_vib(representation_rec& representation, const molecule_t& molecule,
                                   const char_table_rec& char_table) {
  const int n = static_cast<int>(molecule.size());
  representation.natoms = n;
  representation.nsymel = char_table.nsymel;
  representation.image.resize(n, char_table.nsymel, 1, 1, 0);
  representation.mat.resize(3, 3, char_table.nsymel, 1, 0.0);

  // source_of[j] holds the atom already mapped onto atom j under the current operation. Index 0 is
  // unused, and 0 means unclaimed because atoms are numbered from 1.
  std::vector<int> source_of(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= char_table.nsymel; ++k) {
    const dmatrix m = symel_mat(char_table.symel(k));
    // The nine values are copied in m's storage order into slice k, so mat(., ., k) holds M_k
    // element for element.
    std::copy_n(m.data(), 9, representation.mat.col(1, k));
    // It is cleared for each operation, since every atom is claimed once per operation.
    std::fill(source_of.begin(), source_of.end(), 0);
    for (int i = 1; i <= n; ++i) {
      const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
      const int j = image_atom(molecule, atom, mat3_apply(m, atom.cartcoord));
      if (j == 0) no_image();
      // For example, if atoms 2 and 4 both land on atom 3, the message names 2, 4 and 3.
      if (source_of[static_cast<std::size_t>(j)] != 0)
        shared_image(char_table.symel(k), source_of[static_cast<std::size_t>(j)], i, j);
      source_of[static_cast<std::size_t>(j)] = i;
      representation.image(i, k) = j;
    }
  }
}

void print_representation(const representation_rec& representation, const char_table_rec& char_table,
                          std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  lput(os);
  lput(os, {"list of representations"});
  lput(os, {"-----------------------"});
  const int ncart = rep_order(representation);
  dmatrix full;
  for (int k = 1; k <= representation.nsymel; ++k) {
    lput(os);
    std::string code = char_table.symel(k);
    code.resize(7, ' ');
    rep_matrix(representation, k, full);
    // The leading dimension is kept at 1 or more, so a representation without atoms does not pass
    // 0.
    printdmat(full.data(), ncart, ncart, std::max(ncart, 1), &os, "symmetry element: " + code, "F8.3");
  }
}

void destroy_representation(representation_rec& representation) { representation = representation_rec{}; }

double rep_element(const representation_rec& rep, int row, int col, int k) {
  // Row and col are 1-based Cartesian indices, and (row + 2) / 3 is their atom. For row 4 and col
  // 8: i = 2, j = 3, a = 1, b = 2, so the result is M_k(2, 1) when image(2, k) = 3, and 0
  // otherwise.
  const int i = (row + 2) / 3, j = (col + 2) / 3;
  if (rep.image(i, k) != j) return 0.0;
  return rep.mat(col - 3 * (j - 1), row - 3 * (i - 1), k);
}

// Only the block at (atom i, image of i) is assigned for each atom, with element (a, b) = M_k(b,
// a) as in rep_element.
void rep_matrix(const representation_rec& rep, int k, dmatrix& out) {
  const int ncart = rep_order(rep);
  out.resize(ncart, ncart);
  for (int i = 1; i <= rep.natoms; ++i) {
    const int j = rep.image(i, k);
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b) out(3 * (i - 1) + a, 3 * (j - 1) + b) = rep.mat(b, a, k);
  }
}

// a and out are column-major with leading dimension m, so column c starts m (c - 1) values in.
void rep_carry(const representation_rec& rep, int k, int m, const double* a, double* out) {
  const std::size_t ld = static_cast<std::size_t>(m);
  for (int i = 1; i <= rep.natoms; ++i) {
    const int j = rep.image(i, k);
    const double* src = a + ld * static_cast<std::size_t>(3 * (i - 1));
    for (int b = 1; b <= 3; ++b) {
      // Output column 3(j-1)+b combines atom i's three columns with M_k(b, 1..3). Because the
      // images form a permutation, each output column is written once and needs no clearing.
      double* dst = out + ld * static_cast<std::size_t>(3 * (j - 1) + b - 1);
      const double m1 = rep.mat(b, 1, k), m2 = rep.mat(b, 2, k), m3 = rep.mat(b, 3, k);
      for (std::size_t r = 0; r < ld; ++r) {
        double s = 0.0;
        s += src[r] * m1;
        s += src[r + ld] * m2;
        s += src[r + 2 * ld] * m3;
        dst[r] = s;
      }
    }
  }
}

namespace {

// Column b (0..2) of the image block of atom p's columns under operation k:
// for every atom q, the three values M (h_qp M^T) e_b at the rows of
// image(q), handed to put(first row of image(q) - 1, values), in the order
// of the two matrix products (h R_k first, exact zeros of M_k skipped
// there).
template <class Put>
void image_column(const representation_rec& rep, int k, const double (&m)[3][3], const dmatrix& h, int p, int b,
                  Put put) {
  const int natoms = rep.natoms;
  const std::size_t ncart = static_cast<std::size_t>(3 * natoms);
  const double* hp = h.col(3 * p - 2);  // the column block of atom p
  for (int q = 1; q <= natoms; ++q) {
    double t[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < 3; ++a) {
      const double f = m[b][a];
      // Exact zeros are skipped, so for a 90-degree rotation about z, with M(1, 1) = 0, that
      // column of h is never read.
      if (f == 0.0) continue;
      // h.col and the stride 3N treat h as column-major with leading dimension 3N. hc is then
      // column a of the block h_qp.
      const double* hc = hp + ncart * static_cast<std::size_t>(a) + 3 * (q - 1);
      t[0] += f * hc[0];
      t[1] += f * hc[1];
      t[2] += f * hc[2];
    }
    double v[3];
    for (int d = 0; d < 3; ++d) {
      double s = 0.0;
      s += m[d][0] * t[0];
      s += m[d][1] * t[1];
      s += m[d][2] * t[2];
      v[d] = s;
    }
    // The rows come from image(q); the caller places them in the column of image(p).
    put(3 * (rep.image(q, k) - 1), v);
  }
}

void matrix_of(const representation_rec& rep, int k, double (&m)[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = rep.mat(r + 1, c + 1, k);
}

}  // namespace

void rep_congruence(const representation_rec& rep, int k, const dmatrix& h, dmatrix& out,
                    const std::vector<char>* columns) {
  const int natoms = rep.natoms;
  const int ncart = 3 * natoms;
  // out is resized only on a shape mismatch, so a correctly shaped out keeps the column blocks
  // skipped through columns.
  if (out.extent(1) != ncart || out.extent(2) != ncart) out.resize(ncart, ncart);
  double m[3][3];
  matrix_of(rep, k, m);
  for (int p = 1; p <= natoms; ++p) {
    const int pp = rep.image(p, k);
    // The flag is read for pp, the atom whose columns this pass writes.
    if (columns && !(*columns)[static_cast<std::size_t>(pp - 1)]) continue;
    for (int b = 0; b < 3; ++b) {
      double* o = out.col(3 * pp - 2 + b);
      image_column(rep, k, m, h, p, b, [o](int row0, const double* v) {
        o[row0] = v[0];
        o[row0 + 1] = v[1];
        o[row0 + 2] = v[2];
      });
    }
  }
}

// sum must already be 3N x 3N, because it is never resized here.
void rep_congruence_add(const representation_rec& rep, int k, const dmatrix& h, dmatrix& sum, double& err) {
  const int natoms = rep.natoms;
  double m[3][3];
  matrix_of(rep, k, m);
  double e = 0.0;
  for (int p = 1; p <= natoms; ++p) {
    const int pp = rep.image(p, k);
    for (int b = 0; b < 3; ++b) {
      double* s = sum.col(3 * pp - 2 + b);
      // hc is h at the column the image is added to, so e compares h with its own image element by
      // element.
      const double* hc = h.col(3 * pp - 2 + b);
      image_column(rep, k, m, h, p, b, [s, hc, &e](int row0, const double* v) {
        for (int d = 0; d < 3; ++d) {
          e += std::abs(hc[row0 + d] - v[d]);
          s[row0 + d] += v[d];
        }
      });
    }
  }
  // e is summed locally and added once, so err can collect over several calls.
  err += e;
}

}  // namespace qvk
