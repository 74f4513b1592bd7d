// dc_fsystem: every outside program of qvkdc runs here.  A command is an
// argument vector (no shell: a path with blanks, ";" or "$( )" is one
// literal word), with an optional working directory and an optional file
// for its standard output, both set up in the child.  The child leads a
// process group of its own and dies with the process that started it.
// fsystem tells the master when a program starts and ends (notifications 1
// and 2) and, while it waits (polling the child), runs the progress probe
// every 10 s: the load average (3), the CPU time of the program (4) and the
// archive copies of registered growing files under a copy token (6), which
// run beside the program and are waited for, at the latest, when the step
// ends (end_copies).  After the first command the probe also runs from a
// slave's waits for its master (probe_tick), so an idle slave keeps
// reporting its load; nothing runs in a signal handler.  xeq logs each
// command as "xeq[status] <command text>"; the xeq_* file operations work
// in-process and log the command text they stand for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

struct cmd_rec {
  std::vector<std::string> argv;  // program (searched in PATH without "/") and its words
  std::string dir;                // working directory of the child; empty: the process's own
  std::string out;                // standard output into this file (relative to dir); empty: inherited
  std::string in = {};            // standard input from this file (relative to dir); empty: inherited
  double limit = 0;               // [s] longest wait (0: none); a command still running then is stopped
  double stall = 0;               // [s] a command that has read nothing of its own for this long is ended (0: never)
  std::string* err = nullptr;     // when set: the command's standard error is kept here (its last 4 KB), not passed on
  double connect = 0;             // [s] the stall rule applies only this long after the start (its connection's allowance)
};

// fsystem's status of a command stopped at its limit (its process group
// ended: SIGTERM, then SIGKILL); the log says so.
constexpr int stopped_at_limit = -2;

// "cd DIR;PROGRAM WORDS <IN >OUT", the text that logs and notifications show.
std::string cmd_text(const cmd_rec& c);

// Runs the command and waits: the raw wait status (0 success, exit code
// * 256, 127 * 256 when the program is not found, 126 * 256 when it is there
// but cannot be run, as a shell says), -1 when no child
// could be made or the wait failed, stopped_at_limit when it outlived its
// limit.  A command with a stall time (a copy or fetch) is looked at once a
// second: one whose own reads (read_count) have not grown for that long is
// ended (its process group stopped) with a log line that says the slave
// ended it (whatever the program then returned: scp catches SIGTERM and
// exits 1), and its wait status returned.  The rule applies only once the
// command has run for its `connect` allowance: a login that keeps silent
// (slow name service, a busy host) is no stalled transfer, and a host that
// never answers is ended at the allowance's end.
int fsystem(const cmd_rec& c);
int xeq(const cmd_rec& c);
int tmpxeq(cmd_rec c);  // in the scratch directory chars.tmpdir

// In-process file operations with the log line of the command they replace
// ("cp a b", "mv a b", "mkdir d", "rm [-r|-f|-rf] p", "test -d d"); status 0 or 256.
// A forced remove ("-f") of a path that does not exist succeeds.
int xeq_copy(const std::string& from, const std::string& to);  // `to` may be a directory
int xeq_move(const std::string& from, const std::string& to);  // a rename within one file system
int xeq_mkdir(const std::string& dir);
int xeq_remove(const std::string& path, bool recursive, bool force = false);
int xeq_testdir(const std::string& dir);
// The in-process copy of the archive's files (archive copies, fetches): `to`
// takes the copy only when it is whole (a temporary file beside it, renamed
// over it; a copy that fails removes it and leaves `to` as it was).  `sync`:
// the copy reaches the disk before it takes the name.  False with errno at
// the reason.
bool copy_whole(const std::string& from, const std::string& to, bool sync);

// A slave's own new entry in a root that others may write (a shared scratch
// or log root): made only where no entry of that name exists, and never
// through a link.  A name that exists (a link, a file, a directory,
// anyone's) is neither used nor written through: the next try is the name
// with a suffix "." and six random letters and digits, until a free one is
// made.  `directory`: mkdir (logged as "mkdir <name>", one line per try);
// else a file made with O_CREAT|O_EXCL|O_NOFOLLOW for writing, its
// descriptor in fd.  Modes are 0755 and 0666 less the umask.
struct new_entry_rec {
  std::string path;                // the entry made; empty when none (err: why)
  int fd = -1;                     // the file's descriptor
  int err = 0;                     // errno of the try that failed
  std::vector<std::string> taken;  // the names found taken, in order
  unsigned long long dev = 0, ino = 0;
};
new_entry_rec make_new_entry(const std::string& path, bool directory);
// Whether `path` still names the entry made (same file, itself, not a link to it).
bool same_entry(const std::string& path, const new_entry_rec& e);

// The bytes process pid has read so far by its own calls: rchar summed over
// its threads (/proc/<pid>/task/<tid>/io), never what the children it has
// reaped read; -1 when unknown.  A copy or fetch shows progress by it.
long long read_count(long pid);

// The probe: load, CPU time, archive copies.  Returns 0.
int chk_task(int pid);
void probe_tick();            // runs the probe when it is due
double probe_wait();          // seconds until it is due (large while no command has run)
void probe_interval(double seconds);  // 10 by default; the next probe from now (tests)

// Stops the command with process id pid (0: the most recent one, if it
// still runs, and every archive copy under way): SIGTERM to its process
// group, SIGKILL when the group has not ended within a few seconds.
void termpid(int pid);
// Whether the most recent command still runs (fsystem waits for it).
bool program_running();

// Registers file n (1 or 2) of `tmpdir` for archive copies into `arpath`
// as "<file>.<stepno>"; stepno <= 0 switches archiving off.
void archiving(std::string_view tmpdir, std::string_view file, std::string_view arpath, int stepno, int n);
// Copies the file when it changed (modification time or size) since its
// last copy and no copy of it is under way, under a copy token requested
// with identification pid.  A grant that has not come within
// token_probe_wait is taken later by the waits of the slave (one request at
// a time), which then start the copy.  An archive copy is in place under
// its name only when whole: a local one is copied in-process (copy_whole);
// a copy to another host (ARPATH HOST:PATH) goes with scp to a hidden
// part beside it (".<file>.<step>.part", one name per archive copy, so a
// copy that fails leaves at most that one part, which the next copy of the
// name replaces) and, once scp has succeeded, is renamed over its name on
// the archive host through the remote shell (PVM_RSH, else rsh).  Both run
// beside the program, each in a process group of its own that dies with
// the slave; the waits of the slave (fsystem, probe_tick) take their ends,
// give the token back and tell the status (notification 6, the text "scp
// <file> <archive copy>").  A copy that does not end in place says so in
// the log with its exit status or signal (" archive| <archive copy> left
// as it was (exit status 1); ...").
int archive(std::string_view file, int pid);
constexpr double token_probe_wait = 1.0;  // [s]
// Archive copies under way.
int archive_copies();
// The step's end: archiving off, a token request under way withdrawn (a
// grant that has come given back); the copies still under way are waited for
// (under the stop guard, the probe going on) while they move data: while
// the scp reads more of its file (read_count: not what other processes
// beside it or its reaped children read); one that has read nothing for
// `grace` seconds, or runs past copy_limit, is ended with a log line; every
// one gives its token back and tells its status, as a copy that ended by
// itself.  A fetch from the archive to another host is held to the same
// grace and limit (cmd_rec stall and limit).  Neither rule ends a copy or
// fetch within its connection's allowance (connect_allowance from the start
// of its scp, or of the remote shell of its rename): the grace counts only
// after it.  A copy ended so is logged as ended by the slave, not with the
// copy program's exit status (scp exits 1 on SIGTERM).
constexpr double copy_grace = 10.0;          // [s]
constexpr double copy_limit = 540.0;         // [s] below the master's 600 s silence limit
constexpr double connect_allowance = 60.0;   // [s] for a copy's login before its grace counts
void end_copies(double grace = copy_grace, double allowance = connect_allowance);

// The runner's state as at process start, stop_point's too (tests).
void fsystem_reset();

}  // namespace qvk::dc
