// The master's scheduling on the in-memory machine (no daemon): the checks
// of a result, what a task's removal does to its step, the message pump
// (notifications, stop messages, exit notices, silence), the bound on a
// failing step, the operator file DC and the status table.  The slaves are
// played by the test: it sends what a slave would, from the slave's task id.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "control/qvk_restart.h"
#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_test_util.h"
#include "dc/standin_env.h"
#include "dc/master/master_nodes.h"
#include "dc/master/master_operator.h"
#include "dc/master/master_sched.h"
#include "dc/master/master_start.h"
#include "foundation/secs.h"
#include "support/file_size_limit.h"
#include "support/streams.h"
#include "support/temp_dir.h"
#include "dc/master/master_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::dc;
using qvk::test::CaptureCout;

constexpr int master = 0x40001;

class Scheduler : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    sched_reset();
    memvm_start(master, no_parent);
    ints.mytid = master;
    ints.mastertid = no_parent;
    flags.logunit = 41;
    // Two atoms, three-point formula: 12 steps; Gaussian.
    ints.progno = 3;
    ints.calcno = 1;
    ints.natoms = 2;
    ints.ngrad = 6;
    ints.nder = 2;
    ints.nsteps = 12;
    ints.iupdate = 0;
    rname.cstep = 0.01;
    chars.mydir = dir_.string();
    chars.tmpdir = "/scratch";
    chars.runtitle = "scheduler test";
    chars.restartfile = (dir_ / "restart").string();
    chars.statfile = (dir_ / "TMPdcstat").string();
    job = job_rec{};
    result_blocks_new();
    steps_load();
    sadmch_new(ints.nodehead, "hosta", "LINUX64");
  }
  void TearDown() override {
    qvk::test::fresh_process();
    sched_reset();
    TempDirTest::TearDown();
  }

  // A task on `node` with task id tid, ready.
  static int task(int tid, const std::string& node = "hosta") {
    const int q = sadmch_new(ints.taskhead, node, " ");
    sw(q, sadm::tid) = tid;
    force(q, task_state::rdy);
    return q;
  }
  // The task holds step s as ssend leaves it.
  static void give(int q, int s) {
    sw(q, sadm::stpa) = s;
    sw(q, sadm::time) = static_cast<int>(qvk::mono_secs());
    force(q, task_state::run);
    hand_out(s, q, "hosta");
  }
  // A state set by the test, as a run would have left it.
  static void force(int q, task_state st) { sw(q, sadm::nodf) = static_cast<int>(st); }
  // Steps stored by an earlier run: the table is built again from the flags.
  static void done_before(const std::vector<int>& steps) {
    for (int s : steps) load_flag(s, 1);
    steps_load();
  }
  // A result as a slave sends it.
  static step_results_rec result(double energy = -76.0, double g = 0.01) {
    step_results_rec r;
    r.energy = energy;
    r.dipole[0] = 0.1;
    r.grad.assign(6, g);
    return r;
  }
  static void send_result(int tid, const step_results_rec& r) {
    memvm_self(tid);
    send_step_results(master, r, ints.ngrad, ints.ipol);
    memvm_self(master);
  }
  static void notify(int tid, notify_code code, int rc, const std::string& text, int pid = 0, int packed = 0) {
    memvm_self(tid);
    notify_rec n;
    n.tid = packed != 0 ? packed : tid;
    n.pid = pid;
    n.rc = rc;
    n.code = static_cast<int>(code);
    n.length = static_cast<int>(text.size());
    n.text = text;
    send_notify(master, n);
    memvm_self(master);
  }
  static void stop(int tid, int reason) {
    memvm_self(tid);
    send_stop(master, tid, reason);
    memvm_self(master);
  }
  // What the slave received from the master: its tag-0 integers, in order.
  static std::vector<int> orders(int tid) {
    memvm_self(tid);
    std::vector<int> v;
    msg_info info;
    while (msg_nrecv(master, tag_data, info) == 1) {
      int x = 0;
      while (unpack_int(x) >= 0) v.push_back(x);
    }
    memvm_self(master);
    return v;
  }

  // An order of DC and what it must have done.
  struct valid_order {
    std::string line;
    std::function<bool()> done;
  };
  // Each order written to DC and read by the master in turn: it does what
  // it says, and nothing is named as not understood (on `out`, the screen,
  // or in the log).
  void expect_understood(const std::vector<valid_order>& orders, const CaptureCout& out) {
    for (const auto& c : orders) {
      SCOPED_TRACE(c.line);
      qvk::test::write(dir_ / "DC", c.line + "\n");
      readcmd();
      EXPECT_TRUE(c.done());
      EXPECT_EQ(out.text().find("not understood"), std::string::npos) << out.text();
    }
    EXPECT_EQ(log_.text().find("not understood"), std::string::npos);
  }

  qvk::test::unit_capture log_{41};
};

TEST_F(Scheduler, ResultsAreCheckedBeforeTheyAreStored) {
  struct row {
    const char* what;
    int progno;
    bool normal_modes;
    double energy, g;  // every gradient component g: gsum = 6 g^2
    bool valid;
  };
  const row rows[] = {
      {"plain", 3, false, -76.0, 0.01, true},
      {"energy 0.0", 3, false, 0.0, 0.01, false},
      {"energy 0.0 under ADF", 4, false, 0.0, 0.01, true},
      {"positive energy", 3, false, 1e-9, 0.01, false},
      {"gsum exactly 1", 3, false, -1.0, std::sqrt(1.0 / 6.0), true},
      {"gsum above 1", 3, false, -1.0, 0.41, false},
      {"gsum 1e-16", 3, false, -1.0, std::sqrt(1e-16 / 6.0) * (1 + 1e-15), true},
      {"gsum below 1e-16", 3, false, -1.0, 1e-9, false},
      {"normal-mode run: anything", 3, true, 5.0, 0.0, true},
  };
  int tid = 0x40100;
  int s = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ints.progno = r.progno;
    job.modes.nmrun = r.normal_modes ? 1 : 0;
    job.modes.nmodes = r.normal_modes ? 6 : 0;
    const int q = task(++tid);
    give(q, s);
    send_result(tid, result(r.energy, r.g));
    CaptureCout out;
    getres(q);
    EXPECT_EQ(step_flag(s), r.valid ? 1 : 0);
    EXPECT_EQ(state_of(q), r.valid ? task_state::rdy : task_state::dead);
    if (r.valid) {
      EXPECT_DOUBLE_EQ(stored_dipole(s, 1), 0.1);
      EXPECT_NE(out.text().find(" return  step " + std::string(s < 10 ? "  " : " ") + std::to_string(s)), std::string::npos);
    } else {
      EXPECT_NE(out.text().find(r.energy >= 0.0 && r.progno != 4 ? " invalid energy:" : " invalid gsum:"),
                std::string::npos)
          << out.text();
      EXPECT_NE(out.text().find("wrong results 902"), std::string::npos);
      EXPECT_EQ(step_failures(s), 1);
    }
    ++s;
  }
}

// A run of 84 atoms at 7 points has 1512 steps: the screen line of a
// result names a four-digit step whole (its three columns held "***").
TEST_F(Scheduler, AFourDigitStepIsNamedWhole) {
  result_blocks_free();
  ints.natoms = 84;
  ints.ngrad = 252;
  ints.nder = 6;
  ints.nsteps = 1512;
  result_blocks_new();
  steps_load();
  const int tid = 0x40100;
  const int q = task(tid);
  give(q, 1500);
  step_results_rec r = result();
  r.grad.assign(252, 0.01);
  send_result(tid, r);
  CaptureCout out;
  getres(q);
  EXPECT_EQ(step_flag(1500), 1);
  EXPECT_NE(out.text().find(" return  step 1500\n"), std::string::npos) << out.text();
}

// A result is shown as returned (`<-`) only once it is stored.  Under a
// file-size limit (SIGXFSZ ignored, as a full disk) in a child whose
// standard output is a pipe, which the limit does not touch: the two
// atoms' restart is smaller than 64 records, so the result's record is
// appended to the journal and then folded into restart.  Where the journal
// takes the record but restart cannot be rewritten, the result is kept
// (the next master reads it) and shown as returned before the master ends;
// where nothing can be written, its line says it was not stored, no `<-`
// line is printed, and the master ends naming restart.
TEST_F(Scheduler, AResultIsShownAsReturnedOnlyOnceItIsStored) {
  struct row {
    const char* what;
    std::size_t room;  // bytes the limit leaves beyond the journal's size
    bool kept;
  };
  const row rows[] = {{"the journal takes the record, restart cannot be rewritten", 1024, true},
                      {"nothing can be written", 0, false}};
  int tid = 0x40100;
  int s = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const int q = task(++tid);
    give(q, s);  // restart rewritten whole, its journal begun anew
    const std::string journal = chars.restartfile + ".journal";
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_LT(fs::file_size(journal) + r.room, fs::file_size(chars.restartfile));
    const std::size_t limit = fs::file_size(journal) + r.room;
    send_result(tid, result());
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fd[0]);
      ::dup2(fd[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);  // the refusal's own line
      ::on_exit(
          [](int status, void*) {
            std::cout.flush();
            ::_exit(status);
          },
          nullptr);
      qvk::test::limit_file_size(limit);
      getres(q);
      std::exit(0);
    }
    ::close(fd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    const std::string who = "    " + std::to_string(tid) + " hosta     ";  // I10, 1X, A10
    const std::string returned = "<- " + who + " return  step   " + std::to_string(s) + "\n";
    const std::string unstored = "!! " + who + " result  step   " + std::to_string(s) + " not stored\n";
    EXPECT_EQ(out.find(r.kept ? unstored : returned), std::string::npos) << out;
    const auto said = out.find(r.kept ? returned : unstored);
    EXPECT_NE(said, std::string::npos) << out;
    const auto file = out.find(" wrestart| cannot write the restart file " + chars.restartfile + ": File too large\n");
    EXPECT_NE(file, std::string::npos) << out;
    EXPECT_LT(said, file) << out;
    EXPECT_NE(out.find("        | cannot write restart file\n"), std::string::npos) << out;

    // What the next master reads: restart with its journal.
    qvk::restart_head h;
    qvk::dmatrix g, d, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    std::string fault;
    ASSERT_EQ(qvk::read_restart_all(chars.restartfile, 0, false, false, h, g, d, p, gl, ga, a, flags, names, fault),
              qvk::restart_all_read)
        << fault;
    EXPECT_EQ(flags[static_cast<std::size_t>(s - 1)], r.kept ? 1 : -1);
    ++s;
  }
}

// A result that a task sent before it was taken out (TERM) arrives after
// its removal: it is checked and stored while its step is not done (open
// again, or handed to another task meanwhile, whose later result is then
// dropped), and dropped with the reason when the step is done already or
// the result fails its test.  The task stays out of work either way.
TEST_F(Scheduler, ALateResultIsStoredWhileItsStepIsNotDone) {
  enum class then { open, handed, done };
  struct row {
    const char* what;
    then step;
    double energy;
    bool stored;
    std::string why;
  };
  const std::vector<row> rows = {
      {"its step open again", then::open, -76.0, true, ""},
      {"its step handed to another task", then::handed, -76.0, true, ""},
      {"its step done by another task", then::done, -76.0, false, "the step is done already"},
      {"a result that fails its test", then::open, 0.5, false, "invalid energy:"},
  };
  int tid = 0x40100;
  int s = 3;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const int a = task(++tid);
    give(a, s);
    set_command(a, pending::term);
    CaptureCout out;
    ssend(a);
    ASSERT_EQ(state_of(a), task_state::dead);
    ASSERT_EQ(step_flag(s), 0);
    const int other = ++tid;
    if (r.step != then::open) {
      const int b = task(other);
      give(b, s);
      if (r.step == then::done) {
        send_result(other, result());
        getres(b);
        ASSERT_EQ(step_flag(s), 1);
      }
    }
    step_results_rec late = result(r.energy);
    late.dipole[0] = 0.25;  // the late one's own values
    send_result(tid - 1, late);
    getres(a);
    const std::string what = "###### late result of task " + std::to_string(sw(a, sadm::jobno)) + " (tid " +
                             std::to_string(tid - 1) + ") for step " + std::to_string(s);
    if (r.stored) {
      EXPECT_NE(out.text().find(what + " stored\n"), std::string::npos) << out.text();
      EXPECT_EQ(step_flag(s), 1);
      EXPECT_DOUBLE_EQ(stored_dipole(s, 1), 0.25);
    } else {
      EXPECT_NE(out.text().find(what + " dropped: " + r.why), std::string::npos) << out.text();
      EXPECT_EQ(step_flag(s), r.step == then::done ? 1 : 0);
      EXPECT_DOUBLE_EQ(stored_dipole(s, 1), r.step == then::done ? 0.1 : 0.0);
    }
    EXPECT_EQ(state_of(a), task_state::dead);
    if (r.step == then::handed) {
      // The other task's result for the step, done meanwhile, is dropped; the late one stays.
      const int b = sadmch_ftid(other);
      send_result(other, result());
      getres(b);
      EXPECT_EQ(state_of(b), task_state::rdy);
      EXPECT_DOUBLE_EQ(stored_dipole(s, 1), 0.25);
    }
    EXPECT_EQ(memvm_queued(master), 0);
    ++s;
  }
}

// The operator's TERM for every task reaches two slaves that have just
// sent their results: the passes end (no task left), and the end of the
// passes still takes both late results, so both steps are stored.
TEST_F(Scheduler, TheEndOfThePassesTakesTheLateResultsOfSlavesTakenOut) {
  std::vector<int> others;
  for (int s = 1; s <= ints.nsteps; ++s)
    if (s != 3 && s != 4) others.push_back(s);
  done_before(others);
  const int a = task(0x40100), b = task(0x40101);
  CaptureCout out;
  ssend(a);
  ssend(b);
  ASSERT_EQ(sw(a, sadm::stpa), 3);
  ASSERT_EQ(sw(b, sadm::stpa), 4);
  cmd_gcmd(pending::term, "");
  // The slaves' results come once both tasks are out of work; then the slaves end.
  bool sent = false;
  memvm_idle([&] {
    if (sent || state_of(a) != task_state::dead || state_of(b) != task_state::dead) return true;
    sent = true;
    send_result(0x40100, result());
    send_result(0x40101, result());
    memvm_kill(0x40100);
    memvm_kill(0x40101);
    return true;
  });
  parstuff();
  memvm_idle({});
  EXPECT_TRUE(sent);
  EXPECT_EQ(step_flag(3), 1);
  EXPECT_EQ(step_flag(4), 1);
  EXPECT_EQ(state_of(a), task_state::dead);
  EXPECT_EQ(state_of(b), task_state::dead);
  EXPECT_NE(out.text().find(" for step 3 stored\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find(" for step 4 stored\n"), std::string::npos) << out.text();
  EXPECT_TRUE(unfinished_lines().empty());
}

// The daemon cannot be reached (every call fails as after its death): the
// passes end at once with status 1 and the cause, never retrying; the
// steps handed out stay so for the next run.
TEST_F(Scheduler, ADaemonThatCannotBeReachedEndsThePasses) {
  const int a = task(0x40100), b = task(0x40101);
  {
    CaptureCout out;
    ssend(a);
    ssend(b);
    send_result(0x40100, result());
    ASSERT_EQ(take_next_result(0.0), a);
  }
  memvm_lose_daemon();
  const std::string out = qvk::test::fatal_stdout(
      [] {
        alarm(20);  // a pass that retries ends here, killed
        parstuff();
      },
      (dir_ / "lost.out").string());
  EXPECT_NE(out.find("###### the PVM daemon cannot be reached any more (PVM status -14): the run ends\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("###### 11 of 12 steps are not done: run qvkdc again to continue\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  errex| program aborted due to error(s).\n"), std::string::npos) << out;
  EXPECT_EQ(step_flag(1), 1);
  EXPECT_EQ(step_flag(2), -1);
}

// A step comes back only while the task being removed still holds it.
TEST_F(Scheduler, RemovalReopensOnlyAStepTheTaskStillHolds) {
  CaptureCout out;
  // TERM on an idle task whose last step is stored: the step stays stored.
  const int a = task(0x40100);
  give(a, 2);
  send_result(0x40100, result());
  getres(a);
  ASSERT_EQ(step_flag(2), 1);
  set_command(a, pending::term);
  ssend(a);
  EXPECT_EQ(state_of(a), task_state::dead);
  EXPECT_EQ(step_flag(2), 1);
  // A dead task whose step went to another task: a later removal leaves the other's step alone.
  const int b = task(0x40101), c = task(0x40102);
  give(b, 5);
  stop(0x40101, 99);
  fsys();
  EXPECT_EQ(state_of(b), task_state::dead);
  EXPECT_EQ(step_flag(5), 0);
  EXPECT_EQ(step_failures(5), 1);
  ssend(c);
  EXPECT_EQ(sw(c, sadm::stpa), 1);  // a step that failed goes behind the others
  EXPECT_EQ(orders(0x40102), (std::vector<int>{1, sw(c, sadm::jobno), 1}));
  stop(0x40101, 99);  // a stop of a task out of work
  fsys();
  EXPECT_EQ(step_failures(5), 1);
  EXPECT_NE(log_.text().find("stop message of task " + std::to_string(sw(b, sadm::jobno)) + " out of work dropped"),
            std::string::npos);
  // Reason 0: the task is done, its step flag stays.
  const int d = task(0x40103);
  give(d, 7);
  stop(0x40103, 0);
  fsys();
  EXPECT_EQ(state_of(d), task_state::done);
  EXPECT_EQ(step_flag(7), -1);
}

TEST_F(Scheduler, ThePumpTakesNotificationsFromItsLiveTasksOnly) {
  const int a = task(0x40100), dead = task(0x40101);
  force(dead, task_state::dead);
  give(a, 3);
  CaptureCout out;
  notify(0x40100, notify_code::started, 0, "cd /scratch;nice g98", 4242);
  notify(0x40100, notify_code::load, 0, "0.57");
  fsys();
  EXPECT_EQ(sw(a, sadm::tpid), 4242);
  EXPECT_EQ(sw(a, sadm::load), 57);
  EXPECT_EQ(sw(a, sadm::stat), 57);
  EXPECT_GT(sw(a, sadm::tmsg), 0);
  notify(0x40100, notify_code::progress, 9, "results sent");
  notify(0x40100, notify_code::ended, 256, "cd /scratch;nice g98", 4242);
  fsys();
  EXPECT_EQ(sw(a, sadm::tpid), 0);
  EXPECT_EQ(sw(a, sadm::stat), 256);
  EXPECT_EQ(sadmch_gpmsg(a, 12), "            ");
  notify(0x40100, notify_code::progress, 9, "results sent");
  fsys();
  EXPECT_EQ(sw(a, sadm::stat), 90005);
  EXPECT_EQ(sadmch_gpmsg(a, 12), "results sent");
  EXPECT_EQ(out.text(), "");  // FSYS 0: no echo of known tasks
  // The real sender counts, not the task id packed in the message.
  notify(0x40101, notify_code::started, 0, "x", 99, 0x40100);
  fsys();
  EXPECT_EQ(sw(a, sadm::tpid), 0);
  EXPECT_EQ(sw(dead, sadm::tpid), 0);
  // A sender that is no task of the run is dropped with one line in the
  // log; FSYS 1 echoes the known.
  notify(0x49999, notify_code::progress, 5, "results read");
  ints.ifsys = 1;
  notify(0x40100, notify_code::progress, 5, "results read");
  fsys();
  EXPECT_EQ(out.text().find("301465"), std::string::npos) << out.text();
  EXPECT_NE(log_.text().find("messages of task t49999 (no task of this run) are dropped"), std::string::npos)
      << log_.text();
  EXPECT_NE(out.text().find("FSYS          0    262400         0         5         5 results read\n"), std::string::npos);
  // Copy tokens: the request is queued under the sender.
  notify(0x40100, notify_code::token_request, 0, "", 77);
  fsys();
  EXPECT_EQ(strctok.nwait, 1);
}

TEST_F(Scheduler, SilentOrEndedTasksAreTakenOut) {
  const int now = static_cast<int>(qvk::mono_secs());  // the master's clock: monotonic
  const int a = task(0x40100), b = task(0x40101), c = task(0x40102), d = task(0x40103), e = task(0x40104);
  give(a, 1);
  give(b, 2);
  give(c, 3);
  give(d, 4);
  give(e, 5);
  sw(a, sadm::tmsg) = now - 601;  // silent for 601 s
  sw(a, sadm::time) = now - 700;
  sw(b, sadm::tmsg) = now - 599;  // within the limit
  sw(b, sadm::time) = now - 700;
  sw(c, sadm::tmsg) = 0;          // never notified: counted from its hand-out
  sw(c, sadm::time) = now - 601;
  CaptureCout out;
  memvm_kill(0x40103);            // d ends: the daemon's exit notice (the master watches it)
  msg_notify_exit(0x40104, tag_task_exit);
  memvm_self(0x40104);            // a message with the exit tag from a task is no exit notice
  {
    int fake = 0x40104;
    msg_initsend();
    msg_pkint(&fake, 1);
    msg_send(master, tag_task_exit);
  }
  memvm_self(master);
  msg_notify_exit(0x40103, tag_task_exit);
  fsys();
  EXPECT_EQ(state_of(a), task_state::dead);
  EXPECT_EQ(state_of(b), task_state::run);
  EXPECT_EQ(state_of(c), task_state::dead);
  EXPECT_EQ(state_of(d), task_state::dead);
  EXPECT_EQ(state_of(e), task_state::run);
  for (int s : {1, 3, 4}) EXPECT_EQ(step_flag(s), 0) << s;
  for (int s : {2, 5}) EXPECT_EQ(step_flag(s), -1) << s;
  EXPECT_NE(out.text().find("hosta    did not answer for          600  seconds."), std::string::npos) << out.text();
  EXPECT_NE(out.text().find(" termimating node 902"), std::string::npos);
  EXPECT_NE(out.text().find(" task ended 902"), std::string::npos);
  EXPECT_EQ(sadmch_gpmsg(a, 7), "timeout");
}

// Each failure on another slave counts; at the bound the step is given up
// and no task gets it again.
TEST_F(Scheduler, AStepIsGivenUpAfterThreeFailuresOnDifferentSlaves) {
  CaptureCout out;
  std::vector<int> others;  // every other step done
  for (int s = 2; s <= ints.nsteps; ++s) others.push_back(s);
  done_before(others);
  for (int k = 0; k < max_step_failures; ++k) {
    const int q = task(0x40100 + k);
    ssend(q);
    EXPECT_EQ(sw(q, sadm::stpa), 1) << k;
    stop(0x40100 + k, 97);
    fsys();
  }
  EXPECT_EQ(given_up_steps(), std::vector<int>{1});
  EXPECT_EQ(step_flag(1), 0);
  const int q = task(0x40200);
  ssend(q);
  EXPECT_EQ(state_of(q), task_state::rdy);
  EXPECT_EQ(sw(q, sadm::stpa), 0);
  EXPECT_NE(given_up_reason(1).find("a quantity the step needs was missing from the program's output (task "),
            std::string::npos)
      << given_up_reason(1);
  EXPECT_NE(out.text().find("###### step 1 given up after 3 failures on different slaves"), std::string::npos);
}

TEST_F(Scheduler, TheCommandFileIsTakenWholeAndEveryLineRunsOnce) {
  const int a = task(0x40100, "hosta"), b = task(0x40101, "hostb"), c = task(0x40102, "hostb");
  ints.ninprec = 0;
  chars.infi.clear();
  qvk::test::write(dir_ / "DC", "term " + std::to_string(sw(a, sadm::jobno)) + "\nSHUT hostb\nFSYS 2\n"
                                "TMPDIR(hostb) /scratch\nCLEAR " + std::to_string(sw(c, sadm::jobno)) + "\n"
                                "SHUT 77\nREMOVE " + std::to_string(sw(b, sadm::jobno)) + "\nUPDATE 1\nhello\n");
  CaptureCout out;
  readcmd();
  EXPECT_FALSE(fs::exists(dir_ / "DC"));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename().string().rfind(".DC", 0), std::string::npos);
  EXPECT_EQ(command_of(a), pending::term);
  EXPECT_EQ(command_of(b), pending::shut);
  EXPECT_EQ(command_of(c), pending::none);
  EXPECT_EQ(state_of(b), task_state::rdy);  // REMOVE leaves a ready task alone
  EXPECT_EQ(ints.ifsys, 2);
  EXPECT_EQ(ints.iupdate, 1);
  ASSERT_NE(dcinput_record("TMPDIR(hostb)"), nullptr);
  EXPECT_NE(out.text().find(" readcmd: term " + std::to_string(sw(a, sadm::jobno)) + "\n"), std::string::npos);
  EXPECT_NE(out.text().find(" readcmd: hello\n"), std::string::npos);
  EXPECT_NE(out.text().find(" -------> job #          77  not found\n"), std::string::npos) << out.text();
  // 101 lines: the first 100 run.
  std::string many;
  for (int k = 0; k < 101; ++k) many += "FSYS " + std::to_string(k) + "\n";
  qvk::test::write(dir_ / "DC", many);
  readcmd();
  EXPECT_EQ(ints.ifsys, 99);
  EXPECT_NE(out.text().find(" * number of cmd records exceeds maximum of          100\n"), std::string::npos);
  // SPAWN with a node: one more waiting task there.
  qvk::test::write(dir_ / "DC", "SPAWN hostc\n");
  readcmd();
  const int c_task = sadmch_fname(ints.taskhead, "hostc");
  ASSERT_NE(c_task, 0);
  EXPECT_EQ(state_of(c_task), task_state::wait);
}

// Every order of DC, in the letter cases the master takes, does what it
// did; a line it does not understand (no such order, a number that is no
// whole number, a task that is no number and no node name) changes nothing
// and is named as not understood on the screen and in the log.
TEST_F(Scheduler, AnOrderNotUnderstoodIsNamedAndChangesNothing) {
  const int a = task(0x40100, "hosta"), b = task(0x40101, "hostb");
  const std::string ja = std::to_string(sw(a, sadm::jobno));
  ints.ninprec = 0;
  chars.infi.clear();
  const std::vector<valid_order> valid = {
      {"fsys 2", [] { return ints.ifsys == 2; }},
      {"Fsys", [] { return ints.ifsys == 0; }},
      {"Shut " + ja, [=] { return command_of(a) == pending::shut && command_of(b) == pending::none; }},
      {"clear", [=] { return command_of(a) == pending::none; }},
      {"SHUTDOWN hostb now", [=] { return command_of(b) == pending::shut && command_of(a) == pending::none; }},
      {"term", [=] { return command_of(a) == pending::term && command_of(b) == pending::term; }},
      {"Clear " + ja, [=] { return command_of(a) == pending::none && command_of(b) == pending::term; }},
      // (UPDATE 2 and 3 run choose_nodes: not here.)
      {"update 1", [] { return ints.iupdate == 1; }},
      {"UPDATEX 0", [] { return ints.iupdate == 0; }},
      {"remove", [=] { return state_of(a) == task_state::rdy; }},
      {"REMOVE " + ja, [=] { return state_of(a) == task_state::rdy; }},
      {"tmpdir(hostb) /scratch", [] { return dcinput_record("tmpdir(hostb)") != nullptr; }},
      {"DCPATH(hostb) /opt/qvkdc", [] { return dcinput_record("DCPATH(hostb)") != nullptr; }},
      {"spawn hostc", [] { return sadmch_fname(ints.taskhead, "hostc") != 0; }},
  };
  CaptureCout out;
  expect_understood(valid, out);

  set_command(b, pending::none);
  ints.iupdate = 1;
  ints.ifsys = 2;
  const std::string invalid[] = {"SUHT",      "FOO bar", "TERM -1",  "UPDATE x",   "update 99999999999",
                                 "FSYS x",    "fsys -1", "REMOVE x", "SHUT 3x",    "shut +2",
                                 "CLEAR 4.5", "TERM1",   "SHUTDOWNX " + ja};
  const auto state = [&] {
    std::vector<int> v{ints.iupdate, ints.ifsys, ints.ninprec};
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      v.push_back(static_cast<int>(state_of(q)));
      v.push_back(static_cast<int>(command_of(q)));
    }
    return v;
  };
  for (const std::string& line : invalid) {
    SCOPED_TRACE(line);
    const std::vector<int> before = state();
    const std::size_t from = out.text().size();
    qvk::test::write(dir_ / "DC", line + "\n");
    readcmd();
    EXPECT_EQ(state(), before);
    EXPECT_NE(out.text().find(" readcmd: " + line + "\n ######## not understood: " + line + " (", from),
              std::string::npos)
        << out.text();
    EXPECT_NE(log_.text().find("readcmd| not understood: " + line + " ("), std::string::npos) << log_.text();
  }
  EXPECT_NE(out.text().find("######## not understood: SHUTDOWNX " + ja + " (no such order); nothing done\n"),
            std::string::npos);
  const std::size_t from = out.text().size();
  qvk::test::write(dir_ / "DC", "UPDATE x\nSHUT nosuchnode\n\n");
  readcmd();
  const std::string said = out.text().substr(from);
  EXPECT_NE(said.find(" ######## not understood: UPDATE x (UPDATE takes a whole number or nothing); nothing done, "
                      "UPDATE stays 1\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" -------> no task on node nosuchnode\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("not understood:  ("), std::string::npos);  // a blank line is no order
}

// Order lines as editors and other systems write them: words parted by
// tabs, a carriage return at the end of each line (a DC written on
// Windows).  Each does what the same line with blanks does; an order never
// takes its default because its argument was not seen (UPDATE<TAB>0 is 0,
// not 3).  A line still not understood (a number glued to UPDATE, a control
// character inside a word) changes nothing and is named with its control
// characters shown, on the screen and in the log.
TEST_F(Scheduler, TabsAndCarriageReturnsInOrders) {
  const int a = task(0x40100, "hosta"), b = task(0x40101, "hostb");
  const std::string ja = std::to_string(sw(a, sadm::jobno));
  ints.ninprec = 0;
  chars.infi.clear();
  ints.iupdate = 1;
  ints.ifsys = 0;
  const std::vector<valid_order> valid = {
      {"UPDATE\t0", [] { return ints.iupdate == 0; }},
      {"update\t \t1\r", [] { return ints.iupdate == 1; }},
      {"UPDATE 0\r", [] { return ints.iupdate == 0; }},
      {"FSYS 1\r", [] { return ints.ifsys == 1; }},
      {"fsys\t2", [] { return ints.ifsys == 2; }},
      {"FSYS\r", [] { return ints.ifsys == 0; }},
      {"TERM\t" + ja + "\r", [=] { return command_of(a) == pending::term && command_of(b) == pending::none; }},
      {"SHUT\thostb", [=] { return command_of(b) == pending::shut; }},
      {"TMPDIR(vm)\t/scratch/vm\r",
       [] {
         const std::string* r = dcinput_record("TMPDIR(vm)");
         return r != nullptr && readv("TMPDIR(vm)", "") == "/scratch/vm";
       }},
  };
  CaptureCout out;
  expect_understood(valid, out);
  EXPECT_NE(out.text().find(" readcmd: UPDATE\\t0\n"), std::string::npos) << out.text();  // the echo shows the tab

  ints.iupdate = 1;
  ints.ifsys = 2;
  struct invalid_case {
    std::string line;
    std::string shown;  // the line in the message
    std::string why;
  };
  const invalid_case invalid[] = {
      {"UPDATE=0", "UPDATE=0", "UPDATE takes its number after a blank or a tab"},
      {"update0\r", "update0", "UPDATE takes its number after a blank or a tab"},
      {"UPDATE\v0", "UPDATE\\x0b0", "UPDATE takes its number after a blank or a tab"},
      {"FSYS\t1x\r", "FSYS\\t1x", "FSYS takes a whole number or nothing"},
      {"FSYS 1\r\r", "FSYS 1\\r", "FSYS takes a whole number or nothing"},
      {"FS\x01YS 1", "FS\\x01YS 1", "no such order"},
  };
  const auto state = [&] {
    std::vector<int> v{ints.iupdate, ints.ifsys, ints.ninprec};
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) v.push_back(static_cast<int>(command_of(q)));
    return v;
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.shown);
    const std::vector<int> before = state();
    const std::size_t from = out.text().size(), lfrom = log_.text().size();
    qvk::test::write(dir_ / "DC", c.line + "\n");
    readcmd();
    EXPECT_EQ(state(), before);
    const std::string said = out.text().substr(from);
    EXPECT_NE(said.find(" readcmd: " + c.shown + "\n ######## not understood: " + c.shown + " (" + c.why +
                        "); nothing done"),
              std::string::npos)
        << said;
    EXPECT_NE(log_.text().find("readcmd| not understood: " + c.shown + " (" + c.why + ")\n", lfrom),
              std::string::npos)
        << log_.text();
    for (const char ctl : {'\t', '\r', '\v', '\x01'}) EXPECT_EQ(said.find(ctl), std::string::npos);
  }
}

// A program that the master stops through dc_killtask (a task taken out
// with code 902 while its program runs): the returncode line gives the
// exit status as a shell gives it, and a line says what it means, so a
// dc_killtask that is not there is named "not found", not shown as the raw
// wait status 32512.
TEST_F(Scheduler, TheEndOfDcKilltaskIsNamed) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  qvk::test::scoped_env env;
  env.set("PATH", bin.string());
  struct row {
    const char* what;
    std::string script;  // "": no dc_killtask
    bool executable;
    std::string code;    // I10
    std::string words;   // "": no such line
  };
  const row rows[] = {
      {"not there", "", true, "       127", " !! dc_killtask: exit status 127, not found\n"},
      {"not executable", "#!/bin/sh\nexit 0\n", false, "       126", " !! dc_killtask: exit status 126, not executable\n"},
      {"failing", "#!/bin/sh\nexit 3\n", true, "         3", " !! dc_killtask: exit status 3\n"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", true, "       137", " !! dc_killtask: signal 9\n"},
      {"done", "#!/bin/sh\nexit 0\n", true, "         0", ""},
  };
  int tid = 0x40200;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(bin / "dc_killtask");
    if (!r.script.empty()) {
      qvk::test::write(bin / "dc_killtask", r.script);
      fs::permissions(bin / "dc_killtask", r.executable ? fs::perms::owner_all : fs::perms::owner_read);
    }
    const int a = task(++tid);
    sw(a, sadm::tpid) = 31415;
    CaptureCout out;
    remnode(a, "stop", static_cast<int>(pending::term));
    const std::string said = out.text();
    EXPECT_NE(said.find("!! returncode was " + r.code + "\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("32512"), std::string::npos) << said;
    if (r.words.empty()) {
      EXPECT_EQ(said.find("!! dc_killtask:"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find("!! returncode was " + r.code + "\n" + r.words), std::string::npos) << said;
    }
  }
}

TEST_F(Scheduler, TheStatusTableListsEveryTaskInItsColumns) {
  const int a = task(0x40100, "averylongnodename.cluster");
  set_command(a, pending::vbsy);
  sw(a, sadm::tpid) = 31415;
  sw(a, sadm::stat) = 90005;
  sw(a, sadm::stpa) = 12;
  sadmch_spmsg(a, "step 7: no dipole read at all");
  const int removed = task(0x40101);
  force(removed, task_state::removed);
  const int w = task(0, "hostb");
  force(w, task_state::wait);
  sw(ints.nodehead, sadm::ndone) = 3;
  sw(sadmch_new(ints.nodehead, "averylongnodename.cluster", " "), sadm::ndone) = 12345;  // too wide for I4
  trace_stat();
  const auto lines = qvk::test::lines_of(qvk::test::slurp(dir_ / "TMPdcstat"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string& l = lines[0];
  ASSERT_EQ(l.size(), 77u);
  EXPECT_EQ(l.substr(0, 3), std::string(3 - std::to_string(sw(a, sadm::jobno)).size(), ' ') + std::to_string(sw(a, sadm::jobno)));
  EXPECT_EQ(l.substr(4, 3), "  1");
  EXPECT_EQ(l.substr(8, 10), "averylongn");
  EXPECT_EQ(l.substr(19, 4), "vbsy");
  EXPECT_EQ(l.substr(24, 8), "   31415");
  EXPECT_EQ(l.substr(32, 8), "   90005");
  EXPECT_EQ(l.substr(40, 4), "****");
  EXPECT_EQ(l.substr(45, 4), "rdy ");
  EXPECT_EQ(l.substr(50, 5), "   12");
  EXPECT_EQ(l.substr(55, 5), "    0");
  EXPECT_EQ(l.substr(61, 16), "step 7: no dipol");
  // The waiting task is numbered 2 (the removed one takes no number); its node has no record.
  EXPECT_EQ(lines[1].substr(4, 3), "  2");
  EXPECT_EQ(lines[1].substr(8, 10), "hostb     ");
  EXPECT_EQ(lines[1].substr(19, 4), "    ");
  EXPECT_EQ(lines[1].substr(40, 4), "   0");
  EXPECT_EQ(lines[1].substr(45, 4), "wait");
  // A number beyond three digits.
  sw(a, sadm::jobno) = 1000;
  trace_stat();
  EXPECT_EQ(qvk::test::slurp(dir_ / "TMPdcstat").substr(0, 4), "*** ");
}

// A table that cannot be written whole (the disk full, here the file-size
// limit of the process) leaves the last table as it was, and no part-written
// file beside it.
TEST_F(Scheduler, AStatusTableThatCannotBeWrittenLeavesTheLastOne) {
  task(0x40100);
  trace_stat();
  const std::string last = qvk::test::slurp(dir_ / "TMPdcstat");
  ASSERT_EQ(last.size(), 78u);
  const auto unwritable = [] {
    task(0x40101);
    task(0x40102);
    qvk::test::limit_file_size(100);
    trace_stat();
    _exit(0);
  };
  EXPECT_EXIT(unwritable(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(qvk::test::slurp(dir_ / "TMPdcstat"), last);
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name.find("TMPdcstat") != std::string::npos) {
      EXPECT_EQ(name, "TMPdcstat");
    }
  }
}

// Traffic of a task that is no slave of the run: big messages with the data
// tag, malformed notifications, stop messages and odd tags.  One pass of the
// pump takes all of it (nothing stays queued to fill the master), names the
// sender once in the log, and still serves every real notification of the
// slaves and the daemon's exit notice.
TEST_F(Scheduler, ForeignTrafficIsDroppedAndNeverStopsThePump) {
  const int a = task(0x40100), b = task(0x40101);
  give(a, 1);
  give(b, 2);
  msg_notify_exit(0x40101, tag_task_exit);
  constexpr int foreign = 0x49999;
  const std::vector<double> big(1 << 14, 1.0);
  int sent = 0;
  for (int k = 0; k < 99; ++k) {
    memvm_self(foreign);
    msg_initsend();
    if (k % 3 == 0) {
      msg_pkdouble(big.data(), static_cast<int>(big.size()));
      msg_send(master, tag_data);
    } else if (k % 3 == 1) {
      const int one = 1;  // a notification needs five integers and a text
      msg_pkint(&one, 1);
      msg_send(master, tag_notify);
    } else {
      const int v[2] = {0x40100, 99};  // a stop "of" task a, sent by the stranger
      msg_pkint(v, 2);
      msg_send(master, k % 2 == 0 ? tag_stop : 42);
    }
    ++sent;
    memvm_self(master);
    notify(0x40100, notify_code::progress, 5, "results read " + std::to_string(k));
  }
  memvm_kill(0x40101);
  ints.ifsys = 1;
  CaptureCout out;
  fsys();
  EXPECT_EQ(memvm_queued(master), 0);
  EXPECT_EQ(foreign_messages(), sent);
  EXPECT_EQ(foreign_senders(), 1);
  int echoed = 0;
  for (std::size_t p = out.text().find(" results read "); p != std::string::npos;
       p = out.text().find(" results read ", p + 1))
    ++echoed;
  EXPECT_EQ(echoed, 99);
  EXPECT_EQ(state_of(a), task_state::run);  // the forged stop changed nothing
  EXPECT_EQ(step_flag(1), -1);
  EXPECT_EQ(state_of(b), task_state::dead);  // the daemon's notice still counts
  EXPECT_EQ(step_flag(2), 0);
  const std::string log = log_.text();
  const std::string line = "messages of task t49999 (no task of this run) are dropped";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
  // A malformed notification of a slave is logged, and the pump goes on.
  memvm_self(0x40100);
  msg_initsend();
  const int two[2] = {0x40100, 0};
  msg_pkint(two, 2);
  msg_send(master, tag_notify);
  memvm_self(master);
  notify(0x40100, notify_code::started, 0, "g98", 4242);
  fsys();
  EXPECT_EQ(sw(a, sadm::tpid), 4242);
  EXPECT_NE(log_.text().find("a malformed message with tag 5 of task " + std::to_string(sw(a, sadm::jobno))),
            std::string::npos);
}

// A slave that stops says why: its words follow the removal line, name the
// step's failure, and close an unfinished run with the count of undone steps.
TEST_F(Scheduler, TheSlavesReasonFollowsItsRemovalAndClosesTheRun) {
  std::vector<int> others;
  for (int s = 1; s <= ints.nsteps; ++s)
    if (s != 5 && s != 6) others.push_back(s);
  done_before(others);
  const int a = task(0x40100);
  give(a, 5);
  const std::string words = "step 5: g98 failed (exit status 127, output force.log.5)";
  notify(0x40100, notify_code::reason, 99, words);
  stop(0x40100, 99);
  CaptureCout out;
  fsys();
  const std::string o = out.text();
  const auto removal = o.find(" node stopped  99\n");
  ASSERT_NE(removal, std::string::npos) << o;
  EXPECT_EQ(o.substr(removal + 18, 24 + 22 + words.size() + 1),
            std::string(24, ' ') + "!!    the slave says: " + words + "\n");
  EXPECT_EQ(step_flag(5), 0);
  const std::vector<std::string> end = unfinished_lines();
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0], "###### step 5 not done after 1 failure; last: a program of the step failed (task " +
                        std::to_string(sw(a, sadm::jobno)) + " on hosta): " + words);
  EXPECT_EQ(end[1], "###### 2 of 2 steps are not done: run qvkdc again to continue");
  // Every step done: nothing to say.
  for (const int s : {5, 6}) {
    const int b = task(0x40200 + s);
    give(b, s);
    send_result(0x40200 + s, result());
    getres(b);
  }
  EXPECT_TRUE(unfinished_lines().empty());
}

// DC that is no plain file (a named pipe, a link to a device, a directory)
// is left in place, named once, and never blocks the master; a plain DC is
// read to 255 columns, 100 lines and 1 MiB.
TEST_F(Scheduler, OnlyAPlainFileIsTakenAsTheCommandFile) {
  const fs::path dc = dir_ / "DC";
  struct kind {
    const char* what;
    std::function<void()> make;
    const char* word;
  };
  const kind kinds[] = {
      {"named pipe", [&] { ASSERT_EQ(mkfifo(dc.c_str(), 0644), 0); }, "a named pipe"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", dc); }, "a symbolic link"},
      {"link to a plain file", [&] {
         qvk::test::write(dir_ / "elsewhere", "FSYS 5\n");
         fs::create_symlink(dir_ / "elsewhere", dc);
       }, "a symbolic link"},
      {"directory", [&] { fs::create_directory(dc); }, "a directory"},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.what);
    k.make();
    ints.ifsys = 0;
    CaptureCout out;
    readcmd();
    readcmd();
    const std::string line = "DC is " + std::string(k.word) + ": it is left in place and not read";
    EXPECT_NE(out.text().find(line), std::string::npos) << out.text();
    EXPECT_EQ(out.text().find(line), out.text().rfind(line));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dc)));
    EXPECT_EQ(ints.ifsys, 0);
    fs::remove(dc);
  }
  // Long lines are cut at 255 columns, with a message naming the line.
  const std::string tail(300, 'x');
  qvk::test::write(dc, "FSYS 3\nTMPDIR(hostb) /scratch" + std::string(240, ' ') + tail + "\n");
  {
    CaptureCout out;
    readcmd();
    EXPECT_EQ(ints.ifsys, 3);
    const std::string* rec = dcinput_record("TMPDIR(hostb)");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->size(), 255u);
    EXPECT_NE(out.text().find(" * line 2 of DC is longer than 255 columns: the rest of it is ignored\n"),
              std::string::npos)
        << out.text();
  }
  // A file of 3 MiB in one line: its first 255 columns, the rest refused.
  qvk::test::write(dc, "FSYS 4 " + std::string(3 << 20, 'y'));
  {
    CaptureCout out;
    readcmd();
    EXPECT_EQ(ints.ifsys, 4);
    EXPECT_NE(out.text().find(" * DC holds more than 1048576 bytes: the rest is ignored\n"), std::string::npos)
        << out.text().substr(0, 400);
    EXPECT_LT(out.text().size(), 1000u);  // the line is not echoed whole
  }
  EXPECT_FALSE(fs::exists(dc));
  // Exactly 100 lines run without a message.
  std::string hundred;
  for (int k = 1; k <= 100; ++k) hundred += "FSYS " + std::to_string(k) + "\n";
  qvk::test::write(dc, hundred);
  {
    CaptureCout out;
    readcmd();
    EXPECT_EQ(ints.ifsys, 100);
    EXPECT_EQ(out.text().find("exceeds"), std::string::npos);
  }
}

// SPAWN takes the node names that USE_NODES takes, nothing else.
TEST_F(Scheduler, SpawnRefusesWhatIsNoHostName) {
  const char* bad[] = {"node;rm", "-x", "a$(id)", "n\\x"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    qvk::test::write(dir_ / "DC", std::string("SPAWN ") + name + "\n");
    CaptureCout out;
    readcmd();
    EXPECT_NE(out.text().find("; command refused"), std::string::npos) << out.text();
    EXPECT_EQ(ints.taskhead, 0);
  }
  qvk::test::write(dir_ / "DC", "SPAWN node-2.cluster_a\n");
  CaptureCout out;
  readcmd();
  EXPECT_NE(sadmch_fname(ints.taskhead, "node-2.cluster_a"), 0);
}

// At start the master removes what killed rewrites of restart and TMPdcstat
// left in MYDIR, and nothing else: a user's hidden files named as a dot, the
// file's name, a dot and six letters or digits stay.
TEST_F(Scheduler, LeftoversOfKilledRewritesAreRemoved) {
  struct entry {
    const char* name;
    bool removed;
  };
  const entry entries[] = {
      {".restart.qvk-tmp.Ab12Cd", true},       {".TMPdcstat.qvk-tmp.x1Y2z3", true},
      {".restart.journal.qvk-tmp.Zz9Yy8", true}, {".restart.qvk-tmp.Ab12C", false},
      {".restart.qvk-tmp.Ab12Cde", false},     {".restart.qvk-tmp.Ab-2Cd", false},
      {"restart.qvk-tmp.Ab12Cd", false},       {".qvk_control.qvk-tmp.Ab12Cd", false},
      {".restart.keep.1", false},              {"restart", false},
      {".restart.Ab12Cd", false},              {".restart.backup", false},
      {".restart.journal.before", false},      {".TMPdcstat.oldrun", false},
  };
  for (const entry& e : entries) qvk::test::write(dir_ / e.name, "x\n");
  fs::create_directory(dir_ / ".restart.qvk-tmp.AAAAAA");
  fs::create_symlink(dir_ / "restart", dir_ / ".restart.qvk-tmp.BBBBBB");
  CaptureCout out;
  remove_leftovers();
  for (const entry& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".restart.qvk-tmp.AAAAAA"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".restart.qvk-tmp.BBBBBB"));
  EXPECT_NE(out.text().find("removed .restart.qvk-tmp.Ab12Cd, left by a rewrite that an earlier run did not finish"),
            std::string::npos);
}

// The master works only in MYDIR: the same directory, also by another name,
// is accepted; another directory (a copied run) ends the master naming both.
TEST_F(Scheduler, MydirMustBeTheWorkingDirectory) {
  fs::create_directory(dir_ / "A");
  fs::create_directory_symlink(dir_, dir_ / "here");
  fs::current_path(dir_);
  chars.mydir = (dir_ / "here").string();
  check_mydir();
  chars.mydir = (dir_ / "A").string();
  const std::string out = qvk::test::fatal_stdout([] { check_mydir(); }, (dir_ / "fatal.out").string());
  EXPECT_NE(out.find("MYDIR of DCINPUT is " + (dir_ / "A").string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("but qvkdc runs in  " + dir_.string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MYDIR is not the directory qvkdc runs in"), std::string::npos);
}

// One master per directory: while one process holds the run's lock, another
// ends at once naming it; once the holder is killed the next one runs.
TEST_F(Scheduler, ASecondMasterInTheDirectoryIsRefusedUntilTheFirstEnds) {
  fs::current_path(dir_);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    take_run_lock();
    const char c = 'x';
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::string out = qvk::test::fatal_stdout([] { take_run_lock(); }, (dir_ / "second.out").string());
  EXPECT_NE(out.find("another QVK program works in " + dir_.string() + ": qvkdc, process " + std::to_string(holder) + " on "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("the run directory is in use"), std::string::npos);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EXIT(
      {
        take_run_lock();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// "Holds its step" is the step table's comparison: a task taken out whose
// step has gone to another slave can be taken out again (a TERM reaches
// every task) without reopening the other's step, whose result is stored.
TEST_F(Scheduler, ARemovalLeavesAStepHandedToAnotherTaskAlone) {
  std::vector<int> others;
  for (int s = 2; s <= ints.nsteps; ++s) others.push_back(s);
  done_before(others);
  const int a = task(0x40100), c = task(0x40101);
  CaptureCout out;
  ssend(a);
  ASSERT_TRUE(holds(a, 1));
  stop(0x40100, 99);
  fsys();
  ASSERT_EQ(state_of(a), task_state::dead);
  ssend(c);
  ASSERT_TRUE(holds(c, 1));
  EXPECT_FALSE(holds(a, 1));
  cmd_gcmd(pending::term, "");  // every task, the dead one too
  ssend(a);
  EXPECT_TRUE(holds(c, 1));
  EXPECT_EQ(step_flag(1), -1);
  EXPECT_FALSE(reopen(1, a));
  set_command(c, pending::none);
  send_result(0x40101, result());
  getres(c);
  EXPECT_EQ(step_flag(1), 1);
  EXPECT_EQ(step_of(1).state, step_state::done);
  EXPECT_FALSE(reopen(1, c));  // a stored result stays
}

// The result of any busy slave is taken as it comes, by its sender's record
// (not in the order of the records), and that slave gets its next step at
// once while the others still compute.
TEST_F(Scheduler, AResultIsTakenFromWhicheverSlaveSendsIt) {
  const int a = task(0x40100), b = task(0x40101), c = task(0x40102);
  CaptureCout out;
  for (const int q : {a, b, c}) ssend(q);
  ASSERT_EQ(sw(c, sadm::stpa), 3);
  send_result(0x40102, result());  // the last record's slave is done first
  EXPECT_EQ(take_next_result(0.0), c);
  EXPECT_EQ(step_flag(3), 1);
  EXPECT_EQ(state_of(c), task_state::rdy);
  ssend(c);
  EXPECT_EQ(sw(c, sadm::stpa), 4);
  EXPECT_EQ(state_of(a), task_state::run);
  EXPECT_EQ(state_of(b), task_state::run);
  // Nothing waiting: nothing taken; a result of a task that is not busy is no result.
  EXPECT_EQ(take_next_result(0.0), 0);
  force(b, task_state::dead);
  send_result(0x40101, result());
  EXPECT_EQ(take_next_result(0.0), 0);
  EXPECT_EQ(step_flag(2), -1);
}

}  // namespace

namespace {

// The operator's orders against the node list read again (UPDATE 2 and 3
// after every accepted result; UPDATE 1 reads it only at the start): a task
// the operator shut keeps its place on its node, so no new slave takes up
// the steps left, while a slave that failed, or that TERM ended, is
// replaced under UPDATE 2 and 3.  The first two tasks of USE_NODES hold
// steps 1 and 2; a third one (three processes on hosta) is still waiting
// for its start.  The test's choose_nodes leaves USE_NODES as it is, so the
// list read again is the same.
struct order_case {
  const char* name;
  int update;
  std::string nodes;   // USE_NODES
  std::string dc;      // the operator's line; "#1" stands for the first task's number
  bool fail_first;     // the first task's slave stops on its step (a failure) instead of returning it
  int new_slaves;      // task records made afresh, waiting for their start
  int active;          // task records active (waiting, ready or busy) after both steps came back
};

void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

class OperatorOrders : public Scheduler, public ::testing::WithParamInterface<order_case> {};

TEST_P(OperatorOrders, AShutTaskKeepsItsPlaceWhenTheNodeListIsReadAgain) {
  const order_case& c = GetParam();
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  qvk::test::write(bin / "choose_nodes", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "choose_nodes", fs::perms::owner_all);
  qvk::test::scoped_env env;
  env.set("PATH", bin.string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  qvk::test::write(dir_ / "USE_NODES", c.nodes);
  sadmch_new(ints.nodehead, "hostb", "LINUX64");
  ints.iupdate = c.update;
  CaptureCout out;
  ASSERT_TRUE(rduse());
  std::vector<int> t;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) t.push_back(q);
  ASSERT_GE(t.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    sw(t[k], sadm::tid) = 0x40100 + k;
    force(t[k], task_state::rdy);
    give(t[k], k + 1);
  }
  std::string line = c.dc;
  if (const auto p = line.find("#1"); p != std::string::npos) line.replace(p, 2, std::to_string(sw(t[0], sadm::jobno)));
  qvk::test::write(dir_ / "DC", line + "\n");
  readcmd();
  // One pass as the scheduler makes it: the start of a waiting task (one
  // with an order pending is not started), then the hand-outs (TERM).
  if (t.size() > 2) spawn(t[2], std::cout);
  for (const int q : t) ssend(q);
  if (c.fail_first && state_of(t[0]) == task_state::run) {
    stop(0x40100, stop_failed);
    fsys();
  }
  for (int k = 0; k < 2; ++k) {
    if (state_of(t[k]) != task_state::run) continue;
    send_result(0x40100 + k, result());
    getres(t[k]);
  }
  int waiting = 0, active = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    waiting += state_of(q) == task_state::wait;
    active += sw(q, sadm::nodf) > 0;
  }
  EXPECT_EQ(waiting, c.new_slaves) << out.text();
  EXPECT_EQ(active, c.active) << out.text();
  // The steps that came back are stored whoever was shut.
  EXPECT_EQ(step_flag(2), 1);
  EXPECT_EQ(step_flag(1), c.fail_first || line.rfind("TERM", 0) == 0 ? 0 : 1);
}

const order_case order_cases[] = {
    {"ShutUnderUpdate1", 1, "node hosta 2 100\n", "SHUT", false, 0, 0},
    {"ShutUnderUpdate2", 2, "node hosta 2 100\n", "SHUT", false, 0, 0},
    {"ShutUnderUpdate3", 3, "node hosta 2 100\n", "SHUT", false, 0, 0},
    {"ShutOfAHost", 3, "node hosta 1 100\nnode hostb 1 100\n", "SHUT hostb", false, 0, 1},
    {"ShutOfATask", 3, "node hosta 2 100\n", "SHUT #1", false, 0, 1},
    {"ShutBeforeASlavesStart", 3, "node hosta 3 100\n", "SHUT", false, 0, 0},
    {"AFailedSlaveIsReplaced", 3, "node hosta 2 100\n", "", true, 1, 2},
    {"TermEndsASlaveThatIsReplaced", 3, "node hosta 2 100\n", "TERM #1", false, 1, 2},
    {"Update1ReplacesNoSlave", 1, "node hosta 2 100\n", "", true, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, OperatorOrders, ::testing::ValuesIn(order_cases),
                         [](const ::testing::TestParamInfo<order_case>& i) { return std::string(i.param.name); });

// The busy mark (UPDATE 1 and 3, after a result) takes no place of the
// operator's pending SHUT: an idle slave, shut while no step was open for
// it, stays shut when its node's load is above the limit, and so leaves
// with the step it takes next instead of staying for the rest of the run.
TEST_F(Scheduler, TheBusyMarkTakesNoPlaceOfAPendingShut) {
  std::vector<int> others;
  for (int s = 3; s <= ints.nsteps; ++s) others.push_back(s);
  done_before(others);
  sw(ints.nodehead, sadm::mxlo) = 150;
  ints.iupdate = 1;
  const int a = task(0x40100), b = task(0x40101), idle = task(0x40102);
  give(a, 1);
  give(b, 2);
  sw(idle, sadm::load) = 500;
  CaptureCout out;
  qvk::test::write(dir_ / "DC", "SHUT " + std::to_string(sw(idle, sadm::jobno)) + "\n");
  readcmd();
  send_result(0x40100, result());
  getres(a);
  EXPECT_EQ(command_of(idle), pending::shut);
  EXPECT_EQ(command_of(a), pending::none);  // its node's load as a reported it: 0
  // b's slave fails: its step goes to the shut slave, which leaves with its result.
  stop(0x40101, stop_failed);
  fsys();
  ssend(idle);
  ASSERT_EQ(sw(idle, sadm::stpa), 2);
  send_result(0x40102, result());
  getres(idle);
  EXPECT_EQ(state_of(idle), task_state::done);
  EXPECT_EQ(step_flag(2), 1);
}

// The load factor of a USE_NODES line holds for its host whether the host's
// node record was made before the list was read (hosta, in the machine from
// the start) or after it (the others join the machine when their first
// slave starts): limit 150 x factor.  Every slave reports a load average of
// 17.00: above the limit of factor 1 (150) and 2 (300), below that of
// factor 100 (15000).  Under UPDATE 1 an idle slave on a node above its
// limit gets no new step ("vbsy") after each accepted result.
TEST_F(Scheduler, TheLoadFactorHoldsForHostsThatJoinLater) {
  struct host_case {
    const char* host;
    const char* factor;
    int limit;
    bool held;
  };
  const host_case hosts[] = {
      {"hosta", " 100", 15000, false},  // its record made at the start
      {"hostb", " 100", 15000, false},  // made when its slave starts
      {"hostc", "", 150, true},         // no factor: 1
      {"hostd", " 2", 300, true},
  };
  std::string nodes;
  for (const host_case& h : hosts) nodes += std::string("node ") + h.host + " 1" + h.factor + "\n";
  qvk::test::write(dir_ / "USE_NODES", nodes);
  ints.iupdate = 1;
  ints.okok = 1111;
  chars.dcpath = "/usr/bin/qvkdc";
  CaptureCout out;
  ASSERT_TRUE(rduse());
  // The slaves answer their start.
  std::vector<int> answered;
  memvm_idle([&] {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      const int tid = sw(q, sadm::tid);
      if (state_of(q) != task_state::unf || tid <= 0) continue;
      if (std::find(answered.begin(), answered.end(), tid) != answered.end()) continue;
      answered.push_back(tid);
      memvm_self(tid);
      send_ready_reply(master, ints.okok, version_400);
      memvm_self(master);
    }
    return true;
  });
  std::vector<int> t;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) t.push_back(q);
  ASSERT_EQ(t.size(), 4u);
  for (const int q : t) {
    spawn(q, std::cout);
    ASSERT_EQ(state_of(q), task_state::rdy) << out.text();
    ssend(q);
    notify(sw(q, sadm::tid), notify_code::load, 0, "17.00");
  }
  memvm_idle({});
  fsys();
  for (const int q : t) {
    send_result(sw(q, sadm::tid), result());
    getres(q);
  }
  trace_stat();
  const auto table = qvk::test::lines_of(qvk::test::slurp(dir_ / "TMPdcstat"));
  ASSERT_EQ(table.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const host_case& h = hosts[k];
    SCOPED_TRACE(h.host);
    const int node = sadmch_fname(ints.nodehead, h.host);
    ASSERT_NE(node, 0);
    EXPECT_EQ(sw(node, sadm::mxlo), h.limit);
    EXPECT_EQ(sw(t[k], sadm::load), 1700);
    EXPECT_EQ(command_of(t[k]), h.held ? pending::vbsy : pending::none);
    EXPECT_EQ(table[k].substr(19, 4), h.held ? "vbsy" : "    ");
  }
}

}  // namespace
