// A slave whose scratch directory is full (a small tmpfs the test mounts on
// it in a mount namespace of its own, skipped where none can be had), on
// the in-memory machine: the inputs are fetched while there is room, then
// the disk fills up.  At the next step order the input of the step cannot
// be written: the slave stops with reason 98, sends no result, and its
// reason to the master names the file and the system's reason; the program
// of the step never runs on an input cut short.  One case per program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dc/dc_control.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/slave/slave_start.h"
#include "foundation/qvk_tools.h"
#include "support/file_size_limit.h"
#include "support/small_disk.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/dc/slave/step_test_util.h"
#include "tests/support/python.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;
namespace fs = std::filesystem;

const std::string chain_model = std::string(QVK_SOURCE_DIR) + "/tests/chain/chain_model.py";

struct program_case {
  const char* program;  // chain_model.py inputs PROGRAM
  int progno;
  const char* file;     // the step's input that cannot be written (a regular expression)
};

const program_case cases[] = {{"tm", 1, "coord"},
                              {"dalton", 2, "molecule\\.mol"},
                              {"g03", 3, "force\\.com"},
                              {"adf", 4, "adfslave\\.in"},
                              {"molp", 5, "molpslave\\.in"}};

// A slave of the in-memory master with the stand-ins' settings.
class ScratchSlave : public MemorySlaveTest {
 protected:
  void SetUp() override {
    MemorySlaveTest::SetUp();
    write((dir_ / "settings").string(), "molecule water\nlog " + (dir_ / "standins.log").string() + "\n");
    setenv("ADFBIN", standin_bin.substr(0, standin_bin.size() - 1).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ADFBIN");
    MemorySlaveTest::TearDown();
  }
  // The inputs of the case's program fetched while there is room; the
  // slave's view of qvk_control.
  normmode_rec fetched(const program_case& c) {
    for (const fs::path& d : {fs::path(chars.mydir), fs::path(chars.tmpdir)})
      for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    output_of({python(), chain_model, "inputs", chars.mydir, c.program, "water"});
    fetch("$qvk_control\n$progno         " + std::to_string(c.progno) +
          "\n$calcno         1\n$numderiv       1\n$cstep          0.02\n$end\n");
    EXPECT_EQ(ints.natoms, 3);
    return rscontrol2(chars.tmpdir + "/qvk_control");
  }
};

class FullScratch : public ScratchSlave {
 protected:
  void SetUp() override {
    ScratchSlave::SetUp();
    if (const std::string why = disk.mount(chars.tmpdir, 1 << 20); !why.empty())
      GTEST_SKIP() << "no small disk can be mounted here: " << why;
  }
  void TearDown() override {
    disk.unmount();
    ScratchSlave::TearDown();
  }

  small_disk disk;
};

TEST_F(FullScratch, TheStepFailsWithTheFileAndTheReason) {
  QVK_REQUIRE_NUMPY();
  for (const program_case& c : cases) {
    SCOPED_TRACE(c.program);
    const normmode_rec nm = fetched(c);
    ASSERT_TRUE(disk.leave_free(0));
    order(5);
    EXPECT_EXIT(cslave_reporting(nm), ::testing::ExitedWithCode(1),
                "master: results 0, stop 1 reason 98, .*said <step 5: [a-z]+: cannot write " + chars.tmpdir + "/" +
                    c.file + ": No space left on device>");
    memvm_self(slave_tid);
    disk.unfill();
    EXPECT_FALSE(fs::exists(dir_ / "standins.log")) << "no program ran";
  }
}

// The start-up's fetch of an input into a scratch directory that cannot
// take it (a full disk, then the same disk read-only), by cp on the master's
// node and by scp from another (the test's scp, first on PATH, copies with
// cp): each fails with the digit 2, leaves nothing under the name, and its
// words, which the ready reply carries to the master, give the system's
// reason; scp's own words go into the slave log.
TEST_F(FullScratch, AnInputNotFetchedSaysWhy) {
  write(chars.mydir + "/qvk_control", "$qvk_control\n$progno         3\n$end\n");
  fs::create_directories(dir_ / "bin");
  write((dir_ / "bin/scp").string(), "#!/bin/sh\nexec cp \"${1#*:}\" \"$2\"\n");
  fs::permissions(dir_ / "bin/scp", fs::perms::owner_all);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
  chars.masterid = "masterhost";
  struct fetch_case {
    const char* what;
    const char* mynode;  // the master's node is "node"
    const char* reason;
  };
  const fetch_case cases[] = {{"full, cp", "node", "No space left on device"},
                              {"full, scp", "other", "No space left on device"},
                              {"read-only, cp", "node", "Read-only file system"},
                              {"read-only, scp", "other", "Read-only file system"}};
  ASSERT_TRUE(disk.leave_free(0));
  bool read_only = false;
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).rfind("read-only", 0) == 0 && !read_only) {
      disk.unfill();
      ASSERT_EQ(::mount(nullptr, chars.tmpdir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
      read_only = true;
    }
    const std::string remote = std::string(c.mynode) != "node" ? "scp masterhost:" : "cp ";
    int iready = 0;
    const std::string why = getfile("qvk_control", c.mynode, "node", iready);
    EXPECT_EQ(iready, 2);
    EXPECT_EQ(why.rfind("qvk_control not fetched: ", 0), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find(" (" + remote + chars.mydir + "/qvk_control " + chars.tmpdir + ")"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(chars.tmpdir + "/qvk_control"));
    if (remote != "cp ") {
      EXPECT_NE(log().find("getfile| cp: "), std::string::npos) << log();
    }
  }
  setenv("PATH", old_path.c_str(), 1);
}

// An input in MYDIR that is a named pipe (nobody writes it, or a writer holds
// it open without writing) is not fetched, at once: the digit 2, nothing
// under its name, and words that say what it is.  In a child that an alarm
// ends, so that a wait fails the test instead of holding it.
TEST_F(ScratchSlave, AnInputThatIsANamedPipeIsNotFetched) {
  const std::string pipe = chars.mydir + "/qvk_control";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer holds the pipe" : "nobody writes the pipe");
    const int held = writer ? ::open(pipe.c_str(), O_RDWR | O_CLOEXEC) : -1;
    EXPECT_EXIT(
        {
          ::alarm(10);
          int iready = 0;
          const std::string why = getfile("qvk_control", "node", "node", iready);
          const bool ok = iready == 2 &&
                          why == "qvk_control not fetched: it is a named pipe, not a regular file (cp " + pipe + " " +
                                     chars.tmpdir + ")" &&
                          !fs::exists(fs::symlink_status(chars.tmpdir + "/qvk_control"));
          std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    if (held >= 0) ::close(held);
  }
}

// Runs the slave in a process of its own under a file-size limit of
// `bytes`, its standard output and error relayed through a pipe (a pipe
// knows no size limit; the file in which the death test collects them
// does); ends with the slave's exit status.
[[noreturn]] void slave_under_limit(const normmode_rec& nm, std::size_t bytes) {
  int p[2];
  if (pipe(p) != 0) std::_Exit(5);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    signal(SIGXFSZ, SIG_DFL);
    qvk::ignore_file_size_signal();  // as qvkdc does first
    set_file_size_limit(bytes);
    cslave(nm);
    std::_Exit(4);  // not reached
  }
  close(p[1]);
  char chunk[4096];
  for (ssize_t n; (n = ::read(p[0], chunk, sizeof chunk)) != 0;)
    if (n > 0 && ::write(2, chunk, static_cast<std::size_t>(n)) < 0) break;
  int ws = 0;
  waitpid(pid, &ws, 0);
  std::_Exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
}

// The same slave under a file-size limit (`ulimit -f`, SIGXFSZ ignored as
// qvkdc does first): the write of the step's input fails with EFBIG, the
// slave stops with exit status 1 and gives the file and "File too large"
// as its reason, the program of the step not run.
using LimitedScratch = ScratchSlave;

TEST_F(LimitedScratch, TheStepFailsWithTheFileAndFileTooLarge) {
  QVK_REQUIRE_NUMPY();
  for (const program_case& c : cases) {
    SCOPED_TRACE(c.program);
    const normmode_rec nm = fetched(c);
    order(5);
    EXPECT_EXIT(slave_under_limit(nm, 16), ::testing::ExitedWithCode(1),
                "[a-z]+: cannot write " + chars.tmpdir + "/" + c.file + ": File too large\n");
    memvm_self(slave_tid);
    EXPECT_FALSE(fs::exists(dir_ / "standins.log")) << "no program ran";
  }
}

using SlaveLog = MemorySlaveTest;

TEST_F(SlaveLog, ALogThatCannotBeWrittenFailsTheStep) {
  const std::string log = (dir_ / "mydir" / "dclog.limited").string();
  ints.stepnow = 7;
  EXPECT_EXIT(
      {
        std::atexit(report_master_view);
        set_unit(43, nullptr);
        qvk::test::limit_file_size(8192);
        if (!open_unit(43, log)) std::_Exit(3);
        for (int k = 0; k < 1000; ++k) logu() << std::string(99, 'l') << '\n' << std::flush;
        std::_Exit(4);  // not reached
      },
      ::testing::ExitedWithCode(1),
      "master: results 0, stop 1 reason 98, .*said <step 7: cannot write " + log + ": File too large>");
}

}  // namespace
}  // namespace qvk::test
