// The atomic writer where the name is not a plain file: a link stays a
// link (chains and relative links followed to their regular end, which
// gets the whole new text), a device or a named pipe is written into where
// it is and never renamed over, a failed write into a device fails like
// any other; a file-size limit fails the write with EFBIG and leaves the
// old file; the temporary files a killed writer left are removed by exact
// name only.  The device nodes are copies of the null device (1,3) and of
// the full device (1,7) made in the test's directory (root only; skipped
// elsewhere).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qvk_tools.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using qvk::test::slurp;
using qvk::test::write;

class AtomicWriter : public qvk::test::TempDirTest {
 protected:
  // Every name under the test's directory, "sub/name" for a subdirectory's.
  static std::vector<std::string> names() {
    std::vector<std::string> n;
    for (const auto& e : fs::recursive_directory_iterator("."))
      n.push_back(e.path().lexically_relative(".").string());
    std::sort(n.begin(), n.end());
    return n;
  }
  // A character device node (major, minor) under `name`; false when this
  // process may not make one.
  static bool device(const std::string& name, unsigned major_no, unsigned minor_no) {
    return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(major_no, minor_no)) == 0;
  }
  static bool is_device(const std::string& name, unsigned major_no, unsigned minor_no) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == major_no &&
           minor(st.st_rdev) == minor_no;
  }
  static bool is_link_to(const std::string& name, const std::string& to) {
    std::error_code ec;
    return fs::is_symlink(name, ec) && fs::read_symlink(name, ec) == to;
  }
};

struct where_case {
  const char* what;
  bool needs_device;
  std::function<void()> make;  // the files before the write of "out"
  std::function<void()> check;  // after it (it succeeded)
};

TEST_F(AtomicWriter, TheTextLandsAtTheEndOfTheLinksAndNothingButARegularFileIsReplaced) {
  const where_case cases[] = {
      {"a regular file", false, [] { write("out", "old\n"); },
       [] {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out")));
         EXPECT_EQ(slurp("out"), "new text\n");
       }},
      {"a chain of relative links, one in a subdirectory", false,
       [] {
         fs::create_directories("sub");
         fs::create_directories("data");
         write("data/real", "old\n");
         fs::create_symlink("sub/hop", "out");
         fs::create_symlink("../data/real", "sub/hop");  // relative to sub, not to the working directory
       },
       [] {
         EXPECT_TRUE(is_link_to("out", "sub/hop"));
         EXPECT_TRUE(is_link_to("sub/hop", "../data/real"));
         EXPECT_EQ(slurp("data/real"), "new text\n");
       }},
      {"an absolute link", false,
       [] {
         write("real", "old\n");
         fs::create_symlink(fs::absolute("real"), "out");
       },
       [] {
         EXPECT_TRUE(is_link_to("out", fs::absolute("real")));
         EXPECT_EQ(slurp("real"), "new text\n");
       }},
      {"a dangling link", false, [] { fs::create_symlink("made", "out"); },
       [] {
         EXPECT_TRUE(is_link_to("out", "made"));
         EXPECT_EQ(slurp("made"), "new text\n");
       }},
      {"a device node", true, [] { ASSERT_TRUE(device("out", 1, 3)); },
       [] { EXPECT_TRUE(is_device("out", 1, 3)); }},
      {"a link to a device node", true,
       [] {
         ASSERT_TRUE(device("null", 1, 3));
         fs::create_symlink("null", "out");
       },
       [] {
         EXPECT_TRUE(is_link_to("out", "null"));
         EXPECT_TRUE(is_device("null", 1, 3));
       }},
  };
  const bool devices = device("probe", 1, 3);
  fs::remove("probe");
  for (const where_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_device && !devices) {
      std::cout << "[ skipped  ] " << c.what << ": no device node can be made here (not root)\n";
      continue;
    }
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    c.make();
    std::vector<std::string> before = names();
    ASSERT_TRUE(qvk::write_file_atomic("out", "new text\n")) << std::strerror(errno);
    c.check();
    std::vector<std::string> after = names();
    after.erase(std::remove(after.begin(), after.end(), "made"), after.end());
    EXPECT_EQ(after, before) << "no temporary file is left, no name is added or lost";
  }
}

// A named pipe: the text goes to its reader; the pipe stays.
TEST_F(AtomicWriter, ANamedPipeIsWrittenIntoAndStaysAPipe) {
  ASSERT_EQ(::mkfifo("out", 0600), 0);
  std::string got;
  std::thread reader([&got] { got = slurp("out"); });
  const bool ok = qvk::write_file_atomic("out", std::string(100000, 'p'));
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, std::string(100000, 'p'));
  struct stat st;
  ASSERT_EQ(::lstat("out", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

// A device that refuses the write (a copy of /dev/full): a failure with the
// system's reason, the node stays as it was, no temporary file.
TEST_F(AtomicWriter, AFailedWriteIntoADeviceFailsAndLeavesTheNode) {
  if (!device("full", 1, 7)) GTEST_SKIP() << "no device node can be made here (not root)";
  fs::create_symlink("full", "out");
  errno = 0;
  EXPECT_FALSE(qvk::write_file_atomic("out", "text\n"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(is_device("full", 1, 7));
  EXPECT_TRUE(is_link_to("out", "full"));
  EXPECT_EQ(names(), (std::vector<std::string>{"full", "out"}));
}

// A file-size limit: the write past it fails with EFBIG (the process lives),
// the old file stays whole, no temporary file is left.
TEST_F(AtomicWriter, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  write("out", "old\n");
  EXPECT_EXIT(
      {
        qvk::test::limit_file_size(4096);
        const bool ok = qvk::write_file_atomic("out", std::string(10000, 'x'));
        std::_Exit(ok ? 2 : errno == EFBIG ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp("out"), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

// What a writer killed in its work left: only regular files of the exact
// temporary names of the given targets go.  Hidden files of a user's that
// look like them but lack the project's infix stay.
TEST_F(AtomicWriter, TheTemporaryFilesOfAKilledWriterGoByExactNameOnly) {
  write(".qvk.out.qvk-tmp.Ab12Cd", "cut");
  write(".gauss_spectrum.dat.qvk-tmp.x9Y8z7", "cut");
  write(".qvk.out.qvk-tmp.Ab12C", "five characters");
  write(".qvk.out.qvk-tmp.Ab12Cde", "seven characters");
  write(".qvk.out.qvk-tmp.Ab-2Cd", "not a letter or digit");
  write(".other.qvk-tmp.Ab12Cd", "not a target");
  write(".qvk.out.Ab12Cd", "a user's, without the infix");
  write("qvk.out", "the report");
  write("kept", "a link's target");
  fs::create_symlink("kept", ".g98.out.qvk-tmp.abcdef");
  fs::create_directory(".xmol.XYZ.out.qvk-tmp.ABCDEF");
  const auto removed = qvk::remove_atomic_temps(".", {"qvk.out", "gauss_spectrum.dat", "g98.out", "xmol.XYZ.out"});
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{".qvk.out.qvk-tmp.Ab12Cd", ".gauss_spectrum.dat.qvk-tmp.x9Y8z7"}));
  EXPECT_EQ(names(), (std::vector<std::string>{".g98.out.qvk-tmp.abcdef", ".other.qvk-tmp.Ab12Cd",
                                               ".qvk.out.Ab12Cd", ".qvk.out.qvk-tmp.Ab-2Cd",
                                               ".qvk.out.qvk-tmp.Ab12C", ".qvk.out.qvk-tmp.Ab12Cde",
                                               ".xmol.XYZ.out.qvk-tmp.ABCDEF", "kept", "qvk.out"}));
  EXPECT_EQ(slurp("kept"), "a link's target");
}

// The backup of rmfile never replaces a device (nor a link): the move is
// refused and the program ends, the file and the node both stay.
TEST_F(AtomicWriter, RmfileNeverMovesOverADevice) {
  if (!device("molecule.dal.bak", 1, 3)) GTEST_SKIP() << "no device node can be made here (not root)";
  write("molecule.dal", "job\n");
  EXPECT_EXIT((dup2(2, 1), qvk::rmfile("molecule.dal", 1)), ::testing::ExitedWithCode(1),
              "cannot write molecule.dal.bak: molecule.dal cannot be moved there \\(File exists\\)");
  EXPECT_TRUE(is_device("molecule.dal.bak", 1, 3));
  EXPECT_EQ(slurp("molecule.dal"), "job\n");
}

}  // namespace
