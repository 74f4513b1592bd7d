// qvkdc's reader of qvk_control: the keys of a run, the frequency line after
// $ramanew and $vroaew, whole-key matching, the fatal faults, and the
// normal modes of $nummodes.  Expected values are written by hand from the
// file layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "dc/dc_control.h"
#include "dc/dc_state.h"
#include "dc/master/master_nodes.h"
#include "dc/dc_test_util.h"
#include "support/memory_cap.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;
using qvk::test::to_stderr;
using qvk::test::unit_capture;

class ControlReader : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    flags.logunit = 41;
    ints.nder = 2;  // the main program's preset
  }
  rsflags_rec read(const std::string& text) {
    write("qvk_control", "$qvk_control\n" + text + "$end\n");
    ints.nder = 2;
    iniparam();
    return rscontrol("qvk_control");
  }
  unit_capture log_{41};
};

TEST_F(ControlReader, KeysOfARun) {
  struct reader_case {
    const char* text;
    int ipol;
    std::vector<double> omeg;  // the first values of omeg
    int nder;
    double cstep;
  };
  const std::vector<reader_case> cases = {
      // as qvkdefine writes a run without Raman and optical activity
      {"$ramanew          0\n$vroaew          0\n$total electronic energy   -76.0\n", 0, {0.0}, 2, 0.01},
      // a static Raman run whose next line is a key: that key is read
      {"$ramanew          1\n$cstep        0.020\n", 1, {0.0}, 2, 0.02},
      {"$vroaew          1\n     0.0D0\n$numderiv      2\n", 1001, {0.0}, 4, 0.01},
      {"$vroaew          3\n      0.07730000      0.08560000      0.1D0\n", 1003, {0.0773, 0.0856, 0.1}, 2, 0.01},
      {"$ramanew          2\n   0.07730000 8.56E-02\n$numderiv      3\n", 2, {0.0773, 0.0856}, 6, 0.01},
      // $vroaew 0 read as a key: no optical activity
      {"$vroaew          0\n$cstep 0.03\n", 0, {0.0}, 2, 0.03},
      // the step length at full precision
      {"$cstep    0.0123456789012\n", 0, {0.0}, 2, 0.0123456789012},
      {"$numderiv      1\n$cstep 5.0D-3\n", 0, {0.0}, 2, 0.005},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.text);
    read(c.text);
    EXPECT_EQ(ints.ipol, c.ipol);
    for (std::size_t f = 0; f < c.omeg.size(); ++f) EXPECT_EQ(rname.omeg[f], c.omeg[f]);
    EXPECT_EQ(ints.nder, c.nder);
    EXPECT_EQ(rname.cstep, c.cstep);
  }
}

TEST_F(ControlReader, ProgramSwitchesAndWholeKeys) {
  const rsflags_rec sw = read(
      "$progno         3\n$calcno         2\n$tempdirclean\n$parallel on\n$lastqmatom   7\n$restadf   1\n$para\n"
      "$qvkfastest\n");
  EXPECT_EQ(ints.progno, 3);
  EXPECT_EQ(ints.calcno, 2);
  EXPECT_EQ(sw.tempdirclean, 1);
  EXPECT_EQ(sw.logdirclean, 0);
  EXPECT_FALSE(sw.qvkfast);  // $qvkfastest is not $qvkfast
  EXPECT_EQ(ints.lastqmatom, 7);
  EXPECT_EQ(ints.restadf, 1);
  EXPECT_EQ(chars.restadfname, "$para");  // the line after $restadf, whole
  EXPECT_EQ(ints.para, 0);                // $parallel is no $para; the $para line was the file name
  EXPECT_NE(log_.text().find(" ** found progno key, progno =            3\n"), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find(" reading <qvkcontrol> from |qvk_control|\n"), std::string::npos) << log_.text();

  const rsflags_rec sw2 = read("$qvkfast\n$logdirclean\n$para\n");
  EXPECT_TRUE(sw2.qvkfast);
  EXPECT_EQ(sw2.logdirclean, 1);
  EXPECT_EQ(sw2.tempdirclean, 0);
  EXPECT_EQ(ints.para, 1);
  EXPECT_EQ(ints.progno, 1);  // defaults
  EXPECT_EQ(ints.calcno, 1);
}

TEST_F(ControlReader, MissingFileGivesDefaultsUnlessRequired) {
  ints.ipol = 7;
  rname.cstep = 0.5;
  rscontrol("no_such_file");
  EXPECT_EQ(ints.ipol, 0);
  EXPECT_EQ(rname.cstep, 0.01);
  EXPECT_FALSE(std::filesystem::exists("no_such_file"));  // reading creates nothing
  EXPECT_EXIT((to_stderr(), rscontrol("no_such_file", true)), ::testing::ExitedWithCode(1),
              "#rscontrol# cannot open file no_such_file\n(.|\n)*\\| qvk_control missing");
}

TEST_F(ControlReader, UnreadableValuesEndTheProcess) {
  // The reason names the line; the error exit follows with the same reason
  // (its line on standard error).
  const std::pair<std::string, std::string> bad[] = {
      {"$ramanew         11\n", "line 2: more than 10 frequencies after \\$ramanew"},
      // a key where the frequency line belongs
      {"$vroaew          2\n$end\n", "line 3: the frequency line after \\$vroaew is missing\n +\\| \\$end"},
      {"$ramanew          2\n   0.0773\n", "line 3: fewer than 2 frequencies after \\$ramanew"},
      {"$ramanew          1\n", "line 2: the frequency line after \\$ramanew is missing"},  // the file ends first
      {"$cstep    abc\n", "line 2: no value after \\$cstep"},
      {"$cstep   -0.01\n", "line 2: the step length is not positive"},
      {"$numderiv      4\n", "line 2: \\$numderiv must be 1, 2 or 3"},  // no formula of 9 points
      {"$progno\n", "line 2: no value after \\$progno"},                 // no value at all
      // A program or calculation type the tables do not have; a number too
      // large for its field named as such.
      {"$progno         9\n$end\n", "line 2: \\$progno 9 is outside 1 to 5"},
      {"$calcno        99\n$progno         3\n$end\n",
       "line 2: \\$calcno 99 is no calculation type of GAUSSIAN \\(1 to 2\\)"},
      {"$calcno         8\n$end\n", "line 2: \\$calcno 8 is no calculation type of TURBOMOLE \\(1 to 7\\)"},
      {"$calcno         0\n$end\n", "line 2: \\$calcno 0 is no calculation type of TURBOMOLE \\(1 to 7\\)"},
      {"$calcno 99999999999\n$end\n", "line 2: the number after \\$calcno is too large for its field"},
  };
  for (const auto& [text, reason] : bad) {
    SCOPED_TRACE(text);
    write("qvk_control", "$qvk_control\n" + text);
    EXPECT_EXIT((to_stderr(), rscontrol("qvk_control")), ::testing::ExitedWithCode(1),
                "rscontrol\\| qvk_control, " + reason + "(.|\n)*errex\\| .*\n +\\| qvk_control, " +
                    reason.substr(0, reason.find('\n')) + "\n");
  }
}

TEST_F(ControlReader, NormalModes) {
  ints.natoms = 3;
  write("qvk_control",
        "$qvk_control\n$nummodes   2\n"
        " 1595.12345    0.00000    0.00000    0.07000\n"
        "               0.00000    0.42000   -0.55000\n"
        "               0.00000   -0.42000   -0.55000\n"
        " 3657.00000    0.00000    0.00000   -0.05000\n"
        "               0.00000    0.57000    0.41000\n"
        "               0.00000   -0.57000    0.41000\n"
        "$disptype    1\n$end\n");
  normmode_rec nm = rscontrol2("qvk_control");
  EXPECT_EQ(nm.nmodes, 2);
  EXPECT_EQ(nm.nmrun, 1);
  EXPECT_EQ(nm.freq, (std::vector<double>{1595.12345, 3657.0}));
  EXPECT_EQ(nm.vec(1, 3), 0.07);
  EXPECT_EQ(nm.vec(1, 5), 0.42);
  EXPECT_EQ(nm.vec(1, 9), -0.55);
  EXPECT_EQ(nm.vec(2, 8), -0.57);

  write("qvk_control", "$qvk_control\n$nummodes   0\n$end\n");
  nm = rscontrol2("qvk_control");
  EXPECT_EQ(nm.nmodes, 0);
  EXPECT_EQ(nm.nmrun, 0);

  // A file that ends inside a block keeps what was read.
  write("qvk_control", "$nummodes   2\n 100.0 1.0 2.0 3.0\n  4.0 5.0 6.0\n");
  nm = rscontrol2("qvk_control");
  EXPECT_EQ(nm.nmodes, 2);
  EXPECT_EQ(nm.vec(1, 6), 6.0);

  write("qvk_control", "$nummodes 501\n");
  EXPECT_EXIT((to_stderr(), rscontrol2("qvk_control")), ::testing::ExitedWithCode(1),
              "qvk_control, line 1: the mode count must lie within 0 and 500(.|\n)*errex\\| .*\n +\\| qvk_control, line 1: "
              "the mode count must lie within 0 and 500\n");
  write("qvk_control", "$nummodes   1\n 100.0 1.0 x 3.0\n  4.0 5.0 6.0\n  4.0 5.0 6.0\n");
  EXPECT_EXIT((to_stderr(), rscontrol2("qvk_control")), ::testing::ExitedWithCode(1),
              "qvk_control, line 2: a mode value does not read\n +\\|  100\\.0 1\\.0 x 3\\.0\n");
  ints.natoms = 501;
  write("qvk_control", "$nummodes   1\n");
  EXPECT_EXIT((to_stderr(), rscontrol2("qvk_control")), ::testing::ExitedWithCode(1),
              "qvk_control, line 1: a normal-mode run holds at most 500 atoms");
}

// qvkdefine refuses what qvkdc would refuse at its start: more normal modes
// or atoms of a normal-mode run than qvkdc holds, a process count above its
// limit.  Both programs must use the same limits.
TEST(ControlReaderLimits, QvkdefineKnowsTheLimitsOfQvkdc) {
  EXPECT_EQ(qvk::max_dc_modes, mxmodes);
  EXPECT_EQ(qvk::max_dc_mode_atoms, mxmatoms);
  EXPECT_EQ(qvk::max_dc_processes, max_tasks);
}

// The mode count sizes the normal-mode table: a count beyond its 500 modes,
// or a run beyond its 500 atoms, is refused with the file and the line of
// the count, before the table is made; the largest count is taken.
TEST_F(ControlReader, NormalModeCountsBeyondTheTable) {
  struct row {
    std::string text;
    int natoms;
    const char* message;
  };
  const row rows[] = {
      {"$nummodes 99999999999999999999\n", 3, "qvk_control, line 2: no count after \\$nummodes"},
      {"$nummodes 501\n", 3, "qvk_control, line 2: the mode count must lie within 0 and 500"},
      {"$nummodes   1\n", 501, "qvk_control, line 2: a normal-mode run holds at most 500 atoms"},
      {"$nummodes   1\n 100.0 1.0 x 3.0\n", 1, "qvk_control, line 3: a mode value does not read"},
  };
  for (const row& r : rows) {
    write("qvk_control", "$qvk_control\n" + r.text + "$end\n");
    ints.natoms = r.natoms;
    EXPECT_EXIT(
        {
          qvk::test::to_stderr();
          qvk::test::cap_memory();
          rscontrol2("qvk_control");
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.text;
  }
  // 500 modes of 500 atoms: the whole table, filled as far as the file goes.
  ints.natoms = 500;
  write("qvk_control", "$qvk_control\n$nummodes 500\n 100.0 1.0 2.0 3.0\n");
  const normmode_rec nm = rscontrol2("qvk_control");
  EXPECT_EQ(nm.nmodes, 500);
  EXPECT_EQ(nm.vec.extent(1), 500);
  EXPECT_EQ(nm.vec.extent(2), 1500);
  EXPECT_EQ(nm.vec(1, 3), 3.0);
}

// The faults of the run settings name the line as well.
TEST_F(ControlReader, FaultsNameTheLine) {
  const std::pair<std::string, const char*> rows[] = {
      {"$ramanew         11\n", "qvk_control, line 2: more than 10 frequencies after \\$ramanew"},
      {"$title\n$cstep   -0.01\n", "qvk_control, line 3: the step length is not positive"},
      {"$numderiv      4\n", "qvk_control, line 2: \\$numderiv must be 1, 2 or 3"},
  };
  for (const auto& [text, message] : rows) {
    write("qvk_control", "$qvk_control\n" + text);
    EXPECT_EXIT(
        {
          qvk::test::to_stderr();
          rscontrol("qvk_control");
        },
        ::testing::ExitedWithCode(1), message)
        << text;
  }
}

}  // namespace
