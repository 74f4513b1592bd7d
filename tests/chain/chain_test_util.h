// The whole chain as a user runs it, in a directory of its own per test:
// the program's input (tests/chain/chain_model.py inputs, or the bundled
// example), qvkdefine with its answers on standard input, qvkdc on a private
// PVM daemon (started after the stand-ins' environment is set: slaves get
// the daemon's environment, PATH with the stand-ins of the programs,
// choose_nodes, mkdcinput and dc_killtask, QVK_STANDIN and ADFBIN), then
// qvk.  The truth is the analytic model (chain_model.py oracle and check).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/test_qvk_oracle.h"
#include "dc/pvm_daemon.h"
#include "dc/standin_env.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace qvk::chaintest {

namespace fs = std::filesystem;
using test::lines_of;
using test::python;
using test::slurp;
using test::standin_log;
using test::write;

inline std::string source(const std::string& rel) { return std::string(QVK_SOURCE_DIR) + "/" + rel; }
inline std::string program(const std::string& name) { return std::string(QVK_BINARY_DIR) + "/" + name; }
inline std::string chain_model() { return source("tests/chain/chain_model.py"); }

// Exit status of argv run in `cwd` (standard input from `in` when given,
// output into `out`); -1 when it did not end within `seconds` (then killed).
inline int run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out,
               const fs::path& in = {}, int seconds = 400) {
  return test::run_in(argv, cwd.string(), out.string(), seconds, in.string());
}

// A mount namespace of this test process's own (its children get it too),
// every mount in it private, so that what the test mounts is seen by no
// other process; "" on success, else why it cannot be had here.
inline std::string private_mounts() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  return {};
}

// One row of the model's ROA table (chain_model.py oracle): a*G'(l),
// a*G'(nl), beta(G')^2 (l), beta(G')^2 (nl), beta(A)^2 on qvk's scale.
struct roa_row {
  double omega = 0.0, wavenumber = 0.0;
  std::vector<double> values;
};

inline std::vector<roa_row> read_roa_oracle(const fs::path& dir) {
  std::vector<roa_row> rows;
  for (const auto& line : lines_of(slurp(dir / "roa.txt"))) {
    std::istringstream in(line);
    std::string key;
    int mode = 0;
    roa_row r;
    in >> key >> r.omega >> mode >> r.wavenumber;
    for (double v; in >> v;) r.values.push_back(v);
    if (key == "roa") rows.push_back(r);
  }
  return rows;
}

// The rows of qvk's table "ROA invariants" (one per mode, per laser frequency
// in order): the printed words after mode number and wavenumber.
inline std::vector<std::vector<std::string>> roa_table(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  const auto lines = lines_of(report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("**** ROA invariants (*E6, in A**4amu**-1) ****") == std::string::npos) continue;
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].rfind(" Mode   Freq.", 0) != 0) ++j;
    for (j += 2; j < lines.size() && !lines[j].empty(); ++j) {
      std::istringstream in(lines[j]);
      std::vector<std::string> w;
      for (std::string t; in >> t;) w.push_back(t);
      rows.push_back(w);
    }
    i = j;
  }
  return rows;
}

// |printed - expected| within one unit of the printed field's last digit.
inline ::testing::AssertionResult within_last_digit(const std::string& printed, double expected) {
  const auto dot = printed.find('.');
  const double unit = dot == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(printed.size() - dot - 1));
  const double v = std::stod(printed);
  if (std::abs(v - expected) <= unit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed " << printed << ", expected " << expected;
}

class ChainRun : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    if (!test::have_numpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy not found";
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    const std::string bin = source("testing/standins/bin");
    // Empty PROGDIR: the programs and dc_killtask come from PATH, as on a node where they are installed.
    env_.set("PATH", source("testing/standins") + ":" + bin + ":" + path);
    env_.set("QVK_STANDIN", (dir_ / "settings").string());
    env_.set("QVK_STANDIN_DCPATH", program("qvkdc"));
    env_.set("ADFBIN", bin);
    // Every stand-in (numpy) and every qvkdc process would start a thread
    // pool of OpenBLAS of its own, as many threads as cores, for matrices of
    // a few atoms: most of a run's processor time went to starting them.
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

  // The stand-ins' settings (the molecule of the model, their log) and the daemon.
  void settings(const std::string& molecule, const std::string& extra = {}) {
    write(dir_ / "settings", "molecule " + molecule + "\nlog " + (dir_ / "standins.log").string() + "\n" + extra);
    ASSERT_TRUE(daemon_.start());
  }

  // chain_model.py inputs DIR PROGRAM MOLECULE OPTIONS...
  void inputs(const std::string& prog, const std::string& molecule, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{python(), chain_model(), "inputs", dir_.string(), prog, molecule};
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_EQ(run(argv, dir_, dir_ / ".inputs.out"), 0) << slurp(dir_ / ".inputs.out");
  }

  // qvkdefine with `answers` on standard input.
  void define(const std::string& answers) {
    write(dir_ / "answers", answers);
    ASSERT_EQ(run({program("qvkdefine")}, dir_, dir_ / "qvkdefine.out", dir_ / "answers"), 0)
        << slurp(dir_ / "qvkdefine.out");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  }

  // DCINPUT (with the `extra` lines) and USE_NODES of a run here with
  // `processes` slaves (where no preparation wrote them).
  void job_files(int processes, const std::string& extra = {}) {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "log");
    write(dir_ / "DCINPUT", "MYDIR " + dir_.string() + "\nTMPDIR " + (dir_ / "tmp").string() + "\nLOGDIR " +
                                (dir_ / "log").string() + "\nDCPATH " + program("qvkdc") + "\n" + extra);
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    write(dir_ / "USE_NODES", "node " + std::string(host) + " " + std::to_string(processes) + " 100\n");
  }

  // qvkdc to its end; its output stays in qvkdc.out.
  void distribute() {
    const int status = run({program("qvkdc")}, dir_, dir_ / "qvkdc.out");
    ASSERT_EQ(status, 0) << slurp(dir_ / "qvkdc.out");
    const std::string out = slurp(dir_ / "qvkdc.out");
    EXPECT_EQ(out.find("CAUTION"), std::string::npos) << out;
    EXPECT_NE(out.find("** time used in qvkdc: "), std::string::npos) << out;
  }

  // qvkdc started in the background in `cwd` (default: the run's
  // directory), its output into `output` (default: qvkdc.out there).
  void start_master(const fs::path& cwd = {}, const fs::path& output = {}) {
    const fs::path where = cwd.empty() ? dir_ : cwd;
    master_ = test::start_in({program("qvkdc")}, where.string(), (output.empty() ? where / "qvkdc.out" : output).string());
  }

  // The background master's exit status (128 + signal when killed), or -1
  // when it did not end within `seconds` (then killed).
  int wait_master(int seconds = 400) {
    const int status = test::wait_exit(master_, seconds);
    master_ = -1;
    return status;
  }

  // chain_model.py check: every computed step of the restart file holds the model's values.
  void check_steps(const std::string& molecule, int steps) {
    ASSERT_EQ(run({python(), chain_model(), "check", dir_.string(), molecule}, dir_, dir_ / ".check.out"), 0)
        << slurp(dir_ / ".check.out");
    EXPECT_EQ(slurp(dir_ / ".check.out"), "ok " + std::to_string(steps) + "\n");
  }

  // qvk in the directory; its report.
  std::string analyse() {
    EXPECT_EQ(run({program("qvk")}, dir_, dir_ / "qvk.stdout"), 0) << slurp(dir_ / "qvk.stdout");
    return slurp(dir_ / "qvk.out");
  }

  // The model's spectrum for program number progno at the laser frequencies.
  runtest::oracle_data oracle(const std::string& molecule, int progno, const std::vector<double>& omegas = {}) {
    std::vector<std::string> argv{python(), chain_model(), "oracle", dir_.string(), molecule, std::to_string(progno)};
    for (double w : omegas) {
      std::ostringstream s;
      s.precision(17);
      s << w;
      argv.push_back(s.str());
    }
    EXPECT_EQ(run(argv, dir_, dir_ / ".oracle.out"), 0) << slurp(dir_ / ".oracle.out");
    return runtest::read_oracle(dir_);
  }

  // Wavenumbers and IR intensities of the report's first IR table (and with
  // `raman` the activities of its first Raman table) against the model:
  // 0.01 cm-1 and 0.1 %.
  static void expect_spectrum(const std::string& report, const runtest::oracle_data& want, bool raman) {
    const auto tables = runtest::intensity_tables(report);
    ASSERT_GE(tables.size(), raman ? 2u : 1u) << report;
    const auto& ir = tables[0];
    ASSERT_EQ(ir.title, " Infrared intensities:");
    ASSERT_EQ(ir.rows.size(), want.modes.size()) << report;
    for (std::size_t k = 0; k < want.modes.size(); ++k) {
      SCOPED_TRACE("mode " + std::to_string(k + 1));
      EXPECT_NEAR(runtest::num(ir.rows[k][3]), want.modes[k].wavenumber, 0.01);
      EXPECT_NEAR(runtest::num(ir.rows[k][4]), want.modes[k].ir, 1e-3 * want.modes[k].ir);
      if (!raman) continue;
      const auto& ra = tables[1];
      ASSERT_EQ(ra.title, " Raman activities, and depolarization ratios:");
      ASSERT_EQ(ra.rows.size(), want.modes.size());
      EXPECT_NEAR(runtest::num(ra.rows[k][4]), want.modes[k].activity[0], 1e-3 * want.modes[k].activity[0]);
    }
  }

  // The ROA invariants of the report (H2O2, 0.0773 hartree) against the
  // model's as program progno provides its tensors, within one unit of the
  // last printed digit; the model's rows.
  std::vector<roa_row> expect_roa(const std::string& report, int progno) {
    oracle("h2o2", progno, {0.0773});
    const auto want = read_roa_oracle(dir_);
    const auto have = roa_table(report);
    EXPECT_EQ(have.size(), 6u) << report;
    EXPECT_EQ(want.size(), 6u);
    for (std::size_t m = 0; m < std::min(have.size(), want.size()); ++m) {
      SCOPED_TRACE("mode " + std::to_string(m + 1));
      EXPECT_EQ(have[m].size(), 7u);
      if (have[m].size() != 7u) continue;
      EXPECT_TRUE(within_last_digit(have[m][1], want[m].wavenumber));
      for (std::size_t k = 0; k < 5; ++k) EXPECT_TRUE(within_last_digit(have[m][2 + k], want[m].values[k])) << k;
    }
    return want;
  }

  // The laser frequency [hartree] of the run's qvk_control ($dynfreq).
  double laser_frequency() const {
    for (const auto& line : lines_of(slurp(dir_ / "qvk_control")))
      if (line.rfind("$dynfreq", 0) == 0) return std::stod(line.substr(8));
    return 0.0;
  }

  test::pvm_daemon daemon_;
  pid_t master_ = -1;  // qvkdc started by start_master
  test::scoped_env env_;
};

}  // namespace qvk::chaintest
