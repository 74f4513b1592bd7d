// A program whose wall clock the test sets forward or back while it runs, as
// NTP or a resumed virtual machine sets a node's clock: the program starts
// with Debian's libfaketime preloaded and takes the offset ("+0", "+1d",
// "-1h") from a file that the test rewrites, read again at every reading of
// the clock.  Its monotonic clock and the times of files stay the real ones,
// and its dates are in UTC.  A test that needs it skips with a message where
// the library is missing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qvk::test {

// The library's path, "" when it is not installed.
inline std::string faketime_library() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                        "/usr/local/lib/faketime/libfaketime.so.1"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

// The variables that put a program on the offset in `offset_file`.
inline std::vector<std::pair<std::string, std::string>> faketime_env(const std::filesystem::path& offset_file) {
  const char* asan = getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", faketime_library()},
          {"FAKETIME_TIMESTAMP_FILE", offset_file.string()},
          {"FAKETIME_NO_CACHE", "1"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"NO_FAKE_STAT", "1"},
          {"TZ", "UTC"},
          // A program built with AddressSanitizer accepts a library before its runtime.
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
}

}  // namespace qvk::test

#define QVK_REQUIRE_FAKETIME()                                                                        \
  do {                                                                                                \
    if (::qvk::test::faketime_library().empty())                                                      \
      GTEST_SKIP() << "libfaketime not found (Debian package libfaketime): the clock can't be stepped"; \
  } while (0)
