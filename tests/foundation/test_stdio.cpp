// New files take the modes the umask leaves (0666 for a file, 0777 for a
// script; a replaced file keeps its own; a backup is write-protected and
// never more open than its input), "chmod u+x" reaches regular files only
// (a link to a named pipe or a device node leaves that node as it is), and
// the run directory's lock: held by a live process it names the holder, a
// killed holder leaves it free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using qvk::test::write;

unsigned mode_of(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// The umask for the life of one test.
class with_umask {
 public:
  explicit with_umask(mode_t m) : old_(::umask(m)) {}
  ~with_umask() { ::umask(old_); }

 private:
  mode_t old_;
};

class NewFileModes : public qvk::test::TempDirTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(NewFileModes, FollowTheUmask) {
  const unsigned mask = GetParam();
  with_umask u(static_cast<mode_t>(mask));
  EXPECT_EQ(qvk::new_file_mode(0666), 0666u & ~mask);

  // A file made anew, and a script.
  ASSERT_TRUE(qvk::write_file_atomic("plain", "text\n"));
  EXPECT_EQ(mode_of("plain"), 0666u & ~mask);
  {
    qvk::atomic_writer w("script");
    w.write("#!/bin/sh\n");
    ASSERT_TRUE(w.commit(0777));
  }
  EXPECT_EQ(mode_of("script"), 0777u & ~mask);

  // A replaced file keeps its modes, whatever the umask.
  write("kept", "old\n");
  ASSERT_EQ(::chmod("kept", 0640), 0);
  ASSERT_TRUE(qvk::write_file_atomic("kept", "new\n"));
  EXPECT_EQ(mode_of("kept"), 0640u);

  // A backup: write-protected, and no more open than its input or the umask.
  write("input", "data\n");
  ASSERT_EQ(::chmod("input", 0644), 0);
  qvk::bfile("input");
  EXPECT_EQ(mode_of("input.bak"), 0644u & (0666u & ~mask) & ~0222u);

  // A new file of the exclusive writer.
  ASSERT_TRUE(qvk::write_new_file("fresh", "x\n"));
  EXPECT_EQ(mode_of("fresh"), 0666u & ~mask);
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFileModes, ::testing::Values(077u, 022u, 002u, 027u));

class OwnerExec : public qvk::test::TempDirTest {};

TEST_F(OwnerExec, ReachesRegularFilesOnly) {
  write("job", "#!/bin/sh\n");
  ASSERT_EQ(::chmod("job", 0600), 0);
  ASSERT_EQ(::symlink("job", "job.link"), 0);
  ASSERT_TRUE(qvk::add_owner_exec("job.link"));
  EXPECT_EQ(mode_of("job"), 0700u);

  // A named pipe and (as root) a device node the test makes, each behind a
  // link: their modes stay.
  ASSERT_EQ(::mkfifo("pipe", 0620), 0);
  ASSERT_EQ(::chmod("pipe", 0620), 0);
  ASSERT_EQ(::symlink("pipe", "pipe.link"), 0);
  EXPECT_TRUE(qvk::add_owner_exec("pipe.link"));
  EXPECT_EQ(mode_of("pipe"), 0620u);
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0) {
    ASSERT_EQ(::chmod("null", 0666), 0);
    ASSERT_EQ(::symlink("null", "null.link"), 0);
    EXPECT_TRUE(qvk::add_owner_exec("null.link"));
    EXPECT_EQ(mode_of("null"), 0666u);
  }
  ASSERT_EQ(::mkdir("dir", 0750), 0);
  EXPECT_TRUE(qvk::add_owner_exec("dir"));
  EXPECT_EQ(mode_of("dir"), 0750u);

  errno = 0;
  EXPECT_FALSE(qvk::add_owner_exec("missing"));
  EXPECT_EQ(errno, ENOENT);
}

// A write through a loop of links fails with the loop as its reason (not a
// later "File exists"), and leaves no temporary file.
TEST_F(OwnerExec, AWriteThroughALoopOfLinksNamesTheLoop) {
  ASSERT_EQ(::symlink("b", "a"), 0);
  ASSERT_EQ(::symlink("a", "b"), 0);
  errno = 0;
  EXPECT_FALSE(qvk::write_file_atomic("a", "text\n"));
  EXPECT_EQ(errno, ELOOP);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 2);
}

class DirLock : public qvk::test::TempDirTest {};

TEST_F(DirLock, NamesALiveHolderAndIsFreeOnceItIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const qvk::dir_lock l = qvk::take_dir_lock("qvkdc");
    const char c = l.state == qvk::dir_lock::taken ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) ::pause();
  }
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(c, 'y');

  const qvk::dir_lock second = qvk::take_dir_lock("qvk");
  EXPECT_EQ(second.state, qvk::dir_lock::held);
  EXPECT_EQ(second.holder.rfind("qvkdc, process " + std::to_string(holder) + " on ", 0), 0u) << second.holder;

  ::kill(holder, SIGKILL);
  int ws = 0;
  ::waitpid(holder, &ws, 0);
  // The lock file stays; its lock went with the process.
  EXPECT_TRUE(fs::exists(qvk::run_lock_name));
  const pid_t again = ::fork();
  if (again == 0) _exit(qvk::take_dir_lock("qvk").state == qvk::dir_lock::taken ? 0 : 1);
  ASSERT_EQ(::waitpid(again, &ws, 0), again);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST_F(DirLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  write("elsewhere", "keep\n");
  ASSERT_EQ(::symlink("elsewhere", qvk::run_lock_name), 0);
  const qvk::dir_lock l = qvk::take_dir_lock("qvk");
  EXPECT_EQ(l.state, qvk::dir_lock::failed);
  EXPECT_EQ(l.err, ELOOP);
  EXPECT_EQ(qvk::test::slurp("elsewhere"), "keep\n");
}

}  // namespace
