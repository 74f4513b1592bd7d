// qvkdc guarded against misuse and honest at its end, on a private daemon
// with the Gaussian stand-in (water, steps 3-8 open): a run that cannot
// finish (no usable node, every slave stopping, the operator's TERM) ends
// with status 1 and says what to do; a copied run directory, whose DCINPUT
// still names the original, is refused before any slave starts; a second
// master in a running directory is refused at once, and a killed master
// does not keep the next one out; a named pipe as DC is left alone while the
// run completes, and what killed rewrites left behind is removed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class Guards : public QvkdcRun {
 protected:
  // The closing line of a run that leaves `undone` of its 6 steps (3-8) undone.
  static std::string undone_line(int undone) {
    return " ###### " + std::to_string(undone) + " of 6 steps are not done: run qvkdc again to continue\n";
  }
  // Steps 3-8 open, the restart file kept as it was before the run.
  void prepare(const std::string& settings_extra, int processes, const std::string& dcinput_extra = "UPDATE 1\n") {
    settings(settings_extra);
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(processes, dcinput_extra);
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  }
  // Waits until the first run of step 3 sleeps; the fault line of the stand-in.
  std::vector<std::string> sleeping_step3() {
    std::vector<std::string> f;
    EXPECT_TRUE(wait_for([&] { return !(f = standin_event("fault", "g98", 3)).empty(); })) << out();
    return f;
  }
};

// No node can work: the run ends at once, unfinished, with status 1 and
// the count of the steps not done, on standard error too.
TEST_F(Guards, NoUsableNodeEndsWithStatusOne) {
  prepare("", 1);
  write(dir_ / "USE_NODES", "node " + host_name() + " 0\n");
  ASSERT_EQ(run_master(400, true), 1) << out();
  const std::string o = out();
  EXPECT_NE(o.find(" CAUTION: NOT ALL CALCULATIONS DONE\n (maybe there are no nodes present\n"
                   " in the parallel virtual machine)\n"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find(undone_line(6)), std::string::npos) << o;
  EXPECT_EQ(o.rfind(undone_line(6)) + undone_line(6).size(), o.size()) << "the last line";
  EXPECT_EQ(slurp(dir_ / "qvkdc.err"), " qvkdc: 6 of 6 steps are not done: run qvkdc again to continue\n");
}

// The program is not where PROGDIR says: every slave stops on its first
// step.  Each removal line is followed by the slave's words, and the end
// names the last reason of every failed step and how many steps are left.
TEST_F(Guards, SlavesThatAllStopEndTheRunWithTheirReasons) {
  QVK_REQUIRE_NUMPY();
  prepare("", 3);
  fs::create_directories(dir_ / "empty");
  job_files(3, "UPDATE 1\nPROGDIR " + (dir_ / "empty").string() + "\n");
  ASSERT_EQ(run_master(), 1) << out();
  const std::string o = out();
  int said = 0;
  for (std::size_t p = o.find(" node stopped  99\n"); p != std::string::npos; p = o.find(" node stopped  99\n", p + 1)) {
    const std::string next = o.substr(p + 18, o.find('\n', p + 18) - p - 18);
    const std::string head = std::string(24, ' ') + "!!    the slave says: step ";
    EXPECT_EQ(next.substr(0, head.size()), head) << next;
    EXPECT_NE(next.find(": g98 failed (exit status 127, not found, output force.log."), std::string::npos) << next;
    ++said;
  }
  EXPECT_EQ(said, 3) << o;
  int named = 0;
  for (int s = 3; s <= 8; ++s) {
    const std::string line = " ###### step " + std::to_string(s) +
                             " not done after 1 failure; last: a program of the step failed (task ";
    if (const auto p = o.find(line); p != std::string::npos) {
      ++named;
      const std::string rest = o.substr(p, o.find('\n', p) - p);
      EXPECT_NE(rest.find("): step " + std::to_string(s) + ": g98 failed (exit status 127"), std::string::npos) << rest;
    }
  }
  EXPECT_EQ(named, 3) << o;
  EXPECT_NE(o.find(undone_line(6)), std::string::npos) << o;
  EXPECT_EQ(check(dir_ / "restart.before", "3,4,5,6,7,8").out, "ok 0 0\n");
}

// The operator's TERM takes every slave out: the run ends unfinished.
TEST_F(Guards, TermFromTheOperatorEndsWithStatusOne) {
  QVK_REQUIRE_NUMPY();
  prepare("sleep g98 3 seconds=60 times=1\n", 2);
  start_master();
  ASSERT_FALSE(sleeping_step3().empty());
  write(dir_ / "DC.new", "TERM\n");
  fs::rename(dir_ / "DC.new", dir_ / "DC");
  ASSERT_EQ(wait_master(), 1) << out();
  const std::string o = out();
  EXPECT_NE(o.find(" term cmd 902"), std::string::npos) << o;
  EXPECT_NE(o.find("steps are not done: run qvkdc again to continue\n"), std::string::npos) << o;
}

// cp -r A B; cd B; qvkdc: DCINPUT still says MYDIR A.  The master refuses
// before any slave starts and names both directories; A is not touched.
TEST_F(Guards, ACopiedRunDirectoryIsRefused) {
  prepare("", 2);
  const fs::path copy = dir_ / "B";
  fs::create_directories(copy);
  for (const char* f : {"gaussian.com", "qvk_control", "restart", "DCINPUT", "USE_NODES"})
    fs::copy_file(dir_ / f, copy / f);
  master_ = test::start_in({qvkdc_path()}, copy.string(), (copy / "qvkdc.out").string());
  ASSERT_EQ(wait_master(), 1);
  const std::string o = slurp(copy / "qvkdc.out");
  EXPECT_NE(o.find("MYDIR of DCINPUT is " + dir_.string() + "\n"), std::string::npos) << o;
  EXPECT_NE(o.find("but qvkdc runs in  " + copy.string() + "\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("qvkdc: " + qvkdc_path()), std::string::npos) << "a slave was started";
  EXPECT_FALSE(fs::exists(dir_ / "standins.log"));
  EXPECT_EQ(slurp(dir_ / "restart"), slurp(dir_ / "restart.before"));
  EXPECT_FALSE(fs::exists(dir_ / "TMPdcstat"));
}

// A second qvkdc in a running directory ends at once, naming the first,
// and leaves the first's log alone; after the first is killed, a third
// one takes the directory and completes the run.
TEST_F(Guards, OneMasterPerDirectory) {
  QVK_REQUIRE_NUMPY();
  prepare("sleep g98 3 seconds=60 times=1\n", 2);
  start_master();
  const pid_t first = master_;
  ASSERT_FALSE(sleeping_step3().empty());
  const std::string log_before = slurp(dir_ / "fort.41");
  ASSERT_NE(log_before.find("starting qvkdc log"), std::string::npos);
  const int second = test::run_in({qvkdc_path()}, dir_.string(), (dir_ / "second.out").string(), 30);
  EXPECT_EQ(second, 1);
  const std::string o2 = slurp(dir_ / "second.out");
  EXPECT_NE(o2.find("another QVK program works in " + dir_.string() + ": qvkdc, process " + std::to_string(first) + " on "),
            std::string::npos)
      << o2;
  EXPECT_EQ(o2.find("qvkdc: " + qvkdc_path()), std::string::npos) << "the second started a slave";
  EXPECT_EQ(slurp(dir_ / "fort.41").substr(0, log_before.size()), log_before);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_EQ(wait_master(), 128 + SIGKILL);
  ASSERT_EQ(run_master(), 0) << out();
  // Every step the model's (the killed run's slaves may have left outputs of more runs).
  const auto c = check(dir_ / "restart.before");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(c.out.substr(0, 5), "ok 6 ") << c.out;
}

// A named pipe as DC: left in place and named once while the run completes
// (opening it would block the master for good).  Temporary files of killed
// rewrites of restart and TMPdcstat are removed at the start; other files
// stay, a user's hidden files named as a dot, a file's name, a dot and six
// letters or digits among them.
TEST_F(Guards, ANamedPipeAsTheCommandFileIsLeftAloneWhileTheRunCompletes) {
  QVK_REQUIRE_NUMPY();
  prepare("", 2);
  ASSERT_EQ(mkfifo((dir_ / "DC").c_str(), 0644), 0);
  const std::vector<std::string> left = {".restart.qvk-tmp.q1W2e3", ".TMPdcstat.qvk-tmp.Zz9Yy8"};
  const std::vector<std::string> users = {".restart.keep", ".restart.backup", ".restart.journal.before",
                                          ".TMPdcstat.oldrun"};
  for (const std::string& f : left) write(dir_ / f, "left\n");
  for (const std::string& f : users) write(dir_ / f, "the user's\n");
  ASSERT_EQ(run_master(), 0) << out();
  const std::string o = out();
  const std::string line = " is a named pipe: it is left in place and not read";
  EXPECT_NE(o.find(line), std::string::npos) << o;
  EXPECT_EQ(o.find(line), o.rfind(line));
  struct stat st{};
  ASSERT_EQ(lstat((dir_ / "DC").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  for (const std::string& f : left) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  for (const std::string& f : users) EXPECT_EQ(slurp(dir_ / f), "the user's\n") << f;
  EXPECT_EQ(o.find("steps are not done"), std::string::npos);
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
}

}  // namespace
}  // namespace qvk::runtest
