// master_sched: the master's scheduler.  parstuff passes over the task
// records (spawn, the message pump fsys, token grants, readcmd, trace_stat,
// ssend: the lowest open step to an idle task, getres: its result, at most
// 1 s; 1 s of sleep per pass) until no step is left or no task can work.
// Messages count only from the master's own live tasks; those of any other
// task are taken and dropped in every pass (one log line per sender);
// remnode reopens only a step the task still holds; a step failing on 3
// slaves is given up.  A slave that stops says why (notification
// nt_reason): its words follow the removal line and name the step's failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

constexpr int max_step_failures = 3;  // failures of one step (on different slaves) before it is given up

void parstuff();
void ssend(int task);
void getres(int task);
// Takes the task out of work (state done for code 0, dead otherwise), kills
// its program for code 902, tells the slave to finish.  `words` (the slave's
// own reason, when it gave one) follow the removal line.  Returns the step
// it reopened (a positive code while the task still held it), else 0.
int remnode(int task, std::string_view reason, int code, std::string_view words = {});
// One pass of the message pump.
void fsys();

// Failures of a step so far, and the steps given up (ascending) with the reason of their last failure.
int step_failures(int step);
std::vector<int> given_up_steps();
std::string given_up_reason(int step);

// The closing lines of a run that leaves steps undone: one per undone step
// that failed (given up, or failed and not computed since) with its last
// reason, then the count of undone steps and what to do.  Empty when every
// step is done.
std::vector<std::string> unfinished_lines();

// Senders that are no task of this run whose messages were dropped, and how many messages.
int foreign_senders();
long foreign_messages();

void sched_reset();  // the scheduler's own state as at start (tests)

}  // namespace qvk::dc
