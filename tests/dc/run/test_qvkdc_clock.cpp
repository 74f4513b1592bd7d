// The master's wall clock set a day forward or an hour back in the middle of
// a run (libfaketime on the master alone; its monotonic clock and the
// slaves' clocks stay real), with the Gaussian stand-in on water (steps 3-8
// open) and three slaves whose steps 3-5 are held meanwhile: no slave is
// taken out, every step is done (the model's), the run ends with status 0,
// and the time used is the real one, not a day more or an hour less.
#include <gtest/gtest.h>

#include <time.h>

#include <regex>
#include <string>

#include "dc/run/run_test_util.h"
#include "support/faketime.h"

namespace qvk::runtest {
namespace {

// Seconds since the epoch of the date ("Www Mmm dd hh:mm:ss yyyy", UTC) that
// begins the last line of `text` holding `what`; -1 when there is none.
long long date_of_last(const std::string& text, const std::string& what) {
  const auto at = text.rfind(what);
  if (at == std::string::npos) return -1;
  const auto start = text.rfind('\n', at);
  const std::string line = text.substr(start == std::string::npos ? 0 : start + 1, 24);
  std::tm tm{};
  if (strptime(line.c_str(), "%a %b %d %H:%M:%S %Y", &tm) == nullptr) return -1;
  return static_cast<long long>(timegm(&tm));
}

class MasterClock : public QvkdcRun {
 protected:
  // A run whose master's wall clock is set by `offset_text` (libfaketime's
  // form: "+1d", "-1h") while steps 3-5 are held; `seconds`: that offset.
  void run_with_clock_set(const std::string& offset_text, long long seconds) {
    QVK_REQUIRE_NUMPY();
    QVK_REQUIRE_FAKETIME();
    settings("hold g98 3 times=1\nhold g98 4 times=1\nhold g98 5 times=1\n");
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
    const fs::path offset = dir_ / "faketime.rc";
    write(offset, "+0\n");
    {
      test::scoped_env fake;  // the master's alone: the daemon, and so the slaves, run on the real clock
      for (const auto& [name, value] : test::faketime_env(offset)) fake.set(name, value);
      start_master();
    }
    ASSERT_TRUE(wait_for([&] {
      return !standin_event("hold", "g98", 3).empty() && !standin_event("hold", "g98", 4).empty() &&
             !standin_event("hold", "g98", 5).empty();
    })) << out();

    // The clock set while the three slaves compute.  An order read after
    // it shows the master's date moved; a second one, a pass later, that
    // the message pump has looked at the busy slaves on the new clock.
    write(dir_ / "faketime.rc.new", offset_text + "\n");
    fs::rename(dir_ / "faketime.rc.new", offset);
    for (int k = 0; k < 2; ++k) {
      write(dir_ / "DC.new", "FSYS 0\n");
      fs::rename(dir_ / "DC.new", dir_ / "DC");
      ASSERT_TRUE(wait_for([&] { return !fs::exists(dir_ / "DC"); }, 60)) << out();
    }
    const long long shown = date_of_last(out(), " readcmd: FSYS 0");
    EXPECT_NEAR(static_cast<double>(shown - static_cast<long long>(::time(nullptr))), static_cast<double>(seconds),
                300.0)
        << out();
    write(dir_ / "release", "");
    ASSERT_EQ(wait_master(), 0) << out();

    const std::string o = out();
    EXPECT_EQ(o.find("did not answer"), std::string::npos) << o;
    EXPECT_EQ(o.find("!! "), std::string::npos) << o;
    EXPECT_EQ(check(dir_ / "restart.before").out, "ok 6 6\n");
    for (int s = 3; s <= 8; ++s) EXPECT_EQ(standin_runs("g98", s), 1) << "step " << s;
    // The time used: seconds of this run (minutes on a slow machine),
    // framed by two lines of asterisks as long as itself.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o, m, std::regex("\n(\\*+)\n(\\*\\* time used in qvkdc: .*)\n(\\*+)\n"))) << o;
    EXPECT_TRUE(std::regex_match(
        m[2].str(), std::regex("\\*\\* time used in qvkdc: ( ?\\d+ minutes )?[ \\d]\\d seconds \\*\\*")))
        << m[2];
    EXPECT_EQ(m[1].length(), m[2].length());
    EXPECT_EQ(m[3].length(), m[2].length());
  }
};

TEST_F(MasterClock, SetADayForwardMidRun) { run_with_clock_set("+1d", 86400); }
TEST_F(MasterClock, SetAnHourBackMidRun) { run_with_clock_set("-1h", -3600); }

}  // namespace
}  // namespace qvk::runtest
