// qvkdefine on the bundled Turbomole water (examples/water, its answers)
// where a preparation cannot be made whole: a run directory whose path
// qvkdc would refuse as MYDIR is refused before anything is written; a
// qvkdefine stopped (SIGTERM, SIGINT, SIGHUP) while choose_nodes runs ends
// that script's whole process group (one that ignores SIGTERM as well)
// before it ends itself, so nothing the script started lives on to write;
// a qvkdefine killed outright (SIGKILL) takes the script with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dc/pvm_daemon.h"
#include "dc/standin_env.h"
#include "define_test_util.h"
#include "support/run_program.h"

namespace qvk::deftest {
namespace {

const fs::path example = example_water();

class DefineWhole : public DefineDir {
 protected:
  fs::path fresh(const std::string& name) const { return copy_example_water(dir_ / name); }
  // Every entry of a directory with its content ("" for a directory).
  static std::map<std::string, std::string> contents(const fs::path& d) {
    std::map<std::string, std::string> c;
    for (const auto& e : fs::directory_iterator(d))
      c[e.path().filename().string()] = e.is_regular_file() ? slurp(e.path()) : std::string();
    return c;
  }
};

TEST_F(DefineWhole, ARunDirectoryQvkdcWouldRefuseIsRefusedBeforeAnythingIsWritten) {
  struct path_case {
    const char* dir;
    const char* why;
  };
  std::vector<path_case> cases = {
      {"water run", "it holds a blank"},
      {"water;run", "it holds the shell metacharacter ;"},
      {"water\trun", "it holds a tab"},
  };
  // The longest paths qvkdc's default roots take: MYDIR/tmp and
  // MYDIR/log/TMP% of at most 255 characters.
  const std::size_t base = fs::canonical(dir_).string().size() + 1;
  const std::string tmp_long(252 - base, 'd'), log_long(247 - base, 'd'), longest(246 - base, 'd');
  cases.push_back({tmp_long.c_str(), "its scratch root MYDIR/tmp would be longer than 255 characters"});
  cases.push_back({log_long.c_str(), "its slave-log root MYDIR/log/TMP% would be longer than 255 characters"});
  const char* p = getenv("PATH");
  {
    // 246 characters: taken.
    const fs::path d = fresh(longest);
    ASSERT_EQ(fs::canonical(d).string().size(), 246u);
    const auto r = qvk::test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_,
                                             slurp(example / "answers"),
                                             {{"PATH", standins() + ":" + (p ? p : "/usr/bin:/bin")}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path d = fresh(c.dir);
    const auto before = contents(d);
    const auto r = qvk::test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_,
                                             slurp(example / "answers"),
                                             {{"PATH", standins() + ":" + (p ? p : "/usr/bin:/bin")}});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // A tab of the path is shown escaped on standard error: the line stays one.
    std::string shown = fs::canonical(d).string();
    if (const auto tab = shown.find('\t'); tab != std::string::npos) shown.replace(tab, 1, "\\t");
    EXPECT_EQ(r.err, " qvkdefine: the run directory " + shown +
                         " cannot be prepared: qvkdc refuses it as MYDIR (" + c.why + ")\n");
    EXPECT_NE(r.out.find("qvkdc refuses this run directory as MYDIR (" + std::string(c.why) + "):"), std::string::npos)
        << r.out;
    EXPECT_EQ(contents(d), before);  // not even the lock file
  }
}

TEST_F(DefineWhole, AStoppedQvkdefineEndsTheSiteScriptItRuns) {
  struct stop_case {
    int sig;
    bool deaf;  // the script and its sleep ignore SIGTERM: ended by SIGKILL
    const char* name;
  };
  const std::vector<stop_case> cases = {
      {SIGTERM, false, "TERM"}, {SIGINT, false, "INT"}, {SIGHUP, false, "HUP"}, {SIGTERM, true, "TERM"}};
  for (const stop_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.deaf ? ", the script deaf to it" : ""));
    const fs::path d = fresh(std::string(c.name) + (c.deaf ? "-deaf" : ""));
    const fs::path hold = d.parent_path() / (d.filename().string() + ".hold");
    qvk::test::scoped_env env;
    const char* p = getenv("PATH");
    env.set("PATH", standins() + ":" + (p ? p : "/usr/bin:/bin"));
    env.set("QVK_STANDIN_CHOOSE_HOLD", hold.string());
    if (c.deaf) env.set("QVK_STANDIN_CHOOSE_DEAF", "1");
    write(dir_ / "answers", slurp(example / "answers"));
    const pid_t define = qvk::test::start_in({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d.string(),
                                             (dir_ / "define.out").string(), (dir_ / "answers").string());
    ASSERT_GT(define, 0);
    // choose_nodes has begun its selection and holds.
    const fs::path held = hold.string() + ".held";
    for (int k = 0; k < 6000 && !fs::exists(held); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(held)) << slurp(dir_ / "define.out");
    ASSERT_TRUE(qvk::test::process_alive(std::stoi(slurp(held))));
    // Every process of the script (its sleeps too) carries the hold in its environment.
    const std::string mark = "QVK_STANDIN_CHOOSE_HOLD=" + hold.string();

    ASSERT_EQ(kill(define, c.sig), 0);
    const int status = qvk::test::wait_exit(define, 60);
    EXPECT_EQ(status, 128 + c.sig);
    const std::string out = slurp(dir_ / "define.out");
    EXPECT_NE(out.find(" qvkdefine: stopped by SIG" + std::string(c.name) + " while choose_nodes ran; the preparation of " +
                       fs::canonical(d).string() + " did not finish (qvkdefine was stopped before its end): run qvkdefine again\n"),
              std::string::npos)
        << out;
    // Nothing of the script lives on: released now, nothing could write its list.
    EXPECT_TRUE(qvk::test::processes_with_env(mark).empty());
    const auto after = contents(d);
    write(hold.string() + ".release", "");
    EXPECT_TRUE(qvk::test::processes_with_env(mark).empty());
    EXPECT_EQ(contents(d), after);
    EXPECT_EQ(after.count("USE_NODES"), 0u);  // the probe removed it, the held selection never wrote it
    EXPECT_EQ(after.count("qvkdefine.unfinished"), 1u);
  }
}

// qvkdefine killed outright (SIGKILL: no handler runs) while choose_nodes
// holds: the script, the leader of its group, goes with it (the parent-death
// signal), so it never writes its list into the directory afterwards.  The
// directory choose_nodes ran in stays behind, and the next qvkdefine removes
// it and says so; a user's directory of such a name, which holds no mark of
// qvkdefine, is left as it is by both runs and said so.
TEST_F(DefineWhole, AKilledQvkdefineTakesTheSiteScriptItRunsWithIt) {
  const fs::path d = fresh("KILL");
  const std::string users = ".qvk-choose_nodes.keepme";
  fs::create_directory(d / users);
  write(d / users / "USE_NODES", "the user's\n");
  const fs::path hold = d.parent_path() / "KILL.hold";
  qvk::test::scoped_env env;
  const char* p = getenv("PATH");
  env.set("PATH", standins() + ":" + (p ? p : "/usr/bin:/bin"));
  env.set("QVK_STANDIN_CHOOSE_HOLD", hold.string());
  write(dir_ / "answers", slurp(example / "answers"));
  const pid_t define = qvk::test::start_in({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d.string(),
                                           (dir_ / "define.out").string(), (dir_ / "answers").string());
  ASSERT_GT(define, 0);
  const fs::path held = hold.string() + ".held";
  for (int k = 0; k < 6000 && !fs::exists(held); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(held)) << slurp(dir_ / "define.out");
  const pid_t script = std::stoi(slurp(held));
  ASSERT_TRUE(qvk::test::process_alive(script));
  const std::string mark = "QVK_STANDIN_CHOOSE_HOLD=" + hold.string();

  ASSERT_EQ(kill(define, SIGKILL), 0);
  EXPECT_EQ(qvk::test::wait_exit(define, 60), 128 + SIGKILL);
  // The script goes at once; its last sleep (0.05 s) ends by itself.
  const auto t0 = std::chrono::steady_clock::now();
  while (!qvk::test::processes_with_env(mark).empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(qvk::test::process_alive(script));
  EXPECT_TRUE(qvk::test::processes_with_env(mark).empty());
  const auto after = contents(d);
  write(hold.string() + ".release", "");  // a script still alive would now write USE_NODES
  for (int k = 0; k < 50 && !qvk::test::processes_with_env(mark).empty(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(contents(d), after);
  EXPECT_EQ(after.count("USE_NODES"), 0u);
  EXPECT_EQ(after.count("qvkdefine.unfinished"), 1u);

  // The next qvkdefine (the parameters given again) removes what the killed one left.
  const std::string left_line = "\n qvkdefine: left " + users +
                                " as it is: it holds no mark of a directory that qvkdefine made for choose_nodes\n";
  EXPECT_NE(slurp(dir_ / "define.out").find(left_line), std::string::npos);
  std::vector<std::string> left;
  for (const auto& [name, text] : after)
    if (name.starts_with(".qvk-choose_nodes.") && name != users) left.push_back(name);
  ASSERT_EQ(left.size(), 1u);
  // (The hold is released: choose_nodes goes through.)
  const auto r = qvk::test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_,
                                           "y\n" + slurp(example / "answers"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(left_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n qvkdefine: removed " + left[0] +
                       ", the directory of choose_nodes left by a run that was stopped\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(d / left[0]));
  EXPECT_EQ(slurp(d / users / "USE_NODES"), "the user's\n");
  EXPECT_FALSE(fs::exists(d / "qvkdefine.unfinished"));
}

}  // namespace
}  // namespace qvk::deftest
