// Polarizability derivatives against a bond-polarizability model: slopes
// times 0.28002851810950685 per laser-frequency slice, completion from the
// unique atoms, packing, the sign pattern of a two-fold rotation, an atom at
// an inversion centre, and the projection onto modes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/qvk_polar.h"
#include "fd_models.h"

namespace qvk {
namespace {

using namespace ndtest;

constexpr double ang2 = 0.28002851810950685;  // bohr^2 -> Angstrom^2

struct pol_case {
  const char* name;
  molecule_t (*make)();
  const char* pg;
};
void PrintTo(const pol_case& c, std::ostream* os) { *os << c.name; }

class PolarDerivatives : public ::testing::TestWithParam<pol_case> {};

// pols(8, n, nd, nf) from one model per laser frequency; components 7 and 8
// hold garbage, which must never be read.
dmatrix pols_of(const std::vector<double>& x0, int nd, double h, const std::vector<model>& per_freq,
                const std::vector<bool>* computed) {
  const int n = static_cast<int>(x0.size()), nf = static_cast<int>(per_freq.size());
  dmatrix pols(8, n, nd, nf);
  for (int f = 1; f <= nf; ++f) {
    const model with_junk = [&](const std::vector<double>& x) {
      std::vector<double> a = per_freq[f - 1](x);
      a.push_back(1e3);
      a.push_back(-1e3);
      return a;
    };
    const dmatrix slice = per_step(x0, nd, h, 8, with_junk, computed);
    std::copy_n(slice.data(), slice.size(), pols.col(1, 1, f));
  }
  return pols;
}

dmatrix polar_derivatives(const symmetry_objects& sym, const dmatrix& pols, const dmatrix& distortion,
                          std::string& printed) {
  const int n = pols.extent(2), nf = pols.extent(4);
  dmatrix polar_dxyz(6, n, nf);
  testing::internal::CaptureStdout();
  for (int f = 1; f <= nf; ++f) {
    create_polar_dxyz(polar_dxyz, pols, distortion, f);
    expand_polar(polar_dxyz, sym.rep, sym.symm_index, sym.ct, f);
    symm_polar(polar_dxyz, sym.rep, sym.ct, f);
  }
  printed += testing::internal::GetCapturedStdout();
  return polar_dxyz;
}

// Linear in the coordinates, one model per laser frequency (the second the
// derivative of the bond model at a 10 % larger molecule, same symmetry):
// each slice holds its slopes times 0.28002851810950685, from the unique
// atoms' steps as from all, for every stencil, with no warning.
TEST_P(PolarDerivatives, LinearModelGivesSlopesInAngstrom) {
  const molecule_t m = GetParam().make();
  const symmetry_objects sym = make_symmetry(m, GetParam().pg);
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  const std::vector<double> x0 = coords(m);
  std::vector<double> x1 = x0;
  for (double& v : x1) v *= 1.1;
  const int n = static_cast<int>(x0.size());
  const dmatrix jac[2] = {polarizability_jacobian(m, x0), polarizability_jacobian(m, x1)};
  const std::vector<double> a0 = polarizability(m, x0);
  const std::vector<model> models = {[&](const std::vector<double>& x) { return linear(a0, jac[0], x0, x); },
                                     [&](const std::vector<double>& x) { return linear(a0, jac[1], x0, x); }};
  for (int nd : {2, 4, 6}) {
    std::string printed;
    const dmatrix from_unique = polar_derivatives(sym, pols_of(x0, nd, 0.01, models, &unique), steps_of(n, 0.01), printed);
    const dmatrix from_all = polar_derivatives(sym, pols_of(x0, nd, 0.01, models, nullptr), steps_of(n, 0.01), printed);
    EXPECT_EQ(printed.find("average error"), std::string::npos) << printed;
    EXPECT_LT(max_abs_diff(from_unique, from_all), 1e-9) << "nd " << nd;
    for (int f = 1; f <= 2; ++f)
      for (int k = 1; k <= n; ++k)
        for (int c = 1; c <= 6; ++c)
          EXPECT_NEAR(from_unique(c, k, f), jac[f - 1](c, k) * ang2, 1e-9) << "nd " << nd << " f " << f;
  }
}

// The non-linear bond polarizabilities: the 7-point stencil converges on the
// analytic derivative (a check of the model's derivative as well).
TEST_P(PolarDerivatives, NonlinearModelConverges) {
  const molecule_t m = GetParam().make();
  const symmetry_objects sym = make_symmetry(m, GetParam().pg);
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  const std::vector<double> x0 = coords(m);
  const std::vector<model> models = {[&](const std::vector<double>& x) { return polarizability(m, x); }};
  std::string printed;
  const dmatrix d =
      polar_derivatives(sym, pols_of(x0, 6, 0.01, models, &unique), steps_of(static_cast<int>(x0.size()), 0.01), printed);
  EXPECT_EQ(printed.find("average error"), std::string::npos) << printed;
  const dmatrix jac = polarizability_jacobian(m, x0);
  for (int k = 1; k <= jac.extent(2); ++k)
    for (int c = 1; c <= 6; ++c) EXPECT_NEAR(d(c, k, 1), jac(c, k) * ang2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Molecules, PolarDerivatives,
                         ::testing::Values(pol_case{"ammonia", ammonia, "c3v"}, pol_case{"methane", methane, "td "}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the operations on single columns -----------------------------------------------------------

// C1: the packed column (1, ..., 6) comes back as it was, nothing printed.
TEST(ExpandPolar, IdentityKeepsThePacking) {
  const molecule_t m{atom("H", 0.1, 0.2, 0.3)};
  const symmetry_objects sym = make_symmetry(m, "c1 ");
  dmatrix p(6, 3);
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 6; ++c) p(c, k) = c + 10.0 * (k - 1);
  const dmatrix before = p;
  testing::internal::CaptureStdout();
  expand_polar(p, sym.rep, sym.symm_index, sym.ct);
  symm_polar(p, sym.rep, sym.ct);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(p, before);
}

// cz2_1 (M = diag(-1, -1, 1)) maps atom 1 onto atom 2: atom 2's columns along
// x and y are atom 1's with xx, xy, yy, zz negated, along z with xz, yz
// negated.  Slice 2 is worked on, slice 1 left alone.
TEST(ExpandPolar, TwoFoldRotationSignPattern) {
  const molecule_t m{atom("H", 1.0, 0.5, 0.3), atom("H", -1.0, -0.5, 0.3)};
  const symmetry_objects sym = make_symmetry(m, "c2 ");
  ASSERT_EQ(sym.symm_index(2), 2);
  dmatrix p(6, 6, 2, 1, 50.0);
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 6; ++c) p(c, k, 2) = c + 10.0 * k;
  expand_polar(p, sym.rep, sym.symm_index, sym.ct, 2);
  const double flip_xy[6] = {-1, -1, 1, -1, 1, -1}, flip_z[6] = {1, 1, -1, 1, -1, 1};
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 6; ++c) {
      EXPECT_EQ(p(c, k, 2), c + 10.0 * k);
      EXPECT_EQ(p(c, 3 + k, 2), (k < 3 ? flip_xy : flip_z)[c - 1] * (c + 10.0 * k)) << c << " " << k;
      EXPECT_EQ(p(c, k, 1), 50.0);
    }
}

// An atom at an inversion centre: the inversion turns the tensor into itself
// and the displacement into its negative, so the average is 0; the columns of
// the other atoms are averaged with their partners' images.
TEST(SymmPolar, AtomAtInversionCentreGetsZero) {
  const molecule_t m{atom("C", 0, 0, 0), atom("H", 0.3, 0.4, 1.2), atom("H", -0.3, -0.4, -1.2)};
  const symmetry_objects sym = make_symmetry(m, "ci ");
  dmatrix p(6, 9);
  for (int k = 1; k <= 9; ++k)
    for (int c = 1; c <= 6; ++c) p(c, k) = std::sin(1.3 * c + 0.7 * k);
  const dmatrix before = p;
  testing::internal::CaptureStdout();
  symm_polar(p, sym.rep, sym.ct);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("average error"), std::string::npos);
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 6; ++c) EXPECT_NEAR(p(c, k), 0.0, 1e-15);
  for (int k = 4; k <= 6; ++k)  // atom 2 and its partner atom 3 under the inversion
    for (int c = 1; c <= 6; ++c) EXPECT_NEAR(p(c, k), 0.5 * (before(c, k) - before(c, k + 3)), 1e-15);
}

// ---- along normal modes ---------------------------------------------------------------------------

TEST(PolarAlongModes, CartesianAndIntensitiesOnly) {
  molecule_t m{atom("H", 0, 0, 0), atom("H", 1, 0, 0)};
  m[0].mass = 4.0;
  m[1].mass = 9.0;
  dmatrix p(6, 6, 2);
  for (int c = 1; c <= 6; ++c)
    for (int k = 1; k <= 6; ++k) p(c, k, 2) = c - 0.1 * k;
  dmatrix modes(6, 2);
  modes(4, 1) = 1.0;
  modes(1, 2) = 0.6;
  modes(5, 2) = 0.8;
  dmatrix dq(6, 2, 2, 1, 7.0);
  create_polar_dq(p, modes, m, dq, 2);
  for (int c = 1; c <= 6; ++c) {
    EXPECT_NEAR(dq(c, 1, 2), p(c, 4, 2) / 3.0, 1e-15);
    EXPECT_NEAR(dq(c, 2, 2), 0.6 * p(c, 1, 2) / 2.0 + 0.8 * p(c, 5, 2) / 3.0, 1e-15);
    EXPECT_EQ(dq(c, 1, 1), 7.0);
  }

  // Intensities-only, laser frequency 2: slopes along the modes times the
  // unit factor over the square roots of the reduced masses 9 and
  // 1 / (0.36 / 4 + 0.64 / 9).
  dmatrix normmodes(6, 6);
  normmodes(1, 4) = 1.0;
  normmodes(2, 1) = 0.6;
  normmodes(2, 5) = 0.8;
  const double mu2 = 1.0 / (0.36 / 4.0 + 0.64 / 9.0);
  for (int numderiv = 1; numderiv <= 3; ++numderiv) {
    const int nd = 2 * numderiv;
    dmatrix pol(8, 2, nd, 2, 99.0);
    for (int c = 1; c <= 6; ++c)
      for (int q = 1; q <= 2; ++q)
        for (int s = 1; s <= nd; ++s) pol(c, q, s, 2) = 5.0 + (c * q - 3.5) * step_factor(nd, s) * 0.01;
    dmatrix dqi(6, 2, 2, 1, 7.0);
    create_polar_dq_intonly(dqi, pol, 2, normmodes, 0.01, numderiv, 2, m, 2);
    for (int c = 1; c <= 6; ++c) {
      EXPECT_NEAR(dqi(c, 1, 2), (c - 3.5) * ang2 / 3.0, 1e-12) << numderiv;
      EXPECT_NEAR(dqi(c, 2, 2), (2 * c - 3.5) * ang2 / std::sqrt(mu2), 1e-12) << numderiv;
      EXPECT_EQ(dqi(c, 1, 1), 7.0);
    }
  }
}

TEST(PrintPolar, TwoLinesPerCoordinate) {
  const auto file = std::filesystem::temp_directory_path() / ("qvk_nd_pol_" + std::to_string(::getpid()));
  dmatrix p(6, 1);
  for (int c = 1; c <= 6; ++c) p(c, 1) = c;
  print_polar_dxyz(p, file.string());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(file);
  EXPECT_EQ(text.str(),
            " cartesian polarizability derivatives\n"
            "  0.1000000000D+01  0.2000000000D+01  0.3000000000D+01\n"
            "  0.4000000000D+01  0.5000000000D+01  0.6000000000D+01\n");
}

TEST(PolarDeathTest, FatalCases) {
  molecule_t m{atom("H", 0, 0, 0)};
  const dmatrix pols5(8, 3, 5), pols2(8, 3, 2), normmodes(3, 3);
  dmatrix p(6, 3), p8(8, 3), dqi(6, 1);
  EXPECT_EXIT((to_stderr(), create_polar_dxyz(p, pols5, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "module create_polar_dxyz +\\*\\*\\*.*Wrong ctrl%numderiv value!");
  EXPECT_EXIT((to_stderr(), create_polar_dq_intonly(dqi, pols2, 1, normmodes, 0.01, 0, 1, m)),
              ::testing::ExitedWithCode(1), "module create_polar_dq_intonly +\\*\\*\\*.*Wrong ctrl%numderiv value!");
  // The shape is settled: six rows, xx xy xz yy yz zz.
  EXPECT_EXIT((to_stderr(), create_polar_dxyz(p8, pols2, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "polar_dxyz must have 6 rows");
}

}  // namespace
}  // namespace qvk
