// The scratch directories of the programs and what a program killed
// outright leaves of them: the next run removes a directory of the
// scratch name only when its mark shows it to be one a program made under
// that name, never following a link nor leaving its file system; a user's
// directory of such a name, or one whose mark is no mark of it, stays as it
// is and is named.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/qvk_guard.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::slurp;
using qvk::test::write;

class ScratchDirs : public qvk::test::TempDirTest {};

constexpr std::string_view prefix = ".qvk-test.";

// A scratch directory made in `parent` by a child process that then ends
// without any clean-up (_exit: no destructor, no exit handler), as a
// program killed outright does; a file written into it first.  Its path.
std::string killed_leftover(const std::string& parent) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    qvk::scratch_dir d(parent, prefix);
    write(d / "FOR005", "a file of the run\n");
    const std::string& p = d.path();
    const ssize_t n = ::write(fds[1], p.data(), p.size());
    ::_exit(n == static_cast<ssize_t>(p.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string path;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0 ? path : std::string();
}

TEST_F(ScratchDirs, OnlyADirectoryMarkedAsAScratchDirectoryOfItsNameIsRemovedAsALeftover) {
  const std::string mark(qvk::scratch_mark);
  // A real leftover, with a link inside to a directory outside it.
  const std::string real = killed_leftover(".");
  ASSERT_FALSE(real.empty());
  ASSERT_TRUE(fs::exists(fs::path(real) / mark));
  fs::create_directory("outside");
  write("outside/keep", "outside\n");
  fs::create_directory_symlink(fs::absolute("outside"), fs::path(real) / "link");

  // Directories of the scratch name that are no leftover of a program.
  const std::string users = std::string(prefix) + "backup", copied = std::string(prefix) + "copied",
                    linked_mark = std::string(prefix) + "mlinks", cut = std::string(prefix) + "cutmrk",
                    linked_dir = std::string(prefix) + "linked";
  for (const std::string& d : {users, copied, linked_mark, cut}) {
    fs::create_directory(d);
    write(fs::path(d) / "notes", "the user's\n");
  }
  // The real mark, and the same naming another directory of the scratch name.
  const std::string real_mark = slurp(fs::path(real) / mark);
  const std::string real_name = fs::path(real).filename().string();
  ASSERT_NE(real_mark.find(" " + real_name + ","), std::string::npos) << real_mark;
  auto mark_of = [&](const std::string& name) {
    std::string m = real_mark;
    return m.replace(m.find(real_name), real_name.size(), name);
  };
  write(fs::path(copied) / mark, real_mark);                               // the mark of another directory
  write("outside/mark", mark_of(linked_mark));                              // a link to a mark of its name
  fs::create_symlink(fs::absolute("outside/mark"), fs::path(linked_mark) / mark);
  write(fs::path(cut) / mark, mark_of(cut).substr(0, real_mark.size() - 1));  // a mark of its name cut short
  // A link of the scratch name to a real leftover elsewhere.
  fs::create_directory("elsewhere");
  const std::string target = killed_leftover("elsewhere");
  ASSERT_FALSE(target.empty());
  fs::create_directory_symlink(fs::absolute(target), linked_dir);

  const qvk::leftover_scratch r = qvk::remove_leftover_scratch(".", prefix);
  EXPECT_EQ(r.removed, std::vector<std::string>{real_name});
  std::vector<std::string> kept{users, copied, linked_mark, cut};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(r.kept, kept);
  EXPECT_FALSE(fs::exists(real));
  EXPECT_EQ(slurp("outside/keep"), "outside\n");
  for (const std::string& d : kept) EXPECT_EQ(slurp(fs::path(d) / "notes"), "the user's\n") << d;
  EXPECT_EQ(slurp(fs::path(copied) / mark), real_mark);
  EXPECT_TRUE(fs::is_symlink(linked_dir));
  EXPECT_EQ(slurp(fs::path(target) / "FOR005"), "a file of the run\n");
}

// A leftover with a file system mounted inside it (a tmpfs at <leftover>/mnt
// holding a file): the removal stays on the leftover's own file system, so
// the mounted one keeps its file, the rest of the leftover goes, and the
// line names what is left.  As root, in a mount namespace of a child of its
// own (the mount goes with it); skipped where none can be made.
TEST_F(ScratchDirs, ALeftoverIsRemovedOnlyOnItsOwnFileSystem) {
  const std::string real = killed_leftover(".");
  ASSERT_FALSE(real.empty());
  const std::string name = fs::path(real).filename().string();
  fs::create_directory(fs::path(real) / "mnt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only plain writes here: what the child found goes to files beside the leftover.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (real + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0) {
      std::ofstream("skip") << std::strerror(errno);
      ::_exit(77);
    }
    std::ofstream(real + "/mnt/data") << "on the mounted file system\n";
    const qvk::leftover_scratch r = qvk::remove_leftover_scratch(".", prefix);
    std::ofstream("lines") << qvk::leftover_lines(r, "qvk", "test");
    std::ifstream in(real + "/mnt/data");
    std::ofstream("data") << in.rdbuf();
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int ws = 0;
  ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws));
  if (WEXITSTATUS(ws) == 77) GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here: " << slurp("skip");
  ASSERT_EQ(WEXITSTATUS(ws), 0);
  EXPECT_EQ(slurp("data"), "on the mounted file system\n");
  EXPECT_EQ(slurp("lines"), " qvk: could not remove all of " + name + ": left " + name +
                                "/mnt (a file system is mounted there)\n");
  EXPECT_FALSE(fs::exists(fs::path(real) / "FOR005"));  // the rest of it went
  EXPECT_TRUE(fs::is_directory(fs::path(real) / "mnt"));
}

}  // namespace
