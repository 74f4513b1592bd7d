// The journal beside restart in whole runs.  Benzene at seven points: 216
// steps, the fixture's restart with steps 1-8 open and the other 208 stored,
// so the file is large beside the record of one result and the results of
// the first steps stay in the journal.  One slave; the stand-in holds the
// program of step 3 at its start, when the results of steps 1 and 2 are
// stored and in the journal only (the restart file read alone, by the
// independent reader, lacks them).  Then the master ends:
// - killed outright (SIGKILL): restart and its journal stay; qvk reads both
//   (its report counts steps 1 and 2 done); the journal is cut inside the
//   record of step 2, as a master killed while it wrote it leaves it; the
//   rerun applies the journal up to that record: step 1 is not computed
//   again, step 2 is;
// - by SIGTERM, and through its error exit (the daemon killed): restart is
//   rewritten whole with steps 1 and 2 and no journal is left.
// Every rerun ends the run normally, with no journal left, every step the
// model's (tests/dc/tools/step_model.py, an independent reader of the
// restart file and its journal).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

struct end_case {
  const char* name;
  char how;  // 'k' SIGKILL of the master, 't' SIGTERM, 'd' the daemon killed
};

void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

class Journal : public QvkdcRun, public ::testing::WithParamInterface<end_case> {
 protected:
  void prepare() {
    write(dir_ / "settings", "molecule benzene\nlog " + (dir_ / "standins.log").string() + "\nhold g98 3 times=1\n");
    ASSERT_TRUE(daemon_.start());
    ASSERT_EQ(output_of({test::python(), step_model(), "inputs", dir_.string(), "benzene", "1.0", "1-8", "3"},
                        dir_ / ".inputs.out")
                  .status,
              0)
        << slurp(dir_ / ".inputs.out");
    job_files(1, "UPDATE 1\n");
  }

  // step_model.py check of the run's restart file, alone or with its journal: "ok <steps> ...".
  std::string stored(bool with_journal) const {
    std::vector<std::string> argv{test::python(), step_model(), "check", dir_.string(), "benzene"};
    if (with_journal) argv.push_back("--journal");
    const std::string o = output_of(argv, dir_ / ".stored.out").out;
    return o.rfind("ok ", 0) == 0 ? o.substr(0, o.find(' ', 3) + 1) : o;
  }

  // The journal cut in the middle of the record of a stored step `step`
  // (records: a line "@ <n> <h>" and n bytes; a stored step's begins "S <step>\n").
  void cut_in_stored(int step) {
    const fs::path j = dir_ / "restart.journal";
    const std::string text = slurp(j);
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t nl = text.find('\n', pos);
      ASSERT_NE(nl, std::string::npos);
      const std::size_t n = std::strtoul(text.c_str() + pos + 2, nullptr, 10);
      if (text.compare(nl + 1, 3 + std::to_string(step).size(), "S " + std::to_string(step) + "\n") == 0) {
        ASSERT_EQ(truncate(j.c_str(), static_cast<off_t>(nl + 1 + n / 2)), 0);
        return;
      }
      pos = nl + 1 + n;
    }
    FAIL() << "no record of step " << step << " in the journal";
  }
};

TEST_P(Journal, ResultsStoredInTheJournalSurviveEveryEndOfTheMaster) {
  QVK_REQUIRE_NUMPY();
  const end_case& c = GetParam();
  prepare();
  start_master();
  ASSERT_TRUE(wait_for([&] { return !standin_event("hold", "g98", 3).empty() || !test::process_alive(master_); }))
      << out();
  ASSERT_TRUE(test::process_alive(master_)) << out();
  const std::string o = out();
  EXPECT_NE(o.find(" return  step   1\n"), std::string::npos) << o;
  EXPECT_NE(o.find(" return  step   2\n"), std::string::npos) << o;
  // The results of steps 1 and 2 are in the journal only.
  ASSERT_EQ(stored(false), "ok 208 ");
  ASSERT_EQ(stored(true), "ok 210 ");

  switch (c.how) {
    case 'k':
      ASSERT_EQ(kill(master_, SIGKILL), 0);
      ASSERT_EQ(wait_master(), 128 + SIGKILL);
      break;
    case 't':
      ASSERT_EQ(kill(master_, SIGTERM), 0);
      ASSERT_EQ(wait_master(), 1) << out();
      break;
    default:
      ASSERT_EQ(kill(daemon_.pid(), SIGKILL), 0);
      ASSERT_EQ(wait_master(), 1) << out();
      EXPECT_NE(out().find("| the PVM daemon has ended\n"), std::string::npos) << out();
      daemon_.stop();
      ASSERT_TRUE(daemon_.start());
  }

  if (c.how == 'k') {
    // qvk reads restart and its journal: steps 1 and 2 count as done (210 of 216).
    const program_output q = output_of({std::string(QVK_BINARY_DIR) + "/qvk"}, dir_ / ".qvk.out");
    EXPECT_EQ(q.status, 1) << q.out;
    const std::string report = slurp(dir_ / "qvk.out");
    EXPECT_NE(report.find("\n   97.22 % of all calculations have been done yet\n"), std::string::npos) << report;
    EXPECT_NE(report.find("   journal                   : restart.journal: 4 changes applied to restart\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Some calculations are not finished."), std::string::npos) << report;
    cut_in_stored(2);
    EXPECT_EQ(stored(true), "ok 209 ");
  } else {
    // Stopped: restart whole, no journal.
    EXPECT_FALSE(fs::exists(dir_ / "restart.journal")) << out();
    EXPECT_EQ(stored(false), "ok 210 ");
  }

  // The rerun: step 1 is not computed again; step 2 only where the cut journal lost it.
  write(dir_ / "release", "");
  ASSERT_EQ(run_master(), 0) << out();
  EXPECT_FALSE(fs::exists(dir_ / "restart.journal"));
  EXPECT_EQ(stored(false), "ok 216 ");
  EXPECT_EQ(standin_runs("g98", 1), 1);
  EXPECT_EQ(standin_runs("g98", 2), c.how == 'k' ? 2 : 1);
  EXPECT_EQ(standin_runs("g98", 8), 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, Journal,
                         ::testing::Values(end_case{"Sigkill", 'k'}, end_case{"Sigterm", 't'},
                                           end_case{"DaemonKilled", 'd'}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvk::runtest
