// qvk_tools, files and outside programs: backups, moves and removals of
// input files, the existence test that ends the program, running a user's
// script, the scratch-prefix rewrite of the Turbomole "control" file and the
// test that the node-selection script works.  Every file operation is done
// in-process; outside programs run with an argument vector.  Messages go to
// standard output.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "foundation/qvk_guard.h"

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


// Renames `from` to `to` only while `to` is free (renameat2 with
// RENAME_NOREPLACE; on a file system without the flag a hard link, which
// takes only a free name, and the old name removed): 0, or the errno of
// the failure (EEXIST: the name is taken).
int rename_to_free_name(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string rtrim(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

const std::string asterisks(72, '*');

}  // namespace

bool write_all(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // nothing written and no reason given
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int open_input(const std::string& name) {
  if (name.empty()) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK: the open of a named pipe returns at once, writer or not.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (const int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

namespace {
bool (*pipe_wait_stop)() = nullptr;
}  // namespace

void set_pipe_wait_stop(bool (*stop)()) { pipe_wait_stop = stop; }

int open_for_writing(const std::string& name, int flags, unsigned mode) {
  if (pipe_wait_stop == nullptr) return ::open(name.c_str(), flags, static_cast<mode_t>(mode));
  // O_NONBLOCK: a named pipe without a reader fails with ENXIO instead of
  // waiting; any other file opens as it would.
  int fd = ::open(name.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
  for (bool told = false; fd < 0 && errno == ENXIO;) {
    if (!told) {
      lput(std::cout, {"######## waiting for a reader of the named pipe " + name + " (a stop signal ends the wait)"});
      std::cout.flush();
      told = true;
    }
    if (pipe_wait_stop()) {
      errno = EINTR;
      return -1;
    }
    ::usleep(100000);
    fd = ::open(name.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
  }
  if (fd >= 0 && (flags & O_NONBLOCK) == 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

int read_input(const std::string& name, std::string& text) {
  text.clear();
  const int fd = open_input(name);
  if (fd < 0) return errno;
  struct stat st {};
  // The size only spares reallocations: the read goes on to the end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (err != 0) text.clear();
  return err;
}

int read_input(const std::string& name, std::istringstream& in) {
  std::string text;
  const int err = read_input(name, text);
  in.str(std::move(text));
  return err;
}

std::string input_reason(const std::string& name, int err) {
  struct stat st {};
  if (err == EINVAL && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return "it is " + file_kind(st.st_mode) + ", not a regular file";
  return std::strerror(err != 0 ? err : EIO);
}

int unreadable_reason(const std::string& name) {
  const int fd = open_input(name);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool regular_or_free(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

namespace {

// Copies `name` to the new file `backup` whole or not at all: into a
// temporary file beside it, synced, write-protected (the input's modes
// without any write bit) and only then given the backup's name, which must
// still be free.  0, or the errno of the step that failed (EEXIST: the name
// was taken meanwhile); nothing is left behind on failure.
int copy_to_backup(const std::string& name, const std::string& backup) {
  const int in = open_input(name);
  if (in < 0) return errno;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  atomic_writer out(backup, true, true);  // a new name: a link there is not followed
  std::vector<char> chunk(65536);
  int err = out.error();
  while (err == 0) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!out.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) err = out.error();
  }
  ::close(in);
  if (err != 0) return err;
  // Never more open than the input or than the umask allows a new file.
  const unsigned mode = static_cast<unsigned>(st.st_mode & 07777) & new_file_mode(0666) & ~0222u;
  return out.commit_new(mode) ? 0 : out.error();
}

// What stands at the backup's name when it is no regular file (links
// followed): "a directory", "a named pipe", "a symbolic link that leads
// nowhere" ...; "" for a regular file.
std::string not_a_backup(const std::string& backup) {
  struct stat ls {}, st {};
  if (::lstat(backup.c_str(), &ls) != 0) return {};
  const bool target = ::stat(backup.c_str(), &st) == 0;
  if (target && S_ISREG(st.st_mode)) return {};
  if (!S_ISLNK(ls.st_mode)) return file_kind(ls.st_mode);
  return target ? "a symbolic link to " + file_kind(st.st_mode) : std::string("a symbolic link that leads nowhere");
}

}  // namespace

void rmfile(std::string_view name_in, int mode) {
  const std::string name = file_name(name_in);
  if (!file_exists(name)) return;

  std::error_code ec;
  bool ok = false;
  if (mode == 1) {
    const std::string backup = name + ".bak";
    // The backup is made once, as bfile's: a regular file at its name (links
    // followed), the original of an earlier run, stays as it is, and `name`
    // is left for the caller to replace.
    const auto kept = [&backup] { return name_taken(backup) && not_a_backup(backup).empty(); };
    if (kept()) {
      std::cout << "** rmfile: " << backup << " already exists" << '\n';
      return;
    }
    std::cout << "** rmfile: moving file " << name << " to " << backup << '\n';
    // Only onto a free name: anything else there (a directory, a device, a
    // link that leads nowhere) holds no original and is never replaced.
    int err = name_taken(backup) ? EEXIST : rename_to_free_name(name, backup);
    if (err == EEXIST && kept()) {  // a backup that appeared meanwhile
      std::cout << "** rmfile: " << backup << " already exists" << '\n';
      err = 0;
    }
    ok = err == 0;
    if (!ok) {
      // The caller writes a new file under the old name next: without the
      // backup the user's file would be lost, so the program ends here.
      std::cout << "** Error while (re)moving " << name << '\n';
      write_failed(backup, name + " cannot be moved there (" + std::strerror(err) + ")");
    }
  } else {
    std::cout << "** rmfile: removing file " << name << '\n';
    // Regular files and links only: a directory, a device or a named pipe stays.
    const fs::file_type type = fs::symlink_status(name, ec).type();
    if (type == fs::file_type::regular || type == fs::file_type::symlink) {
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
    // Only a regular file (links followed) can hold the original: anything
    // else under the name stops the program before the input is changed.
    if (const std::string kind = not_a_backup(backup); !kind.empty()) {
      std::cout << "** bfile: " << backup << " is " << kind << ", not a backup of " << name << '\n';
      fatal_stop("cannot back up " + name + ": " + backup + " is " + kind + ", not a regular file; move it away (" +
                 name + " is unchanged)");
    }
    std::cout << "** bfile: " << backup << " already exists" << '\n';
    return;
  }

  std::cout << "** bfile: creating backup " << backup << " of " << name << '\n';
  const int err = copy_to_backup(name, backup);
  if (err == EEXIST) {
    std::cout << "** bfile: " << backup << " already exists" << '\n';
    return;
  }
  if (err != 0) {
    // No backup at all: the program ends before the input can be changed.
    std::cout << "** Error while creating " << name << '\n';
    write_failed(backup, err);
  }
}

void testfile(std::string_view name_in) {
  const std::string name = file_name(name_in);
  struct stat st;
  if (!name.empty() && ::stat(name.c_str(), &st) == 0) return;
  const int err = name.empty() ? ENOENT : errno;
  if (err == ENOENT) {
    std::cout << "** testfile: file " << name << " does not exist." << '\n';
    say_fatal("file " + name + " does not exist.");
  } else {
    // There, but not to be reached (a loop of links, a directory that
    // cannot be searched): the reason, never "does not exist".
    std::cout << "** testfile: file " << name << " cannot be read: " << std::strerror(err) << '\n';
    say_cannot_read(name, err);
  }
  qvk_stop(1);
}

void exscript(std::string_view name_in) {
  const std::string name = file_name(name_in);
  testfile(name);

  // "chmod u+x" only where the name ends at a regular file.
  if (add_owner_exec(name)) {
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
  fatal_stop("could not execute " + name);
}

std::string getwd() {
  std::error_code ec;
  const fs::path dir = fs::current_path(ec);
  if (ec) {
    std::cout << "** getwd: could get working directory" << '\n';
    fatal_stop("could not get the working directory: " + ec.message());
  }
  return dir.string();
}

void rnscrfi() {
  const std::string control = "control";
  testfile(control);

  std::istringstream in;
  if (const int err = read_input(control, in); err != 0) {
    std::cout << (err == EIO ? " ** rnscrfi: Error while reading control" : " ** rnscrfi: could not open control")
              << '\n';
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
  if (!end_seen) return;  // no "$end": the file stays as it is

  std::string text;
  for (const std::string& l : lines) text += rtrim(l) + '\n';
  text += "$end\n";
  if (!write_file_atomic(control, text)) {
    const int err = errno;
    std::cout << " ** rnscrfi: could not write control" << '\n';
    write_failed(control, err);  // the old control stays
  }
}

namespace {

// The temporary file of a rewrite of `target`: this prefix and six characters of mkstemp.
// The infix ".qvk-tmp." marks it as QVK's own: the hidden files a user
// keeps (".restart.backup", ".qvk.out.a1b2c3") do not have it.
std::string temp_prefix(std::string_view target) { return "." + std::string(target) + ".qvk-tmp."; }

}  // namespace

bool is_atomic_temp(std::string_view name, std::string_view target) {
  const std::string prefix = temp_prefix(target);
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::vector<std::string> remove_atomic_temps(std::string_view dir, const std::vector<std::string>& targets) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(std::string(dir)), ec)) {
    const std::string name = e.path().filename().string();
    bool ours = false;
    for (const std::string& t : targets) ours = ours || is_atomic_temp(name, t);
    if (!ours) continue;
    struct stat st;  // a regular file of that exact name, never what a link points to
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(e.path().c_str()) == 0) removed.push_back(name);
  }
  return removed;
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

// The temporary files of the writers that live now: a program that ends
// before they are committed or discarded removes them (remove_live_temps).
// Writers run on several threads at once (qvk's plot files): the list is
// only touched under its lock.
std::vector<std::string>& live_temps() {
  static auto* v = new std::vector<std::string>;  // never destroyed: used at exit
  return *v;
}
std::mutex& live_temps_lock() {
  static auto* m = new std::mutex;
  return *m;
}

void remember_temp(const std::string& tmp) {
  const std::lock_guard<std::mutex> hold(live_temps_lock());
  live_temps().push_back(tmp);
}

void forget_temp(const std::string& tmp) {
  const std::lock_guard<std::mutex> hold(live_temps_lock());
  auto& v = live_temps();
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == tmp) {
      v.erase(it);
      return;
    }
}

}  // namespace

void remove_live_temps() {
  const std::lock_guard<std::mutex> hold(live_temps_lock());
  for (const std::string& tmp : live_temps()) ::unlink(tmp.c_str());
  live_temps().clear();
}

namespace {

// Where a write to `name` lands: the name itself, or, for a symbolic link,
// the end of its chain (relative links taken from the directory of the
// link), as open() would follow it.  A dangling link ends at the name its
// last link gives; a loop ends at the link where it was given up on (open()
// then fails there with ELOOP).
std::string final_name(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(n));
    const fs::path dir = fs::path(path).parent_path();
    path = link.front() == '/' || dir.empty() ? link : (dir / link).string();
  }
  return path;
}

}  // namespace

atomic_writer::atomic_writer(std::string_view name, bool sync, bool fresh) : sync_(sync) {
  given_ = file_name(name);
  // A new name is made itself: a link there is neither followed nor written into.
  target_ = fresh ? given_ : final_name(given_);
  struct stat st;
  if (!fresh && ::stat(target_.c_str(), &st) != 0 && errno != ENOENT) {
    // A loop of links, a directory on the way that cannot be searched:
    // the reason itself, not a later "File exists".
    fail(errno);
    return;
  }
  if (!fresh && ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device, a named pipe or the like is written into where it is, as a
    // plain open would: no temporary file, nothing renamed over it.
    in_place_ = true;
    fd_ = open_for_writing(target_, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    return;
  }
  const fs::path target{target_};
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  dir_ = dir.string();
  tmp_ = (dir / (temp_prefix(target.filename().string()) + "XXXXXX")).string();
  fd_ = mkstemp(tmp_.data());
  if (fd_ < 0)
    fail(errno);
  else
    remember_temp(tmp_);
}

atomic_writer::~atomic_writer() { discard(); }

void atomic_writer::fail(int err) {
  if (err_ == 0) err_ = err != 0 ? err : EIO;
}

void atomic_writer::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!in_place_) {
    ::unlink(tmp_.c_str());
    forget_temp(tmp_);
  }
  fd_ = -1;
}

bool atomic_writer::write(std::string_view text) {
  if (err_ == 0 && !write_all(fd_, text)) fail(errno);
  return err_ == 0;
}

bool atomic_writer::commit(unsigned base_mode) { return finish(true, new_file_mode(base_mode), true); }

bool atomic_writer::commit_new(unsigned mode) { return finish(false, mode, false); }

// Syncs, closes and renames the temporary file into place: over the old
// file (`replace`, keeping its modes when `keep_mode`) or only onto a free
// name.  Every failure removes the temporary file and leaves errno at the
// reason.  A file written in place is only closed (a new file must not
// take such a name: EEXIST).
bool atomic_writer::finish(bool replace, unsigned mode, bool keep_mode) {
  if (fd_ < 0) {
    fail(EBADF);
    errno = err_;
    return false;
  }
  if (in_place_) {
    if (!replace) fail(EEXIST);
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    errno = err_;
    return err_ == 0;
  }
  if (err_ == 0) {
    // The new file keeps the modes of the old one (mkstemp makes it 0600);
    // a file made anew gets what the umask leaves of its base mode.
    struct stat old_st;
    const mode_t m = keep_mode && ::stat(target_.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777)
                                                                          : static_cast<mode_t>(mode);
    if (::fchmod(fd_, m) != 0) fail(errno);
  }
  if (err_ == 0 && sync_ && ::fsync(fd_) != 0) fail(errno);
  if (::close(fd_) != 0) fail(errno);
  fd_ = -1;
  if (err_ == 0 && replace) {
    // Only a regular file (or nothing) is renamed over: something else that
    // took the name meanwhile stays, and the write has failed.
    struct stat now;
    if (::lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) fail(EEXIST);
  }
  if (err_ == 0) {
    // A new file takes the name it was given, never the end of a link.
    const int err = replace ? (::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), 0) == 0 ? 0 : errno)
                            : rename_to_free_name(tmp_, given_);
    if (err != 0) fail(err);
  }
  if (err_ != 0) ::unlink(tmp_.c_str());
  forget_temp(tmp_);
  if (err_ != 0) {
    errno = err_;
    return false;
  }
  if (!sync_) return true;
  // The rename itself survives a crash; a file system that syncs no
  // directory (EINVAL) keeps its renames without it.  A directory that
  // cannot be opened for it (no descriptor left, no read permission) cannot
  // be synced either.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    dir_err_ = errno != 0 ? errno : EIO;
  } else {
    if (::fsync(dfd) != 0 && errno != EINVAL) dir_err_ = errno;
    ::close(dfd);
  }
  return true;
}

bool write_file_atomic(std::string_view name, std::string_view text, bool sync) {
  atomic_writer w(name, sync);
  w.write(text);
  return w.commit();  // errno: the reason of a failure
}

void write_file_or_end(std::string_view name, std::string_view text, bool sync) {
  if (!write_file_atomic(name, text, sync)) write_failed(name, errno);
}

bool write_new_file(std::string_view name, std::string_view text) {
  const std::string file = file_name(name);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(file.c_str());
    errno = err;
  }
  return ok;
}

bool name_taken(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(name), ec));
}

bool write_new_file_whole(std::string_view name, std::string_view text, bool sync) {
  atomic_writer w(name, sync, true);
  w.write(text);
  return w.commit_new(new_file_mode(0666));  // errno: the reason of a failure
}

std::string numbered_name(std::string_view base, int k) { return std::string(base) + "." + std::to_string(k); }

int free_number(std::string_view base, const std::vector<std::string>& suffixes, int first, int last) {
  for (int k = std::max(first, 1); k <= last; ++k) {
    const std::string name = numbered_name(base, k);
    bool free = !name_taken(name);
    for (std::size_t i = 0; free && i < suffixes.size(); ++i) free = !name_taken(name + suffixes[i]);
    if (free) return k;
  }
  return 0;
}

bool test_choose_nodes(int (*run)(const std::vector<std::string>& argv, const std::string& dir)) {
  // In a directory of its own: a USE_NODES or MACHINES of the user's (one
  // written by hand) is never touched by the probe.
  scratch_dir probe(".", choose_nodes_scratch);
  if (probe.path().empty()) return false;
  const std::vector<std::string> argv{"choose_nodes", "-ignore"};
  if (run != nullptr)
    run(argv, probe.path());  // only whether it writes the list counts
  else
    run_guarded(argv, probe.path());
  return name_taken(probe / "USE_NODES");
}

}  // namespace qvk
