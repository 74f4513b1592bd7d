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
// always go to standard output.  A fatal box drawn into a report file (not
// standard output) is announced by one line on standard error that says the
// run stopped and in which file the reason stands, so the user of a
// terminal never meets a silent exit status 1.
void serror(std::string_view routine, int level, std::string_view message, std::ostream* out = nullptr);

// Ends the program: flushes standard output and error and every registered
// report stream (closing the file streams), then exits with `status`.
[[noreturn]] void qvk_stop(int status);

#ifdef QVK_FUZZ_BUILD
// The fuzz build only (QVK_FUZZ_BUILD): every fatal stop of qvk, qvkdefine
// and qvkdc throws this instead of ending the process, so a fuzz target
// that calls a reader survives the reader's stop and goes on with the next
// input.  Nothing in the programs catches it.
struct fuzz_stop {
  int status;
};
#endif

// Report files that must survive a fatal stop (qvk.out, logs).  A stream
// registered here must be unregistered before it is destroyed.  `name`: the
// file's name, for the line on standard error after a fatal box.
void register_report(std::ostream* os, std::string_view name = {});
void unregister_report(std::ostream* os);

}  // namespace qvk
