// dc_message: the one place qvkdc talks to PVM 3.  Messages are built in a
// fresh send buffer with the default (machine-independent) encoding, packed
// item by item (32-bit integers, doubles, texts as their bytes), sent to one
// task with a tag, and received with the real sender and tag read from the
// buffer.  The same calls run on an in-memory transport (memvm_*), a whole
// virtual machine inside one process, so that protocol logic is tested
// without a daemon.  Status values are PVM's: negative is an error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

// What a receive took: the buffer, its size, its tag and its real sender.
struct msg_info {
  int bufid = 0;
  int bytes = 0;
  int tag = -1;
  int src = 0;
};

// Hosts of the virtual machine (pvm_config).
struct host_rec {
  std::string name;  // host name
  std::string arch;  // architecture text
};

// ---- joining and leaving ----------------------------------------------------
int msg_mytid();                  // own task id; negative without a daemon
// Starts a daemon in a session of its own (blocking until it runs): 0, or
// a PVM status (PvmDupHost when one runs after all).  For any other
// failure the library's line "trying to start pvmd: ..." goes to standard
// output, unless no process can be started at all (the process limit),
// which the caller's line names instead.
int msg_start_pvmd();
// Whether a daemon is named to this process: PVMSOCK (set for the tasks a
// daemon starts) or the daemon's file pvmd.<uid>[.<PVM_VMID>] in PVM_TMP
// (default /tmp), where the library looks for it.  Asked before the first
// msg_mytid of a process that may have to start its daemon: the library's
// own look for a daemon that is not there prints lines that read as failures.
bool msg_daemon_named();
// The lock of the daemon named by PVM_TMP (and PVM_VMID) among the masters
// of its user: held while a master starts or joins the daemon, and while a
// master that ends looks whether it may halt the daemon it started, so the
// look never misses a master joining at that moment.  flock on the file
// qvkdc.<uid>[.<PVM_VMID>].lock beside the daemon's file, taken within
// `seconds`; released when the object goes (or at the process's end).
class daemon_lock {
 public:
  daemon_lock() = default;
  ~daemon_lock();
  daemon_lock(const daemon_lock&) = delete;
  daemon_lock& operator=(const daemon_lock&) = delete;
  // True once held; false (why(): the reason) when the file cannot be
  // opened or another process held it for all of `seconds`.
  bool take(double seconds);
  void release();
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string why_;
};
// The tasks joined to the daemon (on every host of the virtual machine)
// other than this process and the tasks it started: their number, or a
// PVM status (negative) when they cannot be listed.
int msg_other_tasks();
// Waits, at most `seconds`, until the daemon's file is gone (a halted
// daemon removes it as it ends); true when it is.
bool msg_wait_daemon_gone(double seconds);
int msg_parent();                 // parent task id, or PvmNoParent (-23)
int msg_exit();                   // leave the virtual machine
// Halts the daemon (and so the virtual machine) and leaves it; SIGTERM,
// which the halting daemon sends its tasks, this one included, is ignored
// from then on: the caller is ending.
int msg_halt();
std::vector<host_rec> msg_config(int& status);
int msg_addhost(const std::string& host);        // 0 or an error code
// Starts `program` (absolute path) on `host`; the new task id or an error code.
int msg_spawn(const std::string& program, const std::string& host);
int msg_notify_exit(int tid, int tag);           // the daemon sends `tag` with tid when the task ends
bool msg_task_alive(int tid);
int msg_kill(int tid);
bool is_daemon_tid(int tid);      // the sender id of a daemon's notice
void msg_perror(std::string_view label);         // PVM's error text of the last call, under the label
void msg_quiet();                 // no automatic error prints of the library
// The daemon cannot be reached any more: a receive, a send or a task query
// failed with PvmSysErr (-14), as every one does at once after the daemon
// has died (the task's socket to it is closed; nothing can come or go).
// 0 while no call has failed so; that status from then on.
int msg_daemon_lost();
// "the PVM daemon cannot be reached any more (PVM status N)": how the master
// and the slaves name that end.
std::string daemon_lost_text(int status);

// ---- one message ---------------------------------------------------------------
int msg_initsend();
int msg_pkint(const int* v, int n);
int msg_pkdouble(const double* v, int n);
int msg_pkstr(std::string_view text, int n);     // exactly n bytes: blank-padded or cut
int msg_send(int tid, int tag);
// Receives from task `tid` (-1 any) with tag `tag` (-1 any).  recv blocks,
// trecv waits at most `seconds`, nrecv not at all.  Returns 1 with `info`
// filled, 0 when nothing came, or a negative error.
int msg_recv(int tid, int tag, msg_info& info);
int msg_trecv(int tid, int tag, double seconds, msg_info& info);
int msg_nrecv(int tid, int tag, msg_info& info);
// Takes, without waiting, the first pending message whose real sender and
// tag `pick` accepts (any sender, any tag); 1, 0 when none, or an error.
int msg_nrecv_pick(const std::function<bool(int src, int tag)>& pick, msg_info& info);
// The same, waiting at most `seconds` for such a message.
int msg_trecv_pick(const std::function<bool(int src, int tag)>& pick, double seconds, msg_info& info);
// Releases the message last received (its buffer); nothing is unpacked from it any more.
void msg_drop();
int msg_upkint(int* v, int n);
int msg_upkdouble(double* v, int n);
int msg_upkstr(std::string& text, int n);        // n bytes into text (size n)

// ---- the in-memory transport ------------------------------------------------------
constexpr int memvm_daemon = static_cast<int>(0x80000000u);  // sender of exit notices

// Switches to the in-memory machine, acting as task `self` whose parent is
// `parent` (no_parent for a master).  Every task named later exists.
void memvm_start(int self, int parent);
void memvm_stop();                    // back to PVM, the machine emptied
void memvm_self(int tid);             // act as this task from now on
void memvm_kill(int tid);             // the task ends: its watchers get their exit notices
void memvm_lose_daemon();             // every later call fails as with a dead daemon (PvmSysErr)
int memvm_queued(int tid);            // messages waiting for a task
void memvm_hosts(std::vector<host_rec> hosts);
std::vector<std::string> memvm_spawned();  // "program@host" of every spawn
// Called when a receive finds nothing: it may send what the peer would;
// false ends the wait (recv returns an error, trecv 0).
void memvm_idle(std::function<bool()> hook);
bool memvm_active();
// Runs the idle hook once: false when there is none or it gave up.
bool memvm_run_idle();

}  // namespace qvk::dc
