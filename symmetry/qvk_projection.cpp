// qvk_projection: projection operators of the displacement representation
// and the symmetry-adapted bases taken from them (see the header).
#include "symmetry/qvk_projection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>

#include "foundation/qvk_format.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

// The block of operator i for the atoms of one orbit (3m x 3m, the atoms in
// the orbit's order), element by element as in the full operator.
dmatrix orbit_block(const proj_op_rec& proj_op, int i, const std::vector<int>& orbit,
                    const std::vector<int>& position) {
  // The orbit's atoms take slots 0 to m-1 in its rising order, and `position` maps an atom (from
  // 0) to its slot. For example, with orbit {2, 5}, an operation that carries atom 5 onto atom 2
  // adds its 3 x 3 block at rows 4-6 and columns 1-3.
  const int m = static_cast<int>(orbit.size());
  dmatrix p(3 * m, 3 * m);
  for (int k = 1; k <= proj_op.nsymel; ++k)
    for (int s = 0; s < m; ++s) {
      // The image of an orbit atom lies in the same orbit, so its slot is read from `position` as
      // filled for this orbit.
      const int t = position[static_cast<std::size_t>(proj_op.image(orbit[static_cast<std::size_t>(s)], k) - 1)];
      for (int b = 1; b <= 3; ++b)
        for (int a = 1; a <= 3; ++a) p(3 * s + a, 3 * t + b) += proj_op.block(a, b, k, i);
    }
  const double f = proj_op.factor(i);
  for (double& x : p.vec()) x *= f;
  return p;
}

}  // namespace

void create_proj_op(const representation_rec& representation, const char_table_rec& char_table,
                    proj_op_rec& proj_op) {
  const int natoms = representation.natoms, nsymel = representation.nsymel, nirrep = char_table.nirrep;
  // The record is reset first because `orbits` grows by push_back; without the reset, a second
  // call would append its orbits after the old ones.
  proj_op = proj_op_rec{};
  proj_op.natoms = natoms;
  proj_op.nsymel = nsymel;
  proj_op.nirrep = nirrep;
  proj_op.image = representation.image;
  proj_op.block.resize(3, 3, nsymel, nirrep);
  proj_op.factor.resize(nirrep);
  for (int i = 1; i <= nirrep; ++i) {
    for (int k = 1; k <= nsymel; ++k) {
      const double lk = char_table.l(k, i);
      for (int b = 1; b <= 3; ++b)
        for (int a = 1; a <= 3; ++a) proj_op.block(a, b, k, i) = lk * representation.mat(b, a, k);
    }
    // For example, a one-dimensional representation (g = 1) in a group of order 4 gets the factor
    // 0.25.
    proj_op.factor(i) = static_cast<double>(char_table.g(i)) / static_cast<double>(char_table.ordnung(i));
  }
  // The orbits: every atom joins the set of the first atom that an operation
  // carries onto it.
  std::vector<int> owner(static_cast<std::size_t>(natoms) + 1, 0);
  // An atom already in an orbit is skipped. Otherwise its images under all operations, not yet
  // owned, form its orbit, sorted rising to match the order `proj_op_rec` promises.
  for (int p = 1; p <= natoms; ++p) {
    if (owner[static_cast<std::size_t>(p)] != 0) continue;
    std::vector<int> orbit;
    for (int k = 1; k <= nsymel; ++k) {
      const int q = representation.image(p, k);
      if (owner[static_cast<std::size_t>(q)] != 0) continue;
      owner[static_cast<std::size_t>(q)] = p;
      orbit.push_back(q);
    }
    std::sort(orbit.begin(), orbit.end());
    proj_op.orbits.push_back(std::move(orbit));
  }
}

double proj_op_element(const proj_op_rec& proj_op, int row, int col, int i) {
  // The row gives the atom and its Cartesian index, both from 1. For example, row 5 gives p = (5 +
  // 2) / 3 = 2 and a = 5 - 3 = 2, the y of atom 2.
  const int p = (row + 2) / 3, q = (col + 2) / 3;
  const int a = row - 3 * (p - 1), b = col - 3 * (q - 1);
  double s = 0.0;
  for (int k = 1; k <= proj_op.nsymel; ++k)
    if (proj_op.image(p, k) == q) s += proj_op.block(a, b, k, i);
  return s * proj_op.factor(i);
}

void proj_op_matrix(const proj_op_rec& proj_op, int i, dmatrix& out) {
  const int ncart = 3 * proj_op.natoms;
  out.resize(ncart, ncart);
  for (int k = 1; k <= proj_op.nsymel; ++k)
    for (int p = 1; p <= proj_op.natoms; ++p) {
      const int q = proj_op.image(p, k);
      for (int b = 1; b <= 3; ++b)
        for (int a = 1; a <= 3; ++a) out(3 * (p - 1) + a, 3 * (q - 1) + b) += proj_op.block(a, b, k, i);
    }
  const double f = proj_op.factor(i);
  for (double& x : out.vec()) x *= f;
}

void print_proj_op(const proj_op_rec& proj_op, const char_table_rec& char_table, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  const int n1 = 3 * proj_op.natoms;
  lput(os);
  std::string pg = char_table.pgname;
  pg.resize(3, ' ');
  lput(os, {"projection operators of pointgroup:", pg});
  lput(os, {std::string(38, '-')});
  dmatrix full;
  for (int i = 1; i <= proj_op.nirrep; ++i) {
    lput(os);
    std::string label = char_table.mulliken(i);
    label.resize(5, ' ');
    proj_op_matrix(proj_op, i, full);
    // The leading dimension is at least 1, so a molecule without atoms still passes a valid value.
    printdmat(full.data(), n1, n1, std::max(n1, 1), &os, label, "F8.3");
  }
}

void destroy_proj_op(proj_op_rec& proj_op) { proj_op = proj_op_rec{}; }

bool create_proj_basis(const proj_op_rec& proj_op, int i, int n, basis_rec& c2p) {
  const int ncart = 3 * proj_op.natoms;
  // When n equals all 3N coordinates, the unit basis is taken and no orbit block is formed.
  if (n == ncart) {
    basis_unit(ncart, c2p);  // the operator is the unit matrix
    return true;
  }
  c2p = basis_rec{};
  c2p.ncart = ncart;
  // `position` is shared by all orbits; each orbit overwrites only the slots of its own atoms
  // before its block is built.
  std::vector<int> position(static_cast<std::size_t>(proj_op.natoms), 0);
  int col0 = 0;
  for (const std::vector<int>& orbit : proj_op.orbits) {
    const int m = static_cast<int>(orbit.size()), order = 3 * m;
    for (int s = 0; s < m; ++s) position[static_cast<std::size_t>(orbit[static_cast<std::size_t>(s)] - 1)] = s;
    dmatrix p = orbit_block(proj_op, i, orbit, position);
    double trace = 0.0;
    for (int d = 1; d <= order; ++d) trace += p(d, d);
    // The eigenvalues of a projector are 0 or 1, so its trace is its rank; rounding absorbs noise,
    // so a trace of 1.9999999 gives rank 2.
    const int rank = static_cast<int>(std::lround(trace));
    // The rank must fit the block, and the running column count must not pass n.
    if (rank < 0 || rank > order || col0 + rank > n) return false;
    if (rank == 0) continue;

    basis_block blk;
    blk.col0 = col0;
    for (int s = 0; s < m; ++s)
      for (int a = 1; a <= 3; ++a) blk.rows.push_back(3 * (orbit[static_cast<std::size_t>(s)] - 1) + a);
    blk.v.resize(order, rank);
    // A block of full rank is the unit matrix, so its basis is the unit columns.
    if (rank == order) {
      for (int d = 1; d <= order; ++d) blk.v(d, d) = 1.0;
    } else {
      // Before the rank is reached every pivot is the largest diagonal
      // element of a projector of order <= 3m, at least 1/(3m); after it,
      // rounding.
      std::vector<int> piv(static_cast<std::size_t>(order));
      int found = 0;
      // The tolerance 0.5 / order lies below every genuine pivot 1/(3m): for order 6 it is 1/12,
      // against pivots of at least 1/6.
      const int info = lapack::dpstrf('L', order, p.data(), order, piv.data(), found, 0.5 / order);
      // `found` is the rank that dpstrf reached; it must equal the trace's rank.
      if (info < 0 || found != rank) return false;
      for (int c = 1; c <= rank; ++c)
        for (int j = c; j <= order; ++j) blk.v(piv[static_cast<std::size_t>(j - 1)], c) = p(j, c);
    }
    c2p.blocks.push_back(std::move(blk));
    col0 += rank;
  }
  c2p.n = col0;
  // c2p.n is set in any case; the result is true only when the ranks add up to exactly n.
  return col0 == n;
}

}  // namespace qvk
