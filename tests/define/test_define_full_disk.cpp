// qvkdefine on the bundled Turbomole water (examples/water, its answers) on
// a nearly full disk (a small tmpfs the test mounts in a mount namespace of
// its own, skipped where none can be had).  The backup control.bak is made
// whole or not at all: with no room it is not made, the preparation ends
// before control is touched; with room for the backup only, the backup is
// whole and control stays as it was when its rewrite fails.  Either way the
// run ends with status 1 and one line on standard error naming the file
// that could not be written, and qvkdefine run again once there is room
// leaves control.bak equal to the original control, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "define_test_util.h"
#include "support/small_disk.h"

namespace qvk::deftest {
namespace {

using qvk::test::run_redirected;
using qvk::test::run_output;
using qvk::test::small_disk;

const fs::path example = fs::path(QVK_SOURCE_DIR) / "examples" / "water";
const std::vector<std::string> example_inputs = {"control", "coord", "basis", "auxbasis", "mos", "job.last"};

class DefineFullDisk : public DefineDir {
 protected:
  void SetUp() override {
    DefineDir::SetUp();
    disk_ = dir_ / "disk";
    if (const std::string why = disk.mount(disk_, 1 << 20); !why.empty())
      GTEST_SKIP() << "no small disk can be mounted here: " << why;
  }
  void TearDown() override {
    disk.unmount();
    DefineDir::TearDown();
  }

  // qvkdefine with the example's answers; the stand-ins first on PATH.
  run_output define() const {
    const char* path = getenv("PATH");
    return run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, disk_, dir_, slurp(example / "answers"),
                        {{"PATH", standins() + ":" + (path ? path : "/usr/bin:/bin")}});
  }

  small_disk disk;
  fs::path disk_;
};

bool write_protected(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

struct full_case {
  const char* name;
  long free_blocks;
  const char* file;        // the file the message names
  const char* box;         // the line of standard output that says so
  bool backup_left;        // a (whole) control.bak stays from the failed run
};

TEST_F(DefineFullDisk, TheBackupOfControlIsWholeOrNotThereAndTheSecondRunKeepsTheOriginal) {
  const std::string original = slurp(example / "control");
  const full_case cases[] = {
      {"nothing free", 0, "control.bak", "** Error while creating control", false},
      {"room for the backup only", 1, "control", " *** Error while writing file control", true},
  };
  for (const full_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(disk_)) fs::remove_all(e.path());
    for (const std::string& f : example_inputs) fs::copy_file(example / f, disk_ / f);
    // The lock file an earlier run left: rewriting its line takes no new block.
    write(disk_ / ".qvkdc.lock", "qvkdefine, process 1 on node, started Tue Dec 15 14:00:00 2026\n");
    ASSERT_LT(original.size(), static_cast<std::size_t>(disk.block()));  // the backup takes one block

    ASSERT_TRUE(disk.leave_free(c.free_blocks)) << disk.free_blocks() << " blocks free";
    const run_output full = define();
    disk.unfill();
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_EQ(full.err, std::string(" qvkdefine: cannot write ") + c.file + ": No space left on device\n");
    EXPECT_NE(full.out.find("** bfile: creating backup control.bak of control\n"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find(c.box), std::string::npos) << full.out;
    EXPECT_EQ(slurp(disk_ / "control"), original) << "control is not touched";
    EXPECT_EQ(fs::exists(disk_ / "control.bak"), c.backup_left);
    if (c.backup_left) {
      EXPECT_EQ(slurp(disk_ / "control.bak"), original);
      EXPECT_TRUE(write_protected(disk_ / "control.bak"));
    }
    EXPECT_TRUE(temporaries(disk_).empty());

    // Again, with room.
    const run_output again = define();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find(c.backup_left ? "** bfile: control.bak already exists\n"
                                           : "** bfile: creating backup control.bak of control\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(slurp(disk_ / "control.bak"), original);
    EXPECT_TRUE(write_protected(disk_ / "control.bak"));
    EXPECT_NE(slurp(disk_ / "control"), original) << "control is rewritten for the single points";
    EXPECT_TRUE(temporaries(disk_).empty());
  }
}

}  // namespace
}  // namespace qvk::deftest
