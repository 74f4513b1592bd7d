// The utilities of qvkdc: number readers, time texts, tables, text joins,
// element lookups and the Turbomole files, with values worked out by hand.
#include <gtest/gtest.h>

#include "dc/dc_elements.h"
#include "dc/dc_test_util.h"
#include "dc/dc_text.h"
#include "dc/dc_tmfiles.h"
#include "foundation/qvk_tools.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;
using qvk::test::to_stderr;

TEST(Numbers, SharedReadersServeTheDriverRules) {
  // pos comes back as the number of digits read: 2 for "   42abc", 0 for "-3" (which gives the
  // value 0) and 20 for twenty digits. An all-blank field leaves pos as it was.
  int pos = 5;
  EXPECT_EQ(qvk::intgr("   42abc", pos, 20), 42);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(qvk::intgr("-3", pos, 20), 0);
  EXPECT_EQ(pos, 0);
  pos = 9;
  EXPECT_EQ(qvk::intgr("     ", pos, 20), 0);
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(qvk::intgr("00000000000000000123", pos, 20), 123);
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(qvk::string2real("-12.5"), -12.5);
  EXPECT_EQ(qvk::string2real("12"), 12.0);
  // Text before the number is skipped.
  EXPECT_EQ(qvk::string2real("x=3.25"), 3.25);
  EXPECT_EQ(qvk::string2real("abc"), 0.0);
  // A D exponent is not read here: "1.0D-03" gives 1.003, not 1.0e-3.
  EXPECT_DOUBLE_EQ(qvk::string2real("1.0D-03"), 1.003);
}

TEST(Numbers, Getreal) {
  int end = 0;
  // end is the 1-based position of the last character of the number: "-0.5D-02" runs from 3 to 10.
  EXPECT_DOUBLE_EQ(getreal("  -0.5D-02 next words", 1, end), -5.0e-3);
  EXPECT_EQ(end, 10);
  EXPECT_DOUBLE_EQ(getreal("  .5", 1, end), 0.5);
  EXPECT_DOUBLE_EQ(getreal("  12", 1, end), 1.2e-9);  // ten implied decimals of G25.10
  // Without a point the ten implied decimals apply before the exponent: 1 becomes 1e-10, and E5
  // makes it 1e-5.
  EXPECT_DOUBLE_EQ(getreal("1E5", 1, end), 1.0e-5);
  EXPECT_DOUBLE_EQ(getreal("x = 1.5.3", 5, end), 1.5);  // a second point ends the number
  EXPECT_EQ(end, 7);
  end = 77;
  // A blank field gives 0 and leaves end untouched; a non-numeric one also prints a notice on
  // standard output.
  EXPECT_EQ(getreal("      ", 1, end), 0.0);
  EXPECT_EQ(end, 77);
  testing::internal::CaptureStdout();
  EXPECT_EQ(getreal("  abc", 1, end), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " [getreal] non-numeric field <  abc>\n");
}

TEST(Numbers, Readl) {
  int count = 0;
  auto v = readl(20, "1.5 2 -3.0E1", count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], -30.0);
  EXPECT_EQ(v.size(), 4u);  // the failed search stores its 0 behind the values
  v = readl(20, "none here", count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(v[0], 0.0);
  // Here a D exponent is read: 0.25D-1 is 0.025, unlike with string2real.
  v = readl(30, "  0.25D-1 7", count);
  ASSERT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(v[0], 0.025);
  EXPECT_EQ(v[1], 7.0);
}

TEST(Time, TosecAndPtime) {
  // tosec adds up the units it finds. 1 h 2 min 3 s = 3600 + 120 + 3 = 3723 s, and 2 d 3 h 4 min 5
  // s = 172800 + 10800 + 240 + 5 = 183845 s. An unknown unit gives 0.
  EXPECT_DOUBLE_EQ(tosec(qvk::split("total cpu-time : 0.47 seconds", 12)), 0.47);
  EXPECT_EQ(tosec(qvk::split("total cpu-time : 1 hours 2 minutes and 3 seconds", 12)), 3723.0);
  EXPECT_EQ(tosec(qvk::split("total wall-time : 2 days 3 hours 4 minutes and 5 seconds", 12)), 183845.0);
  EXPECT_EQ(tosec(qvk::split("total cpu-time : 2 minutes and 5 seconds", 12)), 125.0);
  EXPECT_EQ(tosec(qvk::split("total cpu-time : 2 fortnights", 12)), 0.0);
  // ptime prints seconds in two places and names larger units only when needed. 3725 s is 1 h 2
  // min 5 s, and 31556952 s (a year of 365.2425 days) prints every unit.
  EXPECT_EQ(qvk::ptime(59), "59 seconds");
  EXPECT_EQ(qvk::ptime(0), " 0 seconds");
  EXPECT_EQ(qvk::ptime(3725), " 1 hours  2 minutes  5 seconds");
  EXPECT_EQ(qvk::ptime(31556952), "     1 years  0 weeks  0 days  0 hours  0 minutes  0 seconds");
  int y, w, d, h, m, s;
  // One of each unit: 31556952 + 604800 + 86400 + 3600 + 60 + 1 seconds.
  qvk::sec2hms(31556952 + 604800 + 86400 + 3600 + 61, y, w, d, h, m, s);
  EXPECT_EQ(std::vector<int>({y, w, d, h, m, s}), std::vector<int>({1, 1, 1, 1, 1, 1}));
}

TEST(Tables, NamesReadyCodesAndTypes) {
  EXPECT_EQ(calc_type(1, 6), "EGRAD/RI");
  EXPECT_EQ(calc_type(2, 1), "SCF");  // qvkdc's own table
  EXPECT_EQ(calc_type(4, 1), "SCF");
  EXPECT_EQ(prog_type(5), "MOLPRO");
  EXPECT_EQ(nfex(1, 2, 0), 111111);  // Turbomole RIDFT, closed shell
  EXPECT_EQ(nfex(1, 1, 1), 111111);  // Turbomole DSCF, open shell
  EXPECT_EQ(nfex(2, 8, 0), 1111);
  EXPECT_EQ(nfex(3, 2, 0), 11);
  EXPECT_EQ(nfex(4, 2, 0), 1);       // a blank place: only qvk_control
  EXPECT_EQ(nfex(6, 1, 0), 0);
  EXPECT_FALSE(valdtype(0));
  EXPECT_FALSE(valdtype(4));
  EXPECT_TRUE(valdtype(3));
  // controlc looks only within the given length: the tab at position 2 counts with a length of 3,
  // not with 1.
  EXPECT_TRUE(controlc("a\tb", 3));
  EXPECT_FALSE(controlc("a\tb", 1));
  EXPECT_FALSE(controlc("\xe9t\xe9", 3));  // codes of 128 and above are printable
  EXPECT_TRUE(numric("123 x", 5));
  EXPECT_FALSE(numric("12a", 3));
  EXPECT_FALSE(numric(" 1", 2));
  EXPECT_EQ(nbllen("   "), 0);
  EXPECT_EQ(augnum("dclog.", 42), "dclog.42");
  EXPECT_EQ(augnum("x", -7), "x-7");
  // A start time past 2038 (2100-01-01 00:00:00 UTC) names a log whole.
  EXPECT_EQ(augnum("dclog.", 4102444800LL), "dclog.4102444800");
}

TEST(Tables, CalcTypeStops) {
  // a blank entry of the table; a program number beyond the table stops at once
  EXPECT_EXIT((to_stderr(), calc_type(3, 3)), ::testing::ExitedWithCode(1),
              "^\\*\\* calc_type: unknown program type\n"
              " +errex\\| program aborted due to error\\(s\\)\\.\n +\\| unknown calculation type\n");
  EXPECT_EXIT((to_stderr(), calc_type(6, 1)), ::testing::ExitedWithCode(1),
              "^\\*\\* calc_type: unknown calculation type\n");
  // The threadsafe style makes the following death tests re-run the test binary instead of only
  // forking. The flag is global and stays set for later tests.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // dup2 sends standard output to standard error, where the death test matches it. calc_type(4, 2)
  // stops although calc_type(4, 1) gave "SCF".
  EXPECT_EXIT(
      {
        dup2(2, 1);
        calc_type(4, 2);
      },
      ::testing::ExitedWithCode(1), "\\*\\* calc_type: unknown program type\n   errex.*\n        \\| unknown calculation type");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        calc_type(6, 1);
      },
      ::testing::ExitedWithCode(1), "\n\\*\\* calc_type: unknown calculation type\n");
  EXPECT_EXIT((to_stderr(), augnum("dclog.", 1, 10)), ::testing::ExitedWithCode(1),
              "\\| augnum: buffer length too small");
}

TEST(Joins, ConcatAndAppba) {
  const std::string dir(250, 'd');
  // 8 + 250 = 258 characters are cut to the length 255, which keeps 247 of the d's.
  const std::string c = concat("test -d ", dir, 255);
  EXPECT_EQ(c, "test -d " + std::string(247, 'd'));
  EXPECT_EQ(concat("abcdef", "xyz", 4), "abcd");
  std::string buf = concat("cd ", "/scratch/TMP123", 255);
  // appba writes within the buffer's length after its last non-blank character, so the blank that
  // ends "; " is overwritten by "ls".
  appba(buf, "; ");
  appba(buf, "ls");
  EXPECT_EQ(buf.substr(0, static_cast<std::size_t>(qvk::llen(buf))), "cd /scratch/TMP123;ls");
  std::string blank(10, ' ');
  // An all-blank buffer takes the text after one blank and keeps its length of 10.
  appba(blank, "ab");
  EXPECT_EQ(blank, " ab       ");
  std::string full = "abc";
  // With no room left in "abc", nothing is added.
  appba(full, "x");
  EXPECT_EQ(full, "abc");
  EXPECT_EQ(fdate().size(), 24u);
}

TEST(Elements, ChargesAndMasses) {
  // Masses of the most abundant isotopes [amu], reference values (AME).
  const struct {
    const char* label;
    int z;
    double mass;
  } cases[] = {{"H ", 1, 1.007825032}, {"c1", 6, 12.0},        {"O", 8, 15.99491462},
               {"Cl", 17, 34.96885268}, {"FE", 26, 55.9349375}, {"u ", 92, 238.0507882}};
  for (const auto& c : cases) {
    // Labels are read without regard to case, and a digit after the symbol is ignored.
    std::string label = c.label;
    EXPECT_EQ(find_nucl_charge(label), c.z) << c.label;
    EXPECT_NEAR(find_mass(c.z), c.mass, 1e-5) << c.label;  // atomic-mass evaluations differ below that
  }
  std::string c1 = "c1";
  find_nucl_charge(c1);
  EXPECT_EQ(c1, "c ");  // the caller's label loses its digit
  EXPECT_EQ(find_element(2), "HE");
  EXPECT_EQ(find_element(1), "H ");
  // Number 0 has the label "Q ". Beyond the table, find_element gives blanks, while felm gives "D
  // " for 110.
  EXPECT_EQ(find_element(0), "Q ");
  EXPECT_EQ(find_element(110), "  ");
  EXPECT_EQ(felm(110), "D ");
  // find_mass gives 0 outside 1 to 111.
  EXPECT_EQ(find_mass(0), 0.0);
  EXPECT_EQ(find_mass(112), 0.0);
  EXPECT_EQ(find_mass(-1), 0.0);
  EXPECT_GT(find_mass(111), 270.0);
  // Each of these labels, "C0" among them, ends the process with the same message.
  for (const char* bad : {"Q ", "D ", "  ", "C0"}) {
    EXPECT_EXIT(
        {
          to_stderr();
          std::string l = bad;
          find_nucl_charge(l);
        },
        ::testing::ExitedWithCode(1), "^Could not find element with Z > 109\n")
        << bad;
  }
}

class TurbomoleFiles : public qvk::test::TempDirTest {
 protected:
  // fresh_process before and after each test keeps one test's process-wide state away from the
  // next; log_ captures unit 6.
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
  }
  void TearDown() override {
    qvk::test::fresh_process();
    TempDirTest::TearDown();
  }
  qvk::test::unit_capture log_{6};
};

TEST_F(TurbomoleFiles, CoordGroups) {
  write("coord", "$title\n$coord\n 0.0 0.0 0.0 o\n$end\n");
  std::vector<double> co(9);
  std::vector<int> ic(3);
  int natoms = -1;
  // natoms becomes the number of atom lines in the $coord group.
  rcoord("coord", natoms, co, ic);
  EXPECT_EQ(natoms, 1);
  write("coord", "$coord\n  0.0 0.0 0.0 c\n  1.0 2.0 -3.5 cl\n");  // no closing "$" line
  rcoord("coord", natoms, co, ic);
  EXPECT_EQ(natoms, 2);
  // Charges come from the element labels (c is 6, cl is 17), and the second atom's coordinates are
  // co[3] to co[5].
  EXPECT_EQ(ic[0], 6);
  EXPECT_EQ(ic[1], 17);
  EXPECT_EQ(co[5], -3.5);
  // The count reaches the log only when no atom is read, as the next case shows.
  EXPECT_EQ(log_.text().find("natoms =            2"), std::string::npos);
  write("coord", "$coord\n$end\n");
  rcoord("coord", natoms, co, ic);
  EXPECT_EQ(natoms, 0);
  EXPECT_NE(log_.text().find(" rcoord: natoms =            0\n"), std::string::npos) << log_.text();
  natoms = 5;
  rcoord("missing", natoms, co, ic);  // nothing read, nothing made
  EXPECT_EQ(natoms, 5);
  EXPECT_FALSE(std::filesystem::exists("missing"));
  // co (9 values) and ic (3) have room for three atoms, so the file with a fourth atom line ends
  // the process.
  write("coord", "$coord\n 0 0 0 h\n 0 0 1 h\n 0 0 2 h\n 0 0 3 h\n$end\n");
  EXPECT_EXIT((to_stderr(), rcoord("coord", natoms, co, ic)), ::testing::ExitedWithCode(1),
              "rcoord: more atoms in coord than the 3 expected");
  // "$coordinates" (as "$coordinateupdate", a group of its own) does not open
  // the group, as for qvk: a file without a "$coord" line is named.
  write("coord", "$title\n$coordinates\n 0.0 0.0 0.0 o\n$end\n");
  EXPECT_EXIT((to_stderr(), rcoord("coord", natoms, co, ic)), ::testing::ExitedWithCode(1),
              "No \\$coord data group in file coord");
  // The "$coord" line decided as qvk decides it (the slaves read coord.ori
  // here): a unit word stops the process naming the file, the line and the word.
  write("coord.ori", "$title\n$coord  angs\n 0.0 0.0 0.0 o\n$end\n");
  EXPECT_EXIT((to_stderr(), rcoord("coord.ori", natoms, co, ic)), ::testing::ExitedWithCode(1),
              "coord.ori, line 2: QVK reads the atoms of \"\\$coord\" in bohr and does not follow \"angs\"");
}

TEST_F(TurbomoleFiles, WcoordFindstrAndTimes) {
  const double co[3] = {0.0, 0.0, 1.4};
  const int ic[1] = {1};
  ASSERT_TRUE(wcoord("coord", 1, co, ic));
  // Each coordinate takes 6 blanks and 12 characters with ten decimals, followed by 5 blanks and
  // the element label "H ".
  EXPECT_EQ(slurp("coord"), "$coord\n" + std::string(6, ' ') + "0.0000000000" + std::string(6, ' ') +
                                "0.0000000000" + std::string(6, ' ') + "1.4000000000     H \n$end\n");
  write("control", "$title\n$actual step      dscf\n$end\n");
  EXPECT_TRUE(findstr("control", "$actual"));
  // The two literals join to "$actual x", which the file does not hold. A missing file gives false
  // and is not created.
  EXPECT_FALSE(findstr("control", "$actual "  "x"));
  EXPECT_FALSE(findstr("nofile", "$actual"));
  EXPECT_FALSE(std::filesystem::exists("nofile"));
  // chars.tmpdir names the test's own directory, where dscf.out.1 is written next.
  chars.tmpdir = dir_.string();
  write("dscf.out.1",
        "   convergence criteria satisfied after    9 iterations\n"
        "   total  cpu-time :   1.20 seconds\n"
        "   convergence criteria satisfied after   14 iterations\n"
        "   total cpu-time : 1 hours 2 minutes and 3 seconds\n"
        "   total wall-time : 2 days 3 hours 4 minutes and 5 seconds\n");
  int it = 0;
  double cpu = 0, wall = 0;
  // The later convergence line wins (14, not 9). cpu 3723 and wall 183845 are the unit texts read
  // as tosec reads them.
  rtm_it_time("dscf.out.1", it, cpu, wall);
  EXPECT_EQ(it, 14);
  EXPECT_EQ(cpu, 3723.0);
  EXPECT_EQ(wall, 183845.0);
  // A missing file gives 0 iterations and 0 cpu time.
  rtm_it_time("absent", it, cpu, wall);
  EXPECT_EQ(it, 0);
  EXPECT_EQ(cpu, 0.0);
}

}  // namespace
