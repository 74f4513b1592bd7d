// The master stopped by a signal, on a private daemon with the Gaussian
// stand-in (water, steps 3-8 open, three slaves): steps 5 and 6 are held
// while 3, 4, 7 and 8 are stored, then the master gets SIGTERM, SIGHUP or
// SIGINT (a table), a second signal while it stops, or the SIGTERM of its
// halting daemon.  When qvkdc has returned, no process of the run lives
// (slaves, their programs, dc_killtask); the restart file holds the four
// results, equal to the model, and steps 5 and 6 open; the run closes with
// the signal named (in the CAUTION lines too) and its usual lines, exit
// status 1.  Started as a job of its own (a process group, the daemon
// started by the master), a signal to the whole job reaches the master
// alone: one it was started to ignore (nohup, a background job of a
// script) changes nothing and the run finishes; a hang-up of a plain start,
// or SIGTERM, stops it as above and halts the daemon it started (a daemon
// that ran before it stays).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

struct signal_case {
  int sig;
  const char* name;
  const char* words;  // as the master names it
};

class MasterSignals : public QvkdcRun {
 protected:
  // The run up to the moment of the signal: 3, 4, 7 and 8 stored, 5 and 6
  // held at their start (`extra`: more settings of the stand-ins).
  void run_until_held(const std::string& extra = {}) {
    settings("hold g98 5,6 times=1\n" + extra);
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    start_master();
    ASSERT_TRUE(wait_for([&] {
      return !standin_event("hold", "g98", 5).empty() && !standin_event("hold", "g98", 6).empty() &&
             results() == 4;
    })) << out();
  }

  // Results taken so far ("<-" lines of standard output).
  int results() const {
    int n = 0;
    for (const auto& line : lines_of(out()))
      if (line.find(" return  step ") != std::string::npos) ++n;
    return n;
  }

  // The processes of the run that live, the daemon aside, with their command lines.
  std::vector<std::string> live_processes() const {
    std::vector<std::string> found;
    for (pid_t p : daemon_.leftovers()) {
      if (p == daemon_.pid()) continue;
      std::string cmd = slurp("/proc/" + std::to_string(p) + "/cmdline");
      for (char& c : cmd)
        if (c == '\0') c = ' ';
      found.push_back(std::to_string(p) + " " + cmd);
    }
    return found;
  }

  // The status table's program pid (columns 25-32) of the task that runs `step`; 0 while none.
  int program_of(int step) const {
    for (const auto& line : lines_of(slurp(dir_ / "TMPdcstat"))) {
      if (line.size() < 77) continue;
      if (line.substr(45, 4) == "run " && std::stoi(line.substr(50, 5)) == step) return std::stoi(line.substr(24, 8));
    }
    return 0;
  }

  // What every stop by a signal leaves: no live process of the run, the
  // results stored before, 5 and 6 open, the closing lines.
  void expect_stopped(int status, const std::string& words) {
    const std::vector<std::string> live = live_processes();
    EXPECT_TRUE(live.empty()) << ::testing::PrintToString(live);
    const std::string o = out();
    EXPECT_EQ(status, 1) << o;
    const std::string ended = "\n ###### qvkdc ended by " + words + ": its slaves are told to stop\n";
    EXPECT_NE(o.find(ended), std::string::npos) << o;
    EXPECT_EQ(o.find("qvkdc ended by"), o.rfind("qvkdc ended by")) << "the signal is named once\n" << o;
    // The closing lines name the stop, not a want of nodes.
    EXPECT_NE(o.find("\n CAUTION: NOT ALL CALCULATIONS DONE\n (qvkdc was stopped by " + words + ")\n"),
              std::string::npos)
        << o;
    EXPECT_EQ(o.find("maybe there are no nodes"), std::string::npos) << o;
    EXPECT_NE(o.find("** time used in qvkdc: "), std::string::npos) << o;
    EXPECT_NE(o.find("\n ###### 2 of 6 steps are not done: run qvkdc again to continue\n"), std::string::npos) << o;
    // A stop is no failure of a step.
    EXPECT_EQ(o.find(" not done after "), std::string::npos) << o;
    EXPECT_EQ(check(dir_ / "restart.before", "5,6").out, "ok 4 4\n");
  }
};

class EachStopSignal : public MasterSignals, public ::testing::WithParamInterface<signal_case> {};

// SIGTERM (a batch system's end), SIGHUP (a closed terminal), SIGINT (^C):
// qvkdc returns only after its slaves and their programs have ended.
TEST_P(EachStopSignal, EndsTheMasterAfterItsSlaves) {
  QVK_REQUIRE_NUMPY();
  run_until_held();
  ASSERT_EQ(kill(master_, GetParam().sig), 0);
  const int status = wait_master(120);
  expect_stopped(status, GetParam().words);
  // The daemon ran before the master joined it: it stays.
  EXPECT_TRUE(test::process_alive(daemon_.pid()));
  EXPECT_EQ(out().find("PVM daemon qvkdc started"), std::string::npos) << out();
  // Every slave was taken out for the signal: the two that held steps and the idle one.
  int stops = 0;
  for (const auto& line : lines_of(out())) stops += line.find(" stop signal 902") != std::string::npos ? 1 : 0;
  EXPECT_EQ(stops, 3) << out();
}

INSTANTIATE_TEST_SUITE_P(Signals, EachStopSignal,
                         ::testing::Values(signal_case{SIGTERM, "SIGTERM", "signal 15 (SIGTERM)"},
                                           signal_case{SIGHUP, "SIGHUP", "signal 1 (SIGHUP)"},
                                           signal_case{SIGINT, "SIGINT", "signal 2 (SIGINT)"}),
                         [](const ::testing::TestParamInfo<signal_case>& i) { return std::string(i.param.name); });

// A second signal while the master stops (it waits in the dc_killtask of a
// held program) changes nothing: the stop goes on to its end.
TEST_F(MasterSignals, ASecondSignalWhileStoppingChangesNothing) {
  QVK_REQUIRE_NUMPY();
  run_until_held("hold dc_killtask all times=1 release=killgo\n");
  // The master knows the held programs (their start notifications), so it stops them through dc_killtask.
  ASSERT_TRUE(wait_for([&] { return program_of(5) != 0 && program_of(6) != 0; })) << out();
  ASSERT_EQ(kill(master_, SIGTERM), 0);
  ASSERT_TRUE(wait_for([&] {
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f[0] == "hold" && f[1] == "dc_killtask") return true;
    return false;
  })) << out();
  ASSERT_EQ(kill(master_, SIGINT), 0);
  write(dir_ / "killgo", "");
  const int status = wait_master(120);
  expect_stopped(status, "signal 15 (SIGTERM)");
}

// The daemon halted (SIGTERM to it): it signals every task it counts, the
// master among them, and is gone.  The master cannot hear from its slaves
// any more (the daemon's signal stops them); it ends at once, status 1,
// with every stored result in the restart file.
TEST_F(MasterSignals, AHaltingDaemonEndsTheMaster) {
  QVK_REQUIRE_NUMPY();
  run_until_held();
  ASSERT_GT(daemon_.pid(), 0);
  ASSERT_EQ(kill(daemon_.pid(), SIGTERM), 0);
  const int status = wait_master(120);
  const std::string o = out();
  EXPECT_EQ(status, 1) << o;
  EXPECT_NE(o.find("\n ###### 2 of 6 steps are not done: run qvkdc again to continue\n"), std::string::npos) << o;
  // 3, 4, 7 and 8 stored with the model's values, 5 and 6 not done: open,
  // or still marked as handed out where the master saw the daemon gone
  // before it took that slave out (a rerun hands them out anew).
  std::string c = check(dir_ / "restart.before", "5,6").out;
  for (const std::string handed_out : {"step 5: flag -1\n", "step 6: flag -1\n"})
    if (const auto at = c.find(handed_out); at != std::string::npos) c.erase(at, handed_out.size());
  EXPECT_TRUE(c == "ok 4 4\n" || c.empty()) << check(dir_ / "restart.before", "5,6").out;
}

// "signal 15 (SIGTERM)", as the master names it.
std::string signal_text(int sig) {
  return "signal " + std::to_string(sig) + " (" + (sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT") + ")";
}

struct job_case {
  const char* name;
  int ignored;  // the signal the master is started to ignore, 0 for none
  int sig;      // the signal sent to the job's process group
  bool finishes;
};

// qvkdc started as a shell with job control starts a job: a process group
// of its own, the master its leader, standard output in a file; no daemon
// runs, so the master starts one.  Stopped by a signal to the job (a
// closed terminal, a batch system's SIGTERM at the job's end), it leaves
// nothing running, that daemon included.
class JobSignals : public MasterSignals, public ::testing::WithParamInterface<job_case> {
 protected:
  void start_job(int ignored) {
    write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() + "\nhold g98 5,6 times=1\n");
    ASSERT_TRUE(daemon_.prepare());
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    const std::vector<std::string> argv{qvkdc_path()};
    const std::string out_file = (dir_ / "qvkdc.out").string(), cwd = dir_.string();
    master_ = fork();
    if (master_ == 0) {
      setpgid(0, 0);
      if (ignored != 0) signal(ignored, SIG_IGN);
      test::exec_in(argv, cwd, out_file);
    }
    ASSERT_GT(master_, 0);
    setpgid(master_, master_);  // either side may come first
    ASSERT_TRUE(wait_for([&] {
      return !standin_event("hold", "g98", 5).empty() && !standin_event("hold", "g98", 6).empty() &&
             results() == 4;
    })) << out();
  }

  // The master has read an operator file since now: a stop signal noted
  // before it is acted on at the end of that same scheduling pass.
  void one_pass() {
    write(dir_ / "DC", "UPDATE 1\n");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(dir_ / "DC") || !test::process_alive(master_); })) << out();
    ASSERT_FALSE(fs::exists(dir_ / "DC")) << "the master ended before it read DC\n" << out();
  }
};

TEST_P(JobSignals, ReachTheMasterAloneWhichKeepsWhatItIgnores) {
  QVK_REQUIRE_NUMPY();
  const job_case& c = GetParam();
  start_job(c.ignored);
  ASSERT_EQ(kill(-master_, c.sig), 0);
  if (!c.finishes) {
    const int status = wait_master(120);
    // The daemon the master started, which no other task used, is halted
    // after the slaves: nothing of the run lives (the halted daemon is given
    // a moment to go).
    EXPECT_TRUE(wait_for([&] { return live_processes().empty(); }, 10)) << ::testing::PrintToString(live_processes());
    EXPECT_EQ(status, 1) << out();
    const std::string words = signal_text(c.sig);
    EXPECT_NE(out().find("\n ###### qvkdc ended by " + words + ": its slaves are told to stop\n"), std::string::npos)
        << out();
    EXPECT_NE(out().find("\n qvkdc: the run was stopped by " + words + "; the PVM daemon qvkdc started is halted\n"),
              std::string::npos)
        << out();
    EXPECT_NE(out().find("\n ###### 2 of 6 steps are not done: run qvkdc again to continue\n"), std::string::npos)
        << out();
    EXPECT_EQ(check(dir_ / "restart.before", "5,6").out, "ok 4 4\n");
    return;
  }
  one_pass();
  write(dir_ / "release", "");
  const int status = wait_master(120);
  EXPECT_EQ(status, 0) << out();
  EXPECT_EQ(out().find("qvkdc ended by"), std::string::npos) << out();
  // Every step computed once, by the slaves that began the run.
  EXPECT_EQ(standin_runs("g98", 5), 1);
  EXPECT_EQ(standin_runs("g98", 6), 1);
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobSignals,
    ::testing::Values(job_case{"NohupAndAClosedTerminal", SIGHUP, SIGHUP, true},
                      job_case{"ScriptBackgroundJobAndCtrlC", SIGINT, SIGINT, true},
                      job_case{"PlainStartAndAClosedTerminal", 0, SIGHUP, false},
                      job_case{"BatchSystemEndsTheJob", 0, SIGTERM, false}),
    [](const ::testing::TestParamInfo<job_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvk::runtest
