// The integer keys of qvk_control that all three programs read ($progno,
// $calcno, $ramanew, $vroaew, $numderiv, $lastqmatom): the reader of qvk
// and qvkdefine (read_control) and qvkdc's own (rscontrol) take the same
// value from a line, or both refuse it naming the key and the line.  Values
// and verdicts are written by hand from the rule: blanks, an optional "=",
// an optional sign and digits, nothing else.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "dc/dc_control.h"
#include "dc/dc_state.h"
#include "dc/dc_test_util.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

using qvk::test::to_stderr;

// The settings of a Gaussian run (no Turbomole control file to read), with
// the line under test on line 7.
const std::string head = "$qvk_control\n$progno 3\n$calcno 1\n$symmetry c1\n$cstep 0.01\n$numderiv 1\n";

class IntegerKeys : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    qvk::dc::flags.logunit = 41;
  }
  void put(const std::string& line) { write("qvk_control", head + line + "\n$end\n"); }
  qvk::control_rec read_qvk() {
    qvk::control_rec c;
    qvk::init_ctrl(c);
    std::vector<int> sel;
    std::vector<double> mass;
    qvk::read_control(c, sel, mass);
    return c;
  }
  void read_dc() {
    qvk::dc::ints.nder = 2;
    qvk::dc::iniparam();
    qvk::dc::rscontrol("qvk_control");
  }
  qvk::test::unit_capture log_{41};
};

TEST_F(IntegerKeys, QvkAndQvkdcReadALineAlikeOrBothRefuseIt) {
  struct key_case {
    std::string line;
    std::optional<int> want;  // none: refused by both
    std::string qvk_text;     // the refusal of read_control
    std::string dc_text;      // the refusal of rscontrol
  };
  const std::vector<key_case> cases = {
      {"$numderiv 2", 2, "", ""},
      {"$numderiv\t+3\t", 3, "", ""},
      {"$numderiv = 2", 2, "", ""},
      {"$numderiv=3", 3, "", ""},
      {"$numderiv 1x", {}, "Invalid value of \\$numderiv:.*\"1x\" is not a whole number.*line 7",
       "qvk_control, line 7: \"1x\" after \\$numderiv is not a whole number"},
      {"$numderiv 2.0", {}, "\"2.0\" is not a whole number", "\"2.0\" after \\$numderiv is not a whole number"},
      {"$numderiv 1e0", {}, "\"1e0\" is not a whole number", "\"1e0\" after \\$numderiv"},
      {"$numderiv 2 3", {}, "\"2 3\" is not a whole number", "\"2 3\" after \\$numderiv"},
      {"$numderiv", {}, "no number behind the key", "no value after \\$numderiv"},
      {"$progno 5", 5, "", ""},
      {"$progno 0x3", {}, "\"0x3\" is not a whole number", "\"0x3\" after \\$progno"},
      {"$progno 1e308", {}, "Invalid value of \\$progno:.*\"1e308\"", "\"1e308\" after \\$progno"},
      {"$progno 99999999999", {}, "too large for its field", "\\$progno is too large for its field"},
      {"$calcno 2", 2, "", ""},
      {"$calcno 1x", {}, "\"1x\" is not a whole number", "\"1x\" after \\$calcno"},
      {"$ramanew   -1", -1, "", ""},
      {"$ramanew 0x1", {}, "\"0x1\" is not a whole number", "\"0x1\" after \\$ramanew"},
      {"$vroaew  +0", 0, "", ""},
      {"$vroaew 1e1", {}, "\"1e1\" is not a whole number", "\"1e1\" after \\$vroaew"},
      {"$lastqmatom    7", 7, "", ""},
      {"$lastqmatom 7a", {}, "\"7a\" is not a whole number", "\"7a\" after \\$lastqmatom"},
      // Past the range of an int (2147483647) by one, and far past it: too
      // large for the field, never read as the int's limit; the limit itself reads.
      {"$lastqmatom 2147483647", 2147483647, "", ""},
      {"$lastqmatom 2147483648", {}, "Invalid value of \\$lastqmatom:.*too large for its field.*line 7",
       "qvk_control, line 7: the number after \\$lastqmatom is too large for its field"},
      {"$lastqmatom = 99999999999999999999", {}, "Invalid value of \\$lastqmatom:.*too large for its field",
       "\\$lastqmatom is too large for its field"},
      {"$lastqmatom -2147483649", {}, "Invalid value of \\$lastqmatom:.*too large for its field",
       "\\$lastqmatom is too large for its field"},
  };
  for (const key_case& tc : cases) {
    SCOPED_TRACE(tc.line);
    put(tc.line);
    const std::string key = tc.line.substr(0, tc.line.find_first_of(" \t="));
    if (!tc.want) {
      EXPECT_EXIT((to_stderr(), read_qvk()), ::testing::ExitedWithCode(1), tc.qvk_text);
      EXPECT_EXIT((to_stderr(), read_dc()), ::testing::ExitedWithCode(1), tc.dc_text);
      continue;
    }
    const qvk::control_rec c = read_qvk();
    read_dc();
    const int w = *tc.want;
    if (key == "$numderiv") {
      EXPECT_EQ(c.numderiv, w);
      EXPECT_EQ(qvk::dc::ints.nder, 2 * w);
    } else if (key == "$progno") {
      EXPECT_EQ(c.progno, w);
      EXPECT_EQ(qvk::dc::ints.progno, w);
    } else if (key == "$calcno") {
      EXPECT_EQ(c.calcno, w);
      EXPECT_EQ(qvk::dc::ints.calcno, w);
    } else if (key == "$ramanew") {
      EXPECT_EQ(c.ramanew, w);
      EXPECT_EQ(qvk::dc::ints.ipol, w);
    } else if (key == "$vroaew") {
      EXPECT_EQ(c.vroaew, w);
      EXPECT_EQ(qvk::dc::ints.ipol, 0);  // no optical activity
    } else if (key == "$lastqmatom") {
      EXPECT_EQ(c.lastqmatom, w);
      EXPECT_EQ(qvk::dc::ints.lastqmatom, w);
    } else {
      ADD_FAILURE() << "no check for " << key;
    }
  }
}

// qvkdc's own integer key, $restadf, follows the same rule.
TEST_F(IntegerKeys, QvkdcReadsItsRestadfWhole) {
  put("$restadf   1\nrestart.adf");
  read_dc();
  EXPECT_EQ(qvk::dc::ints.restadf, 1);
  put("$restadf 1x\nrestart.adf");
  EXPECT_EXIT((to_stderr(), read_dc()), ::testing::ExitedWithCode(1), "\"1x\" after \\$restadf is not a whole number");
}

}  // namespace
