// master_nodes: the node list of the master.  rduse reads USE_NODES (lines
// "node NAME PROCESSES [LOADFACTOR]") at start and whenever the list is
// renewed, makes the task records still missing (state wait, started later
// by spawn) and sets the load limits (150 x factor; also for a host whose
// node record is made later).  A task the operator shut (done) keeps its
// place: only lost and failed slaves are replaced.  After every accepted
// result the scheduler runs updvm with the UPDATE option: idle slaves on
// busy nodes get no new work (903, never in place of the operator's pending
// SHUT or TERM), and the node list is renewed (choose_nodes, then rduse).
// Node names compare exactly.
#pragma once

#include <string_view>

#include "control/qvk_control.h"

namespace qvk::dc {

constexpr int max_tasks = max_dc_processes;  // slave processes of one run (1000; qvkdefine keeps to it)

// False when USE_NODES does not exist, holds no node line, or a line was
// refused: a node name that is no host name (letters, digits, ".", "_", "-",
// not "-" first), a process count or load factor that is not a whole number
// from 0 to max_tasks, or more processes than max_tasks in all.  A refused
// line names the file and its line on standard output and in the log and
// makes no task; rduse_refused() counts the lines the last rduse refused.
bool rduse();
int rduse_refused();
void updvm(int opt);

// The node record of a task's node (found by name from ints.nodehead); 0 when there is none.
int node_record(int task);

// Operator commands used here.  cmd_remove: "" marks every task in state
// dead, unf or pvme removed (-9, reusable); a task number only that task.
// cmd_spawn: a node name makes one more task record there (a name that
// USE_NODES would refuse is refused with a message); "" runs choose_nodes
// (with CHOOSENOPT's words) and re-reads USE_NODES, unless choose_nodes
// had to be stopped at choose_nodes_limit (its USE_NODES may be half
// written: the task records stay as they are, and a line says so).
constexpr double choose_nodes_limit = 300;  // [s]
void cmd_remove(std::string_view text);
void cmd_spawn(std::string_view node);

}  // namespace qvk::dc
