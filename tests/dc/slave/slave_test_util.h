// Helpers of the slave-side tests: a scratch directory with fixture files
// copied in, the slave log captured, and the run state of a slave.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "tests/dc/dc_test_util.h"
#include "tests/support/streams.h"
#include "tests/support/temp_dir.h"

namespace qvk::test {

inline std::string dc_data(const std::string& rel) { return std::string(QVK_TEST_DATA) + "/dc/" + rel; }

// What the master holds when the slave has ended, written to standard error
// (an atexit handler of death tests): a result or not, the stop message and
// its reason, the text of the last notification.
inline void report_master_view() {
  dc::memvm_self(master_tid);
  dc::msg_info info;
  const int results = dc::msg_nrecv(slave_tid, dc::tag_data, info);
  dc::stop_rec s;
  const int stop = dc::recv_stop(s);
  dc::notify_rec n;
  std::string last, said;
  while (dc::recv_notify(n) == 1) (n.kind() == dc::notify_code::reason ? said : last) = n.text;
  std::fprintf(stderr, "master: results %d, stop %d reason %d, notified <%s>, said <%s>\n", results, stop, s.reason,
               last.c_str(), said.c_str());
}

// In a death test: the slave log and standard output go to standard error,
// where the matcher sees them.
inline void log_to_stderr() {
  dc::set_unit(43, nullptr);
  dc::set_unit(6, nullptr);
  dc::flags.logunit = 6;
  to_stderr();
}

class SlaveTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fresh_process();
    dc::flags.logunit = 43;
    dc::chars.tmpdir = dir_.string();
  }
  void TearDown() override {
    fresh_process();
    TempDirTest::TearDown();
  }
  // Copies a fixture file into the scratch directory under `name`.
  void put(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(dc_data(fixture), dir_ / name, std::filesystem::copy_options::overwrite_existing);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string log() const { return log_.text(); }

  unit_capture log_{43};
  unit_capture out_{6};
};

}  // namespace qvk::test
