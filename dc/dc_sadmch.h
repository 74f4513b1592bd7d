// dc_sadmch: the master's records of slave tasks and of the hosts of the
// virtual machine.  A record is the data area of a 38-word pool block named
// "sadmch" on one of two chains (ints.taskhead, ints.nodehead); its
// location p is the integer pool location and field f is is(p + f).
// Creation, searches (result in ints.found, 0 when none), text fields and a
// dump.  The scheduler, the message pump, the node list and the status
// table work on the fields below.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qvk::dc {

namespace sadm {
constexpr int next = 0;   // next record of the chain, 0 at the end
constexpr int time = 1;   // hand-out time of the current step [s], 0 when none
constexpr int tmsg = 2;   // time of the last notification [s]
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

// Task states (nodf).
constexpr int st_wait = 3, st_rdy = 2, st_run = 1, st_dead = -1, st_nans = -3, st_unf = -4, st_chk = -5,
              st_pvme = -6, st_done = -8, st_removed = -9;
// Pending commands (cmd).
constexpr int cmd_shut = 901, cmd_term = 902, cmd_vbsy = 903;

int& sw(int rec, int field);  // field of a record

// Appends a record to the chain whose head is `head` (or reuses one in state
// -9 there, keeping its number); state wait; ints.found := the record.
void sadmch_new(int& head, std::string_view name, std::string_view tag);
void sadmch_fname(int start, std::string_view name);  // from the record at `start` along next
void sadmch_fnum(int number);                         // task chain, by jobno
void sadmch_ftid(int tid);                            // task chain, by tid
std::string sadmch_gname(int rec, std::size_t len = 40);  // name, blank-padded to len
std::string sadmch_gpmsg(int rec, std::size_t len = 40);  // pmsg, control characters as blanks
void sadmch_spmsg(int rec, std::string_view text);
void sadmch_sname(int rec, std::string_view text);
std::string sadmch_gtag(int rec);
void sadmch_dmp(std::ostream& os, int rec);

void sadmch_reset();  // the record counter back to 0 (tests)

}  // namespace qvk::dc
