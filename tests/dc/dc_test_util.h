// Helpers of the qvkdc tests: a unit captured into a string, a fresh pool
// and run state (also as a fixture), and the in-memory machine with one
// master and slaves.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_message.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"

namespace qvk::test {

// Unit u goes into a string while alive.
class unit_capture {
 public:
  explicit unit_capture(int u) : u_(u) { dc::set_unit(u, &ss_); }
  ~unit_capture() { dc::set_unit(u_, nullptr); }
  std::string text() const { return ss_.str(); }
  void clear() { ss_.str(""); }

 private:
  int u_;
  std::ostringstream ss_;
};

// Run state, pool, records, tokens and runner as at process start; the
// message layer off (no PVM, no in-memory machine).
inline void fresh_process() {
  dc::reset_state();
  dc::pool_reset();
  dc::sadmch_reset();
  dc::inictok();
  dc::fsystem_reset();
  dc::memvm_stop();
}

// A pool initialised as the master does it, traces on unit 41.
inline void fresh_pool() {
  int loc = 1;
  dc::memmgr(1024, "memdbg", loc, 41);
  loc = 1;
  dc::memmgr(16, "init", loc, dc::pool_words);
}

// A test that starts from a fresh process with the master's pool and leaves
// a fresh process behind.
class FreshPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_process();
    fresh_pool();
  }
  void TearDown() override { fresh_process(); }
};

constexpr int master_tid = 0x40001;
constexpr int slave_tid = 0x40002;

// The in-memory machine, acting as a slave of master_tid.
inline void as_slave_of_memory_master(int self = slave_tid) {
  dc::memvm_start(self, master_tid);
  dc::ints.mytid = self;
  dc::ints.mastertid = master_tid;
}

}  // namespace qvk::test
