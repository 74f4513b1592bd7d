// A disk that fills up, for one process: a file-size limit (RLIMIT_FSIZE)
// with SIGXFSZ ignored, so a write past the limit fails with EFBIG the way
// a write to a full disk fails, instead of killing the process.  Meant for
// a child of the test (a death test, a forked run), never the test itself.
// A whole program runs under a limit with SIGXFSZ at its default action,
// as a batch system starts it, through run_redirected (run_program.h): it
// must ignore the signal itself to live through a write past the limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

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

}  // namespace qvk::test
