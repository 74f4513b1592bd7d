// qvk_process: fork and exec with an argument vector; /bin/sh only where a
// command line is wanted, its outside words quoted by shell_quote.

#include "foundation/qvk_process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace qvk {

namespace {

int start(const std::vector<std::string>& argv, bool quiet) {
  if (argv.empty()) return -1;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Whatever was written before the program starts stands before its output.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);  // not found or not executable
  }
  return static_cast<int>(pid);
}

}  // namespace

int start_program(const std::vector<std::string>& argv) { return start(argv, false); }

int wait_program(int pid) {
  if (pid <= 0) return 127;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(static_cast<pid_t>(pid), &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int run_program(const std::vector<std::string>& argv) { return wait_program(start(argv, false)); }

int run_program_quiet(const std::vector<std::string>& argv) { return wait_program(start(argv, true)); }

std::string shell_quote(std::string_view word) {
  std::string q;
  q.reserve(word.size() + 2);
  q += '\'';
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";  // close the quote, an escaped quote, reopen
    else
      q += c;
  }
  q += '\'';
  return q;
}

int run_shell(const std::string& command) { return run_program({"/bin/sh", "-c", command}); }

}  // namespace qvk
