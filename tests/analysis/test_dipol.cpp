// Dipole derivatives against analytic dipoles: point charges (the derivative
// of atom a is q_a I), anisotropic bond dipoles (exposes the turning of the
// derivative blocks by the operations), completion from the unique atoms,
// the sign pattern of a two-fold rotation, and the projection onto modes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/qvk_dipol.h"
#include "fd_models.h"

namespace qvk {
namespace {

using namespace ndtest;

struct dip_case {
  const char* name;
  molecule_t (*make)();
  const char* pg;
};
void PrintTo(const dip_case& c, std::ostream* os) { *os << c.name; }

class DipoleDerivatives : public ::testing::TestWithParam<dip_case> {};

// create -> expand -> symm on per-step dipoles of `f`, from the unique atoms'
// steps only (the rest garbage) or from all steps.
dmatrix dipole_derivatives(const molecule_t& m, const symmetry_objects& sym, int nd, double h, const model& f,
                           bool only_unique, std::string& printed) {
  const std::vector<double> x0 = coords(m);
  const int n = static_cast<int>(x0.size());
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  dmatrix d;
  testing::internal::CaptureStdout();
  create_dipol_dxyz(d, per_step(x0, nd, h, 3, f, only_unique ? &unique : nullptr), steps_of(n, h));
  expand_dipol(d, sym.rep, sym.symm_index, sym.ct);
  symm_dipol(d, sym.rep, sym.ct);
  printed += testing::internal::GetCapturedStdout();
  return d;
}

// Point charges: the block of atom a is q_a I, from the unique atoms alone.
TEST_P(DipoleDerivatives, PointChargesGiveChargeTimesUnit) {
  const molecule_t m = GetParam().make();
  const symmetry_objects sym = make_symmetry(m, GetParam().pg);
  const model f = [&](const std::vector<double>& x) { return dipole(m, x, false); };
  for (int nd : {2, 4, 6}) {
    std::string printed;
    const dmatrix d = dipole_derivatives(m, sym, nd, 0.01, f, true, printed);
    EXPECT_EQ(printed.find("average error"), std::string::npos) << printed;
    for (std::size_t a = 0; a < m.size(); ++a)
      for (int c = 1; c <= 3; ++c)
        for (int b = 1; b <= 3; ++b)
          EXPECT_NEAR(d(c, static_cast<int>(3 * a) + b), c == b ? charge(m[a]) : 0.0, 1e-8)
              << "nd " << nd << " atom " << a + 1;
  }
}

// A dipole linear in the coordinates with anisotropic blocks (bond dipoles
// J = phi' d u^T + phi I): every stencil returns J exactly, and the unique
// atoms' steps give the same derivatives as all steps, without warnings.
TEST_P(DipoleDerivatives, LinearBondDipolesFromUniqueAtomsEqualCompleteData) {
  const molecule_t m = GetParam().make();
  const symmetry_objects sym = make_symmetry(m, GetParam().pg);
  const std::vector<double> x0 = coords(m);
  const dmatrix jac = dipole_jacobian(m, x0);
  const std::vector<double> mu0 = dipole(m, x0);
  const model f = [&](const std::vector<double>& x) { return linear(mu0, jac, x0, x); };
  for (int nd : {2, 4, 6}) {
    std::string printed;
    const dmatrix from_unique = dipole_derivatives(m, sym, nd, 0.01, f, true, printed);
    const dmatrix from_all = dipole_derivatives(m, sym, nd, 0.01, f, false, printed);
    EXPECT_EQ(printed.find("average error"), std::string::npos) << printed;
    EXPECT_LT(max_abs_diff(from_unique, jac), 1e-9) << "nd " << nd;
    EXPECT_LT(max_abs_diff(from_unique, from_all), 1e-9) << "nd " << nd;
  }
}

// The non-linear bond dipoles themselves: the 7-point stencil converges on
// the analytic derivative (a check of the model's derivative as well).
TEST_P(DipoleDerivatives, NonlinearBondDipolesConverge) {
  const molecule_t m = GetParam().make();
  const symmetry_objects sym = make_symmetry(m, GetParam().pg);
  const model f = [&](const std::vector<double>& x) { return dipole(m, x); };
  std::string printed;
  const dmatrix d = dipole_derivatives(m, sym, 6, 0.01, f, true, printed);
  EXPECT_EQ(printed.find("average error"), std::string::npos) << printed;
  EXPECT_LT(max_abs_diff(d, dipole_jacobian(m, coords(m))), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Molecules, DipoleDerivatives,
                         ::testing::Values(dip_case{"ammonia", ammonia, "c3v"}, dip_case{"methane", methane, "td "}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two atoms exchanged by cz2_1 (M = diag(-1, -1, 1)): atom 2's block is
// atom 1's with (x, z), (y, z), (z, x), (z, y) negated; its raw columns are
// never read.  The completed array is invariant, so symm_dipol keeps it.
TEST(ExpandDipol, TwoFoldRotationSignPattern) {
  const molecule_t m{atom("H", 1.0, 0.5, 0.3), atom("H", -1.0, -0.5, 0.3)};
  const symmetry_objects sym = make_symmetry(m, "c2 ");
  ASSERT_EQ(sym.symm_index(2), 2);
  dmatrix d(3, 6, 1, 1, 100.0);
  for (int c = 1; c <= 3; ++c)
    for (int k = 1; k <= 3; ++k) d(c, k) = 3 * (c - 1) + k;
  expand_dipol(d, sym.rep, sym.symm_index, sym.ct);
  const double expected[3][3] = {{1, 2, -3}, {4, 5, -6}, {-7, -8, 9}};
  for (int c = 1; c <= 3; ++c)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(d(c, k), 3 * (c - 1) + k);
      EXPECT_EQ(d(c, 3 + k), expected[c - 1][k - 1]) << c << " " << k;
    }
  const dmatrix before = d;
  testing::internal::CaptureStdout();
  symm_dipol(d, sym.rep, sym.ct);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_LT(max_abs_diff(d, before), 1e-15);

  // Not invariant: atom 2's x column (1, 4, -7) tripled.  Under cz2_1 the
  // image differs from the input by 2 (1, 4, 7) in magnitude in atom 1's and
  // in atom 2's x column, 48 in all, 48 / 18 = 2.6667 per element.
  for (int c = 1; c <= 3; ++c) d(c, 4) *= 3.0;
  testing::internal::CaptureStdout();
  symm_dipol(d, sym.rep, sym.ct);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING! from module symm_dipol"), std::string::npos) << out;
  EXPECT_NE(out.find("*** average error =   2.6667 for s =   2 ***"), std::string::npos) << out;
}

// ---- along normal modes ---------------------------------------------------------------------------

// Atoms of mass 4 and 9; mode 1 moves atom 2 along x alone, mode 2 is 0.6 on
// atom 1 x and 0.8 on atom 2 y (mass-weighted).
TEST(DipoleAlongModes, CartesianDerivativesTimesInverseRootMass) {
  molecule_t m{atom("H", 0, 0, 0), atom("H", 1, 0, 0)};
  m[0].mass = 4.0;
  m[1].mass = 9.0;
  dmatrix d(3, 6);
  for (int c = 1; c <= 3; ++c)
    for (int k = 1; k <= 6; ++k) d(c, k) = c + 0.1 * k;
  dmatrix modes(6, 2);
  modes(4, 1) = 1.0;
  modes(1, 2) = 0.6;
  modes(5, 2) = 0.8;
  dmatrix dq;
  create_dipol_dq(d, modes, m, dq);
  ASSERT_EQ(dq.extent(2), 2);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NEAR(dq(c, 1), d(c, 4) / 3.0, 1e-15);
    EXPECT_NEAR(dq(c, 2), 0.6 * d(c, 1) / 2.0 + 0.8 * d(c, 5) / 3.0, 1e-15);
  }
}

// Intensities-only: the stencil over cstep along each mode, divided by the
// square root of the reduced mass 1 / sum_k L_k^2 / m_k: 9 for mode 1,
// 1 / (0.36 / 4 + 0.64 / 9) for mode 2.
TEST(DipoleAlongModes, IntensitiesOnlyUsesTheReducedMass) {
  molecule_t m{atom("H", 0, 0, 0), atom("H", 1, 0, 0)};
  m[0].mass = 4.0;
  m[1].mass = 9.0;
  dmatrix normmodes(6, 6);
  normmodes(1, 4) = 1.0;
  normmodes(2, 1) = 0.6;
  normmodes(2, 5) = 0.8;
  for (int numderiv = 1; numderiv <= 3; ++numderiv) {
    const int nd = 2 * numderiv;
    dmatrix dip(3, 2, nd);
    const double slope[3][2] = {{1.5, -2.0}, {0.25, 3.0}, {-0.75, 0.5}};
    for (int c = 1; c <= 3; ++c)
      for (int q = 1; q <= 2; ++q)
        for (int s = 1; s <= nd; ++s) dip(c, q, s) = 0.3 + slope[c - 1][q - 1] * step_factor(nd, s) * 0.02;
    dmatrix dqi(3, 2);
    create_dipol_dq_intonly(dqi, dip, 2, normmodes, 0.02, numderiv, 2, m);
    const double mu2 = 1.0 / (0.36 / 4.0 + 0.64 / 9.0);
    for (int c = 1; c <= 3; ++c) {
      EXPECT_NEAR(dqi(c, 1), slope[c - 1][0] / 3.0, 1e-12) << numderiv;
      EXPECT_NEAR(dqi(c, 2), slope[c - 1][1] / std::sqrt(mu2), 1e-12) << numderiv;
    }
  }
}

TEST(PrintDipol, OneLinePerCoordinate) {
  const auto file = std::filesystem::temp_directory_path() / ("qvk_nd_dip_" + std::to_string(::getpid()));
  dmatrix d(3, 2);
  d(1, 1) = 1.0;
  d(2, 1) = -0.5;
  d(3, 1) = 0.0;
  d(1, 2) = 123.25;
  d(2, 2) = 1e-3;
  d(3, 2) = -2.0;
  print_dipol_dxyz(d, file.string());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(file);
  EXPECT_EQ(text.str(),
            " cartesian dipole moment derivatives\n"
            "  0.1000000000D+01 -0.5000000000D+00  0.0000000000D+00\n"
            "  0.1232500000D+03  0.1000000000D-02 -0.2000000000D+01\n");
}

TEST(DipoleDeathTest, WrongStepCountsAreFatal) {
  molecule_t m{atom("H", 0, 0, 0)};
  const dmatrix dip3(3, 3, 3), normmodes(3, 3);
  dmatrix d, dqi(3, 1);
  EXPECT_EXIT((to_stderr(), create_dipol_dxyz(d, dip3, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "module create_dipol_dxyz +\\*\\*\\*.*Wrong ctrl%numderiv value!");
  EXPECT_EXIT((to_stderr(), create_dipol_dq_intonly(dqi, dip3, 1, normmodes, 0.01, 4, 1, m)),
              ::testing::ExitedWithCode(1), "module create_dipol_dq_intonly +\\*\\*\\*.*Wrong ctrl%numderiv value!");
}

}  // namespace
}  // namespace qvk
