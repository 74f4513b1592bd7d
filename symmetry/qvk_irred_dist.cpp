// qvk_irred_dist: unique distortions and the rebuilding of redundant ones
// (see the header).
#include "symmetry/qvk_irred_dist.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// Tolerance passed to coord_equal when comparing displaced positions.
constexpr double match_tolerance = 1e-4;  // [bohr]

// Position of the displaced atom in the structure of global distortion g
// (column atomofdist(g) of distcoord, with the same arithmetic).
vec3 displaced_atom(const molecule_t& molecule, const dmatrix& distortion, int g, int nstep) {
  // Example with nstep 2 and g = 8: a = 2, r = 1, c = 1 (x), s = 2, and dfac(2, 2) = -1, so the x
  // coordinate of atom 2 moves by minus one step length.
  const int a = atomofdist(nstep, g);
  const int r = (g - 1) % (3 * nstep);
  const int c = r / nstep + 1;
  const int s = r % nstep + 1;
  vec3 q = molecule[static_cast<std::size_t>(a - 1)].cartcoord;
  // Only coordinate c of atom a moves; distortion holds one step length per Cartesian coordinate.
  q[static_cast<std::size_t>(c - 1)] += dfac(nstep, s) * distortion(3 * (a - 1) + c);
  return q;
}

// Coordinate index (3(a-1)+c) and step of a global number.
struct slot {
  int q;
  int s;
};

// Uses the same decoding as displaced_atom, returned as coordinate 3(a-1)+c and step s: g = 8 with
// nstep 2 gives q = 4, s = 2.
slot slot_of(int g, int nstep) {
  const int a = atomofdist(nstep, g);
  const int r = (g - 1) % (3 * nstep);
  return {3 * (a - 1) + r / nstep + 1, r % nstep + 1};
}

// Calls f(k, target, source) for every redundant local distortion in
// ascending order.
template <class F>
void for_each_redundant(const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                        const imatrix& irred_atom_index, int nstep, F f) {
  // Local numbers cover only the unique atoms: nirred blocks of 3 nstep each.
  const int n = nirred * 3 * nstep;
  for (int d = 1; d <= n; ++d) {
    if (dist_index(d) == d) continue;
    // Guards the lookups below: a source outside 1..n or a missing operation would index past the
    // arrays or name no operation.
    if (dist_index(d) < 1 || dist_index(d) > n || dsymm_index(d) < 1)
      serror("irred_dist", 2,
             "Distortion " + std::to_string(d) + " has no symmetry-unique source (" + std::to_string(dist_index(d)) +
                 ")");
    // Both local numbers go through origdist to reach the global numbering that the per-step
    // arrays use.
    const slot target = slot_of(origdist(irred_atom_index, nstep, d), nstep);
    const slot source = slot_of(origdist(irred_atom_index, nstep, dist_index(d)), nstep);
    f(dsymm_index(d), target, source);
  }
}

// R T R^T, formed as R (T R^T).
dmatrix rotate_tensor(const dmatrix& r, const dmatrix& t) { return mat3_mul(r, mat3_mul(t, mat3_transpose(r))); }

// Labels the step factor: dfac(2, 1) = 1 gives " +" and dfac(4, 4) = -2 gives "-2"; factors beyond
// ±3 get blanks.
std::string step_label(int nstep, int s) {
  switch (static_cast<int>(std::lround(dfac(nstep, s)))) {
    case -1: return " -";
    case 1: return " +";
    case -2: return "-2";
    case 2: return "+2";
    case -3: return "-3";
    case 3: return "+3";
    default: return "  ";
  }
}

}  // namespace

// With nstep 2, d = 7 gives 6 / 6 + 1 = 2, the second block.
int atomofdist(int nstep, int d) { return (d - 1) / (3 * nstep) + 1; }

int origdist(const imatrix& irred_atom_index, int nstep, int d) {
  // Keeps the offset inside the block and swaps the block position p for atom irred_atom_index(p):
  // with irred_atom_index = (1, 3) and nstep 2, local 7 becomes (3 - 1) x 6 + 0 + 1 = 13.
  return (irred_atom_index(atomofdist(nstep, d)) - 1) * 3 * nstep + (d - 1) % (3 * nstep) + 1;
}

double dfac(int nstep, int s) {
  // Integer division: nstep 4 gives v = 2, 1, 0, -1 for s = 1..4; the non-positive values drop by
  // one, so the factors are 2, 1, -1, -2 and zero is skipped.
  const double v = static_cast<double>(nstep / 2 - s + 1);
  return v > 0.0 ? v : v - 1.0;
}

void distcoord(const molecule_t& molecule, const dmatrix& distortion, int g, dmatrix& positions, int nstep) {
  const int n = static_cast<int>(molecule.size());
  // Every entry is overwritten below, so the undisplaced molecule is copied first.
  positions.resize(3, n);
  for (int j = 1; j <= n; ++j)
    for (int c = 1; c <= 3; ++c) positions(c, j) = molecule[static_cast<std::size_t>(j - 1)].cartcoord[c - 1];
  const int a = atomofdist(nstep, g);
  const int r = (g - 1) % (3 * nstep);
  const int c = r / nstep + 1;
  const int s = r % nstep + 1;
  positions(c, a) = molecule[static_cast<std::size_t>(a - 1)].cartcoord[static_cast<std::size_t>(c - 1)] +
                    dfac(nstep, s) * distortion(3 * (a - 1) + c);
}

void create_irred_dist(const molecule_t& molecule, const char_table_rec& char_table, imatrix& dist_index,
                       imatrix& dsymm_index, imatrix& irred_dist_index, int& nirred_dist, int nirred,
                       const imatrix& irred_atom_index, int nstep, const dmatrix& distortion, bool print,
                       std::ostream* unit) {
  const int block = 3 * nstep;
  const int n = nirred * block;
  // -1 marks a local distortion not yet related to any source.
  dist_index.resize(n, 1, 1, 1, -1);
  dsymm_index.resize(n, 1, 1, 1, 0);
  irred_dist_index.resize(n, 1, 1, 1, 0);
  nirred_dist = 0;

  for (int d = 1; d <= n; ++d) {
    // Already reached from a lower distortion of the same atom.
    if (dist_index(d) != -1) continue;
    ++nirred_dist;
    // irred_dist_index holds global numbers, while dist_index and dsymm_index use local ones.
    irred_dist_index(nirred_dist) = origdist(irred_atom_index, nstep, d);
    const vec3 q = displaced_atom(molecule, distortion, origdist(irred_atom_index, nstep, d), nstep);
    // This is the start of d's block: block 6 with d = 9 gives 7. Only steps of the same unique
    // atom are searched, so an operation moving the atom onto another atom matches nothing.
    const int first = d - (d - 1) % block;
    for (int k = 1; k <= char_table.nsymel; ++k) {
      const vec3 t = mat3_apply(symel_mat(char_table.symel(k)), q);
      // Each image is compared with the displaced atom's position in each step of the block; the
      // other atoms are not compared.
      for (int d2 = first; d2 < first + block; ++d2) {
        if (!coord_equal(displaced_atom(molecule, distortion, origdist(irred_atom_index, nstep, d2), nstep), t,
                         match_tolerance))
          continue;
        // Only the first match counts, assigned or not.
        if (dist_index(d2) == -1) {
          dist_index(d2) = d;
          dsymm_index(d2) = k;
        }
        // Stops at the first position match, so a later equal step in the block is never taken for
        // this operation.
        break;
      }
    }
    // The identity finds d itself unless an earlier distortion of the atom
    // reaches the same position: a step lost in the rounding of a
    // coordinate far outside any molecule.  Such a distortion has no source.
    if (dist_index(d) != d) {
      const int g = origdist(irred_atom_index, nstep, d);
      static const char* const xyz[] = {"x", "y", "z"};
      serror("create_irred_dist", 2,
             "The displaced structures of atom " + std::to_string(atomofdist(nstep, g)) + " along " +
                 xyz[((g - 1) % block) / nstep] + " cannot be told apart:##the step length is lost in the" +
                 " rounding of its coordinates");
    }
  }

  // The table is printed only after every distortion has a source.
  if (print) print_irred_dist(dsymm_index, irred_atom_index, nirred, nirred_dist, dist_index, irred_dist_index, nstep,
                              unit);
}

void print_irred_dist(const imatrix& dsymm_index, const imatrix& irred_atom_index, int nirred, int nirred_dist,
                      const imatrix& dist_index, const imatrix& irred_dist_index, int nstep, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  static const char* const coord_letter[] = {"x", "y", "z"};
  lput(os);
  fput(os, "(' Information about symmetry redundant distortions')");
  fput(os, "(' ----------------------------------------------')");
  fput(os, "('   Total number of distortions')");
  fput(os, "('   for non-redundant atoms            :',i5)", {nirred * 3 * nstep});
  fput(os, "('   Number of non-redundant distortions:',i5)", {nirred_dist});
  lput(os);
  fput(os, "('   List of non-redundant distortions:')");
  std::vector<fitem> items;
  for (int i = 1; i <= nirred_dist; ++i) items.emplace_back(irred_dist_index(i));
  fput(os, "(3X,16i4)", items);
  lput(os);
  fput(os, "('   dist No. | atom | coord. | rel. nonred. dist. | symmetry op.')");
  fput(os, "('   ---------|------|--------|--------------------|-------------')");
  for (int d = 1; d <= dist_index.extent(1); ++d) {
    // dist_index holds a local number; origdist turns it into the global number the table shows,
    // and atomofdist of that gives the source's atom.
    const int source = origdist(irred_atom_index, nstep, dist_index(d));
    const int r = (d - 1) % (3 * nstep);
    const std::string label = step_label(nstep, r % nstep + 1);
    fput(os, "(3X,i7,a3,i5,a3,3x,a2,a1,a3,i18,a2,i11)",
         {origdist(irred_atom_index, nstep, d), "  |", atomofdist(nstep, source), " | ", label,
          coord_letter[r / nstep], " | ", source, " |", dsymm_index(d)});
  }
  lput(os);
}

void destroy_irred_dist(imatrix& dist_index, imatrix& dsymm_index, imatrix& irred_dist_index) {
  dist_index.clear();
  dsymm_index.clear();
  irred_dist_index.clear();
}

void prepare_restart2(int nstep, std::vector<int>& istepfl, const imatrix& irred_dist_index, int natoms,
                      int nirred_dist) {
  if (istepfl.empty()) istepfl.resize(static_cast<std::size_t>(natoms) * nstep * 3);
  // Resets to 1 even for a given array, so only the steps listed below end up 0.
  std::fill(istepfl.begin(), istepfl.end(), 1);
  for (int i = 1; i <= nirred_dist; ++i) {
    const int g = irred_dist_index(i);
    // irred_dist_index holds 1-based global numbers; the guard keeps g - 1 inside istepfl.
    if (g < 1 || static_cast<std::size_t>(g) > istepfl.size())
      serror("prepare_restart2", 2,
             "Step " + std::to_string(g) + " of a symmetry-unique distortion lies beyond the " +
                 std::to_string(istepfl.size()) + " step flags");
    istepfl[static_cast<std::size_t>(g - 1)] = 0;
  }
}

// ---- rebuilding ---------------------------------------------------------------------

void create_red_grad(dmatrix& gradients, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                     const imatrix& irred_atom_index, int nstep, const representation_rec& representation) {
  // 3N, the length of one gradient slot.
  const int ncart = gradients.extent(1);
  std::vector<double> w(static_cast<std::size_t>(ncart));
  for_each_redundant(dist_index, dsymm_index, nirred, irred_atom_index, nstep, [&](int k, slot target, slot source) {
    // rep_carry writes into w, of length 3N, which then replaces the target slot; the source slot
    // is only read.
    rep_carry(representation, k, 1, &gradients(1, source.q, source.s), w.data());
    std::copy(w.begin(), w.end(), &gradients(1, target.q, target.s));
  });
}

void create_red_dip(dmatrix& dipols, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                    const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table) {
  for_each_redundant(dist_index, dsymm_index, nirred, irred_atom_index, nstep, [&](int k, slot target, slot source) {
    const dmatrix r = symel_mat(char_table.symel(k));
    // The source step's dipole is taken as a vector and rotated by the 3x3 matrix of operation k.
    const vec3 mu{dipols(1, source.q, source.s), dipols(2, source.q, source.s), dipols(3, source.q, source.s)};
    const vec3 v = mat3_apply(r, mu);
    for (int c = 1; c <= 3; ++c) dipols(c, target.q, target.s) = v[static_cast<std::size_t>(c - 1)];
  });
}

void create_red_pol(dmatrix& pols, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                    const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table, int ifreq) {
  // Packed order of the symmetric tensor: xx xy xz yy yz zz.
  static constexpr int row[6] = {1, 1, 1, 2, 2, 3};
  static constexpr int col[6] = {1, 2, 3, 2, 3, 3};
  for_each_redundant(dist_index, dsymm_index, nirred, irred_atom_index, nstep, [&](int k, slot target, slot source) {
    // Both triangles are filled from the six packed values, so the rotation sees the full
    // symmetric tensor.
    dmatrix t(3, 3);
    for (int p = 0; p < 6; ++p) {
      const double v = pols(p + 1, source.q, source.s, ifreq);
      t(row[p], col[p]) = v;
      t(col[p], row[p]) = v;
    }
    const dmatrix u = rotate_tensor(symel_mat(char_table.symel(k)), t);
    // Only the packed upper triangle is written back; components 7 and 8 of the target slot are
    // not touched.
    for (int p = 0; p < 6; ++p) pols(p + 1, target.q, target.s, ifreq) = u(row[p], col[p]);
  });
}

void create_red_gten(dmatrix& gten, const imatrix& dist_index, const imatrix& dsymm_index, int nirred,
                     const imatrix& irred_atom_index, int nstep, const char_table_rec& char_table, int ifreq) {
  for_each_redundant(dist_index, dsymm_index, nirred, irred_atom_index, nstep, [&](int k, slot target, slot source) {
    dmatrix g(3, 3);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) g(i, j) = gten(3 * (i - 1) + j, source.q, source.s, ifreq);
    const dmatrix u = rotate_tensor(symel_mat(char_table.symel(k)), g);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) gten(3 * (i - 1) + j, target.q, target.s, ifreq) = u(i, j);
  });
}

}  // namespace qvk
