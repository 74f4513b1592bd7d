// Joining PVM and ending a process: inicomm, termcomm, errex, dc_stop, and
// qvkdc's own message box serror.
#include "dc/dc_comm.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "dc/dc_fsystem.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_limits.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

bool ending = false;
std::string fatal_text;  // the reason of errex, sent by a slave as its stop reason
bool daemon_started = false;  // this process started its daemon (inicomm)
bool begun = false;           // the master's run has begun (run_begun)
int (*stop_signal)() = nullptr;  // the master's stop signal (watch_stop_signal)

// How long a master waits for the daemon's lock: to start or join the
// daemon (another master may be starting it, up to half a minute where a
// dead daemon's files are in the way), and to decide on a halt at its end.
constexpr double join_lock_wait = 60.0;
constexpr double halt_lock_wait = 10.0;

// Why the daemon this process started must stay: another task is joined
// to it, or that cannot be told (under the daemon's lock `lock`, which the
// caller holds while it halts).  "" when it may be halted.
std::string why_daemon_stays(daemon_lock& lock) {
  if (!lock.take(halt_lock_wait)) return lock.why();
  const int others = msg_other_tasks();
  if (others < 0) return "its tasks cannot be listed (PVM status " + std::to_string(others) + ")";
  if (others == 1) return "another task is joined to it";
  if (others > 1) return std::to_string(others) + " other tasks are joined to it";
  return {};
}

// A master that started its daemon halts it when its run was refused
// before it began, or when a stop signal ended it, but only while no task
// but its own is joined to it (decided under the daemon's lock, so no
// master joins meanwhile); otherwise the daemon stays, and the line says
// why.  Every other end only leaves the daemon.
void leave_or_halt(int status) {
  const int sig = stop_signal != nullptr ? stop_signal() : 0;
  const bool refused = status != 0 && !begun;
  if (!daemon_started || ints.mastertid > 0 || (!refused && sig == 0) || msg_daemon_lost() != 0) {
    msg_exit();
    return;
  }
  daemon_started = false;
  const std::string run = sig != 0 ? "the run was stopped by " + signal_words(sig) : std::string("the run was refused");
  daemon_lock lock;
  const std::string stays = why_daemon_stays(lock);
  if (!stays.empty()) {
    msg_exit();
    lput(std::cout, {"qvkdc: " + run + "; the PVM daemon qvkdc started stays: " + stays});
    std::cout.flush();
    return;
  }
  lput(std::cout, {"qvkdc: " + run + "; the PVM daemon qvkdc started is halted"});
  std::cout.flush();
  msg_halt();
  // Gone before the lock is released: a master that takes it next finds
  // no daemon and starts one of its own.
  msg_wait_daemon_gone(5.0);
}

// The master (and a process not yet in PVM) says a fatal stop in one line
// on standard error too; a slave's standard error is the daemon's log,
// and its master hears the reason in the stop message.
bool says_on_stderr() { return ints.mastertid <= 0; }

// A slave's fatal end: its running program stopped, the master told, PVM
// left.  The master (and a process that is not yet in PVM) only leaves.
[[noreturn]] void fatal_end() {
#ifdef QVK_FUZZ_BUILD
  throw fuzz_stop{1};
#endif
  if (ending) {
    close_units();
    std::_Exit(1);
  }
  if (ints.mastertid > 0 && ints.mytid >= 0) slshutdown(stop_fatal, ints.mastertid, ints.mytid, 1, fatal_text);
  termcomm(1);
}

// A process that ends without termcomm (the fatal stop of a shared file
// reader) still leaves PVM.
void leave_at_exit() {
  if (ending) return;
  termpid(0);
  leave_or_halt(1);  // an end without termcomm is a fatal stop
}

// The fatal end of a master that could not start its daemon, naming the
// limits in force (a process limit leaves no process for it).
[[noreturn]] void pvmd_not_started() {
  const std::string limits = limits_in_force();
  errex("error trying to start pvmd" + (limits.empty() ? std::string() : " under " + limits));
}

}  // namespace

bool inicomm() {
  // qvkdc waits for every child it starts (the one that starts the daemon,
  // dc_killtask, choose_nodes, the slaves' programs) and reads how it ended:
  // SIGCHLD at its default action, also where qvkdc was started with it
  // ignored (as some wrappers leave it: the system would reap them unread).
  signal(SIGCHLD, SIG_DFL);
  // A process that no daemon started (a master started by hand) starts or
  // joins the daemon under the daemon's lock, which a master that ends
  // holds while it decides on halting the daemon it started: the two never
  // cross.  Without the lock (it cannot be had) it goes on as before.
  daemon_lock lock;
  if (std::getenv("PVMSOCK") == nullptr) lock.take(join_lock_wait);
  // No daemon named to this process (a master started by hand where none
  // runs): it starts one before it joins, without the library's lines of a
  // failed look for it, and says so in one line.
  bool started = false;
  if (!msg_daemon_named()) {
    const int st = msg_start_pvmd();
    if (st != 0 && st != -28) pvmd_not_started();  // -28 PvmDupHost: a daemon runs after all
    started = st == 0;
  }
  int tid = msg_mytid();
  if (tid < 0) {
    const int st = msg_start_pvmd();
    if (st != 0 && st != -28) pvmd_not_started();  // -28 PvmDupHost: a daemon runs after all
  }
  tid = msg_mytid();
  lock.release();  // joined (or not to be joined): another master may go on
  if (tid < 0) {
    lput(std::cout, {"pvmd not running - cannot start it"});
    errex("cannot start pvm");
  }
  msg_quiet();
  if (started) lput(std::cout, {"qvkdc: no PVM daemon was running; one was started, and it stays after qvkdc ends"});
  daemon_started = started;
  std::atexit(leave_at_exit);
  ints.mytid = tid;
  ints.mastertid = msg_parent();
  const bool slave = ints.mastertid != no_parent;
  // A slave watches its master: when the master ends, the slave's waits end.
  if (slave && ints.mastertid > 0) msg_notify_exit(ints.mastertid, tag_task_exit);
  return slave;
}

void run_begun() { begun = true; }

void watch_stop_signal(int (*noted)()) { stop_signal = noted; }

void termcomm(int status) {
#ifdef QVK_FUZZ_BUILD
  throw fuzz_stop{status};
#endif
  ending = true;
  termpid(0);  // a program still running goes down with this process
  lput(logu(), {"termcomm", ints.mytid});
  logu().flush();
  leave_or_halt(status);
  close_units();
  std::exit(status);
}

void errex(std::string_view text) {
  fatal_text = text;
  if (!ending) {
    const std::string line2 = "       | " + std::string(text);
    if (flags.logunit != 0) {
      lput(logu(), {"  errex| program aborted due to error(s)."});
      lput(logu(), {line2});
      logu().flush();
    }
    lput(std::cout, {"  errex| program aborted due to error(s)."});
    lput(std::cout, {line2});
    std::cout.flush();
    if (says_on_stderr()) say_fatal(text);
  }
  fatal_end();
}

void dc_stop(std::string_view line) {
  if (!line.empty()) std::cout << line << "\n";
  std::cout.flush();
  if (!line.empty() && says_on_stderr()) say_fatal(line.substr(std::min(line.find_first_not_of("* "), line.size())));
  fatal_end();
}

void serror(std::string_view routine, int level, std::string_view text, std::ostream& out) {
  const std::string msg(text.empty() ? std::string_view(" ") : text);
  const std::string rou(routine.empty() ? std::string_view(" ") : routine);
  int m = llen(msg);
  int r = llen(rou);
  if (m > 500) {
    lput(std::cout, {});
    lput(std::cout, {std::string(49, '*')});
    lput(std::cout, {"*** WARNING! from module qvk_error            ***"});
    lput(std::cout, {"*** Error message is truncated since too long ***"});
    lput(std::cout, {std::string(49, '*')});
    lput(std::cout, {});
  } else if (r > 50) {
    lput(std::cout, {});
    lput(std::cout, {std::string(44, '*')});
    lput(std::cout, {"*** WARNING! from module qvk_error       ***"});
    lput(std::cout, {"*** Module name truncated since too long ***"});
    lput(std::cout, {std::string(44, '*')});
    lput(std::cout, {});
  }
  m = std::min(m, 500);
  r = std::min(r, 50);
  const std::string word = level == 0 ? "WARNING! " : (level >= 1 && level <= 3) ? "ERROR!!! " : "MESSAGE! ";
  const std::string link = (level >= 1 && level <= 3) ? "in" : "from";
  const int p = static_cast<int>(link.size());
  std::vector<std::string> rows;
  std::size_t k = 0;
  const std::string used = msg.substr(0, static_cast<std::size_t>(m));
  for (auto j = used.find("##", k); j != std::string::npos; j = used.find("##", k)) {
    std::string row = used.substr(k, j - k);
    if (row.size() > 132) {
      lput(std::cout, {"Error message too long"});
      row.resize(132);
    }
    rows.push_back(row.substr(0, static_cast<std::size_t>(llen(row))));
    k = j + 2;
  }
  rows.push_back(used.substr(k));
  int x = 0;
  for (const auto& row : rows) x = std::max(x, static_cast<int>(row.size()));
  const int w = std::max(x + 8, p + r + 25);
  out << "\n " << std::string(static_cast<std::size_t>(w), '*') << "\n";
  out << " *** " << word << link << " module " << rou.substr(0, static_cast<std::size_t>(r))
      << std::string(static_cast<std::size_t>(std::max(0, w - 25 - p - r)), ' ') << " *** \n";
  for (const auto& row : rows) {
    out << " *** " << row << std::string(static_cast<std::size_t>(std::max(0, w - 8 - static_cast<int>(row.size()))), ' ')
        << " *** \n";
  }
  out << " " << std::string(static_cast<std::size_t>(w), '*') << "\n\n";
  out.flush();
  if (level == 2) {
    if (says_on_stderr()) say_fatal(message_line(text));
    dc_stop("");
  }
  if (level == 3) {
    lput(std::cout, {});
    lput(std::cout, {std::string(30, '=')});
    lput(std::cout, {"== Press return to continue =="});
    lput(std::cout, {std::string(30, '=')});
    lput(std::cout, {});
    std::cout.flush();
    std::string line;
    std::getline(std::cin, line);
  }
}

}  // namespace qvk::dc
