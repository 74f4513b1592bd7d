// The slave's step frame with the Gaussian driver, on the in-memory machine
// (no daemon): a step order from the master goes through cslave, the
// Gaussian stand-in runs in the scratch directory, and the result that
// reaches the master equals the analytic model at the displaced structure
// (tests/dc/tools/step_model.py).  A failing program stops the slave with
// reason 99 before it leaves; $disptype 2 is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_control.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/slave/rslave.h"
#include "dc/slave/slave_start.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/dc/slave/step_test_util.h"
#include "tests/support/python.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;
namespace fs = std::filesystem;

const std::string step_model = std::string(QVK_SOURCE_DIR) + "/tests/dc/tools/step_model.py";

class GaussianStep : public MemorySlaveTest {
 protected:
  void SetUp() override {
    MemorySlaveTest::SetUp();
    write((dir_ / "settings").string(), "molecule water\n");
    // The water of qvkfix in Angstrom (ten decimals), as a user's input.
    write((dir_ / "mydir" / "gaussian.com").string(),
          "%chk=water.chk\n#p HF/STO-3G Force\n\nwater of the model\n\n0 1\n"
          "O         0.0000000000      0.0000000000     -0.0656893599\n"
          "H         0.0000000000      0.7574758983      0.5212793975\n"
          "H         0.0000000000     -0.7574758983      0.5212793975\n\n");
  }

  // qvk_control in MYDIR, then the start-up's fetches.
  void start(const std::string& control) {
    ASSERT_EQ(fetch(control), 11);
    ASSERT_EQ(ints.natoms, 3);
  }
};

TEST_F(GaussianStep, ResultsAreTheModelsAtTheDisplacedStructure) {
  QVK_REQUIRE_NUMPY();
  const double omega = 0.0773;
  start("$qvk_control\n$progno         3\n$calcno         1\n$numderiv       2\n$cstep          0.02\n"
        "$ramanew 1\n  0.0773\n$end\n");
  const normmode_rec nm = rscontrol2(chars.tmpdir + "/qvk_control");
  for (int step : {7, 34}) {  // atom 1 y +2 cstep; atom 3 x -1 cstep (nd = 4)
    SCOPED_TRACE("step " + std::to_string(step));
    order(step);
    cslave(nm);
    const step_results_rec r = result();
    const std::string model = output_of({python(), step_model, "step", "water", chars.mydir + "/gaussian.com", "4",
                                         "0.02", std::to_string(step), std::to_string(omega)});
    const auto e = model_line(model, "energy"), g = model_line(model, "grad"), d = model_line(model, "dipole"),
               p = model_line(model, "pol");
    ASSERT_EQ(g.size(), 9u) << model;
    ASSERT_EQ(p.size(), 6u) << model;
    EXPECT_NEAR(r.energy, e[0], 1e-10);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.grad[static_cast<std::size_t>(k)], g[static_cast<std::size_t>(k)], 1e-11);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.dipole[k], d[static_cast<std::size_t>(k)], 1e-11);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.pol[static_cast<std::size_t>(k)], p[static_cast<std::size_t>(k)], 1e-11);
    const std::string s = std::to_string(step);
    for (const std::string f : {"force.com.", "force.log.", "polar.log."}) EXPECT_TRUE(fs::exists(dir_ / "scratch" / (f + s))) << f;
    EXPECT_FALSE(fs::exists(dir_ / "scratch" / "force.com"));
  }
  // The reference is rebuilt every step: the second step's structure moves
  // only atom 3, from the untouched input.
  const std::string log = this->log();
  EXPECT_NE(log.find("** rslavem30: running gaussian98"), std::string::npos) << log;
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";nice " + standin_bin + "g98 < " + chars.tmpdir + "/force.com.34 >force.log.34"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("rslavem30: mv " + chars.tmpdir + "/polar.log " + chars.tmpdir + "/polar.log.34"),
            std::string::npos);
}

TEST_F(GaussianStep, AFailingProgramStopsTheSlaveWithReason99First) {
  QVK_REQUIRE_NUMPY();
  write((dir_ / "settings").string(), "molecule water\nfail g98 5\n");
  start("$qvk_control\n$progno         3\n$calcno         1\n$numderiv       1\n$qvkfast\n$end\n");
  const normmode_rec nm = rscontrol2(chars.tmpdir + "/qvk_control");
  order(5);
  EXPECT_EXIT(cslave_reporting(nm), ::testing::ExitedWithCode(1), "master: results 0, stop 1 reason 99");
}

TEST_F(GaussianStep, DisplacementTypeTwoIsRefused) {
  start("$qvk_control\n$progno         3\n$calcno         1\n$numderiv       1\n$disptype    2\n$end\n");
  normmode_rec nm;
  nm.nmodes = 1;
  nm.nmrun = 1;
  nm.vec.resize(1, 9);
  order(1);
  EXPECT_EXIT(cslave_reporting(nm), ::testing::ExitedWithCode(1), "master: results 0, stop 1 reason 98");
  EXPECT_EXIT(
      {
        log_to_stderr();
        cslave(nm);
      },
      ::testing::ExitedWithCode(1), "disptype 2 is not supported: only 1 .*\n.*\n.*disptype 2 not supported");
}

// The words of a step's blocks, which the slave's pool must hold: grad and
// co 3N doubles each (6N + 6 words), ilab N integers (N made even, + 6).
TEST(StepBlocks, WordsByHand) {
  EXPECT_EQ(step_blocks_words(3), 24 + 24 + 10);
  EXPECT_EQ(step_blocks_words(300), 1806 + 1806 + 306);
  EXPECT_EQ(step_blocks_words(999), 6000 + 6000 + 1006);  // the most atoms a restart file holds
}

}  // namespace
}  // namespace qvk::test
