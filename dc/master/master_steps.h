// master_steps: the one table of the run's steps.  A step is open, out
// (handed to one task, whose record it names) or done; a step that failed
// counts the slaves it failed on, keeps the reason of its last failure and
// is given up after max_step_failures.  Every change of a step goes through
// one function here, which checks it against the step's state, logs it, and
// keeps the pool's flag and node name, and so the restart file, in step
// (master_restart).  steps_load builds the table once, from the flags that
// rrestart loaded; the scheduler (master_sched) hands out, stores, reopens
// and counts through it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dc/dc_protocol.h"

namespace qvk::dc {

constexpr int max_step_failures = 3;  // failures of one step (on different slaves) before it is given up

enum class step_state { open, out, done };

struct step_rec {
  step_state state = step_state::open;
  int holder = 0;              // the task record an out step is handed to
  std::vector<int> failed_on;  // task ids of the slaves it failed on
  std::string reason;          // what happened at its last failure
  bool given_up = false;       // failed on max_step_failures slaves: handed out no more
};

// The table from the pool's flags: 1 done, anything else open.
void steps_load();
void steps_reset();  // an empty table (tests)

const step_rec& step_of(int step);  // 1 .. nsteps
int steps_count();                  // steps in the table
// Step `step` is out and handed to `task`: a comparison, nothing else.
inline bool holds(int task, int step) {
  return task != 0 && step >= 1 && step <= steps_count() && step_of(step).state == step_state::out &&
         step_of(step).holder == task;
}

// The step for an idle task: the lowest open step that never failed, else
// the lowest open step that failed and is not given up; 0 when none.
int next_step();

// What became of a result: not taken (nothing stored), taken and kept on
// the disk, or taken but not kept (restart cannot be written: the master
// ends at restart_check once this is said).
enum class result_taken { refused, kept, unkept };

// The changes.  hand_out: open -> out to `task` (flag -1, the node's short
// name).  store: the result of `task` for the step it holds -> done (flag 1,
// the values stored); refused, and nothing stored, for any other step.
// reopen: out to `task` -> open (flag 0); false for a step the task does not
// hold (a stored result or another task's step stays as it is).  failed: one
// more failure of the step on the task's slave, with its reason; given up at
// the bound.  Each rewrites the restart file where the flag changes.
void hand_out(int step, int task, std::string_view node);
result_taken store(int step, int task, const step_results_rec& r);
// store_late: the result of `task` for a step it no longer holds (it was
// taken out of work after computing it) -> done, from open (given up or not)
// or from out to another task, whose later result for it is then dropped;
// refused, and nothing stored, for a step done already.
result_taken store_late(int step, int task, const step_results_rec& r);
bool reopen(int step, int task);
void failed(int step, int task, std::string_view reason);

// Counts: open steps still to hand out (given-up ones not counted), steps
// out, and steps not done (open, out or given up); the steps of this run:
// those not done when the table was loaded (steps that symmetry leaves out,
// or that an earlier run stored, are loaded done).
int steps_open();
int steps_out();
int steps_undone();
int steps_of_run();
int step_failures(int step);
std::vector<int> given_up_steps();

}  // namespace qvk::dc
