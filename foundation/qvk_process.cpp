// qvk_process: programs started with an argument vector (posix_spawnp);
// /bin/sh only where a command line is wanted, its outside words quoted by
// shell_quote.

#include "foundation/qvk_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace qvk {

std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/bin:/usr/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = path.find(':', from);
    const std::string dir = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;  // empty: the working directory
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (to == std::string::npos) return {};
    from = to + 1;
  }
}

namespace {

// posix_spawnp of `argv` (args: its C strings, ending in nullptr); a script
// without a "#!" line is run by /bin/sh, as execvp would.  0 or the error.
int spawn(pid_t& pid, const std::vector<std::string>& argv, std::vector<char*>& args,
          const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr) {
  int rc = posix_spawnp(&pid, args[0], actions, attr, args.data(), environ);
  if (rc == ENOEXEC) {
    const std::string file = program_path(argv[0]);
    if (!file.empty()) {
      std::vector<char*> sh_args{const_cast<char*>("/bin/sh"), const_cast<char*>(file.c_str())};
      sh_args.insert(sh_args.end(), args.begin() + 1, args.end());
      rc = posix_spawn(&pid, "/bin/sh", actions, attr, sh_args.data(), environ);
    }
  }
  return rc;
}

// error_fd >= 0: the program's standard error goes there.
int start(const std::vector<std::string>& argv, bool quiet, int error_fd = -1) {
  if (argv.empty()) return -1;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Whatever was written before the program starts stands before its output.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  // posix_spawnp, not fork: a large process (qvk holds the restart data)
  // starts a program without copying its page tables first.  A program
  // that cannot be found or run gives no process (-1), which wait_program
  // reports as status 127, as the shell would.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (quiet && posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  if (error_fd >= 0 && posix_spawn_file_actions_adddup2(&actions, error_fd, 2) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The program gets the default actions of SIGXFSZ and SIGPIPE back (this
  // process ignores them, so that a file-size limit or a reader that has
  // gone fails a write instead of killing).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = spawn(pid, argv, args, &actions, &attr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

}  // namespace

int start_program(const std::vector<std::string>& argv) { return start(argv, false); }

int start_program_group(const std::vector<std::string>& argv, bool quiet) {
  return start_program_group(argv, quiet, -1, {});
}

int start_program_group(const std::vector<std::string>& argv, bool quiet, int error_fd, const std::string& dir) {
  if (argv.empty()) return -1;
  std::string file = program_path(argv[0]);
  if (file.empty()) return -1;  // not found: no process, status 127 as the shell's
  // Found from here (a relative PATH entry, a name with a "/"): the same file
  // from the other directory.
  if (!dir.empty() && file.front() != '/') file = (std::filesystem::current_path() / file).string();

  // Everything the child needs is made before the fork: between fork and
  // exec it calls only what a signal handler may call (other threads of
  // this process may hold locks).
  std::vector<char*> args;
  args.reserve(argv.size() + 2);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  args[0] = const_cast<char*>(file.c_str());
  // A script without a "#!" line is run by /bin/sh, as execvp would.
  std::vector<char*> sh_args{const_cast<char*>("/bin/sh"), const_cast<char*>(file.c_str())};
  sh_args.insert(sh_args.end(), args.begin() + 1, args.end());
  const int null = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  if (quiet && null < 0) return -1;

  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);  // the leader of a group of its own
    // Killed with this process, however it ends (SIGKILL included); a
    // parent that ended before the request took effect is seen at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // The default actions of SIGXFSZ and SIGPIPE back (this process ignores them).
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (quiet && ::dup2(null, 2) < 0) ::_exit(127);
    if (!quiet && error_fd >= 0 && ::dup2(error_fd, 2) < 0) ::_exit(127);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(args[0], args.data());
    if (errno == ENOEXEC) ::execv("/bin/sh", sh_args.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  if (pid < 0) return -1;
  ::setpgid(pid, pid);  // also here: the group stands before the caller signals it
  return static_cast<int>(pid);
}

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

int capture_file() {
  const int fd = ::memfd_create("qvk-captured-errors", MFD_CLOEXEC);
  return fd >= 0 ? fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

std::string read_captured(int& fd, std::size_t limit) {
  std::string text;
  if (fd < 0) return text;
  std::vector<char> buffer(65536);
  off_t at = 0;
  std::size_t more = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    const std::size_t take = std::min(static_cast<std::size_t>(n), limit - std::min(limit, text.size()));
    text.append(buffer.data(), take);
    more += static_cast<std::size_t>(n) - take;
  }
  ::close(fd);
  fd = -1;
  if (more > 0) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "(" + std::to_string(more) + " more bytes not shown)\n";
  }
  return text;
}

int run_program_captured(const std::vector<std::string>& argv, std::string& errors) {
  int fd = capture_file();
  const int status = wait_program(start(argv, fd < 0, fd));
  errors = read_captured(fd);
  return status;
}


// What an outside program said on its standard error, into the report
// under one heading line, each line indented, control characters shown as
// \xNN; nothing when it said nothing.
void report_captured(std::ostream& os, std::string_view program, std::string_view about, std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  os << "   Messages of " << program << " on " << about << ":\n";
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string_view::npos) to = text.size();
    std::string_view line = text.substr(from, to - from);
    from = to + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::string shown = "     ";
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 32 && c != '\t') || u == 127) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        shown += hex;
      } else {
        shown += c;
      }
    }
    os << shown << '\n';
  }
}

bool read_stat(long pid, proc_stat& s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // "<pid> (<name>) <state> <ppid> <pgrp> ...": the name may hold blanks and ")".
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  std::string skip;
  unsigned long long ut = 0, st = 0;
  rest >> s.state >> s.ppid >> s.pgrp;
  for (int k = 0; k < 8; ++k) rest >> skip;  // session .. cmajflt
  rest >> ut >> st;
  s.ticks = ut + st;
  return static_cast<bool>(rest);
}

std::vector<long> all_pids() {
  std::vector<long> pids;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0') pids.push_back(pid);
    }
    closedir(d);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool group_alive(long pgid) {
  for (long pid : all_pids()) {
    proc_stat s;
    if (read_stat(pid, s) && s.pgrp == pgid && s.state != 'Z' && s.state != 'X') return true;
  }
  return false;
}

int stop_group(int pid, bool reap, std::chrono::milliseconds grace) {
  // The leader alone too (it may have left the group), but only while it
  // is an unreaped child: a reaped one's number may belong to another
  // process by now.
  kill(-pid, SIGTERM);
  if (reap) kill(pid, SIGTERM);
  kill(-pid, SIGCONT);
  const auto give_up = std::chrono::steady_clock::now() + grace;
  int status = 0;
  bool reaped = !reap;
  while (std::chrono::steady_clock::now() < give_up) {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    if (reaped && !group_alive(pid)) return reap ? status : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  if (reap && !reaped) kill(pid, SIGKILL);
  if (!reaped && waitpid(pid, &status, 0) == pid) reaped = true;
  // SIGKILL takes a moment to end the others: gone when this returns (one
  // stuck in the kernel is given up after another `grace`).
  const auto last = std::chrono::steady_clock::now() + grace;
  while (group_alive(pid) && std::chrono::steady_clock::now() < last)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return reap && reaped ? status : -1;
}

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

piped_program start_program_piped(const std::vector<std::string>& argv, bool capture_errors) {
  piped_program p;
  if (argv.empty()) return p;
  int errors = capture_errors ? capture_file() : -1;

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  bool ok = ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0;

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // In the program: the one pipe on 0, the other on 1, nothing else of
  // qvk's open; the signals qvk ignores or blocks (a file-size limit is
  // qvk's write failure, not the program's) handled as by default.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  const bool have_actions = ok && posix_spawn_file_actions_init(&actions) == 0;
  const bool have_attr = have_actions && posix_spawnattr_init(&attr) == 0;
  ok = have_attr && posix_spawn_file_actions_adddup2(&actions, in[0], 0) == 0 &&
       posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
       (errors < 0 || posix_spawn_file_actions_adddup2(&actions, errors, 2) == 0) &&
       posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
       posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
       posix_spawnattr_setsigdefault(&attr, &defaults) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0;
  pid_t pid = -1;
  if (ok) ok = spawn(pid, argv, args, &actions, &attr) == 0;
  if (have_attr) posix_spawnattr_destroy(&attr);
  if (have_actions) posix_spawn_file_actions_destroy(&actions);
  // The program's ends go with it.
  for (const int fd : {in[0], out[1]})
    if (fd >= 0) ::close(fd);
  if (!ok) {
    for (const int fd : {in[1], out[0], errors})
      if (fd >= 0) ::close(fd);
    return p;
  }
  p.pid = static_cast<int>(pid);
  p.input = in[1];
  p.output = out[0];
  p.errors = errors;
  return p;
}

}  // namespace qvk
