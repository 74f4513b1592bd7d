// master_start: the master's run from its first log line to its end, and the
// start of its slaves.  qvkdc_master runs, in this order: log and pool,
// banner, nodeini (hosts of the virtual machine -> node records), rdparm
// (DCINPUT), rduse (USE_NODES -> task records), basic_input (the job),
// master (the run), shutdown (finish signals), the run-time frame, termcomm.
//
// master() sets up the result blocks, loads the restart file and runs the
// scheduler (master_sched: passes with spawn, the message pump, token grants,
// operator commands, status table, hand-out and results); its status is the
// process's exit status: 1 when a step was given up.  shutdown runs the
// message pump once more, tells every slave to finish and kills programs
// still running.  The run parameters (master_input), the node list
// (master_nodes) and the job (master_job) are read before.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "dc/master/master_input.h"
#include "dc/master/master_job.h"
#include "dc/master/master_nodes.h"
#include "dc/master/master_restart.h"

namespace qvk::dc {

constexpr int silence_limit = 600;  // [s] longest silence of a slave, also the wait for a ready reply

[[noreturn]] void qvkdc_master(int tstart);

void nodeini();
void spawn(int task, std::ostream& report);

int master();
void shutdown();
// Kills the program `tpid` that the task's slave runs, through dc_killtask
// on the task's node; the command's status.
int kill_program(int task, int tpid);

// The absolute path of the running program (the default DCPATH).
std::string self_path();

}  // namespace qvk::dc
