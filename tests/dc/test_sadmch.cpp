// Task and node records: chains, numbering, reuse of removed records,
// searches and the text fields.
#include <gtest/gtest.h>

#include "dc/dc_test_util.h"
#include "support/streams.h"

namespace {

using namespace qvk::dc;
using qvk::test::unit_capture;

class Records : public qvk::test::FreshPoolTest {
 protected:
  unit_capture log_{41};
};

TEST_F(Records, ChainsNumbersAndReuse) {
  const int node = sadmch_new(ints.nodehead, "hosta", "LINUX64");
  EXPECT_EQ(ints.nodehead, node);
  EXPECT_EQ(sw(node, sadm::jobno), 1);
  const int t1 = sadmch_new(ints.taskhead, "hosta", " ");
  const int t2 = sadmch_new(ints.taskhead, "hostb", " ");
  const int t3 = sadmch_new(ints.taskhead, "hostc", " ");
  EXPECT_EQ(ints.taskhead, t1);
  EXPECT_EQ(sw(t1, sadm::next), t2);  // linked behind, in order
  EXPECT_EQ(sw(t2, sadm::next), t3);
  EXPECT_EQ(sw(t3, sadm::next), 0);
  EXPECT_EQ(sw(t1, sadm::jobno), 2);  // one counter for both chains
  EXPECT_EQ(sw(t3, sadm::jobno), 4);
  EXPECT_EQ(state_of(t2), task_state::wait);
  EXPECT_EQ(sadmch_gtag(node), "LINUX64 ");
  EXPECT_EQ(sadmch_gpmsg(t2), std::string(40, ' '));  // a new record has no message
  // A removed record is taken again: same place, same number, all else new.
  set_state(t2, task_state::unf, "start begun");
  set_state(t2, task_state::removed, "removed");
  sw(t2, sadm::tid) = 77;
  sw(t2, sadm::stpa) = 12;
  EXPECT_EQ(sadmch_new(ints.taskhead, "hostd", " "), t2);
  EXPECT_EQ(sw(t2, sadm::jobno), 3);
  EXPECT_EQ(state_of(t2), task_state::wait);
  EXPECT_EQ(sw(t2, sadm::tid), 0);
  EXPECT_EQ(sw(t2, sadm::stpa), 0);
  EXPECT_EQ(sw(t2, sadm::next), t3);
  EXPECT_EQ(sadmch_gname(t2, 5), "hostd");
  EXPECT_EQ(sw(sadmch_new(ints.taskhead, "hoste", " "), sadm::jobno), 5);
}

TEST_F(Records, Searches) {
  const int a = sadmch_new(ints.taskhead, "node7", " ");
  sadmch_new(ints.taskhead, "node12", " ");
  const int c = sadmch_new(ints.taskhead, "node7", " ");
  sw(c, sadm::tid) = 0x40005;
  EXPECT_EQ(sadmch_fname(ints.taskhead, "node7"), a);
  EXPECT_EQ(sadmch_fname(sw(a, sadm::next), "node7"), c);
  EXPECT_EQ(sadmch_fname(sw(c, sadm::next), "node7"), 0);
  EXPECT_EQ(sadmch_fname(ints.taskhead, "node1"), 0);  // a shorter name matches only a name with blanks behind it
  EXPECT_EQ(sadmch_ftid(0x40005), c);
  EXPECT_EQ(sadmch_ftid(0), 0);  // a task not yet started (tid 0) is no sender
  EXPECT_EQ(sadmch_fnum(sw(c, sadm::jobno)), c);
  EXPECT_EQ(sadmch_fnum(99), 0);
}

TEST_F(Records, MessageTexts) {
  const int t = sadmch_new(ints.taskhead, std::string(45, 'n'), " ");
  EXPECT_EQ(sadmch_gname(t), std::string(40, 'n'));
  sadmch_spmsg(t, " 0:01 dscf\n" + std::string(40, 'x'));
  EXPECT_EQ(sadmch_gpmsg(t, 16), " 0:01 dscf xxxxx");  // cut, control characters shown as blanks
  EXPECT_EQ(sadmch_gpmsg(t).size(), 40u);
  sadmch_spmsg(t, " ");
  EXPECT_EQ(sadmch_gpmsg(t), std::string(40, ' '));
  std::ostringstream dump;
  sw(t, sadm::tpid) = 812;
  sadmch_dmp(dump, t);
  EXPECT_NE(dump.str().find("        | tpid          812\n"), std::string::npos) << dump.str();
}

// A task's state changes only along its life cycle, each change logged; any
// other change is a fault of the master and ends it, naming both states.
TEST_F(Records, StateChangesFollowTheLifeCycle) {
  const int t = sadmch_new(ints.taskhead, "hosta", " ");
  const task_state path[] = {task_state::unf, task_state::rdy, task_state::run, task_state::chk, task_state::rdy,
                             task_state::run, task_state::nans, task_state::dead, task_state::removed, task_state::wait};
  for (const task_state to : path) set_state(t, to, "test");
  EXPECT_EQ(state_of(t), task_state::wait);
  EXPECT_NE(log_.text().find("  state| task 1 hosta: rdy -> run (test)\n"), std::string::npos) << log_.text();
  struct bad {
    task_state from, to;
  };
  const bad bads[] = {{task_state::wait, task_state::run}, {task_state::rdy, task_state::chk},
                      {task_state::done, task_state::rdy}, {task_state::removed, task_state::dead},
                      {task_state::chk, task_state::run}};
  for (const bad& b : bads) {
    sw(t, sadm::nodf) = static_cast<int>(b.from);
    EXPECT_EXIT(
        {
          qvk::test::to_stderr();
          set_state(t, b.to, "test");
        },
        ::testing::ExitedWithCode(1),
        "task 1: no change from " + state_word(b.from) + " to " + state_word(b.to) + " \\(test\\)");
  }
}

}  // namespace
