// dc_units: the output units of qvkdc.  6 is standard output; 41 is the
// master log "fort.41" in the working directory, created (or emptied) by the
// first line written to it; 43 is the slave log, whose lines are held until
// the slave opens its log file (open_unit) and go to standard error when the
// process ends first.  Every write, flush and close of a unit's file is
// checked (file_unwritten below).  Any other unit is a file "fort.<n>" created by its
// first line.  logu() is the process log (unit flags.logunit).  Tests can
// put a stream of their own in place of any unit.
#pragma once

#include <ostream>
#include <string>

#include "foundation/qvk_stdio.h"

namespace qvk::dc {

std::ostream& unit(int u);
std::ostream& logu();

// Writes from now on go to `file` (created, or emptied when it exists);
// lines held for the unit come first.  False when the file cannot be made.
bool open_unit(int u, const std::string& file);
// The same with a file already made and open for writing (descriptor fd,
// taken over by the unit; `file` its name for messages).
bool open_unit_fd(int u, int fd, const std::string& file);
void close_unit(int u);
void flush_units();   // every unit that has a file or a stream
void close_units();   // flush, close every file; held lines go to standard error

// `os` replaces unit u until set_unit(u, nullptr) (tests).
void set_unit(int u, std::ostream* os);

// Files of the process that could not be written whole: a unit's file (a
// log that fails takes no more lines) or the master's status table.  A
// slave ends through errex with the file and the reason (its step fails
// with them); the master says so once per file on standard output and goes
// on, and ends with exit status 1 naming the first such file.
struct write_trouble {
  std::string file, reason;  // the first file that failed; empty while none
};
void file_unwritten(const std::string& file, int err);
const write_trouble& unwritten();

// The handler of qvkdc for a standard stream that fails (a reader that has
// gone, a full device; see start_standard_streams).  The master's progress
// lines are not the run's record: the run goes on, the loss is said once in
// the master's log, and the run ends with exit status 1 naming the stream,
// as for a log that cannot be written.  A slave's streams are the daemon's:
// a slave goes on without a word.
void standard_stream_lost(std_stream s, int err);

}  // namespace qvk::dc
