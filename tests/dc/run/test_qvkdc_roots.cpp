// Shared scratch and log roots (mode 1777, as /tmp is) and slaves that
// cannot start, on a private daemon with three slaves and the Gaussian
// stand-in (water, steps 3-8 open).  The names a slave's log and scratch
// directory first take are predictable (the start second and the task ids,
// which start at 262146 on a fresh daemon): another user, or a run on
// another daemon started in the same second, has them already.  As root
// every entry can be planted; what matters is that it exists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <set>
#include <string>

#include "dc/run/run_test_util.h"
#include "support/small_disk.h"

namespace qvk::runtest {
namespace {

class Roots : public QvkdcRun {
 protected:
  // A shared root: world-writable with the sticky bit.
  fs::path shared(const std::string& name) {
    const fs::path p = dir_ / name;
    fs::create_directories(p);
    ::chmod(p.c_str(), 01777);
    return p;
  }
  // Adds hand-written keys of qvk_control before its "$end".
  void control_keys(const std::string& keys) {
    std::string c = slurp(dir_ / "qvk_control");
    const auto end = c.rfind("$end");
    ASSERT_NE(end, std::string::npos);
    c.insert(end, keys);
    write(dir_ / "qvk_control", c);
  }
};

// The entries of a directory, by name.
std::set<std::string> names_in(const fs::path& d) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(d)) n.insert(e.path().filename().string());
  return n;
}

// Every name a slave log (TMP%dclog.<t>_<tid>) and a scratch directory
// (TMP<t>_<tid>) can have in the next two minutes stands already: in the log
// root links to a file of the run's owner, in the scratch root directories
// of another run (or links to one of the owner's directories).  No file
// reached through a link changes, no planted entry is used or removed, every
// slave starts under a free name that its log names, and the run completes
// with the model's values; with $tempdirclean and $logdirclean the slaves'
// own entries go and the planted ones stay.
TEST_F(Roots, PlantedNamesInSharedRootsAreNeverUsed) {
  QVK_REQUIRE_NUMPY();
  settings();
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "with $tempdirclean and $logdirclean" : "without clean-up");
    for (const char* d : {"tmp", "log", "victims"}) fs::remove_all(dir_ / d);
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    if (clean) control_keys("$tempdirclean\n$logdirclean\n");
    const fs::path tmp = shared("tmp"), log = shared("log");
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before", fs::copy_options::overwrite_existing);
    fs::create_directories(dir_ / "victims" / "home");
    const fs::path victim = dir_ / "victims" / "notes.txt";
    write(victim, "the owner's notes\n");
    write(dir_ / "victims" / "home" / "keep", "kept\n");
    const long t0 = static_cast<long>(::time(nullptr));
    for (long t = t0 - 1; t <= t0 + 120; ++t) {
      for (int tid = 262146; tid <= 262152; ++tid) {
        const std::string tt = std::to_string(t) + "_" + std::to_string(tid);
        fs::create_symlink(victim, log / ("TMP%dclog." + tt));
        const fs::path d = tmp / ("TMP" + tt);
        if (tid % 2 == 0) {
          fs::create_directory(d);
          write(d / "qvk_control", "another run's\n");
        } else {
          fs::create_directory_symlink(dir_ / "victims" / "home", d);
        }
      }
    }
    const std::set<std::string> planted_logs = names_in(log), planted_tmp = names_in(tmp);
    const int status = run_master();
    EXPECT_EQ(slurp(victim), "the owner's notes\n");
    ASSERT_EQ(status, 0) << out();
    // Every step stored with the model's values (and, while the scratch
    // directories stay, each step's energy in its program input).
    EXPECT_EQ(check(dir_ / "restart.before").out, clean ? "ok 6 0\n" : "ok 6 6\n");
    EXPECT_EQ(names_in(dir_ / "victims" / "home"), std::set<std::string>{"keep"});
    EXPECT_EQ(slurp(dir_ / "victims" / "home" / "keep"), "kept\n");
    // Every planted entry is still there, as it was.
    const std::set<std::string> logs = names_in(log), scratch = names_in(tmp);
    for (const std::string& n : planted_logs) {
      ASSERT_TRUE(logs.count(n)) << n;
      EXPECT_TRUE(fs::is_symlink(log / n)) << n;
    }
    for (const std::string& n : planted_tmp) {
      ASSERT_TRUE(scratch.count(n)) << n;
      if (!fs::is_symlink(tmp / n)) {
        EXPECT_EQ(names_in(tmp / n), std::set<std::string>{"qvk_control"}) << n;
      }
    }
    // The slaves' own entries: suffixed free names.
    std::vector<std::string> own_logs, own_dirs;
    for (const std::string& n : logs)
      if (!planted_logs.count(n)) own_logs.push_back(n);
    for (const std::string& n : scratch)
      if (!planted_tmp.count(n)) own_dirs.push_back(n);
    if (clean) {
      EXPECT_TRUE(own_logs.empty()) << own_logs.front();
      EXPECT_TRUE(own_dirs.empty()) << own_dirs.front();
      continue;
    }
    ASSERT_EQ(own_logs.size(), 3u) << out();
    ASSERT_EQ(own_dirs.size(), 3u) << out();
    int force_logs = 0;
    for (const std::string& n : own_dirs) {
      const fs::path d = tmp / n;
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(d))) << n;
      EXPECT_TRUE(planted_tmp.count(n.substr(0, n.rfind('.')))) << n << ": the taken name in front of the suffix";
      for (const auto& e : fs::directory_iterator(d))
        force_logs += e.path().filename().string().rfind("force.log.", 0) == 0;
    }
    EXPECT_EQ(force_logs, 6) << "every step computed in a slave's own directory";
    for (const std::string& n : own_logs) {
      const fs::path p = log / n;
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << n;
      const std::string taken = n.substr(0, n.rfind('.'));
      EXPECT_TRUE(planted_logs.count(taken)) << n;
      const std::string text = slurp(p);
      EXPECT_NE(text.find("initdir| " + (log / taken).string() + " exists: not used\n"), std::string::npos) << text;
      EXPECT_NE(text.find("initdir| this log is " + p.string() + "\n"), std::string::npos) << text;
      EXPECT_NE(text.find(" exists: this slave works in " + tmp.string() + "/TMP"), std::string::npos) << text;
    }
  }
}

// A slave that can make neither its scratch directory nor its log stops
// before its ready reply; the master's screen gives its reason on a "!!"
// line, and the run ends with steps undone (exit 1).
TEST_F(Roots, SlaveThatCannotStartSaysWhyOnTheMastersScreen) {
  QVK_REQUIRE_NUMPY();
  settings();
  const std::string h = host_name();
  const std::string file = (dir_ / "a_file").string();
  struct start_case {
    const char* name;
    std::string dcinput;  // per-node lines
    std::string says;     // the slave's words after "!!    the slave says: "
  };
  const start_case cases[] = {
      {"scratch root is a file", "TMPDIR(" + h + ") " + file + "\n",
       "cannot create directory on slave node: " + file + "/TMP"},
      {"scratch root missing", "TMPDIR(" + h + ") " + (dir_ / "gone").string() + "\n",
       "cannot create directory on slave node: " + (dir_ / "gone").string() + "/TMP"},
      {"log root is a file", "LOGDIR(" + h + ") " + file + "\n",
       "cannot open the slave log " + file + "/TMP%dclog."},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"tmp", "log", "gone", "a_file", "fort.41"}) fs::remove_all(dir_ / d);
    write(dir_ / "a_file", "not a directory\n");
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(2, c.dcinput);
    ASSERT_EQ(run_master(), 1) << out();
    const std::string o = out();
    int start_failed = 0, said = 0;
    for (const std::string& line : lines_of(o)) {
      if (line.find("!! ") != std::string::npos && line.find(" start failed  98") != std::string::npos) ++start_failed;
      if (line.find("!!    the slave says: " + c.says) != std::string::npos) ++said;
    }
    EXPECT_GE(start_failed, 2) << o;
    EXPECT_EQ(said, start_failed) << o;
    EXPECT_NE(o.find("###### 6 of 6 steps are not done"), std::string::npos) << o;
  }
}

// A scratch root on a full disk (a small tmpfs the test mounts on it in a
// mount namespace of its own, before the daemon starts; skipped where none
// can be had): the slaves make their directories there but cannot fetch
// qvk_control.  Each start failure on the master's screen gives the ready
// code and, on the slave's line, the system's reason; the run ends with
// its steps undone (exit 1).
TEST_F(Roots, AFullScratchRootIsNamedOnTheMastersScreen) {
  QVK_REQUIRE_NUMPY();
  test::small_disk disk;
  if (const std::string why = disk.mount(dir_ / "tmp", 1 << 20); !why.empty())
    GTEST_SKIP() << "no small disk can be mounted here: " << why;
  ASSERT_TRUE(disk.leave_free(0));
  settings();
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(2);
  ASSERT_EQ(run_master(), 1) << out();
  const std::string o = out();
  int start_failed = 0, said = 0;
  for (const std::string& line : lines_of(o)) {
    if (line.find("!! ") != std::string::npos && line.find(" start failed: ready code 2, expected 11 (an input not fetched)") !=
                                                      std::string::npos)
      ++start_failed;
    if (line.find("!!    the slave says: qvk_control not fetched: No space left on device (cp " + dir_.string() +
                  "/qvk_control " + (dir_ / "tmp").string() + "/TMP") != std::string::npos)
      ++said;
  }
  EXPECT_GE(start_failed, 2) << o;
  EXPECT_EQ(said, start_failed) << o;
}

}  // namespace
}  // namespace qvk::runtest
