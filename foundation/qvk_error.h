// qvk_error: the message reporter of qvk and qvkdefine.  Every warning,
// error, fatal stop and notice is drawn by serror as a framed box headed by
// the level word and the reporting routine; level 2 ends the program.  The
// fatal path goes through qvk_stop, which flushes and closes every report
// file registered here first (a report_stream is put in place whole), so
// qvk.out keeps everything written so far.  A file that cannot be written
// ends the program through write_failed: one line on standard error, and a
// report_stream is dropped, so the report of an earlier run stays.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/qvk_stdio.h"

namespace qvk {

// Levels: 0 warning, 1 error that continues, 2 fatal (exit status 1),
// 3 error and 4 message that wait for return, anything else (-1) a notice.
// `out` absent: standard output.  Notices of cut texts and the wait prompt
// always go to standard output.  A fatal box on standard output is said
// on standard error as well, in one line (say_fatal: its rows joined by
// blanks); one drawn into a report file is announced by one line on
// standard error that says the run stopped and in which file the reason
// stands.  So a batch job that keeps only standard error never meets a
// silent exit status 1.
void serror(std::string_view routine, int level, std::string_view message, std::ostream* out = nullptr);

// The one line of a fatal stop on standard error, " <program>: <text>",
// said once: the first stop that names its reason (say_cannot_read before
// the box, the holder of the lock) is not named again by the box or the
// stop that follows.  Control characters of `text` (a newline or a tab in
// a path) are shown escaped (escaped_controls), so the line stays one.
void say_fatal(std::string_view text);
// The name of the running program ("qvk", "qvkdefine", "qvkdc"), for the
// lines on standard error and the marks of its scratch directories.
std::string_view program_name();
// `text` with every control character shown as an escape: "\n", "\t",
// "\r", the others (and DEL) as "\xNN"; a backslash stays as it is.
std::string escaped_controls(std::string_view text);
// The same for a fixed text of the system, written as it stands (" MIRACLE ").
void say_fatal_as_is(std::string_view text);
// The rows of a box's message ("##" between them) in one line, joined by blanks.
std::string message_line(std::string_view message);

// A fatal stop whose message stands on standard output without a box:
// say_fatal(text), then the end with exit status 1.
[[noreturn]] void fatal_stop(std::string_view text);

// Ends the program: flushes standard output and error and every registered
// report stream (closing the file streams, committing a report_stream),
// then exits with `status` (1 when a report could not be put in place).
// A status other than 0 with nothing said on standard error yet gets the
// line " <program>: the run stopped with an error; the reason is given on
// standard output".
[[noreturn]] void qvk_stop(int status);

// A file of the program could not be written (a full disk, a missing
// directory, ...): the line " <program>: cannot write <file>: <reason>" on
// standard error, then the end with exit status 1.  A registered
// report_stream is dropped, not committed (the old report stays); other
// report streams are flushed and closed as by qvk_stop.  `error`: an errno
// value, its text is the reason.
[[noreturn]] void write_failed(std::string_view file, int error);
[[noreturn]] void write_failed(std::string_view file, std::string_view reason);

// A file that cannot be read (no permission, a directory, a loop of links,
// missing): the line " <program>: cannot read <file>: <reason>" on standard
// error (say_fatal), for the caller that then stops with its own box.
void say_cannot_read(std::string_view file, int error);
// A file that is there but cannot be read: say_cannot_read, the fatal box
// of `routine` "Cannot read file: <file>" with the reason, and the stop.
[[noreturn]] void stop_cannot_read(std::string_view routine, std::string_view file, int error);

// The handler of qvk and qvkdefine for a standard stream that fails: lost
// standard output (a reader that has gone, a full device) ends the program
// as a file that cannot be written does (write_failed: reports dropped,
// temporary files removed, exit status 1, the line on standard error); lost
// standard error only makes the exit status 1 (qvk_stop, and
// finish_standard_streams at a normal end).
void stop_on_stream_failure(std_stream s, int err);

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

// A report that replaces its file only when it is complete: written to a
// temporary file beside it (in pieces of 64 kB, whatever the stream's
// flushes) and renamed over the old one by commit().  A write that fails
// ends the program at once through write_failed, naming the file; a stream
// that is never committed leaves the old file as it was.  Registered with
// register_report, it is committed by a fatal stop (its box included) and
// dropped by write_failed.
class report_stream : public std::ostream {
 public:
  report_stream();
  ~report_stream() override;
  report_stream(const report_stream&) = delete;
  report_stream& operator=(const report_stream&) = delete;
  // Starts the temporary file for `name`; false (errno set) when it cannot be made.
  bool open(std::string_view name);
  bool is_open() const;
  // Puts the report in place; false (errno set, the old file untouched) on failure.
  bool commit();
  void discard();  // drops what was written; the old file stays
  const std::string& name() const { return name_; }

 private:
  class buffer;
  std::unique_ptr<buffer> buf_;
  std::string name_;
};

}  // namespace qvk
