// The files the master keeps besides the restart file, its status table
// TMPdcstat and its log fort.41, cannot be written (a directory stands at
// the name): the run goes on and computes every step, says so once on its
// screen naming the file and the reason, and ends with status 1 and that
// line, on standard error too, so a run whose files were not all written
// never passes for success.
// On a private daemon with the Gaussian stand-in (water, steps 3-8 open).
#include <gtest/gtest.h>

#include <string>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class Unwritable : public QvkdcRun {};

TEST_F(Unwritable, StatusTableOrLogThatCannotBeWrittenFailsTheCompletedRun) {
  QVK_REQUIRE_NUMPY();
  settings();
  // Each with the name the master gives it: the table's full path, the log's own.
  struct unwritable_case {
    const char* name;
    std::string shown;
  };
  const unwritable_case cases[] = {{"TMPdcstat", (dir_ / "TMPdcstat").string()}, {"fort.41", "fort.41"}};
  for (const unwritable_case& c : cases) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    for (const char* d : {"tmp", "log", "TMPdcstat", "fort.41"}) fs::remove_all(dir_ / d);
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(2, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before", fs::copy_options::overwrite_existing);
    fs::create_directory(dir_ / name);
    ASSERT_EQ(run_master(400, true), 1) << out();
    const std::string o = out();
    const std::string said = "######## cannot write " + c.shown + ": Is a directory\n";
    const std::string last = " ###### cannot write " + c.shown + ": Is a directory\n";
    std::size_t told = 0;
    for (auto p = o.find(said); p != std::string::npos; p = o.find(said, p + 1)) ++told;
    EXPECT_EQ(told, 1u) << o;
    ASSERT_GE(o.size(), last.size());
    EXPECT_EQ(o.substr(o.size() - last.size()), last) << "the last line";
    EXPECT_EQ(slurp(dir_ / "qvkdc.err"), " qvkdc: cannot write " + c.shown + ": Is a directory\n");
    EXPECT_EQ(o.find("CAUTION"), std::string::npos) << o;
    EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
    EXPECT_TRUE(fs::is_directory(dir_ / name));
  }
}

}  // namespace
}  // namespace qvk::runtest
