// The command runner: fork, exec with an argument vector, poll the child,
// the 10-second probe from the waiting loop, archive copies, stopping a
// command's process group.  Process facts come from /proc.
#include "dc/dc_fsystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "dc/dc_ctok.h"
#include "dc/dc_notify.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

// An scp reads the file it copies (an upload) or what its ssh hands it (a
// fetch): its own count grows while the copy moves data, and stays where it
// is while the copy hangs, however many processes come and go beside it or
// below it (an ssh sending keepalives; a site's retry loop around scp, whose
// failed tries and sleeps it reaps every second).  /proc/<pid>/io would count
// the reads of those reaped children too; a thread's own io does not.
long long read_count(long pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (d == nullptr) return -1;
  long long sum = 0;
  bool seen = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
      if (key != "rchar:") continue;
      sum += value;
      seen = true;
      break;
    }
  }
  closedir(d);
  return seen ? sum : -1;
}

namespace {

using clock_type = std::chrono::steady_clock;

struct file_mark {
  long long mtime_ns = -1;
  long long size = -1;
};

file_mark mark_of(const struct stat& st) {
  return {static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_size)};
}

// An archive copy under way to another host, holding a copy token until a
// wait of the slave finds it ended.  It goes in two stages, each a process
// group beside the program: scp to a temporary name beside the archive copy
// (`part`), then, once that has succeeded, the rename over the archive
// copy's name on the archive host through the remote shell.
struct copy_rec {
  pid_t pid = 0;              // the stage under way
  int id = 0;                 // the token's identification
  std::string name;           // the registered file
  std::string text;           // "scp <file> <archive copy>"
  std::string dest;           // HOST:PATH of the archive copy
  std::string part;           // HOST:PATH it is copied to first
  bool renaming = false;      // the second stage
  clock_type::time_point started{};
  clock_type::time_point stage{};      // when the stage under way began (its connection's allowance counts from here)
  long long moved = -1;                // bytes the scp has read, last seen
  clock_type::time_point moving{};     // when that count last grew
};

// A copy token asked for and not granted yet: the waits of the slave take
// the grant when it comes and start the copy then.
struct ask_rec {
  bool on = false;
  int id = 0;
  std::string name;           // the registered file
  clock_type::time_point since{};
};

struct runner_rec {
  pid_t child_pid = 0;        // the most recent command
  bool child_running = false;
  std::string command;        // its text
  bool timer = false;         // armed by the first command
  clock_type::time_point next_probe{};
  double interval = 10.0;
  bool in_probe = false;
  int astepno = 0;            // archiving: step number, 0 off
  int archno = 0;             // registered files
  std::string tmpdi, apath, file1, file2;
  std::map<std::string, file_mark> copied;  // last copy of each registered file
  std::vector<copy_rec> copies;             // archive copies under way
  ask_rec asked;                            // a token request under way
};

runner_rec& R() {
  static runner_rec r;
  return r;
}

std::string cmdline(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// The CPU-time text of the program the command runs: its first child
// process, or the command's own process when it has none (a program run in
// place); empty when neither is there.
std::string cpu_text(long pid) {
  long probed = 0;
  for (long q : all_pids()) {
    proc_stat s;
    if (read_stat(q, s) && s.ppid == pid && s.state != 'Z') {
      probed = q;
      break;
    }
  }
  proc_stat s;
  if (probed == 0) {
    if (!read_stat(pid, s) || s.state == 'Z') return {};
    probed = pid;
  }
  if (!read_stat(probed, s)) return {};
  const long hz = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  const unsigned long long secs = s.ticks / static_cast<unsigned long long>(hz);
  char t[32];
  std::snprintf(t, sizeof t, " %llu:%02llu ", secs / 60, secs % 60);
  return t + cmdline(probed) + "\n";
}

std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

// Starts argv with its directory and output file in a new process group.
// The child dies with this process, also when this one is killed outright
// (the parent-death signal; it reaches the child alone, not the processes
// the program starts in turn).  The stop signals are blocked across the
// fork, so one that comes meanwhile reaches this process's own flag, or the
// child after it has put back their default action, never a handler copy
// in the child.  errfd (when not -1) becomes its standard error.
pid_t start_child(const cmd_rec& c, int errfd = -1) {
  std::vector<char*> args;
  for (const auto& a : c.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  sigset_t stops, old;
  sigemptyset(&stops);
  for (int sig : stop_signals) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &old);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : stop_signals) signal(sig, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);  // ignored by the slave itself: a file-size limit fails its writes
    signal(SIGPIPE, SIG_DFL);  // likewise: a write to a pipe whose reader has gone fails
    sigprocmask(SIG_SETMASK, &old, nullptr);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the signal was armed
    if (!c.dir.empty() && chdir(c.dir.c_str()) != 0) _exit(127);
    if (!c.in.empty()) {
      const int fd = open(c.in.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
      close(fd);
    }
    if (!c.out.empty()) {
      const int fd = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      close(fd);
    }
    if (errfd >= 0 && dup2(errfd, 2) < 0) _exit(127);
    execvp(args[0], args.data());
    _exit(errno == ENOENT || errno == ENOTDIR ? 127 : 126);  // as a shell: not found, or not executable
  }
  if (pid > 0) setpgid(pid, pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// A program's group gets this long between SIGTERM and SIGKILL.
constexpr std::chrono::seconds group_grace{5};

// A copy or fetch the slave ended itself (stop_group: SIGTERM, then SIGKILL),
// told as such: what the copy program then returned is no failure of its
// own (scp catches SIGTERM and exits 1).
std::string ended_by_slave(int status) { return "ended by the slave (SIGTERM, then " + wait_words(status) + ")"; }

// The end of an archive copy: its token given back, its status told ("copied").
void copy_done(const copy_rec& c, int status) {
  relctok(c.id);
  mnotify(notify_code::copied, c.id, status, c.text);
}

// The log line of a copy to another host that did not put the archive copy
// in place, with why (its exit status or signal): the name keeps what it
// held (an earlier whole copy, or nothing); what was copied stays as the part.
void not_in_place(const copy_rec& c, const std::string& why) {
  lput(logu(), {" archive| " + c.dest + (c.renaming ? " perhaps not renamed (" : " left as it was (") + why +
                (c.renaming ? "); the whole copy then stays as " : "); a cut copy may stay as ") + c.part});
  logu().flush();
}

bool local_path(const std::string& p);

// HOST:PATH split at its first colon.
std::pair<std::string, std::string> host_and_path(const std::string& p) {
  const auto colon = p.find(':');
  return {p.substr(0, colon), p.substr(colon + 1)};
}

// The part of a copy to another host beside `path`: hidden, the name of
// the archive copy and ".part", never "<file>.<number>", so a fetch of an
// archive copy cannot take it.  One name per archive copy: the part a
// failed copy leaves is replaced by the next copy of that name, so parts
// never pile up on the archive.
std::string part_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".part";
}

// The remote shell of the virtual machine (PVM's own choice: the program
// in PVM_RSH, else rsh), which renames a copy on the archive host.
std::string remote_shell() {
  const char* rsh = std::getenv("PVM_RSH");
  return rsh != nullptr && *rsh != '\0' ? rsh : "rsh";
}

// The second stage of a copy to another host: the whole copy renamed over
// the archive copy's name on the archive host ("mv -f PART DEST" through
// the remote shell, the paths single-quoted for the remote shell's command
// line).  False when no process could be made.
bool start_rename(copy_rec& c) {
  const auto [host, part] = host_and_path(c.part);
  const std::string dest = host_and_path(c.dest).second;
  const pid_t child = start_child(cmd_rec{{remote_shell(), host, "mv", "-f", qvk::shell_quote(part), qvk::shell_quote(dest)}, {}, {}});
  if (child < 0) return false;
  c.pid = child;
  c.renaming = true;
  c.moved = -1;
  c.moving = clock_type::now();
  c.stage = c.moving;
  return true;
}

// Copies registered file `name` under the token granted to `id`: in-process
// into a local archive, else with scp beside the program (the rename
// follows when it has succeeded).  Either way the archive copy takes its
// name only when whole.
int start_copy(const std::string& name, int id) {
  auto& r = R();
  const std::string path = r.tmpdi + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    r.copied[name] = mark_of(st);
  const std::string dest = r.apath + "/" + name + "." + std::to_string(r.astepno);
  const std::string text = "scp " + path + " " + dest;
  if (local_path(r.apath)) {
    const bool ok = copy_whole(path, dest, true);
    if (!ok) {
      const std::string why = std::strerror(errno);
      lput(logu(), {" archive| " + dest + " left as it was (" + why + "): " + text});
      logu().flush();
    }
    copy_done(copy_rec{0, id, name, text, dest, {}}, ok ? 0 : 256);
    return 0;
  }
  copy_rec c{0, id, name, text, dest, part_name(dest)};
  c.pid = start_child(cmd_rec{{"scp", path, c.part}, {}, {}});
  if (c.pid < 0) {
    relctok(id);
    return -1;
  }
  c.started = clock_type::now();
  c.stage = c.started;
  r.copies.push_back(c);
  return 0;
}

// A token request under way: its grant taken when it has come (the copy
// starts, or the token goes back when the file is no longer archived), the
// request withdrawn after the longest wait for a grant.
void tend_request() {
  auto& r = R();
  if (!r.asked.on) return;
  const ask_rec a = r.asked;
  if (takectok() == 1) {
    r.asked.on = false;
    if (r.astepno > 0 && (a.name == r.file1 || (r.archno == 2 && a.name == r.file2))) {
      start_copy(a.name, a.id);
    } else {
      relctok(a.id);
    }
    return;
  }
  const double waited = std::chrono::duration<double>(clock_type::now() - a.since).count();
  if (waited >= token_wait_limit) {
    r.asked.on = false;
    dropctok(a.id, waited);
  }
}

// Takes the archive copies that have ended and a token that has come (a
// wait of the slave calls it).
void reap_copies() {
  auto& r = R();
  tend_request();
  for (std::size_t k = 0; k < r.copies.size();) {
    int status = 0;
    const pid_t w = waitpid(r.copies[k].pid, &status, WNOHANG);
    if (w == 0 || (w < 0 && errno == EINTR)) {
      ++k;
      continue;
    }
    std::string why = w == r.copies[k].pid ? wait_words(status) : "not reaped";
    if (w == r.copies[k].pid && status == 0 && !r.copies[k].renaming) {
      if (start_rename(r.copies[k])) {
        ++k;  // copied whole: the rename follows
        continue;
      }
      r.copies[k].renaming = true;  // no rename could be started: the whole copy stays as the part
      status = -1;
      why = "no rename could be started";
    }
    const copy_rec c = r.copies[k];
    r.copies.erase(r.copies.begin() + static_cast<std::ptrdiff_t>(k));
    if (w != c.pid || status != 0) not_in_place(c, why);
    copy_done(c, w == c.pid ? status : -1);  // -1: not reaped, or no rename started
  }
}

// A stopping slave's copies: each group ended, no message (the slave is
// on its way out; the master takes back the tokens of a task that ends).
void stop_copies() {
  auto& r = R();
  r.asked.on = false;
  while (!r.copies.empty()) {
    const copy_rec c = r.copies.back();
    r.copies.pop_back();
    const int status = stop_group(c.pid, true, group_grace);
    lput(logu(), {" archive| copy stopped with the slave (SIGTERM, then " + wait_words(status) + "): " + c.text});
    not_in_place(c, "stopped with the slave");
  }
}

bool local_path(const std::string& p) {
  const auto colon = p.find(':');
  return colon == std::string::npos || p.find('/') < colon;
}

void arm() {
  auto& r = R();
  r.timer = true;
  r.next_probe = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(r.interval));
}

void run_probe() {
  auto& r = R();
  r.in_probe = true;
  chk_task(static_cast<int>(r.child_pid));
  r.in_probe = false;
  arm();
}

}  // namespace

std::string cmd_text(const cmd_rec& c) {
  std::string t;
  if (!c.dir.empty()) t = "cd " + c.dir + ";";
  for (std::size_t k = 0; k < c.argv.size(); ++k) t += (k ? " " : "") + c.argv[k];
  if (!c.in.empty()) t += " < " + c.in;
  if (!c.out.empty()) t += " >" + c.out;
  return t;
}

namespace {

// The last `keep` bytes of what a command wrote into fd (its standard error).
std::string tail_of(int fd, std::size_t keep) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return {};
  const off_t from = static_cast<std::size_t>(size) > keep ? size - static_cast<off_t>(keep) : 0;
  std::string t(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = 0;
  while (got < t.size()) {
    const ssize_t n = ::pread(fd, t.data() + got, t.size() - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  t.resize(got);
  return t;
}

}  // namespace

int fsystem(const cmd_rec& c) {
  auto& r = R();
  if (c.argv.empty() || c.argv[0].empty()) return -1;
  stop_point();  // a slave told to stop starts no further program
  const std::string text = cmd_text(c);
  // Standard error to be kept goes into a file in memory: nothing to drain
  // while the command runs, no disk (a full scratch disk is a reason to tell).
  const int errfd = c.err != nullptr ? memfd_create("qvkdc-stderr", MFD_CLOEXEC) : -1;
  const auto keep_err = [&] {
    if (errfd < 0) return;
    *c.err = tail_of(errfd, 4096);
    ::close(errfd);
  };
  const pid_t pid = start_child(c, errfd);
  if (pid < 0) {
    keep_err();
    return -1;
  }
  r.command = text;
  r.child_pid = pid;  // before the first notification, which may end in a stop of this command
  r.child_running = true;
  mnotify(notify_code::started, static_cast<int>(pid), 0, text);
  arm();
  const auto t0 = clock_type::now();
  auto next_look = t0, moving = t0;  // the stall rule: own reads looked at once a second
  long long moved = -1;
  int status = 0;
  int nap_ms = 1;
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      r.child_running = false;
      keep_err();
      return -1;
    }
    const auto now = clock_type::now();
    if (c.limit > 0 && now - t0 >= std::chrono::duration<double>(c.limit)) {
      lput(logu(), {" fsystem| " + text + ": still running after " + std::to_string(std::lround(c.limit)) +
                    " s, stopped"});
      logu().flush();
      termpid(static_cast<int>(pid));
      if (r.child_running) waitpid(pid, &status, WNOHANG);
      r.child_running = false;
      mnotify(notify_code::ended, static_cast<int>(pid), stopped_at_limit, text);
      keep_err();
      return stopped_at_limit;
    }
    if (c.stall > 0 && now >= next_look) {
      next_look = now + std::chrono::seconds(1);
      if (const long long m = read_count(pid); m != moved) {
        moved = m;
        moving = now;
      } else if (now - moving >= std::chrono::duration<double>(c.stall) &&
                 now - t0 >= std::chrono::duration<double>(c.connect)) {
        // Within its connection's allowance a command is not ended for silence.
        const bool at_allowance = moving + std::chrono::duration<double>(c.stall) <
                                  t0 + std::chrono::duration<double>(c.connect);
        const long long silent = static_cast<long long>(std::chrono::duration<double>(now - moving).count());
        status = stop_group(pid, true, group_grace);
        r.child_running = false;
        lput(logu(), {" fsystem| " + text + ": read nothing for " +
                      (at_allowance ? std::to_string(silent) + " s (" + std::to_string(std::lround(c.connect)) +
                                          " s allowed for its connection)"
                                    : std::to_string(std::lround(c.stall)) + " s") +
                      ", " + ended_by_slave(status)});
        logu().flush();
        mnotify(notify_code::ended, static_cast<int>(pid), status, text);
        keep_err();
        return status;
      }
    }
    if (!r.in_probe && clock_type::now() >= r.next_probe) run_probe();
    reap_copies();
    stop_point();  // a stop order or signal ends the program's group, its copies and the slave
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.next_probe - clock_type::now()).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<long long>(left, 1, nap_ms)));
    nap_ms = std::min(nap_ms * 2, 50);
  }
  r.child_running = false;
  keep_err();
  mnotify(notify_code::ended, static_cast<int>(pid), status, text);
  return status;
}

int xeq(const cmd_rec& c) {
  const int status = fsystem(c);
  lput(logu(), {"xeq[", status, "] " + cmd_text(c)});
  logu().flush();
  return status;
}

int tmpxeq(cmd_rec c) {
  c.dir = chars.tmpdir;
  return xeq(c);
}

namespace {

int log_op(int status, const std::string& text) {
  lput(logu(), {"xeq[", status, "] " + text});
  logu().flush();
  return status;
}

}  // namespace

int xeq_copy(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dest(to);
  if (fs::is_directory(dest, ec)) dest /= fs::path(from).filename();
  bool ok = fs::is_regular_file(from, ec);
  if (ok) ok = fs::copy_file(from, dest, fs::copy_options::overwrite_existing, ec) && !ec;
  return log_op(ok ? 0 : 256, "cp " + from + " " + to);
}

int xeq_move(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return log_op(ec ? 256 : 0, "mv " + from + " " + to);
}

int xeq_mkdir(const std::string& dir) {
  const bool ok = ::mkdir(dir.c_str(), 0755) == 0;
  return log_op(ok ? 0 : 256, "mkdir " + dir);
}

int xeq_remove(const std::string& path, bool recursive, bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  bool ok;
  if (st.type() == fs::file_type::not_found) {
    ok = force;  // nothing there: a failure only for a plain remove
  } else if (recursive) {
    ok = fs::remove_all(path, ec) > 0 && !ec;
  } else {
    ok = !fs::is_directory(st) && fs::remove(path, ec) && !ec;
  }
  const char* opts = recursive ? (force ? "rm -rf " : "rm -r ") : (force ? "rm -f " : "rm ");
  return log_op(ok ? 0 : 256, opts + path);
}

new_entry_rec make_new_entry(const std::string& path, bool directory) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  new_entry_rec e;
  // A name found taken is tried no more; with a random suffix a free name
  // comes within a few tries, however many names another user has planted.
  constexpr int tries = 100;
  for (int k = 0; k < tries; ++k) {
    std::string name = path;
    if (k > 0) {
      name += '.';
      for (int c = 0; c < 6; ++c) name += letters[random() % (sizeof letters - 1)];
    }
    int rc;
    if (directory) {
      rc = ::mkdir(name.c_str(), 0755);
      e.err = rc == 0 ? 0 : errno;
      log_op(rc == 0 ? 0 : 256, "mkdir " + name);
    } else {
      rc = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      e.err = rc >= 0 ? 0 : errno;
      if (rc >= 0) e.fd = rc;
    }
    if (rc >= 0) {
      struct stat st {};
      if ((e.fd >= 0 ? ::fstat(e.fd, &st) : ::lstat(name.c_str(), &st)) == 0) {
        e.dev = st.st_dev;
        e.ino = st.st_ino;
      }
      e.path = name;
      return e;
    }
    if (e.err != EEXIST) return e;
    e.taken.push_back(name);
  }
  return e;
}

bool same_entry(const std::string& path, const new_entry_rec& e) {
  struct stat st {};
  return !e.path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && st.st_dev == e.dev &&
         st.st_ino == e.ino;
}

bool copy_whole(const std::string& from, const std::string& to, bool sync) {
  // Only a regular file is copied (EINVAL for another kind): a named pipe
  // is never waited on.
  const int fd = qvk::open_input(from);
  if (fd < 0) return false;
  qvk::atomic_writer w(to, sync);
  std::vector<char> buf(1 << 16);
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!w.write(std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  if (err != 0 || w.error() != 0) {
    w.discard();
    errno = err != 0 ? err : w.error();
    return false;
  }
  return w.commit();
}

int xeq_testdir(const std::string& dir) {
  std::error_code ec;
  const bool ok = std::filesystem::is_directory(dir, ec);
  return log_op(ok ? 0 : 256, "test -d " + dir);
}

int chk_task(int pid) {
  auto& r = R();
  mnotify(notify_code::load, pid, 0, load_text());
  if (r.child_running && pid > 0) {
    const std::string cpu = cpu_text(pid);
    if (!cpu.empty()) mnotify(notify_code::cpu, pid, 0, cpu);
  }
  archive(r.file1, pid);
  if (r.archno == 2) archive(r.file2, pid);
  return 0;
}

void probe_tick() {
  auto& r = R();
  reap_copies();
  if (r.timer && !r.in_probe && clock_type::now() >= r.next_probe) run_probe();
}

double probe_wait() {
  auto& r = R();
  if (!r.timer) return 1e9;
  return std::max(0.0, std::chrono::duration<double>(r.next_probe - clock_type::now()).count());
}

void probe_interval(double seconds) {
  R().interval = seconds;
  if (R().timer) arm();
}

void termpid(int pid) {
  auto& r = R();
  if (pid == 0) stop_copies();
  const bool ours = pid == 0 || pid == r.child_pid;
  if (pid == 0) {
    if (!r.child_running) return;
    pid = static_cast<int>(r.child_pid);
  }
  if (pid <= 0) return;
  const bool reap = ours && r.child_running;
  stop_group(pid, reap, group_grace);
  if (reap) r.child_running = false;
}

bool program_running() { return R().child_running; }

void archiving(std::string_view tmpdir, std::string_view file, std::string_view arpath, int stepno, int n) {
  auto& r = R();
  auto word = [](std::string_view s) { return std::string(s.substr(0, std::min(s.find(' '), s.size()))); };
  if (stepno <= 0) {
    r.astepno = 0;
    r.archno = 0;
    return;
  }
  r.astepno = stepno;
  r.tmpdi = word(tmpdir);
  r.apath = word(arpath);
  if (n == 2) {
    r.archno = 2;
    r.file2 = word(file);
  } else {
    r.archno = 1;
    r.file1 = word(file);
  }
}

int archive(std::string_view file, int pid) {
  auto& r = R();
  if (r.apath.empty() || r.astepno <= 0 || file.empty()) return 0;
  const std::string name(file);
  // One token request at a time; one copy of a file at a time: a change
  // meanwhile goes with a later probe.
  if (r.asked.on) return 0;
  for (const auto& c : r.copies)
    if (c.name == name) return 0;
  const std::string path = r.tmpdi + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;  // nothing to copy yet
  const file_mark now = mark_of(st);
  const file_mark& last = r.copied[name];
  if (last.mtime_ns == now.mtime_ns && last.size == now.size) return 0;
  if (!askctok(pid, token_probe_wait)) {
    // All copy channels busy: the waits of the slave take the grant later.
    r.asked = ask_rec{true, pid, name, clock_type::now()};
    return 0;
  }
  return start_copy(name, pid);
}

int archive_copies() { return static_cast<int>(R().copies.size()); }

void end_copies(double grace, double allowance) {
  auto& r = R();
  r.astepno = 0;  // the step is over: nothing more is archived
  r.archno = 0;
  tend_request();  // a grant that has come goes back
  if (r.asked.on) {
    r.asked.on = false;
    dropctok(r.asked.id, std::chrono::duration<double>(clock_type::now() - r.asked.since).count());
  }
  // A copy that still moves data is waited for (a large file to a slow
  // archive host); one that has read none of its file for `grace` seconds
  // (its rename: `grace` seconds after it began), once its stage has had
  // `allowance` seconds for its connection, or is still running after
  // copy_limit, is ended.  Progress is looked at once a second.
  const auto t0 = clock_type::now();
  for (auto& c : r.copies) c.moving = t0;
  auto next_look = t0;
  int nap_ms = 1;
  for (;;) {
    reap_copies();
    if (r.copies.empty()) return;
    const auto now = clock_type::now();
    if (now >= next_look) {
      next_look = now + std::chrono::seconds(1);
      const bool too_long = now - t0 >= std::chrono::duration<double>(copy_limit);
      for (std::size_t k = 0; k < r.copies.size();) {
        copy_rec& c = r.copies[k];
        // The scp's own reads of the file; the rename moves no data.
        const long long moved = c.renaming ? c.moved : read_count(c.pid);
        if (moved != c.moved) {
          c.moved = moved;
          c.moving = now;
        }
        // A stage still within its connection's allowance is not ended for silence.
        if (!too_long && (now - c.moving < std::chrono::duration<double>(grace) ||
                          now - c.stage < std::chrono::duration<double>(allowance))) {
          ++k;
          continue;
        }
        const copy_rec ended = c;
        r.copies.erase(r.copies.begin() + static_cast<std::ptrdiff_t>(k));
        const int status = stop_group(ended.pid, true, group_grace);
        const double took = std::chrono::duration<double>(clock_type::now() - ended.started).count();
        lput(logu(), {" archive| step " + std::to_string(ints.stepnow) + ": copy still running after " +
                      std::to_string(static_cast<long long>(took)) + " s at the end of the step, " +
                      ended_by_slave(status) + ": " + ended.text});
        not_in_place(ended, "ended by the slave at the end of the step");
        copy_done(ended, status);
      }
      continue;
    }
    stop_point();  // a stop ends the copies with the slave
    probe_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(
        nap_ms, std::chrono::duration_cast<std::chrono::milliseconds>(next_look - now).count() + 1)));
    nap_ms = std::min(nap_ms * 2, 50);
  }
}

void fsystem_reset() {
  R() = runner_rec{};
  stop_reset();
}

}  // namespace qvk::dc
