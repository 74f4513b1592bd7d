// master_sched: the master's scheduler.  parstuff runs passes until no step
// is left or no task can work: each pass starts the slaves still waiting
// (spawn; a slave that answers ready gets a step at once), runs the message
// pump (fsys), grants copy tokens, reads the operator file and rewrites the
// status table (these two at most once a second), hands the lowest open step
// to every idle task (ssend), and then waits, at most 1 s, for the result of
// any busy slave: the result is taken the moment it arrives, handled by its
// sender's record (getres) and that slave gets its next step at once.
// Results count from the live task in state run for the step it holds
// (master_steps: holds); a result that a task sent before it was taken out
// of work is stored too while its step is not done (the end of the passes
// waits a moment for such results), otherwise dropped with the reason;
// messages of tasks that are no slaves of the run are taken and dropped in
// every pass (one log line per sender).  When the daemon cannot be reached
// any more (every PVM call fails at once), the passes end the master at
// once (exit status 1, the cause on standard output).  A stop signal
// (SIGTERM, SIGHUP, SIGINT; noted by master_signals) ends the passes at the
// end of the one it came in: no step is handed out any more and every slave
// is taken out (stop_slaves).  remnode takes a task out and reopens only the
// step it still holds; a step failing on 3 slaves is given up.  A slave that
// stops says why (notification reason): its words follow the removal line
// and name the step's failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dc/master/master_steps.h"

namespace qvk::dc {

// Codes of a result that fails its test (remnode's reason codes).
enum class reject : int { gradient = -7, energy = -8 };

void parstuff();
void ssend(int task);
// Takes the result of `task` that is waiting (none: nothing happens) and
// handles it: tested, stored for the step the task holds, the task ready;
// for a task out of work, the late results it sent (stored while their
// step is not done, the task staying out of work).
void getres(int task);
// Waits at most `seconds` for a result of any task in state run and
// handles it; the task whose result came, or 0.
int take_next_result(double seconds);
// Takes the task out of work (state done for code 0, dead otherwise), kills
// its program for code 902, tells the slave to finish.  `words` (the slave's
// own reason, when it gave one) follow the removal line.  Returns the step
// it reopened (a positive code while the task still held it), else 0.
int remnode(int task, std::string_view reason, int code, std::string_view words = {});
// The screen lines of a task taken out of work or failing its start: "!!"
// with its number, node, `reason` and `code`, then the slave's own `words`.
void out_of_work_lines(int task, std::string_view reason, int code, std::string_view words = {});
// One pass of the message pump.
void fsys();

// The reason of the last failure of a step ("" when it never failed).
std::string given_up_reason(int step);

// The closing lines of a run that leaves steps undone: one per undone step
// that failed (given up, or failed and not computed since) with its last
// reason, then the count of undone steps among those of this run and what
// to do.  Empty when every step is done.
std::vector<std::string> unfinished_lines();

// Senders that are no task of this run whose messages were dropped, and how many messages.
int foreign_senders();
long foreign_messages();

void sched_reset();  // the scheduler's own state and the step table as at start (tests)

}  // namespace qvk::dc
