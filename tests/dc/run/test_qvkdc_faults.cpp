// qvkdc when things go wrong, on a private daemon with three slaves and the
// Gaussian stand-in (water, steps 3-8 open): a slave killed while its
// program runs, a program killed under its slave, a step whose program
// always fails.  The fault paths are reached by killing processes and by the
// stand-ins' fault switches, never by waiting out the silence limit.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class Faults : public QvkdcRun {
 protected:
  // Step 3 sleeps in its first run; the run starts and the test waits until it sleeps.
  std::vector<std::string> start_with_a_sleeping_step() {
    settings("sleep g98 3 seconds=60 times=1\n");
    EXPECT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    start_master();
    std::vector<std::string> f;
    EXPECT_TRUE(wait_for([&] { return !(f = standin_event("fault", "g98", 3)).empty(); })) << out();
    return f;
  }
};

// The slave dies (SIGKILL) while its program sleeps: the daemon's exit
// notice takes the task out, the program left behind is killed, the step is
// reopened and another slave computes it; every value is the model's.
TEST_F(Faults, KilledSlaveStepIsComputedByAnother) {
  QVK_REQUIRE_NUMPY();
  const auto f = start_with_a_sleeping_step();
  ASSERT_GE(f.size(), 5u);
  const pid_t program = std::stoi(f[3]), slave = std::stoi(f[4]);
  ASSERT_EQ(kill(slave, SIGKILL), 0);
  ASSERT_EQ(wait_master(), 0) << out();
  const auto c = check(dir_ / "restart.before");
  EXPECT_EQ(c.out, "ok 6 6\n");
  EXPECT_EQ(standin_runs("g98", 3), 2);
  const std::string o = out();
  EXPECT_NE(o.find(" task ended 902"), std::string::npos) << o;
  EXPECT_NE(o.find("!! trying to kill task " + std::string(10 - std::to_string(program).size(), ' ') +
                   std::to_string(program)),
            std::string::npos)
      << o;
  EXPECT_FALSE(test::process_alive(program));
  EXPECT_EQ(o.find("CAUTION"), std::string::npos) << o;
}

// The program dies (SIGKILL): its slave stops with reason 99 first, the step
// is reopened and computed by another slave.
TEST_F(Faults, KilledProgramStepIsComputedByAnother) {
  QVK_REQUIRE_NUMPY();
  const auto f = start_with_a_sleeping_step();
  ASSERT_GE(f.size(), 5u);
  ASSERT_EQ(kill(std::stoi(f[3]), SIGKILL), 0);
  ASSERT_EQ(wait_master(), 0) << out();
  const auto c = check(dir_ / "restart.before");
  EXPECT_EQ(c.out, "ok 6 6\n");
  EXPECT_EQ(standin_runs("g98", 3), 2);
  const std::string o = out();
  EXPECT_NE(o.find(" node stopped  99"), std::string::npos) << o;
  EXPECT_NE(slurp(dir_ / "fort.41").find("step 3 failure 1: a program of the step failed"), std::string::npos);
}

// A step that fails on every slave: after three failures on three slaves
// it is given up, the run ends with status 1 and a message naming it, and
// every other step is stored.
TEST_F(Faults, StepThatAlwaysFailsIsGivenUp) {
  QVK_REQUIRE_NUMPY();
  settings("fail g98 3\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(3, "UPDATE 1\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  ASSERT_EQ(run_master(), 1) << out();
  const auto c = check(dir_ / "restart.before", "3");
  EXPECT_EQ(c.out, "ok 5 5\n");
  EXPECT_EQ(standin_runs("g98", 3), 3);
  const std::string o = out();
  EXPECT_NE(o.find(" ###### step 3 given up after 3 failures on different slaves; last: a program of the step "
                   "failed (task "),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("** time used in qvkdc: "), std::string::npos);
}

}  // namespace
}  // namespace qvk::runtest
