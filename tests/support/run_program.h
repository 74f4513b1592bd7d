// A program run with its standard streams in files: input from a text,
// output and error read back after it ended; optionally under a file-size
// limit.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace qvk::test {

// What a program run by run_redirected left.
struct run_output {
  int status = -1;  // exit status (128 + signal when killed)
  std::string out, err;
};

// Runs argv (argv[0] a path) in `cwd` with `input` on standard input, its
// standard output and error in the files .stdout and .stderr of `io` (the
// input in .stdin there); `env` adds variables.  `file_size_limit` not 0:
// the program runs under that limit per file (`ulimit -f`) with SIGXFSZ at
// its default action, and its standard output comes through a pipe (which
// knows no limit) instead of .stdout; the line on .stderr must fit.
inline run_output run_redirected(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                 const std::filesystem::path& io, const std::string& input = {},
                                 const std::vector<std::pair<std::string, std::string>>& env = {},
                                 std::size_t file_size_limit = 0) {
  const std::filesystem::path in = io / ".stdin", out = io / ".stdout", err = io / ".stderr";
  write(in, input);
  int pipe_out[2] = {-1, -1};
  if (file_size_limit > 0 && pipe(pipe_out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env)
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int fi = open(in.c_str(), O_RDONLY);
    const int fo = file_size_limit > 0 ? pipe_out[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0) _exit(126);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (file_size_limit > 0) {
      close(pipe_out[0]);
      close(pipe_out[1]);
      signal(SIGXFSZ, SIG_DFL);
      set_file_size_limit(file_size_limit);
    }
    std::vector<char*> a;
    for (const auto& w : argv) a.push_back(const_cast<char*>(w.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  run_output r;
  if (file_size_limit > 0) {
    close(pipe_out[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(pipe_out[0], chunk, sizeof chunk)) != 0;)
      if (n > 0) r.out.append(chunk, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    close(pipe_out[0]);
  }
  int ws = 0;
  if (pid > 0 && waitpid(pid, &ws, 0) == pid) r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (file_size_limit == 0) r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// How a standard stream of run_streams is set up: a file of `io` as with
// run_redirected, closed (as `>&-` leaves it), a pipe whose reader has
// already gone (as `prog | true` can), or the full device (`> /dev/full`).
enum class stream_kind { file, closed, broken_pipe, full };
struct stream_setup {
  stream_kind in = stream_kind::file, out = stream_kind::file, err = stream_kind::file;
  int umask = -1;  // the program's umask (-1: the test's own)
  // The program's user and only group (-1: the test's own), taken once its
  // streams are open: another account, for a test that runs as root.
  int uid = -1, gid = -1;
  // Not 0: the program is killed (SIGKILL, status 137) when it has not ended
  // within this many seconds, so that one that waits for ever fails the
  // test instead of holding it.
  int seconds = 0;
};

// run_redirected with the standard streams set up as `s` says (output and
// error read back only where they are files).
inline run_output run_streams(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                              const std::filesystem::path& io, const std::string& input, stream_setup s,
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const std::filesystem::path in = io / ".stdin", out = io / ".stdout", err = io / ".stderr";
  write(in, input);
  write(out, "");
  write(err, "");
  int gone[2] = {-1, -1};  // a pipe without a reader
  if ((s.out == stream_kind::broken_pipe || s.err == stream_kind::broken_pipe) && pipe(gone) != 0) return {};
  if (gone[0] >= 0) close(gone[0]);
  const auto open_as = [&](stream_kind k, const std::filesystem::path& file, int flags) {
    switch (k) {
      case stream_kind::file: return open(file.c_str(), flags, 0644);
      case stream_kind::broken_pipe: return dup(gone[1]);
      case stream_kind::full: return open("/dev/full", O_WRONLY);
      case stream_kind::closed: return -2;
    }
    return -1;
  };
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
    for (const auto& [name, value] : env)
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (s.umask >= 0) ::umask(static_cast<mode_t>(s.umask));
    const int fds[3] = {open_as(s.in, in, O_RDONLY), open_as(s.out, out, O_WRONLY | O_TRUNC),
                        open_as(s.err, err, O_WRONLY | O_TRUNC)};
    for (int k = 0; k < 3; ++k)
      if (fds[k] == -1) _exit(126);
    for (int k = 0; k < 3; ++k)
      if (fds[k] >= 0 && dup2(fds[k], k) < 0) _exit(126);
    for (int k = 0; k < 3; ++k)
      if (fds[k] > 2) close(fds[k]);
    if (gone[1] >= 0) close(gone[1]);
    for (int k = 0; k < 3; ++k)
      if (fds[k] == -2) close(k);
    if (s.gid >= 0) {
      const gid_t g = static_cast<gid_t>(s.gid);
      if (setgroups(1, &g) != 0 || setgid(g) != 0) _exit(126);
    }
    if (s.uid >= 0 && setuid(static_cast<uid_t>(s.uid)) != 0) _exit(126);
    std::vector<char*> a;
    for (const auto& w : argv) a.push_back(const_cast<char*>(w.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  if (gone[1] >= 0) close(gone[1]);
  run_output r;
  int ws = 0;
  if (pid > 0 && s.seconds > 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(s.seconds);
    while (waitpid(pid, &ws, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  } else if (pid > 0 && waitpid(pid, &ws, 0) == pid) {
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  r.out = slurp(out);
  r.err = slurp(err);
  for (const auto& f : {in, out, err}) std::filesystem::remove(f);
  return r;
}

}  // namespace qvk::test
