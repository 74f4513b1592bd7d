// master_operator: the operator's side of a running master.  readcmd takes
// the file DC of MYDIR when it is a plain file (a link, a named pipe or a
// device is left in place and named once), renames it to a private name
// first (so a line still being written is not lost), reads at most mxcmd
// lines of dc_columns columns, runs each line once and removes it (a line
// it does not understand, an unknown order or an argument that does not fit
// it, changes nothing and is named on the screen and in the log);
// trace_stat rewrites the status table TMPdcstat (77 columns per task).
// The scheduler calls both once per task record and pass.
#pragma once

#include <string>
#include <string_view>

#include "dc/dc_sadmch.h"

namespace qvk::dc {

constexpr int mxcmd = 100;              // lines of DC that are run
constexpr std::size_t dc_columns = 255;  // columns of a DC line that are read
constexpr std::size_t dc_bytes = 1 << 20;  // bytes of DC read in one pass

void readcmd();
// Pending command `code` (shut, term, none: clear) for the tasks that
// `sel` names: blank all, a number the task with that jobno, else every
// task on the node of that name.
void cmd_gcmd(pending code, std::string_view sel);

// The status table's line of one task record (77 columns, no newline);
// `number` is its running number.
std::string stat_line(int task, int number);
void trace_stat();

}  // namespace qvk::dc
