// Copy tokens between real processes on a private PVM daemon: the test is
// the master, two slaves ask for tokens.  With one token their holding
// intervals never overlap, and a slave killed while it holds the token
// does not keep the other waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dc/dc_comm.h"
#include "dc/dc_test_util.h"
#include "dc/pvm_daemon.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;

struct interval {
  long long got = 0, rel = 0;
};

interval read_interval(const std::string& file) {
  interval iv;
  std::ifstream in(file);
  std::string word;
  long long t = 0;
  while (in >> word >> t) (word == "got" ? iv.got : iv.rel) = t;
  return iv;
}

// One daemon for the suite: the PVM library keeps the daemon it first met
// for the life of the process.
class TokensOnPvm : public qvk::test::TempDirTest {
 protected:
  static void SetUpTestSuite() { daemon_ = new qvk::test::pvm_daemon; }
  static void TearDownTestSuite() {
    msg_exit();
    delete daemon_;  // halts the daemon, kills what is left, removes its folder
    daemon_ = nullptr;
  }
  void SetUp() override {
    TempDirTest::SetUp();
    if (daemon_->dir().empty()) {
      ASSERT_TRUE(daemon_->start());
    }
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    ints.mytid = msg_mytid();
    ASSERT_GT(ints.mytid, 0);
    msg_quiet();
    ints.mastertid = no_parent;
    flags.logunit = 41;
    setmax_ctok(1);
    int st = 0;
    host_ = msg_config(st).at(0).name;
  }
  void TearDown() override {
    // No task of this test is left.
    const auto t0 = std::chrono::steady_clock::now();
    while (!live_.empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
      for (int t : live_) msg_kill(t);
      master_pass();
    }
    EXPECT_TRUE(live_.empty());
    qvk::test::fresh_process();
    TempDirTest::TearDown();
  }

  int start_slave(const std::string& file, int hold_ms) {
    const int tid = msg_spawn(QVK_TOKEN_SLAVE, host_);
    EXPECT_GT(tid, 0);
    msg_notify_exit(tid, tag_task_exit);
    pputstr("file", (dir_ / file).string(), tid, 255);
    send_iwhat(tid, hold_ms);  // one integer: the hold time
    live_.push_back(tid);
    return tid;
  }

  // One pass of the master over notifications, exits and grants.
  void master_pass() {
    notify_rec n;
    while (recv_notify(n) == 1) {
      if (std::find(live_.begin(), live_.end(), n.src) != live_.end()) ctok_on_notify(n);
    }
    int dead = 0;
    while (recv_task_exit(dead) == 1) {
      ctok_drop_task(dead);
      std::erase(live_, dead);
    }
    grant_ctok();
    max_held_ = std::max(max_held_, strctok.nheld);
  }

  template <class F>
  bool run_until(F done, int seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) return false;
      master_pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static qvk::test::pvm_daemon* daemon_;
  std::string host_;
  std::vector<int> live_;
  int max_held_ = 0;
};

qvk::test::pvm_daemon* TokensOnPvm::daemon_ = nullptr;

TEST_F(TokensOnPvm, OneTokenMeansOneCopyAtATime) {
  start_slave("a.times", 300);
  start_slave("b.times", 300);
  ASSERT_TRUE(run_until([&] { return live_.empty(); }, 20));
  const interval a = read_interval((dir_ / "a.times").string());
  const interval b = read_interval((dir_ / "b.times").string());
  ASSERT_GT(a.got, 0);
  ASSERT_GT(b.got, 0);
  EXPECT_GE(a.rel - a.got, 300000000LL);
  EXPECT_TRUE(a.rel <= b.got || b.rel <= a.got) << a.got << " " << a.rel << " " << b.got << " " << b.rel;
  EXPECT_EQ(max_held_, 1);
  EXPECT_EQ(strctok.nfree, 1);
}

TEST_F(TokensOnPvm, AKilledHolderDoesNotBlockTheOther) {
  const int a = start_slave("a.times", 60000);
  ASSERT_TRUE(run_until([&] { return read_interval((dir_ / "a.times").string()).got > 0; }, 20));
  start_slave("b.times", 50);
  ASSERT_TRUE(run_until([&] { return strctok.nwait == 1; }, 20));
  msg_kill(a);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_until([&] { return live_.empty(); }, 20));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  const interval b = read_interval((dir_ / "b.times").string());
  EXPECT_GT(b.rel, b.got);
  EXPECT_GT(b.got, 0);
  EXPECT_EQ(strctok.nfree, 1);
  EXPECT_EQ(strctok.nheld, 0);
}

}  // namespace
