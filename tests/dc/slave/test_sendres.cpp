// The result of a step: cleared at every step start, sent whole with what
// ipol calls for, and never sent when a quantity the step needs was not
// read (the slave stops with stop_missing instead).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "dc/dc_comm.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/sendres.h"
#include "tests/dc/slave/slave_test_util.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;

// Resolves a fixture output under the "outputs/" directory of the test data.
std::string out(const std::string& rel) { return dc_data("outputs/" + rel); }

// One Turbomole-like step as a driver runs it, reading from `control` for the dipole.
void turbomole_step(step_record_rec& rec, int step, const std::string& control) {
  // Clears the record first, so nothing from an earlier step can count as read.
  clear_step_record(rec, step, ints.natoms);
  // One gradient file gives both energy and gradient; each bit is noted separately below.
  const unsigned g = getgrad(ints.natoms, rec.r.energy, rec.r.grad, out("turbomole/gradient"));
  // The file name is recorded so a later stop can say where a missing quantity was looked for.
  note_read(rec, q_energy, g & q_energy, "gradient");
  note_read(rec, q_gradient, g & q_gradient, "gradient");
  note_read(rec, q_dipole, getdip(rec.r.dipole, control), control);
  // note_sets marks q_pol only when the count found equals ipol, as the next test shows with 2 of
  // 3 sets.
  if (ints.ipol > 0) note_sets(rec, q_pol, getpol(rec.r.pol, out("turbomole/pol.out.current")), ints.ipol, "pol.out");
  // Stops the slave with stop_missing if any quantity this step needs is unread, so sendres is
  // reached only with a complete record.
  require_read(rec, step_needs(1, 1, ints.ipol, false));
  sendres(rec);
}

class Results : public SlaveTest {
 protected:
  void SetUp() override {
    SlaveTest::SetUp();
    // The in-memory master lets the test receive the data message and notification the step sends.
    as_slave_of_memory_master();
    ints.natoms = 3;
    // Three atoms times x, y, z.
    ints.ngrad = 9;
  }
};

TEST_F(Results, AStepSendsWhatItReadAndTheNextStartsCleared) {
  ints.ipol = 2;
  step_record_rec rec;
  turbomole_step(rec, 7, out("turbomole/control.dipole"));
  // From here the test receives as the master.
  memvm_self(master_tid);
  msg_info info;
  ASSERT_EQ(msg_nrecv(slave_tid, tag_data, info), 1);
  step_results_rec r;
  // Unpacked with 9 gradient values and 2 polarizability sets, matching ipol.
  ASSERT_GE(unpack_step_results(r, 9, 2), 0);
  EXPECT_DOUBLE_EQ(r.energy, -76.0115338719);
  EXPECT_DOUBLE_EQ(r.grad[2], 0.05);
  EXPECT_DOUBLE_EQ(r.dipole[2], 0.7812031622145);
  ASSERT_EQ(r.pol.size(), 16u);
  // pol[15] is slot 8 of set 2, the 20.88 from the Turbomole fixture.
  EXPECT_DOUBLE_EQ(r.pol[15], 20.88);
  notify_rec n;
  ASSERT_EQ(recv_notify(n), 1);
  EXPECT_EQ(n.rc, 9);
  EXPECT_EQ(n.text, "results sent");
  EXPECT_NE(log().find(" grad norm"), std::string::npos);

  // Back on the slave side to check that the next step's clear empties the record.
  memvm_self(slave_tid);
  clear_step_record(rec, 8, 3);
  EXPECT_EQ(rec.read, 0u);
  EXPECT_EQ(rec.r.energy, 0.0);
  EXPECT_EQ(rec.r.dipole[2], 0.0);
  EXPECT_EQ(rec.r.grad, std::vector<double>(9, 0.0));
  // Clearing zeroes the values but keeps the full ten-set sizes, for example 80 polarizability
  // slots.
  EXPECT_EQ(rec.r.pol, std::vector<double>(80, 0.0));
  EXPECT_EQ(rec.r.aten.size(), 270u);
}

TEST_F(Results, WhatEachProgramNeeds) {
  struct row {
    int progno, calcno, ipol;
    bool nm;
    unsigned needs;
  };
  const unsigned eg = q_energy | q_gradient | q_dipole;
  const row rows[] = {
      {1, 1, 0, false, eg},
      {1, 1, 0, true, q_dipole},
      {1, 2, 3, false, eg | q_pol},
      {1, 3, 3, false, eg},  // no escf run for MP2
      {1, 1, 1002, false, eg | q_pol | q_gtenlao},
      {2, 1, 1002, false, eg | q_pol | q_gtenlao | q_gtenao | q_aten},
      {2, 8, 1, false, eg | q_pol},
      {3, 1, 2, false, eg | q_pol},
      {4, 1, 1, false, eg | q_pol},
      {5, 1, 1, false, eg},
  };
  // The streamed program and calculation numbers name the failing row.
  for (const row& r : rows) EXPECT_EQ(step_needs(r.progno, r.calcno, r.ipol, r.nm), r.needs) << r.progno << r.calcno;
  step_record_rec rec;
  clear_step_record(rec, 1, 1);
  note_sets(rec, q_pol, 2, 3, "pol.out.1");  // fewer sets than frequencies
  EXPECT_EQ(rec.read & q_pol, 0u);
  note_sets(rec, q_pol, 3, 3, "pol.out.1");
  EXPECT_EQ(rec.read & q_pol, q_pol);
  // A failed read clears the bit even after an earlier count had set it.
  note_read(rec, q_pol, false, "pol.out.1");
  EXPECT_EQ(rec.read, 0u);
  EXPECT_NE(stop_missing, stop_fatal);
}

TEST_F(Results, AStepWithoutTheDipoleMarkerIsStoppedAndNeverStored) {
  ints.ipol = 0;
  step_record_rec rec;
  EXPECT_EXIT(
      {
        std::atexit(report_master_view);
        turbomole_step(rec, 7, out("turbomole/control.nodipole"));
      },
      ::testing::ExitedWithCode(1),
      "master: results 0, stop 1 reason 97, notified <step 7: no dipole read>, said <step 7: no dipole was read from "
      ".*control.nodipole>");
  // the log names what was missing and where it was looked for
  EXPECT_EXIT(
      {
        log_to_stderr();
        turbomole_step(rec, 7, out("turbomole/control.nodipole"));
      },
      ::testing::ExitedWithCode(1), "step 7: no dipole was read from .*control.nodipole");
}

}  // namespace
}  // namespace qvk::test
