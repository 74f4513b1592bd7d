// A Turbomole water run (C1, five-point formula: 36 steps) of qvkdc with
// four slaves on a private daemon, and the faults a long calculation meets:
// slaves and the programs under them killed in the middle of steps, the
// master killed and started again, the disk of the run directory full
// during a rewrite of the restart file; and a Turbomole H2 run whose one
// slave is stopped where the master knows no live program of it.  After
// each, every step is computed and the restart file holds the analytic
// model's values (chain_model.py check, an independent reader), what a run
// had stored stays as it was (chain_model.py kept), and no process of a
// run outlives it.  Where a test needs steps to stay open while it acts,
// the stand-ins hold programs until it releases them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "chain/chain_test_util.h"

namespace qvk::chaintest {
namespace {

// Waits (at most `seconds`) until `ready` holds.
bool wait_for(const std::function<bool()>& ready, double seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!ready()) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(seconds)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A stand-in program held now: its pid, its slave (parent), its step and its name.
struct program_run {
  pid_t pid = 0, slave = 0;
  int step = 0;
  std::string name;
};

// The programs of a step held by the stand-ins now (a "hold" line without
// its "release", the process alive).
std::vector<program_run> held_programs(const fs::path& log) {
  std::map<pid_t, program_run> held;
  for (const auto& f : standin_log(log)) {
    if (f[2] == "-") continue;
    const pid_t pid = std::stoi(f[3]);
    if (f[0] == "hold") held[pid] = program_run{pid, static_cast<pid_t>(std::stoi(f[4])), std::stoi(f[2]), f[1]};
    if (f[0] == "release" || f[0] == "end") held.erase(pid);
  }
  std::vector<program_run> out;
  for (const auto& [pid, r] : held)
    if (test::process_alive(pid)) out.push_back(r);
  return out;
}

// Runs of `prog` per step in the stand-ins' log (from its line `from` on).
std::map<int, int> runs_per_step(const fs::path& log, const std::string& prog, std::size_t from = 0) {
  std::map<int, int> n;
  const auto rows = standin_log(log);
  for (std::size_t i = from; i < rows.size(); ++i) {
    const auto& f = rows[i];
    if (f[0] == "start" && f[1] == prog && f[2] != "-") ++n[std::stoi(f[2])];
  }
  return n;
}

// How many steps a restart file of the run flags `flag`, counted fast
// (this is only when to strike; the tests read the files with qvkfill):
// Cartesian layout, "(24I3)" flag lines per atom after the six head lines,
// a count before the flags, then the node-name lines.
int flagged(const fs::path& restart, int flag) {
  const auto lines = lines_of(slurp(restart));
  if (lines.size() < 6 || lines[2].size() < 30) return -1;
  const int nvar = std::atoi(lines[2].substr(20, 5).c_str()), nd = std::atoi(lines[2].substr(25, 5).c_str());
  const int per = 3 * nd, nfl = (per + 1 + 23) / 24, nnl = (per + 11) / 12;
  std::size_t pos = 6;
  int n = 0;
  for (int atom = 0; atom < nvar / 3; ++atom) {
    std::vector<int> v;
    for (int l = 0; l < nfl && pos < lines.size(); ++l, ++pos)
      for (std::size_t c = 0; c + 3 <= lines[pos].size(); c += 3) v.push_back(std::atoi(lines[pos].substr(c, 3).c_str()));
    for (std::size_t k = 1; k < v.size() && k <= static_cast<std::size_t>(per); ++k) n += v[k] == flag;
    pos += static_cast<std::size_t>(nnl);
  }
  return n;
}

// Whether the master reported the end of task `tid` (" task <tid> has ended").
bool reported_ended(const std::string& out, int tid) {
  for (const auto& line : lines_of(out)) {
    const auto t = line.find(" task "), e = line.find(" has ended");
    if (t == std::string::npos || e == std::string::npos || e < t) continue;
    std::istringstream in(line.substr(t + 6, e - t - 6));
    int n = 0;
    if (in >> n && n == tid) return true;
  }
  return false;
}

// A slave's task id: from the name of its log file (dclog.<time>_<tid>), 0 before it has one.
int task_id(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (d == nullptr) return 0;
  int tid = 0;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<std::size_t>(n));
    const auto log = t.rfind("dclog."), us = t.rfind('_');
    if (log != std::string::npos && us != std::string::npos && us > log) tid = std::atoi(t.c_str() + us + 1);
  }
  closedir(d);
  return tid;
}

// A slave stopped at the moments where the master knows no live program
// of it, on one slave computing Turbomole H2: the operator's TERM between
// two programs of a step and right after a hand-out, the slave killed
// (SIGKILL) or ended by SIGTERM (as pvm_kill and a halting daemon end it)
// while a program has just started.  The stand-ins hold programs at their
// start or end until the test releases them, and the test holds the slave
// or the master (SIGSTOP) where a window must stay open, so each moment is
// met on any machine.  Where the master could still stop the program, its
// dc_killtask fails (a stand-in fault): the slave's own guard must do it.
// After qvkdc ends no stand-in process of the run is left, the slave is
// gone, the steps are not done, and a second qvkdc completes the run.
struct window_case {
  const char* holds;  // the stand-ins' hold (and fault) lines
  const char* prog;   // the hold the test waits for: program, step, at
  int step;
  const char* at;
  char how;           // 'b' TERM between two programs, 'h' TERM right after a hand-out, or the signal the slave gets: 'k' SIGKILL, 't' SIGTERM
  const char* next;   // the program that must not end normally in the first run, at `step` (b: the step's next program; h: the next step's first)
};

class Faults : public ChainRun {
 protected:
  static constexpr int steps = 36;

  void TearDown() override {
    // A file system the test mounted goes first (lazily: processes may still use it).
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    ChainRun::TearDown();
  }

  // Turbomole water with every step open (five-point formula: 36 steps),
  // four slaves (choose_nodes tops them up after each result).
  void water_run(const std::string& dcinput_extra = {}, const std::string& settings_extra = {}) {
    inputs("tm", "water", {"--scale", "1.0001"});
    settings("water", settings_extra);
    ASSERT_EQ(run({python(), chain_model(), "control", dir_.string(), "water", "1", "1", "--numderiv", "2"}, dir_, dir_ / ".control.out"),
              0)
        << slurp(dir_ / ".control.out");
    job_files(4, "CHOOSENOPT -np 4\n" + dcinput_extra);
  }

  // The live qvkdc slaves of this run (processes of the daemon's folder running qvkdc, not the master).
  std::vector<pid_t> slaves() const {
    std::vector<pid_t> out;
    const std::string exe = fs::canonical(program("qvkdc")).string();
    for (pid_t p : test::processes_with_env("PVM_TMP=" + daemon_.dir())) {
      std::error_code ec;
      if (p != master_ && test::process_alive(p) && fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).string() == exe)
        out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Processes of the run other than the daemon (slaves and the programs under them).
  std::vector<pid_t> workers() const {
    std::vector<pid_t> out;
    for (pid_t p : test::processes_with_env("PVM_TMP=" + daemon_.dir())) {
      std::error_code ec;
      if (p != master_ && test::process_alive(p) && fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec) != "/usr/bin/pvmd")
        out.push_back(p);
    }
    return out;
  }

  // Waits until `ready` while the master lives and keeps storing results:
  // false when the master ended or when no new result reached `restart`
  // for `stall` seconds. A slow or busy machine only makes the wait longer.
  bool wait_while_storing(const fs::path& restart, const std::function<bool()>& ready, double stall = 240.0) const {
    int seen = -2;
    auto last = std::chrono::steady_clock::now();
    while (!ready()) {
      if (!test::process_alive(master_)) return false;
      const int now = flagged(restart, 1);
      if (now != seen) {
        seen = now;
        last = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last > std::chrono::duration<double>(stall)) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The seed of the random points (QVK_FAULT_SEED, default 23).
  static unsigned seed() {
    const char* text = getenv("QVK_FAULT_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 23u;
  }

  // chain_model.py check DIR water: "ok <steps>" when every stored step is the model's.
  std::string check_dir(const fs::path& run_dir) {
    run({python(), chain_model(), "check", run_dir.string(), "water"}, dir_, dir_ / ".check.out");
    return slurp(dir_ / ".check.out");
  }

  // chain_model.py kept BEFORE AFTER.
  std::string kept(const fs::path& before, const fs::path& after) {
    run({python(), chain_model(), "kept", before.string(), after.string()}, dir_, dir_ / ".kept.out");
    return slurp(dir_ / ".kept.out");
  }

  fs::path mounted_;

  void stop_in_window(const window_case& c);
  void stop_with_hung_copy(char how);

  // An scp of the test first on PATH (set before the daemon starts): an
  // upload (a destination HOST:PATH) writes its pid into scp.pids and never
  // ends, as a copy to an unreachable archive host; a download from the
  // archive finds nothing there.  The archive is ARPATH archivehost:DIR.
  std::string hanging_uploads() {
    fs::create_directories(dir_ / "bin");
    const fs::path scp = dir_ / "bin/scp";
    write(scp, "#!/bin/sh\ncase \"$2\" in\n  *:*) echo $$ >> '" + (dir_ / "scp.pids").string() +
                   "'; exec sleep 3600 ;;\nesac\necho \"scp: $1: No such file or directory\" >&2\nexit 1\n");
    fs::permissions(scp, fs::perms::owner_all);
    env_.set("PATH", (dir_ / "bin").string() + ":" + std::string(getenv("PATH")));
    fs::create_directories(dir_ / "archive");
    return "ARPATH archivehost:" + (dir_ / "archive").string() + "\n";
  }
  // The hanging uploads started so far (their pids).
  std::vector<pid_t> uploads() const {
    std::vector<pid_t> pids;
    std::ifstream in(dir_ / "scp.pids");
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
  }
  std::vector<pid_t> live_uploads() const {
    std::vector<pid_t> live;
    for (pid_t p : uploads())
      if (test::process_alive(p)) live.push_back(p);
    return live;
  }

  // Turbomole H2 (C1, three-point formula: 12 steps, each dscf, grad and
  // moloch) with `slaves` slaves and no top-up; the stand-ins' settings
  // with `extra` lines.
  void h2_run(int slaves, const std::string& extra) {
    inputs("tm", "h2", {"--scale", "1.0001"});
    settings("h2", extra);
    ASSERT_EQ(run({python(), chain_model(), "control", dir_.string(), "h2", "1", "1"}, dir_, dir_ / ".control.out"), 0)
        << slurp(dir_ / ".control.out");
    job_files(slaves, "UPDATE 1\n");
  }

  // The stand-ins' processes of this run that live (every process with the
  // run's settings in its environment but the daemon and qvkdc).
  std::vector<pid_t> standin_processes() const {
    std::vector<pid_t> out;
    const std::string exe = fs::canonical(program("qvkdc")).string();
    for (pid_t p : test::processes_with_env("QVK_STANDIN=" + (dir_ / "settings").string())) {
      std::error_code ec;
      const fs::path e = fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec);
      if (!ec && e != exe && e != "/usr/bin/pvmd" && test::process_alive(p)) out.push_back(p);
    }
    return out;
  }

  // The stand-ins' log line of `prog` at `step` held at `at` (start or end); empty before.
  std::vector<std::string> held(const std::string& prog, int step, const std::string& at) const {
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f.size() >= 6 && f[0] == "hold" && f[1] == prog && f[2] == std::to_string(step) && f[5] == at) return f;
    return {};
  }
  // Whether `prog` ended at `step` (an "end" line with status 0) in the log from line `from` on.
  bool ended(const std::string& prog, int step, std::size_t from = 0) const {
    const auto rows = standin_log(dir_ / "standins.log");
    for (std::size_t i = from; i < rows.size(); ++i) {
      const auto& f = rows[i];
      if (f.size() >= 6 && f[0] == "end" && f[1] == prog && f[2] == std::to_string(step) && f[5] == "0") return true;
    }
    return false;
  }

  // The slave logs of the run, one after the other.
  std::string slave_logs() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir_ / "log"))
      if (e.path().filename().string().find("dclog.") != std::string::npos) all += slurp(e.path());
    return all;
  }
  static int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  // Waits while the master lives until its output holds `line` `n` times.
  bool master_said(const std::string& line, int n = 1) const {
    return wait_for([&] { return count_of(slurp(dir_ / "qvkdc.out"), line) >= n || !test::process_alive(master_); }, 240.0) &&
           count_of(slurp(dir_ / "qvkdc.out"), line) >= n;
  }

  // The flags of the steps of a restart file, step 1 first (the independent reader).
  std::vector<int> flags(const fs::path& restart) {
    const std::string script =
        "import sys\nsys.path.insert(0, sys.argv[2])\nimport qvkfill\nr = qvkfill.read_restart(sys.argv[1])\n"
        "print(*r.flags)\n";
    run({python(), "-c", script, restart.string(), source("tests/tools")}, dir_, dir_ / ".flags.out");
    std::vector<int> f;
    std::istringstream in(slurp(dir_ / ".flags.out"));
    for (int v; in >> v;) f.push_back(v);
    return f;
  }
};

// Ten SIGKILLs in the middle of steps (seeded: QVK_FAULT_SEED, default
// 23), five of slaves and five of the programs under them.  The first run
// of every program of every step is held (dscf and moloch at their start,
// grad at its end, after its work) until the test releases it, so victims
// are there on any machine: in each round a held program of a live slave
// is drawn, it or its slave is killed by pid, and every other held program
// is released, so the run moves on before the next kill.  A killed slave
// is taken out on the daemon's exit notice, its program goes down with it;
// a killed program makes its slave stop; either way the step is reopened
// and computed again, and choose_nodes brings the slaves back to four.  No
// step is hit twice (three failures give a step up, by design) and at
// least three slaves stay at each kill.
TEST_F(Faults, TenKillsOfSlavesAndPrograms) {
  water_run({}, "hold dscf all at=start times=1\nhold grad all at=end times=1\nhold moloch all at=start times=1\n");
  RecordProperty("seed", static_cast<int>(seed()));
  std::mt19937 rng(seed());
  std::vector<char> kinds{'s', 's', 's', 's', 's', 'p', 'p', 'p', 'p', 'p'};
  std::shuffle(kinds.begin(), kinds.end(), rng);

  const auto t0 = std::chrono::steady_clock::now();
  start_master();
  std::set<int> hit_steps;
  std::set<pid_t> doomed;  // killed slaves and the slaves of killed programs
  struct kill_rec {
    char kind;
    pid_t pid;
    int tid, step;
    std::string what;
  };
  std::vector<kill_rec> kills;
  // Lets every held program go on but those of doomed slaves.
  auto release_held = [&] {
    for (const auto& r : held_programs(dir_ / "standins.log"))
      if (doomed.count(r.slave) == 0) write(dir_ / ("release." + r.name + "." + std::to_string(r.step)), "");
  };
  for (char kind : kinds) {
    const unsigned draw = static_cast<unsigned>(rng());
    kill_rec k{kind, 0, 0, 0, {}};
    const bool found = wait_for(
        [&] {
          if (!test::process_alive(master_)) return false;
          std::vector<pid_t> live;
          for (pid_t p : slaves())
            if (doomed.count(p) == 0) live.push_back(p);
          std::vector<program_run> c;
          for (const auto& r : held_programs(dir_ / "standins.log"))
            if (hit_steps.count(r.step) == 0 && std::count(live.begin(), live.end(), r.slave) == 1) c.push_back(r);
          if (c.empty() || live.size() < 3) {
            // Nothing to strike yet: the run goes on (results bring the slaves back to four).
            release_held();
            return false;
          }
          const program_run& r = c[draw % c.size()];
          k.pid = kind == 'p' ? r.pid : r.slave;
          k.tid = task_id(r.slave);
          k.step = r.step;
          k.what = kind == 'p' ? r.name : "qvkdc(" + r.name + ")";
          doomed.insert(r.slave);
          return true;
        },
        240.0);
    ASSERT_TRUE(found) << "no victim for kill " << kills.size() + 1 << " (master alive: " << test::process_alive(master_) << ")\n"
                       << slurp(dir_ / "qvkdc.out");
    ASSERT_EQ(kill(k.pid, SIGKILL), 0);
    if (k.step > 0) hit_steps.insert(k.step);
    kills.push_back(k);
    release_held();
  }
  write(dir_ / "release", "");
  ASSERT_EQ(wait_master(), 0) << slurp(dir_ / "qvkdc.out");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string out = slurp(dir_ / "qvkdc.out"), log = slurp(dir_ / "fort.41");
  EXPECT_EQ(out.find("CAUTION"), std::string::npos) << out;
  check_steps("water", steps);

  // Every killed slave was taken out on its exit notice, every slave of a
  // killed program stopped; each step hit failed once and was computed again.
  int slaves_killed = 0, programs_killed = 0;
  std::ostringstream summary;
  summary << "seed " << seed() << ", " << wall << " s:";
  const auto dscf = runs_per_step(dir_ / "standins.log", "dscf");
  for (const auto& k : kills) {
    summary << " " << k.what << "(pid " << k.pid << ", tid " << k.tid << ", step " << k.step << ")";
    (k.kind == 's' ? slaves_killed : programs_killed) += 1;
    if (k.kind == 's') {
      EXPECT_TRUE(reported_ended(out, k.tid)) << k.tid << "\n" << out;
    }
    EXPECT_NE(log.find(" failed| step " + std::to_string(k.step) + " failure 1: "), std::string::npos)
        << "step " << k.step << "\n"
        << log;
    EXPECT_EQ(dscf.at(k.step), 2) << "step " << k.step;
  }
  int computed = 0;
  for (const auto& [step, n] : dscf) computed += n;
  EXPECT_EQ(computed, steps + 10);
  EXPECT_EQ(slaves_killed, 5);
  EXPECT_EQ(programs_killed, 5);
  EXPECT_EQ(log.find("failure 3"), std::string::npos) << log;
  // No slave and no orphaned program outlives the run.
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));
  std::cout << summary.str() << "\n";
  RecordProperty("kills", summary.str());
}

void Faults::stop_in_window(const window_case& c) {
  h2_run(1, c.holds);
  start_master();
  std::vector<std::string> f;
  ASSERT_TRUE(wait_for([&] { return !(f = held(c.prog, c.step, c.at)).empty() || !test::process_alive(master_); }, 240.0))
      << slurp(dir_ / "qvkdc.out");
  ASSERT_FALSE(f.empty()) << slurp(dir_ / "qvkdc.out");
  const pid_t slave = std::stoi(f[4]);
  int next_step = c.step;
  auto term = [&] {
    write(dir_ / "DC.new", "TERM\n");
    fs::rename(dir_ / "DC.new", dir_ / "DC");
    // The removal line, then the finish order goes out before the line of the node's share.
    ASSERT_TRUE(master_said(" term cmd 902\n")) << slurp(dir_ / "qvkdc.out");
    ASSERT_TRUE(master_said("percentage of work done on node ")) << slurp(dir_ / "qvkdc.out");
  };
  switch (c.how) {
    case 'b':
      // dscf has done its work; the slave is held before it can reap it,
      // so the master's kill finds only an ended program.
      ASSERT_EQ(kill(slave, SIGSTOP), 0);
      write(dir_ / ("release." + std::string(c.prog) + "." + std::to_string(c.step)), "");
      ASSERT_TRUE(wait_for([&] { return !test::process_alive(std::stoi(f[3])); }, 240.0));
      term();
      ASSERT_EQ(kill(slave, SIGCONT), 0);
      break;
    case 'h': {
      // The master is held while the slave sends its result and waits
      // for work; the slave is held while the master hands out the next
      // step and reads the TERM: the master knows no program of it.
      ASSERT_EQ(kill(master_, SIGSTOP), 0);
      write(dir_ / ("release." + std::string(c.prog) + "." + std::to_string(c.step)), "");
      const bool idle = wait_for([&] { return count_of(slave_logs(), " back from cslave, iwhat = ") >= 1; }, 240.0);
      ASSERT_EQ(kill(slave, SIGSTOP), 0);
      ASSERT_EQ(kill(master_, SIGCONT), 0);
      ASSERT_TRUE(idle) << slave_logs();
      next_step = c.step + 1;
      ASSERT_TRUE(master_said(" sending step   " + std::to_string(next_step) + "\n")) << slurp(dir_ / "qvkdc.out");
      term();
      ASSERT_EQ(kill(slave, SIGCONT), 0);
      break;
    }
    default: ASSERT_EQ(kill(slave, c.how == 'k' ? SIGKILL : SIGTERM), 0);
  }
  ASSERT_EQ(wait_master(), 1) << slurp(dir_ / "qvkdc.out");
  // Nothing of the run is left once qvkdc has ended.
  EXPECT_EQ(standin_processes(), std::vector<pid_t>{}) << slurp(dir_ / "standins.log");
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));
  const std::string out = slurp(dir_ / "qvkdc.out"), logs = slave_logs();
  EXPECT_FALSE(ended(c.next, next_step)) << slurp(dir_ / "standins.log");
  EXPECT_NE(out.find(" steps are not done: run qvkdc again to continue\n"), std::string::npos) << out;
  switch (c.how) {
    case 'b':
      EXPECT_NE(out.find("!! trying to kill task " + std::string(10 - f[3].size(), ' ') + f[3]), std::string::npos) << out;
      EXPECT_NE(out.find("dc_killtask (stand-in): node "), std::string::npos) << out;
      EXPECT_NE(out.find(": no process " + f[3] + "\n"), std::string::npos) << out;
      EXPECT_NE(logs.find("finish order -1 from the master during the step; "), std::string::npos) << logs;
      break;
    case 'h':
      EXPECT_EQ(out.find("!! trying to kill task"), std::string::npos) << out;
      EXPECT_NE(logs.find("step 2: finish order -1 from the master during the step; "), std::string::npos) << logs;
      break;
    case 'k': EXPECT_NE(out.find(" task ended 902\n"), std::string::npos) << out; break;
    default:
      EXPECT_NE(out.find(" node stopped  98\n"), std::string::npos) << out;
      EXPECT_NE(out.find("the slave says: step " + std::to_string(c.step) + ": ended by signal 15 (SIGTERM)"),
                std::string::npos)
          << out;
  }
  const std::vector<int> before = flags(dir_ / "restart");
  ASSERT_EQ(before.size(), 12u);
  EXPECT_EQ(before[static_cast<std::size_t>(next_step - 1)], 0);
  EXPECT_EQ(std::count(before.begin(), before.end(), 1), next_step - 1);
  EXPECT_EQ(std::count(before.begin(), before.end(), -1), 0);

  // Every hold released: a second qvkdc, with three slaves, completes the run.
  const std::size_t mark = standin_log(dir_ / "standins.log").size();
  write(dir_ / "release", "");
  job_files(3, "UPDATE 1\n");
  distribute();
  check_steps("h2", 12);
  EXPECT_TRUE(ended(c.next, next_step, mark));
}

TEST_F(Faults, TermBetweenTwoProgramsOfAStep) {
  stop_in_window({"hold dscf 1 at=end\nhold grad 1 at=start\n", "dscf", 1, "end", 'b', "grad"});
}
TEST_F(Faults, TermRightAfterAHandOut) {
  stop_in_window({"hold moloch 1 at=end\nhold dscf 2 at=start\n", "moloch", 1, "end", 'h', "dscf"});
}
TEST_F(Faults, SigkillBetweenTwoProgramsOfAStep) {
  stop_in_window({"hold grad 1 at=start\nfail dc_killtask all\n", "grad", 1, "start", 'k', "grad"});
}
TEST_F(Faults, SigkillRightAfterAHandOut) {
  stop_in_window({"hold dscf 1 at=start\nfail dc_killtask all\n", "dscf", 1, "start", 'k', "dscf"});
}
TEST_F(Faults, SigtermBetweenTwoProgramsOfAStep) {
  stop_in_window({"hold grad 1 at=start\nfail dc_killtask all\n", "grad", 1, "start", 't', "grad"});
}

// A slave whose archive copy hangs (the test's scp, an upload that never
// ends, started by the slave's 10-s probe while dscf of step 1 is held) is
// stopped: by the operator's TERM, by SIGTERM, by the master's end (killed
// outright).  Neither the slave nor its program nor its copy outlives
// qvkdc (after the master's outright end: within seconds, when the slave
// has seen its master's exit notice).
void Faults::stop_with_hung_copy(char how) {
  const std::string arpath = hanging_uploads();
  h2_run(1, "hold dscf 1 at=start\n");
  job_files(1, "UPDATE 1\n" + arpath);
  start_master();
  std::vector<std::string> f;
  ASSERT_TRUE(wait_for([&] { return (!(f = held("dscf", 1, "start")).empty() && !uploads().empty()) || !test::process_alive(master_); },
                       240.0))
      << slurp(dir_ / "qvkdc.out");
  ASSERT_FALSE(f.empty()) << slurp(dir_ / "qvkdc.out");
  ASSERT_EQ(live_uploads().size(), 1u);
  const pid_t slave = std::stoi(f[4]);
  switch (how) {
    case 'o':
      write(dir_ / "DC.new", "TERM\n");
      fs::rename(dir_ / "DC.new", dir_ / "DC");
      ASSERT_EQ(wait_master(), 1) << slurp(dir_ / "qvkdc.out");
      break;
    case 's':
      ASSERT_EQ(kill(slave, SIGTERM), 0);
      ASSERT_EQ(wait_master(), 1) << slurp(dir_ / "qvkdc.out");
      break;
    default:
      ASSERT_EQ(kill(master_, SIGKILL), 0);
      ASSERT_EQ(wait_master(), 128 + SIGKILL);
      EXPECT_TRUE(wait_for([&] { return !test::process_alive(slave); }, 60.0));
  }
  EXPECT_EQ(standin_processes(), std::vector<pid_t>{}) << slurp(dir_ / "standins.log");
  EXPECT_EQ(live_uploads(), std::vector<pid_t>{});
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));
  const std::string logs = slave_logs();
  EXPECT_NE(logs.find(" archive| copy stopped with the slave (SIGTERM, then signal 15): scp "), std::string::npos) << logs;
  EXPECT_FALSE(ended("dscf", 1)) << slurp(dir_ / "standins.log");
}

TEST_F(Faults, OperatorTermWhileACopyHangs) { stop_with_hung_copy('o'); }
TEST_F(Faults, SigtermWhileACopyHangs) { stop_with_hung_copy('s'); }
TEST_F(Faults, MasterEndWhileACopyHangs) { stop_with_hung_copy('m'); }

// An archive copy cut by the operator's TERM (the test's scp, started by
// the slave's 10-s probe while dscf of step 1 is held, writes half of the
// start orbitals where it was told to and hangs, as a copy stopped midway)
// leaves nothing under the archive name mos.1: the half stays under a
// hidden temporary name, and the slave log says so.  The rerun tries to
// fetch mos.1 for step 1, finds none and starts from the untouched
// orbitals: every file it fetched from the archive is whole.  The archive
// is ARPATH archivehost:DIR, the archive host this machine; the test's
// remote shell (PVM_RSH) runs the rename here.
TEST_F(Faults, ACutArchiveCopyIsNeverFetched) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "archive");
  fs::create_directories(dir_ / "fetched");
  const std::string cut = (dir_ / "cut").string();
  write(dir_ / "cut", "");
  write(dir_ / "bin/scp", "#!/bin/sh\ncase \"$2\" in\n"
                          "  *:*) if [ -e '" + cut + "' ]; then n=$(wc -c < \"$1\"); head -c $((n / 2)) \"$1\" > \"${2#*:}\"; "
                          "echo $$ >> '" + (dir_ / "scp.pids").string() + "'; exec sleep 3600; fi; exec cp \"$1\" \"${2#*:}\" ;;\n"
                          "  *) cp \"${1#*:}\" \"$2\" || exit 1; exec cp \"${1#*:}\" '" + (dir_ / "fetched").string() +
                          "'/\"${1##*/}.$$\" ;;\nesac\nexit 2\n");
  write(dir_ / "bin/rsh", "#!/bin/sh\nshift\nexec /bin/sh -c \"$*\"\n");
  fs::permissions(dir_ / "bin/scp", fs::perms::owner_all);
  fs::permissions(dir_ / "bin/rsh", fs::perms::owner_all);
  env_.set("PATH", (dir_ / "bin").string() + ":" + std::string(getenv("PATH")));
  env_.set("PVM_RSH", (dir_ / "bin/rsh").string());
  const std::string arpath = "archivehost:" + (dir_ / "archive").string();
  h2_run(1, "hold dscf 1 at=start times=1\n");
  job_files(1, "UPDATE 1\nARPATH " + arpath + "\n");
  start_master();
  ASSERT_TRUE(wait_for([&] { return (!held("dscf", 1, "start").empty() && !uploads().empty()) || !test::process_alive(master_); },
                       240.0))
      << slurp(dir_ / "qvkdc.out");
  ASSERT_EQ(live_uploads().size(), 1u) << slurp(dir_ / "qvkdc.out");
  write(dir_ / "DC.new", "TERM\n");
  fs::rename(dir_ / "DC.new", dir_ / "DC");
  ASSERT_EQ(wait_master(), 1) << slurp(dir_ / "qvkdc.out");
  EXPECT_EQ(live_uploads(), std::vector<pid_t>{});
  const std::string whole = slurp(dir_ / "mos");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "archive")) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".mos.1.", 0), 0u) << names[0];
  EXPECT_EQ(fs::file_size(dir_ / "archive" / names[0]), whole.size() / 2);
  const std::string logs = slave_logs();
  EXPECT_NE(logs.find(" archive| copy stopped with the slave (SIGTERM, then signal 15): scp "), std::string::npos) << logs;
  EXPECT_NE(logs.find(" archive| " + arpath + "/mos.1 left as it was (stopped with the slave); a cut copy may stay as " + arpath + "/" +
                      names[0] + "\n"),
            std::string::npos)
      << logs;

  // The rerun, with three slaves: copies go whole now.
  fs::remove(dir_ / "cut");
  job_files(3, "UPDATE 1\nARPATH " + arpath + "\n");
  std::set<fs::path> first;
  for (const auto& e : fs::directory_iterator(dir_ / "log")) first.insert(e.path());
  distribute();
  check_steps("h2", 12);
  std::string rerun;
  for (const auto& e : fs::directory_iterator(dir_ / "log"))
    if (first.count(e.path()) == 0) rerun += slurp(e.path());
  EXPECT_NE(rerun.find(" ] scp " + arpath + "/mos.1 "), std::string::npos) << rerun;  // step 1 looked for its archived orbitals
  // Every fetched file is a whole orbital file: the run's, or dscf's
  // rewrite of it (a line of its own after the first).
  for (const auto& e : fs::directory_iterator(dir_ / "fetched")) {
    std::string got = slurp(e.path());
    if (const auto nl = got.find('\n'); nl != std::string::npos && got.compare(nl + 1, 13, "#  written by") == 0)
      got.erase(nl + 1, got.find('\n', nl + 1) - nl);
    EXPECT_EQ(got, whole) << e.path();
  }
}

// Nobody stops the run while a copy hangs: dscf of step 1 is held at its
// end until its slave's probe has started the upload of the orbitals; then
// the program's end is taken at once, the step's other programs run beside
// the copy, and at the step's end the copy gets its connection's allowance
// (the real 60 s from the copy's start: this test takes about a minute) and
// then its grace, is ended and logged as ended by the slave; the result
// goes and every step is computed.
TEST_F(Faults, ARunWhoseCopiesHangFinishesItsSteps) {
  const std::string arpath = hanging_uploads();
  h2_run(3, "hold dscf 1 at=end times=1\n");
  job_files(3, "UPDATE 1\n" + arpath);
  start_master();
  ASSERT_TRUE(wait_for([&] { return !uploads().empty() || !test::process_alive(master_); }, 240.0)) << slurp(dir_ / "qvkdc.out");
  write(dir_ / "release.dscf.1", "");
  ASSERT_EQ(wait_master(), 0) << slurp(dir_ / "qvkdc.out");
  check_steps("h2", 12);
  EXPECT_GE(uploads().size(), 1u);
  EXPECT_EQ(live_uploads(), std::vector<pid_t>{});
  const std::string logs = slave_logs();
  EXPECT_NE(logs.find(" archive| step 1: copy still running after "), std::string::npos) << logs;
  EXPECT_NE(logs.find(" s at the end of the step, ended by the slave (SIGTERM, then signal 15): scp "), std::string::npos) << logs;
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));
}

// The archive host never answers while step 3 fetches its start orbitals
// (the test's scp, first on PATH: the fetch of mos.3 hangs from its start,
// as one whose host's sshd was stopped; other fetches find nothing there):
// the fetch is ended at the end of its connection's allowance (the real
// 60 s: this test takes about a minute), the slave log says the slave
// ended it, step 3 goes on from the untouched orbitals, and every step is
// computed with the model's values; the hung scp is gone.
TEST_F(Faults, AHangingFetchIsEndedAndItsStepCompletes) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "archive");
  const std::string pids = (dir_ / "scp.pids").string();
  write(dir_ / "bin/scp", "#!/bin/sh\ncase \"$1\" in\n  *:*/mos.3) echo $$ >> '" + pids + "'; exec sleep 600 ;;\n"
                          "  *:*) echo \"scp: ${1#*:}: No such file or directory\" >&2; exit 1 ;;\nesac\n"
                          "exec cp \"$1\" \"${2#*:}\"\n");
  fs::permissions(dir_ / "bin/scp", fs::perms::owner_all);
  env_.set("PATH", (dir_ / "bin").string() + ":" + std::string(getenv("PATH")));
  const std::string arpath = "archivehost:" + (dir_ / "archive").string();
  h2_run(3, "");
  job_files(3, "UPDATE 1\nARPATH " + arpath + "\n");
  distribute();
  check_steps("h2", 12);
  const std::string logs = slave_logs();
  EXPECT_NE(logs.find(" fsystem| scp " + arpath + "/mos.3 " + (dir_ / "tmp").string() + "/TMP"), std::string::npos) << logs;
  EXPECT_NE(logs.find(" s (60 s allowed for its connection), ended by the slave (SIGTERM, then signal 15)\n"), std::string::npos)
      << logs;
  const std::vector<pid_t> hung = uploads();  // the pids in scp.pids
  ASSERT_EQ(hung.size(), 1u);
  EXPECT_FALSE(test::process_alive(hung[0]));
}

// The daemon killed outright (SIGKILL) while three slaves' programs run:
// every slave notices its failing PVM calls within seconds, stops its
// program and ends; no further program is started.  (The master's own end
// is not looked at here; the test's end kills it.)
TEST_F(Faults, SlavesEndWhenTheDaemonIsKilled) {
  h2_run(3, "hold dscf all at=start\n");
  start_master();
  ASSERT_TRUE(wait_for([&] { return held_programs(dir_ / "standins.log").size() == 3 || !test::process_alive(master_); }, 240.0))
      << slurp(dir_ / "qvkdc.out");
  ASSERT_EQ(held_programs(dir_ / "standins.log").size(), 3u) << slurp(dir_ / "qvkdc.out");
  ASSERT_EQ(slaves().size(), 3u);
  const std::size_t mark = standin_log(dir_ / "standins.log").size();
  ASSERT_EQ(kill(daemon_.pid(), SIGKILL), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for([&] { return slaves().empty() && standin_processes().empty(); }, 30.0))
      << slaves().size() << " slaves, " << standin_processes().size() << " programs left";
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto rows = standin_log(dir_ / "standins.log");
  for (std::size_t i = mark; i < rows.size(); ++i) EXPECT_NE(rows[i][0], "start") << "a program started after the daemon's end";
  const std::string logs = slave_logs();
  EXPECT_EQ(count_of(logs, " stop_point| the PVM daemon cannot be reached any more (PVM status "), 3) << logs;
  std::cout << "slaves and programs gone " << took << " s after the daemon was killed\n";
}

// The master killed (SIGKILL) at a random point of the run (seeded: after
// 4 to 20 stored results, at a moment where steps are handed out), then a
// new qvkdc in the same directory on the same daemon: the old slaves end
// with their master, the new one reads the restart file, reopens the steps
// that were handed out and computes only those and the open ones; every
// result stored before the kill is in the final file unchanged.
TEST_F(Faults, KilledMasterResumes) {
  water_run();
  std::mt19937 rng(seed());
  const int stored = std::uniform_int_distribution<int>(4, 20)(rng);
  RecordProperty("stored_before_kill", stored);
  start_master();
  const fs::path restart = dir_ / "restart";
  ASSERT_TRUE(wait_while_storing(restart, [&] { return flagged(restart, 1) >= stored && flagged(restart, -1) >= 1; }))
      << slurp(dir_ / "qvkdc.out");
  ASSERT_EQ(kill(master_, SIGKILL), 0);
  ASSERT_EQ(wait_master(), 128 + SIGKILL);
  fs::copy_file(restart, dir_ / "restart.killed");
  fs::rename(dir_ / "qvkdc.out", dir_ / "qvkdc.out.killed");
  const std::vector<int> before = flags(dir_ / "restart.killed");
  ASSERT_EQ(before.size(), static_cast<std::size_t>(steps));
  std::vector<int> handed_out, done;
  for (int s = 1; s <= steps; ++s) {
    if (before[s - 1] == -1) handed_out.push_back(s);
    if (before[s - 1] == 1) done.push_back(s);
  }
  EXPECT_GE(static_cast<int>(done.size()), stored);
  EXPECT_GE(handed_out.size(), 1u);
  // The slaves of the killed master and their programs end by themselves.
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));
  const std::size_t mark = standin_log(dir_ / "standins.log").size();

  distribute();
  const std::string out = slurp(dir_ / "qvkdc.out");
  const auto done_yet = out.find("% done yet");
  ASSERT_NE(done_yet, std::string::npos) << out;
  EXPECT_NEAR(std::atof(out.c_str() + done_yet + 10), 100.0 * static_cast<double>(done.size()) / steps, 1e-9) << out;
  EXPECT_EQ(kept(dir_ / "restart.killed", restart),
            "kept " + std::to_string(done.size()) + " " + std::to_string(steps - done.size()) + "\n");
  check_steps("water", steps);
  // The second run computed every step not stored before, and no other.
  const auto again = runs_per_step(dir_ / "standins.log", "dscf", mark);
  for (int s : done) EXPECT_EQ(again.count(s), 0u) << "step " << s << " computed again";
  for (int s = 1; s <= steps; ++s) {
    if (before[s - 1] != 1) {
      EXPECT_EQ(again.count(s), 1u) << "step " << s << " not computed";
    }
  }
  std::cout << "master killed after " << done.size() << " stored results, " << handed_out.size()
            << " steps handed out; the second run computed " << again.size() << " steps\n";
}

// The disk of the run directory (a small tmpfs mounted there in a mount
// namespace of the test) fills up at a random point of the run (seeded:
// after 4 to 20 stored results): the next rewrite of the restart file
// fails, the master says so and ends with status 1, and the restart file on
// the disk is the last one written, whole: every value the independent
// reader finds there is the model's, and nothing stored before the disk
// filled is missing.  No temporary file is left to take the room.  With
// room again, a new qvkdc completes the run from that file.
TEST_F(Faults, FullDiskDuringARestartRewrite) {
  const fs::path run_dir = dir_ / "run";
  fs::create_directories(run_dir);
  if (const std::string why = private_mounts(); !why.empty()) GTEST_SKIP() << "no mount namespace here: " << why;
  if (mount("qvktest", run_dir.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  mounted_ = run_dir;
  ASSERT_EQ(run({python(), chain_model(), "inputs", run_dir.string(), "tm", "water", "--scale", "1.0001"}, dir_,
                dir_ / ".inputs.out"),
            0);
  ASSERT_EQ(run({python(), chain_model(), "control", run_dir.string(), "water", "1", "1", "--numderiv", "2"}, dir_,
                dir_ / ".control.out"),
            0);
  settings("water");  // the daemon starts in this namespace: its slaves see the mount
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "log");
  // UPDATE 1: no choose_nodes, which would rewrite USE_NODES on the full disk.
  write(run_dir / "DCINPUT", "MYDIR " + run_dir.string() + "\nTMPDIR " + (dir_ / "tmp").string() + "\nLOGDIR " +
                                 (dir_ / "log").string() + "\nDCPATH " + program("qvkdc") + "\nUPDATE 1\n");
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  write(run_dir / "USE_NODES", "node " + std::string(host) + " 4 100\n");

  std::mt19937 rng(seed());
  const int stored = std::uniform_int_distribution<int>(4, 20)(rng);
  RecordProperty("stored_before_full", stored);
  const fs::path restart = run_dir / "restart";
  start_master(run_dir, dir_ / "qvkdc.out");
  ASSERT_TRUE(wait_while_storing(restart, [&] { return flagged(restart, 1) >= stored; })) << slurp(dir_ / "qvkdc.out");
  // Fill the disk to its last page.
  {
    const int fd = open((run_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(65536, 'x');
    std::size_t n = block.size();
    while (n > 0) {
      const ssize_t w = ::write(fd, block.data(), n);
      if (w < 0 && errno == ENOSPC) n /= 2;
      else ASSERT_GT(w, 0) << std::strerror(errno);
    }
    close(fd);
  }
  fs::copy_file(restart, dir_ / "restart.full");
  ASSERT_EQ(wait_master(), 1) << slurp(dir_ / "qvkdc.out");
  const std::string out = slurp(dir_ / "qvkdc.out");
  EXPECT_NE(out.find(" wrestart| cannot write the restart file " + restart.string() + ": No space left on device\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("| cannot write restart file\n"), std::string::npos) << out;
  for (const auto& e : fs::directory_iterator(run_dir))
    EXPECT_NE(e.path().filename().string().rfind(".restart.", 0), 0u) << e.path();
  fs::copy_file(restart, dir_ / "restart.after");
  const int kept_steps = flagged(restart, 1);
  EXPECT_GE(kept_steps, stored);
  EXPECT_EQ(kept(dir_ / "restart.full", restart).rfind("kept ", 0), 0u) << slurp(dir_ / ".kept.out");
  EXPECT_EQ(check_dir(run_dir), "ok " + std::to_string(kept_steps) + "\n");
  EXPECT_TRUE(wait_for([&] { return workers().empty(); }, 60.0));

  // Room again: a new qvkdc ends the run from the file the full disk left.
  fs::remove(run_dir / "filler");
  ASSERT_EQ(run({program("qvkdc")}, run_dir, dir_ / "qvkdc2.out"), 0) << slurp(dir_ / "qvkdc2.out");
  EXPECT_EQ(kept(dir_ / "restart.after", restart),
            "kept " + std::to_string(kept_steps) + " " + std::to_string(steps - kept_steps) + "\n");
  EXPECT_EQ(check_dir(run_dir), "ok " + std::to_string(steps) + "\n");
}

}  // namespace
}  // namespace qvk::chaintest
