// A disk that fills up, for one process: a file-size limit (RLIMIT_FSIZE)
// with SIGXFSZ ignored, so a write past the limit fails with EFBIG the way
// a write to a full disk fails, instead of killing the process.  Meant for
// a child of the test (a death test, a forked run), never the test itself.
// run_limited runs a whole program under a limit with SIGXFSZ at its
// default action, as a batch system starts it: the program must ignore the
// signal itself to live through a write past the limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace qvk::test {

inline void set_file_size_limit(std::size_t bytes) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

inline void limit_file_size(std::size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  set_file_size_limit(bytes);
}

// As run_redirected, under a limit of `bytes` per file (`ulimit -f`): the
// standard output reaches the test through a pipe (a pipe has no size
// limit, the dialogue of qvkdefine is larger than the limit), the standard
// error goes to the file .stderr of `io`, which its line must fit in.
inline run_output run_limited(std::size_t bytes, const std::vector<std::string>& argv,
                              const std::filesystem::path& cwd, const std::filesystem::path& io,
                              const std::string& input = {},
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const std::filesystem::path in = io / ".stdin", err = io / ".stderr";
  write(in, input);
  int out[2];
  run_output r;
  if (pipe(out) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env)
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int fi = open(in.c_str(), O_RDONLY);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fe < 0) _exit(126);
    dup2(fi, 0);
    dup2(out[1], 1);
    dup2(fe, 2);
    close(out[0]);
    close(out[1]);
    signal(SIGXFSZ, SIG_DFL);
    set_file_size_limit(bytes);
    std::vector<char*> a;
    for (const auto& w : argv) a.push_back(const_cast<char*>(w.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  close(out[1]);
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int ws = 0;
  if (pid > 0 && waitpid(pid, &ws, 0) == pid) r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.err = slurp(err);
  return r;
}

}  // namespace qvk::test
