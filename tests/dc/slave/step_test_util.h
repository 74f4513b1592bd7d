// Helpers of the step-driver tests on the in-memory machine: the output of
// the truth tools (tests/dc/tools/step_model.py, tests/chain/chain_model.py),
// the master's step order and the result it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "tests/dc/dc_test_util.h"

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

}  // namespace qvk::test
