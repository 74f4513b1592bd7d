// master_start: the master's run from its first log line to its end, and the
// start of its slaves.  qvkdc_master runs, in this order: log and pool,
// banner, nodeini (hosts of the virtual machine -> node records), rdparm
// (DCINPUT), rduse (USE_NODES -> task records), basic_input (the job),
// master (the run), shutdown (finish signals), the run-time frame, termcomm.
//
// SIGTERM, SIGHUP and SIGINT are caught first (those it was not started to
// ignore): they end the run through the scheduler and shutdown, after the
// slaves (master_signals); one that comes while a slave's ready reply is
// awaited ends that wait.
//
// Before its log is touched the master takes the lock of its working
// directory (one master per directory) and refuses a directory whose
// preparation did not finish (qvkdefine's mark); after DCINPUT it checks
// that MYDIR is that directory and removes what a killed run left of its
// rewrites.
//
// master() sets up the result blocks, loads the restart file and runs the
// scheduler (master_sched: passes with spawn, the message pump, token grants,
// operator commands, status table, hand-out and results); its status is the
// process's exit status: 0 only when every step is done.  An unfinished run
// ends, after the run-time frame, with the last reason of every failed step
// still undone and the count of undone steps.  shutdown runs the
// message pump once more, tells every slave to finish and kills programs
// still running.  The run parameters (master_input), the node list
// (master_nodes) and the job (master_job) are read before.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "dc/master/master_input.h"
#include "dc/master/master_job.h"
#include "dc/master/master_nodes.h"
#include "dc/master/master_restart.h"

namespace qvk::dc {

constexpr int silence_limit = 600;  // [s] longest silence of a slave, also the wait for a ready reply

// tstart: the process's start on the monotonic clock (mono_secs), for the time used.
[[noreturn]] void qvkdc_master(std::int64_t tstart);

// Takes the lock of the working directory (the one qvk and qvkdefine take
// too) for the life of the process; a directory whose lock another process
// holds ends this one (errex), naming the holder.
void take_run_lock();
// Ends the master (errex, the line on standard error too) when the mark of
// an unfinished preparation stands in the working directory.
void refuse_unfinished_preparation();
// Ends the master (errex) unless MYDIR is the working directory (the same
// file, not only the same name).
void check_mydir();
// Removes, in MYDIR, the temporary files of rewrites of restart and
// TMPdcstat that a killed run left; nothing else.
void remove_leftovers();

void nodeini();
void spawn(int task, std::ostream& report);

int master();
void shutdown();
// Kills the program `tpid` that the task's slave runs, through dc_killtask
// on the task's node; the command's status (stopped_at_limit, with a line
// on standard output, when it has not ended within killtask_limit).
constexpr double killtask_limit = 60;  // [s]
int kill_program(int task, int tpid);

// The absolute path of the running program (the default DCPATH).
std::string self_path();

}  // namespace qvk::dc
