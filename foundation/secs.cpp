// secs: the wall clock in whole seconds since the epoch.
#include "foundation/secs.h"

#include <chrono>

namespace qvk {

int secs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace qvk
