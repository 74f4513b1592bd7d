// secs: the wall clock in whole seconds since 1970-01-01 00:00:00 UTC.
#pragma once

namespace qvk {
int secs();
}  // namespace qvk
