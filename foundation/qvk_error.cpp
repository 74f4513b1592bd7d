// qvk_error: serror draws every warning, error and notice of qvk and
// qvkdefine as a box of asterisks; qvk_stop is the one way out on a fatal
// path.  The report files registered here are flushed and closed before the
// program ends, so nothing written before a fatal box is lost.
#include "foundation/qvk_error.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

struct report {
  std::ostream* os;
  std::string name;  // the file's name ("" when not given)
};

// Never destroyed: a fatal stop from a late destructor still finds it.
std::vector<report>& reports() {
  static auto* r = new std::vector<report>;
  return *r;
}

std::vector<report>::iterator find_report(std::ostream* os) {
  auto& r = reports();
  return std::find_if(r.begin(), r.end(), [os](const report& x) { return x.os == os; });
}

// The line on standard error after a fatal box drawn into a report, and
// that box (for a report that cannot be put in place).
std::string& fatal_notice() {
  static auto* s = new std::string;
  return *s;
}
std::string& fatal_box() {
  static auto* s = new std::string;
  return *s;
}

std::string_view ltrim(std::string_view s) {
  const auto i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

constexpr std::size_t max_routine = 50;  // characters of the routine name shown
constexpr std::size_t max_message = 500;  // characters of the message shown
constexpr std::size_t max_row = 132;      // width of every row but the last

void notice(std::string_view stars, std::string_view line1, std::string_view line2) {
  std::cout << "\n " << stars << "\n " << line1 << "\n " << line2 << "\n " << stars << "\n\n";
}

bool fatal_said = false;  // the line of a fatal stop is on standard error

}  // namespace

std::string_view program_name() {
  return program_invocation_short_name != nullptr ? program_invocation_short_name : "qvk";
}

std::string escaped_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      constexpr char hex[] = "0123456789abcdef";
      shown.append("\\x").append(1, hex[u >> 4]).append(1, hex[u & 15]);
    }
  }
  return shown;
}

void say_fatal(std::string_view text) {
  if (fatal_said) return;
  say_fatal_as_is(" " + std::string(program_name()) + ": " + escaped_controls(ltrim(text)) + "\n");
}

void say_fatal_as_is(std::string_view text) {
  if (fatal_said) return;
  fatal_said = true;
  std::cout.flush();
  std::cerr << text;
  std::cerr.flush();
}

std::string message_line(std::string_view message) {
  std::string line;
  for (;;) {
    const auto pos = message.find("##");
    const std::string_view row = rtrim(ltrim(message.substr(0, pos)));
    if (!row.empty()) line.append(line.empty() ? "" : " ").append(row);
    if (pos == std::string_view::npos) return line;
    message = message.substr(pos + 2);
  }
}

void fatal_stop(std::string_view text) {
  say_fatal(text);
  qvk_stop(1);
}

void serror(std::string_view routine, int level, std::string_view message, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;

  // Only one notice, the message's taking precedence.
  if (rtrim(message).size() > max_message) {
    notice(std::string(49, '*'), "*** WARNING! from module qvk_error            ***",
           "*** Error message is truncated since too long ***");
  } else if (rtrim(routine).size() > max_routine) {
    notice(std::string(44, '*'), "*** WARNING! from module qvk_error       ***",
           "*** Module name truncated since too long ***");
  }

  std::string_view word = "MESSAGE! ";
  std::string_view prep = "from";
  switch (level) {
    case 0: word = "WARNING! "; break;
    case 1: case 2: case 3: word = "ERROR!!! "; prep = "in"; break;
    default: break;  // 4 and every other level: a message
  }

  const std::string_view name = rtrim(ltrim(routine).substr(0, max_routine));
  std::string_view text = ltrim(message).substr(0, max_message);

  // "##" starts a new row; blanks behind it are dropped.
  std::vector<std::string_view> rows;
  for (auto pos = text.find("##"); pos != std::string_view::npos; pos = text.find("##")) {
    rows.push_back(rtrim(text.substr(0, std::min(pos, max_row))));
    text = ltrim(text.substr(pos + 2));
  }
  rows.push_back(rtrim(text));

  std::size_t longest = 0;
  for (auto row : rows) longest = std::max(longest, row.size());
  const std::size_t n = std::max(longest + 8, prep.size() + 25 + name.size());

  const std::string stars = " " + std::string(n, '*');
  std::string box = "\n" + stars + "\n";
  std::string line = " *** ";
  line.append(word).append(prep).append(" module ").append(name);
  line.append(n - 25 - prep.size() - name.size(), ' ').append(" *** ");
  box += line + "\n";
  for (auto row : rows) {
    line = " *** ";
    line.append(row).append(n - 8 - row.size(), ' ').append(" *** ");
    box += line + "\n";
  }
  box += stars + "\n\n";
  os << box;

  if (level == 2) {
    os.flush();
    if (&os == &std::cout) {
      say_fatal(message_line(message));
    } else {
      // Said once the report is in place; should it fail to be, the box
      // itself goes to standard error.
      const auto it = find_report(&os);
      const std::string where = it != reports().end() && !it->name.empty() ? it->name : std::string("the report");
      fatal_notice() = " " + std::string(program_name()) + ": " + escaped_controls(message_line(message)) + " (see " +
                       escaped_controls(where) + ")\n";
      fatal_box() = box;
    }
    qvk_stop(1);
  }
  if (level == 3 || level == 4) {
    os.flush();
    std::cout << "\n =============================="
                 "\n == Press return to continue =="
                 "\n =============================="
                 "\n\n";
    std::cout.flush();
    // The answer is read and ignored, however long; the end of input ends
    // the wait as well.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (std::cin.gcount() == 0 && std::cin.eof()) std::cin.setstate(std::ios::failbit);  // nothing left to read
  }
}

namespace {

bool leaving = false;  // qvk_stop or write_failed runs: a second call only ends the process

void say_cannot_write(std::string_view file, std::string_view reason) {
  std::cerr << " " << program_name() << ": cannot write " << escaped_controls(file) << ": " << reason << "\n";
  std::cerr.flush();
}

// Flushes (and closes) every registered report; report_streams are put in
// place when `commit`, else dropped.  False when a report_stream could not
// be put in place (said on standard error).
bool close_reports(bool commit) {
  bool ok = true;
  for (const report& r : reports()) {
    std::ostream* os = r.os;
    if (auto* rs = dynamic_cast<report_stream*>(os)) {
      if (!commit) {
        rs->discard();
      } else if (rs->is_open() && !rs->commit()) {
        say_cannot_write(rs->name(), std::strerror(errno));
        ok = false;
      }
      continue;
    }
    os->flush();
    if (auto* f = dynamic_cast<std::ofstream*>(os)) {
      f->close();
    } else if (auto* fs = dynamic_cast<std::fstream*>(os)) {
      fs->close();
    }
  }
  return ok;
}

}  // namespace

void qvk_stop(int status) {
#ifdef QVK_FUZZ_BUILD
  throw fuzz_stop{status};
#endif
  if (leaving) std::_Exit(status != 0 ? status : 1);
  leaving = true;
  std::cout.flush();
  std::cerr.flush();
  const bool in_place = close_reports(true);
  if (!in_place) status = 1;
  if (!fatal_notice().empty()) {
    say_fatal_as_is(in_place ? fatal_notice() : fatal_box());
  } else if (status != 0 && standard_error_written() == 0) {
    // A stop that said nothing on standard error (its message stands on
    // standard output alone).
    say_fatal("the run stopped with an error; the reason is given on standard output");
  }
  std::cerr.flush();
  remove_live_temps();
  std::exit(finish_standard_streams(status, program_name()));
}

void write_failed(std::string_view file, int error) {
  write_failed(file, std::string_view(std::strerror(error != 0 ? error : EIO)));
}

void write_failed(std::string_view file, std::string_view reason) {
#ifdef QVK_FUZZ_BUILD
  throw fuzz_stop{1};
#endif
  if (leaving) std::_Exit(1);
  leaving = true;
  close_reports(false);  // first: nothing written to standard output below reaches a report
  remove_live_temps();
  std::cout.flush();
  say_cannot_write(file, reason);
  std::exit(1);
}

void say_cannot_read(std::string_view file, int error) {
  say_fatal("cannot read " + std::string(file) + ": " + input_reason(std::string(file), error));
}

void stop_cannot_read(std::string_view routine, std::string_view file, int error) {
  say_cannot_read(file, error);
  serror(routine, 2, "Cannot read file: " + std::string(file) + "##(" + input_reason(std::string(file), error) + ")");
  qvk_stop(1);
}

void stop_on_stream_failure(std_stream s, int err) {
  // While the program ends anyway, the exit status says it (qvk_stop).
  if (leaving || s != std_stream::out) return;
  write_failed(stream_name(s), err);
}

void register_report(std::ostream* os, std::string_view name) {
  if (os == nullptr) return;
  const auto it = find_report(os);
  if (it == reports().end()) {
    reports().push_back({os, std::string(name)});
  } else if (!name.empty()) {
    it->name = std::string(name);
  }
}

void unregister_report(std::ostream* os) {
  auto& r = reports();
  r.erase(std::remove_if(r.begin(), r.end(), [os](const report& x) { return x.os == os; }), r.end());
}

// ---- a report put in place whole ------------------------------------------------

class report_stream::buffer : public std::streambuf {
 public:
  explicit buffer(std::string_view name) : name_(name), writer_(name), space_(65536) { reset(); }
  bool ok() const { return !dead_ && writer_.error() == 0; }
  int error() const { return writer_.error(); }
  bool commit() {
    if (dead_) {
      errno = EBADF;
      return false;
    }
    dead_ = true;
    if (!drain()) {
      writer_.discard();
      errno = writer_.error();
      return false;
    }
    return writer_.commit();
  }
  void discard() {
    dead_ = true;
    const int err = errno;
    writer_.discard();
    reset();
    errno = err;
  }

 protected:
  int overflow(int c) override {
    if (!dead_ && !drain()) {
      discard();
      write_failed(name_, writer_.error());  // does not return
    }
    if (dead_) reset();  // a dropped report takes nothing more
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  // The text reaches the temporary file when the buffer is full and at the
  // commit; nobody reads that file before, so a flush has nothing to do.
  int sync() override { return 0; }

 private:
  void reset() { setp(space_.data(), space_.data() + space_.size()); }
  bool drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = n == 0 || writer_.write(std::string_view(pbase(), n));
    reset();
    return ok;
  }

  std::string name_;
  atomic_writer writer_;
  std::vector<char> space_;
  bool dead_ = false;
};

report_stream::report_stream() : std::ostream(nullptr) {}

report_stream::~report_stream() {
  rdbuf(nullptr);
  buf_.reset();  // not committed: the temporary file goes
}

bool report_stream::open(std::string_view name) {
  rdbuf(nullptr);
  name_ = std::string(name);
  buf_ = std::make_unique<buffer>(name);
  if (!buf_->ok()) {
    const int err = buf_->error();
    buf_.reset();
    errno = err;
    return false;
  }
  rdbuf(buf_.get());
  return true;
}

bool report_stream::is_open() const { return buf_ != nullptr && buf_->ok(); }

// The buffer stays after a commit or a drop (it then takes every further
// character and writes nothing): the end of the program may still write to
// the stream, from inside the buffer's own overflow.
bool report_stream::commit() {
  if (!buf_) {
    errno = EBADF;
    return false;
  }
  return buf_->commit();
}

void report_stream::discard() {
  if (buf_) buf_->discard();
}

}  // namespace qvk
