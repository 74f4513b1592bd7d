// qvk on a nearly full disk (a small tmpfs the test mounts in a mount
// namespace of its own, skipped where none can be had): whatever file runs
// out of room, the run ends with exit status 1 and one line on standard
// error that names that file and gives the system's reason; qvk.out is never
// left cut short: the complete report of an earlier run stays, and no
// temporary file is left behind.  How much room each case leaves comes from
// the files a run on the same disk with room makes (the tmpfs counts whole
// blocks).  A fatal stop still puts its report with the box in place, and
// where even that cannot be written the box goes to standard error.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/small_disk.h"
#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

using qvk::test::run_redirected;
using qvk::test::run_output;
using qvk::test::small_disk;

class QvkFullDisk : public QvkDir {
 protected:
  void SetUp() override {
    QvkDir::SetUp();
    QVK_REQUIRE_NUMPY();
    // The inputs of a finished water run, the viewer file off: the files
    // that remain are written in a fixed order (the plot files, the
    // pictures, the report).
    ASSERT_TRUE(make_fixture(dir_ / "inputs", R"({"molecule": "water"})"));
    set_key(dir_ / "inputs" / "qvk_control", "$print_gaussian", "$print_gaussian off");
    disk_ = dir_ / "disk";
    if (const std::string why = disk.mount(disk_, 2 << 20); !why.empty())
      GTEST_SKIP() << "no small disk can be mounted here: " << why;
    for (const auto& e : fs::directory_iterator(dir_ / "inputs")) fs::copy_file(e.path(), disk_ / e.path().filename());
    inputs_ = names();
  }
  void TearDown() override {
    disk.unmount();
    QvkDir::TearDown();
  }

  run_output qvk() const { return run_redirected({std::string(QVK_BINARY_DIR) + "/qvk"}, disk_, dir_); }

  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(disk_)) n.insert(e.path().filename().string());
    return n;
  }
  // Everything but the inputs and the report goes.
  void clean() const {
    for (const std::string& n : names())
      if (!inputs_.count(n) && n != "qvk.out" && n != ".qvkdc.lock") fs::remove(disk_ / n);
  }
  // Blocks the file takes on the disk (0 when it is not there).
  long blocks(const std::string& name, long block) const {
    std::error_code ec;
    const auto size = fs::file_size(disk_ / name, ec);
    return ec ? 0 : (static_cast<long>(size) + block - 1) / block;
  }

  small_disk disk;
  fs::path disk_;
  std::set<std::string> inputs_;
};

// How much room a case leaves, from the blocks of the files of a run with
// room: the report, the plot data and command files, the pictures.
struct room {
  long report = 0, data = 0, pictures = 0;
};

struct disk_case {
  const char* name;
  long (*free_blocks)(const room&);
  const char* file;    // the file the message must name (a regular expression)
  const char* reason;  // the reason it must give (a regular expression)
  bool gnuplot;        // the case needs the real gnuplot
};

constexpr const char* no_space = "No space left on device";

const disk_case cases[] = {
    {"nothing free", [](const room&) { return 0L; }, "gauss_spectrum\\.dat", no_space, false},
    {"a few kB free", [](const room&) { return 2L; }, "gauss_spectrum\\.dat", no_space, false},
    {"room for qvk.out, not for the plots", [](const room& r) { return r.report + 1; }, "gauss_spectrum\\.dat",
     no_space, false},
    {"room for the plot files, not for the pictures", [](const room& r) { return r.data + 1; },
     "ir_(line|gauss)\\.eps", no_space, true},
    {"room for everything but the report", [](const room& r) { return r.data + r.pictures + r.report - 1; },
     "qvk\\.out", no_space, false},
};

TEST_F(QvkFullDisk, AFileThatRunsOutOfRoomEndsTheRunAndLeavesTheEarlierReport) {
  const bool gnuplot = run_program({"gnuplot", "-e", "exit"}) == 0;
  // A run with room: the complete report every later case must leave alone.
  const run_output first = qvk();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string report = slurp(disk_ / "qvk.out");
  ASSERT_NE(report.find("** time used in qvk: "), std::string::npos);
  const long block = disk.block();
  room r;
  r.report = blocks("qvk.out", block);
  for (const std::string& n : names()) {
    if (inputs_.count(n) || n == "qvk.out" || n == ".qvkdc.lock") continue;  // the lock file stays
    (n.size() > 4 && n.substr(n.size() - 4) == ".eps" ? r.pictures : r.data) += blocks(n, block);
  }
  RecordProperty("blocks", std::to_string(r.report) + " report, " + std::to_string(r.data) + " plot files, " +
                               std::to_string(r.pictures) + " pictures");

  for (const disk_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gnuplot && !gnuplot) {
      std::cout << "[ skipped  ] " << c.name << ": gnuplot not found (Debian: gnuplot-nox)\n";
      continue;
    }
    clean();
    ASSERT_TRUE(disk.leave_free(c.free_blocks(r))) << disk.free_blocks() << " blocks free";
    const run_output o = qvk();
    disk.unfill();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::regex message(std::string("^ qvk: cannot write (") + c.file + "): " + c.reason + "\n$");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(o.err, m, message)) << o.err;
    EXPECT_EQ(slurp(disk_ / "qvk.out"), report) << "the earlier report must stay";
    // Neither a temporary file nor a file cut short is left.
    for (const std::string& n : names()) EXPECT_TRUE(n[0] != '.' || n == ".qvkdc.lock") << n;
    if (m.size() > 1 && m[1] != "qvk.out") {
      EXPECT_FALSE(fs::exists(disk_ / m[1].str())) << m[1];
    }
  }
}

// A fatal stop puts its report in place, box included, over an earlier
// one; with the disk full the earlier report stays and the box, the reason
// of the stop, goes to standard error after the line naming qvk.out.
TEST_F(QvkFullDisk, AFatalStopPutsItsReportInPlaceOrItsBoxOnStandardError) {
  const run_output first = qvk();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string report = slurp(disk_ / "qvk.out");
  // One step handed out and not finished.
  auto lines = lines_of(slurp(disk_ / "restart"));
  ASSERT_GT(lines.size(), 6u);
  ASSERT_EQ(lines[6].substr(3, 3), "  1");
  lines[6].replace(3, 3, " -1");
  test::write_lines(disk_ / "restart", lines);
  const std::string box = "Some calculations are not finished.";

  ASSERT_TRUE(disk.leave_free(0));
  const run_output full = qvk();
  disk.unfill();
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err.rfind(std::string(" qvk: cannot write qvk.out: ") + no_space + "\n", 0), 0u) << full.err;
  EXPECT_NE(full.err.find(" *** " + box), std::string::npos) << full.err;
  EXPECT_EQ(slurp(disk_ / "qvk.out"), report);

  const run_output roomy = qvk();
  EXPECT_EQ(roomy.status, 1);
  EXPECT_EQ(roomy.err, " qvk: " + box + " (file restart) (see qvk.out)\n");
  const std::string stopped = slurp(disk_ / "qvk.out");
  EXPECT_NE(stopped.find(" *** " + box), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("** time used in qvk: "), std::string::npos);
  for (const std::string& n : names()) EXPECT_TRUE(n[0] != '.' || n == ".qvkdc.lock") << n;
}

}  // namespace
}  // namespace qvk::runtest
