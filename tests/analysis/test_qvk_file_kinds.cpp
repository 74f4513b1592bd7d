// qvk's outputs where the name is not a plain file or the system limits the
// file: a link to a device node or a device node itself (a copy of the null
// device made in the test's directory) is still that node after a run that
// succeeds; under a file-size limit (`ulimit -f`, SIGXFSZ at its default
// action as a batch system leaves it) the run ends with exit status 1 and
// one line naming the file and "File too large", the earlier report and
// every input unchanged, no temporary file left; the temporary files of a
// run killed while it wrote go with the next run; on a file system out of
// inodes (a tmpfs with nr_inodes) the Hessian check that reopens steps
// leaves `restart` in place and whole, whatever file runs out, and the
// z-matrix step of the MOPAC viewer file leaves none of its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/small_disk.h"
#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

using qvk::test::run_output;
using qvk::test::run_redirected;

// Every file of a directory with its content ("" for what is not a regular
// file: its kind is compared by the caller).
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = fs::is_regular_file(e.symlink_status()) ? slurp(e.path()) : "";
  return m;
}

bool is_null_device(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

class QvkFileKinds : public QvkDir {
 protected:
  void SetUp() override {
    QvkDir::SetUp();
    QVK_REQUIRE_NUMPY();
    run_ = dir_ / "run";
    ASSERT_TRUE(make_fixture(run_, R"({"molecule": "water"})"));
    set_key(run_ / "qvk_control", "$print_gaussian", "$print_gaussian on");
  }
  run_output qvk() const { return run_redirected({std::string(QVK_BINARY_DIR) + "/qvk"}, run_, dir_); }
  fs::path run_;
};

struct device_case {
  const char* what;
  const char* output;  // the output of qvk that is not a plain file
  bool link;           // a link to the node "null", else the node itself
};

TEST_F(QvkFileKinds, AnOutputThatIsADeviceOrALinkToOneStaysThatNode) {
  const device_case cases[] = {
      {"the viewer file a link to a device", "g98.out", true},
      {"the plot data a device", "gauss_spectrum.dat", false},
  };
  for (const device_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path node = run_ / (c.link ? "null" : c.output);
    fs::remove(run_ / c.output);
    fs::remove(run_ / "null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node can be made here";
    if (c.link) fs::create_symlink("null", run_ / c.output);
    const run_output o = qvk();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(is_null_device(node));
    if (c.link) {
      EXPECT_EQ(fs::read_symlink(run_ / c.output), "null");
    }
    EXPECT_NE(slurp(run_ / "qvk.out").find("** time used in qvk: "), std::string::npos);
    for (const auto& [name, text] : contents(run_))
      EXPECT_TRUE(name[0] != '.' || name == ".qvkdc.lock") << name << " left behind";
  }
}

TEST_F(QvkFileKinds, AFileSizeLimitEndsTheRunNamingTheFile) {
  const run_output first = qvk();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto before = contents(run_);
  const run_output limited = run_redirected({std::string(QVK_BINARY_DIR) + "/qvk"}, run_, dir_, {}, {}, 4096);
  EXPECT_EQ(limited.status, 1) << limited.out << limited.err;
  std::smatch m;
  EXPECT_TRUE(std::regex_match(limited.err, m, std::regex("^ qvk: cannot write ([^ ]+): File too large\n$")))
      << limited.err;
  const auto after = contents(run_);
  for (const auto& [name, text] : after) EXPECT_TRUE(name[0] != '.' || name == ".qvkdc.lock") << name << " left behind";
  // The file named went (a plot file is not left cut short) or stayed as it
  // was; every other file, the report and the inputs included, is unchanged.
  for (const auto& [name, text] : before) {
    if ((m.size() > 1 && name == m[1].str()) || name == ".qvkdc.lock") continue;  // the holder's line changes
    EXPECT_TRUE(after.count(name) && after.at(name) == text) << name << " changed";
  }
}

// A run killed while it wrote leaves its temporary files (planted here as
// such a run leaves them, mode 0600, cut short); the next run removes them,
// and nothing else of a similar name: a user's hidden files named as a dot,
// an output's name, a dot and six letters or digits stay, without a line.
TEST_F(QvkFileKinds, TheTemporaryFilesOfAKilledRunGoWithTheNextRun) {
  const std::vector<std::string> left = {".qvk.out.qvk-tmp.Xq7Rt2", ".gauss_spectrum.dat.qvk-tmp.a1B2c3",
                                         ".ir_gauss.gpin.qvk-tmp.ZZZZZZ", ".g98.out.qvk-tmp.000000"};
  for (const std::string& n : left) {
    test::write(run_ / n, "cut sho");
    fs::permissions(run_ / n, fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::vector<std::string> users = {".restart.backup", ".qvk.out.backup", ".g98.out.mydata", ".qvk.out.Xq7Rt2"};
  const std::vector<std::string> kept = {".qvk.out.qvk-tmp.Xq7Rt", ".qvk.out.qvk-tmp.Xq7Rt2.bak",
                                         ".control.qvk-tmp.Xq7Rt2", ".qvk.out.qvk-tmp.lnk000"};
  for (const std::string& n : kept) test::write(run_ / n, "not ours");
  for (const std::string& n : users) test::write(run_ / n, "the user's " + n);
  fs::remove(run_ / ".qvk.out.qvk-tmp.lnk000");
  fs::create_symlink("qvk_control", run_ / ".qvk.out.qvk-tmp.lnk000");  // a link of the pattern: never removed
  const std::string control = slurp(run_ / "qvk_control");

  const run_output o = qvk();
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  for (const std::string& n : left) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(run_ / n))) << n;
    EXPECT_NE(o.out.find(" qvk: removed " + n + ", "), std::string::npos) << o.out;
  }
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(run_ / n))) << n;
  for (const std::string& n : users) {
    EXPECT_EQ(slurp(run_ / n), "the user's " + n);
    EXPECT_EQ(o.out.find(n), std::string::npos) << o.out;
  }
  EXPECT_EQ(slurp(run_ / "qvk_control"), control);
}

// ---- a file system out of inodes ---------------------------------------------------

class QvkOutOfInodes : public QvkDir {
 protected:
  void SetUp() override {
    QvkDir::SetUp();
    QVK_REQUIRE_NUMPY();
    ASSERT_TRUE(make_fixture(dir_ / "inputs", R"({"molecule": "water", "numderiv": 2})"));
    disk_ = dir_ / "disk";
    if (const std::string why = disk.mount(disk_, 8 << 20, 64); !why.empty())
      GTEST_SKIP() << "no small disk can be mounted here: " << why;
  }
  void TearDown() override {
    disk.unmount();
    QvkDir::TearDown();
  }
  void fresh_inputs() const {
    for (const auto& e : fs::directory_iterator(disk_)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(dir_ / "inputs")) fs::copy_file(e.path(), disk_ / e.path().filename());
  }
  run_output qvk() const { return run_redirected({std::string(QVK_BINARY_DIR) + "/qvk"}, disk_, dir_); }

  test::small_disk disk;
  fs::path disk_;
};

// A corrupted gradient: the Hessian check reopens its steps, links the old
// file to restart.1 and writes a new restart.  With 0, 1, 2, ... inodes
// free, some file cannot be made; whichever it is, `restart` is in place
// and whole: the old file, or the new one with the reopened flags once the
// run got through (exit status 2: steps reopened).  One case must be the
// link of restart.1 itself.
TEST_F(QvkOutOfInodes, TheRestartStaysInPlaceAndWholeWhateverCannotBeMade) {
  corrupt_first_gradient(dir_ / "inputs" / "restart");
  fresh_inputs();
  const std::string old_restart = slurp(disk_ / "restart");
  // The new file, as a run with room writes it.
  const run_output roomy = qvk();
  ASSERT_EQ(roomy.status, 2) << roomy.out << roomy.err;
  const std::string new_restart = slurp(disk_ / "restart");
  ASSERT_NE(new_restart, old_restart);

  bool link_case = false;
  for (long free = 0; free <= 4; ++free) {
    SCOPED_TRACE(std::to_string(free) + " inodes free");
    fresh_inputs();
    ASSERT_TRUE(disk.leave_free_inodes(free)) << disk.free_inodes() << " inodes free";
    const run_output o = qvk();
    disk.unfill();
    const std::string now = slurp(disk_ / "restart");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(disk_ / "restart")));
    if (o.status == 2) {
      EXPECT_EQ(now, new_restart);
      continue;
    }
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(std::regex_match(o.err, std::regex("^ qvk: cannot (write|open the lock file) [^ ]+: .*No space left on device\\)?\n$")))
        << o.err;
    // Before the new file is in place, restart is the old file; restart.1
    // (when made) is a second name of it.
    EXPECT_TRUE(now == old_restart || now == new_restart) << "restart cut or lost";
    if (o.err == " qvk: cannot write restart.1: restart cannot be linked there (No space left on device)\n") {
      link_case = true;
      EXPECT_EQ(now, old_restart);
      EXPECT_FALSE(fs::exists(disk_ / "restart.1"));
    }
    for (const auto& e : fs::directory_iterator(disk_)) {
      const std::string n = e.path().filename().string();
      EXPECT_FALSE((n[0] == '.' && n != ".qvkdc.lock") || n == "zmat.coord" || n == "bas.bat") << n << " left behind";
    }
  }
  EXPECT_TRUE(link_case) << "no case ran out of inodes at the link of restart.1";
}

}  // namespace
}  // namespace qvk::runtest
