/*
 * Lets a slave end cleanly when a stop signal arrives, when its master or daemon is gone, or when
 * the master sends its finish order, and reports to the master through notifications and stop
 * messages. The signal handler only records the signal number. stop_point is called at chosen
 * places and acts on that number. During a step, stop_point may take one order from the master;
 * any order other than finish is kept in file-level state, and the next call to next_order returns
 * it before any new receive. The `stopping` flag keeps an end that is already under way from being
 * started again, and stop_reset clears all of this state.
 */
#include "dc/dc_notify.h"

#include <algorithm>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_guard.h"

namespace qvk::dc {

namespace {

// A volatile sig_atomic_t is the type a handler may write while the main flow reads it; 0 means no
// signal has been noted.
volatile std::sig_atomic_t stop_signal = 0;  // the last stop signal, set by the handler alone
bool stopping = false;                       // the end has begun (no second one from inside it)
// kept_status is what next_order returns for the kept order: 1 when it unpacked, -1 when it did
// not.
bool order_kept = false;                     // an order taken by stop_point, for next_order
int kept_order = 0;
int kept_status = 1;

// Declared extern "C" because it is given to sigaction. It only stores the number and does no I/O
// inside the handler.
extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

// Ends the slave on the master's finish order: its program's group is
// stopped; the master, which gave the order, needs no stop message.
[[noreturn]] void stop_on_order(int iwhat) {
  // Set before termpid and termcomm so that any stop_point reached while the end runs returns at
  // once.
  stopping = true;
  // Read before termpid ends the program, so the log can tell whether one was stopped.
  const bool running = program_running();
  termpid(0);
  lput(logu(), {" stop_point| step " + std::to_string(ints.stepnow) + ": finish order " + std::to_string(iwhat) +
                " from the master during the step; " +
                (running ? "its program was stopped" : "no further program is started")});
  logu().flush();
  // Status 0 and no stop message, because the master already knows: it sent the order.
  termcomm(0);
}

[[noreturn]] void stop_on_signal(int sig) {
  stopping = true;
  const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT" : "a signal";
  const std::string why = "ended by signal " + std::to_string(sig) + " (" + name + ")";
  lput(logu(), {" stop_point| " + why});
  logu().flush();
  // With a master, slshutdown sends `why` and the stop message and then ends the process. The
  // termpid and termcomm(1) below are reached only when there is no master to tell.
  if (ints.mastertid > 0 && ints.mytid >= 0) slshutdown(stop_fatal, ints.mastertid, ints.mytid, 1, why);
  termpid(0);
  termcomm(1);
}

}  // namespace

// No message is attempted: once the daemon is gone, every PVM call fails.
void end_without_daemon(int status) {
  stopping = true;
  termpid(0);
  lput(logu(), {" stop_point| " + daemon_lost_text(status) + ": the slave ends, no further program is started"});
  logu().flush();
  termcomm(1);
}

std::string signal_words(int sig) { return "signal " + std::to_string(sig) + " (" + signal_name(sig) + ")"; }

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_stop_signal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR;
  // the signal is acted on at the next stop_point.
  sa.sa_flags = SA_RESTART;
  for (int sig : stop_signals) sigaction(sig, &sa, nullptr);
}

void stop_point(bool watch_master) {
  // An end already under way is left to finish; this blocks a second end from inside the first.
  if (stopping) return;
  // A noted signal comes before every other check; stop_on_signal does not return.
  if (stop_signal != 0) stop_on_signal(stop_signal);
  // Without a master, as in the master process or a test, there is nothing more to watch.
  if (ints.mastertid <= 0 || ints.mytid < 0) return;
  int dead = 0;
  int st = 0;
  // Drains every pending exit notice and drops those of other tasks. When watch_master is false,
  // st stays 0, so the daemon check below does not fire.
  while (watch_master && (st = recv_task_exit(dead)) == 1) {
    if (dead == ints.mastertid) {
      stopping = true;
      // Set before errex so that any stop_point reached on the way out returns at once.
      errex("the master has ended");
    }
  }
  // A negative receive status means the daemon is gone.
  if (st < 0) end_without_daemon(st);
  // Only the finish order can come while the slave holds a step: the
  // master hands out a step to an idle slave alone.
  if (ints.stepnow <= 0 || order_kept) return;
  msg_info info;
  st = msg_nrecv(ints.mastertid, tag_data, info);
  if (st < 0) end_without_daemon(st);
  // 0: no order is pending, so nothing is kept.
  if (st != 1) return;
  int iwhat = 0;
  // An order that fails to unpack is still kept, with status -1, so next_order reports the
  // failure.
  kept_status = unpack_int(iwhat) < 0 ? -1 : 1;
  // iwhat -1 or below is the finish order, which ends the slave here. Any other order is kept:
  // with iwhat 1, the next next_order call returns 1 and sets iwhat to 1 without a receive.
  if (kept_status == 1 && iwhat <= -1) stop_on_order(iwhat);
  order_kept = true;
  kept_order = iwhat;
}

int next_order(int& iwhat) {
  if (order_kept) {
    // The kept order is handed out once; clearing the flag makes the next call receive again.
    order_kept = false;
    iwhat = kept_order;
    return kept_status;
  }
  msg_info info;
  const int st = recv_from_master(tag_data, info);
  // Statuses other than 1 (0 at a time limit, master_gone, errors) are passed up, and iwhat is
  // left untouched.
  if (st != 1) return st;
  return unpack_int(iwhat) < 0 ? -1 : 1;
}

void stop_reset() {
  stop_signal = 0;
  stopping = false;
  order_kept = false;
  kept_order = 0;
  kept_status = 1;
}

void mnotify(notify_code code, int pid, int rc, std::string_view text) {
  const std::string date = fdate();
  // The text is cut to 255 characters, the most a notification carries.
  const std::string t(text.substr(0, std::min<std::size_t>(text.size(), 255)));
  const int number = static_cast<int>(code);
  // Only the codes started and ended are written to the local log.
  if (code == notify_code::started || code == notify_code::ended) {
    lput(logu(), {date, number, pid, rc, " mnotify", t});
    logu().flush();
  }
  if (ints.mastertid <= 0 || ints.mytid < 0) return;
  notify_rec n;
  n.tid = ints.mytid;
  n.pid = pid;
  n.rc = rc;
  n.code = number;
  n.length = static_cast<int>(t.size());
  n.text = t;
  // A failed send is only printed; the poll for a shutdown request still follows.
  if (send_notify(ints.mastertid, n) < 0) msg_perror("mnotify");
  ssys();
}

void ssys() {
  if (ints.mastertid <= 0 || ints.mytid < 0) return;
  int reason = 0;
  // Only status 1, a request taken and unpacked, leads to slshutdown. Status 0 (none) and errors
  // return.
  if (poll_shutdown_request(reason) == 1) slshutdown(reason, ints.mastertid, ints.mytid);
}

void slshutdown(int reason, int master, int own, int status, std::string_view why) {
  // The running program is stopped before anything is logged or sent.
  termpid(0);
  std::string text(why);
  // Example: stepnow 3 and why "disk full" give "step 3: disk full".
  if (!text.empty() && ints.stepnow > 0) text = "step " + std::to_string(ints.stepnow) + ": " + text;
  if (text.size() > 255) text.resize(255);
  if (!text.empty()) {
    lput(logu(), {" slshutdown| " + text});
    logu().flush();
  }
  // With no_parent or no valid tids there is no one to tell; the text is only logged before the
  // process ends.
  if (master != no_parent && master > 0 && own >= 0) {
    // The words first: the master reads a task's notifications before its stop message.
    if (!text.empty()) {
      notify_rec n;
      n.tid = own;
      n.rc = reason;
      n.code = static_cast<int>(notify_code::reason);
      n.length = static_cast<int>(text.size());
      n.text = text;
      if (send_notify(master, n) < 0) msg_perror("[slshutdown] send reason");
    }
    if (send_stop(master, own, reason) < 0) msg_perror("[slshutdown] send stop msg");
  }
  termcomm(status);
}

// Decodes a POSIX wait status. 256 has low bits 0 and exit code 1, giving "exit status 1". 9 gives
// "signal 9". Low bits 0x7f (a stopped process), 0 and negative values fall through to "status N".
std::string wait_words(int status) {
  if (status > 0 && (status & 0x7f) == 0) {
    const int code = (status >> 8) & 0xff;
    // As a shell says it: 127 a program not found, 126 one found that cannot be run.
    return "exit status " + std::to_string(code) + (code == 127 ? ", not found" : code == 126 ? ", not executable" : "");
  }
  if (status > 0 && (status & 0x7f) != 0x7f) return "signal " + std::to_string(status & 0x7f);
  return "status " + std::to_string(status);
}

// Example: 0x7f00 gives 127, and 9 (killed by signal 9) gives 137. 0 and negative values come back
// unchanged.
int exit_status(int status) {
  if (status > 0 && (status & 0x7f) == 0) return (status >> 8) & 0xff;
  if (status > 0 && (status & 0x7f) != 0x7f) return 128 + (status & 0x7f);
  return status;
}

}  // namespace qvk::dc
