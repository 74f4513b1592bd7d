// The step-flag presets, the state of a flag list, and the numbered backup of
// an old restart file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qvk_tools.h"
#include "restart_test_util.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;

control_rec cartesian(int natoms, int numderiv, const char* dtype = "centr") {
  control_rec c;
  init_ctrl(c);
  c.nvar = 3 * natoms;
  c.numderiv = numderiv;
  c.dtype = dtype;
  return c;
}

std::vector<int> repeat(std::vector<int> block, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RestartFlags, SymmetryUniqueAtomsAreTheOnlyOnesToCompute) {
  std::vector<int> flags{7, 7};  // replaced
  prepare_dummy_restart({1, 3}, 2, cartesian(3, 1), flags);
  EXPECT_EQ(flags, concat({std::vector<int>(6, 0), std::vector<int>(6, 1), std::vector<int>(6, 0)}));

  prepare_dummy_restart({1, 3, 2}, 2, cartesian(3, 2), flags);  // only the first nirred entries count
  EXPECT_EQ(flags, concat({std::vector<int>(12, 0), std::vector<int>(12, 1), std::vector<int>(12, 0)}));

  prepare_dummy_restart({}, 0, cartesian(2, 3), flags);
  EXPECT_EQ(flags, std::vector<int>(36, 1));

  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        prepare_dummy_restart({4}, 1, cartesian(3, 1), flags);
      },
      ::testing::ExitedWithCode(1), "is not an atom of the molecule");
}

TEST(RestartFlags, OneSidedDifferencesNeedOnlyHalfTheSteps) {
  // Per coordinate with numderiv 2: steps +2 +1 -1 -2.
  struct fb_case {
    const char* dtype;
    std::vector<int> before, after;
  };
  const std::vector<fb_case> cases = {
      {"fward", {0, 0, 0, 0}, {0, 0, 1, 1}},
      {"bward", {0, 0, 0, 0}, {1, 1, 0, 0}},
      {"centr", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"fward", {1, 0, -1, 0}, {1, 0, 1, 1}},  // the other half keeps its flags
      {"bward", {0, 1, 0, -1}, {1, 1, 0, -1}},
  };
  for (const fb_case& c : cases) {
    SCOPED_TRACE(c.dtype);
    std::vector<int> flags = repeat(c.before, 6);  // two atoms
    prepare_restartfb(flags, cartesian(2, 2, c.dtype));
    EXPECT_EQ(flags, repeat(c.after, 6));
  }
}

TEST(RestartFlags, StateOfAFlagList) {
  EXPECT_EQ(check_restart_status({1, 1, 1}), restart_done);
  EXPECT_EQ(check_restart_status({}), restart_done);
  EXPECT_EQ(check_restart_status({1, 1, 0}), restart_fresh);
  EXPECT_EQ(check_restart_status({1, -1, 0}), restart_running);
  EXPECT_EQ(check_restart_status({0, -1}), restart_running);
  EXPECT_EQ(check_restart_status({1, 2}), restart_fresh);  // other values count as neither
}

class RestartBackup : public ctltest::ControlDir {};

// The old file goes to the first free number; it keeps its own name too
// until a new file replaces it whole (the writer renames over the name), so
// that a new file that cannot be written leaves it in place.
TEST_F(RestartBackup, TheOldFileMovesToTheFirstFreeNumber) {
  write("restart", "current\n");
  write("restart.1", "first backup\n");
  std::ostringstream unit;
  backup_restart("restart", &unit);
  EXPECT_EQ(unit.str(), "  Moved old restart file to restart.2\n");
  EXPECT_EQ(slurp("restart"), "current\n");
  EXPECT_EQ(slurp("restart.1"), "first backup\n");
  EXPECT_EQ(slurp("restart.2"), "current\n");
  ASSERT_TRUE(write_file_atomic("restart", "new\n"));  // as write_restart puts the new file in place
  EXPECT_EQ(slurp("restart.2"), "current\n");
  fs::remove("restart");

  // Without a file of that name nothing happens; blanks around the name don't count.
  std::ostringstream none;
  backup_restart("  restart  ", &none);
  EXPECT_EQ(none.str(), "");
  EXPECT_FALSE(fs::exists("restart.3"));

  // Standard output when no unit is given; a gap in the numbers is filled.
  write("restart", "again\n");
  fs::remove("restart.1");
  {
    ctltest::CaptureCout out;
    backup_restart("restart");
    EXPECT_EQ(out.text(), "  Moved old restart file to restart.1\n");
  }
  EXPECT_EQ(slurp("restart.1"), "again\n");
  EXPECT_EQ(slurp("restart.2"), "current\n");
}

// A symbolic link planted at a name of the backup (restart.1 or its
// journal restart.1.journal), pointing at a file of the user's or at no
// file: the number is taken, the backup and its journal go under the next
// number whose names are all free, and the link and its target stay as
// they were.
TEST_F(RestartBackup, ALinkAtAnyNameOfTheBackupTakesItsNumber) {
  struct link_case {
    const char* what;
    const char* at;       // the name the link is planted at
    bool dangling;        // the link points at no file
  };
  for (const link_case& c : {link_case{"at the backup", "restart.1", false},
                             link_case{"at its journal", "restart.1.journal", false},
                             link_case{"dangling at the backup", "restart.1", true},
                             link_case{"dangling at its journal", "restart.1.journal", true}}) {
    SCOPED_TRACE(c.what);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path());
    for (const auto& p : left) fs::remove_all(p);
    fs::create_directories("user");
    write("user/results", "the user's own file\n");
    write("restart", "current\n");
    write("restart.journal", "journal of current\n");
    fs::create_symlink(c.dangling ? "user/nothing" : "user/results", c.at);
    std::ostringstream unit;
    EXPECT_EQ(backup_restart("restart", &unit), "restart.2");
    EXPECT_EQ(unit.str(), "  Moved old restart file to restart.2\n");
    EXPECT_EQ(slurp("restart.2"), "current\n");
    EXPECT_EQ(slurp("restart.2.journal"), "journal of current\n");
    EXPECT_EQ(slurp("user/results"), "the user's own file\n");
    EXPECT_FALSE(fs::exists("user/nothing"));
    EXPECT_TRUE(fs::is_symlink(c.at));
    EXPECT_FALSE(fs::exists(fs::symlink_status(std::string(c.at) == "restart.1" ? "restart.1.journal" : "restart.1")));
    EXPECT_EQ(slurp("restart"), "current\n");
    EXPECT_EQ(slurp("restart.journal"), "journal of current\n");
  }
}

// Every number taken at one name of the set (links at each journal name,
// the backup names themselves free): no backup, one line that says so, the
// old file and every link target as they were.
TEST_F(RestartBackup, NoNumberWithAllNamesFreeIsFatal) {
  write("user", "the user's own file\n");
  write("restart", "x\n");
  write("restart.journal", "j\n");
  for (int k = 1; k <= 999; ++k) fs::create_symlink("user", "restart." + std::to_string(k) + ".journal");
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        backup_restart("restart");
      },
      ::testing::ExitedWithCode(1), "error while moving restart: no number from 1 to 999 is free");
  EXPECT_EQ(slurp("user"), "the user's own file\n");
  EXPECT_EQ(slurp("restart"), "x\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("restart.1")));
}

TEST_F(RestartBackup, NoFreeNumberLeftIsFatal) {
  write("restart", "x\n");
  for (int k = 1; k <= 999; ++k) write("restart." + std::to_string(k), "b\n");
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        backup_restart("restart");
      },
      ::testing::ExitedWithCode(1), "error while moving restart");
  EXPECT_EQ(slurp("restart"), "x\n");
  EXPECT_EQ(slurp("restart.999"), "b\n");
}

}  // namespace
}  // namespace qvk
