// The rewrite of the Turbomole control file for the single points: three
// hand-written control files (ground state, Raman at two frequencies,
// excited states) against hand-written expected files, read back with the
// control file reader, and the inputs the rewrite refuses before it writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qc_test_util.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

namespace fs = std::filesystem;
using qvk::tm_ctrl_rec;
using qvk::test::to_stderr;

// Tests of this fixture read and write files by relative name such as control and expected, and
// the refusal test expects the working directory to hold nothing but control afterwards.
class RewriteTurbomole : public qvk::test::InTempDir {
 protected:
  // The record as qvkdefine has it before the rewrite: read from the file,
  // then completed by the user's choices.
  static tm_ctrl_rec read_record() {
    // The order matters: init_tm_ctrl resets every component first, so read_tm_ctrl starts from
    // the defaults and not from uninitialised fields.
    tm_ctrl_rec tm;
    qvk::init_tm_ctrl(tm);
    qvk::read_tm_ctrl(tm);
    return tm;
  }
  // Counts occurrences of what anywhere in text, not whole lines. Each hit restarts the search one
  // character later, so "$end" appearing twice, even on one line, gives 2.
  static int count_lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};
using RewriteTurbomoleDeathTest = RewriteTurbomole;

TEST_F(RewriteTurbomole, ThreeControlFilesGiveTheExpectedFilesAndReadBack) {
  struct rewrite_case {
    const char* fixture;
    void (*choose)(tm_ctrl_rec&);  // the user's settings on top of what the file gave
  };
  const rewrite_case cases[] = {
      {"tm_control.ground", [](tm_ctrl_rec& tm) { tm.scfconv = 8; }},
      {"tm_control.raman",
       [](tm_ctrl_rec& tm) {
         tm.ramanew = 2;
         tm.dynfreq = {0.0773571, 0.0856};
       }},
      {"tm_control.excited", [](tm_ctrl_rec& tm) { tm.soes = 3; }},
  };
  for (const rewrite_case& c : cases) {
    SCOPED_TRACE(c.fixture);
    fixture(c.fixture, "control");
    tm_ctrl_rec tm = read_record();
    c.choose(tm);
    // This is set after choose, so every case expects "c1" back whatever the fixture held.
    tm.symmetry = "c1";
    {
      // The capture lives in its own block, so it covers only what the rewrite prints.
      qvk::test::CaptureCout quiet;
      qvk::modify_tm_ctrl(tm);
    }
    const std::string expected_name = std::string(c.fixture) + ".expected";
    fixture(expected_name, "expected");
    const std::string rewritten = slurp("control");
    EXPECT_EQ(rewritten, slurp("expected"));
    // Exactly one terminator: the rewritten file must not keep the old "$end" and also add a new
    // one.
    EXPECT_EQ(count_lines_with(rewritten, "$end"), 1);

    // What the single points read back is what the record asked for.
    const tm_ctrl_rec back = read_record();
    EXPECT_EQ(back.symmetry, "c1");
    EXPECT_EQ(back.scfconv, tm.scfconv);
    EXPECT_EQ(back.rpaconv, tm.rpaconv);
    EXPECT_EQ(back.soes, tm.soes);
    EXPECT_EQ(back.exopt, tm.exopt);
    EXPECT_EQ(back.exspin, tm.exspin);
    EXPECT_EQ(back.extype, tm.extype);
    EXPECT_EQ(back.calcno, tm.calcno);
    EXPECT_DOUBLE_EQ(back.scftol, tm.scftol);
    EXPECT_EQ(back.dynfreq, tm.dynfreq);  // both frequencies, one per line
  }
}

// Each case writes a tiny control, takes the init defaults without reading the file, and expects
// head, then the fixed $properties/$moments block, then tail, then "$end".
TEST_F(RewriteTurbomole, ClosingLinesFollowTheRecord) {
  // A few group lines each; the expected text is written out by hand.
  struct tail_case {
    const char* what;
    const char* file;  // before "$end"
    void (*choose)(tm_ctrl_rec&);
    const char* head;  // the file's lines as rewritten
    const char* tail;  // the lines between the moments block and "$end"
  };
  // scftol is written in Fortran D notation. The default 1.0e-10 appears as "0.1000000000D-09",
  // and 1.0e-12 in the last case as "0.1000000000D-11". Trailing blanks of "$rimp2   " are gone
  // after the rewrite.
  const tail_case cases[] = {
      {"exopt equal to soes writes no $exopt", "$symmetry c1\n",
       [](tm_ctrl_rec& tm) { tm.soes = 2, tm.exopt = 2, tm.exspin = 1, tm.extype = "cis"; }, "$symmetry c1 \n",
       "$scfinstab ciss \n$soes\na   2\n$scftol     0.1000000000D-09\n"},
      {"Raman without frequencies asks for static polarizabilities", "$symmetry c1\n",
       [](tm_ctrl_rec& tm) { tm.ramanew = 1; }, "$symmetry c1 \n", "$scftol     0.1000000000D-09\n$scfinstab polly\n"},
      {"optical activity with DFT adds the velocity gauge", "$symmetry c1\n$dft\n",
       [](tm_ctrl_rec& tm) { tm.vroaew = 1, tm.dynfreq = {0.05}; }, "$symmetry c1 \n$dft\n",
       "$scftol     0.1000000000D-09\n$scfinstab dynpol \n      0.0500000000\n$velocity gauge\n"},
      {"a velocity gauge already there stays where it was", "$symmetry c1\n$dft\n$velocity gauge\n",
       [](tm_ctrl_rec& tm) { tm.vroaew = 1, tm.dynfreq = {0.05}; }, "$symmetry c1 \n$dft\n$velocity gauge\n",
       "$scftol     0.1000000000D-09\n$scfinstab dynpol \n      0.0500000000\n"},
      {"rpaconv 7, and the $scftol and $rpaconv lines taken out in place",
       "$symmetry d3h\n$scftol 1.0d-12\n$rpaconv 5\n$rimp2   \n",
       [](tm_ctrl_rec& tm) { tm.rpaconv = 7, tm.scftol = 1.0e-12, tm.symmetry = "d3h"; }, "$symmetry d3h\n$rimp2\n",
       "$rpaconv  7\n$scftol     0.1000000000D-11\n"},
  };
  // Every case expects this block between the rewritten head and its tail: only moments is active,
  // with the origin as the point.
  const std::string appended_props =
      "$properties\n"
      "    trace                              off   \n"
      "    moments                            active\n"
      "    potential                          off   \n"
      "    cowan-griffin                      off   \n"
      "    localization                       off   \n"
      "    population analyses                off   \n"
      "    plot                               off   \n"
      "    firstorder                         off   \n"
      "    fit                                off   \n"
      "$moments\n"
      " 0th 1st\n"
      " point       0.00000000000000      0.00000000000000      0.00000000000000 \n";
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.what);
    write("control", std::string(c.file) + "$end\n");
    tm_ctrl_rec tm;
    qvk::init_tm_ctrl(tm);
    // The file is never read here, so the choices must repeat what it holds; the last case sets
    // symmetry d3h to match its $symmetry line.
    c.choose(tm);
    qvk::modify_tm_ctrl(tm);
    EXPECT_EQ(slurp("control"), std::string(c.head) + appended_props + c.tail + "$end\n");
  }
}

TEST_F(RewriteTurbomole, MpgradRemovesTheScratchPrefix) {
  // With calcno 4, the file= path under $mointunit keeps only its last component:
  // "/scratch/halfint" becomes "halfint".
  write("control", "$symmetry c2v\n$traloop 1\n$mointunit\n type=int file=/scratch/halfint\n$end\n");
  tm_ctrl_rec tm;
  qvk::init_tm_ctrl(tm);
  tm.calcno = 4;
  qvk::test::CaptureCout quiet;
  qvk::modify_tm_ctrl(tm);
  const std::string text = slurp("control");
  EXPECT_NE(text.find(" type=int file=halfint\n"), std::string::npos);
  EXPECT_EQ(text.find("/scratch/"), std::string::npos);
}

// Each case must exit with code 1 and its message. It must also leave control byte-identical and
// leave no other file in the directory.
TEST_F(RewriteTurbomoleDeathTest, RefusedFilesAreLeftByteIdentical) {
  struct refused {
    const char* what;
    const char* text;
    int exspin;
    const char* message;
  };
  // The messages are regexes, hence "\\$". In the second case a $symmetry placed after "$end" is
  // not found.
  const refused cases[] = {
      {"no $symmetry", "$title\n$scfconv 7\n$soes\n a 2\n$end\n", 1, "\\$symmetry not found in control file"},
      {"$symmetry only after $end", "$title\n$end\n$symmetry c1\n", 1, "\\$symmetry not found in control file"},
      {"spin 2", "$symmetry c1\n$soes\n a 2\n$end\n", 2, "Wrong spin state specified for excited state"},
      {"no $end", "$symmetry c1\n$scfconv 7\n", 1, "\\$end not found in control file"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    write("control", c.text);
    tm_ctrl_rec tm;
    qvk::init_tm_ctrl(tm);
    tm.soes = 2;
    tm.exspin = c.exspin;
    // The comma expression runs to_stderr() in the death-test child before the rewrite. c.message
    // is matched against that child's stderr.
    EXPECT_EXIT((to_stderr(), qvk::modify_tm_ctrl(tm)), ::testing::ExitedWithCode(1), c.message);
    EXPECT_EQ(slurp("control"), c.text);
    std::vector<std::string> left;
    // directory_iterator order is unspecified, but the expectation is a single entry, so order
    // cannot matter.
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"control"});  // no temporary file left behind
  }
}

TEST_F(RewriteTurbomoleDeathTest, ElevenFrequenciesAreTooMany) {
  // Frequencies of $scfinstab dynpol are counted across continuation lines. Here 5 + 5 + 1 = 11
  // exceeds the limit, while the 10 of the second file are accepted.
  write("control", "$scfinstab dynpol\n 1 2 3 4 5\n 6 7 8 9 10\n 11\n$end\n");
  tm_ctrl_rec tm;
  qvk::init_tm_ctrl(tm);
  EXPECT_EXIT((to_stderr(), qvk::read_tm_ctrl(tm)), ::testing::ExitedWithCode(1), "More than 10 frequencies");
  write("control", "$scfinstab dynpol\n 1 2 3 4 5\n 6 7 8 9 10\n$end\n");
  // The EXPECT_EXIT ran in a child process, so tm here is still as init_tm_ctrl left it.
  qvk::read_tm_ctrl(tm);
  EXPECT_EQ(tm.dynfreq.size(), 10u);
}

}  // namespace
