// The PVM daemon that qvkdc starts, shared with another run of the user
// and under what a wrapper hands down.  Two runs on one PVM_TMP, one of
// them refused (a copied directory whose DCINPUT still names the other's
// MYDIR), the Gaussian stand-in computing water: the healthy run finishes,
// exit status 0, every step equal to the model, whether the two start at
// one moment or the refused one started the daemon that the healthy one
// joined before the refusal (which then leaves the daemon, saying so).
// qvkdc started with SIGCHLD ignored, or with its stop signals blocked,
// starts its daemon and runs to its end, and that daemon ends on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class SharedDaemon : public QvkdcRun {
 protected:
  void TearDown() override {
    if (other_ > 0) {
      kill(other_, SIGKILL);
      test::wait_exit(other_, 10);
    }
    QvkdcRun::TearDown();
  }

  // No daemon runs (the masters start it); the healthy run here with steps
  // 3-8 open and three slaves, `extra` more settings of the stand-ins; its
  // copy, refused, in copy/.
  void prepare(const std::string& extra = {}) {
    write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() + "\n" + extra);
    ASSERT_TRUE(daemon_.prepare());
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    fs::create_directories(copy());
    for (const char* f : {"gaussian.com", "qvk_control", "restart", "DCINPUT", "USE_NODES"})
      fs::copy_file(dir_ / f, copy() / f);
  }

  fs::path copy() const { return dir_ / "copy"; }
  std::string copy_out() const { return slurp(copy() / "qvkdc.out"); }

  // What every pair leaves: the refused copy ended with status 1 at its
  // MYDIR, the healthy run computed every step once, as the model has it.
  void expect_healthy_run_done(int healthy, int refused) {
    EXPECT_EQ(refused, 1) << copy_out();
    EXPECT_NE(copy_out().find(" qvkdc: MYDIR is not the directory qvkdc runs in\n"), std::string::npos) << copy_out();
    EXPECT_EQ(healthy, 0) << out();
    EXPECT_EQ(out().find("cannot be reached"), std::string::npos) << out();
    EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
    for (int step = 3; step <= 8; ++step) EXPECT_EQ(standin_runs("g98", step), 1) << "step " << step;
  }

  pid_t other_ = -1;  // the refused master
};

// The two started at one moment, as a script's loop starts them: both find
// no daemon; the first to take the daemon's lock starts one.
TEST_F(SharedDaemon, TwoRunsStartedAtOnceOneRefused) {
  QVK_REQUIRE_NUMPY();
  prepare();
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const auto start = [&](const fs::path& where) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0) {
      }
      test::exec_in({qvkdc_path()}, where.string(), (where / "qvkdc.out").string());
    }
    return pid;
  };
  master_ = start(dir_);
  other_ = start(copy());
  close(gate[0]);
  close(gate[1]);  // both go now
  const int refused = test::wait_exit(other_, 120);
  other_ = -1;
  const int healthy = wait_master(240);
  // Whichever started a daemon: the refused one halts its own only while
  // nobody joined it, and the healthy one then starts another.
  expect_healthy_run_done(healthy, refused);
}

// The refused copy starts the daemon and is held at its log (a named pipe
// that nobody reads yet) while the healthy run joins that daemon and works;
// refused then, it leaves the daemon to the other run.
TEST_F(SharedDaemon, ARefusedRunLeavesTheDaemonItStartedToAnotherRun) {
  QVK_REQUIRE_NUMPY();
  prepare("hold g98 5 times=1\n");
  ASSERT_EQ(mkfifo((copy() / "fort.41").c_str(), 0644), 0);
  other_ = test::start_in({qvkdc_path()}, copy().string(), (copy() / "qvkdc.out").string());
  ASSERT_TRUE(wait_for([&] { return copy_out().find("waiting for a reader of the named pipe") != std::string::npos; }))
      << copy_out();
  EXPECT_EQ(copy_out().find(" qvkdc: no PVM daemon was running; one was started"), 0u) << copy_out();
  start_master();
  ASSERT_TRUE(wait_for([&] { return !standin_event("hold", "g98", 5).empty(); })) << out();
  EXPECT_EQ(out().find("no PVM daemon"), std::string::npos) << out();
  const int log = open((copy() / "fort.41").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(log, 0);
  const int refused = test::wait_exit(other_, 120);
  other_ = -1;
  close(log);
  EXPECT_TRUE(std::regex_search(copy_out(), std::regex("\n qvkdc: the run was refused; the PVM daemon qvkdc started "
                                                       "stays: [0-9]+ other tasks are joined to it\n")))
      << copy_out();
  write(dir_ / "release", "");
  const int healthy = wait_master(240);
  expect_healthy_run_done(healthy, refused);
}

struct inherited_case {
  const char* name;
  bool chld_ignored;   // SIGCHLD ignored
  bool stops_blocked;  // SIGTERM, SIGHUP and SIGINT blocked
};

class InheritedStart : public QvkdcRun, public ::testing::WithParamInterface<inherited_case> {};

// No daemon runs: the master starts it and says so, the run goes to its end
// (steps 1 and 2, one slave); the daemon it leaves ends on SIGTERM, as a
// script stops it.
TEST_P(InheritedStart, TheDaemonStartsAndEndsOnSigterm) {
  QVK_REQUIRE_NUMPY();
  const inherited_case& c = GetParam();
  write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() + "\n");
  ASSERT_TRUE(daemon_.prepare());
  ASSERT_TRUE(inputs(1.0001, "1-2"));
  job_files(1);
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  master_ = fork();
  if (master_ == 0) {
    if (c.chld_ignored) signal(SIGCHLD, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&stops, sig);
    if (c.stops_blocked) sigprocmask(SIG_BLOCK, &stops, nullptr);
    test::exec_in({qvkdc_path()}, dir_.string(), (dir_ / "qvkdc.out").string());
  }
  ASSERT_GT(master_, 0);
  const int status = wait_master(120);
  EXPECT_EQ(status, 0) << out();
  EXPECT_EQ(out().find(" qvkdc: no PVM daemon was running; one was started"), 0u) << out();
  EXPECT_EQ(out().find("trying to start pvmd"), std::string::npos) << out();
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 2 2\n");
  std::vector<pid_t> daemons;
  for (pid_t p : daemon_.leftovers())
    if (slurp("/proc/" + std::to_string(p) + "/cmdline").find("pvmd") != std::string::npos) daemons.push_back(p);
  ASSERT_EQ(daemons.size(), 1u);
  ASSERT_EQ(kill(daemons[0], SIGTERM), 0);
  EXPECT_TRUE(wait_for([&] { return !test::process_alive(daemons[0]); }, 20)) << "pvmd ignored SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Wrappers, InheritedStart,
                         ::testing::Values(inherited_case{"SigchldIgnored", true, false},
                                           inherited_case{"StopSignalsBlocked", false, true}),
                         [](const ::testing::TestParamInfo<inherited_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvk::runtest
