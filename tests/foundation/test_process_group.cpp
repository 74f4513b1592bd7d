// The stop of a program's process group (what ends a site script and
// everything it started): SIGTERM reaches every member of the group, not
// the leader alone, before any SIGKILL.  A script started as the leader of
// its group starts a child, which starts a grandchild; each member traps
// SIGTERM, records it in a file of its own and ends (SIGKILL, which the
// stop sends only once the grace is over, leaves no record).  Once with the
// leader living (the stop reaps it), once with the leader ended and its
// two descendants left in the group.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qvk_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::slurp;

class ProcessGroup : public qvk::test::TempDirTest {
 protected:
  // Waits (at most 60 s) until every file of `names` with `suffix` exists.
  bool all_there(const std::vector<std::string>& names, const std::string& suffix) const {
    for (int k = 0; k < 6000; ++k) {
      bool all = true;
      for (const std::string& n : names) all = all && fs::exists(dir_ / (n + suffix));
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(ProcessGroup, AStopSendsSigtermToEveryMemberOfTheGroupBeforeSigkill) {
  // member NAME: traps TERM (records it, ends), says it is ready, then waits
  // in a loop of short sleeps (members of the group too).
  qvk::test::write(dir_ / "group.sh",
                   "d=$1\n"
                   "member() {\n"
                   "  trap \"echo TERM > $d/$1.term; exit 0\" TERM\n"
                   "  echo $$ > $d/$1.ready\n"
                   "  while :; do sleep 0.05; done\n"
                   "}\n"
                   "( ( member grandchild ) & member child ) &\n"
                   "if [ \"$2\" = stay ]; then member leader; fi\n"
                   "echo ended > $d/leader.ready\n");
  struct stop_case {
    const char* name;
    bool leader_stays;
  };
  for (const stop_case c : {stop_case{"the leader living", true}, stop_case{"the leader ended", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> members{"child", "grandchild", "leader"};
    for (const std::string& m : members) {
      fs::remove(dir_ / (m + ".ready"));
      fs::remove(dir_ / (m + ".term"));
    }
    const int pid = qvk::start_program_group(
        {"/bin/sh", (dir_ / "group.sh").string(), dir_.string(), c.leader_stays ? "stay" : "go"}, false);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(all_there(members, ".ready"));
    if (!c.leader_stays) {
      EXPECT_EQ(qvk::wait_program(pid), 0);
      members.pop_back();  // the leader is gone: its two descendants are left
    }
    ASSERT_TRUE(qvk::group_alive(pid));
    qvk::stop_group(pid, c.leader_stays, std::chrono::seconds(30));
    EXPECT_FALSE(qvk::group_alive(pid));
    for (const std::string& m : members) EXPECT_EQ(slurp(dir_ / (m + ".term")), "TERM\n") << m;
  }
}

}  // namespace
