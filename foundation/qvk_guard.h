// qvk_guard: outside programs that must not outlive the program that runs
// them, and the scratch directories they work in.  run_guarded starts a
// program as the leader of a process group of its own (killed with this
// process), in a directory of the caller's choice, and waits for it while
// SIGTERM, SIGINT and SIGHUP (those this process was not started to
// ignore) are only noted; a stop signal ends the program's group (SIGTERM,
// SIGKILL after a short wait) and is handed back to the caller, who says
// what was stopped and ends by it (end_by_signal).  scratch_dir is a
// directory of the program's own beside the user's files, made
// exclusively (never through a link) and removed with all it holds at
// every end: its scope, exit, and end_by_signal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// How a guarded program's standard error is handled.
enum class guarded_errors { inherit, quiet, capture };

struct guarded_run {
  int status = 127;    // exit status, 128 + signal when killed, 127 when it could not be started
  int stopped_by = 0;  // the stop signal that came while it ran (0: none); then status is meaningless
  std::string errors;  // what it said on standard error, with guarded_errors::capture
};

// Runs argv[0] (found on PATH, or a path) in `dir` ("" the working
// directory) and waits for it as described above.  Whatever the program
// left running in its group when it ended is ended too.
guarded_run run_guarded(const std::vector<std::string>& argv, const std::string& dir = {},
                        guarded_errors errors = guarded_errors::inherit);

// The end of the program by the stop signal `sig` that run_guarded handed
// back: every live scratch_dir removed, the temporary files of the atomic
// writer too, standard output flushed, `line` (one line, without its
// newline) on standard error, then the signal's own end, so that a shell
// sees how the program ended.
[[noreturn]] void end_by_signal(int sig, std::string_view line);

// "SIGTERM", "SIGINT", ...
std::string signal_name(int sig);

class stop_catcher;

// While it lives, SIGTERM, SIGINT and SIGHUP (those not ignored at start)
// are only noted, also before and after the programs run_guarded runs
// inside it; when it goes, a signal noted meanwhile ends the program
// (end_by_signal) with the line `line` makes of the signal's name.  For a
// step whose scratch files must go on every end.
class stop_guard {
 public:
  explicit stop_guard(std::function<std::string(const std::string& signal)> line);
  ~stop_guard();
  stop_guard(const stop_guard&) = delete;
  stop_guard& operator=(const stop_guard&) = delete;
  bool stopped() const;  // a stop signal has been noted

 private:
  std::function<std::string(const std::string&)> line_;
  std::unique_ptr<stop_catcher> catcher_;
};

// A directory of the program's own in `parent`: `prefix` followed by six
// characters mkdtemp chooses, with the mark scratch_mark written into it
// before anything else (the directory's name, the program, its process id
// and a random token), so that a later run can tell it from a user's
// directory of that name.  path() is empty when none could be made, mark
// included (errno then says why; nothing is left).  Removed, with all it
// holds, when the object goes, at exit and by end_by_signal; a link or
// anything but that directory at its name is never followed.
class scratch_dir {
 public:
  scratch_dir(const std::string& parent, std::string_view prefix);
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  // `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Removes it now (true: gone, or there was none).
  bool remove();

 private:
  std::string path_;
};

inline constexpr std::string_view scratch_mark = ".qvk-scratch-mark";

// The directories `prefix`XXXXXX in `parent` that a program killed
// outright (SIGKILL, a crash) left behind are removed; the caller holds
// the run directory's lock, so none of them belongs to a program still at
// work.  A directory is removed only when its mark shows it to be a
// scratch_dir of that name (a regular file, read without following a
// link, that names the directory); the removal never follows a link and
// leaves the directory's name alone when something else took it
// meanwhile.  A directory of that name without the mark (a user's) stays
// as it is and is named in `kept`; what is no directory is not looked at.
// The removal stays on the directory's own file system: a directory inside
// where another one is mounted is not entered and stays, and the leftover
// with it, named in `unfinished` with what stayed (so is one whose removal
// failed otherwise).
struct scratch_left {
  std::string name;  // the leftover, in `parent`
  std::string left;  // the first entry that stayed, from `parent` (".qvk-based.Ab12Cd/mnt")
  std::string why;   // "a file system is mounted there", or the system's reason
  int others = 0;    // entries that stayed besides it
};
struct leftover_scratch {
  std::vector<std::string> removed, kept;  // the names, in `parent`
  std::vector<scratch_left> unfinished;
};
leftover_scratch remove_leftover_scratch(const std::string& parent, std::string_view prefix);
// The lines `program` prints on standard output of what it did with the
// leftovers of the scratch directories it makes for `tool`, one per
// directory: " qvk: removed .qvk-based.Ab12Cd, the directory of based left
// by a run that was stopped", " qvk: left <name> as it is: it holds no mark
// of a directory that qvk made for based", " qvk: could not remove all of
// <name>: left <name>/mnt (a file system is mounted there)".
std::string leftover_lines(const leftover_scratch& r, std::string_view program, std::string_view tool);

}  // namespace qvk
