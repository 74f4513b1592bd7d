// Units are streams over a small buffer that opens its file only when the
// first characters arrive (or holds them until open_unit names the file).
#include "dc/dc_units.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <streambuf>

#include "dc/dc_comm.h"
#include "dc/dc_state.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

write_trouble& trouble() {
  static write_trouble t;
  return t;
}

}  // namespace

const write_trouble& unwritten() { return trouble(); }

void file_unwritten(const std::string& file, int err) {
  const std::string reason = std::strerror(err != 0 ? err : EIO);
  const bool first = trouble().file.empty();
  if (first) trouble() = {file, reason};
  // A slave: the step fails with the file and the reason.
  if (ints.mastertid > 0 && ints.mytid >= 0) errex("cannot write " + file + ": " + reason);
  static std::set<std::string> told;
  if (!told.insert(file).second) return;
  lput(std::cout, {"######## cannot write " + file + ": " + reason});
  std::cout.flush();
}

void standard_stream_lost(std_stream s, int err) {
  // A slave, or a process before its role is known (the master says it
  // once its log is open).
  if (ints.mastertid != no_parent) return;
  static bool said = false;
  if (said) return;
  said = true;
  const std::string file(stream_name(s));
  const std::string reason = std::strerror(err != 0 ? err : EIO);
  if (trouble().file.empty()) trouble() = {file, reason};
  lput(unit(41), {" master| cannot write " + file + ": " + reason + "; the run goes on without it"});
  unit(41).flush();
}

namespace {

// A unit's file, opened as fopen(file, "w") would: a named pipe is written
// into (its open waits for a reader, a wait the master's stop signals end).
std::FILE* open_w(const std::string& file) {
  const int fd = open_for_writing(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

class unit_buf : public std::streambuf {
 public:
  unit_buf(std::string name, bool hold) : name_(std::move(name)), hold_(hold) {}
  ~unit_buf() override { close(); }

  bool open(const std::string& file) { return take(open_w(file), file); }
  // Writes from now on go to f (nullptr: no file could be had).
  bool take(std::FILE* f, const std::string& file) {
    close();
    f_ = f;
    if (f_ == nullptr) return false;
    name_ = file;
    failed_ = false;
    hold_ = false;
    const std::string held = std::move(held_);
    held_.clear();
    if (!held.empty()) put(held.data(), held.size());
    if (f_ != nullptr && std::fflush(f_) != 0) fail(errno);
    return true;
  }
  // After a close, further lines are held again (a closed log is never
  // reopened under its default name).
  void close() {
    if (f_ != nullptr) {
      std::FILE* f = f_;
      f_ = nullptr;
      hold_ = true;
      if (std::fclose(f) != 0 && !failed_) fail(errno);
    }
  }
  // Lines never given a file go to standard error.
  void release() {
    close();
    if (!held_.empty()) std::fwrite(held_.data(), 1, held_.size(), stderr);
    held_.clear();
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    const char ch = static_cast<char>(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;  // an empty view may carry no pointer at all
    if (f_ == nullptr) {
      if (hold_ && !failed_) {
        held_.append(s, static_cast<std::size_t>(n));
        return n;
      }
      if (failed_) return n;  // a log that could not be written takes no more lines
      f_ = open_w(name_);
      if (f_ == nullptr) {
        fail(errno);
        return n;
      }
    }
    put(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    if (f_ != nullptr && std::fflush(f_) != 0) fail(errno);
    return 0;
  }

 private:
  void put(const char* s, std::size_t n) {
    if (std::fwrite(s, 1, n, f_) != n) fail(errno);
  }
  // The log lost lines: no more are written to it, and the process is told
  // (file_unwritten).
  void fail(int err) {
    if (failed_) return;
    failed_ = true;
    if (f_ != nullptr) {
      std::FILE* f = f_;
      f_ = nullptr;
      std::fclose(f);
    }
    hold_ = false;
    file_unwritten(name_, err);
  }

  std::string name_;
  bool hold_;
  bool failed_ = false;
  std::FILE* f_ = nullptr;
  std::string held_;
};

struct unit_rec {
  std::unique_ptr<unit_buf> buf;
  std::unique_ptr<std::ostream> os;
  std::ostream* replaced = nullptr;
};

std::map<int, unit_rec>& units() {
  static std::map<int, unit_rec> u;
  return u;
}

unit_rec& get(int u) {
  auto& r = units()[u];
  if (!r.buf && u != 6) {
    r.buf = std::make_unique<unit_buf>("fort." + std::to_string(u), u == 43);
    r.os = std::make_unique<std::ostream>(r.buf.get());
  }
  return r;
}

}  // namespace

std::ostream& unit(int u) {
  auto& r = get(u);
  if (r.replaced != nullptr) return *r.replaced;
  if (u == 6) return std::cout;
  return *r.os;
}

std::ostream& logu() { return unit(flags.logunit == 0 ? 6 : flags.logunit); }

bool open_unit(int u, const std::string& file) {
  auto& r = get(u);
  if (u == 6) return false;
  r.os->flush();
  return r.buf->open(file);
}

bool open_unit_fd(int u, int fd, const std::string& file) {
  auto& r = get(u);
  std::FILE* f = u == 6 ? nullptr : ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  r.os->flush();
  return r.buf->take(f, file);
}

void close_unit(int u) {
  auto& r = get(u);
  if (u == 6) return;
  r.os->flush();
  r.buf->close();
}

void flush_units() {
  std::cout.flush();
  for (auto& [u, r] : units()) {
    if (r.replaced != nullptr) r.replaced->flush();
    if (r.os) r.os->flush();
  }
}

void close_units() {
  flush_units();
  for (auto& [u, r] : units()) {
    if (r.buf) r.buf->release();
  }
}

void set_unit(int u, std::ostream* os) { get(u).replaced = os; }

}  // namespace qvk::dc
