// The typed messages on the in-memory machine, which checks that every
// receiver unpacks exactly the items the sender packed.
#include <gtest/gtest.h>

#include "dc/dc_protocol.h"
#include "dc/dc_test_util.h"

namespace {

using namespace qvk::dc;
using qvk::test::master_tid;
using qvk::test::slave_tid;

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    qvk::test::fresh_process();
    qvk::test::as_slave_of_memory_master();
  }
  void TearDown() override { qvk::test::fresh_process(); }
};

std::vector<double> ramp(int n, double start) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = start + k;
  return v;
}

TEST_F(Protocol, StepResultsCarryWhatIpolCallsFor) {
  // (ipol, frequency sets, optical-activity blocks)
  const struct {
    int ipol, sets;
    bool roa;
  } cases[] = {{0, 0, false}, {3, 3, false}, {1000, 1, true}, {1002, 2, true}, {1003, 3, true}};
  const int ngrad = 9;
  for (const auto& c : cases) {
    EXPECT_EQ(nfreq_sets(c.ipol), c.sets);
    step_results_rec r;
    r.iterations = 12;
    r.cpu = 1.5;
    r.wall = 2.5;
    r.gcpu = 3.5;
    r.gwall = 4.5;
    r.energy = -76.25;
    r.dipole[0] = 0.1;
    r.dipole[1] = -0.2;
    r.dipole[2] = 0.3;
    r.grad = ramp(ngrad, 0.01);
    r.pol = ramp(8 * c.sets, 10.0);
    if (c.roa) {
      r.gtenlao = ramp(9 * c.sets, 100.0);
      r.gtenao = ramp(9 * c.sets, 200.0);
      r.aten = ramp(27 * c.sets, 300.0);
    }
    memvm_self(slave_tid);
    ASSERT_EQ(send_step_results(master_tid, r, ngrad, c.ipol), 0);
    memvm_self(master_tid);
    msg_info info;
    ASSERT_EQ(msg_nrecv(slave_tid, tag_data, info), 1);
    EXPECT_EQ(info.src, slave_tid);
    // Item counts as the message lays them out: 1 integer, 5 + 3 + ngrad
    // reals, then 8n (and 9n + 9n + 27n) reals.
    const int reals = 8 + ngrad + 8 * c.sets + (c.roa ? 45 * c.sets : 0);
    EXPECT_EQ(info.bytes, 4 + 8 * reals) << c.ipol;
    step_results_rec got;
    ASSERT_EQ(unpack_step_results(got, ngrad, c.ipol), 0) << c.ipol;
    EXPECT_EQ(got.energy, -76.25);
    EXPECT_EQ(got.grad, r.grad);
    EXPECT_EQ(got.pol, r.pol);
    EXPECT_EQ(got.aten, r.aten);
    // A receiver that expects other counts sees the mismatch.
    memvm_self(slave_tid);
    ASSERT_EQ(send_step_results(master_tid, r, ngrad, c.ipol), 0);
    memvm_self(master_tid);
    ASSERT_EQ(msg_nrecv(slave_tid, tag_data, info), 1);
    EXPECT_LT(unpack_step_results(got, ngrad + 3, c.ipol), 0);
  }
  step_results_rec short_one;
  short_one.grad = ramp(3, 0);
  EXPECT_LT(send_step_results(master_tid, short_one, 9, 0), 0);  // too few values to send
}

TEST_F(Protocol, NotificationsKeepTheirTextAndRealSender) {
  notify_rec n;
  n.tid = 0;  // a payload that names task 0 ...
  n.pid = 812;
  n.rc = 0;
  n.code = 7;
  n.length = 0;
  ASSERT_EQ(send_notify(master_tid, n), 0);
  n.code = 4;
  n.text = " 0:00 sleep 25\n";
  n.length = static_cast<int>(n.text.size());
  ASSERT_EQ(send_notify(master_tid, n), 0);
  memvm_self(master_tid);
  notify_rec got;
  ASSERT_EQ(recv_notify(got), 1);
  EXPECT_EQ(got.src, slave_tid);  // ... is known by its real sender
  EXPECT_EQ(got.tid, 0);
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(got.text, "");
  ASSERT_EQ(recv_notify(got), 1);
  EXPECT_EQ(got.text, " 0:00 sleep 25\n");
  EXPECT_EQ(recv_notify(got), 0);
}

TEST_F(Protocol, FixedLengthTextsArriveWhole) {
  const std::string node(40, 'n');
  const std::string dir = "/" + std::string(254, 'd');
  memvm_self(master_tid);
  ASSERT_EQ(pputstr("spawn: masternode", node, slave_tid, 40), 0);
  ASSERT_EQ(pputstr("spawn: mydir", dir, slave_tid, 255), 0);
  ASSERT_EQ(pputstr("spawn: arpath", "", slave_tid, 255), 0);
  memvm_self(slave_tid);
  std::string got;
  ASSERT_EQ(pgetstr("islave: pnode", got, master_tid, 40), 0);
  EXPECT_EQ(got, node);
  ASSERT_EQ(pgetstr("islave: mydir", got, master_tid, 255), 0);
  EXPECT_EQ(got, dir);
  ASSERT_EQ(pgetstr("islave: arpath", got, master_tid, 255), 0);
  EXPECT_EQ(got, "");
}

TEST_F(Protocol, ASlaveTakesOrdersOnlyFromItsMaster) {
  // Another task sends an order and a token grant; the master sends one.
  memvm_self(0x40009);
  send_iwhat(slave_tid, 1);
  send_token_grant(slave_tid, 3);
  memvm_self(master_tid);
  send_iwhat(slave_tid, -5);
  memvm_self(slave_tid);
  msg_info info;
  ASSERT_EQ(recv_from_master(tag_data, info), 1);
  int iwhat = 0;
  unpack_int(iwhat);
  EXPECT_EQ(iwhat, -5);
  EXPECT_EQ(info.src, master_tid);
  // The grant of the other task is never taken for the master's.
  EXPECT_EQ(recv_from_master(tag_token, info, 0.01), 0);
}

TEST_F(Protocol, ExitNoticesComeOnlyFromTheDaemon) {
  memvm_self(master_tid);
  msg_notify_exit(slave_tid, tag_task_exit);
  memvm_self(0x40009);  // a task that forges a notice
  int forged = slave_tid;
  msg_initsend();
  msg_pkint(&forged, 1);
  msg_send(master_tid, tag_task_exit);
  memvm_kill(slave_tid);
  memvm_self(master_tid);
  int dead = 0;
  ASSERT_EQ(recv_task_exit(dead), 1);  // the forged one is dropped, the daemon's taken
  EXPECT_EQ(dead, slave_tid);
  EXPECT_EQ(recv_task_exit(dead), 0);
}

TEST_F(Protocol, ASlaveWaitEndsWhenTheMasterIsGone) {
  msg_notify_exit(master_tid, tag_task_exit);
  memvm_kill(master_tid);
  msg_info info;
  EXPECT_EQ(recv_from_master(tag_data, info), master_gone);
}

TEST_F(Protocol, StopMessagesAndShutdownRequests) {
  ASSERT_EQ(send_stop(master_tid, 0, 99), 0);
  memvm_self(master_tid);
  stop_rec s;
  ASSERT_EQ(recv_stop(s), 1);
  EXPECT_EQ(s.tid, 0);
  EXPECT_EQ(s.reason, 99);
  EXPECT_EQ(s.src, slave_tid);
  send_shutdown_request(slave_tid, 7);
  memvm_self(0x40009);
  send_shutdown_request(slave_tid, 8);
  memvm_self(slave_tid);
  int reason = 0;
  ASSERT_EQ(poll_shutdown_request(reason), 1);
  EXPECT_EQ(reason, 7);
  EXPECT_EQ(poll_shutdown_request(reason), 0);  // not from its master
}

}  // namespace
