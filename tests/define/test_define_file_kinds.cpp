// qvkdefine's outputs where the name is not a plain file or the system
// limits the file, on the bundled Turbomole water (examples/water, its
// answers): a job file that is a link to a device node (a copy of the null
// device in the test's directory) and an input that is a relative link to
// a file elsewhere stay links, the node stays a node, the run succeeds;
// under a file-size limit (`ulimit -f 1`, SIGXFSZ at its default action)
// the run ends with exit status 1 and one line naming the file and "File
// too large", the inputs unchanged and no temporary file left; a new
// restart file in a finished directory on a file system out of inodes (a
// tmpfs with nr_inodes) leaves `restart` in place and whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "define_test_util.h"
#include "support/small_disk.h"

namespace qvk::deftest {
namespace {

using qvk::test::run_output;

const fs::path example = fs::path(QVK_SOURCE_DIR) / "examples" / "water";
const std::vector<std::string> example_inputs = {"control", "coord", "basis", "auxbasis", "mos", "job.last"};

class DefineFileKinds : public DefineDir {
 protected:
  void SetUp() override {
    DefineDir::SetUp();
    run_ = dir_ / "run";
    fs::create_directories(run_);
    for (const std::string& f : example_inputs) fs::copy_file(example / f, run_ / f);
  }
  std::vector<std::pair<std::string, std::string>> path() const {
    const char* p = getenv("PATH");
    return {{"PATH", standins() + ":" + (p ? p : "/usr/bin:/bin")}};
  }
  fs::path run_;
};

bool is_null_device(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

TEST_F(DefineFileKinds, LinksStayLinksAndADeviceStaysADevice) {
  if (::mknod((run_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  fs::create_symlink("null", run_ / "MACHINES");
  // control, a relative link into another directory: rewritten there.
  fs::create_directories(dir_ / "kept");
  fs::rename(run_ / "control", dir_ / "kept" / "control");
  fs::create_symlink("../kept/control", run_ / "control");
  const std::string original = slurp(dir_ / "kept" / "control");

  const run_output o =
      test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, run_, dir_, slurp(example / "answers"), path());
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(is_null_device(run_ / "null"));
  EXPECT_EQ(fs::read_symlink(run_ / "MACHINES"), "null");
  EXPECT_EQ(fs::read_symlink(run_ / "control"), "../kept/control");
  const std::string now = slurp(dir_ / "kept" / "control");
  EXPECT_NE(now, original);
  EXPECT_NE(now.find("$end"), std::string::npos);
  EXPECT_EQ(slurp(run_ / "control.bak"), original);
  EXPECT_TRUE(temporaries(run_).empty());
  EXPECT_TRUE(temporaries(dir_ / "kept").empty());
}

TEST_F(DefineFileKinds, AFileSizeLimitEndsThePreparationNamingTheFile) {
  std::map<std::string, std::string> before;
  for (const std::string& f : example_inputs) before[f] = slurp(run_ / f);
  ASSERT_GT(before["control"].size(), 1024u);  // its backup is the first file past the limit
  const run_output o = test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, run_, dir_,
                                            slurp(example / "answers"), path(), 1024);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.err, " qvkdefine: cannot write control.bak: File too large\n");
  for (const auto& [name, text] : before) EXPECT_EQ(slurp(run_ / name), text) << name;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(run_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> inputs = example_inputs;
  inputs.push_back(".qvkdc.lock");  // the run directory's lock stays (its lock goes with the process)
  std::sort(inputs.begin(), inputs.end());
  EXPECT_EQ(names, inputs) << "no backup, no temporary file";
}

// A finished calculation prepared again, asking for a new restart file:
// the old one is linked to restart.1 and the new one written.  With 0, 1,
// 2, ... inodes free, whatever file cannot be made, `restart` stays in
// place and whole (the old file, or the new one once it was written);
// one case must be the link of restart.1 itself.
TEST_F(DefineFileKinds, ANewRestartOnADiskOutOfInodesLeavesTheOldInPlace) {
  if (!qvk::test::have_numpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy not found";
  const fs::path inputs = dir_ / "inputs", disk_dir = dir_ / "disk";
  ASSERT_TRUE(qvk::runtest::make_fixture(inputs, R"({"molecule": "water", "unique_atoms": "1,2"})"));
  test::small_disk disk;
  if (const std::string why = disk.mount(disk_dir, 8 << 20, 64); !why.empty())
    GTEST_SKIP() << "no small disk can be mounted here: " << why;
  const auto fresh = [&] {
    for (const auto& e : fs::directory_iterator(disk_dir)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(inputs)) fs::copy_file(e.path(), disk_dir / e.path().filename());
    // control, a link to a file off the small disk: its rewrite takes no
    // inode there, so one case runs out exactly at the link of restart.1
    // (not at the restart's temporary file after it).
    fs::remove_all(dir_ / "off");
    fs::create_directories(dir_ / "off");
    fs::copy_file(disk_dir / "control", dir_ / "off" / "control");
    fs::remove(disk_dir / "control");
    fs::create_symlink(dir_ / "off" / "control", disk_dir / "control");
  };
  // reuse "y", control file, program, main menu, intensities only, Raman,
  // output options, $scfconv; a new restart file "y", no carry-over; the rest.
  const std::string answers = "y\n" + empty_answers(7) + "y\n" + "n\n" + empty_answers();
  const std::string old_restart = slurp(inputs / "restart");
  fresh();
  const define_result roomy = run_define(disk_dir, answers);
  ASSERT_EQ(roomy.status, 0) << roomy.out;
  ASSERT_EQ(slurp(disk_dir / "restart.1"), old_restart);
  const std::string new_restart = slurp(disk_dir / "restart");

  bool link_case = false;
  for (long free = 0; free <= 12; ++free) {
    SCOPED_TRACE(std::to_string(free) + " inodes free");
    fresh();
    ASSERT_TRUE(disk.leave_free_inodes(free)) << disk.free_inodes() << " inodes free";
    const run_output o =
        test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, disk_dir, dir_, answers, path());
    disk.unfill();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(disk_dir / "restart")));
    const std::string now = slurp(disk_dir / "restart");
    EXPECT_TRUE(now == old_restart || now == new_restart) << "restart cut or lost";
    std::cout << "[          ] " << free << " inodes free: exit status " << o.status << (o.err.empty() ? "\n" : ", " + o.err);
    if (o.status == 0) break;  // more room changes nothing
    EXPECT_EQ(o.status, 1) << o.err;
    if (o.err == " qvkdefine: cannot write restart.1: restart cannot be linked there (No space left on device)\n") {
      link_case = true;
      EXPECT_FALSE(fs::exists(disk_dir / "restart.1"));
    }
    EXPECT_TRUE(temporaries(disk_dir).empty());
  }
  EXPECT_TRUE(link_case) << "no case ran out of inodes at the link of restart.1";
}

}  // namespace
}  // namespace qvk::deftest
