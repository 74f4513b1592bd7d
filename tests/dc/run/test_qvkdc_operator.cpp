// The operator's side of a running qvkdc: the status table TMPdcstat, read
// by slicing its columns, and the command file DC with TERM on a busy task
// (taken out, its program killed, its step computed by another slave and
// its late stop message dropped), SHUT on a busy task (it finishes its step
// and leaves), SPAWN (one more slave) and a command on a number that is no
// task.  Step 3 sleeps in its first run (60 s) and steps 4 and 5 are held in
// theirs until the commands are read, so that both commands meet busy tasks
// and steps are still open for the new slave.  SHUT of every task under the
// default UPDATE ends the run: no new slave takes up the steps left.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

// One line of TMPdcstat, sliced by its columns (I3,1X,I3,1X,A10,1X,A4,1X,2I8,I4,1X,A4,1X,2I5,1X,A16).
struct stat_row {
  int jobno = 0, number = 0, tpid = 0, stat = 0, ndone = 0, stpa = 0, stpb = 0;
  std::string node, cmd, state, pmsg;
};

bool blanks_at(const std::string& line) {
  for (std::size_t c : {3u, 7u, 18u, 23u, 44u, 49u, 60u})
    if (line[c] != ' ') return false;
  return true;
}

std::vector<stat_row> status_table(const fs::path& file) {
  std::vector<stat_row> rows;
  for (const auto& line : lines_of(slurp(file))) {
    if (line.size() != 77 || !blanks_at(line)) return {};
    stat_row r;
    r.jobno = std::stoi(line.substr(0, 3));
    r.number = std::stoi(line.substr(4, 3));
    r.node = line.substr(8, 10);
    r.cmd = line.substr(19, 4);
    r.tpid = std::stoi(line.substr(24, 8));
    r.stat = std::stoi(line.substr(32, 8));
    r.ndone = std::stoi(line.substr(40, 4));
    r.state = line.substr(45, 4);
    r.stpa = std::stoi(line.substr(50, 5));
    r.stpb = std::stoi(line.substr(55, 5));
    r.pmsg = line.substr(61, 16);
    rows.push_back(r);
  }
  return rows;
}

std::string node10() {
  std::string n = host_name().substr(0, 10);
  n.resize(10, ' ');
  return n;
}

TEST_F(QvkdcRun, StatusTableAndOperatorCommands) {
  QVK_REQUIRE_NUMPY();
  // Step 3 sleeps until the TERM kills it; steps 4 and 5 are held until the
  // master has read the commands, so the SHUT meets a busy task and steps
  // are still open when the SPAWN is read (the new slave is started and
  // gets work), on a fast machine as on a slow one.
  settings("sleep g98 3 seconds=60 times=1\nhold g98 4 times=1\nhold g98 5 times=1\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(3, "UPDATE 1\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  start_master();
  std::vector<std::string> f3, f4;
  ASSERT_TRUE(wait_for([&] {
    f3 = standin_event("fault", "g98", 3);
    f4 = standin_event("hold", "g98", 4);
    return !f3.empty() && !f4.empty();
  })) << out();
  const int program = std::stoi(f3[3]), program4 = std::stoi(f4[3]);

  // The busy tasks in the table: their programs' pids, their steps, "run ".
  std::vector<stat_row> t;
  auto busy = [&] {
    t = status_table(dir_ / "TMPdcstat");
    int seen = 0;
    for (const auto& r : t)
      if (r.state == "run " && ((r.stpa == 3 && r.tpid == program) || (r.stpa == 4 && r.tpid == program4))) ++seen;
    return seen == 2;
  };
  ASSERT_TRUE(wait_for(busy)) << slurp(dir_ / "TMPdcstat");
  int sleeper = 0, other = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const auto& r = t[k];
    EXPECT_EQ(r.number, static_cast<int>(k) + 1);
    EXPECT_EQ(r.node, node10());
    EXPECT_EQ(r.cmd, "    ");
    EXPECT_EQ(r.stpb, 0);
    EXPECT_GE(r.jobno, 2);  // number 1 is the node record
    if (r.stpa == 3) sleeper = r.jobno;
    if (r.stpa == 4) other = r.jobno;
    if (r.stpa == 3 || r.stpa == 4) {
      // Its program started and runs: the status of the start (0) or, once
      // the slave's 10 s probe has come (a busy machine may take that long
      // to get here), 100 x the load it reported, with the program's CPU
      // time (" m:ss <command>") as the last message.
      EXPECT_TRUE(r.stat == 0 || (r.stat > 0 && std::regex_search(r.pmsg, std::regex("^ [0-9]+:[0-9][0-9] "))))
          << "status " << r.stat << ", message '" << r.pmsg << "'";
    }
  }
  ASSERT_NE(sleeper, 0);
  ASSERT_NE(other, 0);

  // The commands, written beside DC and renamed onto it.
  write(dir_ / "DC.new", "TERM " + std::to_string(sleeper) + "\nshut " + std::to_string(other) + "\nSPAWN " +
                             host_name() + "\nterm 1\n");
  fs::rename(dir_ / "DC.new", dir_ / "DC");
  // The master deletes DC once it has run every line of it; then the held steps go on.
  ASSERT_TRUE(wait_for([&] { return !fs::exists(dir_ / "DC"); })) << out();
  write(dir_ / "release", "");
  ASSERT_EQ(wait_master(), 0) << out();

  const std::string o = out(), log = slurp(dir_ / "fort.41");
  EXPECT_NE(o.find(" readcmd: TERM " + std::to_string(sleeper) + "\n"), std::string::npos) << o;
  EXPECT_NE(o.find(" readcmd: term 1\n"), std::string::npos);
  EXPECT_NE(o.find(" -------> job #           1  not found\n"), std::string::npos);
  auto removal = [&](int jobno, const std::string& reason, const std::string& code) {
    const std::string w = std::to_string(jobno);
    return "!! " + std::string(10 - w.size(), ' ') + w + " " + node10() + " " + reason + " " + code + "\n";
  };
  EXPECT_NE(o.find(removal(sleeper, "term cmd", "902")), std::string::npos) << o;
  EXPECT_NE(o.find(removal(other, "shutdown cmd", "  0")), std::string::npos) << o;
  EXPECT_NE(o.find("!! trying to kill task " + std::string(10 - std::to_string(program).size(), ' ') +
                   std::to_string(program)),
            std::string::npos);
  EXPECT_NE(log.find("stop message of task " + std::to_string(sleeper) + " out of work dropped: reason 99"),
            std::string::npos)
      << log;
  // Step 3 once more, by another slave; every step the model's.
  EXPECT_EQ(standin_runs("g98", 3), 2);
  EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");

  // The table at the end: the spawned task is the fourth line; the counts
  // of the node's results stand on every line.
  const auto end = status_table(dir_ / "TMPdcstat");
  ASSERT_EQ(end.size(), 4u) << slurp(dir_ / "TMPdcstat");
  std::map<int, std::string> state;
  for (const auto& r : end) {
    state[r.jobno] = r.state;
    EXPECT_EQ(r.ndone, 6);
    EXPECT_EQ(r.tpid, 0);
    EXPECT_EQ(r.cmd, "    ");
  }
  EXPECT_EQ(state[sleeper], "dead");
  EXPECT_EQ(state[other], "done");
  EXPECT_EQ(end[3].jobno, 5);
  EXPECT_EQ(end[3].state, "rdy ");
}

// SHUT without a task under the default UPDATE (3: choose_nodes runs and
// USE_NODES is read again after every result, here asking for the same two
// slaves): both slaves finish the steps they hold and leave, no new slave
// is started in their place, and the run ends unfinished (CAUTION, exit
// status 1) with the steps not begun still open in the restart file, its
// closing count adding up with the results returned.
TEST_F(QvkdcRun, ShutUnderTheDefaultUpdateEndsTheRun) {
  QVK_REQUIRE_NUMPY();
  settings("hold g98 3 times=1\nhold g98 4 times=1\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(2, "CHOOSENOPT -np 2\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  start_master();
  ASSERT_TRUE(wait_for([&] {
    return !standin_event("hold", "g98", 3).empty() && !standin_event("hold", "g98", 4).empty();
  })) << out();
  write(dir_ / "DC.new", "SHUT\n");
  fs::rename(dir_ / "DC.new", dir_ / "DC");
  ASSERT_TRUE(wait_for([&] { return !fs::exists(dir_ / "DC"); })) << out();
  write(dir_ / "release", "");
  ASSERT_EQ(wait_master(), 1) << out();

  const std::string o = out(), log = slurp(dir_ / "fort.41");
  EXPECT_NE(o.find("CAUTION: NOT ALL CALCULATIONS DONE"), std::string::npos) << o;
  // The closing count is of the steps this run computes (3-8; the restart
  // file holds the others done): the results returned and the steps not
  // done add up to it.
  EXPECT_NE(o.find(" ###### 4 of 6 steps are not done: run qvkdc again to continue\n"), std::string::npos) << o;
  int returned = 0;
  for (auto p = o.find(" return  step "); p != std::string::npos; p = o.find(" return  step ", p + 1)) ++returned;
  EXPECT_EQ(returned + 4, 6) << o;
  int shut = 0, spawned = 0;
  for (auto p = o.find(" shutdown cmd   0\n"); p != std::string::npos; p = o.find(" shutdown cmd   0\n", p + 1)) ++shut;
  for (auto p = log.find("@spawn@ spawning qvkdc process #"); p != std::string::npos;
       p = log.find("@spawn@ spawning qvkdc process #", p + 1))
    ++spawned;
  EXPECT_EQ(shut, 2) << o;
  EXPECT_EQ(spawned, 2) << log;
  for (int s = 5; s <= 8; ++s) EXPECT_EQ(standin_runs("g98", s), 0) << "step " << s;
  // The USE_NODES read again asked for the two slaves the operator shut.
  EXPECT_NE(log.find("  rduse| reading file USE_NODES"), log.rfind("  rduse| reading file USE_NODES")) << log;
  EXPECT_EQ(check(dir_ / "restart.before", "5,6,7,8").out, "ok 2 2\n");
}

}  // namespace
}  // namespace qvk::runtest
