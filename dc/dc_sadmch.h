// dc_sadmch: the master's records of slave tasks and of the hosts of the
// virtual machine.  A record is the data area of a 38-word pool block named
// "sadmch" on one of two chains (ints.taskhead, ints.nodehead); its
// location p is the integer pool location and field f is is(p + f).
// Creation, searches (each returns the record, 0 when there is none), text
// fields and a dump.  A task's state and pending command are typed values;
// its state changes only through set_state, which checks the change
// against the task's life cycle and logs it.  The scheduler, the message
// pump, the node list and the status table work on the fields below.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qvk::dc {

namespace sadm {
constexpr int next = 0;   // next record of the chain, 0 at the end
// Times [s] on the master's monotonic clock (mono_secs), never the date.
constexpr int time = 1;   // hand-out time of the current step [s], 0 when none
constexpr int tmsg = 2;   // time of the last notification [s], 0 when none
constexpr int tid = 3;    // task: PVM task id; node: position in the machine (1 the master's host)
constexpr int tpid = 4;   // process id of the program running on the slave, 0 when none
constexpr int stat = 5;   // status number of the status table
constexpr int ndone = 6;  // node: results accepted
constexpr int nodf = 7;   // task state (below)
constexpr int stpa = 8;   // step handed out, 0 when none
constexpr int stpb = 9;   // stays 0
constexpr int jobno = 10; // record number
constexpr int cmd = 11;   // pending command: 0, 901 shut, 902 term, 903 vbsy
constexpr int last = 13;  // duration of the last step [s]
constexpr int mxlo = 14;  // load limit, 150 * load factor
constexpr int load = 15;  // 100 * load average
constexpr int name = 16;  // node name, 40 characters (10 words)
constexpr int tag = 26;   // 8 characters (2 words)
constexpr int pmsg = 28;  // last message, 40 characters (10 words)
constexpr int words = 38;
}  // namespace sadm

// Task states (field nodf, these numbers) with the status table's word:
//   wait  made from the node list, slave not yet started
//   unf   start begun, or the slave did not report ready
//   pvme  its node could not be added to the virtual machine
//   rdy   slave ready and idle          run   a step has been handed out
//   chk   a result under test (within one result's handling)
//   nans  silent too long (within one pass of the pump)
//   dead  taken out with a non-zero reason   done  taken out with reason 0
//   removed: the record is free for reuse (not listed)
enum class task_state : int { wait = 3, rdy = 2, run = 1, dead = -1, nans = -3, unf = -4, chk = -5, pvme = -6,
                              done = -8, removed = -9 };
// Pending commands (field cmd): none, shut (leave after the current step),
// term (leave now, the program killed), vbsy (node too busy: no new step).
enum class pending : int { none = 0, shut = 901, term = 902, vbsy = 903 };

int& sw(int rec, int field);  // field of a record

task_state state_of(int rec);
pending command_of(int rec);
void set_command(int rec, pending c);
// The only change of a task's state: allowed are the changes of the life
// cycle (wait -> unf -> rdy | unf | pvme, rdy -> run -> chk | nans,
// chk -> rdy, any -> dead | done, wait | unf | pvme | dead | done -> removed,
// removed -> wait); each is logged in the master log with `why`.  Any other
// change is a fault of the master and ends it.
void set_state(int rec, task_state to, std::string_view why);
std::string state_word(task_state s);  // the status table's word, 4 characters
// Taken out of work (dead or done), or never in it (removed).
bool out_of_work(task_state s);

// Appends a record to the chain whose head is `head` (or reuses a removed
// one there, keeping its number) in state wait; the record.
int sadmch_new(int& head, std::string_view name, std::string_view tag);
int sadmch_fname(int start, std::string_view name);  // from the record at `start` along next; 0 none
int sadmch_fnum(int number);                         // task chain, by jobno; 0 none
int sadmch_ftid(int tid);                            // task chain, by tid (> 0); 0 none
std::string sadmch_gname(int rec, std::size_t len = 40);  // name, blank-padded to len
std::string sadmch_gpmsg(int rec, std::size_t len = 40);  // pmsg, control characters as blanks
void sadmch_spmsg(int rec, std::string_view text);
void sadmch_sname(int rec, std::string_view text);
std::string sadmch_gtag(int rec);
void sadmch_dmp(std::ostream& os, int rec);

// The load limit (150 x factor) that the node list gives a host, kept by
// host name from every reading of USE_NODES, so that a node record made
// later (a host that joins the machine when its first slave is started)
// takes its line's limit as well; listed_limit is 0 for a host that no line
// has named.
void set_listed_limit(std::string_view name, int limit);
int listed_limit(std::string_view name);

void sadmch_reset();  // the record counter back to 0, no listed limits (tests)

}  // namespace qvk::dc
