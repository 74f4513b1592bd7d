// Task and node records: chains, numbering, reuse of removed records,
// searches and the text fields.
#include <gtest/gtest.h>

#include "dc/dc_test_util.h"

namespace {

using namespace qvk::dc;
using qvk::test::unit_capture;

class Records : public qvk::test::FreshPoolTest {
 protected:
  unit_capture log_{41};
};

TEST_F(Records, ChainsNumbersAndReuse) {
  sadmch_new(ints.nodehead, "hosta", "LINUX64");
  const int node = ints.found;
  EXPECT_EQ(ints.nodehead, node);
  EXPECT_EQ(sw(node, sadm::jobno), 1);
  sadmch_new(ints.taskhead, "hosta", " ");
  const int t1 = ints.found;
  sadmch_new(ints.taskhead, "hostb", " ");
  const int t2 = ints.found;
  sadmch_new(ints.taskhead, "hostc", " ");
  const int t3 = ints.found;
  EXPECT_EQ(ints.taskhead, t1);
  EXPECT_EQ(sw(t1, sadm::next), t2);  // linked behind, in order
  EXPECT_EQ(sw(t2, sadm::next), t3);
  EXPECT_EQ(sw(t3, sadm::next), 0);
  EXPECT_EQ(sw(t1, sadm::jobno), 2);  // one counter for both chains
  EXPECT_EQ(sw(t3, sadm::jobno), 4);
  EXPECT_EQ(sw(t2, sadm::nodf), st_wait);
  EXPECT_EQ(sadmch_gtag(node), "LINUX64 ");
  EXPECT_EQ(sadmch_gpmsg(t2), std::string(40, ' '));  // a new record has no message
  // A removed record is taken again: same place, same number, all else new.
  sw(t2, sadm::nodf) = st_removed;
  sw(t2, sadm::tid) = 77;
  sw(t2, sadm::stpa) = 12;
  sadmch_new(ints.taskhead, "hostd", " ");
  EXPECT_EQ(ints.found, t2);
  EXPECT_EQ(sw(t2, sadm::jobno), 3);
  EXPECT_EQ(sw(t2, sadm::nodf), st_wait);
  EXPECT_EQ(sw(t2, sadm::tid), 0);
  EXPECT_EQ(sw(t2, sadm::stpa), 0);
  EXPECT_EQ(sw(t2, sadm::next), t3);
  EXPECT_EQ(sadmch_gname(t2, 5), "hostd");
  sadmch_new(ints.taskhead, "hoste", " ");
  EXPECT_EQ(sw(ints.found, sadm::jobno), 5);
}

TEST_F(Records, Searches) {
  sadmch_new(ints.taskhead, "node7", " ");
  const int a = ints.found;
  sadmch_new(ints.taskhead, "node12", " ");
  sadmch_new(ints.taskhead, "node7", " ");
  const int c = ints.found;
  sw(c, sadm::tid) = 0x40005;
  sadmch_fname(ints.taskhead, "node7");
  EXPECT_EQ(ints.found, a);
  sadmch_fname(sw(a, sadm::next), "node7");
  EXPECT_EQ(ints.found, c);
  sadmch_fname(sw(c, sadm::next), "node7");
  EXPECT_EQ(ints.found, 0);
  sadmch_fname(ints.taskhead, "node1");  // a shorter name matches only a name with blanks behind it
  EXPECT_EQ(ints.found, 0);
  sadmch_ftid(0x40005);
  EXPECT_EQ(ints.found, c);
  sadmch_ftid(0);  // a record whose tid is still 0
  EXPECT_EQ(ints.found, a);
  sadmch_fnum(sw(c, sadm::jobno));
  EXPECT_EQ(ints.found, c);
  sadmch_fnum(99);
  EXPECT_EQ(ints.found, 0);
}

TEST_F(Records, MessageTexts) {
  sadmch_new(ints.taskhead, std::string(45, 'n'), " ");
  const int t = ints.found;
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

}  // namespace
