// The finite-difference Hessian against analytic force fields: the order of
// the 3-, 5- and 7-point stencils, completion from the symmetry-unique atoms
// (ammonia's C3 rotations expose any transposition), group average,
// balancing, mass weighting, the symmetry check and its reopened steps, and
// the one-sided test differences.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "analysis/qvk_hessian.h"
#include "control/qvk_control.h"
#include "fd_models.h"

namespace qvk {
namespace {

using namespace ndtest;

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// ---- the stencil -------------------------------------------------------------------------

// A polynomial of degree nd is differentiated exactly by the nd-step stencil
// (its error term is the (nd+1)-th derivative), one of degree nd + 1 is not.
TEST(Stencil, ExactUpToItsOrder) {
  const double c[8] = {0.7, -1.3, 0.9, 2.1, -0.6, 1.7, -2.2, 0.8};
  for (int nd : {2, 4, 6}) {
    const double h = 0.25;
    for (int degree : {nd, nd + 1}) {
      double f[6];
      for (int s = 1; s <= nd; ++s) {
        const double t = step_factor(nd, s) * h;
        double v = 0.0;
        for (int p = degree; p >= 0; --p) v = v * t + c[p];
        f[s - 1] = v;
      }
      const double d = stencil_sum(nd, f, 1) * stencil_factor(nd, h);
      if (degree == nd)
        EXPECT_NEAR(d, c[1], 1e-13) << "nd " << nd;
      else
        EXPECT_GT(std::abs(d - c[1]), 1e-6) << "nd " << nd;
    }
  }
  EXPECT_EQ(stencil_factor(2, 0.01), 50.0);
  EXPECT_FALSE(stencil_ok(8));
  EXPECT_FALSE(stencil_ok(3));
}

// ---- order of the error with the step -------------------------------------------------------

struct order_case {
  const char* name;
  molecule_t (*make)();
  const char* pg;
  int numderiv;
  double h;  // the larger of the two steps
};
void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }


class HessianOrder : public ::testing::TestWithParam<order_case> {};

// Cubic stretches make the Cartesian gradient non-polynomial, so each
// stencil's truncation error shows: halving the step divides it by 4, 16, 64.
// Only the unique atoms' steps are filled; the rest is garbage that the
// completion must not use.
TEST_P(HessianOrder, ErrorFallsWithTheStencilOrder) {
  const order_case& oc = GetParam();
  const molecule_t m = oc.make();
  const symmetry_objects sym = make_symmetry(m, oc.pg);
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  const std::vector<double> x0 = coords(m);
  const int n = static_cast<int>(x0.size()), nd = 2 * oc.numderiv;
  const dmatrix exact = field_hessian(m, x0, true);
  const model grad = [&](const std::vector<double>& x) { return field_gradient(m, x, true); };

  double err[2];
  for (int t = 0; t < 2; ++t) {
    const double h = oc.h / (1 << t);
    dmatrix hessian;
    create_hessian_xyz(hessian, per_step(x0, nd, h, n, grad, &unique), steps_of(n, h));
    expand_hessian(hessian, sym.rep, sym.symm_index);
    err[t] = max_abs_diff(hessian, exact);
  }
  const double expected = std::pow(4.0, oc.numderiv);
  EXPECT_GT(err[1], 1e-12) << "the error must stay above rounding for the ratio to mean anything";
  EXPECT_NEAR(err[0] / err[1], expected, 0.1 * expected) << "errors " << err[0] << " " << err[1];
}

INSTANTIATE_TEST_SUITE_P(Molecules, HessianOrder,
                         ::testing::Values(order_case{"ammonia3", ammonia, "c3v", 1, 0.02},
                                           order_case{"ammonia5", ammonia, "c3v", 2, 0.08},
                                           order_case{"ammonia7", ammonia, "c3v", 3, 0.1},
                                           order_case{"methane3", methane, "td ", 1, 0.02},
                                           order_case{"methane5", methane, "td ", 2, 0.08},
                                           order_case{"methane7", methane, "td ", 3, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- harmonic field: exact, from unique atoms only ----------------------------------------------

struct harmonic_case {
  const char* name;
  molecule_t (*make)();
  const char* pg;
};
void PrintTo(const harmonic_case& c, std::ostream* os) { *os << c.name; }


class HarmonicHessian : public ::testing::TestWithParam<harmonic_case> {};

// g = g0 + K dx: every stencil is exact.  The unique atoms' steps alone give
// the same completed, averaged, balanced Hessian as complete data, both equal
// K, with no group-average warning; mass weighting divides by sqrt(m_i m_j).
TEST_P(HarmonicHessian, AllStencilsGiveTheAnalyticHessian) {
  const harmonic_case& hc = GetParam();
  const molecule_t m = hc.make();
  const symmetry_objects sym = make_symmetry(m, hc.pg);
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  const std::vector<double> x0 = coords(m);
  const int n = static_cast<int>(x0.size());
  const dmatrix k = field_hessian(m, x0, true);
  const std::vector<double> g0 = field_gradient(m, x0, true);
  const model grad = [&](const std::vector<double>& x) { return linear(g0, k, x0, x); };

  for (int numderiv = 1; numderiv <= 3; ++numderiv) {
    const int nd = 2 * numderiv;
    dmatrix from_unique, from_all;
    testing::internal::CaptureStdout();
    for (int full = 0; full < 2; ++full) {
      dmatrix& hessian = full ? from_all : from_unique;
      create_hessian_xyz(hessian, per_step(x0, nd, 0.01, n, grad, full ? nullptr : &unique), steps_of(n, 0.01));
      expand_hessian(hessian, sym.rep, sym.symm_index);
      symmetrize_hessian(hessian, sym.rep);
      balance_hessian(hessian);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("average error"), std::string::npos) << out;
    EXPECT_LT(max_abs_diff(from_unique, k), 1e-9) << "numderiv " << numderiv;
    EXPECT_LT(max_abs_diff(from_all, k), 1e-9) << "numderiv " << numderiv;
    EXPECT_LT(max_abs_diff(from_unique, from_all), 1e-9) << "numderiv " << numderiv;

    dmatrix hm(n, n);
    hessian_mass_weighting(from_unique, hm, m);
    double worst = 0.0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        worst = std::max(worst, std::abs(hm(i, j) - k(i, j) / std::sqrt(m[(i - 1) / 3].mass * m[(j - 1) / 3].mass)));
    EXPECT_LT(worst, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Molecules, HarmonicHessian,
                         ::testing::Values(harmonic_case{"ammonia", ammonia, "c3v"},
                                           harmonic_case{"methane", methane, "td "}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- symmetrisation --------------------------------------------------------------------------------

// A diagonal perturbation d on nitrogen's x breaks C3v.  Its image under an
// operation is d (M e_x)(M e_x)^T; for the rotations and the planes sv3_1,
// sv3_2, M e_x = (-1/2, +-sqrt(3)/2, 0), which deviates from the input by
// d (3/4 + 2 sqrt(3)/4 + 3/4) = 2.3660 d in total, 0.0164 d per element of
// the 12 x 12 matrix; sv3_0 keeps e_x.  The group average of
// (M e_x)(M e_x)^T is diag(1/2, 1/2, 0).
TEST(SymmetrizeHessian, WarnsPerNonInvariantOperationAndAverages) {
  const molecule_t m = ammonia();
  const symmetry_objects sym = make_symmetry(m, "c3v");
  const dmatrix k = field_hessian(m, coords(m), true);
  dmatrix h = k;
  h(1, 1) += 1.0;
  testing::internal::CaptureStdout();
  symmetrize_hessian(h, sym.rep);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "WARNING! from module symmetrize_hessian"), 4) << out;
  for (int s : {2, 3, 5, 6})
    EXPECT_NE(out.find("*** average error =   0.0164 for s =   " + std::to_string(s) + " "), std::string::npos) << out;
  dmatrix expected = k;
  expected(1, 1) += 0.5;
  expected(2, 2) += 0.5;
  EXPECT_LT(max_abs_diff(h, expected), 1e-13);

  // C1: nothing to average, nothing reported, the matrix as it was.
  char_table_rec c1;
  create_char_table(c1, "c1 ");
  representation_rec rep1;
  create_representation_for_vib(rep1, m, c1);
  dmatrix h1 = h, expanded = h;
  imatrix ones(4, 1, 1, 1, 1);
  testing::internal::CaptureStdout();
  symmetrize_hessian(h1, rep1);
  expand_hessian(expanded, rep1, ones);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(h1, h);
  EXPECT_EQ(expanded, h);
}

TEST(BalanceAndMassWeighting, HandCheckedElements) {
  dmatrix h(3, 3);
  h(1, 2) = 1.0;
  h(2, 1) = 3.0;
  h(1, 1) = 5.0;
  h(3, 1) = 7.0;
  balance_hessian(h);
  EXPECT_EQ(h(1, 2), 2.0);
  EXPECT_EQ(h(2, 1), 2.0);
  EXPECT_EQ(h(1, 3), 3.5);
  EXPECT_EQ(h(1, 1), 5.0);

  // Only the triangle row <= column is read.
  molecule_t m{atom("H", 0, 0, 0), atom("C", 1, 0, 0)};
  m[0].mass = 4.0;
  m[1].mass = 9.0;
  dmatrix hx(6, 6), hm(6, 6);
  hx(1, 4) = 12.0;
  hx(4, 1) = 1000.0;
  hx(2, 2) = 8.0;
  hx(5, 6) = 18.0;
  hessian_mass_weighting(hx, hm, m);
  EXPECT_DOUBLE_EQ(hm(1, 4), 2.0);
  EXPECT_DOUBLE_EQ(hm(4, 1), 2.0);
  EXPECT_DOUBLE_EQ(hm(2, 2), 2.0);
  EXPECT_DOUBLE_EQ(hm(6, 5), 2.0);
}

// ---- the symmetry check ---------------------------------------------------------------------------

control_rec check_ctrl_of(int numderiv) {
  control_rec ctrl;
  ctrl.numderiv = numderiv;
  ctrl.cstep = 0.01;
  return ctrl;
}

TEST(CheckHessian, SymmetricHessianPrintsOnlyTheSummary) {
  dmatrix h(3, 3);
  h(1, 2) = h(2, 1) = 0.4;
  h(3, 3) = 1.0;
  std::vector<int> flags(6, 1);
  bool flag = true;
  std::ostringstream out;
  imatrix si(1, 1, 1, 1, 1), ai(1, 1, 1, 1, 1);
  check_hessian(h, check_ctrl_of(1), si, ai, flags, flag, &out);
  EXPECT_EQ(out.str(),
            "\n"
            " Hessian symmetry check information   \n"
            " ------------------------------------ \n"
            "   Maximal absolute error |hij-hji| :   0.0    \n"
            "   Standard deviation               :   0.0    \n");
  EXPECT_FALSE(flag);
  EXPECT_EQ(flags, std::vector<int>(6, 1));
}

// Two atoms, bad pairs 1-3 (0.1), 1-4 (0.2), 2-4 (0.3), 3-4 (0.05): counts
// 2, 1, 2, 3, 0, 0 sort to coordinates 4, 3, 1, 2, 5, 6; the first largest
// drop follows position 1, so only coordinate 4 (atom 2, x) is reopened: with
// numderiv 2 its flags 13..16.  Standard deviation sqrt(2 (0.01 + 0.04 +
// 0.09 + 0.0025) / 35) = 0.0902.
TEST(CheckHessian, RankedTableAndReopenedCoordinate) {
  dmatrix h(6, 6);
  h(1, 3) = 0.1;
  h(1, 4) = 0.2;
  h(2, 4) = 0.3;
  h(4, 3) = 0.05;
  std::vector<int> flags(24, 1);
  bool flag = false;
  std::ostringstream out;
  imatrix si(2, 1, 1, 1, 1), ai(2);
  ai(1) = 1;
  ai(2) = 2;
  check_hessian(h, check_ctrl_of(2), si, ai, flags, flag, &out);
  const std::string stars(54, '*');
  EXPECT_EQ(out.str(),
            "\n"
            " Hessian symmetry check information   \n"
            " ------------------------------------ \n"
            "   Maximal absolute error |hij-hji| :  0.30    \n"
            "   Standard deviation               :  0.90E-01\n"
            "\n" +
                stars +
                "\n"
                "ERROR: Hessian is not symmetric\n"
                "\n"
                "Error criterion: |hij-hji| > threshold=       0.006000\n"
                "\n"
                " atom  | coord.|  error    | sum of |hij-hji|\n"
                "number | [xyz] |  counts   | for all errors.\n"
                "-------|-------|-----------|-----------------\n"
                "    2  |   x   |     3     |       0.550000\n"
                "    1  |   z   |     2     |       0.150000\n"
                "    1  |   x   |     2     |       0.300000\n"
                "    1  |   y   |     1     |       0.300000\n"
                "    2  |   y   |     0     |       0.000000\n"
                "    2  |   z   |     0     |       0.000000\n" +
                stars +
                "\n"
                "\n"
                "\n"
                "atom   2 coordinate x has to be recalculated\n"
                "\n");
  EXPECT_TRUE(flag);
  for (int p = 1; p <= 24; ++p) EXPECT_EQ(flags[p - 1], p >= 13 && p <= 16 ? 0 : 1) << "flag " << p;
}

// All counts equal: no drop, nothing reopened although the table is printed.
TEST(CheckHessian, EqualCountsReopenNothing) {
  dmatrix h(3, 3);
  h(1, 2) = 0.1;
  h(2, 3) = 0.1;
  h(3, 1) = 0.1;
  std::vector<int> flags(6, 1);
  bool flag = true;
  std::ostringstream out;
  imatrix si(1, 1, 1, 1, 1), ai(1, 1, 1, 1, 1);
  check_hessian(h, check_ctrl_of(1), si, ai, flags, flag, &out);
  EXPECT_NE(out.str().find("ERROR: Hessian is not symmetric"), std::string::npos);
  EXPECT_EQ(out.str().find("has to be recalculated"), std::string::npos);
  EXPECT_FALSE(flag);
  EXPECT_EQ(flags, std::vector<int>(6, 1));
}

struct bad_step_case {
  const char* name;
  molecule_t (*make)();
  const char* pg;
  int numderiv;
  int component, coordinate, step;  // the gradient value that is spoilt
  bool images_outrank;              // the table is headed by an image atom
};
void PrintTo(const bad_step_case& c, std::ostream* os) { *os << c.name; }


class CheckHessianBadStep : public ::testing::TestWithParam<bad_step_case> {};

// 0.05 hartree/bohr added to one gradient value of one step of hydrogen 2
// (a unique atom, coordinates 4, 5, 6).  Ammonia: the spoilt element (z, x)
// is copied by the C3 rotations into two elements of every image block, so
// the images' z coordinates head the table and the unique atom's own
// coordinates fall behind the largest drop.  Methane: the cubic operations
// permute the axes, all eight spoilt coordinates share count 1.  Either way
// exactly hydrogen 2's steps are reopened: flags 3 nd + 1 .. 6 nd.
TEST_P(CheckHessianBadStep, ReopensTheUniqueAtomsSteps) {
  const bad_step_case& bc = GetParam();
  const molecule_t m = bc.make();
  const symmetry_objects sym = make_symmetry(m, bc.pg);
  ASSERT_EQ(sym.symm_index(2), 1);
  const std::vector<bool> unique = unique_atoms(sym.symm_index);
  const std::vector<double> x0 = coords(m);
  const int n = static_cast<int>(x0.size()), nd = 2 * bc.numderiv;
  const dmatrix k = field_hessian(m, x0, false);
  const std::vector<double> g0 = field_gradient(m, x0, false);
  const model grad = [&](const std::vector<double>& x) { return linear(g0, k, x0, x); };
  dmatrix gradients = per_step(x0, nd, 0.01, n, grad, &unique);
  gradients(bc.component, bc.coordinate, bc.step) += 0.05;

  dmatrix hessian;
  create_hessian_xyz(hessian, gradients, steps_of(n, 0.01));
  expand_hessian(hessian, sym.rep, sym.symm_index);
  std::vector<int> flags(static_cast<std::size_t>(n * nd), 1);
  bool flag = false;
  std::ostringstream out;
  check_hessian(hessian, check_ctrl_of(bc.numderiv), sym.symm_index, sym.atom_index, flags, flag, &out);

  const std::string text = out.str();
  EXPECT_NE(text.find("ERROR: Hessian is not symmetric"), std::string::npos);
  EXPECT_TRUE(flag);
  for (int p = 1; p <= n * nd; ++p)
    EXPECT_EQ(flags[p - 1], p > 3 * nd && p <= 6 * nd ? 0 : 1) << "flag " << p << "\n" << text;
  for (const char* c : {"x", "y", "z"})
    EXPECT_EQ(count_of(text, std::string("atom   2 coordinate ") + c + " has to be recalculated"), 1) << text;
  EXPECT_EQ(count_of(text, "has to be recalculated"), 3) << text;
  const std::string head = "-------|-------|-----------|-----------------\n";
  const std::string first_row = text.substr(text.find(head) + head.size(), 5);
  EXPECT_EQ(first_row != "    2", bc.images_outrank) << text;
}

INSTANTIATE_TEST_SUITE_P(Molecules, CheckHessianBadStep,
                         ::testing::Values(bad_step_case{"ammonia", ammonia, "c3v", 1, 6, 4, 1, true},
                                           bad_step_case{"ammonia5", ammonia, "c3v", 2, 6, 4, 3, true},
                                           bad_step_case{"methane", methane, "td ", 1, 4, 5, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one-sided differences ----------------------------------------------------------------------

struct temp_dir {
  std::filesystem::path path;
  temp_dir() {
    path = std::filesystem::temp_directory_path() /
           ("qvk_nd_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(path);
  }
  ~temp_dir() { std::filesystem::remove_all(path); }
};

TEST(OneSidedHessian, ForwardWithoutGradientFileAssumesZero) {
  temp_dir dir;
  const std::string missing = (dir.path / "gradient").string();
  dmatrix gradients(3, 3, 2);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      gradients(j, i, 1) = 0.01 * j + 0.1 * i;
      gradients(j, i, 2) = -7.0;  // the -h structure is not read by "fward"
    }
  dmatrix h;
  testing::internal::CaptureStdout();
  create_hessian_xyz_fb(h, gradients, steps_of(3, 0.01), "fward", missing);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*** Could not read gradients for equilibrium structure !"), std::string::npos) << out;
  EXPECT_NE(out.find("*** Zero gradient is assumed instead !"), std::string::npos) << out;
  EXPECT_NE(out.find(" gradients equilibrium structure:\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "reading never creates the file";
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(h(j, i), gradients(j, i, 1) / 0.01, 1e-12);
}

// With a gradient file: "bward", nd 2, uses (g_eq - g(-h)) / h; nd 4 uses the
// two negative steps and ignores the file.
TEST(OneSidedHessian, BackwardUsesTheEquilibriumGradient) {
  temp_dir dir;
  const std::string file = (dir.path / "gradient").string();
  {
    std::ofstream f(file);
    f << "$grad          cartesian gradients\n"
         "  cycle =      1    SCF energy =      -56.2   |dE/dxyz| =  0.000100\n"
         "    0.00000000000000      0.00000000000000      0.00000000000000      n\n"
         "   0.30000000000000D+00  -0.20000000000000D+00   0.10000000000000D+01\n"
         "$end\n";
  }
  dmatrix gradients(3, 3, 2);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) gradients(j, i, 2) = 0.25 * j - 0.5 * i;
  dmatrix h;
  testing::internal::CaptureStdout();
  create_hessian_xyz_fb(h, gradients, steps_of(3, 0.5), "bward", file);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  const double geq[3] = {0.3, -0.2, 1.0};
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(h(j, i), (geq[j - 1] - gradients(j, i, 2)) / 0.5, 1e-12);

  dmatrix g4(3, 3, 4);
  for (int s = 1; s <= 4; ++s) g4(2, 3, s) = s * s;
  testing::internal::CaptureStdout();
  create_hessian_xyz_fb(h, g4, steps_of(3, 0.5), "bward", file);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(h(2, 3), (9.0 - 16.0) / 0.5, 1e-12);
  testing::internal::CaptureStdout();
  create_hessian_xyz_fb(h, g4, steps_of(3, 0.5), "fward", file);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(h(2, 3), (1.0 - 4.0) / 0.5, 1e-12);
}

// ---- fatal step counts ---------------------------------------------------------------------------

TEST(HessianDeathTest, WrongStepCountsAreFatal) {
  const dmatrix g8(3, 3, 8), g6(3, 3, 6), g3(3, 3, 3);
  temp_dir dir;
  const std::string missing = (dir.path / "gradient").string();
  dmatrix h;
  EXPECT_EXIT((to_stderr(), create_hessian_xyz(h, g8, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "module create_hessian_xyz +\\*\\*\\*.*Wrong ctrl%numderiv value!");
  EXPECT_EXIT((to_stderr(), create_hessian_xyz(h, g3, steps_of(3, 0.01))), ::testing::ExitedWithCode(1),
              "module create_hessian_xyz +\\*\\*\\*.*Wrong ctrl%numderiv value!");
  EXPECT_EXIT((to_stderr(), create_hessian_xyz_fb(h, g6, steps_of(3, 0.01), "fward", missing)),
              ::testing::ExitedWithCode(1), "module create_hessian_xyz_fb +\\*\\*\\*.*Wrong ctrl%numderiv value!");
}

}  // namespace
}  // namespace qvk
