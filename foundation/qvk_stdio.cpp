// qvk_stdio: the standard streams, the run directory's lock and the modes of
// new files, for qvk, qvkdefine and qvkdc alike.
#include "foundation/qvk_stdio.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

int first_error = 0;
std_stream first_failed = std_stream::out;
std::size_t err_written = 0;  // bytes written to standard error

// A standard stream's buffer: the text reaches the descriptor at each line
// end (standard output) or at once (standard error), and on every flush.
// The first failed write is reported once; from then on the stream drops
// what it is given, so the program meets no error state it does not expect.
class checked_buf : public std::streambuf {
 public:
  checked_buf(int fd, std_stream which, bool at_once, stream_failure_handler h)
      : fd_(fd), which_(which), at_once_(at_once), handler_(h) {}

 protected:
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      drain();
      return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0 || failed_) return n > 0 ? n : 0;
    pending_.append(s, static_cast<std::size_t>(n));
    if (at_once_ || pending_.size() >= 8192 || std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr) drain();
    return n;
  }
  int sync() override {
    drain();
    return 0;
  }

 private:
  void drain() {
    if (failed_ || pending_.empty()) {
      pending_.clear();
      return;
    }
    const bool ok = write_all(fd_, pending_);
    const int err = ok ? 0 : errno;
    if (ok && which_ == std_stream::err) err_written += pending_.size();
    pending_.clear();
    if (ok) return;
    failed_ = true;
    if (first_error == 0) {
      first_error = err;
      first_failed = which_;
    }
    if (handler_ != nullptr) handler_(which_, err);
  }

  int fd_;
  std_stream which_;
  bool at_once_;
  stream_failure_handler handler_;
  bool failed_ = false;
  std::string pending_;
};

// The umask of the process, read without changing it (Linux reports it in
// /proc/self/status); where that is not to be had, set and set back.
mode_t current_umask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    } catch (...) {
      break;
    }
  }
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

std::string working_dir() {
  std::error_code ec;
  const auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

}  // namespace

std::string_view stream_name(std_stream s) {
  return s == std_stream::out ? "standard output" : "standard error";
}

void start_standard_streams(stream_failure_handler on_failure) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: 0 to fd-1 are open by now.
    const int k = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (k >= 0 && k != fd) {
      ::dup2(k, fd);
      ::close(k);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // Never destroyed: output written by late destructors still has a buffer.
  static auto* out = new checked_buf(STDOUT_FILENO, std_stream::out, false, on_failure);
  static auto* err = new checked_buf(STDERR_FILENO, std_stream::err, true, on_failure);
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
}

int standard_stream_error() { return first_error; }
std_stream failed_standard_stream() { return first_failed; }
std::size_t standard_error_written() { return err_written; }

int finish_standard_streams(int status, std::string_view program) {
  std::cout.flush();
  std::cerr.flush();
  if (first_error == 0 || status != 0) return status;
  if (first_failed == std_stream::out)
    std::cerr << " " << program << ": cannot write standard output: " << std::strerror(first_error) << "\n";
  std::cerr.flush();
  return 1;
}

unsigned new_file_mode(unsigned base) { return base & ~static_cast<unsigned>(current_umask()) & 07777u; }

bool add_owner_exec(const std::string& name) {
  const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) == 0) {
    // The file this descriptor holds, not whatever the name leads to by now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::chmod(self.c_str(), (st.st_mode & 07777) | S_IXUSR) == 0;
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

std::string file_kind(unsigned mode) {
  const mode_t m = static_cast<mode_t>(mode);
  if (S_ISLNK(m)) return "a symbolic link";
  if (S_ISDIR(m)) return "a directory";
  if (S_ISFIFO(m)) return "a named pipe";
  if (S_ISSOCK(m)) return "a socket";
  if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
  return "not a regular file";
}

namespace {

// What frees a lock file that another user left closed to this one (made
// under a umask that gave the group no access): its owner, and when its
// removal is safe.  "" for any other failure.
std::string kept_out(int err, const struct stat& st) {
  if (err != EACCES && err != EPERM) return {};
  std::string owner = std::to_string(st.st_uid);
  if (const passwd* pw = ::getpwuid(st.st_uid); pw != nullptr && pw->pw_name != nullptr) owner = pw->pw_name;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return " (it belongs to " + owner + ", mode " + mode + "): " + owner +
         " may remove it, or make it readable and writable to the group; removing it is safe only when no QVK "
         "program of the group runs in this directory";
}

std::string host_name() {
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// The processes that hold a lock of this host on the file `st` describes,
// as the system lists them in /proc/locks ("1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"); empty where the list cannot be read.
std::vector<long> lock_holders(const struct stat& st) {
  std::vector<long> pids;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string nr, kind, mode, access, id;
    long pid = 0;
    if (!(words >> nr >> kind >> mode >> access >> pid >> id) || kind != "FLOCK" || pid <= 0) continue;
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%lu", &maj, &min, &ino) == 3 && maj == major(st.st_dev) &&
        min == minor(st.st_dev) && ino == st.st_ino)
      pids.push_back(pid);
  }
  return pids;
}

// Who holds the lock of the open lock file `fd`: the line the file holds
// when it names that holder (a program that could not write the file, or
// was killed, leaves the line of an earlier one there), else the process
// the system names; "" when neither is known.  `own_text`: false for a file
// with a second name, whose text is not shown.
std::string holder_of(int fd, const struct stat& st, bool own_text) {
  char buf[256] = {0};
  const ssize_t n = own_text ? ::pread(fd, buf, sizeof buf - 1, 0) : 0;
  std::string line(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';

  const std::string host = host_name();
  const std::vector<long> pids = lock_holders(st);
  long pid = 0;
  char named[256] = {0};
  if (std::sscanf(line.c_str(), "%*[^,], process %ld on %255[^,],", &pid, named) == 2 && pid > 0) {
    // A holder on another host: only the file system that forwarded the lock knows it.
    if (named != host) return line;
    const bool alive = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    if (std::find(pids.begin(), pids.end(), pid) != pids.end() || (pids.empty() && alive)) return line;
  }
  if (pids.empty()) return "";
  std::ifstream comm("/proc/" + std::to_string(pids.front()) + "/comm");
  std::string program;
  if (!std::getline(comm, program) || program.empty()) program = "a program";
  return program + ", process " + std::to_string(pids.front()) + " on " + host;
}

}  // namespace

dir_lock take_dir_lock(std::string_view program) {
  dir_lock r;
  const auto fail = [&r](int err, std::string reason) {
    r.err = err;
    r.reason = std::move(reason);
    return r;
  };
  int fd = -1;
  bool writable = true;
  // Made anew, or opened as it is: a name taken away between the two is tried again.
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == 10) return fail(ENOENT, std::strerror(ENOENT));
    fd = ::open(run_lock_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode(0666));
    if (fd >= 0) break;
    if (errno != EEXIST) return fail(errno, std::strerror(errno));
    // Looked at without opening it (a device or a named pipe may act on an
    // open), then opened through that look, so that nothing put in its place
    // meanwhile is opened instead.
    const int path = ::open(run_lock_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path < 0) {
      if (errno == ENOENT) continue;
      return fail(errno, std::strerror(errno));
    }
    struct stat st;
    if (::fstat(path, &st) != 0) {
      const int err = errno;
      ::close(path);
      return fail(err, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(path);
      return fail(S_ISLNK(st.st_mode) ? ELOOP : 0, "it is " + file_kind(st.st_mode) + ": remove it");
    }
    const std::string self = "/proc/self/fd/" + std::to_string(path);
    fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    writable = fd >= 0;
    // A file another user made and left read-only for the others: locked
    // through a read-only descriptor.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
      fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const int err = errno;
    ::close(path);
    if (fd < 0) return fail(err, std::strerror(err) + kept_out(err, st));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err, std::strerror(err));
  }
  // A second name of the file (a hard link): it may be another file of the
  // user's, so its text is neither written nor shown.
  const bool linked = st.st_nlink > 1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    r.err = errno;
    r.state = errno == EWOULDBLOCK ? dir_lock::held : dir_lock::unsupported;  // else: a file system without locks
    if (r.state == dir_lock::held) r.holder = holder_of(fd, st, !linked);
    ::close(fd);
    return r;
  }
  r.state = dir_lock::taken;
  // The descriptor stays open, and the lock held, until the process ends.
  if (!writable || linked) return r;
  char date[64] = {0};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
  const std::string text = std::string(program) + ", process " + std::to_string(::getpid()) + " on " + host_name() +
                           ", started " + date + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    r.err = errno;  // the lock is held all the same; only the holder's name is missing
  return r;
}

std::string lock_words(const dir_lock& lock) {
  switch (lock.state) {
    case dir_lock::taken: return {};
    case dir_lock::unsupported:
      return "the run directory cannot be locked (" + std::string(std::strerror(lock.err)) +
             "): make sure no other QVK program works in it";
    case dir_lock::held:
      return "another QVK program works in " + working_dir() + ": " +
             (lock.holder.empty() ? std::string("another program holds its lock") : lock.holder);
    case dir_lock::failed: break;
  }
  return "cannot open the lock file " + working_dir() + "/" + run_lock_name + ": " + lock.reason;
}

void lock_run_directory_or_end(std::string_view program) {
  const dir_lock lock = take_dir_lock(program);
  if (lock.state == dir_lock::taken) return;
  if (lock.state == dir_lock::unsupported) {
    std::cerr << " " << program << ": " << lock_words(lock) << "\n";
    return;
  }
  // One line: who holds the directory, and that this program did nothing.
  say_fatal(lock_words(lock) + (lock.state == dir_lock::held
                                    ? "; only one of qvkdefine, qvkdc and qvk may work in a directory at a time: "
                                      "this one does nothing"
                                    : ""));
  qvk_stop(1);
}

}  // namespace qvk
