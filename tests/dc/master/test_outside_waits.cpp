// The master's waits for outside commands are bounded: a command that
// outlives its limit (a dc_killtask whose remote shell hangs, a
// choose_nodes that never ends) is stopped with every process of its group,
// logged, and its status says so, instead of holding the master for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dc/dc_fsystem.h"
#include "dc/dc_state.h"
#include "dc/dc_test_util.h"
#include "dc/pvm_daemon.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;

class OutsideWaits : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    flags.logunit = 41;
  }
  void TearDown() override {
    qvk::test::fresh_process();
    TempDirTest::TearDown();
  }
  qvk::test::unit_capture log_{41};
};

// A command that hangs, with a child of its own: stopped at its limit, the
// child too; one that ends in time keeps its own status.
TEST_F(OutsideWaits, ACommandThatOutlivesItsLimitIsStoppedWithItsGroup) {
  cmd_rec hangs{{"sh", "-c", "sleep 120 & echo $! > child; echo $$ > self; wait"}, dir_.string(), {}};
  hangs.limit = 1.0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(xeq(hangs), stopped_at_limit);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 30.0);  // the limit and the group's stop, never the command's 120 s
  for (const char* f : {"child", "self"}) {
    const std::string pid = qvk::test::slurp(dir_ / f);
    ASSERT_FALSE(pid.empty()) << f;
    EXPECT_FALSE(qvk::test::process_alive(std::stoi(pid))) << f;
  }
  const std::string t = log_.text();
  EXPECT_NE(t.find(" fsystem| cd " + dir_.string() + ";sh -c sleep 120 & echo $! > child; echo $$ > self; wait: still "
                   "running after 1 s, stopped\n"),
            std::string::npos)
      << t;
  cmd_rec quick{{"sh", "-c", "exit 3"}, {}, {}};
  quick.limit = 30.0;
  EXPECT_EQ(xeq(quick), 3 * 256);
}

}  // namespace
