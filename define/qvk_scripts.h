// qvk_scripts: the site scripts of qvkdefine (choose_nodes, mkdcinput), run
// by prepdc so that none of them outlives qvkdefine.  Each runs as the
// leader of a process group of its own; while it runs, SIGTERM, SIGINT and
// SIGHUP (those qvkdefine was not started to ignore) are noted by a handler
// and awaited beside the script's end.  A stop signal ends the script's group
// (SIGTERM, SIGKILL after a short wait), reaps the script, removes the
// scratch directory it ran in (qvk_guard), says on standard error what was
// stopped and that the preparation did not finish, and ends qvkdefine by
// that signal.  Members of the group still alive after the
// script ended (its background jobs) are ended the same way, so nothing it
// started writes into the directory later.  A qvkdefine killed outright
// takes the script (its group's leader) with it: the leader is started with
// SIGKILL as its parent-death signal.
#pragma once

#include <string>
#include <vector>

namespace qvk {

// Runs argv[0] (found on PATH) with its arguments in the directory `dir`
// ("" the working directory) and waits for it; its exit status, 128 +
// signal when it was killed, 127 when it could not be started.
int run_site_script(const std::vector<std::string>& argv, const std::string& dir = {});
// The same with the script's standard error discarded (/dev/null).
int run_site_script_quiet(const std::vector<std::string>& argv);

// What became of the site script `script` that ended with `status` (as
// run_site_script gives it, not 0), for a line on standard error: "<script>
// was not found on PATH", "<script> could not be run", "<script> was killed
// by SIGSEGV", "<script> failed (exit status 3)".
std::string script_failure(const std::string& script, int status);

}  // namespace qvk
