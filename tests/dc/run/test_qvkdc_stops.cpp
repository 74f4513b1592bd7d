// The master at a stop it did not choose, on a private daemon with the
// Gaussian stand-in (water, steps 3-8 open): the daemon killed outright
// while programs run (the master ends at once with status 1, nearly idle,
// its restart file whole and the directory's lock released; a rerun
// finishes the run), and a result sent just before the operator's TERM
// (stored, not computed again).  The stand-ins' holds make each moment
// exact: no fixed pauses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

// CPU time [s] a live process has used so far (user + system, /proc/<pid>/stat).
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && rest >> field; ++k) {  // fields 3 ... 15 of stat(5)
    if (k == 14) utime = std::stol(field);
    if (k == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the lock of the run directory is free (another qvkdc could take it).
bool lock_free(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

class MasterStops : public QvkdcRun {
 protected:
  // The exit status of the master, at most `seconds` after now (then
  // killed: -1), with the CPU time it used in all and the seconds it took.
  int wait_master_usage(int seconds, double& cpu, double& took) {
    const auto t0 = std::chrono::steady_clock::now();
    int st = 0;
    rusage ru{};
    for (;;) {
      const pid_t r = wait4(master_, &st, WNOHANG, &ru);
      if (r == master_) break;
      if (r < 0 || std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) {
        kill(master_, SIGKILL);
        waitpid(master_, nullptr, 0);
        master_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    master_ = -1;
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // The job number of the task that computes `step`, from the status table
  // (columns: job number 1-3, state 46-49, step 51-55); 0 while none does.
  int task_of(int step) const {
    for (const auto& line : lines_of(slurp(dir_ / "TMPdcstat"))) {
      if (line.size() < 77) continue;
      if (line.substr(45, 4) == "run " && std::stoi(line.substr(50, 5)) == step) return std::stoi(line.substr(0, 3));
    }
    return 0;
  }

  // The lines of the slaves' logs that hold both texts.
  int slave_log_lines(const std::string& text, const std::string& also) const {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "log", ec)) {
      if (!e.is_regular_file()) continue;
      for (const auto& line : lines_of(slurp(e.path())))
        if (line.find(text) != std::string::npos && line.find(also) != std::string::npos) ++n;
    }
    return n;
  }
};

// The daemon killed (SIGKILL) while three programs run: every receive of
// the master fails from then on; it ends within seconds with status 1,
// naming the cause, and uses hardly any CPU time meanwhile (it used to
// retry at full speed until the 600 s silence limit).  The restart file
// keeps every step stored before and the three steps handed out; the lock
// is free, and a rerun on a new daemon computes the open steps.
TEST_F(MasterStops, KilledDaemonEndsTheMasterAtOnce) {
  QVK_REQUIRE_NUMPY();
  settings("hold g98 3-5 times=1\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(3, "UPDATE 1\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  start_master();
  ASSERT_TRUE(wait_for([&] {
    return !standin_event("hold", "g98", 3).empty() && !standin_event("hold", "g98", 4).empty() &&
           !standin_event("hold", "g98", 5).empty();
  })) << out();

  const double cpu_before = cpu_seconds(master_);
  ASSERT_GE(cpu_before, 0.0);
  ASSERT_GT(daemon_.pid(), 0);
  ASSERT_EQ(kill(daemon_.pid(), SIGKILL), 0);
  double cpu = 0.0, took = 0.0;
  ASSERT_EQ(wait_master_usage(30, cpu, took), 1) << out();
  EXPECT_LT(cpu - cpu_before, 2.0) << "CPU time after the daemon's death: " << cpu - cpu_before << " s in " << took
                                   << " s";

  const std::string o = out();
  EXPECT_NE(o.find("###### the PVM daemon cannot be reached any more (PVM status -14): the run ends\n"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("###### 6 of 6 steps are not done: run qvkdc again to continue\n"), std::string::npos) << o;
  EXPECT_NE(o.find("  errex| program aborted due to error(s).\n        | the PVM daemon has ended\n"), std::string::npos)
      << o;
  EXPECT_NE(slurp(dir_ / "fort.41").find("the PVM daemon cannot be reached any more"), std::string::npos);
  EXPECT_TRUE(lock_free(dir_ / ".qvkdc.lock"));

  // A rerun on a new daemon hands the steps out again and ends the run.
  daemon_.stop();
  ASSERT_TRUE(daemon_.start());
  ASSERT_EQ(run_master(), 0) << out();
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
}

// The result of step 3 is sent while the master is already removing its
// task for the operator's TERM (the master waits in the task's dc_killtask,
// which holds, while the program ends and the slave sends its result): the
// result arrives late, is checked and stored, and step 3 is not computed
// again.  The other slave is held at step 4 meanwhile, so it cannot take
// step 3 before the result is in.
TEST_F(MasterStops, AResultSentJustBeforeTermIsStored) {
  QVK_REQUIRE_NUMPY();
  settings("hold g98 3 at=end times=1\nhold g98 4 times=1\nhold dc_killtask all times=1 release=killgo\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(2, "UPDATE 1\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  start_master();
  int job = 0;
  ASSERT_TRUE(wait_for([&] {
    job = task_of(3);
    return job != 0 && !standin_event("hold", "g98", 3).empty() && !standin_event("hold", "g98", 4).empty();
  })) << out();

  write(dir_ / "DC.new", "TERM " + std::to_string(job) + "\n");
  fs::rename(dir_ / "DC.new", dir_ / "DC");
  // The task is out of work; its program still runs, and the master waits for dc_killtask.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f[0] == "hold" && f[1] == "dc_killtask") return true;
    return false;
  })) << out();
  write(dir_ / "release.g98.3", "");
  // The program has ended and the slave has seen it end (its log has the
  // notification of the end): the result is sent from here on whatever the
  // master does, the slave waits for nothing more.
  ASSERT_TRUE(wait_for([&] { return slave_log_lines(" mnotify", "force.com.3") >= 2; })) << out();
  write(dir_ / "killgo", "");

  const std::string stored = "###### late result of task " + std::to_string(job) + " (tid ";
  ASSERT_TRUE(wait_for([&] { return out().find(" for step 3 stored\n") != std::string::npos; }, 120)) << out();
  write(dir_ / "release.g98.4", "");
  ASSERT_EQ(wait_master(), 0) << out();

  const std::string o = out();
  EXPECT_NE(o.find(stored), std::string::npos) << o;
  EXPECT_EQ(o.find(" dropped"), std::string::npos) << o;
  const std::string w = std::to_string(job);
  EXPECT_NE(o.find("!! " + std::string(10 - w.size(), ' ') + w + " "), std::string::npos) << o;
  EXPECT_NE(o.find(" term cmd 902\n"), std::string::npos) << o;
  EXPECT_EQ(standin_runs("g98", 3), 1);
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
}

}  // namespace
}  // namespace qvk::runtest
