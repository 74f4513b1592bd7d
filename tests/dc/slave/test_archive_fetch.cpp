// A slave's fetches from the archive (ARPATH) during a step, on the
// in-memory machine: without an archive nothing is asked for; with one the
// copy runs under a copy token granted by the master (played by the test),
// and the master hears request, copy and release in this order.  The
// working file takes a fetched file only when it came whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/slave/slave_start.h"
#include "tests/dc/slave/slave_test_util.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;
namespace fs = std::filesystem;

class ArchiveFetch : public SlaveTest {
 protected:
  void SetUp() override {
    SlaveTest::SetUp();
    as_slave_of_memory_master();
    fresh_pool();  // the master's token queue lives there
    fs::create_directories(dir_ / "archive");
    write((dir_ / "mos").string(), "mos of the last step\n");
    write((dir_ / "mos.ori").string(), "untouched start vectors\n");
  }
  // The master's side: notifications handled, tokens granted.
  static void master_grants() {
    memvm_idle([] {
      memvm_self(master_tid);
      notify_rec n;
      while (recv_notify(n) == 1) {
        codes().push_back(n.kind());
        texts().push_back(n.text);
        ctok_on_notify(n);
      }
      grant_ctok();
      memvm_self(slave_tid);
      return true;
    });
  }
  static std::vector<notify_code>& codes() {
    static std::vector<notify_code> c;
    return c;
  }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  // What the master has not taken yet.
  static void drain() {
    memvm_self(master_tid);
    notify_rec n;
    while (recv_notify(n) == 1) {
      codes().push_back(n.kind());
      texts().push_back(n.text);
    }
    memvm_self(slave_tid);
  }
};

TEST_F(ArchiveFetch, WithoutAnArchiveOnlyTheUntouchedCopyComesBack) {
  chars.arpath.clear();
  EXPECT_EQ(getarch("nconvx", 3, ints.mytid), 1);
  getmos("mos", 3, ints.mytid);
  EXPECT_EQ(slurp((dir_ / "mos").string()), "untouched start vectors\n");
  EXPECT_EQ(memvm_queued(master_tid), 0);  // no token asked for, nothing copied
}

TEST_F(ArchiveFetch, TheArchivedFileReplacesTheWorkingCopyUnderAToken) {
  chars.arpath = (dir_ / "archive").string();
  write((dir_ / "archive" / "mos.12").string(), "vectors of step 12\n");
  codes().clear();
  texts().clear();
  master_grants();
  getmos("mos", 12, ints.mytid);
  memvm_idle(nullptr);
  drain();
  EXPECT_EQ(slurp((dir_ / "mos").string()), "vectors of step 12\n");
  EXPECT_EQ(codes(), (std::vector<notify_code>{notify_code::token_request, notify_code::copied, notify_code::token_release}));
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[1], "scp " + chars.arpath + "/mos.12 " + chars.tmpdir + "/mos");
  // A number without an archived file: the copy fails, the restored copy stays.
  codes().clear();
  master_grants();
  getmos("mos", 13, ints.mytid);
  memvm_idle(nullptr);
  EXPECT_EQ(slurp((dir_ / "mos").string()), "untouched start vectors\n");
  EXPECT_EQ(getarch("mos", 0, ints.mytid), -1);  // nobody grants a token: no copy
  EXPECT_NE(log().find("getarch| no copy token: scp " + chars.arpath + "/mos.0 "), std::string::npos) << log();
  master_grants();
  EXPECT_EQ(getarch("mos", 0, ints.mytid), 256);  // the source name ends in ".0"
  memvm_idle(nullptr);
}

// Fetches from an archive on another host (an scp of the test, first on
// PATH; the archive host is this machine): one that ends cut (half the
// file written, then a failure, as a dropped line) leaves the working file
// as it was, one that succeeds replaces it; one that hangs after half the
// file (the archive host stopped answering), once its connection had its
// allowance, is ended when it has read nothing for the grace; one whose
// host never answers at all (an scp that, as scp does, catches SIGTERM and
// exits 1) is ended at the end of its connection's allowance (shortened
// here to 3 s).  Both say in the log that the slave ended them (not as a
// failure of scp's own) and fail the same way; no temporary file stays, no
// process of the fetch is left.
TEST_F(ArchiveFetch, AFetchCutShortLeavesTheWorkingFileAsItWas) {
  struct fetch_case {
    const char* what;
    const char* scp;  // the body of the test's scp SOURCE DEST
    int status;
    const char* after;
    double grace = copy_grace;
    double allowance = connect_allowance;
    const char* ended = "";  // the end of the slave's line on a fetch it ended
  };
  const std::string archived = "converged vectors of step 4, the whole file\n";
  const std::string pid_file = (dir_ / "scp.pid").string();
  const std::string hang = "echo $$ > '" + pid_file +
                           "'; n=$(wc -c < \"${1#*:}\"); head -c $((n / 2)) \"${1#*:}\" > \"$2\"; exec sleep 60\n";
  const std::string deaf = "echo $$ > '" + pid_file + "'; trap 'exit 1' TERM; sleep 60 & wait; exit 1\n";
  for (const fetch_case& c :
       {fetch_case{"cut", "n=$(wc -c < \"${1#*:}\"); head -c $((n / 2)) \"${1#*:}\" > \"$2\"; exit 1\n", 256, "earlier vectors\n"},
        fetch_case{"whole", "exec cp \"${1#*:}\" \"$2\"\n", 0, archived.c_str()},
        fetch_case{"hung", hang.c_str(), SIGTERM, "earlier vectors\n", 2.0, 1.0,
                   "read nothing for 2 s, ended by the slave (SIGTERM, then signal 15)\n"},
        fetch_case{"never answers", deaf.c_str(), 256, "earlier vectors\n", 1.0, 3.0,
                   " s allowed for its connection), ended by the slave (SIGTERM, then exit status 1)\n"}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir_ / "bin");
    write((dir_ / "bin/scp").string(), std::string("#!/bin/sh\n") + c.scp);
    fs::permissions(dir_ / "bin/scp", fs::perms::owner_all);
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
    write((dir_ / "archive" / "nconvx.4").string(), archived);
    write((dir_ / "nconvx").string(), "earlier vectors\n");
    chars.arpath = "archivehost:" + (dir_ / "archive").string();
    master_grants();
    const std::size_t mark = log().size();  // this case's lines come after it
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getarch("nconvx", 4, ints.mytid, c.grace, c.allowance), c.status);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    memvm_idle(nullptr);
    drain();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(slurp((dir_ / "nconvx").string()), c.after);
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_NE(e.path().filename().string().rfind(".nconvx", 0), 0u) << e.path();
    // Logged as the command it stands for.
    EXPECT_NE(log().find(" ] scp " + chars.arpath + "/nconvx.4 " + chars.tmpdir + "/nconvx\n"), std::string::npos) << log();
    if (*c.ended != '\0') {
      EXPECT_GE(took, std::max(c.grace, c.allowance));
      EXPECT_LT(took, std::max(c.grace, c.allowance) + 20.0);  // not the 60 s of the hang
      const std::string line = " fsystem| scp " + chars.arpath + "/nconvx.4 " + chars.tmpdir + "/.nconvx.fetch: ";
      const std::size_t at = log().find(line, mark);
      ASSERT_NE(at, std::string::npos) << log();
      const std::string said = log().substr(at + line.size(), log().find('\n', at) + 1 - at - line.size());
      EXPECT_NE(said.find(c.ended), std::string::npos) << said;
      EXPECT_NE(kill(std::stoi(slurp(pid_file)), 0), 0) << "the hung scp is gone";
      fs::remove(pid_file);
    }
  }
}

// A fetch behind a login that keeps silent for 15 s (slow name service on
// a busy cluster; the test's scp sleeps, reading nothing, before it
// copies) is no stalled fetch: under the real grace (10 s) and connection
// allowance it completes, and the step starts from the archived orbitals.
// (15 s: the login must outlast the grace to show the fault.)
TEST_F(ArchiveFetch, AFetchBehindASlowLoginCompletesAndIsUsed) {
  fs::create_directories(dir_ / "bin");
  write((dir_ / "bin/scp").string(), "#!/bin/sh\nsleep 15\nexec cp \"${1#*:}\" \"$2\"\n");
  fs::permissions(dir_ / "bin/scp", fs::perms::owner_all);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
  write((dir_ / "archive" / "mos.7").string(), "converged vectors of step 7\n");
  chars.arpath = "archivehost:" + (dir_ / "archive").string();
  codes().clear();
  master_grants();
  const auto t0 = std::chrono::steady_clock::now();
  getmos("mos", 7, ints.mytid);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  memvm_idle(nullptr);
  drain();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_GE(took, 15.0);
  EXPECT_EQ(slurp((dir_ / "mos").string()), "converged vectors of step 7\n");
  std::vector<notify_code> seen;  // the probe's load and CPU-time lines left out
  for (notify_code k : codes())
    if (k != notify_code::load && k != notify_code::cpu) seen.push_back(k);
  EXPECT_EQ(seen, (std::vector<notify_code>{notify_code::token_request, notify_code::started, notify_code::ended,
                                            notify_code::copied, notify_code::token_release}));
  EXPECT_EQ(log().find("read nothing"), std::string::npos) << log();
}

}  // namespace
}  // namespace qvk::test
