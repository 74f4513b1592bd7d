// qvk_error: the message reporter of qvk and qvkdefine.  Every warning,
// error, fatal stop and notice is drawn by serror as a framed box headed by
// the level word and the reporting routine; level 2 ends the program.  The
// fatal path goes through qvk_stop, which flushes and closes every report
// file registered here first, so qvk.out keeps everything written so far.
#pragma once

#include <ostream>
#include <string_view>

namespace qvk {

// Levels: 0 warning, 1 error that continues, 2 fatal (exit status 1),
// 3 error and 4 message that wait for return, anything else (-1) a notice.
// `out` absent: standard output.  Notices of cut texts and the wait prompt
// always go to standard output.
void serror(std::string_view routine, int level, std::string_view message, std::ostream* out = nullptr);

// Ends the program: flushes standard output and error and every registered
// report stream (closing the file streams), then exits with `status`.
[[noreturn]] void qvk_stop(int status);

// Report files that must survive a fatal stop (qvk.out, logs).  A stream
// registered here must be unregistered before it is destroyed.
void register_report(std::ostream* os);
void unregister_report(std::ostream* os);

}  // namespace qvk
