// Guarded outside programs and the scratch directories of the programs.
#include "foundation/qvk_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>

#include "foundation/qvk_error.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

namespace fs = std::filesystem;

// How long a program's group has between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds grace{2000};

// The stop signal that came while a program ran (the first), and the
// writing end of the pipe that wakes the wait for it.  The handler notes
// the signal and writes one byte: whichever thread the system hands the
// signal to (LAPACK or the plots may run threads of their own), the wait
// sees it.
volatile std::sig_atomic_t noted = 0;
int wake_fd = -1;

extern "C" void note_stop(int sig) {
  if (noted == 0) noted = sig;
  const int saved = errno;
  if (wake_fd >= 0) {
    const ssize_t n = ::write(wake_fd, "", 1);  // a full pipe has woken the wait already
    (void)n;
  }
  errno = saved;
}

// The program's exit status as wait_program gives it, once it has ended, or
// -1 when a stop signal came first.  The program is waited for once.
int wait_guarded(int pid, int wake) {
  // A descriptor of the program that becomes readable when it ends; without
  // one (an old kernel) the program is looked at every 20 ms.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = -1;
  while (noted == 0) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int n = ::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 20);
    if (noted != 0) break;
    siginfo_t info{};
    const bool ended = pidfd >= 0 ? n > 0 && fds[1].revents != 0
                                  : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                        info.si_pid == pid;
    if (ended) {
      status = wait_program(pid);
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return status;
}

// The live scratch directories, for the ends that skip their destructors
// (never destroyed: the exit handler that removes them runs after the
// static objects have gone).
std::mutex& dirs_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::vector<std::string>& live_dirs() {
  static std::vector<std::string>& d = *new std::vector<std::string>;
  return d;
}
void remove_live_dirs();

// What a removal left: the first entry that stayed (a path as the removal
// names it), why, and how many stayed besides it.
struct what_left {
  std::string path, why;
  int others = 0;
  void note(const std::string& at, std::string reason) {
    if (!path.empty()) {
      ++others;
      return;
    }
    path = at;
    why = std::move(reason);
  }
};

// Is the directory open at `fd` the root of a mount: another file system
// than `dev`, or a bind mount?  Where statx is not to be had (an old
// kernel, a filter of system calls) the file system alone tells; one that
// cannot be looked at at all counts as a mount.
bool mount_point(int fd, dev_t dev) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_dev != dev;
  }
  if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev) return true;
  return (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Everything in the directory `path` open at `fd` (which this closes), never
// following a link and never leaving the file system `dev`: a directory
// inside is opened with O_NOFOLLOW and emptied the same way before it goes;
// one where a file system is mounted is not entered and stays.  True when
// all of it is gone; what stays is noted in `left`.
bool empty_directory_at(int fd, dev_t dev, const std::string& path, what_left& left) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    left.note(path, std::strerror(errno));
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  bool gone = true;
  for (const std::string& n : names) {
    if (::unlinkat(fd, n.c_str(), 0) == 0 || errno == ENOENT) continue;
    const int unlink_err = errno;
    const std::string at = path + "/" + n;
    if (unlink_err != EISDIR && unlink_err != EPERM) {
      left.note(at, std::strerror(unlink_err));
      gone = false;
      continue;
    }
    const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      left.note(at, std::strerror(errno == ENOTDIR ? unlink_err : errno));  // a file that cannot go
    } else if (mount_point(sub, dev)) {
      ::close(sub);
      left.note(at, "a file system is mounted there");
    } else if (empty_directory_at(sub, dev, at, left)) {
      if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) == 0) continue;
      left.note(at, std::strerror(errno));
    }
    gone = false;
  }
  ::closedir(d);
  return gone;
}

// The directory `path` with what it holds, never following a link (one at
// the name itself included) nor leaving its file system.  `mine`, when
// given, looks at the directory (open) first: false leaves it as it is.
// The name is removed only while it still names the directory that was
// emptied.  What stays is noted in `left` (when given), named from `name`
// (when given) or `path`.
enum class removal { removed, refused, failed };
removal remove_tree(const std::string& path, bool (*mine)(int fd, std::string_view name) = nullptr,
                    std::string_view name = {}, what_left* left = nullptr) {
  what_left unnoted;
  what_left& l = left != nullptr ? *left : unnoted;
  const std::string shown = name.empty() ? path : std::string(name);
  const int fd = ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return removal::removed;
  struct stat was {}, now {};
  if (fd < 0 || ::fstat(fd, &was) != 0) {
    l.note(shown, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return removal::failed;
  }
  if (mine != nullptr && !mine(fd, name)) {
    ::close(fd);
    return removal::refused;
  }
  if (!empty_directory_at(fd, was.st_dev, shown, l)) return removal::failed;
  if (::fstatat(AT_FDCWD, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != was.st_dev ||
      now.st_ino != was.st_ino) {
    l.note(shown, "its name was taken by something else meanwhile");
    return removal::failed;
  }
  if (::unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR) == 0) return removal::removed;
  l.note(shown, std::strerror(errno));
  return removal::failed;
}

bool remove_directory(const std::string& path) { return remove_tree(path) == removal::removed; }

// The mark of the scratch directory `name` (its last component) made now
// by this process.
std::string mark_text(std::string_view name) {
  std::random_device rd;
  const std::uint64_t token = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(token));
  return "QVK scratch directory " + std::string(name) + ", made by " + std::string(program_name()) + " (process " +
         std::to_string(::getpid()) + ", token " + hex + ")\n";
}

// Is `text` the mark of the scratch directory `name`?
bool is_mark(std::string_view text, std::string_view name) {
  const std::string head = "QVK scratch directory " + std::string(name) + ", made by ";
  if (!text.starts_with(head) || !text.ends_with(")\n")) return false;
  const std::string_view body = text.substr(head.size(), text.size() - head.size() - 2);
  const std::size_t p = body.rfind(" (process ");
  if (p == 0 || p == std::string_view::npos || body.substr(0, p).find('\n') != std::string_view::npos) return false;
  const std::string_view rest = body.substr(p + 10);  // "<pid>, token <16 hex digits>"
  const std::size_t c = rest.find(", token ");
  if (c == 0 || c == std::string_view::npos || rest.size() != c + 8 + 16) return false;
  const auto all_of = [](std::string_view s, const char* set) {
    return s.find_first_not_of(set) == std::string_view::npos;
  };
  return all_of(rest.substr(0, c), "0123456789") && all_of(rest.substr(c + 8), "0123456789abcdef");
}

// Does the directory open at `fd` hold the mark of the scratch directory `name`?
bool marked(int fd, std::string_view name) {
  const int m = ::openat(fd, std::string(scratch_mark).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return false;
  struct stat st {};
  std::string text;
  if (::fstat(m, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 1024) {
    text.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::read(m, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(m);
  return is_mark(text, name);
}

void remove_live_dirs() {
  const std::lock_guard<std::mutex> hold(dirs_lock());
  for (const std::string& d : live_dirs()) remove_directory(d);
  live_dirs().clear();
}

}  // namespace

namespace {
int catchers = 0;  // stop_catchers alive (one thread makes them)
}  // namespace

// The handlers of SIGTERM, SIGINT and SIGHUP while a program runs (or a
// stop_guard lives), the old actions back afterwards.  A signal this
// process was started to ignore (nohup, a job started in the background)
// stays ignored.
class stop_catcher {
 public:
  stop_catcher() {
    if (catchers++ == 0) noted = 0;  // the outermost one starts afresh
    struct sigaction sa {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    for (std::size_t k = 0; k < std::size(sigs_); ++k) {
      sigaction(sigs_[k], nullptr, &old_[k]);
      caught_[k] = old_[k].sa_handler != SIG_IGN && sigaction(sigs_[k], &sa, nullptr) == 0;
    }
  }
  ~stop_catcher() {
    for (std::size_t k = 0; k < std::size(sigs_); ++k)
      if (caught_[k]) sigaction(sigs_[k], &old_[k], nullptr);
    --catchers;
  }
  stop_catcher(const stop_catcher&) = delete;
  stop_catcher& operator=(const stop_catcher&) = delete;

 private:
  const int sigs_[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction old_[3] {};
  bool caught_[3] = {};
};

guarded_run run_guarded(const std::vector<std::string>& argv, const std::string& dir, guarded_errors errors) {
  guarded_run r;
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  wake_fd = wake[1];
  int captured = errors == guarded_errors::capture ? capture_file() : -1;
  {
    const stop_catcher catcher;
    const int err_fd = errors == guarded_errors::capture ? captured : -1;
    const int pid = start_program_group(argv, errors == guarded_errors::quiet, err_fd, dir);
    if (pid <= 0) {
      r.status = wait_program(pid);  // 127: it could not be started
    } else {
      r.status = wait_guarded(pid, wake[0]);
      if (r.status < 0) {
        stop_group(pid, true, grace);
      } else if (group_alive(pid)) {
        // What the program left running in its group goes now.
        stop_group(pid, false, grace);
      }
    }
  }
  wake_fd = -1;
  for (int fd : wake)
    if (fd >= 0) ::close(fd);
  r.stopped_by = noted;
  if (captured >= 0) r.errors = read_captured(captured);
  return r;
}

stop_guard::stop_guard(std::function<std::string(const std::string&)> line)
    : line_(std::move(line)), catcher_(std::make_unique<stop_catcher>()) {}

stop_guard::~stop_guard() {
  catcher_.reset();
  if (noted != 0 && catchers == 0) end_by_signal(noted, line_(signal_name(noted)));
}

bool stop_guard::stopped() const { return noted != 0; }

std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev != nullptr ? "SIG" + std::string(abbrev) : "signal " + std::to_string(sig);
}

void end_by_signal(int sig, std::string_view line) {
  remove_live_dirs();
  remove_live_temps();
  std::cout.flush();
  std::cerr << line << "\n";
  std::cerr.flush();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // not reached
}

scratch_dir::scratch_dir(const std::string& parent, std::string_view prefix) {
  static const bool hooked = std::atexit(remove_live_dirs) == 0;
  (void)hooked;
  std::string name = (parent.empty() ? std::string(".") : parent) + "/" + std::string(prefix) + "XXXXXX";
  const std::lock_guard<std::mutex> hold(dirs_lock());
  if (::mkdtemp(name.data()) == nullptr) return;
  if (!write_new_file(name + "/" + std::string(scratch_mark), mark_text(fs::path(name).filename().string()))) {
    const int err = errno;
    remove_directory(name);
    errno = err;
    return;
  }
  path_ = name;
  live_dirs().push_back(path_);
}

scratch_dir::~scratch_dir() { remove(); }

bool scratch_dir::remove() {
  if (path_.empty()) return true;
  const bool gone = remove_directory(path_);
  const std::lock_guard<std::mutex> hold(dirs_lock());
  auto& d = live_dirs();
  d.erase(std::remove(d.begin(), d.end(), path_), d.end());
  path_.clear();
  return gone;
}

leftover_scratch remove_leftover_scratch(const std::string& parent, std::string_view prefix) {
  const std::string where = parent.empty() ? std::string(".") : parent;
  std::vector<std::string> found;
  leftover_scratch r;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) return r;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) found.emplace_back(name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    struct stat st {};
    if (::lstat((where + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    what_left left;
    switch (remove_tree(where + "/" + name, marked, name, &left)) {
      case removal::removed: r.removed.push_back(name); break;
      case removal::refused: r.kept.push_back(name); break;
      case removal::failed: r.unfinished.push_back({name, left.path, left.why, left.others}); break;
    }
  }
  return r;
}

std::string leftover_lines(const leftover_scratch& r, std::string_view program, std::string_view tool) {
  const std::string p = " " + std::string(program) + ": ";
  std::string lines;
  for (const std::string& name : r.removed)
    lines += p + "removed " + name + ", the directory of " + std::string(tool) + " left by a run that was stopped\n";
  for (const std::string& name : r.kept)
    lines += p + "left " + name + " as it is: it holds no mark of a directory that " + std::string(program) +
             " made for " + std::string(tool) + "\n";
  for (const scratch_left& u : r.unfinished) {
    lines += p + "could not remove all of " + u.name + ": left " + u.left + " (" + u.why + ")";
    if (u.others > 0) lines += " and " + std::to_string(u.others) + " more";
    lines += "\n";
  }
  return lines;
}

}  // namespace qvk
