// The Turbomole control file reader: the data groups it takes, the
// calculation type that follows from them, and its fatal paths.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "control_test_util.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk::ctltest {
namespace {

using TurbomoleControl = ControlDir;

tm_ctrl_rec read_tm(const std::string& text) {
  std::ofstream("control", std::ios::binary) << text;
  tm_ctrl_rec tm;
  init_tm_ctrl(tm);
  CaptureCout quiet;
  read_tm_ctrl(tm);
  return tm;
}

TEST_F(TurbomoleControl, HandWrittenExcitedStateControl) {
  const tm_ctrl_rec tm = read_tm(data_file("tm_control"));
  EXPECT_EQ(tm.symmetry, "d3h");
  EXPECT_EQ(tm.coordfile, "geo/coord.xyz");
  EXPECT_EQ(tm.scfconv, 7);  // the $scfconv 9 after $end is never read
  EXPECT_DOUBLE_EQ(tm.scftol, 1.0e-14);
  EXPECT_EQ(tm.rpaconv, 6);
  EXPECT_EQ(tm.dynfreq, (std::vector<double>{0.0773571, 0.0856}));
  EXPECT_EQ(tm.soes, 3);
  EXPECT_EQ(tm.exopt, 2);
  EXPECT_EQ(tm.exspin, 3);
  EXPECT_EQ(tm.extype, "rpa");
  EXPECT_EQ(tm.calcno, 6);  // excited states with $ridft
}

TEST_F(TurbomoleControl, CalculationTypeFromTheDataGroups) {
  struct calc_case {
    const char* groups;
    int calcno;
  };
  const std::vector<calc_case> cases = {
      {"", 1},
      {"$ridft\n", 2},
      {"$cbas    file=auxbasis\n", 3},
      {"$traloop 1\n", 4},
      {"$soes\n a1 2\n", 5},
      {"$ridft\n$soes\n a1 3\n", 6},
      {"$ricc2\n", 7},
      {"$ricc2\n$cbas    file=auxbasis\n", 7},
      {"$cbas    file=auxbasis\n$ricc2\n", 7},
      {"$ricc2\n$ridft\n", 2},
      {"$soes\n a1 2\n$ricc2\n", 5},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(read_tm(std::string("$title\n") + tc.groups + "$end\n").calcno, tc.calcno) << tc.groups;
  }
}

TEST_F(TurbomoleControl, SmallGroups) {
  struct group_case {
    const char* text;
    std::string symmetry, extype, coordfile;
    int exspin;
  };
  const std::vector<group_case> cases = {
      {"$symmetry c1\n", "c1", "rpa", "coord", 1},
      {"$scfinstab ciss\n", "c1", "cis", "coord", 1},
      {"$scfinstab cist\n", "c1", "cis", "coord", 3},
      {"$scfinstab rpas\n", "c1", "rpa", "coord", 1},
      {"$coord    file=coord\n", "c1", "rpa", "coord", 1},
      // "file=" names one word (up to a blank or a tab), in front of "natoms=" or behind it.
      {"$coord file=/scr/x/coord  natoms=3  \n", "c1", "rpa", "/scr/x/coord", 1},
      {"$coord\tnatoms=3\tfile=/scr/x/coord\n", "c1", "rpa", "/scr/x/coord", 1},
  };
  for (const auto& tc : cases) {
    const tm_ctrl_rec tm = read_tm(std::string(tc.text) + "$end\n");
    EXPECT_EQ(tm.symmetry, tc.symmetry) << tc.text;
    EXPECT_EQ(tm.extype, tc.extype) << tc.text;
    EXPECT_EQ(tm.exspin, tc.exspin) << tc.text;
    EXPECT_EQ(tm.coordfile, tc.coordfile) << tc.text;
  }
  // Untouched groups keep the defaults; a frequency line is not a group.
  // ("/" ends the list of frequencies.)
  const tm_ctrl_rec tm = read_tm("$scfinstab dynpol a.u.\n 0.05 / $ricc2\n$end\n");
  EXPECT_EQ(tm.dynfreq, std::vector<double>{0.05});
  EXPECT_EQ(tm.calcno, 1);
  EXPECT_EQ(tm.scfconv, -1);
  EXPECT_EQ(tm.rpaconv, 5);
}

TEST_F(TurbomoleControl, FatalPaths) {
  struct fatal_case {
    const char* text;  // nullptr: no file
    const char* message;
  };
  const std::vector<fatal_case> cases = {
      {nullptr, "Cannot find file: control"},
      {"$symmetry c1\n", "without a \\$end line"},
      {"$scftol  none\n$end\n", "\\$scftol"},
      {"$soes\n", "after \\$soes"},
  };
  const auto read = [] {
    to_stderr();
    tm_ctrl_rec tm;
    init_tm_ctrl(tm);
    read_tm_ctrl(tm);
  };
  for (const auto& tc : cases) {
    std::error_code ec;
    fs::remove("control", ec);
    if (tc.text) write("control", tc.text);
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), tc.message) << (tc.text ? tc.text : "no file");
    if (!tc.text) {
      EXPECT_FALSE(fs::exists("control"));  // reading never creates the file
    }
  }
}

TEST(TurbomoleControlPrint, Summary) {
  tm_ctrl_rec tm;
  init_tm_ctrl(tm);
  tm.calcno = 7;
  tm.ramanew = 2;
  std::ostringstream os;
  print_tm_ctrl(tm, &os);
  EXPECT_EQ(os.str(),
            "\n s-vorlap essentials from turbomole control file:\n"
            " calc. type # =   7\n"
            " # Raman ex.w.=   2\n"
            "  # VROA ex.w.=   0\n"  // a 15-character text right-aligned in A16
            " scfconv      =  -1\n"
            " symmetry     = c1 \n"
            " coord file   = coord\n");
}

}  // namespace
}  // namespace qvk::ctltest
