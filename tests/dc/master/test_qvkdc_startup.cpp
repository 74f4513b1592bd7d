// qvkdc started by hand on a private PVM daemon: the master spawns two
// slaves of itself by the absolute path of the DCPATH line that counts
// (a replaced one is named in a warning), completes the start hand-shake with
// both, has the two open steps computed (Gaussian stand-in) and ends;
// without DCINPUT it ends through the error exit.  Nothing of the daemon or
// its tasks stays behind; a master refused before its run began halts the
// daemon it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <regex>
#include <string>

#include "dc/pvm_daemon.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_stdio.h"
#include "support/python.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::lines_of;
using qvk::test::slurp;
using qvk::test::write;

const std::string qvkdc = std::string(QVK_BINARY_DIR) + "/qvkdc";

std::string host_name() {
  char h[256] = {0};
  gethostname(h, sizeof h - 1);
  return h;
}

class QvkdcStartup : public qvk::test::TempDirTest {
 protected:
  std::string run(qvk::test::pvm_daemon& d, int* status) {
    *status = qvk::test::run_in(qvkdc, dir_.string(), (dir_ / "stdout").string(), 60);
    const std::string out = slurp(dir_ / "stdout");
    d.stop();
    EXPECT_TRUE(d.leftovers().empty());
    return out;
  }
};

TEST_F(QvkdcStartup, MasterStartsTwoSlavesCompletesTheHandShakeAndEnds) {
  QVK_REQUIRE_NUMPY();
  // Water of the Gaussian stand-in (its settings reach the slaves through
  // the daemon's environment), steps 1 and 2 open.
  write("settings", "molecule water\n");
  setenv("QVK_STANDIN", (dir_ / "settings").c_str(), 1);
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.start());
  unsetenv("QVK_STANDIN");
  ASSERT_EQ(qvk::run_program({qvk::test::python(), std::string(QVK_SOURCE_DIR) + "/tests/dc/tools/step_model.py", "inputs",
                              dir_.string(), "water", "1.0001", "1,2"}),
            0);
  fs::create_directories(dir_ / "log");
  fs::create_directories(dir_ / "scratch");
  // A site's mkdcinput that wrote "DCPATH qvkdc", then the absolute DCPATH
  // the user appends (the last line of a key counts): the run starts, and
  // the replaced line is named once.
  write("DCINPUT", "DCPATH qvkdc\nMYDIR " + dir_.string() + "\nTMPDIR " + (dir_ / "scratch").string() +
                       "\nPROGDIR " + std::string(QVK_SOURCE_DIR) + "/testing/standins/bin/\nUPDATE 1\nDCPATH " +
                       qvkdc + "\n");
  write("USE_NODES", "# chosen 2\nnode " + host_name() + " 2 100\n");
  int status = 0;
  const std::string out = run(daemon, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string warning = " WARNING: DCINPUT line 1 is replaced by line 6 (the last line of DCPATH counts): DCPATH qvkdc";
  EXPECT_NE(out.find(warning + " (a value qvkdc would refuse: it is not an absolute path)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" WARNING: DCINPUT"), out.rfind(" WARNING: DCINPUT")) << "one warning";
  // Both hand-shakes: node name, task id, ready code 11 (qvk_control and
  // gaussian.com fetched) and version 400.
  std::regex reply("^ " + host_name() + " +[0-9]+ +11 +400$");
  int replies = 0;
  for (const auto& line : lines_of(out)) replies += std::regex_match(line, reply) ? 1 : 0;
  EXPECT_EQ(replies, 2) << out;
  EXPECT_NE(out.find(" qvkdc: " + qvkdc), std::string::npos) << out;  // spawned by absolute path
  EXPECT_NE(out.find("** time used in qvkdc: "), std::string::npos);
  // Each slave fetched its inputs into a scratch directory of its own,
  // logged the hand-shake and finished on the master's signal.
  int logs = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "log")) {
    const std::string log = slurp(e.path());
    EXPECT_NE(log.find(">>> input files copied, results is           11"), std::string::npos) << log;
    EXPECT_NE(log.find(">>> iwhat =          -1"), std::string::npos) << log;
    EXPECT_NE(log.find(">>> finishing"), std::string::npos) << log;
    ++logs;
  }
  EXPECT_EQ(logs, 2);
  int scratch = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "scratch")) {
    EXPECT_TRUE(fs::exists(e.path() / "gaussian.com.ori"));
    ++scratch;
  }
  EXPECT_EQ(scratch, 2);
  const std::string master_log = slurp(dir_ / "fort.41");
  EXPECT_NE(master_log.find("shutdow| sending finish signal to tid"), std::string::npos);
  EXPECT_NE(master_log.find(" termcomm"), std::string::npos);
}

// No daemon runs: the master starts one and says so in one line, without
// the library's lines of its look for a daemon that is not there ("...
// pvmd.0: No such file or directory", "Can't contact local daemon"); its
// slaves join that daemon and compute the step.  A second run joins the
// daemon the first one left, without the line.
TEST_F(QvkdcStartup, AMasterThatStartsItsDaemonSaysSoInOneLine) {
  QVK_REQUIRE_NUMPY();
  write("settings", "molecule water\n");
  setenv("QVK_STANDIN", (dir_ / "settings").c_str(), 1);  // the daemon the master starts passes it on
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.prepare());
  ASSERT_EQ(qvk::run_program({qvk::test::python(), std::string(QVK_SOURCE_DIR) + "/tests/dc/tools/step_model.py", "inputs",
                              dir_.string(), "water", "1.0001", "2"}),
            0);
  fs::create_directories(dir_ / "log");
  fs::create_directories(dir_ / "scratch");
  write("DCINPUT", "MYDIR " + dir_.string() + "\nTMPDIR " + (dir_ / "scratch").string() + "\nLOGDIR " +
                       (dir_ / "log").string() + "\nPROGDIR " + std::string(QVK_SOURCE_DIR) +
                       "/testing/standins/bin/\nUPDATE 1\nDCPATH " + qvkdc + "\n");
  write("USE_NODES", "node " + host_name() + " 1\n");
  const int first = qvk::test::run_in(qvkdc, dir_.string(), (dir_ / "first").string(), 60);
  const int second = qvk::test::run_in(qvkdc, dir_.string(), (dir_ / "second").string(), 60);
  unsetenv("QVK_STANDIN");
  daemon.stop();
  EXPECT_TRUE(daemon.leftovers().empty());
  const std::string out1 = slurp(dir_ / "first"), out2 = slurp(dir_ / "second");
  EXPECT_EQ(first, 0) << out1;
  EXPECT_EQ(second, 0) << out2;
  const std::string started = "qvkdc: no PVM daemon was running; one was started, and it stays after qvkdc ends\n";
  EXPECT_EQ(out1.find(" " + started), 0u) << out1;
  EXPECT_EQ(out1.find("libpvm"), std::string::npos) << out1;
  EXPECT_EQ(out1.find("Can't contact local daemon"), std::string::npos) << out1;
  EXPECT_NE(out1.find("<-"), std::string::npos) << out1;  // the step's result came
  EXPECT_EQ(out2.find("no PVM daemon"), std::string::npos) << out2;
  EXPECT_EQ(out2.find("libpvm"), std::string::npos) << out2;
}

TEST_F(QvkdcStartup, WithoutDcinputTheMasterEndsThroughTheErrorExit) {
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.prepare());  // no daemon: the master starts one itself
  int status = 0;
  const std::string out = run(daemon, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find(" #readin# cannot open file DCINPUT\n"
                     "   errex| program aborted due to error(s).\n"
                     "        | DCINPUT missing\n"),
            std::string::npos)
      << out;
  const std::string master_log = slurp(dir_ / "fort.41");
  EXPECT_NE(master_log.find("   errex| program aborted due to error(s).\n        | DCINPUT missing\n termcomm"),
            std::string::npos)
      << master_log;
}

// A master that starts its own daemon and then refuses the directory (the
// lock held by another QVK program, the mark of an unfinished preparation,
// DCINPUT missing) ran nothing: it halts that daemon, and no daemon of its
// PVM_TMP remains.
TEST_F(QvkdcStartup, ARefusedMasterHaltsTheDaemonItStarted) {
  struct refusal_case {
    const char* name;
    const char* line;  // of the refusal on standard output
  };
  const std::vector<refusal_case> cases = {
      {"the lock held", "######## another QVK program works in "},
      {"the preparation unfinished", "######## the preparation of "},
      {"DCINPUT missing", "        | DCINPUT missing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    qvk::test::lock_holder holder;
    if (std::string(c.name) == "the lock held") EXPECT_TRUE(holder.hold(dir_, "qvk"));
    if (std::string(c.name) == "the preparation unfinished") write("qvkdefine.unfinished", "");
    qvk::test::pvm_daemon daemon;
    ASSERT_TRUE(daemon.prepare());  // no daemon: the master starts one itself
    const int status = qvk::test::run_in(qvkdc, dir_.string(), (dir_ / "stdout").string(), 60);
    const std::string out = slurp(dir_ / "stdout");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("qvkdc: the run was refused; the PVM daemon qvkdc started is halted\n"), std::string::npos)
        << out;
    // The halted daemon ends by itself; a bounded wait on it.
    const auto t0 = std::chrono::steady_clock::now();
    while (!daemon.leftovers().empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(daemon.leftovers().empty());
    daemon.stop();
    holder.release();
  }
}

}  // namespace
