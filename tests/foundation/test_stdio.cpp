// New files take the modes the umask leaves (0666 for a file, 0777 for a
// script; a replaced file keeps its own; a backup is write-protected and
// never more open than its input), "chmod u+x" reaches regular files only
// (a link to a named pipe or a device node leaves that node as it is), and
// the run directory's lock: held by a live process it names the holder, a
// killed holder leaves it free; a lock file another member of the group
// made is locked all the same; a hard-linked one is never written, and one
// of another kind is not used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// A process that takes the run-directory lock (as the user `uid` of the
// only group `gid`, where given) and holds it until it is ended.
class held_lock {
 public:
  explicit held_lock(const char* program, int uid = -1, int gid = -1) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      bool ok = true;
      if (gid >= 0) {
        const gid_t g = static_cast<gid_t>(gid);
        ok = ::setgroups(1, &g) == 0 && ::setgid(g) == 0;
      }
      if (ok && uid >= 0) ok = ::setuid(static_cast<uid_t>(uid)) == 0;
      const char c = ok && qvk::take_dir_lock(program).state == qvk::dir_lock::taken ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) _exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    taken_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~held_lock() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  pid_t pid() const { return pid_; }
  bool taken() const { return taken_; }

 private:
  pid_t pid_ = -1;
  bool taken_ = false;
};

// A lock file that is a second name of another file (a hard link to the
// user's restart): the lock is taken and holds, but nothing is written into
// the file, and a second program is not shown its text: it names the
// holder the system knows.
TEST_F(DirLock, AHardLinkedLockFileIsLockedButNeverWritten) {
  write("restart", "the results of a run\n");
  ASSERT_EQ(::link("restart", qvk::run_lock_name), 0);
  const held_lock first("qvkdc");
  ASSERT_TRUE(first.taken());
  EXPECT_EQ(slurp("restart"), "the results of a run\n");
  const qvk::dir_lock second = qvk::take_dir_lock("qvk");
  EXPECT_EQ(second.state, qvk::dir_lock::held);
  EXPECT_EQ(second.holder.find("results"), std::string::npos) << second.holder;
  EXPECT_NE(second.holder.find(", process " + std::to_string(first.pid()) + " on "), std::string::npos)
      << second.holder;
  EXPECT_EQ(slurp("restart"), "the results of a run\n");
}

// Under the lock file's name something no QVK program makes: it is not
// opened (a named pipe could block, a device act), and the refusal says
// what stands there.
TEST_F(DirLock, ALockFileOfAnotherKindIsNotUsed) {
  struct kind_case {
    const char* what;
    bool (*make)();
  };
  const kind_case cases[] = {
      {"a named pipe", [] { return ::mkfifo(qvk::run_lock_name, 0644) == 0; }},
      {"a directory", [] { return ::mkdir(qvk::run_lock_name, 0755) == 0; }},
      {"a socket",
       [] {
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::strcpy(a.sun_path, qvk::run_lock_name);
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         if (s >= 0) ::close(s);
         return ok;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    const qvk::dir_lock l = qvk::take_dir_lock("qvk");
    EXPECT_EQ(l.state, qvk::dir_lock::failed);
    EXPECT_EQ(qvk::lock_words(l), "cannot open the lock file " + fs::current_path().string() + "/" +
                                      qvk::run_lock_name + ": it is " + c.what + ": remove it");
    fs::remove_all(qvk::run_lock_name);
  }
}

// Two members of one group in its setgid directory: the lock file that the
// first one's program made under umask 022 (hers, 0644) is locked by the
// second one's program through a read-only descriptor, the first one's
// line left as it is; a third program then names the second one's
// process, not that stale line.
TEST_F(DirLock, AMemberOfTheGroupLocksTheFileAnotherMemberMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two members of a group";
  constexpr int group = 64201, first_member = 64202, second_member = 64203;
  ASSERT_EQ(::chown(".", first_member, group), 0);
  ASSERT_EQ(::chmod(".", 02775), 0);
  const pid_t gone = ::fork();  // the first member's program, ended long ago
  if (gone == 0) _exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  const std::string stale =
      "qvk, process " + std::to_string(gone) + " on " + host + ", started Tue Dec 15 14:02:19 2026\n";
  write(qvk::run_lock_name, stale);
  ASSERT_EQ(::chown(qvk::run_lock_name, first_member, group), 0);
  ASSERT_EQ(::chmod(qvk::run_lock_name, 0644), 0);

  const held_lock second("qvkdefine", second_member, group);
  ASSERT_TRUE(second.taken());
  EXPECT_EQ(slurp(qvk::run_lock_name), stale);
  const qvk::dir_lock third = qvk::take_dir_lock("qvk");
  EXPECT_EQ(third.state, qvk::dir_lock::held);
  EXPECT_NE(third.holder.find(", process " + std::to_string(second.pid()) + " on "), std::string::npos)
      << third.holder;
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
