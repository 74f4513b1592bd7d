// qvk_stdio: how the three programs meet the world they are started in.
//   start_standard_streams   first thing in main: descriptors 0-2 open (on
//                            /dev/null where one is closed), SIGPIPE and SIGXFSZ
//                            ignored, std::cout and std::cerr written through
//                            checked buffers (a failed write calls the
//                            program's handler once)
//   finish_standard_streams  the exit status of a normal end: not 0 when a
//                            standard stream lost output
//   take_dir_lock            the one lock of a run directory shared by qvk,
//                            qvkdefine and qvkdc (and by the members of a
//                            group who work in one directory)
//   new_file_mode            the mode the umask leaves of a base mode
//   add_owner_exec           "chmod u+x" of a regular file only
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvk {

enum class std_stream { out, err };
// The text that names a standard stream in messages ("standard output").
std::string_view stream_name(std_stream s);

// Called once per stream, at its first failed write (errno `err`: EPIPE, ENOSPC,
// ...); the stream takes nothing more afterwards (what is written to it
// is dropped without a word).  May end the program.
using stream_failure_handler = void (*)(std_stream s, int err);

// Makes descriptors 0, 1 and 2 open (a closed one is opened on /dev/null,
// so no file or connection the program opens later can take its number),
// ignores SIGPIPE (a write to a pipe whose reader has gone fails with EPIPE)
// and SIGXFSZ (a write past the file-size limit fails with EFBIG), and puts
// checked buffers under std::cout and std::cerr.  Standard output is written
// out at each line end and on every flush; standard error at once.  The
// programs started later get the default signal actions back (see
// qvk_process).
void start_standard_streams(stream_failure_handler on_failure);

// The first failure of a standard stream: its errno (0 while none) and the
// stream.
int standard_stream_error();
std_stream failed_standard_stream();

// The bytes that reached standard error through its checked buffer so far
// (0 where start_standard_streams was not called): whether a program has
// said anything there before a fatal stop.
std::size_t standard_error_written();

// Flushes both streams; the status a program that ends normally returns:
// `status`, or 1 when it is 0 and a standard stream lost output (said on
// standard error when that one still works).
int finish_standard_streams(int status, std::string_view program);

// The mode that the process's umask leaves of `base` (0666 for a file,
// 0777 for a script or a directory).
unsigned new_file_mode(unsigned base = 0666);

// "chmod u+x": adds the owner's execute bit to `name` (links followed) only
// where it ends at a regular file; anything else (a device, a named pipe, a
// directory) is left as it is.  False, with errno, when the change failed
// or the name leads nowhere.
bool add_owner_exec(const std::string& name);

// What a file of the kind `mode` (st_mode) is, for a message: "a named
// pipe", "a directory", "a device", "a socket", "a symbolic link" ("not a
// regular file" for any other kind that is not a regular file).
std::string file_kind(unsigned mode);

// The lock of the run directory (the file ".qvkdc.lock" in the working
// directory), held for the life of the process; the file tells who holds it
// ("<program>, process <pid> on <host>, started <date>").  A lock left by a
// killed program is free again: the system releases it with the process.
// A lock file made by another user of the directory (a member of the
// group, under a umask that left it read-only for the others) is locked
// through a read-only descriptor: the lock holds all the same, only the
// holder's line is not written.  Nor is it written into a file with a
// second name (a hard link: perhaps another file of the user's); a link or
// anything but a regular file under the name is not used at all.
struct dir_lock {
  enum state_t { taken, unsupported, held, failed } state = failed;
  std::string holder;  // held: who holds it ("" when that is not known)
  std::string reason;  // failed: why the lock file cannot be used
  int err = 0;         // unsupported, failed: errno (0: a lock file of the wrong kind);
                       // taken: the holder's line could not be written
};
inline constexpr const char* run_lock_name = ".qvkdc.lock";
dir_lock take_dir_lock(std::string_view program);

// What a lock that was not taken means, in one line: "another QVK program
// works in <dir>: <holder>", "the run directory cannot be locked (...)...",
// "cannot open the lock file <dir>/.qvkdc.lock: <reason>".
std::string lock_words(const dir_lock& lock);

// For qvk and qvkdefine: takes the lock or ends the program with exit status
// 1 and its line on standard error ("<program>: another QVK program works in
// <dir>: <holder>"), before anything is changed.
void lock_run_directory_or_end(std::string_view program);

}  // namespace qvk
