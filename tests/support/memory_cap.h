// A memory cap for the child of a death test (or a harness started for one
// input): the address space of the process is held to what it already uses
// plus a margin, so a reader that sizes an array from a damaged count fails
// at once with std::bad_alloc instead of taking the machine's memory, and
// the test sees that failure.  A build with AddressSanitizer reserves
// terabytes of address space for its shadow memory and cannot run under
// such a cap: there the call does nothing, and the release suite holds it.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace qvk::test {

#if defined(QVK_TEST_ASAN)
// set by the build: plain test code linked with the sanitizers' runtime
#elif defined(__SANITIZE_ADDRESS__)
#define QVK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVK_TEST_ASAN 1
#endif
#endif

// Bytes of address space the process maps now (/proc/self/statm); 0 when unknown.
inline std::size_t mapped_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0;
  if (!(in >> pages)) return 0;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Caps the address space at what is mapped now plus `margin` bytes (1 GiB
// by default: far above what a reader of a small fixture needs, far below
// an array sized from a count of many digits).
inline void cap_memory(std::size_t margin = std::size_t{1} << 30) {
#ifndef QVK_TEST_ASAN
  const std::size_t now = mapped_bytes();
  if (now == 0) return;
  const rlimit lim{static_cast<rlim_t>(now + margin), static_cast<rlim_t>(now + margin)};
  setrlimit(RLIMIT_AS, &lim);
#else
  (void)margin;
#endif
}

}  // namespace qvk::test
