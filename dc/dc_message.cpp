// PVM calls and the in-memory machine behind one set of functions.  The
// in-memory machine keeps one mailbox per task; an unpack must take exactly
// the item type and count that was packed (stricter than PVM, so a protocol
// mismatch shows in the tests).
#include "dc/dc_message.h"
#include "qcfiles/qvk_keyline.h"

#include <cstdio>  // before pvm3.h: pvm_catchout needs EOF
#include <fcntl.h>
#include <poll.h>
#include <pvm3.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace qvk::dc {

namespace {

struct mem_item {
  char type = 'i';  // 'i' integers, 'd' doubles, 's' bytes
  std::vector<int> i;
  std::vector<double> d;
  std::string s;
};

struct mem_msg {
  int src = 0;
  int tag = 0;
  std::vector<mem_item> items;
};

struct memvm_rec {
  bool on = false;
  int self = 0;
  std::map<int, int> parent;
  std::map<int, std::deque<mem_msg>> box;
  std::set<int> dead;
  std::multimap<int, std::pair<int, int>> watch;  // watched task -> (watcher, tag)
  std::function<bool()> idle;
  bool in_idle = false;  // the hook's own receives do not call it again
  std::vector<host_rec> hosts{{"localhost", "LINUX64"}};
  std::vector<std::string> spawned;
  int next_tid = 0x40100;
  mem_msg out;
  mem_msg in;
  std::size_t next_item = 0;
  int last_error = 0;
  bool lost = false;  // memvm_lose_daemon: every call fails as with a dead daemon
};

memvm_rec& vm() {
  static memvm_rec m;
  return m;
}

int mem_fail(int code) {
  vm().last_error = code;
  return code;
}

// The first queued message of the current task that `match` accepts.
bool mem_take_if(const std::function<bool(int src, int tag)>& match, msg_info& info) {
  auto& m = vm();
  auto& q = m.box[m.self];
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (match(it->src, it->tag)) {
      m.in = std::move(*it);
      q.erase(it);
      m.next_item = 0;
      info.bufid = 1;
      info.tag = m.in.tag;
      info.src = m.in.src;
      info.bytes = 0;
      for (const auto& x : m.in.items) {
        info.bytes += static_cast<int>(x.i.size() * 4 + x.d.size() * 8 + x.s.size());
      }
      return true;
    }
  }
  return false;
}

// The first queued message of the current task from tid (-1 any) with tag (-1 any).
bool mem_take(int tid, int tag, msg_info& info) {
  return mem_take_if([=](int src, int t) { return (tid == -1 || src == tid) && (tag == -1 || t == tag); }, info);
}

// The idle hook, not from inside itself.
bool run_idle() {
  auto& m = vm();
  if (!m.idle || m.in_idle) return false;
  m.in_idle = true;
  const bool go_on = m.idle();
  m.in_idle = false;
  return go_on;
}

int mem_recv(int tid, int tag, msg_info& info, bool block, bool once) {
  if (vm().lost) return mem_fail(PvmSysErr);
  if (mem_take(tid, tag, info)) return 1;
  if (!block && !once) {
    // A probe gives the peer one chance to act.
    if (run_idle() && mem_take(tid, tag, info)) return 1;
    return 0;
  }
  // Let the peer act while nothing is there; a trecv asks once.
  while (run_idle()) {
    if (mem_take(tid, tag, info)) return 1;
    if (once) return 0;
  }
  if (mem_take(tid, tag, info)) return 1;
  return block ? mem_fail(PvmSysErr) : 0;
}

mem_item* mem_next(char type, int n) {
  auto& m = vm();
  if (m.next_item >= m.in.items.size()) return nullptr;
  mem_item& x = m.in.items[m.next_item];
  const std::size_t have = type == 'i' ? x.i.size() : type == 'd' ? x.d.size() : x.s.size();
  if (x.type != type || have != static_cast<std::size_t>(n)) return nullptr;
  ++m.next_item;
  return &x;
}

int lost_status = 0;  // msg_daemon_lost

// A status of PVM, noted when it says the daemon cannot be reached.
int noted(int status) {
  if (status == PvmSysErr && lost_status == 0) lost_status = status;
  return status;
}

int pvm_info(int bufid, msg_info& info) {
  if (bufid <= 0) return noted(bufid);
  info.bufid = bufid;
  const int st = pvm_bufinfo(bufid, &info.bytes, &info.tag, &info.src);
  return st < 0 ? st : 1;
}

using clock = std::chrono::steady_clock;

// The moment `seconds` (none when negative) from now, on the monotonic clock.
clock::time_point deadline(double seconds) {
  return clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// A receive that waits at most `seconds` on the monotonic clock: `take`
// (a receive that does not wait) is asked at once and again whenever one of
// PVM's sockets has something to read.  PVM's own timed receive measures its
// wait on the wall clock, so a clock set back during the wait (NTP, a
// resumed virtual machine) would lengthen it by as much: an hour back, an
// hour's wait.  A signal ends the wait early, after one more look, so that
// its caller sees the signal at once.
int pvm_wait(const std::function<int()>& take, double seconds) {
  const auto end = deadline(seconds);
  for (;;) {
    const int bufid = take();
    if (bufid != 0) return bufid;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) return 0;
    int* fds = nullptr;
    const int n = pvm_getfds(&fds);
    if (n <= 0 || fds == nullptr) return n < 0 ? n : PvmSysErr;
    std::vector<pollfd> wait(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) wait[static_cast<std::size_t>(k)] = pollfd{fds[k], POLLIN, 0};
    const int ms = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
    if (::poll(wait.data(), wait.size(), ms) < 0 && errno == EINTR) return take();
  }
}

bool joined = false;  // a PVM call has made this process a task

// The matcher of msg_nrecv_pick: PVM calls it for every queued message with
// that message's id; the real sender and tag come from the message itself.
const std::function<bool(int, int)>* pick_now = nullptr;
int pick_match(int mid, int, int) {
  int bytes = 0, tag = 0, src = 0;
  if (pick_now == nullptr || pvm_bufinfo(mid, &bytes, &tag, &src) < 0) return 0;
  return (*pick_now)(src, tag) ? 1 : 0;
}

}  // namespace

// ---- joining and leaving ---------------------------------------------------------

int msg_mytid() {
  if (vm().on) return vm().self;
  const int tid = pvm_mytid();
  if (tid >= 0) joined = true;
  return tid;
}

namespace {

// Can this process not start the two processes, one starting the other,
// that the library's start of a daemon takes (a fork fails with EAGAIN: the
// process limit, or the system's)?
bool out_of_processes() {
  const auto reap = [](pid_t p) {
    int st = 0;
    while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {
    }
    return st;
  };
  const pid_t p = ::fork();
  if (p == 0) {
    const pid_t q = ::fork();
    if (q == 0) ::_exit(0);
    const bool failed = q < 0 && errno == EAGAIN;
    if (q > 0) reap(q);
    ::_exit(failed ? 1 : 0);
  }
  if (p < 0) return errno == EAGAIN;
  const int st = reap(p);
  return WIFEXITED(st) && WEXITSTATUS(st) == 1;
}

}  // namespace

int msg_start_pvmd() {
  if (vm().on) return 0;
  // The daemon starts in a session of its own, and the slaves it starts
  // with it: a signal to qvkdc's job (a closed terminal, ^C, kill -HUP of its
  // process group) reaches the master alone, which keeps a signal it was
  // started to ignore ignored (nohup) and otherwise stops the run through
  // its slaves.  pvm_start_pvmd makes the daemon a child of the caller's, so
  // a child of ours leaves this session first, starts the daemon and ends;
  // its exit status carries the library's status back.  The daemon (and
  // every program it starts) begins with the default actions of the stop
  // signals, SIGXFSZ and SIGPIPE, none of them blocked, whatever qvkdc was
  // started with, ignores or blocks.  The child's end is read with SIGCHLD
  // at its default action (inicomm sets it).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    sigset_t reset;
    sigemptyset(&reset);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ, SIGPIPE}) {
      sigaction(sig, &dfl, nullptr);
      sigaddset(&reset, sig);
    }
    sigprocmask(SIG_UNBLOCK, &reset, nullptr);
    // The library's own lines of a start that fails (its look for the
    // daemon's file, which is not there yet) say nothing of the reason.
    pvm_setopt(PvmAutoErr, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 2);
    const int rc = pvm_start_pvmd(0, nullptr, 1);
    if (rc == 0) {
      pvm_exit();  // the daemon is up; this child joined it only to wait for it
    } else if (rc != PvmDupHost && !out_of_processes()) {
      // The library's reason on the master's standard output, before its
      // own line; where no process can be started (the process limit),
      // that line names the limit instead.
      ::dup2(1, 2);
      pvm_perror(const_cast<char*>("trying to start pvmd"));
    }
    ::_exit(rc >= 0 ? 0 : std::min(-rc, 255));
  }
  if (child < 0) return PvmSysErr;
  int st = 0;
  while (::waitpid(child, &st, 0) < 0) {
    if (errno != EINTR) return PvmSysErr;
  }
  return WIFEXITED(st) ? -WEXITSTATUS(st) : PvmSysErr;
}

namespace {

// The folder of the daemon's files, and its file pvmd.<uid>[.<PVM_VMID>],
// where the library looks for it.
std::string daemon_folder() {
  const char* tmp = std::getenv("PVM_TMP");
  return tmp != nullptr ? tmp : "/tmp";
}
std::string vmid_suffix() {
  const char* vmid = std::getenv("PVM_VMID");
  return vmid != nullptr ? std::string(".") + vmid : std::string();
}
std::string daemon_file() { return daemon_folder() + "/pvmd." + std::to_string(getuid()) + vmid_suffix(); }
// The daemon's lock file beside it.
std::string daemon_lock_file() { return daemon_folder() + "/qvkdc." + std::to_string(getuid()) + vmid_suffix() + ".lock"; }

}  // namespace

bool msg_daemon_named() {
  if (vm().on) return true;
  if (std::getenv("PVMSOCK") != nullptr) return true;
  struct stat st{};
  return ::lstat(daemon_file().c_str(), &st) == 0;
}

daemon_lock::~daemon_lock() { release(); }

void daemon_lock::release() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

bool daemon_lock::take(double seconds) {
  if (vm().on) return true;
  release();
  const std::string name = daemon_lock_file();
  // Never through a link, never waiting in the open; a file another user
  // made in a shared folder is locked read-only.
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS))
    fd_ = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    release();
    errno = EINVAL;
  }
  if (fd_ < 0) {
    why_ = "its lock " + name + " cannot be opened: " +
           (errno == EINVAL ? std::string("it is no regular file") : std::string(std::strerror(errno)));
    return false;
  }
  const auto end = deadline(seconds);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why_ = "its lock " + name + " cannot be taken: " + std::strerror(errno);
      break;
    }
    if (clock::now() >= end) {
      why_ = "its lock " + name + " was held by another qvkdc for " + std::to_string(std::lround(seconds)) + " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  release();
  return false;
}

int msg_other_tasks() {
  if (vm().on) return 0;
  const int self = pvm_mytid();
  if (self < 0) return noted(self);
  int n = 0;
  pvmtaskinfo* tasks = nullptr;
  const int st = pvm_tasks(0, &n, &tasks);
  if (st < 0) return noted(st);
  int others = 0;
  for (int k = 0; k < n; ++k)
    if (tasks[k].ti_tid != self && tasks[k].ti_ptid != self) ++others;
  return others;
}

bool msg_wait_daemon_gone(double seconds) {
  if (vm().on) return true;
  const auto end = deadline(seconds);
  const std::string file = daemon_file();
  struct stat st {};
  while (::lstat(file.c_str(), &st) == 0) {
    if (clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int msg_parent() {
  auto& m = vm();
  if (!m.on) return pvm_parent();
  const auto it = m.parent.find(m.self);
  return it == m.parent.end() ? PvmNoParent : it->second;
}

int msg_exit() {
  if (vm().on || !joined) return 0;
  joined = false;
  const int st = pvm_exit();
  lost_status = 0;  // a later join finds its daemon anew
  return st;
}

int msg_halt() {
  if (vm().on || !joined) return 0;
  signal(SIGTERM, SIG_IGN);
  joined = false;
  const int st = pvm_halt();
  lost_status = 0;
  return st;
}

std::vector<host_rec> msg_config(int& status) {
  if (vm().on) {
    status = 0;
    return vm().hosts;
  }
  int nhost = 0, narch = 0;
  pvmhostinfo* hi = nullptr;
  status = pvm_config(&nhost, &narch, &hi);
  std::vector<host_rec> hosts;
  if (status < 0) return hosts;
  for (int k = 0; k < nhost; ++k) hosts.push_back({hi[k].hi_name, hi[k].hi_arch});
  return hosts;
}

int msg_addhost(const std::string& host) {
  if (vm().on) {
    vm().hosts.push_back({host, ""});
    return 0;
  }
  char* names[1] = {const_cast<char*>(host.c_str())};
  int info = 0;
  const int st = pvm_addhosts(names, 1, &info);
  if (st < 0) return st;
  return info < 0 ? info : 0;
}

int msg_spawn(const std::string& program, const std::string& host) {
  auto& m = vm();
  if (m.on) {
    m.spawned.push_back(program + "@" + host);
    const int tid = m.next_tid++;
    m.parent[tid] = m.self;
    return tid;
  }
  int tid = 0;
  const int n = pvm_spawn(const_cast<char*>(program.c_str()), nullptr, PvmTaskHost,
                          const_cast<char*>(host.c_str()), 1, &tid);
  if (n < 0) return n;
  if (n == 0) return tid < 0 ? tid : PvmNoFile;
  return tid;
}

int msg_notify_exit(int tid, int tag) {
  auto& m = vm();
  if (m.on) {
    if (m.dead.count(tid) != 0) {
      m.box[m.self].push_back({memvm_daemon, tag, {{'i', {tid}, {}, {}}}});
    } else {
      m.watch.emplace(tid, std::make_pair(m.self, tag));
    }
    return 0;
  }
  int t = tid;
  return pvm_notify(PvmTaskExit, tag, 1, &t);
}

bool msg_task_alive(int tid) {
  if (vm().on) return !vm().lost && vm().dead.count(tid) == 0;
  return noted(pvm_pstat(tid)) == PvmOk;
}

int msg_kill(int tid) {
  if (vm().on) {
    memvm_kill(tid);
    return 0;
  }
  return pvm_kill(tid);
}

int msg_daemon_lost() {
  if (vm().on) return vm().lost ? PvmSysErr : 0;
  return lost_status;
}

std::string daemon_lost_text(int status) {
  return "the PVM daemon cannot be reached any more (PVM status " + std::to_string(status) + ")";
}

bool is_daemon_tid(int tid) { return (static_cast<unsigned>(tid) & 0x80000000u) != 0; }

void msg_perror(std::string_view label) {
  const std::string l(label);
  if (vm().on) {
    std::cerr << "libpvm [t" << std::hex << vm().self << std::dec << "]: " << l << ": error " << vm().last_error
              << "\n";
    return;
  }
  pvm_perror(const_cast<char*>(l.c_str()));
}

void msg_quiet() {
  if (!vm().on) pvm_setopt(PvmAutoErr, 0);
}

// ---- one message ------------------------------------------------------------------

int msg_initsend() {
  auto& m = vm();
  if (m.on) {
    m.out = mem_msg{};
    return 1;
  }
  return pvm_initsend(PvmDataDefault);
}

int msg_pkint(const int* v, int n) {
  if (n < 0) return PvmBadParam;
  if (vm().on) {
    vm().out.items.push_back({'i', std::vector<int>(v, v + n), {}, {}});
    return 0;
  }
  return pvm_pkint(const_cast<int*>(v), n, 1);
}

int msg_pkdouble(const double* v, int n) {
  if (n < 0) return PvmBadParam;
  if (vm().on) {
    vm().out.items.push_back({'d', {}, std::vector<double>(v, v + n), {}});
    return 0;
  }
  return pvm_pkdouble(const_cast<double*>(v), n, 1);
}

int msg_pkstr(std::string_view text, int n) {
  if (n < 0) return PvmBadParam;
  std::string field = fixed_width(text, static_cast<std::size_t>(n));
  if (vm().on) {
    vm().out.items.push_back({'s', {}, {}, field});
    return 0;
  }
  if (n == 0) return 0;
  return pvm_pkbyte(field.data(), n, 1);
}

int msg_send(int tid, int tag) {
  auto& m = vm();
  if (m.on) {
    if (m.lost) return mem_fail(PvmSysErr);
    if (m.dead.count(tid) != 0) return 0;  // as PVM: a send to a dead task is silently lost
    mem_msg msg = m.out;
    msg.src = m.self;
    msg.tag = tag;
    m.box[tid].push_back(std::move(msg));
    return 0;
  }
  return noted(pvm_send(tid, tag));
}

int msg_recv(int tid, int tag, msg_info& info) {
  if (vm().on) return mem_recv(tid, tag, info, true, false);
  return pvm_info(pvm_recv(tid, tag), info);
}

int msg_trecv(int tid, int tag, double seconds, msg_info& info) {
  if (vm().on) return mem_recv(tid, tag, info, false, true);
  return pvm_info(pvm_wait([=] { return pvm_nrecv(tid, tag); }, seconds), info);
}

int msg_nrecv(int tid, int tag, msg_info& info) {
  if (vm().on) return mem_recv(tid, tag, info, false, false);
  return pvm_info(pvm_nrecv(tid, tag), info);
}

namespace {

// A receive by `pick`: without waiting (seconds < 0) or waiting at most `seconds`.
int recv_pick(const std::function<bool(int src, int tag)>& pick, double seconds, msg_info& info) {
  if (vm().on) {
    if (vm().lost) return mem_fail(PvmSysErr);
    if (mem_take_if(pick, info)) return 1;
    if (run_idle() && mem_take_if(pick, info)) return 1;
    return 0;
  }
  pick_now = &pick;
  // pvm3.h declares the result with a wrong type: it is the matcher put aside.
  using matcher = int (*)(int, int, int);
  const auto old = std::bit_cast<matcher>(pvm_recvf(pick_match));
  const auto take = [] { return pvm_nrecv(-1, -1); };
  const int bufid = seconds < 0 ? take() : pvm_wait(take, seconds);
  pvm_recvf(old);  // 0 (the library's own matcher) puts that back
  pick_now = nullptr;
  return pvm_info(bufid, info);
}

}  // namespace

int msg_nrecv_pick(const std::function<bool(int src, int tag)>& pick, msg_info& info) {
  return recv_pick(pick, -1.0, info);
}

int msg_trecv_pick(const std::function<bool(int src, int tag)>& pick, double seconds, msg_info& info) {
  return recv_pick(pick, std::max(seconds, 0.0), info);
}

void msg_drop() {
  auto& m = vm();
  if (m.on) {
    m.in = mem_msg{};
    m.next_item = 0;
    return;
  }
  const int bufid = pvm_getrbuf();
  if (bufid > 0) pvm_freebuf(bufid);
}

int msg_upkint(int* v, int n) {
  if (vm().on) {
    mem_item* x = mem_next('i', n);
    if (x == nullptr) return mem_fail(PvmNoData);
    std::copy(x->i.begin(), x->i.end(), v);
    return 0;
  }
  return pvm_upkint(v, n, 1);
}

int msg_upkdouble(double* v, int n) {
  if (vm().on) {
    mem_item* x = mem_next('d', n);
    if (x == nullptr) return mem_fail(PvmNoData);
    std::copy(x->d.begin(), x->d.end(), v);
    return 0;
  }
  return pvm_upkdouble(v, n, 1);
}

int msg_upkstr(std::string& text, int n) {
  text.assign(static_cast<std::size_t>(std::max(n, 0)), ' ');
  if (vm().on) {
    mem_item* x = mem_next('s', n);
    if (x == nullptr) return mem_fail(PvmNoData);
    text = x->s;
    return 0;
  }
  if (n <= 0) return 0;
  return pvm_upkbyte(text.data(), n, 1);
}

// ---- the in-memory transport -----------------------------------------------------------

void memvm_start(int self, int parent) {
  auto& m = vm();
  m = memvm_rec{};
  m.on = true;
  m.self = self;
  if (parent != PvmNoParent) m.parent[self] = parent;
}

void memvm_stop() { vm() = memvm_rec{}; }

void memvm_self(int tid) { vm().self = tid; }

void memvm_kill(int tid) {
  auto& m = vm();
  m.dead.insert(tid);
  m.box.erase(tid);
  auto range = m.watch.equal_range(tid);
  for (auto it = range.first; it != range.second; ++it) {
    m.box[it->second.first].push_back({memvm_daemon, it->second.second, {{'i', {tid}, {}, {}}}});
  }
  m.watch.erase(tid);
}

void memvm_lose_daemon() { vm().lost = true; }

int memvm_queued(int tid) { return static_cast<int>(vm().box[tid].size()); }

void memvm_hosts(std::vector<host_rec> hosts) { vm().hosts = std::move(hosts); }

std::vector<std::string> memvm_spawned() { return vm().spawned; }

void memvm_idle(std::function<bool()> hook) { vm().idle = std::move(hook); }

bool memvm_active() { return vm().on; }

bool memvm_run_idle() { return run_idle(); }

}  // namespace qvk::dc
