// The site scripts of qvkdefine, each in a process group of its own that
// ends with qvkdefine.
#include "define/qvk_scripts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <iterator>

#include "control/qvk_prepared.h"
#include "foundation/qvk_process.h"

namespace qvk {

namespace {

// How long a script's group has between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds grace{2000};

// The stop signal that came while a script ran (the first), and the
// writing end of the pipe that wakes the wait for the script.  The handler
// notes the signal and writes one byte: whichever thread the system hands
// the signal to (LAPACK may run threads of its own), the wait sees it.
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

// The handlers of SIGTERM, SIGINT and SIGHUP while a script runs, the old
// actions back afterwards.  A signal qvkdefine was started to ignore (nohup,
// a job started in the background) stays ignored.
class stop_catcher {
 public:
  stop_catcher() {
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
  }
  stop_catcher(const stop_catcher&) = delete;
  stop_catcher& operator=(const stop_catcher&) = delete;

 private:
  const int sigs_[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction old_[3] {};
  bool caught_[3] = {};
};

// The end of qvkdefine by a stop signal that came while `script` ran (the
// script and its group have ended): one line on standard error, then the
// signal's own end, so that a shell sees how qvkdefine ended.
[[noreturn]] void stopped(int sig, const std::string& script) {
  const char* abbrev = sigabbrev_np(sig);
  std::cout.flush();
  std::cerr << " qvkdefine: stopped by SIG" << (abbrev != nullptr ? abbrev : "?") << " while " << script
            << " ran; " << unfinished_refusal() << "\n";
  std::cerr.flush();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // not reached
}

// The script's exit status as wait_program gives it, once it has ended, or
// -1 when a stop signal came first.  The script is waited for once.
int wait_script(int pid, int wake) {
  // A descriptor of the script that becomes readable when it ends; without
  // one (an old kernel) the script is looked at every 20 ms.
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

int run(const std::vector<std::string>& argv, bool quiet) {
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  wake_fd = wake[1];
  noted = 0;
  const int status = [&] {
    const stop_catcher catcher;
    const int pid = start_program_group(argv, quiet);
    if (pid <= 0) return wait_program(pid);  // 127: it could not be started
    const int st = wait_script(pid, wake[0]);
    if (st < 0) {
      stop_group(pid, true, grace);
    } else if (group_alive(pid)) {
      // What the script left running in its group goes now.
      stop_group(pid, false, grace);
    }
    return st;
  }();
  wake_fd = -1;
  for (int fd : wake)
    if (fd >= 0) ::close(fd);
  if (noted != 0) stopped(noted, argv.empty() ? std::string("a site script") : argv[0]);
  return status;
}

}  // namespace

int run_site_script(const std::vector<std::string>& argv) { return run(argv, false); }

int run_site_script_quiet(const std::vector<std::string>& argv) { return run(argv, true); }

std::string script_failure(const std::string& script, int status) {
  if (status == 127) return script + (program_path(script).empty() ? " was not found on PATH" : " could not be run");
  if (status > 128 && status < 128 + NSIG) {
    const char* abbrev = sigabbrev_np(status - 128);
    return script + " was killed by SIG" + (abbrev != nullptr ? abbrev : std::to_string(status - 128));
  }
  return script + " failed (exit status " + std::to_string(status) + ")";
}

}  // namespace qvk
