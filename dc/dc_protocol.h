// dc_protocol: the typed messages between the qvkdc master and its slaves,
// built on dc_message.  All master-to-slave orders travel with tag 0 and are
// told apart by their order; the copy-token grant has a tag of its own so it
// is never taken for an order.  Every receive reports its real sender: the
// master takes notifications and stop messages only from its own live tasks
// (by msg_info.src, never by a tid in the payload), a slave takes orders
// only from its master, and exit notices of tasks come from the daemon.
//
// Start hand-shake:  M->S spawn strings 1-8 (pputstr), S->M ready reply
//                    (ready code, version, the reason of a failed fetch).
// Step cycle:        M->S iwhat 1 + step order; S->M notifications ...,
//                    step results, notification 5/9 "results sent".
// Finish:            M->S iwhat -1.   Slave stop: S->M stop message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dc/dc_message.h"

namespace qvk::dc {

constexpr int tag_data = 0;       // orders, spawn strings, ready reply, step results
constexpr int tag_shutdown = 3;   // shutdown request to a slave
constexpr int tag_stop = 4;       // stop message of a slave
constexpr int tag_notify = 5;     // notification of a slave
constexpr int tag_token = 6;      // copy-token grant
constexpr int tag_task_exit = 7;  // exit notice of a task, sent by the daemon
constexpr int version_400 = 400;  // version sent with the ready reply
constexpr int bad_msg = -12;      // PVM's PvmBadMsg: a message taken that does not unpack

// ---- single texts (spawn strings) -----------------------------------------------------
// A text of exactly n characters (blank-padded or cut) with tag 0; errors are
// printed under the label and returned.
int pputstr(std::string_view label, std::string_view text, int tid, int n);
// Blocking receive of the next tag-0 text of n characters from tid; the
// result has its trailing blanks removed.  A slave's receive from its master
// goes through recv_from_master.
int pgetstr(std::string_view label, std::string& text, int tid, int n);

// ---- orders and replies --------------------------------------------------------------------
int send_iwhat(int tid, int iwhat);
int send_step_order(int tid, int jobno, int step);
// A slave that could not fetch an input adds its reason (a length, then
// the text, at most 255 characters) after the version.
int send_ready_reply(int tid, int iready, int ivers, std::string_view why = {});
// Unpacks a received ready reply; ivers is 0 when the message holds no
// second item, why empty when it holds no reason.
int unpack_ready_reply(int& iready, int& ivers, std::string& why);
int unpack_int(int& v);

// ---- step results ---------------------------------------------------------------------------------
// Frequency sets of a result: ipol when 1..999, ipol - 1000 (1 when 0) in
// optical-activity mode (ipol >= 1000), 0 otherwise.
int nfreq_sets(int ipol);
bool roa_mode(int ipol);

// The tensor sets of a result as a typed value, taken once from ipol where
// qvk_control is read: n frequency sets (0 none), each with the
// polarizability and, in optical-activity mode, the G' (LAO, AO) and A tensors.
struct tensor_sets_rec {
  int n = 0;
  bool roa = false;
  bool raman() const { return n > 0 && !roa; }
};
tensor_sets_rec tensor_sets(int ipol);

struct step_results_rec {
  int iterations = 0;
  double cpu = 0.0, wall = 0.0, gcpu = 0.0, gwall = 0.0;  // [s]
  double energy = 0.0;                                     // [hartree]
  double dipole[3] = {0.0, 0.0, 0.0};                      // [a.u.]
  std::vector<double> grad;     // ngrad values [hartree/bohr]
  std::vector<double> pol;      // 8 per frequency set [a.u.]
  std::vector<double> gtenlao;  // 9 per set (optical-activity mode)
  std::vector<double> gtenao;   // 9 per set
  std::vector<double> aten;     // 27 per set
};

// Packs and sends the items that ngrad and ipol call for (sizes checked:
// too short an array is an error, PvmBadParam).
int send_step_results(int tid, const step_results_rec& r, int ngrad, int ipol);
int unpack_step_results(step_results_rec& r, int ngrad, tensor_sets_rec sets);
inline int unpack_step_results(step_results_rec& r, int ngrad, int ipol) {
  return unpack_step_results(r, ngrad, tensor_sets(ipol));
}

// ---- notifications, stop messages, tokens ------------------------------------------------------
// Notification codes of a slave (the number travels in the message).
// reason carries, just before a stop message, the slave's own words for why
// it stops (rc = the stop reason code).
enum class notify_code : int { started = 1, ended = 2, load = 3, cpu = 4, progress = 5, copied = 6,
                               token_request = 7, token_release = 8, log = 9, reason = 10 };

struct notify_rec {
  int tid = 0;     // sender task id as packed
  int pid = 0;
  int rc = 0;
  int code = 0;
  int length = 0;  // 0..255
  std::string text;
  int src = 0;     // real sender
  notify_code kind() const { return static_cast<notify_code>(code); }
};
int send_notify(int tid, const notify_rec& n);   // text cut to 255
// Next pending notification from any task: 1 taken, 0 none, < 0 error
// (bad_msg: one was taken that does not unpack; n.src names its sender).
int recv_notify(notify_rec& n, int from = -1);  // from: that task alone

struct stop_rec {
  int tid = 0;     // as packed
  int reason = 0;
  int src = 0;     // real sender
};
int send_stop(int tid, int own, int reason);
int recv_stop(stop_rec& s);  // as recv_notify

int send_token_grant(int tid, int nfree);
int send_shutdown_request(int tid, int reason);
// A pending shutdown request from anyone: 1 with reason, 0 none.
int poll_shutdown_request(int& reason);

// A pending exit notice from the daemon: 1 with the task id it names, 0
// none.  Messages with this tag from anything but a daemon are dropped.
int recv_task_exit(int& tid);

// ---- a slave's wait for its master ------------------------------------------------------------
// Waits for a message with `tag` from the master (ints.mastertid).  While it
// waits, the progress probe keeps its cadence (dc_fsystem).  The wait ends
// when the master's exit notice arrives or the master is gone (status
// master_gone), or after `limit` seconds when limit > 0 (status 0); a
// failing receive (the daemon is gone) ends the slave (end_without_daemon).
// 1: the message is in the receive buffer; on the in-memory machine a
// receive that can get nothing any more gives an error status.
constexpr int master_gone = -1000;
int recv_from_master(int tag, msg_info& info, double limit = 0.0);

}  // namespace qvk::dc
