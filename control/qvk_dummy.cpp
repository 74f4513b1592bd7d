// qvk_dummy: removal of dummy atoms (see the header).
#include "control/qvk_dummy.h"

#include <cstddef>
#include <string>
#include <utility>

#include "foundation/qvk_error.h"

namespace qvk {

namespace {

bool is_dummy(const atom_rec& atom) { return atom.symbol == "Q"; }

[[noreturn]] void bad_shape(const std::string& name) {
  serror("rm_dummies", 2,
         "The restart array " + name + " does not match the molecule##(its extents differ from the number of atoms, "
         "steps or laser frequencies)");
  qvk_stop(1);  // serror ends the program at level 2
}

// kept[i - 1]: the new number of input atom i, 0 for a dummy atom.
struct atom_map {
  std::vector<int> kept;
  int m = 0;
};

// Copies an array (ncomp, 3N, rest...) into (ncomp, 3M, rest...), moving the
// three coordinates of every kept atom i to those of its new number j.  When
// `both` is set the component dimension is a coordinate dimension as well
// (gradients).
void reduce(dmatrix& a, const atom_map& map, bool both) {
  const int ncomp_old = a.extent(1);
  const int ncomp_new = both ? 3 * map.m : ncomp_old;
  const int n3 = a.extent(3);
  const int n4 = a.extent(4);
  dmatrix b(ncomp_new, 3 * map.m, n3, n4);
  const int n = static_cast<int>(map.kept.size());
  for (int l = 1; l <= n4; ++l)
    for (int s = 1; s <= n3; ++s)
      for (int i = 1; i <= n; ++i) {
        const int j = map.kept[static_cast<std::size_t>(i - 1)];
        if (j == 0) continue;
        for (int x = 1; x <= 3; ++x) {
          const int q_old = 3 * (i - 1) + x;
          const int q_new = 3 * (j - 1) + x;
          if (!both) {
            for (int c = 1; c <= ncomp_old; ++c) b(c, q_new, s, l) = a(c, q_old, s, l);
            continue;
          }
          for (int i2 = 1; i2 <= n; ++i2) {
            const int k = map.kept[static_cast<std::size_t>(i2 - 1)];
            if (k == 0) continue;
            for (int y = 1; y <= 3; ++y) b(3 * (k - 1) + y, q_new, s, l) = a(3 * (i2 - 1) + y, q_old, s, l);
          }
        }
      }
  a = std::move(b);
}

// Step entries of every kept atom: 3 x nd consecutive entries per atom.
template <class T>
void reduce_steps(std::vector<T>& v, const atom_map& map, int nstep) {
  const std::size_t per_atom = 3 * static_cast<std::size_t>(nstep);
  std::vector<T> w(per_atom * static_cast<std::size_t>(map.m));
  for (std::size_t i = 0; i < map.kept.size(); ++i) {
    const int j = map.kept[i];
    if (j == 0) continue;
    for (std::size_t e = 0; e < per_atom; ++e) w[static_cast<std::size_t>(j - 1) * per_atom + e] = v[i * per_atom + e];
  }
  v = std::move(w);
}

void check_shape(const dmatrix& a, const std::string& name, int n1, int n2, int n3, int n4) {
  if (a.empty()) return;
  if (a.extent(1) != n1 || a.extent(2) != n2 || a.extent(3) != n3 || a.extent(4) != n4) bad_shape(name);
}

template <class T>
void check_length(const std::vector<T>& v, const std::string& name, std::size_t n) {
  if (!v.empty() && v.size() != n) bad_shape(name);
}

}  // namespace

void rm_dummies(molecule_t& molecule, dmatrix& gradients, dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao,
                dmatrix& gtenao, dmatrix& aten, std::vector<std::string>& nvmach, std::vector<int>& istepfl, int nstep,
                bool raman, bool vroa, int ndynfreq) {
  const int n = static_cast<int>(molecule.size());
  const int ncart = 3 * n;
  const bool with_pols = raman || vroa;

  // Every array is checked before anything is changed.
  check_shape(gradients, "gradients", ncart, ncart, nstep, 1);
  check_shape(dipols, "dipols", 3, ncart, nstep, 1);
  if (with_pols) check_shape(pols, "pols", 8, ncart, nstep, ndynfreq);
  if (vroa) {
    check_shape(gtenlao, "gtenlao", 9, ncart, nstep, ndynfreq);
    check_shape(gtenao, "gtenao", 9, ncart, nstep, ndynfreq);
    check_shape(aten, "aten", 27, ncart, nstep, ndynfreq);
  }
  const std::size_t nsteps = static_cast<std::size_t>(ncart) * static_cast<std::size_t>(nstep);
  check_length(istepfl, "istepfl", nsteps);
  check_length(nvmach, "nvmach", nsteps);

  atom_map map;
  map.kept.resize(static_cast<std::size_t>(n), 0);
  molecule_t molecule2;
  for (int i = 1; i <= n; ++i) {
    const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
    if (is_dummy(atom)) continue;
    map.kept[static_cast<std::size_t>(i - 1)] = ++map.m;
    molecule2.push_back(atom);
  }

  if (!istepfl.empty()) reduce_steps(istepfl, map, nstep);
  if (!nvmach.empty()) reduce_steps(nvmach, map, nstep);
  if (!dipols.empty()) reduce(dipols, map, false);
  if (!gradients.empty()) reduce(gradients, map, true);
  if (with_pols && !pols.empty()) reduce(pols, map, false);
  if (vroa) {
    if (!gtenlao.empty()) reduce(gtenlao, map, false);
    if (!gtenao.empty()) reduce(gtenao, map, false);
    if (!aten.empty()) reduce(aten, map, false);
  }
  molecule = std::move(molecule2);
}

}  // namespace qvk
