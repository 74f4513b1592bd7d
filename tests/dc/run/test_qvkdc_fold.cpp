// A master killed at each system call of a fold (the journal folded into a
// whole rewrite of restart) loses no result it reported.  The water of the
// model with steps 3-5 open and one slave: its restart is smaller than 64
// records of results, so every change is folded into it at once.  One whole
// run is traced with strace (the calls on restart, its journal and their
// directory); the fold of the second result (step 4) is the window from
// the call after the previous change's end (the journal opened anew) to
// the first call of the next change.  Then
// the run is repeated from the same files once per call of that window,
// killed by SIGKILL at the call (strace's signal injection, counted among
// the calls of that name on those paths, which a run makes in the same
// order every time; the calls on the temporary file of a rewrite lie
// between two of them and change nothing a reader sees).  Some 25 kills,
// each with its rerun: about a minute, the price of every instant of a
// fold being tried.  After each kill:
// - every step that the screen showed as returned (`<-`) before the kill
//   is stored in restart and its journal (step_model.py, an independent
//   reader of both, counts the stored steps);
// - the rerun ends the run normally, computes none of those steps again
//   (the stand-ins' log) and leaves no journal, kept or not.
// Then single calls made to fail (strace's error injection): the sync of a
// result's record, and the sync of the run directory after restart is
// rewritten and after the journal is begun anew.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class Fold : public QvkdcRun {
 protected:
  // The master under strace with `options`, tracing the calls on restart,
  // its journal and the run directory; its exit status.
  int traced_master(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"/usr/bin/strace", "-qq", "-P", (dir_ / "restart").string(), "-P",
                                  (dir_ / "restart.journal").string(), "-P", dir_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(qvkdc_path());
    return test::run_in(argv, dir_.string(), (dir_ / "qvkdc.out").string(), 400);
  }

  // The run's files as prepared: restart with steps 3-5 open, no journal,
  // no stand-in log, empty scratch and log folders.
  void fresh_files() {
    for (const char* d : {"tmp", "log"}) {
      fs::remove_all(dir_ / d);
      fs::create_directories(dir_ / d);
    }
    fs::remove(dir_ / "restart.journal");
    fs::remove(dir_ / "standins.log");
    fs::copy_file(dir_ / "restart.before", dir_ / "restart", fs::copy_options::overwrite_existing);
  }

  // The steps the screen shows as returned.
  std::vector<int> reported() const {
    std::vector<int> steps;
    for (const auto& l : lines_of(out())) {
      const auto p = l.find(" return  step ");
      if (l.find("<- ") != std::string::npos && p != std::string::npos)
        steps.push_back(std::stoi(l.substr(p + 14)));
    }
    return steps;
  }

  // One whole run from the prepared files, traced: its calls (the names)
  // and their lines, in order.
  void trace_run(std::vector<std::string>& calls, std::vector<std::string>& lines) {
    fresh_files();
    ASSERT_EQ(traced_master({"-o", (dir_ / "trace").string(), "-s", "80"}), 0) << out();
    calls.clear();
    lines.clear();
    for (const auto& l : lines_of(slurp(dir_ / "trace")))
      if (!l.empty() && l[0] != '-' && l[0] != '+' && l.find('(') != std::string::npos) {
        calls.push_back(l.substr(0, l.find('(')));
        lines.push_back(l);
      }
  }

  // The prepared water run: restart with steps 3-5 open, one slave; strace
  // can trace here.  False (the test skipped) where it cannot.
  bool prepared() {
    if (test::run_in({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, dir_.string(),
                     (dir_ / "strace.probe").string(), 60) != 0)
      return false;
    settings();
    EXPECT_TRUE(inputs(1.0, "3-5"));
    job_files(1, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    fresh_files();
    return true;
  }

  // Steps flagged stored in restart with its journal, every one the model's ("ok <n> ..."); -1 on a fault.
  int stored() const {
    const std::string o = output_of({test::python(), step_model(), "check", dir_.string(), "water", "--journal"},
                                    dir_ / ".stored.out")
                              .out;
    EXPECT_EQ(o.rfind("ok ", 0), 0u) << o;
    return o.rfind("ok ", 0) == 0 ? std::stoi(o.substr(3)) : -1;
  }
};

TEST_F(Fold, AMasterKilledAtEachCallOfAFoldLosesNoResultItReported) {
  QVK_REQUIRE_NUMPY();
  if (test::run_in({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, dir_.string(),
                   (dir_ / "strace.probe").string(), 60) != 0)
    GTEST_SKIP() << "strace cannot trace here: " << slurp(dir_ / "strace.probe");
  settings();
  ASSERT_TRUE(inputs(1.0, "3-5"));
  job_files(1, "UPDATE 1\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  fresh_files();
  const int before = stored();
  ASSERT_GT(before, 0);

  // One whole run, traced: its calls, in order, with what they wrote.
  ASSERT_EQ(traced_master({"-o", (dir_ / "trace").string(), "-s", "80"}), 0) << out();
  ASSERT_EQ(stored(), before + 3);
  std::vector<std::string> calls, lines;
  for (const auto& l : lines_of(slurp(dir_ / "trace")))
    if (!l.empty() && l[0] != '-' && l[0] != '+' && l.find('(') != std::string::npos) {
      calls.push_back(l.substr(0, l.find('(')));
      lines.push_back(l);
    }
  // The changes of the run (step 3 handed out, stored, step 4 handed out,
  // stored, ...) are folded into restart one by one, each ending with its
  // journal opened anew for appending: the fold of step 4's result lies
  // between the third and the fourth of those opens, the last of the window
  // is the call after it.
  std::vector<std::size_t> opens;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (calls[i] == "openat" && lines[i].find("/restart.journal\", O_WRONLY|O_APPEND") != std::string::npos)
      opens.push_back(i);
  const std::string trace = slurp(dir_ / "trace");
  ASSERT_GE(opens.size(), 5u) << trace;
  const std::size_t first = opens[2] + 1, last = opens[3] + 1;
  bool folds = false;
  for (std::size_t i = first; i < last; ++i)
    folds = folds || (calls[i].rfind("rename", 0) == 0 && lines[i].find("/restart\")") != std::string::npos);
  ASSERT_TRUE(folds) << "no rewrite of restart in the window:\n" << trace;

  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < first; ++i) ++seen[calls[i]];
  int kept_reported = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const int k = ++seen[calls[i]];
    SCOPED_TRACE("SIGKILL at " + lines[i].substr(0, 60) + " (" + calls[i] + " #" + std::to_string(k) + ")");
    fresh_files();
    ASSERT_EQ(traced_master({"-o", "/dev/null", "-e", "trace=" + calls[i], "-e",
                             "inject=" + calls[i] + ":signal=KILL:when=" + std::to_string(k)}),
              128 + SIGKILL)
        << out();
    const std::vector<int> shown = reported();
    // Steps are handed out and stored in order (one slave): the stored ones are the first.
    const int n = stored();
    EXPECT_GE(n, before + static_cast<int>(shown.size())) << out();
    for (int s : shown) EXPECT_LE(s, 2 + n - before);
    if (!shown.empty() && shown.back() == 4) ++kept_reported;

    ASSERT_EQ(run_master(), 0) << out();
    // No journal is left, none kept either: a journal of the file before a
    // rewrite (the kill between the rename of restart and the start of the
    // new journal) holds only results that stand in restart.
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_FALSE(e.path().filename().string().starts_with("restart.journal")) << e.path() << " left behind";
    EXPECT_EQ(stored(), before + 3);
    for (int s : shown) EXPECT_EQ(standin_runs("g98", s), 1) << "step " << s << " computed again";
  }
  // The kill after the fold found step 4 reported, and kept.
  EXPECT_GE(kept_reported, 1);
}

// The record of step 3's result cannot be synced (fdatasync fails), and
// the rewrite of restart that takes the result instead fails too (its
// rename): the result is shown as not stored, never as returned (`<-`),
// and it is in neither file; the rerun computes it again.  A record is
// shown as returned only after its sync.
TEST_F(Fold, AResultWhoseRecordCannotBeSyncedIsNotShownAsReturned) {
  QVK_REQUIRE_NUMPY();
  if (!prepared()) GTEST_SKIP() << "strace cannot trace here: " << slurp(dir_ / "strace.probe");
  const int before = stored();
  ASSERT_GT(before, 0);
  std::vector<std::string> calls, lines;
  trace_run(calls, lines);
  // The first record synced is step 3's result (its hand-out, the run's
  // first change, rewrote restart); the rename of the rewrite behind it,
  // counted among the calls of its name.
  const auto sync = std::find(calls.begin(), calls.end(), "fdatasync");
  ASSERT_NE(sync, calls.end()) << "no record of the journal is synced:\n" << slurp(dir_ / "trace");
  std::size_t rename = 0;
  for (std::size_t i = static_cast<std::size_t>(sync - calls.begin()); i < calls.size() && rename == 0; ++i)
    if (calls[i].rfind("rename", 0) == 0 && lines[i].find("/restart\")") != std::string::npos) rename = i;
  ASSERT_GT(rename, 0u) << slurp(dir_ / "trace");
  const std::string name = calls[rename];
  const auto k = std::count(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(rename) + 1, name);

  fresh_files();
  EXPECT_EQ(traced_master({"-o", "/dev/null", "-e", "trace=fdatasync," + name, "-e",
                           "inject=fdatasync:error=EIO:when=1", "-e",
                           "inject=" + name + ":error=EIO:when=" + std::to_string(k) + "+"}),
            1)
      << out();
  EXPECT_TRUE(reported().empty()) << out();
  EXPECT_NE(out().find(" result  step   3 not stored\n"), std::string::npos) << out();
  EXPECT_EQ(stored(), before);

  ASSERT_EQ(run_master(), 0) << out();
  EXPECT_EQ(stored(), before + 3);
  EXPECT_EQ(standin_runs("g98", 3), 2);
}

// The run directory cannot be synced (fsync on it fails) once: after
// restart is rewritten at the first change, or after the journal is begun
// anew behind step 3's result; or it cannot be opened for that sync (no
// descriptor left).  Either way the master ends at once with its message,
// as when restart cannot be renamed, and shows no result as returned; what
// restart and its journal hold is the model's, and the rerun finishes the
// run without computing a step twice.
TEST_F(Fold, AFailedSyncOfTheRunDirectoryEndsTheMaster) {
  QVK_REQUIRE_NUMPY();
  if (!prepared()) GTEST_SKIP() << "strace cannot trace here: " << slurp(dir_ / "strace.probe");
  const int before = stored();
  std::vector<std::string> calls, lines;
  trace_run(calls, lines);
  // Each rewrite renames its file into place, opens the directory and
  // syncs it: the count of the call `call` (fsync, or the openat of the
  // directory) behind the nth rename onto `target`.
  auto after_rename = [&](const std::string& target, int nth, const std::string& call) {
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind("rename", 0) == 0 && lines[i].find("/" + target + "\")") != std::string::npos &&
          ++seen == nth) {
        auto f = calls.begin() + static_cast<std::ptrdiff_t>(i);
        while (f != calls.end() &&
               (*f != call || (call == "openat" && lines[static_cast<std::size_t>(f - calls.begin())].find(
                                                       "O_DIRECTORY") == std::string::npos)))
          ++f;
        return f == calls.end() ? 0L : static_cast<long>(std::count(calls.begin(), f + 1, call));
      }
    return 0L;
  };
  struct sync_case {
    const char* name;
    const char* call;   // the call made to fail
    long when;          // its count
    const char* error;  // with this error
    const char* said;   // the master's line
    int stored;         // results stored when it ends
  };
  const std::vector<sync_case> cases = {
      {"after restart is rewritten", "fsync", after_rename("restart", 1, "fsync"), "EIO",
       " wrestart| cannot write the restart file ", 0},
      {"after the journal is begun anew", "fsync", after_rename("restart.journal", 2, "fsync"), "EIO",
       " wrestart| cannot sync the directory of the restart journal ", 1},
      {"the directory not opened for its sync after the journal is begun anew", "openat",
       after_rename("restart.journal", 2, "openat"), "EMFILE",
       " wrestart| cannot sync the directory of the restart journal ", 1},
  };
  for (const sync_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.when, 0) << slurp(dir_ / "trace");
    fresh_files();
    EXPECT_EQ(traced_master({"-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
                             std::string("inject=") + c.call + ":error=" + c.error + ":when=" + std::to_string(c.when)}),
              1)
        << out();
    EXPECT_NE(out().find(c.said), std::string::npos) << out();
    EXPECT_NE(out().find(std::string(": ") + std::strerror(std::string(c.error) == "EIO" ? EIO : EMFILE) + "\n"),
              std::string::npos)
        << out();
    EXPECT_TRUE(reported().empty()) << out();
    EXPECT_EQ(stored(), before + c.stored);

    ASSERT_EQ(run_master(), 0) << out();
    EXPECT_EQ(stored(), before + 3);
    EXPECT_EQ(standin_runs("g98", 3), 1);  // handed out only once it was recorded; stored once computed
  }
}

}  // namespace
}  // namespace qvk::runtest
