// Program and calculation tables, the run-time split and text, the clock and
// the citation request.  Times are split by hand (a year is 31556952 s).
#include <gtest/gtest.h>

#include <chrono>

#include <climits>
#include <ctime>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/qvk_tools.h"
#include "foundation/secs.h"

namespace {

// prog_type is expected to map program numbers 1 to 5, in that order, onto the names in this
// array, hence the p - 1 index.
TEST(ProgramTables, Names) {
  const char* progs[] = {"TURBOMOLE", "DALTON", "GAUSSIAN", "ADF", "MOLPRO"};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(qvk::prog_type(p), progs[p - 1]);

  // The expected names are compared exactly, so the leading blank in " SCF" and " MCSCF" is part
  // of what calc_type must return.
  struct { int p, c; const char* name; } calcs[] = {
      {1, 1, "DSCF"},  {1, 2, "RIDFT"}, {1, 3, "RIMP2"}, {1, 4, "MPGRAD"},   {1, 5, "EGRAD"},
      {1, 6, "EGRAD/RI"}, {1, 7, "RICC2"}, {2, 1, "HF"}, {2, 2, "MP2"},      {2, 3, "CC2"},
      {2, 4, "CCS"},   {2, 5, "CCSD"},  {2, 6, "MCSCF"}, {2, 7, "SCF/TDHF"}, {2, 8, "MP2/SOPPA"},
      {2, 9, "DFT"},   {3, 1, "g98"},   {3, 2, "g03"},   {4, 1, " SCF"},     {4, 2, "QM/MM"},
      {5, 1, " MCSCF"},
  };
  for (const auto& c : calcs) EXPECT_EQ(qvk::calc_type(c.p, c.c), c.name) << c.p << "," << c.c;
}

TEST(ProgramTables, Capabilities) {
  // These sets list the only pairs for which ramanpos and vroapos may be true; every vroa pair is
  // also a raman pair, while a listed calculation such as (1, 3) is not in either set.
  const std::set<std::pair<int, int>> raman = {{1, 1}, {1, 2}, {2, 1}, {2, 3}, {2, 4}, {2, 5}, {2, 6},
                                               {2, 7}, {2, 8}, {2, 9}, {3, 1}, {3, 2}, {4, 1}};
  const std::set<std::pair<int, int>> vroa = {{2, 1}, {2, 6}, {2, 9}};
  // The sweep covers negative numbers, zero and numbers past the end of each table, so a pair
  // found outside the sets must give false.
  for (int p = -1; p <= 22; ++p) {
    for (int c = -1; c <= 12; ++c) {
      EXPECT_EQ(qvk::ramanpos(p, c), raman.count({p, c}) == 1) << p << "," << c;
      EXPECT_EQ(qvk::vroapos(p, c), vroa.count({p, c}) == 1) << p << "," << c;
    }
  }
  // Far-out values, including INT_MIN and INT_MAX, are checked apart from the sweep.
  EXPECT_FALSE(qvk::ramanpos(1, 1001));
  EXPECT_FALSE(qvk::ramanpos(21, 1));
  EXPECT_FALSE(qvk::vroapos(INT_MIN, INT_MAX));
}

// Standard output goes to standard error in the child so the box can be matched.
TEST(ProgramTablesDeathTest, UnknownNumbersAreFatal) {
  // The asterisks are escaped because the box prints them literally; " +" matches the run of
  // blanks before them.
  const char* box = "ERROR!!! in module calc_type +\\*\\*\\* *\n \\*\\*\\* unknown calculation type";
  // Each pair lies just outside a table: (3, 3) is past the two for program 3, (1, 8) past the
  // seven for program 1, (1, 0) below the first, and (0, 1) and (6, 1) name no program.
  for (auto [p, c] : {std::pair{3, 3}, {1, 8}, {5, 2}, {1, 0}, {1, 11}, {0, 1}, {6, 1}}) {
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          qvk::calc_type(p, c);
        },
        ::testing::ExitedWithCode(1), box)
        << p << "," << c;
  }
  for (int p : {0, 6, -1}) {
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          qvk::prog_type(p);
        },
        ::testing::ExitedWithCode(1), "ERROR!!! in module prog_type.*unknown calculation type")
        << p;
  }
}

TEST(RunTime, SplitAndText) {
  // Worked by hand: 31556951 is 52 weeks (31449600), 1 day (86400), leaving 20951 = 5 h (18000) +
  // 49 min (2940) + 11 s; INT_MAX gives 68 years and 1610911 s left over.
  struct { int sec, y, w, d, h, m, s; const char* text; } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, " 0 seconds"},
      {59, 0, 0, 0, 0, 0, 59, "59 seconds"},
      {60, 0, 0, 0, 0, 1, 0, " 1 minutes  0 seconds"},
      {3725, 0, 0, 0, 1, 2, 5, " 1 hours  2 minutes  5 seconds"},
      {86399, 0, 0, 0, 23, 59, 59, "23 hours 59 minutes 59 seconds"},
      {86400, 0, 0, 1, 0, 0, 0, " 1 days  0 hours  0 minutes  0 seconds"},
      {604800, 0, 1, 0, 0, 0, 0, " 1 weeks  0 days  0 hours  0 minutes  0 seconds"},
      {31556951, 0, 52, 1, 5, 49, 11, "52 weeks  1 days  5 hours 49 minutes 11 seconds"},
      {31556952, 1, 0, 0, 0, 0, 0, "     1 years  0 weeks  0 days  0 hours  0 minutes  0 seconds"},
      {31556952 + 604800 + 86400 + 3600 + 60 + 1, 1, 1, 1, 1, 1, 1,
       "     1 years  1 weeks  1 days  1 hours  1 minutes  1 seconds"},
      {INT_MAX, 68, 2, 4, 15, 28, 31, "    68 years  2 weeks  4 days 15 hours 28 minutes 31 seconds"},
  };
  for (const auto& c : cases) {
    // The -9 start values make any output that sec2hms leaves unset fail its check.
    int y = -9, w = -9, d = -9, h = -9, m = -9, s = -9;
    qvk::sec2hms(c.sec, y, w, d, h, m, s);
    EXPECT_EQ(y, c.y) << c.sec;
    EXPECT_EQ(w, c.w) << c.sec;
    EXPECT_EQ(d, c.d) << c.sec;
    EXPECT_EQ(h, c.h) << c.sec;
    EXPECT_EQ(m, c.m) << c.sec;
    EXPECT_EQ(s, c.s) << c.sec;
    EXPECT_EQ(qvk::ptime(c.sec), c.text) << c.sec;
  }
}

TEST(RunTime, ClockInSecondsSinceTheEpoch) {
  // Bracketed by the same clock: time() reads a coarser clock that can lag
  // the precise one by a tick across a second boundary.
  using namespace std::chrono;
  // A second is read just before and just after, so qvk::secs() must fall between the two
  // readings.
  const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t t = qvk::secs();
  const auto after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
}

TEST(Citation, SixLines) {
  std::ostringstream os;
  qvk::qvk_cite_as(os);
  EXPECT_EQ(os.str(),
            "\n"
            " cite this work as: \n"
            "\n"
            "  QVK, a program package for numerical frequency analyses,\n"
            "  version 4.0, the QVK developers, 2026.\n"
            "\n");
}

}  // namespace
