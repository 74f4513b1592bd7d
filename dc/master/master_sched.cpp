// The master's scheduling passes, step hand-out, result collection, task
// removal and the message pump.
#include "dc/master/master_sched.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_job.h"
#include "dc/master/master_nodes.h"
#include "dc/master/master_operator.h"
#include "dc/master/master_restart.h"
#include "dc/master/master_signals.h"
#include "dc/master/master_start.h"
#include "foundation/qvk_format.h"
#include "foundation/secs.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

using clock_type = std::chrono::steady_clock;

struct sched_rec {
  std::map<int, std::string> said;  // task -> the slave's own words on why it stops
  std::set<int> foreign;            // senders that are no task of this run (logged once each)
  long nforeign = 0;                // their messages, dropped
};

constexpr std::size_t max_foreign_logged = 1000;  // senders named in the log; the rest only counted
constexpr double result_wait = 1.0;               // [s] longest wait of a pass for a result
// Longest wait at the end of the passes for the slaves taken out of work
// (a slave told to finish ends within a fraction of a second).
constexpr auto settle_wait = std::chrono::seconds(5);

sched_rec& S() {
  static sched_rec s;
  return s;
}

std::string name_of(int task, std::size_t n) { return sadmch_gname(task, n); }

// The times in the task records (a step's hand-out, the last notification):
// whole seconds on the monotonic clock, which counts from the machine's
// start, so that no setting of the date makes a busy slave look silent or a
// silent one look alive.
int now_secs() { return static_cast<int>(mono_secs()); }

// A task that may send results, stop messages and notifications.
bool live(task_state s) {
  return s == task_state::rdy || s == task_state::run || s == task_state::chk || s == task_state::nans;
}

// What a stop reason of a slave means.
std::string stop_meaning(int reason) {
  switch (reason) {
    case stop_failed: return "a program of the step failed";
    case stop_fatal: return "fatal error on the slave";
    case stop_missing: return "a quantity the step needs was missing from the program's output";
    case stop_actual: return "Turbomole's $actual flag stayed set";
    default: return "stop reason " + std::to_string(reason);
  }
}

// A step the task `task` failed on, with what happened; the slave's own
// words, when it gave them, say more.
void step_failed(int step, int task, const std::string& what, const std::string& words = {}) {
  const std::string who = " (task " + std::to_string(sw(task, sadm::jobno)) + " on " +
                          std::string(trim_right(name_of(task, 40)));
  if (!words.empty()) {
    failed(step, task, what + who + "): " + words);
    return;
  }
  const std::string last = std::string(trim_right(sadmch_gpmsg(task)));
  failed(step, task, what + who + (last.empty() ? "" : ", last message: " + last) + ")");
}

void echo_notify(const notify_rec& n) {
  fput(std::cout, "(A,5I10,A,A)", {"FSYS ", 0, n.src, n.pid, n.rc, n.code, " ", n.text});
}

// A message of a sender that is no task of this run, dropped: the first of
// each sender is named in the master log.
void foreign_message(int src, int tag, int bytes) {
  ++S().nforeign;
  if (S().foreign.size() >= max_foreign_logged || !S().foreign.insert(src).second) return;
  std::ostringstream t;
  t << "   fsys| messages of task t" << std::hex << src << std::dec << " (no task of this run) are dropped; the first: tag "
    << tag << ", " << bytes << " bytes";
  lput(unit(41), {t.str()});
}

// Takes every pending message of senders that are no task of this run (any
// tag; the daemon's notices stay), so none of them fills the master or
// stands in front of its slaves' messages.
void drop_foreign() {
  msg_info info;
  const auto foreign = [](int src, int) { return !is_daemon_tid(src) && sadmch_ftid(src) == 0; };
  while (msg_nrecv_pick(foreign, info) == 1) {
    foreign_message(info.src, info.tag, info.bytes);
    msg_drop();
  }
}

void handle_notify(const notify_rec& n, int now) {
  const int q = sadmch_ftid(n.src);
  if (q == 0) {
    foreign_message(n.src, tag_notify, 0);
    return;
  }
  if (!live(state_of(q))) {
    lput(unit(41), {"   fsys| notification of task " + std::to_string(sw(q, sadm::jobno)) + " out of work dropped: code " +
                    std::to_string(n.code)});
    return;
  }
  sw(q, sadm::tmsg) = now;
  switch (n.kind()) {
    case notify_code::started:
      sw(q, sadm::tpid) = n.pid;
      sw(q, sadm::stat) = 0;
      break;
    case notify_code::ended:
      sadmch_spmsg(q, " ");
      sw(q, sadm::tpid) = 0;
      sw(q, sadm::stat) = n.rc;
      break;
    case notify_code::load: {
      // 100 x the load average, cut to an integer; the text carries two
      // decimals, which a binary double may hold a hair below ("0.57" -> 57).
      int end = 0;
      const int v = static_cast<int>(std::floor(getreal(n.text, 1, end) * 100.0 + 1e-6));
      sw(q, sadm::load) = v;
      sw(q, sadm::stat) = v;
      break;
    }
    case notify_code::cpu: sadmch_spmsg(q, n.text); break;
    case notify_code::progress:
      sadmch_spmsg(q, n.text);
      sw(q, sadm::stat) = n.rc * 10000 + n.code;
      break;
    case notify_code::copied:
      lput(unit(41), {"::: tid ", n.src, " pid ", n.pid, " rc ", n.rc, " waiting ", strctok.nwait});
      lput(unit(41), {n.text});
      break;
    case notify_code::token_request:
    case notify_code::token_release: ctok_on_notify(n); break;
    case notify_code::log: lput(unit(41), {"::: tid ", n.src, n.rc, n.text}); break;
    case notify_code::reason:
      S().said[q] = n.text;
      sadmch_spmsg(q, n.text);
      sw(q, sadm::stat) = n.rc * 10000 + n.code;
      break;
    default:
      sadmch_spmsg(q, n.text);
      sw(q, sadm::stat) = n.rc * 10000 + n.code;
  }
  if (ints.ifsys >= 1) echo_notify(n);
}

void handle_stop(const stop_rec& s) {
  const int q = sadmch_ftid(s.src);
  if (q == 0) {
    foreign_message(s.src, tag_stop, 0);
    return;
  }
  const std::string words = S().said.count(q) != 0 ? S().said[q] : std::string();
  S().said.erase(q);
  if (!live(state_of(q))) {
    lput(unit(41), {"   fsys| stop message of task " + std::to_string(sw(q, sadm::jobno)) + " out of work dropped: reason " +
                    std::to_string(s.reason) + (words.empty() ? "" : " (" + words + ")")});
    return;
  }
  if (const int step = remnode(q, "node stopped", s.reason, words); step > 0)
    step_failed(step, q, stop_meaning(s.reason), words);
}

// The daemon's notice that task tid has ended.
void handle_exit(int tid) {
  const int q = sadmch_ftid(tid);
  if (q == 0 || !live(state_of(q))) return;
  lput(std::cout, {name_of(q, 8), " task ", tid, " has ended"});
  if (const int step = remnode(q, "task ended", static_cast<int>(pending::term)); step > 0)
    step_failed(step, q, "the slave process ended");
}

void silence_test(int now) {
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (state_of(q) != task_state::run) continue;
    // Measured from the later of the last notification and the hand-out (0: none).
    const int tmsg = sw(q, sadm::tmsg), handed = sw(q, sadm::time);
    const int since = tmsg == 0 ? handed : handed == 0 ? tmsg : std::max(tmsg, handed);
    if (since == 0 || now - since <= silence_limit) continue;
    lput(std::cout, {name_of(q, 8), " did not answer for ", silence_limit, " seconds."});
    lput(std::cout, {"terminating node"});
    set_state(q, task_state::nans, "silent");
    sw(q, sadm::tmsg) = 0;
    sadmch_spmsg(q, "timeout");
    if (const int step = remnode(q, "termimating node", static_cast<int>(pending::term)); step > 0) {
      step_failed(step, q, "no answer for " + std::to_string(silence_limit) + " s");
    }
  }
}

// Why a result fails its test ("" when it passes), with the removal code of
// that failure: the message does not unpack, or (not in a normal-mode run)
// its energy is not negative (ADF exempt) or the sum of the squares of its
// gradient lies outside 1e-16 ... 1.
std::string result_fault(const step_results_rec& r, bool unpacked, int& code) {
  double gsum = 0.0;
  for (double g : r.grad) gsum += g * g;
  std::string why;
  code = 0;
  if (!unpacked) {
    why = " bad result message";
    code = static_cast<int>(reject::gradient);
  } else if (job.modes.nmrun != 1) {
    if (run_program() != program::adf && r.energy >= 0.0) {
      why = fwrite("(A20,D20.10)", {" invalid energy:", r.energy});
      code = static_cast<int>(reject::energy);
    } else if (gsum < 1.0e-16 || gsum > 1.0) {
      why = fwrite("(A20,D20.10)", {" invalid gsum:", gsum});
      code = static_cast<int>(reject::gradient);
    }
  }
  if (!why.empty() && why.back() == '\n') why.pop_back();
  return why;
}

// An integer edit descriptor of `width` columns, wider where n needs more
// (a step number of a large run: 1800 steps at 300 atoms and 3 points).
std::string iwidth(int n, int width) {
  return "I" + std::to_string(std::max(width, static_cast<int>(std::to_string(n).size())));
}

// The lines of a result taken for step s, said once it is stored (`taken`:
// store's answer): the two lines of a result returned when it is kept on
// the disk, else one line that says it was not stored (restart could not be
// written; restart_check then ends the master, naming the file and why).
void result_lines(int task, int s, const step_results_rec& r, result_taken taken) {
  if (taken != result_taken::kept) {
    fput(std::cout, "(A,A,I10,1X,A,A," + iwidth(s, 3) + ",A)",
         {fdate(), "!! ", sw(task, sadm::tid), name_of(task, 10), " result  step ", s, " not stored"});
    std::cout.flush();
    return;
  }
  fput(std::cout, "(A,A,I10,1X,A,A," + iwidth(s, 3) + ")",
       {fdate(), "<- ", sw(task, sadm::tid), name_of(task, 10), " return  step ", s});
  fput(std::cout, "(30X,I2,A,F10.1,A,F10.1,A,F10.1,A,F10.1,A)",
       {r.iterations, "i", r.cpu, "c", r.wall, "w", r.gcpu, "c", r.gwall, "w"});
  std::cout.flush();
}

// The result in the receive buffer, sent by `task` after it was taken out
// of work (an operator's TERM, SHUT or REMOVE, a stop or the end of its
// slave, a removal of the run's end): the slave computed it before it
// learnt of its stop.  It is stored like any other when it passes its test
// and the step it was computed for (the task's last) is not done yet, also
// when that step has meanwhile gone to another task; otherwise it is
// dropped, and the log says why.  The task stays out of work.
void handle_late_result(int task) {
  const int tid = sw(task, sadm::tid);
  const int s = sw(task, sadm::stpa);
  const std::string what = "late result of task " + std::to_string(sw(task, sadm::jobno)) + " (tid " +
                           std::to_string(tid) + ")" + (s > 0 ? " for step " + std::to_string(s) : std::string());
  std::string why;
  step_results_rec r;
  if (s <= 0 || s > steps_count()) {
    why = "the task has had no step";
  } else if (step_of(s).state == step_state::done) {
    why = "the step is done already";
  } else {
    const bool unpacked = unpack_step_results(r, ints.ngrad, job.switches.sets) >= 0;
    int code = 0;
    why = std::string(trim_both(result_fault(r, unpacked, code)));
  }
  if (!why.empty()) {
    lput(std::cout, {"###### " + what + " dropped: " + why});
    std::cout.flush();
    lput(unit(41), {" getres| " + what + " dropped: " + why});
    return;
  }
  result_lines(task, s, r, store_late(s, task, r));
  restart_check();
  if (const int node = node_record(task); node != 0) sw(node, sadm::ndone) += 1;
  lput(std::cout, {"###### " + what + " stored"});
  std::cout.flush();
  lput(unit(41), {" getres| " + what + " stored; the task stays " + state_word(state_of(task))});
}

// Messages with tag 0 from a task that holds no step: late results.
void take_late_results(int task) {
  const int tid = sw(task, sadm::tid);
  if (tid <= 0 || state_of(task) == task_state::run) return;
  msg_info info;
  while (msg_nrecv(tid, tag_data, info) == 1) handle_late_result(task);
}

// A slave taken out of work that may still send a result it computed
// before it learnt of its stop: one that still lives.
bool may_send_late(int task) {
  const task_state st = state_of(task);
  const int tid = sw(task, sadm::tid);
  return tid > 0 && (st == task_state::dead || st == task_state::done || st == task_state::removed) &&
         msg_task_alive(tid);
}

// The end of the passes: the slaves taken out of work (by the operator or
// by a failure) are given a moment to end, and a result that any of them
// sent before it learnt of its stop is taken meanwhile (its step stored
// while still open), so that no finished result is lost to the end of the
// run.  At most settle_wait; a slave that has not ended by then is left to
// shutdown.
void settle() {
  const auto late = [](int src, int tag) {
    const int q = tag == tag_data ? sadmch_ftid(src) : 0;
    return q != 0 && state_of(q) != task_state::run;
  };
  const auto t0 = clock_type::now();
  for (;;) {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) take_late_results(q);
    bool waiting = false;
    for (int q = ints.taskhead; q != 0 && !waiting; q = sw(q, sadm::next)) waiting = may_send_late(q);
    if (!waiting || clock_type::now() - t0 >= settle_wait) break;
    msg_info info;
    const int st = msg_trecv_pick(late, 0.05, info);
    if (st < 0) break;
    if (st == 1) {
      if (const int q = sadmch_ftid(info.src); q != 0) handle_late_result(q);
    }
  }
  // What came before the last of them ended.
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) take_late_results(q);
}

// The daemon cannot be reached any more (killed, crashed): no message can
// come or go, so the run ends at once with what the restart file holds
// (every result stored so far; a step handed out is handed out anew by the
// next run), rather than wait for slaves that can no longer answer.  The
// slaves see the same and end their programs.
[[noreturn]] void daemon_lost(int status) {
  const std::string text =
      daemon_lost_text(status) + ": the run ends";
  lput(std::cout, {"###### " + text});
  lput(unit(41), {" master| " + text});
  for (const std::string& line : unfinished_lines()) {
    lput(std::cout, {line});
    lput(unit(41), {" master| " + line});
  }
  errex("the PVM daemon has ended");
}

// Ends the run when the daemon is gone: a failing receive is an end, never a retry.
void check_daemon() {
  if (const int st = msg_daemon_lost(); st != 0) daemon_lost(st);
}

// A message of a known kind that does not unpack: logged, and the pump goes on.
void malformed(int src, int tag) {
  const int q = sadmch_ftid(src);
  if (q == 0) {
    foreign_message(src, tag, 0);
    return;
  }
  lput(unit(41), {"   fsys| a malformed message with tag " + std::to_string(tag) + " of task " +
                  std::to_string(sw(q, sadm::jobno)) + " dropped"});
}

// The result in the receive buffer, sent by `task` (in state run): tested,
// stored for the step the task holds, or refused.
void handle_result(int task) {
  set_state(task, task_state::chk, "result received");
  step_results_rec r;
  const bool unpacked = unpack_step_results(r, ints.ngrad, job.switches.sets) >= 0;
  const int used = static_cast<int>(r.wall + r.gwall);
  const int now = now_secs();
  const std::string name8 = name_of(task, 8);
  if (sw(task, sadm::last) > 0) {
    const int expected = sw(task, sadm::time) + sw(task, sadm::last);
    lput(unit(41), {"getres: now ", now, " node ", sw(task, sadm::jobno), " expected ", expected, " used     ", used,
                    " on ", name8, "[D=", expected - now, "]"});
  }
  sw(task, sadm::last) = now - sw(task, sadm::time);
  sw(task, sadm::time) = 0;
  const int s = sw(task, sadm::stpa);
  if (!holds(task, s)) {
    // Not the step this task holds: nothing is stored.
    lput(unit(41), {" getres| result of task " + std::to_string(sw(task, sadm::jobno)) + " for step " +
                    std::to_string(s) + " it does not hold: dropped" +
                    (s >= 1 && s <= steps_count() && step_of(s).state == step_state::done
                         ? " (the step is done already)"
                         : "")});
    set_state(task, task_state::rdy, "result of a step not held dropped");
    return;
  }
  int code = 0;
  const std::string why = result_fault(r, unpacked, code);
  if (code != 0) {
    remnode(task, why, code);
    // The task still holds its step: the second removal reopens it.
    if (const int step = remnode(task, "wrong results", static_cast<int>(pending::term)); step > 0)
      step_failed(step, task, why.substr(1));
    return;
  }
  result_lines(task, s, r, store(s, task, r));
  restart_check();
  if (const int node = node_record(task); node != 0) sw(node, sadm::ndone) += 1;
  set_state(task, task_state::rdy, "result of step " + std::to_string(s) + " stored");
  sw(task, sadm::tpid) = 0;
  sadmch_dmp(unit(41), task);
  if (command_of(task) == pending::shut) remnode(task, "shutdown cmd", 0);
  updvm(ints.iupdate);
}

// Active task records: waiting, ready or busy.
int active_tasks() {
  int n = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sw(q, sadm::nodf) > 0) ++n;
  return n;
}

}  // namespace

std::string given_up_reason(int step) { return step_of(step).reason; }

void sched_reset() {
  S() = sched_rec{};
  steps_reset();
}

int foreign_senders() { return static_cast<int>(S().foreign.size()); }
long foreign_messages() { return S().nforeign; }

std::vector<std::string> unfinished_lines() {
  std::vector<std::string> lines;
  int undone = 0;
  for (int s = 1; s <= ints.nsteps; ++s) {
    const step_rec& r = step_of(s);
    if (r.state == step_state::done) continue;
    ++undone;
    const int n = static_cast<int>(r.failed_on.size());
    if (n == 0) continue;
    if (r.given_up) {
      lines.push_back("###### step " + std::to_string(s) + " given up after " + std::to_string(n) +
                      " failures on different slaves; last: " + r.reason);
    } else {
      lines.push_back("###### step " + std::to_string(s) + " not done after " + std::to_string(n) +
                      (n == 1 ? " failure" : " failures") + "; last: " + r.reason);
    }
  }
  if (undone == 0) return {};
  // Of the steps this run computes, so that the results it returned and
  // this count add up (steps that symmetry leaves out are not counted).
  lines.push_back("###### " + std::to_string(undone) + " of " + std::to_string(steps_of_run()) +
                  " steps are not done: run qvkdc again to continue");
  return lines;
}

void parstuff() {
  // The operator file and the status table at most once a second.
  auto last_slow = clock_type::now() - std::chrono::seconds(2);
  for (;;) {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (state_of(q) != task_state::wait || steps_open() == 0 || master_signal() != 0) continue;
      spawn(q, std::cout);
      ssend(q);  // a slave that answered ready gets its first step at once
    }
    check_daemon();
    fsys();
    check_daemon();
    grant_ctok();
    if (clock_type::now() - last_slow >= std::chrono::seconds(1)) {
      readcmd();
      trace_stat();
      last_slow = clock_type::now();
    }
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      ssend(q);
      take_late_results(q);
    }
    // The one wait of a pass: for the result of any busy slave.
    if (const int q = take_next_result(result_wait); q != 0) ssend(q);
    check_daemon();
    unit(41).flush();
    // A stop signal (noted by its handler): every slave leaves, the run ends.
    if (master_signal() != 0) {
      stop_slaves();
      break;
    }
    if (steps_open() + steps_out() == 0 || active_tasks() == 0) break;
  }
  settle();
  fsys();
  check_daemon();
  trace_stat();
}

void ssend(int task) {
  if (task == 0) errex("stale pointer in ssend");
  if (state_of(task) == task_state::removed) return;
  if (command_of(task) == pending::term) {
    remnode(task, "term cmd", static_cast<int>(pending::term));
    return;
  }
  if (state_of(task) != task_state::rdy || command_of(task) == pending::vbsy) return;
  if (master_signal() != 0) return;  // a stop signal came: no step is handed out any more
  const int s = next_step();
  if (s == 0) return;
  const int now = now_secs();
  const int nopen = steps_open(), nrunning = steps_out();
  std::ostream& log = unit(41);
  // Finish estimate, for the log: the first task that would end earlier than this one.
  const int last = sw(task, sadm::last);
  if (nopen < nrunning && last != 0) {
    const int t = now + last;
    for (int h = ints.taskhead; h != 0; h = sw(h, sadm::next)) {
      const task_state st = state_of(h);
      const int lh = sw(h, sadm::last);
      int when = -1;
      if (st == task_state::rdy && lh == 0) when = 0;
      else if (st == task_state::rdy && now + lh < t) when = now + lh;
      else if (st == task_state::run && sw(h, sadm::time) + 2 * lh < t) when = sw(h, sadm::time) + 2 * lh;
      if (when < 0) continue;
      lput(log, {"  ssend| ", name_of(h, 8), " expected to finish at ", when});
      lput(log, {"       | ", name_of(task, 8), " expected to finish at ", t});
      lput(log, {"       | so wait for ", name_of(h, 8)});
      break;
    }
  }
  log.flush();
  sw(task, sadm::time) = now;
  sw(task, sadm::stpa) = s;
  hand_out(s, task, name_of(task, 8));
  const int tid = sw(task, sadm::tid);
  fput(std::cout, "(A,A,I10,1X,A,A," + iwidth(s, 4) + ")", {fdate(), "-> ", tid, name_of(task, 8), " sending step", s});
  std::cout.flush();
  send_iwhat(tid, 1);
  send_step_order(tid, sw(task, sadm::jobno), s);
  set_state(task, task_state::run, "step " + std::to_string(s) + " handed out");
}

void getres(int task) {
  if (state_of(task) != task_state::run) {
    take_late_results(task);
    return;
  }
  msg_info info;
  if (msg_nrecv(sw(task, sadm::tid), tag_data, info) != 1) return;
  handle_result(task);
}

int take_next_result(double seconds) {
  const auto busy = [](int src, int tag) {
    if (tag != tag_data) return false;
    const int q = sadmch_ftid(src);
    return q != 0 && state_of(q) == task_state::run;
  };
  msg_info info;
  if (msg_trecv_pick(busy, seconds, info) != 1) return 0;
  const int q = sadmch_ftid(info.src);
  if (q == 0 || state_of(q) != task_state::run) return 0;
  handle_result(q);
  return q;
}

void out_of_work_lines(int task, std::string_view reason, int code, std::string_view words) {
  fput(std::cout, "(A,A,I10,X,A,X,A,X,I3)", {fdate(), "!! ", sw(task, sadm::jobno), name_of(task, 10), reason, code});
  if (!words.empty()) std::cout << std::string(24, ' ') << "!!    the slave says: " << words << "\n";
}

int remnode(int task, std::string_view reason, int code, std::string_view words) {
  const int stpa = sw(task, sadm::stpa);
  out_of_work_lines(task, reason, code, words);
  set_state(task, code == 0 ? task_state::done : task_state::dead, std::string(trim_both(reason)));
  set_command(task, pending::none);
  // A step comes back only while this task still holds it; a stored result stays.
  const int reopened = code > 0 && reopen(stpa, task) ? stpa : 0;
  const int tid = sw(task, sadm::tid);
  const int tpid = sw(task, sadm::tpid);
  if (code == static_cast<int>(pending::term) && tpid != 0) {
    lput(std::cout, {stpa, tid, tpid, " still running on ", name_of(task, 40)});
    fput(std::cout, "(A,A,I10)", {fdate(), "!! trying to kill task ", tpid});
    std::cout.flush();
    const int rc = kill_program(task, tpid);
    fput(std::cout, "(A,A,I10)", {fdate(), "!! returncode was ", exit_status(rc)});
    // What went wrong, in words: a dc_killtask that is not there, a signal (its end at
    // the time limit is said already).
    if (rc > 0) lput(std::cout, {"!! dc_killtask: " + wait_words(rc)});
    sw(task, sadm::tpid) = 0;
  }
  if (tid > 0) {
    send_iwhat(tid, -1);
    ctok_drop_task(tid);
  }
  const int node = node_record(task);
  const double pct = node != 0 && ints.nsteps > 0 ? 100.0 * sw(node, sadm::ndone) / ints.nsteps : 0.0;
  fput(std::cout, "(A,A,F10.2)", {"percentage of work done on node ", name_of(task, 20), pct});
  std::cout.flush();
  return reopened;
}

void fsys() {
  const int now = now_secs();
  drop_foreign();
  for (;;) {
    for (;;) {
      notify_rec n;
      const int st = recv_notify(n);
      if (st == bad_msg) {
        malformed(n.src, tag_notify);
        continue;
      }
      if (st != 1) break;
      handle_notify(n, now);
    }
    stop_rec s;
    const int st = recv_stop(s);
    if (st == bad_msg) {
      malformed(s.src, tag_stop);
      continue;
    }
    if (st != 1) break;
    handle_stop(s);
  }
  int tid = 0;
  while (recv_task_exit(tid) == 1) handle_exit(tid);
  silence_test(now);
}

}  // namespace qvk::dc
