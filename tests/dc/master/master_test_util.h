// Helpers of the master's tests: a fatal end run in a child whose standard
// output is kept.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "support/temp_dir.h"

namespace qvk::test {

// Runs `f` in a child that must end with exit status 1, its standard output
// written to `file` (in the working directory); returns that output.  The
// child leaves through _exit once its own exit has flushed its files, so a
// threaded BLAS linked into the program cannot stall its end.
inline std::string fatal_stdout(const std::function<void()>& f, const std::string& file = "fatal.out") {
  EXPECT_EXIT(
      {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::on_exit(
            [](int status, void*) {
              std::cout.flush();
              std::fflush(nullptr);
              ::_exit(status);
            },
            nullptr);
        f();
      },
      ::testing::ExitedWithCode(1), "");
  return slurp(file);
}

}  // namespace qvk::test
