// Shared pieces of the tests that run qvkdc as a user does: a directory of
// its own per test, a private PVM daemon started after the stand-ins'
// environment is set (slaves get the daemon's environment: QVK_STANDIN, and
// PATH with the stand-ins for choose_nodes, mkdcinput and dc_killtask), the
// master started in the background with its standard output in a file, the
// stand-ins' log, and tests/dc/tools/step_model.py as the independent truth.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dc/pvm_daemon.h"
#include "dc/standin_env.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace qvk::runtest {

namespace fs = std::filesystem;
using test::lines_of;
using test::slurp;
using test::standin_log;
using test::write;

inline std::string standin_bin() { return std::string(QVK_SOURCE_DIR) + "/testing/standins/bin/"; }
inline std::string qvkdc_path() { return std::string(QVK_BINARY_DIR) + "/qvkdc"; }
inline std::string step_model() { return std::string(QVK_SOURCE_DIR) + "/tests/dc/tools/step_model.py"; }

inline std::string host_name() {
  char h[256] = {0};
  gethostname(h, sizeof h - 1);
  return h;
}

// Standard output and exit status of a program (argv, no shell) run in the
// working directory; status -1 when it did not end within 120 s (then killed).
struct program_output {
  int status = -1;
  std::string out;
};
inline program_output output_of(const std::vector<std::string>& argv, const fs::path& out_file) {
  program_output r;
  r.status = test::run_in(argv, ".", out_file.string(), 400);
  r.out = slurp(out_file);
  return r;
}

// One run directory with the stand-ins' settings, a private daemon and the master.
class QvkdcRun : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    env_.set("PATH", standin_bin() + ":" + std::string(QVK_SOURCE_DIR) + "/testing/standins:" + path);
    env_.set("QVK_STANDIN", (dir_ / "settings").string());
    env_.set("QVK_STANDIN_DCPATH", qvkdc_path());
    // One OpenBLAS thread in every stand-in and qvkdc process (a pool as
    // large as the machine costs more than these small runs compute).
    env_.set("OPENBLAS_NUM_THREADS", "1");
  }
  void TearDown() override {
    if (master_ > 0) {
      kill(master_, SIGKILL);
      waitpid(master_, nullptr, 0);
      master_ = -1;
    }
    daemon_.stop();
    EXPECT_TRUE(daemon_.leftovers().empty());
    env_.restore();
    test::TempDirTest::TearDown();
  }

  // The stand-ins' settings (molecule water, their log) and the daemon.
  void settings(const std::string& extra = {}) {
    write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() + "\n" + extra);
    ASSERT_TRUE(daemon_.start());
  }

  // gaussian.com of the water scaled by `scale` and, with `open`, qvk_control and restart with those steps open;
  // `route`: its route lines (separated by newlines) instead of "#p HF/STO-3G Force".
  bool inputs(double scale, const std::string& open = {}, const std::string& route = {}) {
    std::vector<std::string> argv{test::python(), step_model(), "inputs", dir_.string(), "water", std::to_string(scale)};
    if (!open.empty()) argv.push_back(open);
    if (!route.empty()) argv.insert(argv.end(), {"--route", route});
    return output_of(argv, dir_ / ".inputs.out").status == 0;
  }

  // DCINPUT of a run here with the stand-ins as programs, and USE_NODES.
  void job_files(int processes, const std::string& extra = {}) {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "log");
    write(dir_ / "DCINPUT", "MYDIR " + dir_.string() + "\nTMPDIR " + (dir_ / "tmp").string() + "\nLOGDIR " +
                                (dir_ / "log").string() + "\nDCPATH " + qvkdc_path() + "\nPROGDIR " + standin_bin() +
                                "\n" + extra);
    write(dir_ / "USE_NODES", "node " + host_name() + " " + std::to_string(processes) + " 100\n");
  }

  // Standard output into qvkdc.out, and standard error too, or into qvkdc.err with `own_err`.
  void start_master(bool own_err = false) {
    master_ = test::start_in({qvkdc_path()}, dir_.string(), (dir_ / "qvkdc.out").string(), {},
                             own_err ? (dir_ / "qvkdc.err").string() : std::string());
  }

  // The master's exit status, or -1 when it did not end within `seconds` (then killed).
  int wait_master(int seconds = 400) {
    const int status = test::wait_exit(master_, seconds);
    master_ = -1;
    return status;
  }

  int run_master(int seconds = 400, bool own_err = false) {
    start_master(own_err);
    return wait_master(seconds);
  }

  // Waits (at most `seconds`) until `ready` holds.
  static bool wait_for(const std::function<bool()>& ready, int seconds = 240) {
    const auto t0 = std::chrono::steady_clock::now();
    while (!ready()) {
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The log lines of a stand-in event ("start", "fault", "end") of `prog` at `step`.
  std::vector<std::vector<std::string>> standin_events(const std::string& event, const std::string& prog,
                                                       int step) const {
    std::vector<std::vector<std::string>> found;
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f[0] == event && f[1] == prog && f[2] == std::to_string(step)) found.push_back(f);
    return found;
  }
  // The first of them; empty when none yet.
  std::vector<std::string> standin_event(const std::string& event, const std::string& prog, int step) const {
    const auto found = standin_events(event, prog, step);
    return found.empty() ? std::vector<std::string>{} : found.front();
  }
  int standin_runs(const std::string& prog, int step) const {
    return static_cast<int>(standin_events("start", prog, step).size());
  }

  // step_model.py check: every computed step equals the model ("ok ..." on success).
  program_output check(const std::string& before = {}, const std::string& left_open = {}) const {
    std::vector<std::string> argv{test::python(), step_model(), "check", dir_.string(), "water"};
    if (!before.empty()) argv.push_back(before);
    if (!left_open.empty()) argv.push_back(left_open);
    return output_of(argv, dir_ / ".check.out");
  }

  std::string out() const { return slurp(dir_ / "qvkdc.out"); }

  test::pvm_daemon daemon_;
  pid_t master_ = -1;
  test::scoped_env env_;
};

}  // namespace qvk::runtest
