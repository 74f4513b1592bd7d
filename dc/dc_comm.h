// dc_comm: joining and leaving the PVM virtual machine, and every end of a
// qvkdc process.  The main program calls inicomm first; a process ends in
// termcomm (log line, leave PVM, exit).  errex is the fatal exit of both
// roles: its two lines go to the process log and to standard output, a
// slave first tells its master that it stops (stop message, reason
// stop_fatal), then termcomm ends the process with status 1.  serror is the
// boxed message printer of qvkdc (its own layout, not the one of qvk).
// Every fatal stop of the master (errex, dc_stop, a fatal box) also says
// one line on standard error (say_fatal of qvk_error: once, the first
// reason given).
#pragma once

#include <ostream>
#include <string_view>

namespace qvk::dc {

constexpr int stop_fatal = 98;    // stop reason of a slave that ends through errex
constexpr int stop_missing = 97;  // a quantity the step needs was not found in the program's output
constexpr int stop_failed = 99;   // a program of the step (or "actual -r") failed
constexpr int stop_actual = 1;    // Turbomole's $actual flag still set after the step's programs

// Joins PVM (starting a daemon when none runs; a process that no daemon
// started looks for the daemon's file first, and one that starts a daemon
// says so in one line on standard output) and fills ints.mytid and
// ints.mastertid; true for a slave (a parent other than no_parent).
bool inicomm();

// The master's run begins (its steps are loaded; slaves are started next).
// A master that started its own daemon (inicomm) and ends with an error
// before this point was refused: it halts that daemon at its end, so a
// refused run leaves nothing it started, unless another task is joined to
// the daemon (a second master), which then stays; from here the daemon
// stays after the run.
void run_begun();
// The master's stop signal (0 while none came), asked at its end: a
// master ended by one halts the daemon it started as a refused one does,
// after its slaves and only while no other task is joined to it.
void watch_stop_signal(int (*noted)());

[[noreturn]] void termcomm(int status = 0);
[[noreturn]] void errex(std::string_view text);

// A plain fatal stop: `line` (when not empty) on standard output, then the
// same end as errex without its two lines.
[[noreturn]] void dc_stop(std::string_view line);

// Levels: 0 warning, 1 error, 2 fatal (the process ends after the box),
// 3 error that waits for a line of standard input, others a message.
void serror(std::string_view routine, int level, std::string_view text, std::ostream& out);

}  // namespace qvk::dc
