// qvk_process: outside programs run with an argument vector (posix_spawnp,
// no shell), or, where a command line must go through /bin/sh, with every
// outside word single-quoted by shell_quote.  Only the exit status is used.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// Runs argv[0] (searched in PATH when it holds no "/") with the given
// arguments and waits for it.  Returns its exit status, 128 + signal when it
// was killed, 127 when it could not be started.  Standard streams are
// inherited.
int run_program(const std::vector<std::string>& argv);

// As run_program, with the program's standard error discarded (/dev/null).
int run_program_quiet(const std::vector<std::string>& argv);

// As run_program, with the program's standard error caught (in an unnamed
// file in memory) and handed back in `errors` (see read_captured), so that
// an outside program's chatter goes into a report, never onto qvk's own
// standard error.
int run_program_captured(const std::vector<std::string>& argv, std::string& errors);

// An unnamed file in memory for a program's standard error (close-on-exec;
// /dev/null when none can be made), and what was written to it: at most
// `limit` bytes, a line saying how much more was dropped, the descriptor
// closed (and set to -1).
int capture_file();
std::string read_captured(int& fd, std::size_t limit = 65536);
// What `program` said on its standard error about `about` (a picture, a
// file), into a report: the line "   Messages of <program> on <about>:",
// then each non-blank line indented by five blanks, control characters
// shown as \xNN; nothing at all when it said nothing.
void report_captured(std::ostream& os, std::string_view program, std::string_view about, std::string_view text);

// The two halves of run_program, for programs that may run side by side:
// start_program starts argv and returns its process id (-1 when no process
// could be made; wait_program then gives 127); wait_program waits for it
// and returns its status as run_program does.
int start_program(const std::vector<std::string>& argv);
int wait_program(int pid);
// As start_program (standard error on /dev/null when `quiet`), the program
// the leader of a process group of its own (its id is the pid returned):
// for a starter that stops the whole group (a program and whatever it
// started) when it is stopped itself.
// The group's leader is killed (SIGKILL) when this process ends, however it
// ends, SIGKILL included; what the program started itself is not.
int start_program_group(const std::vector<std::string>& argv, bool quiet);
// The same with the program's standard error on `error_fd` (>= 0, not
// quiet) and the program started in the directory `dir` ("" this one's).
int start_program_group(const std::vector<std::string>& argv, bool quiet, int error_fd, const std::string& dir);

// The file execvp would run for `name`: the name itself when it holds a
// "/", else the first executable file of that name along PATH (default
// /bin:/usr/bin).  Empty when there is none.
std::string program_path(const std::string& name);

// What /proc/<pid>/stat says of a process: its state letter, parent,
// process group and CPU time (user + system, clock ticks).  read_stat is
// false when the process is gone or the line cannot be read.
struct proc_stat {
  char state = '?';
  long ppid = 0;
  long pgrp = 0;
  unsigned long long ticks = 0;
};
bool read_stat(long pid, proc_stat& s);
// The process ids in /proc, ascending.
std::vector<long> all_pids();

// True while a process of group `pgid` lives (a zombie does not count).
bool group_alive(long pgid);

// Stops the process group `pid` whose leader `pid` is (or was) a child of
// this process: SIGTERM to the group (and to the leader, when `reap`: it is
// a child not reaped yet), SIGCONT after it (a stopped member takes it
// then), SIGKILL when the group has not ended within `grace`, and then at
// most `grace` more until it has ended.  The leader is reaped when `reap`:
// its wait status, or -1 when it was not reaped.
int stop_group(int pid, bool reap, std::chrono::milliseconds grace);

// `word` as one single-quoted /bin/sh word ('a b;c' -> 'a b;c', it's -> 'it'\''s').
std::string shell_quote(std::string_view word);

// Runs `command` through /bin/sh -c (for redirections and users' scripts).
int run_shell(const std::string& command);

// A program whose output qvk reads (gnuplot printing a picture):
// start_program_piped starts argv (found as by start_program) with its
// standard input and its standard output on pipes.  `input` is the writing
// end of the first (closed on exec): the caller writes the program's input
// there, when it has it, and closes it (a text of at most PIPE_BUF bytes
// goes into the empty pipe at once, so the caller never waits for the
// program to read).  `output` is the reading end of the second (closed on
// exec): the caller reads it to its end and closes it, then waits for the
// process with wait_program.  Standard error is inherited, or, with
// `capture_errors`, caught in `errors` (a capture_file; the caller reads it
// with read_captured once the program has ended).  The program
// gets the default handling of SIGXFSZ and SIGPIPE, no blocked signal and no
// descriptor of qvk beyond the three standard ones.  No process: pid -1,
// input and output -1 (wait_program then gives 127).
struct piped_program {
  int pid = -1;
  int input = -1;
  int output = -1;
  int errors = -1;  // the program's standard error when caught, else -1
};
piped_program start_program_piped(const std::vector<std::string>& argv, bool capture_errors = false);

}  // namespace qvk
