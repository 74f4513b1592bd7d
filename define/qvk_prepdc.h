// qvk_prepdc: the job files of the distributed driver, the last step of every
// qvkdefine run.  prepdc has the outside script choose_nodes select the
// nodes (USE_NODES), takes their count from its "# chosen" line, makes the
// MPI machine file MACHINES and the start script mpi.sub, has mkdcinput write
// DCINPUT and appends "CRAP_OK yes" and the CHOOSENOPT line to it.  The
// scripts are found on PATH and run with an argument vector (the options
// split at blanks into separate words); every file operation is in-process.
#pragma once

#include <string>
#include <string_view>

namespace qvk {

// crap_ok: settings outside what qvkdc accepts by default; options: the
// options of choose_nodes (choosenopt of ctrl; blank: none).
void prepdc(bool crap_ok, std::string_view options);

// The number of chosen nodes in the node list `file`: the integer between
// the first "with" and the first "proc" of the first line holding
// "# chosen".  False (n unchanged) when the file, such a line or the number
// is missing.
bool chosen_nodes(const std::string& file, int& n);

}  // namespace qvk
