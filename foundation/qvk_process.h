// qvk_process: outside programs run with an argument vector (posix_spawnp,
// no shell), or, where a command line must go through /bin/sh, with every
// outside word single-quoted by shell_quote.  Only the exit status is used.
#pragma once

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

// The two halves of run_program, for programs that may run side by side:
// start_program starts argv and returns its process id (-1 when no process
// could be made; wait_program then gives 127); wait_program waits for it
// and returns its status as run_program does.
int start_program(const std::vector<std::string>& argv);
int wait_program(int pid);

// `word` as one single-quoted /bin/sh word ('a b;c' -> 'a b;c', it's -> 'it'\''s').
std::string shell_quote(std::string_view word);

// Runs `command` through /bin/sh -c (for redirections and users' scripts).
int run_shell(const std::string& command);

}  // namespace qvk
