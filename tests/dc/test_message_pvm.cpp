// The selective receive of the message layer on a real PVM daemon: a pick
// by sender and tag takes only what it accepts, in order, and leaves the
// library's own matching as it was for every later receive.  The test's
// task sends to itself (the sender is then always the task, so the pick
// tells the messages apart by their tags).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dc/dc_message.h"
#include "dc/pvm_daemon.h"

namespace {

using namespace qvk::dc;

// Receives with `recv` until something comes (messages to oneself pass the
// daemon), at most 5 s; the first integer of the message, or -1.
template <class F>
int first_int(F recv) {
  const auto t0 = std::chrono::steady_clock::now();
  msg_info info;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
    const int st = recv(info);
    if (st == 1) {
      int v = -1;
      msg_upkint(&v, 1);
      return v;
    }
    if (st < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

TEST(MessagesOnPvm, APickTakesOnlyWhatItAcceptsAndLeavesTheRestInOrder) {
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.start());
  const int me = msg_mytid();
  ASSERT_GT(me, 0);
  msg_quiet();
  const int tags[] = {0, 5, 0, 5, 42, 0};
  for (int k = 0; k < 6; ++k) {
    msg_initsend();
    msg_pkint(&k, 1);
    ASSERT_GE(msg_send(me, tags[k]), 0);
  }
  const auto pick = [](int tag) {
    return [tag](msg_info& info) {
      return msg_nrecv_pick([tag](int src, int t) { return src > 0 && t == tag; }, info);
    };
  };
  EXPECT_EQ(first_int(pick(5)), 1);
  EXPECT_EQ(first_int(pick(42)), 4);
  EXPECT_EQ(first_int(pick(5)), 3);
  msg_info info;
  EXPECT_EQ(msg_nrecv_pick([](int, int t) { return t == 5; }, info), 0);
  msg_drop();
  // The library's own matching again: the rest, in the order sent.
  std::vector<int> rest;
  for (int k = 0; k < 3; ++k) rest.push_back(first_int([](msg_info& i) { return msg_nrecv(-1, -1, i); }));
  EXPECT_EQ(rest, (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(msg_nrecv(-1, -1, info), 0);
  msg_exit();
  daemon.stop();
  EXPECT_TRUE(daemon.leftovers().empty());
}

}  // namespace
