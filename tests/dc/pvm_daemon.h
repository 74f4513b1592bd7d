// A private PVM daemon for one test: its own short PVM_TMP folder, pvmd
// started in the foreground of a child, and on every way out (the guard's
// destructor, also when the test fails) the daemon halted, every process
// that runs with this PVM_TMP (or a folder inside it) killed, and the
// folder removed.  The test's
// own environment gets PVM_TMP and PVM_ALLOW_ROOT while the guard lives.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qvk::test {

// A live process (not a zombie): the state behind the ")" of /proc/<pid>/stat.
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Pids of the live processes (other than this one) whose environment holds
// `entry` (with `below`, also `entry` followed by "/...": a folder inside).
inline std::vector<pid_t> processes_with_env(const std::string& entry, bool below = false) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid == getpid()) continue;
    if (!process_alive(static_cast<pid_t>(pid))) continue;
    std::ifstream env("/proc/" + std::string(e->d_name) + "/environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    while (pos < all.size()) {
      const std::size_t z = all.find('\0', pos);
      const std::size_t n = (z == std::string::npos ? all.size() : z) - pos;
      if (all.compare(pos, n, entry) == 0 ||
          (below && n > entry.size() && all.compare(pos, entry.size(), entry) == 0 && all[pos + entry.size()] == '/')) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
      if (z == std::string::npos) break;
      pos = z + 1;
    }
  }
  closedir(d);
  return found;
}

class pvm_daemon {
 public:
  pvm_daemon() = default;
  pvm_daemon(const pvm_daemon&) = delete;
  pvm_daemon& operator=(const pvm_daemon&) = delete;
  ~pvm_daemon() { stop(); }

  // A folder and the environment, without a daemon (a program under test may start one).
  bool prepare() {
    char tmpl[] = "/tmp/qvkpvm-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir_ = tmpl;
    // Orphans (a daemon the program under test started) come to this
    // process, which reaps them when it stops them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setenv("PVM_TMP", dir_.c_str(), 1);
    setenv("PVM_ALLOW_ROOT", "1", 1);
    unsetenv("PVM_VMID");
    unsetenv("PVMSOCK");
    unsetenv("PVMEPID");
    return true;
  }

  // prepare() and a running daemon (pvmd.<uid> in the folder), started with
  // `args` (e.g. "-nnode1": the host's name in the virtual machine).
  bool start(const std::vector<std::string>& args = {}) {
    if (dir_.empty() && !prepare()) return false;
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open((dir_ + "/pvmd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in >= 0) dup2(in, 0);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      std::vector<char*> argv{const_cast<char*>("pvmd")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("pvmd", argv.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    const std::string marker = dir_ + "/pvmd." + std::to_string(getuid());
    for (int k = 0; k < 200; ++k) {
      if (std::filesystem::exists(marker)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  const std::string& dir() const { return dir_; }
  pid_t pid() const { return pid_; }  // the daemon's process (a child of this one), or -1
  // The processes of this daemon's machine: those of its folder and of the
  // folders inside it (the daemons of simulated hosts, testing/standins/rsh);
  // after stop(), those of the folder it had.
  std::vector<pid_t> leftovers() const {
    const std::string& d = dir_.empty() ? last_dir_ : dir_;
    if (d.empty()) return {};
    return processes_with_env("PVM_TMP=" + d, true);
  }

  void stop() {
    if (dir_.empty()) return;
    // A halting daemon also signals the tasks it still counts, this process
    // among them when it has just left PVM.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    stop_all();
    sigaction(SIGTERM, &old, nullptr);
  }

 private:
  void stop_all() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      for (int k = 0; k < 100 && waitpid(pid_, &st, WNOHANG) == 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, WNOHANG);
      pid_ = -1;
    }
    // Daemons the program under test started and every task of this folder.
    // Each round signals every process found, also those started since the
    // last look (a child forked just before its parent was signalled).
    for (int sig : {SIGTERM, SIGKILL}) {
      auto left = leftovers();
      for (int k = 0; k < 100 && !left.empty(); ++k) {
        for (pid_t p : left) kill(p, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int st = 0;
        while (waitpid(-1, &st, WNOHANG) > 0) {
        }
        left = leftovers();
      }
      if (left.empty()) break;
    }
    int st = 0;
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("PVM_TMP");
    last_dir_ = dir_;
    dir_.clear();
  }

  std::string dir_, last_dir_;
  pid_t pid_ = -1;
};

// In a child just forked: runs argv (argv[0] a path) in `cwd` with
// standard output and error into `out_file` (standard error into `err_file`
// when that is given) and standard input from `in_file` (/dev/null when
// empty).  Never returns (exit status 126 or 127 when argv cannot run).
[[noreturn]] inline void exec_in(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& out_file, const std::string& in_file = {},
                                 const std::string& err_file = {}) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (!err_file.empty()) {
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
  }
  const int in = open(in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY);
  if (in >= 0) dup2(in, 0);
  std::vector<char*> a;
  for (const auto& w : argv) a.push_back(const_cast<char*>(w.c_str()));
  a.push_back(nullptr);
  execv(a[0], a.data());
  _exit(127);
}

// Starts argv as exec_in runs it; its pid.
inline pid_t start_in(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_file,
                      const std::string& in_file = {}, const std::string& err_file = {}) {
  const pid_t pid = fork();
  if (pid == 0) exec_in(argv, cwd, out_file, in_file, err_file);
  return pid;
}

// The exit status of the child `pid` (128 + signal when killed), or -1 when
// it did not end within `seconds` (then killed) or never started (no pid:
// then no other child is waited for).
inline int wait_exit(pid_t pid, int seconds) {
  if (pid <= 0) return -1;
  int st = 0;
  const auto t0 = std::chrono::steady_clock::now();
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs argv as start_in does; its exit status, or -1 when it did not end
// within `seconds` (then killed).
inline int run_in(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_file,
                  int seconds, const std::string& in_file = {}) {
  return wait_exit(start_in(argv, cwd, out_file, in_file), seconds);
}

// Runs `program` without arguments in `cwd` (run_in above).
inline int run_in(const std::string& program, const std::string& cwd, const std::string& out_file, int seconds) {
  return run_in(std::vector<std::string>{program}, cwd, out_file, seconds);
}

}  // namespace qvk::test
