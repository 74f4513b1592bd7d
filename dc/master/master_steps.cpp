// The table of the run's steps and its changes.
#include "dc/master/master_steps.h"

#include <algorithm>
#include <iostream>

#include "dc/dc_comm.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/master/master_restart.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

// The table is a function-local static, so it is built on first use; index k holds step k+1, and
// every lookup by step number subtracts one.
std::vector<step_rec>& table() {
  static std::vector<step_rec> t;
  return t;
}

// Set only by steps_load and cleared by steps_reset; later hand-outs, stores and failures leave it
// as it was.
int nrun = 0;  // steps not done when the table was loaded: the steps this run computes

// Every lookup by step number goes through here: a step outside 1..size ends the master (errex),
// so an empty table rejects every step.
step_rec& at(int step) {
  auto& t = table();
  if (step < 1 || step > static_cast<int>(t.size()))
    errex("step " + std::to_string(step) + " out of range 1-" + std::to_string(t.size()));
  return t[static_cast<std::size_t>(step - 1)];
}

// Any state other than open or out prints as "done"; the word appears only in logs and error text.
const char* word(step_state s) {
  switch (s) {
    case step_state::open: return "open";
    case step_state::out: return "out";
    default: return "done";
  }
}

// A change of a step that its state does not allow is a fault of the master.
void check(int step, const step_rec& r, step_state want, int task, std::string_view what) {
  // Passes when the state matches and, for out, the step is held by this task; e.g. a step out to
  // task 3 and stored by task 5 ends the master.
  if (r.state == want && (want != step_state::out || r.holder == task)) return;
  errex("step " + std::to_string(step) + " is " + word(r.state) + ": it cannot be " + std::string(what));
}

void log_change(int step, step_state from, step_state to, int task) {
  // Task 0 logs as 0 instead of a job number looked up through sw.
  unit(41) << "  steps| step " << step << ": " << word(from) << " -> " << word(to) << " (task "
           << (task != 0 ? sw(task, sadm::jobno) : 0) << ")\n";
}

}  // namespace

void steps_load() {
  auto& t = table();
  // A negative nsteps gives an empty table, and the loop below then runs no times.
  t.assign(static_cast<std::size_t>(std::max(ints.nsteps, 0)), step_rec{});
  for (int s = 1; s <= ints.nsteps; ++s)
    if (step_flag(s) == 1) t[static_cast<std::size_t>(s - 1)].state = step_state::done;
  nrun = steps_undone();
}

void steps_reset() {
  table().clear();
  nrun = 0;
}

const step_rec& step_of(int step) { return at(step); }
int steps_count() { return static_cast<int>(table().size()); }

int next_step() {
  // Holds the first open step that failed but is not given up, returned only when no unfailed open
  // step exists; e.g. step 1 failed and step 2 fresh gives 2, while step 1 alone gives 1.
  int retry = 0;
  const auto& t = table();
  for (std::size_t k = 0; k < t.size(); ++k) {
    const step_rec& r = t[k];
    if (r.state != step_state::open || r.given_up) continue;
    if (r.failed_on.empty()) return static_cast<int>(k) + 1;
    if (retry == 0) retry = static_cast<int>(k) + 1;
  }
  return retry;
}

void hand_out(int step, int task, std::string_view node) {
  step_rec& r = at(step);
  if (r.state != step_state::open || r.given_up)
    errex("step " + std::to_string(step) + " is " + word(r.state) + (r.given_up ? " (given up)" : "") +
          ": it cannot be handed out");
  r.state = step_state::out;
  r.holder = task;
  log_change(step, step_state::open, step_state::out, task);
  // The table changes first; mark_handed_out then records the node and rewrites the restart file.
  mark_handed_out(step, node);
}

result_taken store(int step, int task, const step_results_rec& r) {
  step_rec& s = at(step);
  // holds already tests out and holder, so a refusal leaves the table and restart file untouched.
  if (!holds(task, step)) return result_taken::refused;
  check(step, s, step_state::out, task, "stored");
  s.state = step_state::done;
  s.holder = 0;
  log_change(step, step_state::out, step_state::done, task);
  // The step is done in the table even when store_result fails; unkept only reports that the disk
  // copy was not written.
  return store_result(step, r) ? result_taken::kept : result_taken::unkept;
}

result_taken store_late(int step, int task, const step_results_rec& r) {
  step_rec& s = at(step);
  if (s.state == step_state::done) return result_taken::refused;
  const step_state from = s.state;
  if (from == step_state::out && s.holder != task) {
    unit(41) << "  steps| step " << step << ": a late result of task " << sw(task, sadm::jobno) << " while task "
             << sw(s.holder, sadm::jobno) << " computes it again\n";
  }
  // Holder 0 and done make a later store of the task that held it fail holds and be refused.
  s.state = step_state::done;
  s.holder = 0;
  log_change(step, from, step_state::done, task);
  return store_result(step, r) ? result_taken::kept : result_taken::unkept;
}

bool reopen(int step, int task) {
  if (!holds(task, step)) return false;
  step_rec& s = at(step);
  s.state = step_state::open;
  s.holder = 0;
  log_change(step, step_state::out, step_state::open, task);
  mark_open(step);
  return true;
}

void failed(int step, int task, std::string_view reason) {
  step_rec& r = at(step);
  // Failures are counted by the slave's task id, so repeats on one slave count once; e.g. tids 7,
  // 7, 9 give n = 2, and a third slave gives n = 3 and gives up.
  const int tid = sw(task, sadm::tid);
  if (std::find(r.failed_on.begin(), r.failed_on.end(), tid) == r.failed_on.end()) r.failed_on.push_back(tid);
  // The reason is replaced even when the same slave fails again.
  r.reason = std::string(reason);
  const int n = static_cast<int>(r.failed_on.size());
  std::ostream& log = unit(41);
  const std::string what_step = "step " + std::to_string(step);
  lput(log, {" failed| " + what_step + " failure " + std::to_string(n) + ": " + r.reason});
  // given_up keeps the notice to one per step, however many failures follow.
  if (n >= max_step_failures && !r.given_up) {
    r.given_up = true;
    const std::string text = what_step + " given up after " + std::to_string(n) + " failures on different slaves";
    lput(std::cout, {"###### " + text});
    lput(log, {" failed| " + text});
  }
  log.flush();
}

// Given-up steps stay open but are left out here, since next_step never returns them; steps_undone
// still counts them.
int steps_open() {
  return static_cast<int>(std::count_if(table().begin(), table().end(),
                                        [](const step_rec& r) { return r.state == step_state::open && !r.given_up; }));
}

int steps_out() {
  return static_cast<int>(
      std::count_if(table().begin(), table().end(), [](const step_rec& r) { return r.state == step_state::out; }));
}

int steps_undone() {
  return static_cast<int>(
      std::count_if(table().begin(), table().end(), [](const step_rec& r) { return r.state != step_state::done; }));
}

int steps_of_run() { return nrun; }

int step_failures(int step) { return static_cast<int>(at(step).failed_on.size()); }

std::vector<int> given_up_steps() {
  std::vector<int> v;
  for (std::size_t k = 0; k < table().size(); ++k)
    if (table()[k].given_up) v.push_back(static_cast<int>(k) + 1);
  return v;
}

}  // namespace qvk::dc
