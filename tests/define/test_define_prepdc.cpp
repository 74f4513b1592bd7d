// The job files of qvkdc (prepdc) with the stand-ins of choose_nodes and
// mkdcinput: node count, MPI machine file, start script, the lines appended
// to DCINPUT, the failures, and options that reach choose_nodes as literal
// words (no shell sees them).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "define/qvk_prepdc.h"
#include "define_test_util.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::CaptureCout;
using qvk::test::FeedCin;

class Prepdc : public qvk::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* p = getenv("PATH");
    old_path_ = p ? p : "";
    setenv("PATH", (qvk::deftest::standins() + ":" + old_path_).c_str(), 1);
    for (const char* v : vars_) unsetenv(v);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    for (const char* v : vars_) unsetenv(v);
    TempDirTest::TearDown();
  }
  // prepdc with a <return> to read; what it showed.  The job files it
  // could not make must be none.
  static std::string run(bool crap_ok, const std::string& options) {
    FeedCin in("\n");
    CaptureCout out;
    EXPECT_EQ(qvk::prepdc(crap_ok, options), std::vector<std::string>{});
    return out.text();
  }
  // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte stays
  // a terminator even when the name is cut.
  static std::string host() {
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    return h;
  }
  std::string old_path_;
  static constexpr const char* vars_[] = {"QVK_STANDIN_NO_NODES", "QVK_STANDIN_NO_CHOSEN", "QVK_STANDIN_CHOOSE_FAIL",
                                          "QVK_STANDIN_CHOOSE_LOG", "QVK_STANDIN_MKDCINPUT_FAIL",
                                          "QVK_STANDIN_DCPATH"};
};

// The options are stored with the outer blanks trimmed but the inner blanks kept. mpi.sub prints
// the count in a fixed-width field ("-np   8"), and MACHINES lists this host once per process,
// eight times.
TEST_F(Prepdc, EightNodesWithOptionsAndCrapOk) {
  setenv("QVK_STANDIN_DCPATH", "/opt/qvk/qvkdc", 1);
  const std::string text = run(true, "  -np 8   -queue  long ");
  const std::string here = fs::current_path().string();
  EXPECT_EQ(slurp("mpi.sub"), "mpirun -machinefile MACHINES -np   8 qvkdc\n");
  std::string machines;
  for (int i = 0; i < 8; ++i) machines += host() + "\n";
  EXPECT_EQ(slurp("MACHINES"), machines);
  EXPECT_EQ(slurp("USE_NODES"), "node " + host() + " 8 100\n# chosen with 8 procs on 1 node(s)\n");
  EXPECT_EQ(slurp("DCINPUT"), "MYDIR " + here + "\nTMPDIR " + here + "/tmp\nLOGDIR " + here +
                                  "/log\nDCPATH /opt/qvk/qvkdc\nCRAP_OK yes\nCHOOSENOPT -np 8   -queue  long\n");
  // The tmp and log directories are made in the run directory, and they are the ones TMPDIR and
  // LOGDIR name.
  EXPECT_TRUE(fs::is_directory("tmp") && fs::is_directory("log"));
  EXPECT_NE(text.find("choose_nodes command: |choose_nodes -np 8   -queue  long|\n"), std::string::npos) << text;
  // What the user sees of the two files, then the box and the wait.
  EXPECT_NE(text.find("\n File mpi.sub: \n\nmpirun -machinefile MACHINES -np   8 qvkdc\n\n File DCINPUT: \n\nMYDIR "),
            std::string::npos)
      << text;
  // The run output ends with the closing line of the box and a blank line, the point where the
  // <return> is read.
  EXPECT_TRUE(text.ends_with(" ====================================================\n\n")) << text;
}

TEST_F(Prepdc, OptionsReachChooseNodesAsLiteralWords) {
  setenv("QVK_STANDIN_CHOOSE_LOG", (fs::current_path() / "calls").c_str(), 1);
  const std::string options = "-np 2 'q x' \"y\" ;touch_a $(touch_b) `touch_c` >redirected";
  run(false, options);
  const std::string words = "-np\n2\n'q\nx'\n\"y\"\n;touch_a\n$(touch_b)\n`touch_c`\n>redirected\n--\n";
  EXPECT_EQ(slurp("calls"), "-ignore\n--\n" + words + "-mpi\n" + words + words);
  // None of these files exist, so no shell expanded the command substitutions or the redirection.
  for (const char* f : {"touch_a", "touch_b", "touch_c", "redirected", "(touch_b)"}) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(slurp("DCINPUT").ends_with("\nCHOOSENOPT " + options + "\n"));
  EXPECT_EQ(slurp("mpi.sub"), "mpirun -machinefile MACHINES -np   2 qvkdc\n");
}

TEST_F(Prepdc, Failures) {
  struct fail_case {
    const char* name;
    const char* var;       // switch of the stand-ins, or "path" for no choose_nodes at all
    const char* value;
    const char* message;   // the error box's text
    std::vector<const char*> made;  // the job files that exist afterwards
    std::vector<std::string> missing;  // the job files prepdc says it could not make
  };
  const std::vector<fail_case> cases = {
      {"no choose_nodes", "path", "", "choose_nodes failed! Make sure that choose_nodes is available in your path!",
       {"USE_NODES", "MACHINES"}, {"USE_NODES", "DCINPUT", "MACHINES", "mpi.sub"}},
      {"no \"# chosen\" line", "QVK_STANDIN_NO_CHOSEN", "1", "Could not determine number of nodes !",
       {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, {}},
      {"MPI form fails", "QVK_STANDIN_CHOOSE_FAIL", "mpi", "choose_nodes failed for MPI!",
       {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, {"MACHINES"}},
      {"node selection fails", "QVK_STANDIN_CHOOSE_FAIL", "plain", "choose_nodes failed!",
       {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, {"USE_NODES"}},
      {"mkdcinput fails", "QVK_STANDIN_MKDCINPUT_FAIL", "1",
       "mkdcinput failed! Make sure that mkdcinput is available in your path!", {"USE_NODES", "MACHINES", "mpi.sub"},
       {"DCINPUT"}},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(k++);
    fs::create_directory(d);
    fs::current_path(d);
    // Job files written by hand: a choose_nodes that is missing or fails
    // leaves them as they are.
    write("USE_NODES", "node stale 4\n");
    write("MACHINES", "stalehost\n");
    if (std::string(c.var) == "path")
      setenv("PATH", d.c_str(), 1);
    else
      setenv(c.var, c.value, 1);
    std::string text;
    {
      // Two lines are fed. Reading the second line back as "unread" shows that prepdc took exactly
      // one <return>; reading "" shows that it read no line at all.
      FeedCin in("\nunread\n");
      CaptureCout out;
      EXPECT_EQ(qvk::prepdc(false, ""), c.missing);
      text = out.text();
      std::string rest;
      std::getline(std::cin, rest);
      if (std::string(c.var) == "path") {
        EXPECT_EQ(rest, "") << "no <return> is awaited";
      } else {
        EXPECT_EQ(rest, "unread");
      }
    }
    EXPECT_NE(text.find(std::string(c.message) + " "), std::string::npos) << text;
    EXPECT_NE(text.find(" *** ERROR!!! in module prepdc"), std::string::npos);
    for (const char* f : {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}) {
      const bool expected = std::find_if(c.made.begin(), c.made.end(), [&](const char* m) {
                              return std::string(m) == f;
                            }) != c.made.end();
      EXPECT_EQ(fs::exists(f), expected) << f;
    }
    // The hand-written contents survive exactly when prepdc lists the file as unmade. When the MPI
    // form fails, MACHINES stays "stalehost" while USE_NODES is rewritten.
    for (const auto& [f, hand] : {std::pair{"USE_NODES", "node stale 4\n"}, std::pair{"MACHINES", "stalehost\n"}}) {
      const bool kept = std::find(c.missing.begin(), c.missing.end(), f) != c.missing.end();
      EXPECT_EQ(slurp(f) == hand, kept) << f;
    }
    // No file with the .qvk- prefix may remain in the directory after any failure.
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_FALSE(e.path().filename().string().starts_with(".qvk-")) << e.path() << " left behind";
    // A node list without a "# chosen" line still gives every job file; the count is written as 0.
    if (std::string(c.var) == "QVK_STANDIN_NO_CHOSEN") {
      EXPECT_EQ(slurp("mpi.sub"), "mpirun -machinefile MACHINES -np   0 qvkdc\n");
    }
    setenv("PATH", (qvk::deftest::standins() + ":" + old_path_).c_str(), 1);
    unsetenv(c.var);
  }
}

// The options reach choose_nodes only with counts qvkdc can take from
// USE_NODES: a word of digits is a whole number from 0 to 1000 in at most
// four digits.  Options that hold another count (an earlier DCINPUT's) make
// no job file.
TEST_F(Prepdc, CountsInTheOptionsAreBoundedAsInTheNodeList) {
  struct option_case {
    const char* options;
    const char* refusal;  // "": passed on
  };
  // Only words made of digits alone are checked. "-5" and "a1001" pass, 1000 is the largest count
  // allowed, and "00008" is refused for its five digits although its value is 8.
  const option_case cases[] = {
      {"-np 1000", ""},
      {"-np 0 -queue long", ""},
      {"-np -5 -q a1001", ""},  // no word of digits alone
      {"-np 1001", "the count 1001 is no whole number from 0 to 1000"},
      {"-np 99999999999", "the count 99999999999 is no whole number from 0 to 1000"},
      {"-np 8 -mem 00008", "the count 00008 is no whole number from 0 to 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(qvk::choosenopt_refusal(c.options), c.refusal);
  }
  // A refused option list reports all four job files as unmade. The log holds only the -ignore
  // call, so choose_nodes never got the options.
  setenv("QVK_STANDIN_CHOOSE_LOG", (fs::current_path() / "calls").c_str(), 1);
  std::string text;
  {
    FeedCin in("\n");
    CaptureCout out;
    EXPECT_EQ(qvk::prepdc(true, "-np 1001"), (std::vector<std::string>{"USE_NODES", "DCINPUT", "MACHINES", "mpi.sub"}));
    text = out.text();
  }
  EXPECT_NE(text.find(" *** The options of choose_nodes are refused: the count 1001 is no whole number from 0 to 1000"),
            std::string::npos)
      << text;
  EXPECT_EQ(slurp("calls"), "-ignore\n--\n") << "only the probe ran";
  for (const char* f : {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST(ChosenNodes, CountBetweenWithAndProc) {
  struct count_case {
    const char* text;
    bool ok;
    int n;
  };
  // The first line whose text after leading blanks begins "# chosen with" and a number gives the
  // count, so 12 wins over the later 2. Extra blanks and "processors" are accepted; "#chosen", a
  // missing "with" and "eight" are not.
  const count_case cases[] = {
      {"node a 8\n# chosen with 8 procs\n", true, 8},
      {"# header\nnode a 1\n   # chosen   with   12   processors on 3 nodes\n# chosen with 2 procs\n", true, 12},
      {"node a 1\n#chosen with 8 procs\n", false, 0},
      {"# chosen 8 procs\n", false, 0},
      {"# chosen with eight procs\n", false, 0},
      {"# chosen with 1000 procs\n", true, 1000},
      {"", false, 0},
  };
  // The process id in the file name keeps test processes that run at the same time apart.
  const std::string file = (fs::temp_directory_path() / ("qvk-chosen-" + std::to_string(getpid()))).string();
  for (const auto& c : cases) {
    qvk::test::write(file, c.text);
    int n = 0;
    EXPECT_EQ(qvk::chosen_nodes(file, n), c.ok) << c.text;
    EXPECT_EQ(n, c.n) << c.text;
  }
  fs::remove(file);
  // After the file is removed the call returns false and leaves n at 5.
  int n = 5;
  EXPECT_FALSE(qvk::chosen_nodes(file, n));
  EXPECT_EQ(n, 5);
}

}  // namespace
