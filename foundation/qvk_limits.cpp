// The resource limits of the process, named.
#include "foundation/qvk_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace qvk {

namespace {

// The soft limit of `resource`, or RLIM_INFINITY.
rlim_t soft(int resource) {
  // A failed getrlimit counts as no limit, so the texts below then name nothing rather than a
  // wrong number.
  rlimit r{};
  if (::getrlimit(resource, &r) != 0) return RLIM_INFINITY;
  return r.rlim_cur;
}

}  // namespace

// Adding 2^20 - 1 before the shift rounds any part of a megabyte up: 1 byte gives "1 MB", 1048576
// gives "1 MB" and 1048577 gives "2 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

bool memory_limited() { return soft(RLIMIT_AS) != RLIM_INFINITY || soft(RLIMIT_DATA) != RLIM_INFINITY; }

// With effective user id 0, a finite RLIMIT_NPROC is not counted as a limit.
bool process_limited() { return soft(RLIMIT_NPROC) != RLIM_INFINITY && ::geteuid() != 0; }

std::string memory_limit_text() {
  const rlim_t as = soft(RLIMIT_AS), data = soft(RLIMIT_DATA);
  if (as == RLIM_INFINITY && data == RLIM_INFINITY) return {};
  // RLIM_INFINITY compares above any finite value, so with only the data limit set this names it;
  // with both set the smaller is named, and a tie names the address-space limit.
  if (data < as) return "the data-segment limit of " + megabytes(data) + " (ulimit -d)";
  return "the address-space limit of " + megabytes(as) + " (ulimit -v)";
}

std::string process_limit_text() {
  if (!process_limited()) return {};
  return "the process limit of " + std::to_string(soft(RLIMIT_NPROC)) + " (ulimit -u)";
}

std::string descriptor_limit_text() {
  const rlim_t n = soft(RLIMIT_NOFILE);
  if (n == RLIM_INFINITY || n >= 1024) return {};
  return "the file-descriptor limit of " + std::to_string(n) + " (ulimit -n)";
}

std::string limits_in_force() {
  std::string text;
  const std::string all[] = {memory_limit_text(), process_limit_text(), descriptor_limit_text()};
  int left = 0;
  // The texts are counted first so that each knows how many follow: three give "a, b and c", two
  // give "a and b", one stands alone.
  for (const std::string& l : all) left += !l.empty();
  for (const std::string& l : all) {
    if (l.empty()) continue;
    --left;
    text += l + (left == 0 ? "" : left == 1 ? " and " : ", ");
  }
  return text;
}

std::size_t address_space_in_use() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const int n = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  // The first field of statm is the program's size in pages, turned into bytes with the page size;
  // an unreadable field gives 0.
  return n == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace qvk
