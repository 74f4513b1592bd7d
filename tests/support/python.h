// Debian's python3 with numpy runs the fixture generator and the numpy
// references of the tests (not the pyenv python on PATH).  A test that needs
// it skips with a message where it is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/qvk_process.h"

namespace qvk::test {

inline const char* python() { return "/usr/bin/python3"; }

// True when /usr/bin/python3 with numpy is there (checked once).
inline bool have_numpy() {
  static const bool ok = std::filesystem::exists(python()) && run_program({python(), "-c", "import numpy"}) == 0;
  return ok;
}

}  // namespace qvk::test

#define QVK_REQUIRE_NUMPY()                                                                    \
  do {                                                                                         \
    if (!::qvk::test::have_numpy())                                                            \
      GTEST_SKIP() << "/usr/bin/python3 with numpy not found: the fixture generator can't run"; \
  } while (0)
