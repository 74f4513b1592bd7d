// dc_notify: what a slave tells its master besides results.  mnotify sends
// a notification (tag 5) and then looks for a shutdown request; ssys is that
// look; slshutdown stops the slave's running program, sends the stop message
// (tag 4) with its reason and ends the process.  A process without a master
// (the master itself, or a test without PVM) only logs codes 1 and 2.
// stop_point is where a slave that is told to stop does so: a stop signal
// (noted by its handler, nothing more), the master's end, or, in a step,
// the master's finish order end the running program's process group and
// the slave; no further program is started.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "dc/dc_protocol.h"

namespace qvk::dc {

void mnotify(notify_code code, int pid, int rc, std::string_view text);
void ssys();
// Stops the running program, sends `why` (when not empty; "step N: " put in
// front while a step is under way, at most 255 characters) and then the stop
// message with `reason` to the master, and ends the process.
[[noreturn]] void slshutdown(int reason, int master, int own, int status = 1, std::string_view why = {});
// The wait status of a program as words: "exit status 1", "signal 9";
// "exit status 127, not found" (a program that is not there),
// "exit status 126, not executable".
std::string wait_words(int status);
// The wait status as a shell gives it: the exit status, 128 + the signal
// of a killed program; 0 and values below it (no program) as they are.
int exit_status(int status);

// The signals that stop a slave: SIGTERM (pvm_kill, a halting daemon), SIGHUP, SIGINT.
inline constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGINT};
// "signal 15 (SIGTERM)": how qvkdc names a stop signal.
std::string signal_words(int sig);
// A slave's handlers of the stop signals; they only note the signal.
void catch_stop_signals();
// Ends the slave, its running program's process group first, when a stop
// signal came, when its master has ended (with watch_master; the waits for
// the master report its end themselves), when its daemon is gone (a PVM
// receive fails: end_without_daemon), or, while a step is under way,
// when the master's finish order (iwhat -1) waits; another order that came
// meanwhile is kept for next_order.  Returns otherwise.  Called before
// every program start, from the wait for a program and from the waits for
// the master.
void stop_point(bool watch_master = true);
// Ends the slave when a PVM call fails (status): its daemon is gone (a
// daemon killed outright closes its tasks' sockets; every call fails from
// then on).  The running program's group and the archive copies are
// stopped, no message can go, no further program is started.  stop_point
// and the waits for the master call it.
[[noreturn]] void end_without_daemon(int status);
// The master's next order: one kept by stop_point, else the next received
// (status as recv_from_master; 1 with iwhat set).
int next_order(int& iwhat);
// No signal noted, no order kept (tests).
void stop_reset();

}  // namespace qvk::dc
