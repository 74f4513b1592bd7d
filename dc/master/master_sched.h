// master_sched: the master's scheduler.  parstuff passes over the task
// records until no step is left or no task can work; per record and pass:
// spawn (a waiting slave is started), fsys (the message pump), grant_ctok,
// readcmd (operator file DC), trace_stat (TMPdcstat), ssend (the lowest open
// step to an idle task; restart rewritten) and getres (its result, at most
// 1 s; checked, stored, restart rewritten); then 1 s of sleep.  remnode takes
// a task out of work and reopens its step only while that task still holds
// it.  Results, stop messages and notifications are taken only from the
// master's own live tasks (by their real sender); exit notices of the daemon
// take out the task they name.  A step whose slave failed goes back behind
// the other open steps; after max_step_failures failures on different
// slaves it is given up and the run ends with a message and status 1 once
// the others are done.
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
// its program for code 902, tells the slave to finish.  Returns the step it
// reopened (a positive code while the task still held it), else 0.
int remnode(int task, std::string_view reason, int code);
// One pass of the message pump.
void fsys();

// Failures of a step so far, and the steps given up (ascending) with the reason of their last failure.
int step_failures(int step);
std::vector<int> given_up_steps();
std::string given_up_reason(int step);

void sched_reset();  // the scheduler's own state as at start (tests)

}  // namespace qvk::dc
