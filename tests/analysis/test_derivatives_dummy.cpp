// Dummy atoms: per-step data laid out over a structure with a dummy atom
// ("Q", steps and gradient components of its own) give, once the dummy is
// removed, exactly the Hessian, dipole and polarizability derivatives of the
// same molecule without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/qvk_dipol.h"
#include "analysis/qvk_hessian.h"
#include "analysis/qvk_polar.h"
#include "control/qvk_dummy.h"
#include "fd_models.h"

namespace qvk {
namespace {

using namespace ndtest;

struct derivatives {
  dmatrix hessian, dipol_dxyz, polar_dxyz;
};

// The per-step arrays of `m` from the cubic field, the bond dipoles and the
// bond polarizabilities; the dummy's own steps hold garbage.
void per_step_data(const molecule_t& m, int nd, double h, dmatrix& gradients, dmatrix& dipols, dmatrix& pols) {
  const std::vector<double> x0 = coords(m);
  std::vector<bool> real;
  for (const auto& a : m) real.push_back(!dummy(a));
  gradients = per_step(x0, nd, h, static_cast<int>(x0.size()),
                       [&](const std::vector<double>& x) { return field_gradient(m, x, true); }, &real);
  dipols = per_step(x0, nd, h, 3, [&](const std::vector<double>& x) { return dipole(m, x); }, &real);
  pols = per_step(x0, nd, h, 8, [&](const std::vector<double>& x) { return polarizability(m, x); }, &real);
}

derivatives analyse(const molecule_t& m, const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols,
                    double h) {
  const symmetry_objects sym = make_symmetry(m, "c3v");
  const int n = 3 * static_cast<int>(m.size());
  derivatives d;
  create_hessian_xyz(d.hessian, gradients, steps_of(n, h));
  expand_hessian(d.hessian, sym.rep, sym.symm_index);
  symmetrize_hessian(d.hessian, sym.rep);
  create_dipol_dxyz(d.dipol_dxyz, dipols, steps_of(n, h));
  expand_dipol(d.dipol_dxyz, sym.rep, sym.symm_index, sym.ct);
  symm_dipol(d.dipol_dxyz, sym.rep, sym.ct);
  d.polar_dxyz.resize(6, n);
  create_polar_dxyz(d.polar_dxyz, pols, steps_of(n, h));
  expand_polar(d.polar_dxyz, sym.rep, sym.symm_index, sym.ct);
  symm_polar(d.polar_dxyz, sym.rep, sym.ct);
  return d;
}

TEST(DummyAtoms, DerivativesEqualThoseWithoutTheDummy) {
  const int nd = 4;
  const double h = 0.01;
  const molecule_t plain = ammonia();
  dmatrix g0, d0, p0;
  per_step_data(plain, nd, h, g0, d0, p0);
  const derivatives expected = analyse(plain, g0, d0, p0, h);

  // A dummy on the C3 axis between the first two atoms of the input.
  molecule_t with_dummy = plain;
  with_dummy.insert(with_dummy.begin() + 1, atom("Q", 0.0, 0.0, 1.5));
  dmatrix g, d, p, gtenlao, gtenao, aten;
  per_step_data(with_dummy, nd, h, g, d, p);
  const int n_in = 3 * static_cast<int>(with_dummy.size());
  std::vector<std::string> nvmach(static_cast<std::size_t>(n_in * nd), "node");
  std::vector<int> istepfl(static_cast<std::size_t>(n_in * nd), 1);
  dmatrix pols4(8, n_in, nd, 1);
  std::copy_n(p.data(), p.size(), pols4.data());
  rm_dummies(with_dummy, g, d, pols4, gtenlao, gtenao, aten, nvmach, istepfl, nd, true, false, 1);
  ASSERT_EQ(with_dummy.size(), plain.size());

  const derivatives got = analyse(with_dummy, g, d, pols4, h);
  EXPECT_LT(max_abs_diff(got.hessian, expected.hessian), 1e-12);
  EXPECT_LT(max_abs_diff(got.dipol_dxyz, expected.dipol_dxyz), 1e-12);
  EXPECT_LT(max_abs_diff(got.polar_dxyz, expected.polar_dxyz), 1e-12);
  EXPECT_EQ(got.hessian.extent(1), 12);
}

}  // namespace
}  // namespace qvk
