// qvk_prepdc: the job files of the distributed driver, the last step of every
// qvkdefine run.  prepdc has the outside script choose_nodes select the
// nodes (USE_NODES), takes their count from its "# chosen" line, makes the
// MPI machine file MACHINES and the start script mpi.sub, has mkdcinput write
// DCINPUT and appends "CRAP_OK yes" and the CHOOSENOPT line to it.  The
// scripts are found on PATH and run with an argument vector (the options
// split at blanks into separate words); every file operation is in-process.
// choose_nodes runs in a scratch directory of qvkdefine's own: a list it
// wrote there replaces USE_NODES or MACHINES only when it succeeded, so a
// missing or failing choose_nodes leaves those files (written by hand, or
// by an earlier run) as they are.  A job file that a missing or failing
// script could not make is named at the end of the run
// (job_files_missing), which then ends with status 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// First thing of a run, before anything is changed: a job file where
// qvkdefine or its scripts would wait for ever ends the program naming it
// (one line on standard error, exit status 1).  That is a named pipe
// (links followed) at USE_NODES, MACHINES or mpi.sub, which are written
// (an open for writing waits until something reads the pipe), and a
// DCINPUT that is there but no regular file, which is read now and appended
// to at the end.  A device under these names stays acceptable: it is
// written into in place.
void refuse_waiting_job_files();

// crap_ok: settings outside what qvkdc accepts by default; options: the
// options of choose_nodes (choosenopt of ctrl; blank: none).  Returns the
// job files it could not make (none: every one was made).
[[nodiscard]] std::vector<std::string> prepdc(bool crap_ok, std::string_view options);

// The closing error box for the job files prepdc could not make: their
// names, where the README shows how to write them by hand, and, with
// crap_ok and DCINPUT among them, the line "CRAP_OK yes" it needs; what
// became of them: those that stood in the directory before prepdc and are
// as they were (kept), what a failing script left or removed, a DCINPUT
// that holds only the lines qvkdefine adds; and the one line on standard
// error (say_fatal) that names the files, the first site script of the
// last prepdc that was missing or failed, and how (with the limits of the
// machine it ran under), and what became of the files.
void job_files_missing(const std::vector<std::string>& files, bool crap_ok);

// Why the options of choose_nodes cannot be passed on ("" when they can): a
// word of digits is a node or process count, which must be a whole number
// from 0 to 1000 as the counts of USE_NODES are.
std::string choosenopt_refusal(std::string_view options);

// The number of chosen nodes in the node list `file`: the integer between
// the first "with" and the first "proc" of the first line holding
// "# chosen".  False (n unchanged) when the file, such a line or the number
// is missing.
bool chosen_nodes(const std::string& file, int& n);

}  // namespace qvk
