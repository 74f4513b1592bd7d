// master_start: the master's run from its first log line to its end, and the
// start of its slaves.  qvkdc_master runs, in this order: log and pool,
// banner, nodeini (hosts of the virtual machine -> node records), rdparm
// (DCINPUT), rduse (USE_NODES -> task records), basic_input (the job),
// master (the run), shutdown (finish signals), the run-time frame, termcomm.
//
// The seam for the scheduler: master() holds the whole run.  Here it starts
// every slave once (spawn, the start hand-shake) and returns; the scheduler
// (result blocks, restart file, the passes of parstuff with spawn, the
// message pump, token grants, operator commands, status table, hand-out and
// results) replaces its body without touching the sequence above.  rdparm,
// rduse and basic_input read only what the start-up needs (see the .cpp);
// the full readers of the run parameters, the node list and the job take
// their places under the same names.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qvk::dc {

constexpr int silence_limit = 600;  // [s] longest silence of a slave, also the wait for a ready reply

[[noreturn]] void qvkdc_master(int tstart);

void nodeini();
void spawn(int task, std::ostream& report);

// The DCINPUT record store: readin fills chars.infi; readv gives the value
// of the last record whose first word is `key` (the whole record when the
// value begins with an apostrophe), else `def`; a default beginning with
// "#" makes the key mandatory.
void readin();
std::string readv(std::string_view key, std::string_view def, std::size_t width = 255);

void rdparm();
bool rduse();
void basic_input();
void master();
void shutdown();

// The absolute path of the running program (the default DCPATH).
std::string self_path();

}  // namespace qvk::dc
