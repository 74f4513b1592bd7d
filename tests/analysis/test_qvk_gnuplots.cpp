// The gnuplots that qvk starts ahead, while it analyses, for the pictures
// it will make: a run that makes no picture (the spectrum outside the
// plotted range, a test run of one-sided differences that stops before the
// report, a fatal stop after the start-up) ends each of them before it ends
// itself, even a gnuplot that never reads its commands.  qvk runs under a
// process that takes in whatever qvk leaves behind (a child subreaper), so a
// gnuplot still running, or ended and not waited for, is seen however fast
// or slow the machine is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

struct left_behind {
  int status = -1;     // qvk's exit status
  int processes = -1;  // processes qvk left running or not waited for
};

// The children of this process, as the kernel lists them.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::istringstream in(slurp("/proc/self/task/" + std::to_string(getpid()) + "/children"));
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// run_qvk in `dir` with `env`, from a process of its own that takes in the
// processes qvk leaves: they are counted, then killed and waited for.
left_behind run_qvk_counting_leftovers(const fs::path& dir,
                                       const std::vector<std::pair<std::string, std::string>>& env) {
  int result[2];
  if (pipe(result) != 0) return {};
  const pid_t helper = fork();
  if (helper == 0) {
    close(result[0]);
    left_behind b;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
      b.status = run_qvk(dir, env).status;
      // qvk has been waited for: whatever it left is a child of this process now.
      b.processes = 0;
      for (int st = 0;;) {
        const pid_t p = waitpid(-1, &st, WNOHANG);
        if (p > 0) {
          ++b.processes;  // ended, but not waited for by qvk
          continue;
        }
        if (p < 0) break;  // none left
        for (const pid_t c : children()) {
          ++b.processes;  // still running
          kill(c, SIGKILL);
          waitpid(c, &st, 0);
        }
      }
    }
    const bool sent = ::write(result[1], &b, sizeof b) == static_cast<ssize_t>(sizeof b);
    _exit(sent ? 0 : 1);
  }
  close(result[1]);
  left_behind b;
  if (helper < 0 || ::read(result[0], &b, sizeof b) != static_cast<ssize_t>(sizeof b)) b = {};
  close(result[0]);
  int st = 0;
  if (helper > 0) waitpid(helper, &st, 0);
  return b;
}

using QvkGnuplots = QvkDir;

TEST_F(QvkGnuplots, ARunWithoutPicturesEndsTheGnuplotsItStarted) {
  QVK_REQUIRE_NUMPY();
  // A gnuplot that never reads its commands and would run on for a minute.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  write(bin / "gnuplot", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
  const std::string path = bin.string() + ":/usr/bin:/bin";

  struct no_picture_case {
    const char* name;
    const char* fixture;
    const char* minfreq;  // "" keeps the fixture's range
    int status;
    const char* where;  // what tells why no picture was made
    bool in_report;     // in qvk.out, else on standard error
  };
  const no_picture_case cases[] = {
      {"spectrum outside the range", R"({"molecule": "water"})", "$minfreq 5000.0", 0,
       "No plots created since all peaks are", true},
      {"one-sided differences", R"({"molecule": "water", "dtype": "fward"})", "", 0,
       "No intensities are computed in this testrun", false},
      {"fatal stop after the start-up", R"({"molecule": "water", "vroaew": 1})", "", 1,
       "only in point group c1, not in c2v", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / c.name;
    ASSERT_TRUE(make_fixture(d, c.fixture));
    if (*c.minfreq) {
      set_key(d / "qvk_control", "$minfreq", c.minfreq);
      set_key(d / "qvk_control", "$maxfreq", "$maxfreq 6000.0");
    }
    const left_behind b = run_qvk_counting_leftovers(d, {{"PATH", path}});
    EXPECT_EQ(b.status, c.status) << slurp(d / "qvk.stderr");
    EXPECT_EQ(b.processes, 0);
    const std::string text = c.in_report ? slurp(d / "qvk.out") : slurp(d / "qvk.stderr") + slurp(d / "qvk.out");
    EXPECT_NE(text.find(c.where), std::string::npos) << text;
    for (const auto& e : fs::directory_iterator(d)) {
      const std::string n = e.path().filename().string();
      EXPECT_EQ(n.find(".eps"), std::string::npos) << n;
    }
  }
}

}  // namespace
}  // namespace qvk::runtest
