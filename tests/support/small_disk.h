// A small file system for the tests of a full disk: a tmpfs mounted on a
// directory of the test, in a mount namespace of the test process's own
// (its children see it, no other process does), filled up to the last few
// pages by a filler file.  The test command runs as root; where no mount
// namespace or tmpfs can be had, mount() says why and the test skips.  The
// disk is unmounted when the object goes (every path of the test), and the
// namespace ends with the test process.  Also a runner of a program whose
// standard streams go to files off that disk (a full disk would swallow them).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qvk::test {

class small_disk {
 public:
  small_disk() = default;
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;
  ~small_disk() { unmount(); }

  // Mounts a tmpfs of `bytes` on the directory `at` (made when missing),
  // with `inodes` files at most when not 0; "" on success, else why it
  // cannot be had here.
  std::string mount(const std::filesystem::path& at, std::size_t bytes, long inodes = 0) {
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making the mounts private: ") + std::strerror(errno);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("qvktest", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mounting a tmpfs: ") + std::strerror(errno);
    at_ = at;
    return {};
  }

  void unmount() {
    if (at_.empty()) return;
    umount2(at_.c_str(), MNT_DETACH);  // lazily: a process may still hold a file there
    at_.clear();
  }

  // The size of one block of the disk [bytes] and the blocks free now.
  long block() const {
    struct statvfs st;
    return statvfs(at_.c_str(), &st) == 0 ? static_cast<long>(st.f_bsize) : 4096;
  }
  long free_blocks() const {
    struct statvfs st;
    return statvfs(at_.c_str(), &st) == 0 ? static_cast<long>(st.f_bavail) : -1;
  }

  // Fills the disk to its last block with the file "filler", then gives
  // `blocks` blocks back; false when that did not come out exactly.
  bool leave_free(long blocks) {
    unfill();
    const std::string filler = (at_ / "filler").string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string chunk(65536, 'x');
    std::size_t n = chunk.size();
    while (n > 0) {
      const ssize_t w = ::write(fd, chunk.data(), n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) n /= 2;  // the last blocks fill in ever smaller pieces
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    const long used = ok ? (static_cast<long>(st.st_size) + block() - 1) / block() : 0;
    ok = ok && used >= blocks && ::ftruncate(fd, static_cast<off_t>(used - blocks) * block()) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && free_blocks() == blocks;
  }
  void unfill() {
    std::error_code ec;
    std::filesystem::remove(at_ / "filler", ec);
    for (long k = 0; k < taken_inodes_; ++k) std::filesystem::remove(at_ / ("filler." + std::to_string(k)), ec);
    taken_inodes_ = 0;
  }

  // Files the disk can take now (its free inodes).
  long free_inodes() const {
    struct statvfs st;
    return statvfs(at_.c_str(), &st) == 0 ? static_cast<long>(st.f_favail) : -1;
  }
  // Takes every free inode with empty files "filler.<k>", then gives `n`
  // back; false when that did not come out exactly.
  bool leave_free_inodes(long n) {
    unfill();
    for (;;) {
      const std::string name = (at_ / ("filler." + std::to_string(taken_inodes_))).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) break;
      ::close(fd);
      ++taken_inodes_;
    }
    for (; n > 0 && taken_inodes_ > 0; --n) {
      --taken_inodes_;
      std::error_code ec;
      std::filesystem::remove(at_ / ("filler." + std::to_string(taken_inodes_)), ec);
    }
    return n == 0 && free_inodes() >= 0;
  }

 private:
  std::filesystem::path at_;
  long taken_inodes_ = 0;  // the files "filler.0" ... that leave_free_inodes made
};

}  // namespace qvk::test
