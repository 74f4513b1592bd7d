// qvk_tools, files and outside programs: backups, moves and removals of
// input files, the existence test that ends the program, running a user's
// script, the scratch-prefix rewrite of the Turbomole "control" file and the
// test that the node-selection script works.  Every file operation is done
// in-process; outside programs run with an argument vector.  Messages go to
// standard output.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"

namespace fs = std::filesystem;

namespace qvk {
namespace {

// A file name as the callers hand it over: leading blanks removed; trailing
// blanks are padding, not part of the name.
std::string file_name(std::string_view name) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(' ');
  return std::string(name.substr(first, last - first + 1));
}

// Does the name lead to a file (following links)?
bool file_exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::exists(fs::path(name), ec);
}

// Is anything at all at that name (a dangling link included)?
bool name_taken(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(name), ec));
}

std::string rtrim(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

const std::string asterisks(72, '*');

// Writes all of `text` to `fd`, going on after interrupted writes.
bool write_all(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void rmfile(std::string_view name_in, int mode) {
  const std::string name = file_name(name_in);
  if (!file_exists(name)) return;

  std::error_code ec;
  bool ok = false;
  if (mode == 1) {
    const std::string backup = name + ".bak";
    std::cout << "** rmfile: moving file " << name << " to " << backup << '\n';
    fs::rename(name, backup, ec);
    ok = !ec;
  } else {
    std::cout << "** rmfile: removing file " << name << '\n';
    // Files only, as "rm" without options: a directory stays.
    if (!fs::is_directory(name, ec)) {
      ok = fs::remove(name, ec) && !ec;
    }
  }
  if (!ok) std::cout << "** Error while (re)moving " << name << '\n';
}

void bfile(std::string_view name_in) {
  const std::string name = file_name(name_in);
  if (!file_exists(name)) {
    std::cout << "** bfile: " << name << " does not exist" << '\n';
    return;
  }
  const std::string backup = name + ".bak";
  // The backup is made once and never overwritten.
  if (name_taken(backup)) {
    std::cout << "** bfile: " << backup << " already exists" << '\n';
    return;
  }

  std::cout << "** bfile: creating backup " << backup << " of " << name << '\n';
  std::error_code ec;
  if (!fs::copy_file(name, backup, fs::copy_options::none, ec) || ec)
    std::cout << "** Error while creating " << name << '\n';

  // Write-protected whatever the copy gave (a failed copy leaves nothing to protect).
  ec.clear();
  fs::permissions(backup, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
  if (ec) std::cout << "** Error while creating write-protected copy of " << name << '\n';
}

void testfile(std::string_view name_in) {
  const std::string name = file_name(name_in);
  if (file_exists(name)) return;
  std::cout << "** testfile: file " << name << " does not exist." << '\n';
  qvk_stop(1);
}

void exscript(std::string_view name_in) {
  const std::string name = file_name(name_in);
  testfile(name);

  std::error_code ec;
  fs::permissions(name, fs::perms::owner_exec, fs::perm_options::add, ec);
  if (!ec) {
    std::cout << "** exscript: executing " << name << '\n';
    std::cout << asterisks << '\n';
    // The file itself is the program, not a name to look up in PATH.
    const std::string program = name.find('/') == std::string::npos ? "./" + name : name;
    if (run_program({program}) == 0) {
      std::cout << asterisks << '\n';
      return;
    }
  }
  std::cout << "** exscript: could not execute " << name << '\n';
  qvk_stop(1);
}

std::string getwd() {
  std::error_code ec;
  const fs::path dir = fs::current_path(ec);
  if (ec) {
    std::cout << "** getwd: could get working directory" << '\n';
    qvk_stop(1);
  }
  return dir.string();
}

void rnscrfi() {
  const std::string control = "control";
  testfile(control);

  std::error_code ec;
  std::ifstream in;
  if (fs::is_regular_file(control, ec)) in.open(control);
  if (!in.is_open()) {
    std::cout << " ** rnscrfi: could not open control" << '\n';
    return;
  }

  // "file=/scratch/name" becomes "file=name" (the first such entry of a
  // line); reading stops at the "$end" line, lines after it are dropped.
  static constexpr std::string_view scratch_entry = "file=/scratch/";
  std::vector<std::string> lines;
  std::string line;
  bool end_seen = false;
  while (std::getline(in, line)) {
    const auto pos = line.find(scratch_entry);
    if (pos != std::string::npos) {
      lines.push_back(line.substr(0, pos + 5) + line.substr(pos + scratch_entry.size()));
    } else if (line.find("$end") != std::string::npos) {
      end_seen = true;
      break;
    } else {
      lines.push_back(line);
    }
  }
  if (in.bad()) {
    std::cout << " ** rnscrfi: Error while reading control" << '\n';
    return;
  }
  in.close();
  if (!end_seen) return;  // no "$end": the file stays as it is

  std::string text;
  for (const std::string& l : lines) text += rtrim(l) + '\n';
  text += "$end\n";
  const bool ok = write_file_atomic(control, text);
  if (!ok) {
    std::cout << " ** rnscrfi: could not write control" << '\n';
    qvk_stop(1);
  }
}

namespace {

// The temporary file of a rewrite of `target`: this prefix and six characters of mkstemp.
std::string temp_prefix(std::string_view target) { return "." + std::string(target) + "."; }

}  // namespace

bool is_atomic_temp(std::string_view name, std::string_view target) {
  const std::string prefix = temp_prefix(target);
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

atomic_writer::atomic_writer(std::string_view name, bool sync) : sync_(sync) {
  std::error_code ec;
  const fs::path given{std::string(file_name(name))};
  fs::path target = fs::is_symlink(given, ec) ? fs::canonical(given, ec) : given;
  if (ec) target = given;
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  target_ = target.string();
  dir_ = dir.string();
  tmp_ = (dir / (temp_prefix(target.filename().string()) + "XXXXXX")).string();
  fd_ = mkstemp(tmp_.data());
  ok_ = fd_ >= 0;
}

atomic_writer::~atomic_writer() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

void atomic_writer::write(std::string_view text) {
  if (ok_) ok_ = write_all(fd_, text);
}

bool atomic_writer::commit() {
  if (fd_ < 0) return false;
  bool ok = ok_;
  if (ok) {
    // The new file keeps the modes of the old one (mkstemp makes it 0600).
    struct stat old_st;
    const mode_t mode = ::stat(target_.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777) : 0644;
    ok = ::fchmod(fd_, mode) == 0 && (!sync_ || ::fsync(fd_) == 0);
  }
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (ok) ok = ::rename(tmp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp_.c_str());
    return false;
  }
  if (!sync_) return true;
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);  // the rename itself survives a crash
    ::close(dfd);
  }
  return true;
}

bool write_file_atomic(std::string_view name, std::string_view text, bool sync) {
  atomic_writer w(name, sync);
  w.write(text);
  return w.commit();
}

bool write_new_file(std::string_view name, std::string_view text) {
  const std::string file = file_name(name);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  ok = (::close(fd) == 0) && ok;
  if (!ok) ::unlink(file.c_str());
  return ok;
}

bool test_choose_nodes() {
  const std::string use_nodes = "USE_NODES";
  std::error_code ec;
  if (name_taken(use_nodes)) fs::remove(use_nodes, ec);
  run_program({"choose_nodes", "-ignore"});  // only whether it writes the list counts
  if (name_taken(use_nodes)) {
    fs::remove(use_nodes, ec);
    return true;
  }
  return false;
}

}  // namespace qvk
