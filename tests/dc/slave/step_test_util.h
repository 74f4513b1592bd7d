// Helpers of the step-driver tests on the in-memory machine: the output of
// the truth tools (tests/dc/tools/step_model.py, tests/chain/chain_model.py),
// the master's step order and the result it receives, and the fixture of a
// slave whose programs are the stand-ins.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dc/dc_control.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/slave/slave_start.h"
#include "tests/dc/dc_test_util.h"
#include "tests/dc/slave/slave_test_util.h"

namespace qvk::test {

inline const std::string standin_bin = std::string(QVK_SOURCE_DIR) + "/testing/standins/bin/";

// Standard output of a command (argv words joined, no quoting needed here).
inline std::string output_of(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += "'" + a + "' ";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The values of the (nth) line of a truth tool's output that begins with `key`.
inline std::vector<double> model_line(const std::string& text, const std::string& key, int nth = 0) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + " ", 0) != 0 || nth-- > 0) continue;
    std::istringstream w(line.substr(key.size()));
    std::vector<double> v;
    for (double x; w >> x;) v.push_back(x);
    return v;
  }
  return {};
}

// The master's step order, queued for the slave.
inline void order_step(int step) {
  dc::memvm_self(master_tid);
  dc::send_step_order(slave_tid, 1, step);
  dc::memvm_self(slave_tid);
}

// The result the master received.
inline dc::step_results_rec master_result() {
  dc::memvm_self(master_tid);
  dc::msg_info info;
  dc::step_results_rec r;
  EXPECT_EQ(dc::msg_nrecv(slave_tid, dc::tag_data, info), 1);
  EXPECT_GE(dc::unpack_step_results(r, dc::ints.ngrad, dc::ints.ipol), 0);
  dc::memvm_self(slave_tid);
  return r;
}

// The steps of cslave in a death test: the master's view goes to standard
// error when the slave ends.
inline void cslave_reporting(const dc::normmode_rec& nm) {
  std::atexit(report_master_view);
  dc::cslave(nm);
}

// A slave of the in-memory master: MYDIR and the scratch directory in the
// test's directory, the stand-ins as PROGDIR, QVK_STANDIN naming the
// stand-ins' settings file dir_/settings (the test writes it), and the pool.
class MemorySlaveTest : public SlaveTest {
 protected:
  void SetUp() override {
    SlaveTest::SetUp();
    std::filesystem::create_directories(dir_ / "mydir");
    std::filesystem::create_directories(dir_ / "scratch");
    setenv("QVK_STANDIN", (dir_ / "settings").c_str(), 1);
    as_slave_of_memory_master();
    dc::chars.mydir = (dir_ / "mydir").string();
    dc::chars.tmpdir = (dir_ / "scratch").string();
    dc::chars.progdir = standin_bin;
    int loc = 1;
    dc::memmgr(16, "init", loc, dc::pool_words);
  }
  void TearDown() override {
    unsetenv("QVK_STANDIN");
    SlaveTest::TearDown();
  }

  // qvk_control in MYDIR, then the start-up's fetches; their ready code.
  int fetch(const std::string& control) {
    write((dir_ / "mydir" / "qvk_control").string(), control);
    int iready = 0;
    dc::getfile("qvk_control", "node", "node", iready);
    dc::rscontrol(dc::chars.tmpdir + "/qvk_control");
    dc::copyfiles(iready, "node", "node");
    return iready;
  }

  static void order(int step) { order_step(step); }
  static dc::step_results_rec result() { return master_result(); }
};

}  // namespace qvk::test
