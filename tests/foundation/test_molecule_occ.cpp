// Occupation groups of a Turbomole "control" file and the molecular charge
// counted from them, with the diagnostic lines in fort.43 (layouts as
// gfortran writes them).  Each test runs in a directory of its own.

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace fs = std::filesystem;

namespace {

// The fixture adds nothing of its own to TempDirTest, so the files these tests read and write
// (control, fort.43) start fresh in each test.
class Occupation : public qvk::test::TempDirTest {
 protected:
};

// The list-directed trace line of one item: gfortran writes an integer in 12 columns.
std::string trace(const std::string& label4, int nocc) {
  std::string n = std::to_string(nocc);
  // Four label characters are followed directly by "nocc=", and the count is right-aligned in 12
  // columns; for nocc = 5 that is 11 blanks, then "5".
  return "  gotm21 | irrep " + label4 + "nocc=" + std::string(12 - n.size(), ' ') + n + "\n";
}

// The caller has already consumed the "$closed shells" key line, so gotm21 reads item lines until
// a line starting with "$" and hands that line back in `line`. The item count comes from the
// leading range, so "1-5" gives 5 - 1 + 1 = 5 orbitals.
TEST_F(Occupation, Gotm21ReadsOneGroupAndStopsAtTheNextKey) {
  std::istringstream in(" a1      1-5                                    ( 2 )\n"
                        " b1      1-2                                    ( 2 )\n"
                        "$open shells\n"
                        " e       1\n");
  // The stale entries and n = -1 check that gotm21 replaces the outputs rather than appending to
  // them.
  std::vector<std::string> irrep(5, "old");
  std::vector<int> nocc(5, -1);
  int n = -1;
  std::string line = "$closed shells";
  // 1500 is the most items the group may hold, the same bound the death test below sets to 2.
  qvk::gotm21(in, irrep, n, nocc, 1500, line);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(irrep, (std::vector<std::string>{"a1  ", "b1  "}));
  EXPECT_EQ(nocc, (std::vector<int>{5, 2}));
  EXPECT_EQ(line, "$open shells");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, " e       1");  // the stream stands behind the key line
  EXPECT_EQ(slurp("fort.43"), trace("a1  ", 5) + trace("b1  ", 2));
}

TEST_F(Occupation, Gotm21ItemForms) {
  struct item_case {
    const char* line;
    const char* irrep;
    int nocc;
  };
  // The parenthesized number never affects the count: "a1 7 (2)" counts one orbital, and "1-"
  // gives 0 - 1 + 1 = 0.
  const item_case cases[] = {
      {"a1 7 (2)", "a1  ", 1},
      {"a' 10-12", "a'  ", 3},
      {"  t2g   1", "t2g ", 1},
      {"a1 3,5-6 (2)", "a1  ", 1},  // a comma, not a hyphen, follows the leading number
      {"t2gxy 1-2", "t2gx", 2},      // labels keep four characters
      {"e abc", "e   ", 1},          // no leading digits: one orbital
      {"", "    ", 1},               // a blank line is a blank item
      {"a1 1-", "a1  ", 0},          // nothing after the hyphen reads as 0
  };
  for (const auto& c : cases) {
    std::istringstream in(std::string(c.line) + "\n$end\n");
    std::vector<std::string> irrep;
    std::vector<int> nocc;
    int n = 0;
    std::string line;
    qvk::gotm21(in, irrep, n, nocc, 10, line);
    ASSERT_EQ(n, 1) << c.line;
    EXPECT_EQ(irrep[0], c.irrep) << c.line;
    EXPECT_EQ(nocc[0], c.nocc) << c.line;
    EXPECT_EQ(line, "$end");
  }
}

// With no closing key, `line` keeps the last line read. On an empty stream n becomes 0 and the
// vectors are emptied, but `line` keeps its old value.
TEST_F(Occupation, Gotm21AtTheEndOfTheFile) {
  std::istringstream in("a1 1-3\nb2 4\n");
  std::vector<std::string> irrep;
  std::vector<int> nocc;
  int n = 0;
  std::string line = "$alpha shells";
  qvk::gotm21(in, irrep, n, nocc, 10, line);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(line, "b2 4");  // the last line before the end

  std::istringstream empty("");
  line = "$beta shells";
  qvk::gotm21(empty, irrep, n, nocc, 10, line);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(irrep.empty());
  EXPECT_EQ(line, "$beta shells");
}

TEST_F(Occupation, Gotm21DeathTestMoreItemsThanRoom) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::istringstream in("a1 1\na2 1\na3 1\n$end\n");
  std::vector<std::string> irrep;
  std::vector<int> nocc;
  int n = 0;
  std::string line;
  // EXPECT_EXIT matches the message against standard error, so the comma expression first points
  // std::cout at std::cerr's buffer. The third item then exceeds the room of 2.
  EXPECT_EXIT((std::cout.rdbuf(std::cerr.rdbuf()), qvk::gotm21(in, irrep, n, nocc, 2, line)),
              ::testing::ExitedWithCode(1), "More than 2 items in one occupation group");
}

// The nuclear charges total 8 + 1 + 1 = 10, which fixes the expected charge at 10 minus the
// electrons counted.
qvk::molecule_t water() {
  qvk::molecule_t mol(3);
  mol[0].symbol = "O";
  mol[0].nucl_charge = 8;
  mol[1].symbol = mol[2].symbol = "H";
  mol[1].nucl_charge = mol[2].nucl_charge = 1;
  return mol;
}

// The molecular charge is the nuclear charge minus the electrons, so (10, 8) prints 2.
std::string charge_line(int charge, int electrons) {
  char buf[200];
  std::snprintf(buf, sizeof buf, " molchar2 | nuclear charge = %4d  , no. el. = %4d   molecular charge = %4d\n", charge,
                electrons, charge - electrons);
  return buf;
}

TEST_F(Occupation, Molchar2CountsElectrons) {
  struct control_case {
    const char* what;
    const char* control;
    int electrons;
  };
  // Electrons are orbitals times the degeneracy of the label's letter times the occupation. For
  // example, 5 + 2 orbitals of a1 and b1 doubly occupied give 14, t2g 1 gives 3 x 2 = 6, and e 3
  // open gives 2 x 1 = 2. A label with no letter of a degeneracy, or a key that does not match
  // exactly, counts nothing.
  const control_case cases[] = {
      {"a1 1-5 and b1 1-2 closed",
       "$title\n$closed shells\n a1      1-5    ( 2 )\n b1      1-2    ( 2 )\n$scfiterlimit 30\n$end\n", 14},
      {"t2g 1 closed", "$closed shells\n t2g 1 ( 2 )\n$end\n", 6},
      {"eg 1-2 closed", "$closed shells\n eg 1-2 ( 2 )\n$end\n", 8},
      {"hg 1 closed", "$closed shells\n hg 1 ( 2 )\n$end\n", 10},
      {"gu 1 closed", "$closed shells\n gu 1 ( 2 )\n$end\n", 8},
      {"f 1 closed (F counts 4)", "$closed shells\n f 1 ( 2 )\n$end\n", 8},
      {"b1g: B before G", "$closed shells\n b1g 1 ( 2 )\n$end\n", 2},
      {"e 3 open", "$open shells type=1\n e 3 ( 1 )\n$end\n", 2},
      {"alpha then beta directly",
       "$uhf\n$alpha shells\n a1 1-3 ( 1 )\n e 1 ( 1 )\n$beta shells\n a1 1-2 ( 1 )\n$end\n", 7},
      {"closed then open directly", "$closed shells\n a 1-4 ( 2 )\n$open shells type=1\n a 5 ( 1 )\n$end\n", 9},
      {"group runs to the end of the file", "$closed shells\n a1 1-2 ( 2 )", 4},
      {"key as the last line", "$closed shells\n a1 1 ( 2 )\n$closed shells\n", 2},
      {"key with blanks behind", "$closed shells   \n a1 1 ( 2 )\n$end\n", 2},
      {"no letter of a degeneracy", "$closed shells\n x1 1-3 ( 2 )\n$end\n", 0},
      {"keys are case-sensitive", "$Closed shells\n a1 1-3 ( 2 )\n$end\n", 0},
      {"keys start in column 1", " $closed shells\n a1 1-3 ( 2 )\n$end\n", 0},
      {"a longer word is no key", "$closed shellsx\n a1 1-3 ( 2 )\n$end\n", 0},
      {"no occupation at all", "$title\n$end\n", 0},
  };
  for (const auto& c : cases) {
    write("control", c.control);
    // Removing fort.43 keeps earlier cases' lines out of this case's trace. ends_with is used
    // because gotm21's item lines come before the charge line.
    fs::remove("fort.43");
    // The first argument is the number of atoms to count, so 1 keeps only the oxygen (nuclear
    // charge 8).
    EXPECT_EQ(qvk::molchar2(3, water()), 10 - c.electrons) << c.what;
    const std::string trace43 = slurp("fort.43");
    EXPECT_TRUE(trace43.ends_with(charge_line(10, c.electrons))) << c.what << "\n" << trace43;
  }
}

TEST_F(Occupation, Molchar2WithoutControl) {
  EXPECT_EQ(qvk::molchar2(3, water()), 10);
  EXPECT_FALSE(fs::exists("control"));  // reading never creates the file
  EXPECT_EQ(slurp("fort.43"), charge_line(10, 0));
  // fort.43 grows: a second count is appended.
  EXPECT_EQ(qvk::molchar2(1, water()), 8);
  EXPECT_EQ(slurp("fort.43"), charge_line(10, 0) + charge_line(8, 0));
}

TEST_F(Occupation, Molchar2Trace) {
  write("control", "$closed shells\n a1 1-3 ( 2 )\n b2 1 ( 2 )\n$end\n");
  EXPECT_EQ(qvk::molchar2(3, water()), 2);
  // The trace holds one line per item in file order, then the charge line: 3 x 2 + 1 x 2 = 8
  // electrons and a charge of 2.
  EXPECT_EQ(slurp("fort.43"), trace("a1  ", 3) + trace("b2  ", 1) + charge_line(10, 8));
}

}  // namespace
