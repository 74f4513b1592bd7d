// secs and mono_secs: the wall clock and the monotonic clock in whole seconds.
#include "foundation/secs.h"

#include <chrono>

namespace qvk {

std::int64_t secs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

std::int64_t mono_secs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

}  // namespace qvk
