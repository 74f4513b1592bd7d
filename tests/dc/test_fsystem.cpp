// The command runner: statuses and log lines, words passed literally, the
// in-process removes, the progress notifications of a running program,
// stopping a program's whole process group (on a shutdown request, the
// master's finish order, a stop signal; the program alone on an outright
// kill of its slave), and archive copies under copy tokens: in place under
// their names only when whole, ended at the step's end when they move none
// of their file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "dc/dc_ctok.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/pvm_daemon.h"
#include "dc/dc_test_util.h"
#include "foundation/qvk_tools.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;
using qvk::test::master_tid;
using qvk::test::slave_tid;
namespace fs = std::filesystem;

class Runner : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    flags.logunit = 43;
  }
  void TearDown() override {
    qvk::test::fresh_process();
    unsetenv("PVM_RSH");  // the remote shell of an archive test
    TempDirTest::TearDown();
  }
  // Every notification the master has received so far.
  static std::vector<notify_rec> notifications() {
    memvm_self(master_tid);
    std::vector<notify_rec> v;
    notify_rec n;
    while (recv_notify(n) == 1) v.push_back(n);
    memvm_self(slave_tid);
    return v;
  }
  qvk::test::unit_capture log_{43};
};

// The in-memory master's pass: every notification it takes (kept in
// `seen`), token requests and releases handled, grants made.
void memory_master_pass(std::vector<notify_rec>* seen) {
  memvm_self(master_tid);
  notify_rec n;
  while (recv_notify(n) == 1) {
    if (seen != nullptr) seen->push_back(n);
    ctok_on_notify(n);
  }
  grant_ctok();
  memvm_self(slave_tid);
}

TEST_F(Runner, StatusesAndLogLines) {
  EXPECT_EQ(xeq(cmd_rec{{"true"}, {}, {}}), 0);
  EXPECT_EQ(xeq(cmd_rec{{"false"}, {}, {}}), 256);
  EXPECT_EQ(xeq(cmd_rec{{"sh", "-c", "exit 3"}, {}, {}}), 3 * 256);
  EXPECT_EQ(xeq(cmd_rec{{"/no/such/program"}, {}, {}}), 127 * 256);
  const std::string t = log_.text();
  EXPECT_NE(t.find(" xeq[           0 ] true\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" xeq[         256 ] false\n"), std::string::npos) << t;
  chars.tmpdir = dir_.string();
  EXPECT_EQ(tmpxeq(cmd_rec{{"ls"}, {}, "ls.out"}), 0);
  EXPECT_NE(log_.text().find("] cd " + dir_.string() + ";ls >ls.out\n"), std::string::npos);
  EXPECT_NE(slurp("ls.out").find("ls.out"), std::string::npos);  // the listing was made in tmpdir
}

// qvkdc ignores SIGXFSZ (a file-size limit fails its writes); a program it
// runs gets the default action back and dies of the signal as it would
// when started from a shell.
TEST_F(Runner, AProgramGetsTheDefaultActionOfSigxfszBack) {
  EXPECT_EXIT(
      {
        qvk::ignore_file_size_signal();
        const int st = fsystem(cmd_rec{{"sh", "-c", "kill -XFSZ $$; exit 0"}, {}, {}});
        std::_Exit(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Runner, OutsideWordsStayLiteral) {
  const std::string odd = "a b; touch pwned $(touch pwned2) `touch pwned3`";
  fs::create_directory(odd);
  cmd_rec c{{"printf", "[%s]", odd}, odd, odd + ".out"};
  EXPECT_EQ(xeq(c), 0);
  EXPECT_EQ(slurp(fs::path(odd) / (odd + ".out")), "[" + odd + "]");  // one word, in the odd directory
  for (const char* f : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(fs::path(odd) / f)) << f;
  }
  EXPECT_EQ(xeq_copy(fs::path(odd) / (odd + ".out"), "copy"), 0);
  EXPECT_EQ(slurp("copy"), "[" + odd + "]");
  EXPECT_NE(xeq_testdir(odd + "/none"), 0);
  EXPECT_FALSE(fs::exists("pwned"));
}

// The in-process removes: a plain one fails where nothing is there, a forced
// one ("-f") does not; a directory goes only with "-r".  The log line shows
// the status and the command with its options.
TEST_F(Runner, RemovesForcedOrNot) {
  struct remove_case {
    const char* name;
    const char* there;  // "": nothing, "file", "dir": a directory that holds a file
    bool recursive, force;
    int status;
    bool gone;
    const char* command;
  };
  const remove_case cases[] = {
      {"nothing, rm", "", false, false, 256, true, "rm "},
      {"nothing, rm -r", "", true, false, 256, true, "rm -r "},
      {"nothing, rm -f", "", false, true, 0, true, "rm -f "},
      {"nothing, rm -rf", "", true, true, 0, true, "rm -rf "},
      {"file, rm", "file", false, false, 0, true, "rm "},
      {"file, rm -rf", "file", true, true, 0, true, "rm -rf "},
      {"directory, rm -f", "dir", false, true, 256, false, "rm -f "},
      {"directory, rm -rf", "dir", true, true, 0, true, "rm -rf "},
  };
  const std::string p = (dir_ / "gradient").string();
  for (const remove_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(p);
    if (std::string(c.there) == "file") write(p, "$grad\n");
    if (std::string(c.there) == "dir") {
      fs::create_directory(p);
      write(p + "/inner", "x\n");
    }
    log_.clear();
    EXPECT_EQ(xeq_remove(p, c.recursive, c.force), c.status);
    EXPECT_EQ(fs::exists(p), !c.gone);
    EXPECT_EQ(log_.text(), std::string(" xeq[") + (c.status ? "         256" : "           0") + " ] " + c.command + p +
                               "\n");
  }
}

// A slave's own new entry in a shared root: whatever stands at the name
// (a file, a directory, a link to either, a link to nothing) is left as it
// was and a free name "<name>.<6 letters or digits>" is made; the file is
// written through the descriptor made, never through a link.  A failure
// other than a taken name (no such directory) makes nothing.  same_entry
// holds for the entry made, not for a link put in its place.
TEST_F(Runner, NewEntriesTakeAFreeNameAndFollowNoLink) {
  const fs::path target = dir_ / "owners_file";
  const fs::path target_dir = dir_ / "owners_dir";
  struct taken_case {
    const char* name;
    const char* there;  // "file", "dir", "link", "dirlink", "dangling"
  };
  const taken_case cases[] = {{"a file", "file"}, {"a directory", "dir"}, {"a link to a file", "link"},
                              {"a link to a directory", "dirlink"}, {"a link to nothing", "dangling"}};
  for (const bool directory : {false, true}) {
    for (const taken_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (directory ? ", mkdir" : ", file"));
      fs::remove_all(dir_ / "root");
      fs::remove_all(target_dir);
      fs::remove_all(dir_ / "moved");
      fs::create_directory(dir_ / "root");
      fs::create_directory(target_dir);
      write(target, "the owner's\n");
      const fs::path p = dir_ / "root" / "TMP%dclog.100_262146";
      const std::string there = c.there;
      if (there == "file") write(p, "another's\n");
      if (there == "dir") fs::create_directory(p);
      if (there == "link") fs::create_symlink(target, p);
      if (there == "dirlink") fs::create_directory_symlink(target_dir, p);
      if (there == "dangling") fs::create_symlink(dir_ / "nothing", p);
      log_.clear();
      new_entry_rec e = make_new_entry(p.string(), directory);
      ASSERT_FALSE(e.path.empty()) << std::strerror(e.err);
      ASSERT_EQ(e.taken, std::vector<std::string>{p.string()});
      ASSERT_EQ(e.path.size(), p.string().size() + 7);
      EXPECT_EQ(e.path.substr(0, p.string().size() + 1), p.string() + ".");
      EXPECT_EQ(e.path.substr(p.string().size() + 1).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
                std::string::npos);
      if (directory) {
        EXPECT_EQ(e.fd, -1);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(e.path)));
        EXPECT_EQ(log_.text(),
                  " xeq[         256 ] mkdir " + p.string() + "\n xeq[           0 ] mkdir " + e.path + "\n");
      } else {
        ASSERT_GE(e.fd, 0);
        EXPECT_EQ(::write(e.fd, "log\n", 4), 4);
        ::close(e.fd);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path)));
        EXPECT_EQ(slurp(e.path), "log\n");
      }
      EXPECT_TRUE(same_entry(e.path, e));
      EXPECT_FALSE(same_entry(p.string(), e));
      // What stood there is as it was.
      EXPECT_EQ(slurp(target), "the owner's\n");
      EXPECT_TRUE(fs::is_empty(target_dir));
      EXPECT_FALSE(fs::exists(dir_ / "nothing"));
      if (there == "file") {
        EXPECT_EQ(slurp(p), "another's\n");
      }
      if (there == "dir") {
        EXPECT_TRUE(fs::is_empty(p));
      }
      // A link put in place of the entry is not it.
      const fs::path made = e.path;
      fs::rename(made, dir_ / "moved");
      fs::create_symlink(dir_ / "moved", made);
      EXPECT_FALSE(same_entry(made.string(), e));
    }
  }
  const new_entry_rec none = make_new_entry((dir_ / "gone" / "TMP100_262146").string(), true);
  EXPECT_TRUE(none.path.empty());
  EXPECT_EQ(none.err, ENOENT);
  EXPECT_TRUE(none.taken.empty());
}

// sleep 25 under the runner: started, two probes of load and CPU time 10 s
// apart, ended.  The load is the kernel's one-minute average at the probe.
TEST_F(Runner, ProgressNotificationsOfARunningProgram) {
  qvk::test::as_slave_of_memory_master();
  std::vector<std::pair<double, std::string>> samples;  // (seconds since start, first field of /proc/loadavg)
  std::mutex mu;
  std::atomic<bool> done{false};
  const auto t0 = std::chrono::steady_clock::now();
  std::thread sampler([&] {
    while (!done) {
      std::ifstream in("/proc/loadavg");
      std::string first;
      in >> first;
      {
        std::lock_guard<std::mutex> lock(mu);
        samples.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), first);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const int status = fsystem(cmd_rec{{"sleep", "25"}, {}, {}});
  done = true;
  sampler.join();
  EXPECT_EQ(status, 0);
  const auto got = notifications();
  std::vector<int> codes;
  for (const auto& n : got) codes.push_back(n.code);
  ASSERT_EQ(codes, std::vector<int>({1, 3, 4, 3, 4, 2}));
  EXPECT_EQ(got[0].text, "sleep 25");
  EXPECT_EQ(got[5].rc, 0);
  for (int k : {1, 3}) {
    const double probe = k == 1 ? 10.0 : 20.0;
    double nearest = 1e9;
    for (const auto& [t, text] : samples) {
      if (std::abs(t - probe) < 1.0) nearest = std::min(nearest, std::abs(std::stod(text) - std::stod(got[k].text)));
    }
    EXPECT_LE(nearest, 0.1) << got[k].text;
    EXPECT_EQ(got[k].pid, got[0].pid);
    EXPECT_NE(got[k + 1].text.find(":"), std::string::npos);
    EXPECT_NE(got[k + 1].text.find("sleep 25\n"), std::string::npos) << got[k + 1].text;
  }
  // Between commands the probe goes on with the load alone.
  probe_interval(0.0);
  probe_tick();
  const auto idle = notifications();
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].code, 3);
}

// The live processes of process group pgid, with their command lines.
std::vector<std::string> group_members(long pgid) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long ppid, pgrp;
    rest >> state >> ppid >> pgrp;
    if (pgrp != pgid || state == 'Z') continue;
    std::ifstream c(e.path() / "cmdline");
    std::string cmd((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>());
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    found.push_back(cmd);
  }
  return found;
}

// How many members of the group written into `pgid_file` run "sleep 37".
int sleeping(const std::string& pgid_file) {
  std::ifstream in(pgid_file);
  long pgid = 0;
  if (!(in >> pgid)) return 0;
  int n = 0;
  for (const auto& cmd : group_members(pgid)) n += cmd.rfind("sleep 37", 0) == 0;
  return n;
}

// A shutdown request that arrives while a program runs: the program's whole
// process group is stopped and the slave ends.
TEST_F(Runner, AStopLeavesNoProcessOfTheGroup) {
  const std::string pgid_file = (dir_ / "pgid").string();
  const pid_t child = fork();
  if (child == 0) {
    qvk::test::as_slave_of_memory_master();
    probe_interval(0.3);
    memvm_idle([pgid_file] {
      // Once the program's shell has started both sleeps (in its group: other
      // tests may run sleeps of their own meanwhile), the master asks to stop.
      static bool sent = false;
      if (sent) return false;
      if (sleeping(pgid_file) < 2) return false;
      memvm_self(master_tid);
      send_shutdown_request(slave_tid, 5);
      memvm_self(slave_tid);
      sent = true;
      return true;
    });
    const int pid = fork();  // the runner's own child gets the group; remember it through /proc
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    fsystem(cmd_rec{{"sh", "-c", "echo $$ > " + pgid_file + "; sleep 37 & sleep 37; wait"}, {}, {}});
    _exit(42);  // not reached: the stop ends the process
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(group_members(std::stol(slurp(pgid_file))), std::vector<std::string>{});
}


// A slave (a child of the test, on the in-memory machine, in step 3) runs
// a program through fsystem: a shell that writes its process group and
// waits for two sleeps of its own (or, for the outright kill, becomes one
// sleep).  Each way of stopping the slave ends the program's whole group
// (or, for the kill, the program the slave started), and a finish order
// that waits before the start starts no program.  Another order is kept
// for the work loop, and the program runs to its end.
struct stop_case {
  const char* what;
  char how;    // 'b' finish order before the start, 'd' finish order during the run, 'k' order 0 kept,
               // or the signal the test sends the slave: 't' SIGTERM, 'h' SIGHUP, 'i' SIGINT, 'K' SIGKILL
  int status;  // of the slave; 128 + signal when killed
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.what; }

class RunnerStops : public Runner, public ::testing::WithParamInterface<stop_case> {};

TEST_P(RunnerStops, NoProcessOfTheProgramOutlivesTheSlave) {
  const stop_case c = GetParam();
  const std::string pgid_file = (dir_ / "pgid").string(), log_file = (dir_ / "slave.log").string();
  const std::string two_sleeps = "echo $$ > " + pgid_file + "; sleep 37 & sleep 37; wait";
  const std::string one_sleep = "echo $$ > " + pgid_file + "; exec sleep 37";
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream log(log_file);
    set_unit(43, &log);
    qvk::test::as_slave_of_memory_master();
    catch_stop_signals();
    ints.stepnow = 3;
    memvm_self(master_tid);
    if (c.how == 'b') send_iwhat(slave_tid, -1);
    if (c.how == 'k') send_iwhat(slave_tid, 0);
    memvm_self(slave_tid);
    if (c.how == 'd') {
      memvm_idle([pgid_file] {
        static bool sent = false;
        if (sent || sleeping(pgid_file) < 2) return false;
        memvm_self(master_tid);
        send_iwhat(slave_tid, -1);
        memvm_self(slave_tid);
        sent = true;
        return true;
      });
    }
    if (c.how == 'k') {
      const int st = fsystem(cmd_rec{{"sh", "-c", "echo $$ > " + pgid_file}, {}, {}});
      int iwhat = 7;
      const bool kept = next_order(iwhat) == 1 && iwhat == 0;
      _exit(st == 0 && kept ? 42 : 43);
    }
    fsystem(cmd_rec{{"sh", "-c", c.how == 'K' ? one_sleep : two_sleeps}, {}, {}});
    _exit(43);  // not reached: the stop ends the process
  }
  if (c.how == 't' || c.how == 'h' || c.how == 'i' || c.how == 'K') {
    const int want = c.how == 'K' ? 1 : 2;
    const auto t0 = std::chrono::steady_clock::now();
    while (sleeping(pgid_file) < want && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sleeping(pgid_file), want);
    kill(child, c.how == 't' ? SIGTERM : c.how == 'h' ? SIGHUP : c.how == 'i' ? SIGINT : SIGKILL);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), c.status) << slurp(log_file);
  if (c.how == 'b') {
    EXPECT_FALSE(fs::exists(pgid_file)) << "a program was started";
    EXPECT_NE(slurp(log_file).find("step 3: finish order -1 from the master during the step; no further program is started"),
              std::string::npos)
        << slurp(log_file);
    return;
  }
  const long pgid = std::stol(slurp(pgid_file));
  // The outright kill: the program goes down with its slave (the kernel's
  // parent-death signal, a moment after the slave's end).
  const auto t0 = std::chrono::steady_clock::now();
  while (c.how == 'K' && !group_members(pgid).empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(group_members(pgid), std::vector<std::string>{});
  if (c.how == 'd') {
    EXPECT_NE(slurp(log_file).find("step 3: finish order -1 from the master during the step; its program was stopped"),
              std::string::npos)
        << slurp(log_file);
  }
  if (c.how == 't') {
    EXPECT_NE(slurp(log_file).find(" stop_point| ended by signal 15 (SIGTERM)"), std::string::npos) << slurp(log_file);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RunnerStops,
                         ::testing::Values(stop_case{"FinishOrderBeforeTheStart", 'b', 0},
                                           stop_case{"FinishOrderWhileItRuns", 'd', 0},
                                           stop_case{"OtherOrderKept", 'k', 42},
                                           stop_case{"Sigterm", 't', 1},
                                           stop_case{"Sighup", 'h', 1},
                                           stop_case{"Sigint", 'i', 1},
                                           stop_case{"Sigkill", 'K', 128 + SIGKILL}),
                         [](const ::testing::TestParamInfo<stop_case>& i) { return std::string(i.param.what); });

TEST_F(Runner, ArchiveCopiesChangedFilesUnderAToken) {
  qvk::test::fresh_pool();
  qvk::test::as_slave_of_memory_master();
  fs::create_directories("scratch");
  fs::create_directories("archive");
  write("scratch/mos", "vectors 1\n");
  std::vector<notify_rec> seen;
  auto master_pass = [&seen] { memory_master_pass(&seen); };
  memvm_idle([&] {
    master_pass();
    return true;
  });
  auto codes = [&seen] {
    std::vector<notify_code> c;
    for (const auto& n : seen) c.push_back(n.kind());
    return c;
  };
  archiving((dir_ / "scratch").string(), "mos", (dir_ / "archive").string(), 7, 1);
  EXPECT_EQ(archive("mos", 812), 0);
  master_pass();
  EXPECT_EQ(slurp("archive/mos.7"), "vectors 1\n");
  ASSERT_EQ(codes(), std::vector<notify_code>({notify_code::token_request, notify_code::token_release, notify_code::copied}));
  EXPECT_EQ(seen[0].pid, 812);
  EXPECT_EQ(seen[2].text, "scp " + (dir_ / "scratch/mos").string() + " " + (dir_ / "archive/mos.7").string());
  EXPECT_EQ(strctok.nfree, 4);
  seen.clear();
  EXPECT_EQ(archive("mos", 812), 0);  // unchanged: no token, no copy
  master_pass();
  EXPECT_TRUE(seen.empty());
  write("scratch/mos", "vectors 2, longer\n");
  EXPECT_EQ(archive("mos", 812), 0);
  master_pass();
  EXPECT_EQ(slurp("archive/mos.7"), "vectors 2, longer\n");
  EXPECT_EQ(codes(), std::vector<notify_code>({notify_code::token_request, notify_code::token_release, notify_code::copied}));
  archiving("", "", "", 0, 1);  // off
  write("scratch/mos", "vectors 3\n");
  EXPECT_EQ(archive("mos", 812), 0);
  EXPECT_EQ(slurp("archive/mos.7"), "vectors 2, longer\n");
}

}  // namespace

// An scp of the test, first on PATH (the archive host is this machine): it
// writes its pid into scp.pids; a copy of a file named "mos" to another
// host (HOST:PATH) writes the first half of the file and never ends, as
// one to an archive host that stopped answering; one of a file named
// "alpha" reads and writes it a line every tenth of a second, as a large
// file on a slow line; one of a file named "nconvx" moves nothing while a
// process beside it talks once a second (an ssh sending keepalives) and
// `sleep` processes come and go; one of a file named "retry" is a site's
// retry loop around scp to an archive host that cannot be reached (until
// scp ...; do sleep 1; done): every second it reaps a try that read the
// file and failed, and a sleep, and gives up after 30 tries; one of a file
// named "full" writes half of the file and fails (exit status 1), as on a
// full archive disk; any other copy is made at once.  The remote shell
// (PVM_RSH) is the test's too: it runs the command here.
void hanging_scp(const fs::path& dir) {
  fs::create_directories(dir / "bin");
  const fs::path scp = dir / "bin/scp", rsh = dir / "bin/rsh";
  // (The copy of "mos" writes its pid once its half is written.)
  qvk::test::write(scp, "#!/bin/sh\npids='" + (dir / "scp.pids").string() +
                            "'\ncase \"$1:$2\" in\n"
                            "  */mos:*:*) n=$(wc -c < \"$1\"); head -c $((n / 2)) \"$1\" > \"${2#*:}\"; echo $$ >> \"$pids\"; "
                            "exec sleep 37 ;;\nesac\necho $$ >> \"$pids\"\ncase \"$1:$2\" in\n"
                            "  */alpha:*:*) while IFS= read -r l; do printf '%s\\n' \"$l\" >> \"${2#*:}\"; sleep 0.1; "
                            "done < \"$1\"; exit 0 ;;\n"
                            "  */nconvx:*:*) (while :; do echo keepalive; sleep 1; done) > /dev/null & wait; exit 1 ;;\n"
                            "  */retry:*:*) n=0; until [ $n -ge 30 ] || sh -c 'cat \"$1\"; exit 1' sh \"$1\" > /dev/null; "
                            "do n=$((n + 1)); sleep 1; done; exit 1 ;;\n"
                            "  */full:*:*) n=$(wc -c < \"$1\"); head -c $((n / 2)) \"$1\" > \"${2#*:}\"; exit 1 ;;\n"
                            "  */slow:*:*) sleep 2; exec cp \"$1\" \"${2#*:}\" ;;\n"
                            "  */deaf:*:*) trap 'exit 1' TERM; sleep 37 & wait; exit 1 ;;\n"
                            "esac\nexec cp \"$1\" \"${2#*:}\"\n");
  qvk::test::write(rsh, "#!/bin/sh\nshift\nexec /bin/sh -c \"$*\"\n");
  fs::permissions(scp, fs::perms::owner_all);
  fs::permissions(rsh, fs::perms::owner_all);
  setenv("PATH", ((dir / "bin").string() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
  setenv("PVM_RSH", rsh.c_str(), 1);
}

// The names in the folder (sorted).
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Whether `name` is the part of a copy of `target`: ".<target>.part".
bool temp_of(const std::string& name, const std::string& target) { return name == "." + target + ".part"; }

// An archive test in `dir` (the working directory): a slave of the
// in-memory master, the hanging scp first on PATH, folders scratch and
// archive.  The PATH before, for the test to put back.
std::string archive_test(const fs::path& dir) {
  qvk::test::fresh_pool();
  qvk::test::as_slave_of_memory_master();
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  hanging_scp(dir);
  fs::create_directories("scratch");
  fs::create_directories("archive");
  return old_path;
}

// The pids the test's scp has written so far.
std::vector<long> scp_pids(const fs::path& dir) {
  std::vector<long> pids;
  std::ifstream in(dir / "scp.pids");
  for (long p; in >> p;) pids.push_back(p);
  return pids;
}

// A program that runs until the test's scp has started (written its pid),
// 30 s at most: fsystem's status.
int run_until_a_copy_starts(const fs::path& dir) {
  return fsystem(cmd_rec{{"sh", "-c",
                          "i=0; while [ ! -s '" + (dir / "scp.pids").string() +
                              "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done"},
                         {},
                         {}});
}

// Archive copies to another host run beside the program: one that ends is
// taken by the program's wait (token back, status told) and renamed into
// place, one that hangs does not hold the wait up; at the step's end it is
// given its grace and then ended, logged and told as any other copy.  The
// half it had copied stays under its temporary name: nothing lies under
// the archive name.
TEST_F(Runner, ArchiveCopiesRunBesideTheProgramAndEndWithTheStep) {
  const std::string old_path = archive_test(dir_);
  write("scratch/mos", "vectors 1\n");
  write("scratch/beta", "vectors b\n");
  std::vector<notify_rec> seen;
  auto master_pass = [&seen] { memory_master_pass(&seen); };
  memvm_idle([&] {
    master_pass();
    return true;
  });
  ints.stepnow = 7;
  const std::string archive_dir = "archivehost:" + (dir_ / "archive").string();
  archiving((dir_ / "scratch").string(), "mos", archive_dir, 7, 1);
  archiving((dir_ / "scratch").string(), "beta", archive_dir, 7, 2);
  probe_interval(0.05);
  const auto t0 = std::chrono::steady_clock::now();
  // The program runs until the copy of beta is in place (copied and
  // renamed) and both copies have started (two pids), 30 s at most.
  EXPECT_EQ(fsystem(cmd_rec{{"sh", "-c",
                             "i=0; until [ -s '" + (dir_ / "archive/beta.7").string() + "' ] && [ \"$(wc -l < '" +
                                 (dir_ / "scp.pids").string() + "')\" -ge 2 ] || [ $i -ge 600 ]; do sleep 0.05; i=$((i + 1)); done"},
                            {},
                            {}}),
            0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The rename's end is taken by the slave's next waits.
  for (int k = 0; k < 3000 && archive_copies() > 1; ++k) {
    probe_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  master_pass();
  // The wait ended with the program (the hanging copy would take 37 s), the copy of mos still runs.
  EXPECT_LT(took, 30.0);
  EXPECT_EQ(archive_copies(), 1);
  EXPECT_EQ(slurp("archive/beta.7"), "vectors b\n");
  const auto pids = scp_pids(dir_);
  ASSERT_EQ(pids.size(), 2u);
  auto copied = [&seen](const std::string& file) {
    std::vector<int> rc;
    for (const auto& n : seen)
      if (n.kind() == notify_code::copied && n.text.find("/scratch/" + file + " ") != std::string::npos) rc.push_back(n.rc);
    return rc;
  };
  EXPECT_EQ(copied("beta"), std::vector<int>{0});
  EXPECT_EQ(copied("mos"), std::vector<int>{});
  EXPECT_EQ(strctok.nfree, 3);  // the hanging copy holds its token

  end_copies(0.2, 0.0);  // the grace alone: the copy's connection had its allowance
  master_pass();
  EXPECT_EQ(archive_copies(), 0);
  EXPECT_EQ(copied("mos"), std::vector<int>{SIGTERM});
  EXPECT_EQ(strctok.nfree, 4);
  for (long p : pids) EXPECT_EQ(group_members(p), std::vector<std::string>{});
  const std::string t = log_.text();
  EXPECT_NE(t.find(" archive| step 7: copy still running after "), std::string::npos) << t;
  EXPECT_NE(t.find(" s at the end of the step, ended by the slave (SIGTERM, then signal 15): scp " + (dir_ / "scratch/mos").string() + " " + archive_dir +
                   "/mos.7\n"),
            std::string::npos)
      << t;
  const auto names = names_in("archive");
  ASSERT_EQ(names.size(), 2u) << t;
  EXPECT_EQ(names[1], "beta.7");
  EXPECT_TRUE(temp_of(names[0], "mos.7")) << names[0];
  EXPECT_EQ(slurp("archive/" + names[0]), "vecto");
  EXPECT_NE(t.find(" archive| " + archive_dir + "/mos.7 left as it was (ended by the slave at the end of the step); a cut copy may stay as " + archive_dir + "/" + names[0] +
                   "\n"),
            std::string::npos)
      << t;
  // The step is over: nothing more is archived.
  write("scratch/beta", "vectors b, changed\n");
  probe_interval(0.0);
  probe_tick();
  EXPECT_EQ(scp_pids(dir_).size(), 2u);
  setenv("PATH", old_path.c_str(), 1);
}

// A copy still under way at the step's end that moves data (a large file
// on a slow line) is waited for past the grace, which counts from its last
// progress; it ends by itself, whole, under its name.
TEST_F(Runner, ACopyThatMovesDataIsWaitedForAtTheStepsEnd) {
  const std::string old_path = archive_test(dir_);
  std::string vectors;
  for (int k = 0; k < 60; ++k) vectors += std::string(999, static_cast<char>('a' + k % 26)) + "\n";
  write("scratch/alpha", vectors);
  std::vector<notify_rec> seen;
  memvm_idle([&seen] {
    memory_master_pass(&seen);
    return true;
  });
  ints.stepnow = 3;
  archiving((dir_ / "scratch").string(), "alpha", "archivehost:" + (dir_ / "archive").string(), 3, 1);
  probe_interval(0.05);
  // The program runs until the copy has started.
  EXPECT_EQ(run_until_a_copy_starts(dir_), 0);
  ASSERT_EQ(archive_copies(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  end_copies(2.5);  // the copy takes 6 s or more
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  memory_master_pass(&seen);
  EXPECT_EQ(archive_copies(), 0);
  EXPECT_GT(took, 2.5);
  EXPECT_EQ(fs::file_size("archive/alpha.3"), 60000u);
  EXPECT_EQ(slurp("archive/alpha.3"), vectors);
  EXPECT_EQ(names_in("archive"), std::vector<std::string>{"alpha.3"});
  std::vector<int> rc;
  for (const auto& n : seen)
    if (n.kind() == notify_code::copied) rc.push_back(n.rc);
  EXPECT_EQ(rc, std::vector<int>{0});
  EXPECT_EQ(log_.text().find("copy still running after"), std::string::npos) << log_.text();
  setenv("PATH", old_path.c_str(), 1);
}

// The copy of `file` (step `step`), started by the probe while a program
// runs, is still under way at the step's end and moves none of the file:
// it is ended once `grace` has passed since the step's end (and not later
// than `grace` + `slack`), told with SIGTERM, none of its group left, and
// nothing lies under the archive name.
void ended_after_its_grace(const fs::path& dir, qvk::test::unit_capture& log, const std::string& file, int step,
                           double grace, double slack) {
  const std::string old_path = archive_test(dir);
  qvk::test::write("scratch/" + file, std::string(65536, 'v'));
  std::vector<notify_rec> seen;
  memvm_idle([&seen] {
    memory_master_pass(&seen);
    return true;
  });
  ints.stepnow = step;
  archiving((dir / "scratch").string(), file, "archivehost:" + (dir / "archive").string(), step, 1);
  probe_interval(0.05);
  // The program runs until the copy has started.
  EXPECT_EQ(run_until_a_copy_starts(dir), 0);
  ASSERT_EQ(archive_copies(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  end_copies(grace, 0.0);  // the grace alone: the copy's connection had its allowance
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  memory_master_pass(&seen);
  EXPECT_EQ(archive_copies(), 0);
  EXPECT_GE(took, grace);
  EXPECT_LT(took, grace + slack);
  std::vector<int> rc;
  for (const auto& n : seen)
    if (n.kind() == notify_code::copied) rc.push_back(n.rc);
  EXPECT_EQ(rc, std::vector<int>{SIGTERM});
  const auto pids = scp_pids(dir);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(group_members(pids[0]), std::vector<std::string>{});
  EXPECT_NE(log.text().find(" archive| step " + std::to_string(step) + ": copy still running after "), std::string::npos)
      << log.text();
  EXPECT_EQ(names_in("archive"), std::vector<std::string>{}) << log.text();
  setenv("PATH", old_path.c_str(), 1);
}

// A copy under way at the step's end that moves none of its file while
// processes beside it keep busy (one talks once a second, as an ssh sending
// keepalives; sleeps come and go) is ended once the grace (10 s) has
// passed since the step's end, not held for copy_limit; nothing lies under
// the archive name.
TEST_F(Runner, ACopyThatOnlyChurnsIsEndedAfterItsGrace) {
  ended_after_its_grace(dir_, log_, "nconvx", 4, copy_grace, 50.0);  // far below copy_limit (540 s)
}

// A site's retry loop around scp to an archive host that cannot be reached
// reaps a try that read files, and a sleep, every second: their reads are
// not the copy's progress, and it is ended once the grace has passed (the
// loop would go on for 30 s).
TEST_F(Runner, ARetryLoopAroundScpIsEndedAfterItsGrace) {
  ended_after_its_grace(dir_, log_, "retry", 6, 3.0, 12.0);
}

// A copy under way at the step's end whose connection has not had its
// allowance yet (counted from the copy's start) is not ended for silence:
// one whose login keeps silent for 2 s and then copies (the test's scp)
// goes whole, past the grace; one whose host never answers (an scp that
// catches SIGTERM and exits 1, as scp does) is ended once the allowance
// has passed, and its log lines say the slave ended it, not scp's exit
// status.  (The allowance is shortened to 6 s and 3 s here.)
TEST_F(Runner, ACopysLoginHasItsAllowanceAtTheStepsEnd) {
  struct login_case {
    const char* file;
    double allowance;  // [s]
    int rc;            // the copy's status told to the master
  };
  for (const login_case& c : {login_case{"slow", 6.0, 0}, login_case{"deaf", 3.0, 256}}) {
    SCOPED_TRACE(c.file);
    fs::remove_all("archive");
    fs::remove(dir_ / "scp.pids");
    const std::size_t mark = log_.text().size();
    const std::string old_path = archive_test(dir_);
    write("scratch/" + std::string(c.file), "vectors of " + std::string(c.file) + "\n");
    std::vector<notify_rec> seen;
    memvm_idle([&seen] {
      memory_master_pass(&seen);
      return true;
    });
    ints.stepnow = 8;
    const std::string arpath = "archivehost:" + (dir_ / "archive").string();
    archiving((dir_ / "scratch").string(), c.file, arpath, 8, 1);
    probe_interval(0.05);
    // The program runs until the copy has started.
    EXPECT_EQ(run_until_a_copy_starts(dir_), 0);
    ASSERT_EQ(archive_copies(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    end_copies(0.5, c.allowance);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    memory_master_pass(&seen);
    std::vector<int> rc;
    for (const auto& n : seen)
      if (n.kind() == notify_code::copied) rc.push_back(n.rc);
    EXPECT_EQ(rc, std::vector<int>{c.rc});
    EXPECT_EQ(archive_copies(), 0);
    const std::string t = log_.text().substr(mark);
    const std::string dest = arpath + "/" + c.file + ".8";
    if (c.rc == 0) {
      EXPECT_GT(took, 0.5);
      EXPECT_EQ(slurp("archive/" + std::string(c.file) + ".8"), "vectors of slow\n");
      EXPECT_EQ(t.find("copy still running after"), std::string::npos) << t;
    } else {
      EXPECT_GE(took, c.allowance - 1.0);  // the copy started at most a moment before the step's end
      EXPECT_LT(took, c.allowance + 10.0);
      EXPECT_NE(t.find(" s at the end of the step, ended by the slave (SIGTERM, then exit status 1): scp " +
                       (dir_ / "scratch/deaf").string() + " " + dest + "\n"),
                std::string::npos)
          << t;
      EXPECT_NE(t.find(" archive| " + dest + " left as it was (ended by the slave at the end of the step); "), std::string::npos)
          << t;
      EXPECT_EQ(t.find("exit status 1);"), std::string::npos) << t;
      EXPECT_EQ(names_in("archive"), std::vector<std::string>{});
    }
    for (long p : scp_pids(dir_)) EXPECT_EQ(group_members(p), std::vector<std::string>{});
    setenv("PATH", old_path.c_str(), 1);
  }
}

// Ten copies of one archive name that fail (exit status 1 after half the
// file, as on a full archive disk) leave one part, which each copy
// replaced: failed copies do not pile up.  Each failure is logged with its
// exit status, and a copy killed from outside (SIGKILL) with its signal.
TEST_F(Runner, FailedCopiesLeaveOnePartAndTheirStatus) {
  const std::string old_path = archive_test(dir_);
  std::vector<notify_rec> seen;
  memvm_idle([&seen] {
    memory_master_pass(&seen);
    return true;
  });
  const std::string arpath = "archivehost:" + (dir_ / "archive").string();
  ints.stepnow = 9;
  archiving((dir_ / "scratch").string(), "full", arpath, 9, 1);
  const auto ended = [] {
    for (int k = 0; k < 3000 && archive_copies() > 0; ++k) {
      probe_tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return archive_copies() == 0;
  };
  for (int k = 1; k <= 10; ++k) {
    write("scratch/full", "vectors of try " + std::to_string(k) + std::string(static_cast<std::size_t>(100 * k), 'v') + "\n");
    ASSERT_EQ(archive("full", 812), 0);
    ASSERT_TRUE(ended()) << k;
  }
  EXPECT_EQ(names_in("archive"), std::vector<std::string>{".full.9.part"});
  EXPECT_EQ(slurp("archive/.full.9.part"), slurp("scratch/full").substr(0, fs::file_size("scratch/full") / 2));
  const std::string line = " archive| " + arpath + "/full.9 left as it was (exit status 1); a cut copy may stay as " + arpath +
                           "/.full.9.part\n";
  int failed = 0;
  for (auto p = log_.text().find(line); p != std::string::npos; p = log_.text().find(line, p + 1)) ++failed;
  EXPECT_EQ(failed, 10) << log_.text();

  // Killed from outside: the copy of "mos" hangs once half is written.
  write("scratch/mos", "vectors to be cut\n");
  archiving((dir_ / "scratch").string(), "mos", arpath, 9, 1);
  ASSERT_EQ(archive("mos", 812), 0);
  ASSERT_EQ(archive_copies(), 1);
  for (int k = 0; k < 3000 && scp_pids(dir_).size() < 11; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(scp_pids(dir_).size(), 11u);
  ASSERT_EQ(kill(static_cast<pid_t>(scp_pids(dir_).back()), SIGKILL), 0);
  ASSERT_TRUE(ended());
  memory_master_pass(&seen);
  EXPECT_NE(log_.text().find(" archive| " + arpath + "/mos.9 left as it was (signal 9); a cut copy may stay as " + arpath +
                             "/.mos.9.part\n"),
            std::string::npos)
      << log_.text();
  std::vector<int> rc;
  for (const auto& n : seen)
    if (n.kind() == notify_code::copied) rc.push_back(n.rc);
  ASSERT_EQ(rc.size(), 11u);
  EXPECT_EQ(rc.back(), SIGKILL);
  EXPECT_EQ(std::count(rc.begin(), rc.end(), 256), 10);
  setenv("PATH", old_path.c_str(), 1);
}

// A copy into a local archive that fails halfway (the file-size limit of
// the slave, as a full disk) leaves the archive copy as it was: the
// earlier whole copy stays, no part of the new one is left; the master
// hears the failure.
TEST_F(Runner, ALocalArchiveCopyThatFailsLeavesTheEarlierCopy) {
  fs::create_directories("scratch");
  fs::create_directories("archive");
  write("archive/mos.7", "whole vectors of an earlier copy\n");
  write("scratch/mos", std::string(200000, 'v'));
  const fs::path dir = dir_;
  const pid_t child = fork();
  if (child == 0) {
    qvk::test::fresh_pool();
    qvk::test::as_slave_of_memory_master();
    signal(SIGXFSZ, SIG_IGN);  // as the slave: a write past the limit fails (EFBIG)
    const rlimit limit{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    std::vector<notify_rec> seen;
    memvm_idle([&seen] {
      memory_master_pass(&seen);
      return true;
    });
    archiving((dir / "scratch").string(), "mos", (dir / "archive").string(), 7, 1);
    archive("mos", 812);
    memory_master_pass(&seen);
    for (const auto& n : seen)
      if (n.kind() == notify_code::copied) _exit(n.rc == 256 ? 0 : 4);
    _exit(5);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  const std::string kept = slurp("archive/mos.7");
  EXPECT_TRUE(kept == "whole vectors of an earlier copy\n") << kept.size() << " bytes";
  EXPECT_EQ(names_in("archive"), std::vector<std::string>{"mos.7"});
}

// Every copy channel busy: the probe's token request waits a moment and
// stays queued while the program is watched on (the master here grants only
// after it was told of the program's end); at the step's end the grant that
// has come goes back, and nothing is copied any more.
TEST_F(Runner, AnUngrantedTokenDoesNotHoldUpTheProgramsWait) {
  qvk::test::fresh_pool();
  qvk::test::as_slave_of_memory_master();
  fs::create_directories("scratch");
  write("scratch/mos", "vectors 1\n");
  setmax_ctok(0);
  std::vector<notify_rec> seen;
  memvm_idle([&seen] {
    memvm_self(master_tid);
    notify_rec n;
    while (recv_notify(n) == 1) {
      seen.push_back(n);
      ctok_on_notify(n);
      if (n.kind() == notify_code::ended) setmax_ctok(1);  // a channel is free now
    }
    grant_ctok();
    memvm_self(slave_tid);
    return true;
  });
  ints.stepnow = 5;
  archiving((dir_ / "scratch").string(), "mos", "archivehost:" + (dir_ / "archive").string(), 5, 1);
  probe_interval(0.05);
  EXPECT_EQ(fsystem(cmd_rec{{"sleep", "3"}, {}, {}}), 0);
  EXPECT_EQ(strctok.nheld, 1);  // granted after the program's end
  end_copies(0.2);
  memvm_self(master_tid);
  notify_rec n;
  while (recv_notify(n) == 1) {
    seen.push_back(n);
    ctok_on_notify(n);
  }
  memvm_self(slave_tid);
  std::vector<notify_code> codes;
  for (const auto& x : seen)
    if (x.kind() != notify_code::load && x.kind() != notify_code::cpu) codes.push_back(x.kind());
  EXPECT_EQ(codes, std::vector<notify_code>({notify_code::started, notify_code::token_request, notify_code::ended,
                                             notify_code::token_release}));
  EXPECT_EQ(strctok.nheld, 0);
  EXPECT_EQ(strctok.nfree, 1);
  EXPECT_FALSE(fs::exists("archive"));
  EXPECT_EQ(log_.text().find("request withdrawn"), std::string::npos) << log_.text();
}

// A slave (a child of the test, on the in-memory machine, in step 3) whose
// archive copy hangs while its program runs is stopped: by SIGTERM, by the
// master's finish order, by the master's end.  The program's group and the
// copy's go down with it.
struct copy_stop_case {
  const char* what;
  char how;  // 't' SIGTERM, 'd' finish order, 'm' the master ends
  int status;
};

void PrintTo(const copy_stop_case& c, std::ostream* os) { *os << c.what; }

class CopyStops : public Runner, public ::testing::WithParamInterface<copy_stop_case> {};

TEST_P(CopyStops, NoCopyOutlivesTheSlave) {
  const copy_stop_case c = GetParam();
  const std::string pgid_file = (dir_ / "pgid").string(), log_file = (dir_ / "slave.log").string();
  const fs::path dir = dir_;
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream log(log_file);
    set_unit(43, &log);
    qvk::test::fresh_pool();
    qvk::test::as_slave_of_memory_master();
    catch_stop_signals();
    msg_notify_exit(master_tid, tag_task_exit);
    hanging_scp(dir);
    fs::create_directories(dir / "scratch");
    fs::create_directories(dir / "archive");
    write((dir / "scratch/mos").string(), "vectors 1\n");
    ints.stepnow = 3;
    archiving((dir / "scratch").string(), "mos", "archivehost:" + (dir / "archive").string(), 3, 1);
    probe_interval(0.05);
    memvm_idle([&c, pgid_file, dir] {
      static bool done = false;
      if (done) return false;
      memory_master_pass(nullptr);
      // Once the program runs and the copy hangs, the master acts.
      if (c.how != 't' && sleeping(pgid_file) == 2 && !scp_pids(dir).empty()) {
        memvm_self(master_tid);
        if (c.how == 'd') send_iwhat(slave_tid, -1);
        if (c.how == 'm') memvm_kill(master_tid);
        memvm_self(slave_tid);
        done = true;
      }
      return true;
    });
    fsystem(cmd_rec{{"sh", "-c", "echo $$ > " + pgid_file + "; sleep 37 & sleep 37; wait"}, {}, {}});
    _exit(43);  // not reached: the stop ends the process
  }
  if (c.how == 't') {
    const auto t0 = std::chrono::steady_clock::now();
    while ((sleeping(pgid_file) < 2 || scp_pids(dir_).empty()) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sleeping(pgid_file), 2);
    kill(child, SIGTERM);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), c.status) << slurp(log_file);
  const auto pids = scp_pids(dir_);
  ASSERT_EQ(pids.size(), 1u) << slurp(log_file);
  EXPECT_EQ(group_members(pids[0]), std::vector<std::string>{});
  EXPECT_EQ(group_members(std::stol(slurp(pgid_file))), std::vector<std::string>{});
  EXPECT_NE(slurp(log_file).find(" archive| copy stopped with the slave (SIGTERM, then signal 15): scp "), std::string::npos)
      << slurp(log_file);
  // The half copied stays as the part, none under the archive name.
  const auto names = names_in(dir_ / "archive");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(temp_of(names[0], "mos.3")) << names[0];
  EXPECT_NE(slurp(log_file).find("/archive/mos.3 left as it was (stopped with the slave); a cut copy may stay as archivehost:"),
            std::string::npos)
      << slurp(log_file);
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyStops,
                         ::testing::Values(copy_stop_case{"Sigterm", 't', 1}, copy_stop_case{"FinishOrder", 'd', 0},
                                           copy_stop_case{"MasterEnds", 'm', 1}),
                         [](const ::testing::TestParamInfo<copy_stop_case>& i) { return std::string(i.param.what); });

// The daemon killed outright while a slave's program runs (a real daemon;
// the slave, a child of the test, is its own master here): the next PVM
// call of the slave's wait fails, and the slave ends within seconds, its
// program's whole group with it.
TEST_F(Runner, ASlaveEndsWhenItsDaemonIsKilled) {
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.start());
  const std::string pgid_file = (dir_ / "pgid").string(), log_file = (dir_ / "slave.log").string();
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream log(log_file);
    set_unit(43, &log);
    const int tid = msg_mytid();
    if (tid <= 0) _exit(44);
    msg_quiet();
    ints.mytid = tid;
    ints.mastertid = tid;
    catch_stop_signals();
    ints.stepnow = 3;
    fsystem(cmd_rec{{"sh", "-c", "echo $$ > " + pgid_file + "; sleep 37 & sleep 37; wait"}, {}, {}});
    _exit(43);  // not reached
  }
  auto t0 = std::chrono::steady_clock::now();
  int st = 0;
  pid_t w = 0;
  while (sleeping(pgid_file) < 2 && (w = waitpid(child, &st, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // (The slave joins PVM afresh: this test needs a process of its own that has not been a task before.)
  ASSERT_EQ(w, 0) << "the slave ended before its program ran: " << st << "\n" << slurp(log_file);
  ASSERT_EQ(sleeping(pgid_file), 2);
  ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
  t0 = std::chrono::steady_clock::now();
  while ((w = waitpid(child, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (w == 0) {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
    FAIL() << "the slave still ran 30 s after its daemon was killed\n" << slurp(log_file);
  }
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << slurp(log_file);
  EXPECT_EQ(group_members(std::stol(slurp(pgid_file))), std::vector<std::string>{});
  EXPECT_NE(slurp(log_file).find(" stop_point| the PVM daemon cannot be reached any more (PVM status -14): the slave ends"), std::string::npos)
      << slurp(log_file);
}
