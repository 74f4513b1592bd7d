// The operator command file DC and the status table TMPdcstat.
#include "dc/master/master_operator.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_input.h"
#include "dc/master/master_nodes.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

std::string cmd_word(pending code) {
  switch (code) {
    case pending::shut: return "shut";
    case pending::term: return "term";
    case pending::vbsy: return "vbsy";
    default: return "    ";
  }
}

// The object last found as DC that is no plain file: named once, then left alone.
// (Device, inode, type and change time: a new object may reuse the inode of an old one.)
struct refused_rec {
  bool set = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  timespec ctime{};
};
refused_rec refused_dc;

void refuse_dc(const std::string& file, const struct stat& st) {
  const refused_rec now{true, st.st_dev, st.st_ino, st.st_mode, st.st_ctim};
  const refused_rec& r = refused_dc;
  if (r.set && r.dev == now.dev && r.ino == now.ino && r.mode == now.mode && r.ctime.tv_sec == now.ctime.tv_sec &&
      r.ctime.tv_nsec == now.ctime.tv_nsec)
    return;
  refused_dc = now;
  lput(std::cout, {"######## " + file + " is " + file_kind(st.st_mode) +
                   ": it is left in place and not read; write the commands into a plain file DC"});
  lput(unit(41), {"readcmd| " + file + " is " + file_kind(st.st_mode) + ": not read"});
  std::cout.flush();
}

// DC when it is a plain file: opened without following a link and without
// blocking, and checked again once open.  -1 when there is none, or when it
// is something else (left in place, named once).
int open_dc(const std::string& file) {
  struct stat ls{};
  if (::lstat(file.c_str(), &ls) != 0) {
    refused_dc = {};
    return -1;
  }
  if (!S_ISREG(ls.st_mode)) {
    refuse_dc(file, ls);
    return -1;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Replaced in between: by a link (ELOOP) or by nothing; the next pass looks again.
    if (::lstat(file.c_str(), &ls) == 0 && !S_ISREG(ls.st_mode)) refuse_dc(file, ls);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (::lstat(file.c_str(), &ls) == 0 && !S_ISREG(ls.st_mode)) refuse_dc(file, ls);
    return -1;
  }
  refused_dc = {};
  return fd;
}

// The lines of DC: at most mxcmd lines of at most dc_columns columns, from
// at most dc_bytes bytes; what lies beyond is refused with a message.
std::vector<std::string> read_dc(int fd) {
  std::vector<std::string> lines;
  std::vector<std::size_t> cut;
  std::string cur;
  bool long_line = false, more_lines = false, too_big = false, pending = false;
  std::size_t total = 0;
  char buf[65536];
  while (!more_lines) {
    if (total >= dc_bytes) {
      char c;
      too_big = ::read(fd, &c, 1) > 0;
      break;
    }
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, dc_bytes - total));
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    for (ssize_t k = 0; k < n; ++k) {
      if (lines.size() == static_cast<std::size_t>(mxcmd)) {
        more_lines = true;
        break;
      }
      const char c = buf[k];
      if (c == '\n') {
        if (long_line) cut.push_back(lines.size() + 1);
        lines.push_back(cur);
        cur.clear();
        long_line = pending = false;
      } else if (cur.size() < dc_columns) {
        cur += c;
        pending = true;
      } else {
        long_line = true;
      }
    }
  }
  if (pending && !more_lines && lines.size() < static_cast<std::size_t>(mxcmd)) {
    if (long_line) cut.push_back(lines.size() + 1);
    lines.push_back(cur);
  }
  for (const std::size_t k : cut) {
    lput(std::cout, {"* line " + std::to_string(k) + " of DC is longer than " + std::to_string(dc_columns) +
                     " columns: the rest of it is ignored"});
  }
  if (more_lines) lput(std::cout, {"* number of cmd records exceeds maximum of ", mxcmd});
  if (too_big) lput(std::cout, {"* DC holds more than " + std::to_string(dc_bytes) + " bytes: the rest is ignored"});
  return lines;
}

// What the argument of an order is (word 2 of its line).
enum class arg_kind {
  number,  // blank (the order's default) or a whole number
  tasks,   // blank (every task), a task number, or a node name
  node,    // blank or a node name
  line,    // the whole line is the order's argument
};

// An order of DC: word 1 in upper case, or its first 6 characters for a
// prefix order (TMPDIR(hostb), UPDATEX); `run` carries it out with the line,
// word 2 and, for a number, its value.
struct order_def {
  std::string_view word;
  bool prefix;
  arg_kind arg;
  int dflt;  // number: the value of a blank word 2
  void (*run)(const std::string& line, std::string_view w2, int n);
};

const order_def orders[] = {
    {"FSYS", false, arg_kind::number, 0, [](const std::string&, std::string_view, int n) { ints.ifsys = n; }},
    {"SHUT", false, arg_kind::tasks, 0,
     [](const std::string&, std::string_view w2, int) { cmd_gcmd(pending::shut, w2); }},
    {"SHUTDOWN", false, arg_kind::tasks, 0,
     [](const std::string&, std::string_view w2, int) { cmd_gcmd(pending::shut, w2); }},
    {"TERM", false, arg_kind::tasks, 0,
     [](const std::string&, std::string_view w2, int) { cmd_gcmd(pending::term, w2); }},
    {"SPAWN", false, arg_kind::node, 0, [](const std::string&, std::string_view w2, int) { cmd_spawn(w2); }},
    {"CLEAR", false, arg_kind::tasks, 0,
     [](const std::string&, std::string_view w2, int) { cmd_gcmd(pending::none, w2); }},
    {"REMOVE", false, arg_kind::number, 0, [](const std::string&, std::string_view w2, int) { cmd_remove(w2); }},
    {"TMPDIR", true, arg_kind::line, 0, [](const std::string& line, std::string_view, int) { cmd_addinp(line); }},
    {"DCPATH", true, arg_kind::line, 0, [](const std::string& line, std::string_view, int) { cmd_addinp(line); }},
    {"UPDATE", true, arg_kind::number, 3,
     [](const std::string&, std::string_view, int n) {
       ints.iupdate = n;
       updvm(ints.iupdate);
     }},
};

// The value of a whole number of digits alone; false for any other word or
// one beyond the integer range.
bool whole_number(std::string_view w, int& n) {
  if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// Why word 1 (`w1`, in upper case) and word 2 (`w`) do not fit the order
// (its value into `n`); "" when they do.  A number glued to a prefix order
// ("UPDATE0", "UPDATE=0") is not taken for the order without its number.
std::string argument_fault(const order_def& o, std::string_view w1, std::string_view w, int& n) {
  n = o.dflt;
  switch (o.arg) {
    case arg_kind::number:
      if (o.prefix && !std::all_of(w1.begin() + static_cast<std::ptrdiff_t>(o.word.size()), w1.end(),
                                   [](char c) { return c >= 'A' && c <= 'Z'; }))
        return std::string(o.word) + " takes its number after a blank or a tab";
      if (w.empty() || whole_number(w, n)) return {};
      return std::string(o.word) + " takes a whole number or nothing";
    case arg_kind::tasks: {
      // A word that begins as a number (a digit, or a sign before one) must
      // be a task number whole: "-1" or "3x" is no node name either.
      if (w.empty()) return {};
      const std::size_t k = w[0] == '-' || w[0] == '+' ? 1 : 0;
      const bool numeric = k < w.size() && std::isdigit(static_cast<unsigned char>(w[k]));
      if (!numeric || whole_number(w, n)) return {};
      return std::string(o.word) + " takes a task number, a node name or nothing";
    }
    default: return {};
  }
}

// The value that an order not understood leaves as it was, for the message.
std::string kept_value(const order_def* o) {
  if (o == nullptr) return {};
  if (o->word == "FSYS") return ", FSYS stays " + std::to_string(ints.ifsys);
  if (o->word == "UPDATE") return ", UPDATE stays " + std::to_string(ints.iupdate);
  return {};
}

// A line of DC as it was written, without the carriage return that ends
// it in a file written on Windows.
std::string as_written(const std::string& line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Runs one line of DC; a line the master does not understand (no such
// order, an argument that does not fit it) changes nothing and is named on
// the screen and in the log, its control characters shown ("\t").  Tabs
// part the words as blanks do.  A blank line is no order.
void run_line(const std::string& raw) {
  const std::string written = as_written(raw);
  std::string line = written;
  std::replace(line.begin(), line.end(), '\t', ' ');
  const auto w = split(line, 12);
  std::string w1 = w[0];
  if (w1.empty()) return;
  upper(w1);
  const std::string_view w2 = trim_both(w[1]);
  const order_def* found = nullptr;
  for (const order_def& o : orders) {
    if (o.prefix ? w1.compare(0, o.word.size(), o.word) == 0 : w1 == o.word) {
      found = &o;
      break;
    }
  }
  int n = 0;
  const std::string why = found == nullptr ? std::string("no such order") : argument_fault(*found, w1, w2, n);
  if (why.empty()) {
    found->run(line, w2, n);
    return;
  }
  const std::string text = "not understood: " + escaped_controls(trim_right(written)) + " (" + why + ")";
  lput(std::cout, {"######## " + text + "; nothing done" + kept_value(found)});
  lput(unit(41), {"readcmd| " + text});
}

}  // namespace

void cmd_gcmd(pending code, std::string_view sel) {
  const std::string_view s = trim_both(sel);
  if (s.empty()) {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) set_command(q, code);
    return;
  }
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    const int n = intval(s);
    const int q = sadmch_fnum(n);
    if (q == 0) {
      lput(std::cout, {"-------> job #", n, " not found"});
      return;
    }
    set_command(q, code);
    return;
  }
  const std::string name = fixed_width(s, 40);
  int n = 0;
  for (int q = sadmch_fname(ints.taskhead, name); q != 0; q = sadmch_fname(sw(q, sadm::next), name), ++n)
    set_command(q, code);
  if (n == 0) lput(std::cout, {"-------> no task on node ", std::string(s)});
}

void readcmd() {
  const std::string file = chars.mydir + "/DC";
  const int fd = open_dc(file);
  if (fd < 0) return;
  // A private name first: the operator may already write the next DC.
  const std::string taken = chars.mydir + "/.DC.read." + std::to_string(getpid());
  if (::rename(file.c_str(), taken.c_str()) != 0) {
    lput(unit(41), {"readcmd| cannot take " + file + ": " + std::strerror(errno)});
    ::close(fd);
    return;
  }
  // What was renamed must be the file checked; anything put there in between goes back.
  struct stat a{}, b{};
  if (::fstat(fd, &a) != 0 || ::lstat(taken.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    ::renameat2(AT_FDCWD, taken.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    ::close(fd);
    return;
  }
  const std::vector<std::string> lines = read_dc(fd);
  ::close(fd);
  std::error_code ec;
  std::filesystem::remove(taken, ec);
  for (const std::string& line : lines) {
    fput(std::cout, "(3A)", {fdate(), " readcmd: ", escaped_controls(trim_right(as_written(line)))});
    run_line(line);
  }
  std::cout.flush();
}

std::string stat_line(int task, int number) {
  const std::string name = sadmch_gname(task, 10);
  const std::string pmsg = sadmch_gpmsg(task, 16);
  const int node = node_record(task);
  const int ndone = node != 0 ? sw(node, sadm::ndone) : 0;
  std::string line = fwrite("(I3,1X,I3,1X,A10,1X,A4,1X,2I8,I4,1X,A4,1X,2I5,1X,A16)",
                            {sw(task, sadm::jobno), number, name, cmd_word(command_of(task)), sw(task, sadm::tpid),
                             sw(task, sadm::stat), ndone, state_word(state_of(task)), sw(task, sadm::stpa),
                             sw(task, sadm::stpb), pmsg});
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void trace_stat() {
  std::string text;
  int n = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (state_of(q) == task_state::removed || sw(q, sadm::nodf) == -2) continue;
    text += stat_line(q, ++n) + "\n";
  }
  // Replaced atomically: a reader never sees half a table, and a table that
  // cannot be written whole (a full disk) leaves the last one; the run goes
  // on, says so once and ends with exit status 1.  No sync: the next pass
  // writes it again.
  if (!write_file_atomic(chars.statfile, text, false)) file_unwritten(chars.statfile, errno);
}

}  // namespace qvk::dc
