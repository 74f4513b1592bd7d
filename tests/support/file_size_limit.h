// A disk that fills up, for one process: a file-size limit (RLIMIT_FSIZE)
// with SIGXFSZ ignored, so a write past the limit fails with EFBIG the way
// a write to a full disk fails, instead of killing the process.  Meant for
// a child of the test (a death test, a forked run), never the test itself.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace qvk::test {

inline void limit_file_size(std::size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace qvk::test
