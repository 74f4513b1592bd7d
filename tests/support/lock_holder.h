// Another QVK program at work in a run directory, for the tests of the lock
// refusal: a child process that takes the directory's lock as `program` and
// holds it until it is released (at the latest when the holder goes).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/qvk_stdio.h"

namespace qvk::test {

class lock_holder {
 public:
  lock_holder() = default;
  ~lock_holder() { release(); }
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;

  // True once the child holds the lock of `dir`.
  bool hold(const std::filesystem::path& dir, const char* program) {
    release();
    int ready[2];
    if (::pipe(ready) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      const char c = ::chdir(dir.c_str()) == 0 && take_dir_lock(program).state == dir_lock::taken ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool held = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    return held;
  }

  bool holds() const { return pid_ > 0; }

  void release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace qvk::test
