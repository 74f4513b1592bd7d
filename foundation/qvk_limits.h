// qvk_limits: the limits a shell or a batch system sets on a process
// (ulimit -v, -d, -u and -n; h_vmem), read with getrlimit, and the words that
// name them in the one line of a program that cannot go on under them.
// The linear algebra (qvk_lapack) keeps to one thread under a memory or
// process limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvk {

// RLIMIT_AS or RLIMIT_DATA is finite.
bool memory_limited();
// RLIMIT_NPROC is finite and holds for this process (root passes it).
bool process_limited();

// "the address-space limit of 256 MB (ulimit -v)", the data-segment limit
// (ulimit -d) when only that is set, the smaller of the two when both are;
// "" with neither.
std::string memory_limit_text();
// "the process limit of 40 (ulimit -u)"; "" when none holds.
std::string process_limit_text();
// "the file-descriptor limit of 16 (ulimit -n)" when RLIMIT_NOFILE lies
// below 1024, the usual soft limit of a Linux system (so one that a shell
// or a batch system lowered); "" otherwise.
std::string descriptor_limit_text();
// The limits in force, for a line on a failure they may have caused: the
// memory limit, the process limit and the file-descriptor limit, those
// that hold, joined by ", " and " and "; "" with none.
std::string limits_in_force();

// `bytes` in whole megabytes, rounded up: "197 MB".
std::string megabytes(std::uint64_t bytes);

// The bytes of address space the process has mapped now (VmSize); 0 when
// /proc cannot tell.
std::size_t address_space_in_use();

}  // namespace qvk
