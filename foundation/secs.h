// secs: the wall clock in whole seconds since 1970-01-01 00:00:00 UTC, in
// 64 bits (past 2038).  It may be set forward or back while a program runs
// (NTP, a virtual machine resumed), so it serves only a date or a name.
// mono_secs: whole seconds on the monotonic clock, which no setting of the
// date moves; every duration is the difference of two of its readings.
#pragma once

#include <cstdint>

namespace qvk {
std::int64_t secs();
std::int64_t mono_secs();
}  // namespace qvk
