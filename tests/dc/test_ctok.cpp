// Copy tokens on the in-memory machine: the master's queue, grants and
// releases, the record of holders, and the slave's request and release.
#include <gtest/gtest.h>

#include "dc/dc_notify.h"
#include "dc/dc_test_util.h"

namespace {

using namespace qvk::dc;
using qvk::test::master_tid;
using qvk::test::unit_capture;

class Tokens : public qvk::test::FreshPoolTest {
 protected:
  void SetUp() override {
    FreshPoolTest::SetUp();
    memvm_start(master_tid, no_parent);
    ints.mytid = master_tid;
    ints.mastertid = no_parent;
  }

  // The grants waiting for a task: the values sent.
  static std::vector<int> grants_of(int tid) {
    memvm_self(tid);
    std::vector<int> v;
    msg_info info;
    while (msg_nrecv(master_tid, tag_token, info) == 1) {
      int n = 0;
      unpack_int(n);
      v.push_back(n);
    }
    memvm_self(master_tid);
    return v;
  }
  unit_capture log_{41};
};

TEST_F(Tokens, GrantsGoOldestFirstWhileTokensAreFree) {
  flags.logunit = 41;
  setmax_ctok(2);
  areqctok(0x40002, 11);
  areqctok(0x40003, 12);
  areqctok(0x40004, 13);
  EXPECT_NE(log_.text().find(" areqctok       262146          11  waiting:            0"), std::string::npos)
      << log_.text();
  grant_ctok();
  EXPECT_EQ(grants_of(0x40002), std::vector<int>{2});
  EXPECT_EQ(grants_of(0x40003), std::vector<int>{1});
  EXPECT_TRUE(grants_of(0x40004).empty());
  EXPECT_EQ(strctok.nwait, 1);
  EXPECT_EQ(strctok.nheld, 2);
  arelctok(0x40003, 12);
  grant_ctok();
  EXPECT_EQ(grants_of(0x40004), std::vector<int>{1});
  // A release without a token changes nothing: the limit holds.
  arelctok(0x40005, 99);
  EXPECT_EQ(strctok.nfree, 0);
  int tid = -1, id = -1;
  deq_ctok(tid, id);
  EXPECT_EQ(tid, 0);
  EXPECT_EQ(id, 0);
}

TEST_F(Tokens, ATaskThatIsGoneGivesItsTokensAndRequestsBack) {
  setmax_ctok(1);
  areqctok(0x40002, 1);
  areqctok(0x40003, 2);
  areqctok(0x40002, 3);
  grant_ctok();
  EXPECT_EQ(grants_of(0x40002), std::vector<int>{1});
  ctok_drop_task(0x40002);  // its token back, its second request gone
  EXPECT_EQ(strctok.nfree, 1);
  EXPECT_EQ(strctok.nwait, 1);
  grant_ctok();
  EXPECT_EQ(grants_of(0x40003), std::vector<int>{1});
  EXPECT_EQ(strctok.nwait, 0);
  EXPECT_EQ(strctok.qhead, 0);
  EXPECT_EQ(strctok.qtail, 0);
  areqctok(0x40004, 4);  // the queue starts afresh
  EXPECT_EQ(strctok.qhead, strctok.qtail);
}

TEST_F(Tokens, SlaveRequestWaitsForTheGrantAndReleases) {
  flags.logunit = 43;
  unit_capture slave_log(43);
  qvk::test::as_slave_of_memory_master();
  // The master's side runs whenever the slave finds nothing to receive.
  memvm_idle([] {
    memvm_self(master_tid);
    notify_rec n;
    while (recv_notify(n) == 1) ctok_on_notify(n);
    grant_ctok();
    memvm_self(qvk::test::slave_tid);
    return true;
  });
  EXPECT_TRUE(reqctok(4711));
  EXPECT_EQ(strctok.nheld, 1);
  memvm_idle(nullptr);
  relctok(4711);
  memvm_self(master_tid);
  notify_rec n;
  ASSERT_EQ(recv_notify(n), 1);
  EXPECT_EQ(n.kind(), notify_code::token_release);
  EXPECT_EQ(n.src, qvk::test::slave_tid);
  EXPECT_EQ(n.length, 0);
  ctok_on_notify(n);
  EXPECT_EQ(strctok.nheld, 0);
  EXPECT_EQ(strctok.nfree, 4);
  const std::string t = slave_log.text();
  EXPECT_NE(t.find(" reqctok        4711"), std::string::npos) << t;
  EXPECT_NE(t.find("  token received:            4"), std::string::npos) << t;
  EXPECT_NE(t.find(" relctok token released, pid=        4711"), std::string::npos) << t;
}

TEST_F(Tokens, AnUngrantedRequestIsWithdrawnAfterItsLimit) {
  unit_capture slave_log(43);
  flags.logunit = 43;
  qvk::test::as_slave_of_memory_master();
  EXPECT_FALSE(reqctok(5, 0.05));  // nobody grants
  memvm_self(master_tid);
  notify_rec n;
  ASSERT_EQ(recv_notify(n), 1);
  ctok_on_notify(n);
  EXPECT_EQ(strctok.nwait, 1);
  ASSERT_EQ(recv_notify(n), 1);  // the withdrawal takes the request out of the queue
  EXPECT_EQ(n.kind(), notify_code::token_release);
  ctok_on_notify(n);
  EXPECT_EQ(strctok.nwait, 0);
  EXPECT_EQ(strctok.nfree, 4);
}

}  // namespace
