// Optical-activity tensor derivatives: against the fixture generator's
// analytic G' and A models (linear in the coordinates, so the differences
// give its slopes), completion of G' from the unique atoms of a C2
// molecule, the stencils on polynomials, the projection onto modes, and the
// intensities-only route reproducing the full analysis and its tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_vroa.h"
#include "control/restart_test_util.h"
#include "fd_models.h"
#include "roa_textbook.h"

namespace qvk {
namespace {

using namespace ndtest;

// |got - want| <= tol (1 + |want|) everywhere; the largest excess, 0 when all hold.
double worst(const dmatrix& got, const dmatrix& want, double tol) {
  if (got.size() != want.size()) return INFINITY;
  double w = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i)
    w = std::max(w, std::abs(got.vec()[i] - want.vec()[i]) - tol * (1.0 + std::abs(want.vec()[i])));
  return w;
}

class RoaGenerator : public test::TempDirTest {
 protected:
  std::map<std::string, rsttest::truth_entry> fixture(const std::string& sub, std::vector<std::string> args) {
    const std::string d = (dir_ / sub).string();
    EXPECT_TRUE(rsttest::qvkfix(d, args)) << "qvkfix.py failed";
    return rsttest::read_truth(d + "/qvkfix_truth.txt");
  }
};

// The generator's G' (both variants) and A are linear in the coordinates:
// every stencil gives its slopes, per laser frequency, 9 and 27 components alike.
TEST_F(RoaGenerator, CartesianDerivativesAreTheModelSlopes) {
  QVK_REQUIRE_NUMPY();
  for (int numderiv : {1, 2, 3}) {
    const auto t = fixture("h2o2_" + std::to_string(numderiv),
                           {"--molecule", "h2o2", "--symmetry", "c1", "--progno", "2", "--vroaew", "2", "--dynfreq",
                            "0.0773", "0.0856", "--numderiv", std::to_string(numderiv), "--cstep", "0.02"});
    const int nvar = t.at("nvar").value(), nf = t.at("nf").value();
    ASSERT_EQ(nf, 2);
    ASSERT_EQ(t.at("nd").value(), 2 * numderiv);
    const dmatrix distortion = steps_of(nvar, 0.02);
    for (const char* name : {"gtenlao", "gtenao", "aten"}) {
      const dmatrix per_step = t.at(name).array();
      const dmatrix want = t.at(std::string(name) + "_deriv").array();
      dmatrix d(per_step.extent(1), nvar, nf, 1, 1e300);  // garbage: every element must be set
      for (int f = 1; f <= nf; ++f) create_aten_dxyz(d, per_step, distortion, f);
      EXPECT_EQ(worst(d, want, 2e-8), 0.0) << name << ", numderiv " << numderiv;
      double largest = 0;
      for (double v : want.vec()) largest = std::max(largest, std::abs(v));
      EXPECT_GT(largest, 1e-3) << name;  // a model worth testing against
    }
  }
}

// G' of a C2 molecule from the steps of its unique atoms only (the others
// garbage): completion and group average restore the model's slopes, without
// a warning (a proper rotation turns an axial tensor like a polar one).
TEST_F(RoaGenerator, CompletionFromUniqueAtomsInC2) {
  QVK_REQUIRE_NUMPY();
  const auto full = fixture("c2_full", {"--molecule", "h2o2", "--progno", "2", "--vroaew", "1"});
  const dmatrix xyz = full.at("coords").array();
  molecule_t m;
  for (int a = 1; a <= xyz.extent(2); ++a) {
    atom_rec r;
    r.symbol = a <= 2 ? "O" : "H";
    r.nucl_charge = a <= 2 ? 8 : 1;
    r.mass = a <= 2 ? 15.9949146221 : 1.007825032;
    r.cartcoord = {xyz(1, a), xyz(2, a), xyz(3, a)};
    m.push_back(r);
  }
  const symmetry_objects sym = make_symmetry(m, "c2 ");
  ASSERT_EQ(sym.ct.nsymel, 2);
  std::string unique;
  for (int a = 1; a <= static_cast<int>(m.size()); ++a)
    if (sym.symm_index(a) == 1) unique += (unique.empty() ? "" : ",") + std::to_string(a);
  ASSERT_EQ(unique, "1,3");
  const auto t = fixture("c2_unique", {"--molecule", "h2o2", "--progno", "2", "--vroaew", "1", "--unique-atoms",
                                       unique, "--fill", "garbage"});
  const int nvar = t.at("nvar").value();
  for (const char* name : {"gtenlao", "gtenao"}) {
    dmatrix d(9, nvar, 1);
    create_aten_dxyz(d, t.at(name).array(), steps_of(nvar, 0.01));
    testing::internal::CaptureStdout();
    symm_gten(d, sym.rep, sym.ct);  // incomplete: the garbage columns are not invariant
    const std::string warned = testing::internal::GetCapturedStdout();
    EXPECT_NE(warned.find("average error = "), std::string::npos) << warned;

    create_aten_dxyz(d, t.at(name).array(), steps_of(nvar, 0.01));
    testing::internal::CaptureStdout();
    expand_gten(d, sym.rep, sym.symm_index, sym.ct);
    symm_gten(d, sym.rep, sym.ct);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(worst(d, full.at(std::string(name) + "_deriv").array(), 1e-8), 0.0) << name;
  }
}

// ---- the stencils ------------------------------------------------------------------------------

// nd = 2, h = 0.01: 50 (f1 - f2), for 9 and for 27 components; the 5- and
// 7-point formulas are exact on a quartic and a sextic; other slices stay.
TEST(RoaStencil, CentralDifferences) {
  for (int ncomp : {9, 27}) {
    const int n = 4;
    for (int nd : {2, 4, 6}) {
      dmatrix pols(ncomp, n, nd, 2);
      // a polynomial of the degree the formula differentiates exactly (nd)
      auto p = [nd](int c, int k, double x) {
        double v = 0.1 * c - 0.3 * k + (0.5 + 0.01 * c) * x + 0.4 * x * x;
        if (nd >= 4) v += 0.7 * std::pow(x, 3) - 0.2 * k * std::pow(x, 4);
        if (nd >= 6) v += -1.1 * std::pow(x, 5) + 0.9 * std::pow(x, 6);
        return v;
      };
      const double h = 0.01;
      for (int c = 1; c <= ncomp; ++c)
        for (int k = 1; k <= n; ++k)
          for (int s = 1; s <= nd; ++s) pols(c, k, s, 2) = p(c, k, step_factor(nd, s) * h);
      dmatrix d(ncomp, n, 2, 1, -7.0);
      create_aten_dxyz(d, pols, steps_of(n, h), 2);
      for (int c = 1; c <= ncomp; ++c)
        for (int k = 1; k <= n; ++k) {
          EXPECT_EQ(d(c, k, 1), -7.0);
          if (nd == 2)
            EXPECT_EQ(d(c, k, 2), (pols(c, k, 1, 2) - pols(c, k, 2, 2)) * 50.0);
          else
            EXPECT_NEAR(d(c, k, 2), 0.5 + 0.01 * c, 1e-11) << nd << " " << c << " " << k;
        }
    }
  }
}

// Directly along modes: the 3-, 5-, 7-point formula chosen by numderiv, over
// the step, divided by the square root of the mode's reduced mass (a mode
// moving one atom of mass 9 with unit length: divided by 3).
TEST(RoaStencil, AlongGivenModes) {
  molecule_t m{atom("H", 0, 0, 0), atom("C", 1, 0, 0)};
  m[0].mass = 9.0;
  m[1].mass = 4.0;
  dmatrix normmodes(6, 6);
  normmodes(1, 2) = 1.0;                         // mode 1: atom 1 along y
  normmodes(2, 4) = 0.6, normmodes(2, 6) = 0.8;  // mode 2: atom 2 along x and z
  const double h = 0.02;
  for (int numderiv : {1, 2, 3}) {
    const int nd = 2 * numderiv;
    dmatrix polar(27, 6, nd, 1);  // columns beyond the modes carry nothing
    for (int c = 1; c <= 27; ++c)
      for (int mm = 1; mm <= 2; ++mm)
        for (int s = 1; s <= nd; ++s) {
          const double x = step_factor(nd, s) * h;
          polar(c, mm, s) = 0.2 * c + (0.3 * mm - 0.01 * c) * x + (numderiv > 1 ? 0.4 * x * x * x : 0.0);
        }
    dmatrix dqi(27, 2, 1, 1, 1e300);
    create_aten_dq_intonly(dqi, polar, 2, normmodes, h, numderiv, 2, m, 1);
    const double mu2 = 1.0 / (0.36 / 4.0 + 0.64 / 4.0);  // 4 amu
    for (int c = 1; c <= 27; ++c) {
      EXPECT_NEAR(dqi(c, 1), (0.3 - 0.01 * c) / 3.0, 1e-12) << numderiv;
      EXPECT_NEAR(dqi(c, 2), (0.6 - 0.01 * c) / std::sqrt(mu2), 1e-12) << numderiv;
    }
  }
}

// One atom of 4 amu, all Cartesian derivatives 1, mode (1, 0, 0): 0.5.
TEST(RoaStencil, ProjectionOntoModes) {
  const molecule_t m = [] {
    molecule_t mol{atom("C", 0, 0, 0)};
    mol[0].mass = 4.0;
    return mol;
  }();
  dmatrix dxyz(27, 3, 1, 1, 1.0);
  dmatrix modes(3, 1);
  modes(1, 1) = 1.0;
  dmatrix dq(27, 1, 2, 1, 1e300);
  create_aten_dq(dxyz, modes, m, dq, 1);
  for (int c = 1; c <= 27; ++c) {
    EXPECT_EQ(dq(c, 1, 1), 0.5);
    EXPECT_EQ(dq(c, 1, 2), 1e300);  // the other laser frequency stays
  }
}

class RoaFiles : public test::TempDirTest {};

TEST_F(RoaFiles, PrintedCartesianDerivatives) {
  const std::string name = "aten_dxyz.dat";
  dmatrix d(9, 1, 1);
  for (int c = 1; c <= 9; ++c) d(c, 1) = c;
  d(5, 1) = -0.0025;
  print_aten_dxyz(d, name);
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(),
            " cartesian tensor derivatives\n"
            "  0.1000000000D+01  0.2000000000D+01  0.3000000000D+01\n"
            "  0.4000000000D+01 -0.2500000000D-02  0.6000000000D+01\n"
            "  0.7000000000D+01  0.8000000000D+01  0.9000000000D+01\n");
}

TEST(RoaStencilDeath, StepCountWithoutFormula) {
  dmatrix pols(9, 3, 8), d(9, 3, 1);
  EXPECT_EXIT((to_stderr(), create_aten_dxyz(d, pols, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "create_aten_dxyz(.|\n)*Wrong ctrl%numderiv value!");
  molecule_t m{atom("C", 0, 0, 0)};
  dmatrix polar(27, 3, 8), dqi(27, 3), modes(3, 3);
  EXPECT_EXIT((to_stderr(), create_aten_dq_intonly(dqi, polar, 3, modes, 0.01, 4, 1, m)),
              ::testing::ExitedWithCode(1), "create_aten_dq_intonly(.|\n)*Wrong ctrl%numderiv value!");
}

// ---- intensities-only over the modes of the full analysis ----------------------------------------

// A molecule with tensors linear in the coordinates and four orthonormal
// mass-weighted modes: the derivatives formed from structures displaced along
// the modes equal the projected Cartesian ones, and so do the printed tables.
TEST(RoaIntensitiesOnly, ReproducesTheFullAnalysis) {
  molecule_t m{atom("C", 0.1, 0.2, -1.3), atom("N", -0.2, 0.1, 1.4), atom("H", 1.6, 1.1, -2.0),
               atom("H", -1.5, -1.2, 2.2)};
  const int n = 12, nmodes = 4, nd = 4;
  const double h = 0.01;
  const std::vector<double> x0 = coords(m);
  // mass-weighted modes: Gram-Schmidt of fixed vectors
  dmatrix L(n, nmodes);
  for (int j = 1; j <= nmodes; ++j) {
    std::vector<double> v(n);
    for (int k = 0; k < n; ++k) v[k] = std::sin(1.3 * k + 2.7 * j) + 0.2 * j;
    for (int i = 1; i < j; ++i) {
      double dot = 0;
      for (int k = 0; k < n; ++k) dot += v[k] * L(k + 1, i);
      for (int k = 0; k < n; ++k) v[k] -= dot * L(k + 1, i);
    }
    double norm = 0;
    for (double x : v) norm += x * x;
    for (int k = 0; k < n; ++k) L(k + 1, j) = v[k] / std::sqrt(norm);
  }
  auto mass = [&](int k) { return m[static_cast<std::size_t>(k / 3)].mass; };  // 0-based coordinate
  struct tensor_model {
    int ncomp;
    double seed;
  };
  const tensor_model models[3] = {{9, 0.3}, {9, 1.7}, {27, 2.9}};  // G' (LAO), G' (AO), A
  dmatrix dq_full[3], dq_int[3];
  dmatrix normmodes(n, n);
  for (int j = 1; j <= nmodes; ++j)
    for (int k = 1; k <= n; ++k) normmodes(j, k) = L(k, j);
  for (int t = 0; t < 3; ++t) {
    const int nc = models[t].ncomp;
    const double s = models[t].seed;
    const model value = [&](const std::vector<double>& x) {
      std::vector<double> q(static_cast<std::size_t>(nc));
      for (int c = 0; c < nc; ++c) {
        q[c] = 0.01 * std::cos(s * c);
        for (int k = 0; k < n; ++k) q[c] += 0.05 * std::sin(s + 0.37 * c + 1.1 * k) * (x[k] - x0[k]);
      }
      return q;
    };
    // full analysis
    const dmatrix per_cart = per_step(x0, nd, h, nc, value);
    dmatrix dxyz(nc, n, 1);
    create_aten_dxyz(dxyz, per_cart, steps_of(n, h));
    dq_full[t].resize(nc, nmodes, 1);
    create_aten_dq(dxyz, L, m, dq_full[t]);
    // intensities only: structures displaced by step h along each Cartesian mode
    // vector (the mass-weighted mode over sqrt(mass), normalised)
    dmatrix per_mode(nc, n, nd, 1);
    for (int j = 1; j <= nmodes; ++j) {
      std::vector<double> u(n);
      double norm = 0;
      for (int k = 0; k < n; ++k) u[k] = L(k + 1, j) / std::sqrt(mass(k)), norm += u[k] * u[k];
      for (double& x : u) x /= std::sqrt(norm);
      for (int st = 1; st <= nd; ++st) {
        std::vector<double> x = x0;
        for (int k = 0; k < n; ++k) x[k] += step_factor(nd, st) * h * u[k];
        const std::vector<double> q = value(x);
        for (int c = 1; c <= nc; ++c) per_mode(c, j, st) = q[c - 1];
      }
    }
    dq_int[t].resize(nc, nmodes, 1);
    create_aten_dq_intonly(dq_int[t], per_mode, nmodes, normmodes, h, nd / 2, 4, m);
    EXPECT_EQ(worst(dq_int[t], dq_full[t], 1e-12), 0.0) << t;
  }
  // the tables of both, with the same polarizability derivatives and wavenumbers
  const std::vector<double> wn{450.0, 980.5, 1510.25, 3010.0}, frval{0.0856};
  dmatrix polar9(9, nmodes, 1);
  for (int j = 1; j <= nmodes; ++j) {
    const roatest::mode_tensors mt = roatest::make_mode(j - 1, 0);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) polar9(3 * i + k + 1, j, 1) = mt.alpha[i][k];
  }
  auto tables = [&](dmatrix* dq) {
    for (int t = 0; t < 3; ++t) scale_aten_dq(dq[t], false);
    std::ostringstream os;
    calcvroa(wn, polar9, dq[1], dq[0], dq[2], nmodes, nmodes, 1, 1, frval, os, false, 2, 298.15);
    return os.str();
  };
  EXPECT_EQ(tables(dq_int), tables(dq_full));
}

}  // namespace
}  // namespace qvk
