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
#include <thread>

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
#include "dc/master/master_start.h"
#include "foundation/qvk_format.h"
#include "foundation/secs.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

// Failures of one step: the tasks it failed on and what happened last.
struct failure_rec {
  std::set<int> tids;
  std::string reason;
};

struct sched_rec {
  std::map<int, failure_rec> failed;  // step -> its failures
  std::set<int> given_up;             // steps handed out no more
  std::map<int, std::string> said;    // task -> the slave's own words on why it stops
  std::set<int> foreign;              // senders that are no task of this run (logged once each)
  long nforeign = 0;                  // their messages, dropped
};

constexpr std::size_t max_foreign_logged = 1000;  // senders named in the log; the rest only counted

sched_rec& S() {
  static sched_rec s;
  return s;
}

std::string name_of(int task, std::size_t n) { return sadmch_gname(task, n); }

// A task that may send results, stop messages and notifications.
bool live(int state) { return state == st_rdy || state == st_run || state == st_chk || state == st_nans; }

// Steps still to hand out: open (flag 0) and not given up.
int open_steps() {
  int n = 0;
  for (int s = 1; s <= ints.nsteps; ++s)
    if (step_flag(s) == 0 && S().given_up.count(s) == 0) ++n;
  return n;
}

// The step for an idle task: the lowest open step that never failed, else
// the lowest open step that failed and is not given up; 0 when none.
int next_step() {
  int retry = 0;
  for (int s = 1; s <= ints.nsteps; ++s) {
    if (step_flag(s) != 0 || S().given_up.count(s) != 0) continue;
    if (S().failed.count(s) == 0) return s;
    if (retry == 0) retry = s;
  }
  return retry;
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

// A step the task `task` failed on: counted once per slave; given up at the
// bound.  The slave's own words, when it gave them, say what happened.
void step_failed(int step, int task, const std::string& what, const std::string& words = {}) {
  failure_rec& f = S().failed[step];
  f.tids.insert(sw(task, sadm::tid));
  const std::string who = " (task " + std::to_string(sw(task, sadm::jobno)) + " on " +
                          std::string(trim_right(name_of(task, 40)));
  if (!words.empty()) {
    f.reason = what + who + "): " + words;
  } else {
    const std::string last = std::string(trim_right(sadmch_gpmsg(task)));
    f.reason = what + who + (last.empty() ? "" : ", last message: " + last) + ")";
  }
  const int n = static_cast<int>(f.tids.size());
  std::ostream& log = unit(41);
  const std::string what_step = "step " + std::to_string(step);
  lput(log, {" failed| " + what_step + " failure " + std::to_string(n) + ": " + f.reason});
  if (n >= max_step_failures && S().given_up.insert(step).second) {
    const std::string text = what_step + " given up after " + std::to_string(n) + " failures on different slaves";
    lput(std::cout, {"###### " + text});
    lput(log, {" failed| " + text});
  }
  log.flush();
}

void echo_notify(const notify_rec& n) {
  fput(std::cout, "(A,5I10,A,A)", {"FSYS ", 0, n.src, n.pid, n.rc, n.code, " ", n.text});
}

// The task record of a sender; 0 for a sender that is no task of this run.
int task_of(int src) {
  if (src <= 0) return 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sw(q, sadm::tid) == src) return q;
  return 0;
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
  const auto foreign = [](int src, int) { return !is_daemon_tid(src) && task_of(src) == 0; };
  while (msg_nrecv_pick(foreign, info) == 1) {
    foreign_message(info.src, info.tag, info.bytes);
    msg_drop();
  }
}

void handle_notify(const notify_rec& n, int now) {
  const int q = task_of(n.src);
  if (q == 0) {
    foreign_message(n.src, tag_notify, 0);
    return;
  }
  if (!live(sw(q, sadm::nodf))) {
    lput(unit(41), {"   fsys| notification of task " + std::to_string(sw(q, sadm::jobno)) + " out of work dropped: code " +
                    std::to_string(n.code)});
    return;
  }
  sw(q, sadm::tmsg) = now;
  switch (n.code) {
    case nt_started:
      sw(q, sadm::tpid) = n.pid;
      sw(q, sadm::stat) = 0;
      break;
    case nt_ended:
      sadmch_spmsg(q, " ");
      sw(q, sadm::tpid) = 0;
      sw(q, sadm::stat) = n.rc;
      break;
    case nt_load: {
      // 100 x the load average, cut to an integer; the text carries two
      // decimals, which a binary double may hold a hair below ("0.57" -> 57).
      int end = 0;
      const int v = static_cast<int>(std::floor(getreal(n.text, 1, end) * 100.0 + 1e-6));
      sw(q, sadm::load) = v;
      sw(q, sadm::stat) = v;
      break;
    }
    case nt_cpu: sadmch_spmsg(q, n.text); break;
    case nt_progress:
      sadmch_spmsg(q, n.text);
      sw(q, sadm::stat) = n.rc * 10000 + nt_progress;
      break;
    case nt_copied:
      lput(unit(41), {"::: tid ", n.src, " pid ", n.pid, " rc ", n.rc, " waiting ", strctok.nwait});
      lput(unit(41), {n.text});
      break;
    case nt_token_request:
    case nt_token_release: ctok_on_notify(n); break;
    case nt_log: lput(unit(41), {"::: tid ", n.src, n.rc, n.text}); break;
    case nt_reason:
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
  const int q = task_of(s.src);
  if (q == 0) {
    foreign_message(s.src, tag_stop, 0);
    return;
  }
  const std::string words = S().said.count(q) != 0 ? S().said[q] : std::string();
  S().said.erase(q);
  if (!live(sw(q, sadm::nodf))) {
    lput(unit(41), {"   fsys| stop message of task " + std::to_string(sw(q, sadm::jobno)) + " out of work dropped: reason " +
                    std::to_string(s.reason) + (words.empty() ? "" : " (" + words + ")")});
    return;
  }
  if (const int step = remnode(q, "node stopped", s.reason, words); step > 0)
    step_failed(step, q, stop_meaning(s.reason), words);
}

// The daemon's notice that task tid has ended.
void handle_exit(int tid) {
  const int q = task_of(tid);
  if (q == 0 || !live(sw(q, sadm::nodf))) return;
  lput(std::cout, {name_of(q, 8), " task ", tid, " has ended"});
  if (const int step = remnode(q, "task ended", cmd_term); step > 0) step_failed(step, q, "the slave process ended");
}

void silence_test(int now) {
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (sw(q, sadm::nodf) != st_run) continue;
    // Measured from the later of the last notification and the hand-out.
    const int since = std::max(sw(q, sadm::tmsg), sw(q, sadm::time));
    if (since == 0 || now - since <= silence_limit) continue;
    lput(std::cout, {name_of(q, 8), " did not answer for ", silence_limit, " seconds."});
    lput(std::cout, {"terminating node"});
    sw(q, sadm::nodf) = st_nans;
    sw(q, sadm::tmsg) = 0;
    sadmch_spmsg(q, "timeout");
    if (const int step = remnode(q, "termimating node", cmd_term); step > 0) {
      step_failed(step, q, "no answer for " + std::to_string(silence_limit) + " s");
    }
  }
}

// Messages with tag 0 from a task that holds no step: late results, dropped.
void drop_late_results(int task) {
  const int tid = sw(task, sadm::tid);
  if (tid <= 0) return;
  msg_info info;
  while (msg_nrecv(tid, tag_data, info) == 1) {
    const std::string text = "late result of task " + std::to_string(sw(task, sadm::jobno)) + " (tid " +
                             std::to_string(tid) + ") dropped";
    lput(std::cout, {"###### " + text});
    lput(unit(41), {" getres| " + text});
  }
}

}  // namespace

int step_failures(int step) {
  const auto it = S().failed.find(step);
  return it == S().failed.end() ? 0 : static_cast<int>(it->second.tids.size());
}

std::vector<int> given_up_steps() { return {S().given_up.begin(), S().given_up.end()}; }

std::string given_up_reason(int step) {
  const auto it = S().failed.find(step);
  return it == S().failed.end() ? std::string() : it->second.reason;
}

void sched_reset() { S() = sched_rec{}; }

int foreign_senders() { return static_cast<int>(S().foreign.size()); }
long foreign_messages() { return S().nforeign; }

std::vector<std::string> unfinished_lines() {
  std::vector<std::string> lines;
  int undone = 0;
  for (int s = 1; s <= ints.nsteps; ++s) {
    if (step_flag(s) == 1) continue;
    ++undone;
    const auto it = S().failed.find(s);
    if (it == S().failed.end()) continue;
    const int n = static_cast<int>(it->second.tids.size());
    if (S().given_up.count(s) != 0) {
      lines.push_back("###### step " + std::to_string(s) + " given up after " + std::to_string(n) +
                      " failures on different slaves; last: " + it->second.reason);
    } else {
      lines.push_back("###### step " + std::to_string(s) + " not done after " + std::to_string(n) +
                      (n == 1 ? " failure" : " failures") + "; last: " + it->second.reason);
    }
  }
  if (undone == 0) return {};
  lines.push_back("###### " + std::to_string(undone) + " of " + std::to_string(ints.nsteps) +
                  " steps are not done: run qvkdc again to continue");
  return lines;
}

void parstuff() {
  for (;;) {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (open_steps() > 0) spawn(q, std::cout);
      fsys();
      grant_ctok();
      readcmd();
      trace_stat();
      ssend(q);
      getres(q);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int nopen = 0, nrunning = 0, nactive = 0;
    howmany(nopen, nrunning, nactive);
    nopen = open_steps();
    unit(41).flush();
    if (nopen + nrunning == 0 || nactive == 0) break;
  }
  fsys();
  trace_stat();
}

void ssend(int task) {
  if (task == 0) errex("stale pointer in ssend");
  if (sw(task, sadm::cmd) == cmd_term) {
    remnode(task, "term cmd", cmd_term);
    return;
  }
  if (sw(task, sadm::nodf) != st_rdy || sw(task, sadm::cmd) == cmd_vbsy) return;
  const int s = next_step();
  if (s == 0) return;
  const int now = secs();
  int nopen = 0, nrunning = 0, nactive = 0;
  howmany(nopen, nrunning, nactive);
  std::ostream& log = unit(41);
  // Finish estimate, for the log: the first task that would end earlier than this one.
  const int last = sw(task, sadm::last);
  if (nopen < nrunning && last != 0) {
    const int t = now + last;
    for (int h = ints.taskhead; h != 0; h = sw(h, sadm::next)) {
      const int st = sw(h, sadm::nodf), lh = sw(h, sadm::last);
      int when = -1;
      if (st == st_rdy && lh == 0) when = 0;
      else if (st == st_rdy && now + lh < t) when = now + lh;
      else if (st == st_run && sw(h, sadm::time) + 2 * lh < t) when = sw(h, sadm::time) + 2 * lh;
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
  mark_handed_out(s, name_of(task, 8));
  const int tid = sw(task, sadm::tid);
  fput(std::cout, "(A,A,I10,1X,A,A,I4,A,I4)", {fdate(), "-> ", tid, name_of(task, 8), " sending step", s});
  std::cout.flush();
  send_iwhat(tid, 1);
  send_step_order(tid, sw(task, sadm::jobno), s);
  sw(task, sadm::nodf) = st_run;
}

void getres(int task) {
  if (sw(task, sadm::nodf) != st_run) {
    drop_late_results(task);
    return;
  }
  const int tid = sw(task, sadm::tid);
  msg_info info;
  if (msg_trecv(tid, tag_data, 1.0, info) != 1) return;
  sw(task, sadm::nodf) = st_chk;
  step_results_rec r;
  const bool unpacked = unpack_step_results(r, ints.ngrad, ints.ipol) >= 0;
  double gsum = 0.0;
  for (double g : r.grad) gsum += g * g;
  const int used = static_cast<int>(r.wall + r.gwall);
  const int now = secs();
  const std::string name8 = name_of(task, 8);
  if (sw(task, sadm::last) > 0) {
    const int expected = sw(task, sadm::time) + sw(task, sadm::last);
    lput(unit(41), {"getres: now ", now, " node ", sw(task, sadm::jobno), " expected ", expected, " used     ", used,
                    " on ", name8, "[D=", expected - now, "]"});
  }
  sw(task, sadm::last) = now - sw(task, sadm::time);
  sw(task, sadm::time) = 0;
  const int s = sw(task, sadm::stpa);
  if (s < 1 || s > ints.nsteps || step_flag(s) != -1) {
    // Not the step this task holds: nothing is stored.
    lput(unit(41), {" getres| result of task " + std::to_string(sw(task, sadm::jobno)) + " for step " +
                    std::to_string(s) + " it does not hold: dropped"});
    sw(task, sadm::nodf) = st_rdy;
    return;
  }
  std::string why;
  int code = 0;
  if (!unpacked) {
    why = " bad result message";
    code = -7;
  } else if (job.modes.nmrun != 1) {
    if (ints.progno != 4 && r.energy >= 0.0) {
      why = fwrite("(A20,D20.10)", {" invalid energy:", r.energy});
      code = -8;
    } else if (gsum < 1.0e-16 || gsum > 1.0) {
      why = fwrite("(A20,D20.10)", {" invalid gsum:", gsum});
      code = -7;
    }
  }
  if (code != 0) {
    if (!why.empty() && why.back() == '\n') why.pop_back();
    remnode(task, why, code);
    // Both calls take out one task, which held the step until now: the
    // second reopens it.
    sw(task, sadm::nodf) = st_chk;
    if (const int step = remnode(task, "wrong results", cmd_term); step > 0) step_failed(step, task, why.substr(1));
    return;
  }
  fput(std::cout, "(A,A,I10,1X,A,A,I3)", {fdate(), "<- ", tid, name_of(task, 10), " return  step ", s});
  fput(std::cout, "(30X,I2,A,F10.1,A,F10.1,A,F10.1,A,F10.1,A)",
       {r.iterations, "i", r.cpu, "c", r.wall, "w", r.gcpu, "c", r.gwall, "w"});
  std::cout.flush();
  if (const int node = node_record(task); node != 0) sw(node, sadm::ndone) += 1;
  store_result(s, r);
  sw(task, sadm::nodf) = st_rdy;
  sw(task, sadm::tpid) = 0;
  sadmch_dmp(unit(41), task);
  if (sw(task, sadm::cmd) == cmd_shut) remnode(task, "shutdown cmd", 0);
  updvm(ints.iupdate);
}

int remnode(int task, std::string_view reason, int code, std::string_view words) {
  const int state = sw(task, sadm::nodf);
  const int stpa = sw(task, sadm::stpa);
  const bool holds = (state == st_run || state == st_chk || state == st_nans) && stpa > 0 &&
                     stpa <= ints.nsteps && ints.locistepfl != 0 && step_flag(stpa) == -1;
  fput(std::cout, "(A,A,I10,X,A,X,A,X,I3)", {fdate(), "!! ", sw(task, sadm::jobno), name_of(task, 10), reason, code});
  if (!words.empty()) std::cout << std::string(24, ' ') << "!!    the slave says: " << words << "\n";
  sw(task, sadm::nodf) = code == 0 ? st_done : st_dead;
  sw(task, sadm::cmd) = 0;
  int reopened = 0;
  // A step comes back only while this task still holds it; a stored result stays.
  if (code > 0 && holds && reopen_step(stpa)) reopened = stpa;
  const int tid = sw(task, sadm::tid);
  const int tpid = sw(task, sadm::tpid);
  if (code == cmd_term && tpid != 0) {
    lput(std::cout, {stpa, tid, tpid, " still running on ", name_of(task, 40)});
    fput(std::cout, "(A,A,I10)", {fdate(), "!! trying to kill task ", tpid});
    std::cout.flush();
    const int rc = kill_program(task, tpid);
    fput(std::cout, "(A,A,I10)", {fdate(), "!! returncode was ", rc});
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

namespace {

// A message of a known kind that does not unpack: logged, and the pump goes on.
void malformed(int src, int tag) {
  if (task_of(src) == 0) {
    foreign_message(src, tag, 0);
    return;
  }
  lput(unit(41), {"   fsys| a malformed message with tag " + std::to_string(tag) + " of task " +
                  std::to_string(sw(task_of(src), sadm::jobno)) + " dropped"});
}

}  // namespace

void fsys() {
  const int now = secs();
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
