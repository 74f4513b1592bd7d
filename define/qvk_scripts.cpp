// The site scripts of qvkdefine, each in a process group of its own that
// ends with qvkdefine.
#include "define/qvk_scripts.h"

#include <signal.h>
#include <string.h>

#include "control/qvk_prepared.h"
#include "foundation/qvk_guard.h"
#include "foundation/qvk_process.h"

namespace qvk {

namespace {

// Returns the script's status only when run_guarded reports no stop signal; otherwise
// end_by_signal is given that signal and a line naming argv[0], or "a site script" for an empty
// argv.
int run(const std::vector<std::string>& argv, const std::string& dir, bool quiet) {
  const guarded_run r = run_guarded(argv, dir, quiet ? guarded_errors::quiet : guarded_errors::inherit);
  if (r.stopped_by != 0)
    end_by_signal(r.stopped_by, " qvkdefine: stopped by " + signal_name(r.stopped_by) + " while " +
                                    (argv.empty() ? std::string("a site script") : argv[0]) + " ran; " +
                                    unfinished_refusal());
  return r.status;
}

}  // namespace

int run_site_script(const std::vector<std::string>& argv, const std::string& dir) { return run(argv, dir, false); }

int run_site_script_quiet(const std::vector<std::string>& argv) { return run(argv, {}, true); }

std::string script_failure(const std::string& script, int status) {
  // Status 127 is split by whether program_path finds the script: empty means it is not on PATH,
  // otherwise it was found but could not be run.
  if (status == 127) return script + (program_path(script).empty() ? " was not found on PATH" : " could not be run");
  // A status from 129 to 128 + NSIG - 1 is taken as 128 + signal: 139 gives signal 11, named by
  // its abbreviation, or by its number when sigabbrev_np has none.
  if (status > 128 && status < 128 + NSIG) {
    const char* abbrev = sigabbrev_np(status - 128);
    return script + " was killed by SIG" + (abbrev != nullptr ? abbrev : std::to_string(status - 128));
  }
  return script + " failed (exit status " + std::to_string(status) + ")";
}

}  // namespace qvk
