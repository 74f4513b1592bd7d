// qvk_stdio: the standard streams, the run directory's lock and the modes of
// new files, for qvk, qvkdefine and qvkdc alike.
#include "foundation/qvk_stdio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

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

dir_lock take_dir_lock(std::string_view program) {
  dir_lock r;
  const int fd = ::open(run_lock_name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, new_file_mode(0666));
  if (fd < 0) {
    r.err = errno;
    return r;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    r.err = errno;
    if (errno != EWOULDBLOCK) {
      // A file system without locks.
      r.state = dir_lock::unsupported;
      ::close(fd);
      return r;
    }
    char buf[256] = {0};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string holder(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    holder = holder.substr(0, holder.find('\n'));
    while (!holder.empty() && holder.back() == ' ') holder.pop_back();
    for (char& c : holder)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    ::close(fd);
    r.state = dir_lock::held;
    r.holder = holder;
    return r;
  }
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  char date[64] = {0};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
  const std::string text =
      std::string(program) + ", process " + std::to_string(::getpid()) + " on " + host + ", started " + date + "\n";
  r.state = dir_lock::taken;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    r.err = errno;  // the lock is held all the same; only the holder's name is missing
  // The descriptor stays open, and the lock held, until the process ends.
  return r;
}

void lock_run_directory_or_end(std::string_view program) {
  const dir_lock lock = take_dir_lock(program);
  const std::string me = " " + std::string(program) + ": ";
  switch (lock.state) {
    case dir_lock::taken: return;
    case dir_lock::unsupported:
      std::cerr << me << "the run directory cannot be locked (" << std::strerror(lock.err)
                << "): make sure no other QVK program works in it\n";
      return;
    case dir_lock::held:
      say_fatal("another QVK program works in " + working_dir() + ": " +
                (lock.holder.empty() ? std::string("it has just started") : lock.holder));
      std::cerr << me << "only one of qvkdefine, qvkdc and qvk may work in a directory at a time; this one does "
                << "nothing\n";
      break;
    case dir_lock::failed:
      say_fatal("cannot open the lock file " + working_dir() + "/" + run_lock_name + ": " + std::strerror(lock.err));
      break;
  }
  qvk_stop(1);
}

}  // namespace qvk
