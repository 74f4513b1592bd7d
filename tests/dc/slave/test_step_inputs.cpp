// The displaced inputs of every program for the four points of one
// coordinate (atom 2, z; nd = 4, cstep = 0.01 bohr: steps 21-24 move it by
// +2, +1, -1, -2 step lengths) equal hand-written files, and only that
// coordinate moves.  Normal-mode steps move every atom along the mode.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/slave/discoord.h"
#include "dc/slave/step_input.h"
#include "foundation/qvk_constants.h"
#include "tests/dc/slave/slave_test_util.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;

// One row per program: the fixture files copied into the scratch directory, the file the step
// writes and its expected copies, and the reference coordinates with the factors the test uses to
// predict the moved value. The prediction converts the input value to bohr, adds the displacement
// and converts back. For example, Gaussian step 21 (m = 2) must print -0.4692 Å plus 0.02 bohr,
// given in Å.
struct program_case {
  const char* name;
  int progno;
  std::vector<std::pair<std::string, std::string>> inputs;  // fixture, name in the scratch directory
  std::string written;                                       // the input the step writes
  std::string expected;                                      // expected files: steps/<expected>.<step>
  std::vector<double> ref;  // reference coordinates as the input gives them
  double to_bohr;           // input unit -> bohr
  double unit;              // bohr -> written unit
  double tol;               // half the last written decimal
};

// Every real with ten or twelve decimals of a written input, in file order.
std::vector<double> coordinates(const std::string& text) {
  std::vector<double> v;
  // Ten to twelve decimals are needed so that atom labels, charges and short numbers are not
  // caught. The trailing \b also skips numbers with more decimals, since the match cannot end
  // between two digits.
  static const std::regex number("-?[0-9]+\\.[0-9]{10,12}\\b");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    v.push_back(std::stod(it->str()));
  }
  return v;
}

// The x, y, z of O, H, H in each input's own unit: Å for Gaussian, ADF and Molpro, bohr for
// Turbomole and Dalton. Index 5, the second atom's z, is the coordinate these tests move.
const std::vector<double> water_ang{0.0, 0.0, 0.1173, 0.0, 0.7572, -0.4692, 0.0, -0.7572, -0.4692};
const std::vector<double> water_tm{0.0, 0.0, -0.12856165334282, -1.43153, 0.0, 1.02018, 1.43153, 0.0, 1.02018};
const std::vector<double> water_dal{0.0, 0.0, -0.128561653343, -1.43153, 0.0, 1.02018, 1.43153, 0.0, 1.02018};

const program_case cases[] = {
    {"turbomole", 1, {{"inputs/turbomole/coord.ori", "coord.ori"}, {"inputs/turbomole/control", "control"}}, "coord",
     "coord", water_tm, 1.0, 1.0, 5.1e-11},
    {"dalton", 2, {{"inputs/dalton/molecule.mol.ori", "molecule.mol.ori"}}, "molecule.mol", "molecule.mol", water_dal,
     1.0, 1.0, 1e-12},
    {"gaussian", 3, {{"inputs/gaussian/gaussian.com", "gaussian.com"}}, "force.com", "force.com", water_ang, ang2bohr,
     bohr2ang, 1e-12},
    {"adf", 4, {{"inputs/adf/adf.in", "adf.in"}}, "adfslave.in", "adfslave.in", water_ang, ang2bohr, bohr2ang, 1e-12},
    {"molpro", 5, {{"inputs/molpro/molpro.in", "molpro.in"}}, "molpslave.in", "molpslave.in", water_ang, ang2bohr,
     bohr2ang, 1e-12},
};

class StepInputs : public SlaveTest, public ::testing::WithParamInterface<program_case> {
 protected:
  // The program number and atom count go into the shared ints block before any reference is read.
  void SetUp() override {
    SlaveTest::SetUp();
    for (const auto& [fixture, name] : GetParam().inputs) put(fixture, name);
    ints.progno = GetParam().progno;
    ints.natoms = 3;
    ints.nder = 4;
    rname.cstep = 0.01;
  }
};

TEST_P(StepInputs, FivePointStepMovesOneCoordinate) {
  const program_case& pc = GetParam();
  // Steps 21 to 24 are the four points of coordinate 6 with nd = 4.
  for (int step = 21; step <= 24; ++step) {
    int natoms = 3;
    std::vector<double> co(9);
    std::vector<int> ilab(3);
    // The charge starts at -5, so any charge the reader sets differs from it.
    int charge = -5;
    // The reference is read again for each step, so every displacement starts from the untouched
    // input and steps never accumulate.
    read_reference(pc.progno, dir_.string(), natoms, co, ilab, charge);
    ASSERT_EQ(natoms, 3);
    EXPECT_EQ(ilab, (std::vector<int>{8, 1, 1}));
    // No mode matrix, so this is a Cartesian step.
    displace_step(step, ints.nder, rname.cstep, natoms, co, nullptr);
    write_step_input(pc.progno, dir_.string(), natoms, co, ilab, charge);
    const std::string got = slurp(pc.written);
    EXPECT_EQ(got, slurp(dc_data("steps/" + pc.expected + "." + std::to_string(step)))) << pc.name << " step " << step;
    const std::vector<double> x = coordinates(got);
    ASSERT_EQ(x.size(), 9u) << got;
    // Only index 5 should differ from the input. For example, Dalton step 22 has m = 1 and must
    // print 1.02018 + 0.01 = 1.03018 bohr; the other eight values are expected unchanged, within
    // tol.
    const int m = ipre(step, 4);
    for (int i = 0; i < 9; ++i) {
      const double want = i == 5 ? (pc.ref[i] * pc.to_bohr + m * 0.01) * pc.unit : pc.ref[i];
      EXPECT_NEAR(x[i], want, pc.tol) << pc.name << " step " << step << " value " << i;
    }
  }
  // The Dalton reader must replace the starting -5 with the input's charge of 0.
  if (pc.progno == 2) {
    int natoms = 3, charge = -5;
    std::vector<double> co(9);
    std::vector<int> ilab(3);
    read_reference(2, dir_.string(), natoms, co, ilab, charge);
    EXPECT_EQ(charge, 0);
  }
}

// Each instance is named after its program, so failures name the program.
INSTANTIATE_TEST_SUITE_P(EveryProgram, StepInputs, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A normal-mode run moves every atom by m cstep along the stored vector.
TEST_F(SlaveTest, NormalModeStepsMoveEveryAtomAlongTheMode) {
  put("inputs/gaussian/gaussian.com", "gaussian.com");
  // Modes are indexed from 1. Only row 2 is filled, because with nd = 4 steps 1-4 belong to mode 1
  // and steps 5-8 to mode 2.
  dmatrix modes(500, 1500);
  const double v[9] = {0.0, 0.1, 0.2, 0.3, -0.4, 0.5, -0.6, 0.7, -0.8};  // mode 2
  for (int i = 0; i < 9; ++i) modes(2, i + 1) = v[i];
  for (int step = 5; step <= 8; ++step) {  // mode 2 of nd = 4
    int natoms = 3, charge = 0;
    std::vector<double> co(9);
    std::vector<int> ilab(3);
    read_reference(3, dir_.string(), natoms, co, ilab, charge);
    displace_step(step, 4, 0.02, natoms, co, &modes);
    write_step_input(3, dir_.string(), natoms, co, ilab, charge);
    const std::vector<double> x = coordinates(slurp("force.com"));
    ASSERT_EQ(x.size(), 9u);
    const int m = ipre(step, 4);
    const int want_m[4] = {2, 1, -1, -2};
    EXPECT_EQ(m, want_m[step - 5]);
    // Every coordinate moves by m·0.02·v[i] bohr. For step 5 (m = 2), the last coordinate moves
    // 2·0.02·(-0.8) = -0.032 bohr before conversion to Å.
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(x[i], (water_ang[i] * ang2bohr + m * 0.02 * v[i]) * bohr2ang, 1e-12) << step << " " << i;
    }
  }
  EXPECT_NE(log().find("mode no.   =        "), std::string::npos);
}

TEST_F(SlaveTest, StepsOutsideTheRunAndUnknownProgramsStop) {
  std::vector<double> co(9);
  std::vector<int> ilab(3);
  int natoms = 3, charge = 0;
  // With nd = 4 and 3 atoms, only steps 1-36 exist. Step 37 is the first point of coordinate 10,
  // which would belong to a fourth atom.
  EXPECT_EXIT((to_stderr(), displace_step(37, 4, 0.01, 3, co, nullptr)), ::testing::ExitedWithCode(1),
              "rslave: step 37 outside the run of 3 atoms");  // atom 4 of 3
  // Program number 6 matches none of the five programs, so reading stops with the message checked
  // here.
  EXPECT_EXIT((to_stderr(), read_reference(6, dir_.string(), natoms, co, ilab, charge)), ::testing::ExitedWithCode(1),
              "\\| program mode not available");
  dmatrix modes(2, 9);
  // Step 9 with nd = 4 is the first point of mode 3, but the matrix holds only two rows.
  EXPECT_EXIT((to_stderr(), displace_step(9, 4, 0.01, 3, co, &modes)), ::testing::ExitedWithCode(1),
              "modcoord: mode 3 of 3 atoms lies outside the normal modes held \\(2 x 9\\)");
}

// Turbomole: coord.ori and control must agree on the atom count.
TEST_F(SlaveTest, TurbomoleAtomCountsOfCoordAndControlAgree) {
  put("inputs/turbomole/coord.ori", "coord.ori");
  // Control claims two atoms while coord.ori holds three, so reading must stop.
  write("control", "$title\n$uhf\n$soes\n a   2\n   natoms=2\n$end\n");
  std::vector<double> co(9);
  std::vector<int> ilab(3);
  int natoms = 3, charge = 0;
  EXPECT_EXIT((to_stderr(), read_reference(1, dir_.string(), natoms, co, ilab, charge)), ::testing::ExitedWithCode(1),
              "natoms different on coord and control");
  write("control", "$title\n$uhf\n$soes\n a   2\n   natoms=3\n$end\n");
  // With a matching count the read succeeds, and the $uhf and $soes blocks are expected to set
  // iuhf and nexc.
  read_reference(1, dir_.string(), natoms, co, ilab, charge);
  EXPECT_EQ(natoms, 3);
  EXPECT_EQ(ints.iuhf, 1);
  EXPECT_EQ(ints.nexc, 2);
}

}  // namespace
}  // namespace qvk::test
