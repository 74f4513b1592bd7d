// The message reporter: boxes, row splitting, truncation notices, the waits
// of levels 3 and 4 and the fatal stop of level 2.  Every expected box is
// written out by hand from the layout rules.  The report that is put in
// place whole: committed, dropped, committed by a fatal stop with its box,
// and a write that fails (a file-size limit) ending the program with the
// old report left.
#include <gtest/gtest.h>

#include "support/streams.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "foundation/qvk_error.h"
#include "support/file_size_limit.h"

namespace {

using qvk::test::stream_swap;

struct serror_out {
  std::string box;     // what went to `out`
  std::string stdout_;  // what went to standard output
};

serror_out run_serror(std::string_view routine, int level, std::string_view message, std::string_view input = "\n") {
  std::ostringstream out, cout_text;
  std::istringstream cin_text{std::string(input)};
  stream_swap c(std::cout, cout_text.rdbuf());
  stream_swap i(std::cin, cin_text.rdbuf());
  qvk::serror(routine, level, message, &out);
  return {out.str(), cout_text.str()};
}

const std::string wait_box =
    "\n"
    " ==============================\n"
    " == Press return to continue ==\n"
    " ==============================\n"
    "\n";

struct box_case {
  const char* what;
  const char* routine;
  int level;
  std::string message;
  std::string expected;
};

TEST(SerrorBox, LevelsRowsAndWidths) {
  const box_case cases[] = {
      {"warning, title wider than the row", "rdctrl", 0, "short",
       "\n"
       " ***********************************\n"
       " *** WARNING! from module rdctrl *** \n"
       " *** short                       *** \n"
       " ***********************************\n"
       "\n"},
      {"notice (level -1)", "main", -1, "hello",
       "\n"
       " *********************************\n"
       " *** MESSAGE! from module main *** \n"
       " *** hello                     *** \n"
       " *********************************\n"
       "\n"},
      {"level 5 is a notice like -1", "main", 5, "hello",
       "\n"
       " *********************************\n"
       " *** MESSAGE! from module main *** \n"
       " *** hello                     *** \n"
       " *********************************\n"
       "\n"},
      {"error that continues; leading blanks of name and rows dropped", "  lead", 1, "   a##   b",
       "\n"
       " *******************************\n"
       " *** ERROR!!! in module lead *** \n"
       " *** a                       *** \n"
       " *** b                       *** \n"
       " *******************************\n"
       "\n"},
      {"row wider than the title", "read_ctrl", 0, "Found invalid progno number, see qvk_control",
       "\n"
       " ****************************************************\n"
       " *** WARNING! from module read_ctrl               *** \n"
       " *** Found invalid progno number, see qvk_control *** \n"
       " ****************************************************\n"
       "\n"},
      {"blank message: one empty row", "x", 0, "     ",
       "\n"
       " ******************************\n"
       " *** WARNING! from module x *** \n"
       " ***                        *** \n"
       " ******************************\n"
       "\n"},
      {"#### gives an empty row", "r", -1, "one####two",
       "\n"
       " ******************************\n"
       " *** MESSAGE! from module r *** \n"
       " *** one                    *** \n"
       " ***                        *** \n"
       " *** two                    *** \n"
       " ******************************\n"
       "\n"},
      {"trailing ## gives an empty last row", "r", 0, "one##   ",
       "\n"
       " ******************************\n"
       " *** WARNING! from module r *** \n"
       " *** one                    *** \n"
       " ***                        *** \n"
       " ******************************\n"
       "\n"},
      {"trailing blanks of a row do not count", "r", 0, "a    ##b",
       "\n"
       " ******************************\n"
       " *** WARNING! from module r *** \n"
       " *** a                      *** \n"
       " *** b                      *** \n"
       " ******************************\n"
       "\n"},
  };
  for (const auto& c : cases) {
    const auto got = run_serror(c.routine, c.level, c.message);
    EXPECT_EQ(got.box, c.expected) << c.what;
    EXPECT_EQ(got.stdout_, "") << c.what;
  }
}

TEST(SerrorBox, StandardOutputWhenNoStreamGiven) {
  std::ostringstream cout_text;
  {
    stream_swap c(std::cout, cout_text.rdbuf());
    qvk::serror("read_ctrl", 1, "Found invalid progno number");
  }
  // 27 characters: n = max(27 + 8, 2 + 25 + 9) = 36.
  EXPECT_EQ(cout_text.str(),
            "\n"
            " ************************************\n"
            " *** ERROR!!! in module read_ctrl *** \n"
            " *** Found invalid progno number  *** \n"
            " ************************************\n"
            "\n");
}

TEST(SerrorBox, LongRows) {
  const std::string x140(140, 'x'), y200(200, 'y');
  // A row before the last shows its first 132 characters: n = 140.
  auto got = run_serror("r", 0, x140 + "##end");
  const std::string stars140 = " " + std::string(140, '*') + "\n";
  EXPECT_EQ(got.box, "\n" + stars140 + " *** WARNING! from module r" + std::string(110, ' ') + " *** \n" +
                         " *** " + std::string(132, 'x') + " *** \n" + " *** end" + std::string(129, ' ') +
                         " *** \n" + stars140 + "\n");

  // The last row is shown whole up to 500 characters: n = 208.
  got = run_serror("r", 0, "ab##" + y200);
  const std::string stars208 = " " + std::string(208, '*') + "\n";
  EXPECT_EQ(got.box, "\n" + stars208 + " *** WARNING! from module r" + std::string(178, ' ') + " *** \n" +
                         " *** ab" + std::string(198, ' ') + " *** \n" + " *** " + y200 + " *** \n" + stars208 +
                         "\n");
  EXPECT_EQ(got.stdout_, "");
}

const std::string message_notice =
    "\n"
    " *************************************************\n"
    " *** WARNING! from module qvk_error            ***\n"
    " *** Error message is truncated since too long ***\n"
    " *************************************************\n"
    "\n";
const std::string name_notice =
    "\n"
    " ********************************************\n"
    " *** WARNING! from module qvk_error       ***\n"
    " *** Module name truncated since too long ***\n"
    " ********************************************\n"
    "\n";

TEST(SerrorBox, TruncationNotices) {
  const std::string m500 = std::string(499, 'm') + "z";
  const std::string stars508 = " " + std::string(508, '*') + "\n";
  const std::string box500 = "\n" + stars508 + " *** WARNING! from module r" + std::string(478, ' ') + " *** \n" +
                             " *** " + m500 + " *** \n" + stars508 + "\n";

  // 500 characters and trailing blanks: no notice.
  auto got = run_serror("r", 0, m500 + "    ");
  EXPECT_EQ(got.stdout_, "");
  EXPECT_EQ(got.box, box500);

  // 501 characters: the notice on standard output, the first 500 in the box.
  got = run_serror("r", 0, m500 + "Q");
  EXPECT_EQ(got.stdout_, message_notice);
  EXPECT_EQ(got.box, box500);

  // A routine name of 51 characters: the name notice, the first 50 shown.
  const std::string name50 = std::string(49, 'n') + "e";
  const std::string stars79 = " " + std::string(79, '*') + "\n";
  got = run_serror(name50 + "N", 0, "m");
  EXPECT_EQ(got.stdout_, name_notice);
  EXPECT_EQ(got.box, "\n" + stars79 + " *** WARNING! from module " + name50 + " *** \n" + " *** m" +
                         std::string(70, ' ') + " *** \n" + stars79 + "\n");

  // Both too long: only the message notice.
  got = run_serror(name50 + "N", 0, m500 + "Q");
  EXPECT_EQ(got.stdout_, message_notice);
}

TEST(SerrorBox, WaitingLevels) {
  // Level 3: "ERROR!!! in" and a wait; level 4: "MESSAGE! from" and a wait.
  const std::string stars31 = " " + std::string(31, '*') + "\n";
  const std::string expected3 = "\n" + stars31 + " *** ERROR!!! in module menu *** \n" + " *** go on" +
                                std::string(18, ' ') + " *** \n" + stars31 + "\n";
  const std::string stars33 = " " + std::string(33, '*') + "\n";
  const std::string expected4 = "\n" + stars33 + " *** MESSAGE! from module menu *** \n" + " *** go on" +
                                std::string(20, ' ') + " *** \n" + stars33 + "\n";

  for (const char* input : {"\n", "anything typed\n", ""}) {  // "" is the end of input
    auto got = run_serror("menu", 3, "go on", input);
    EXPECT_EQ(got.box, expected3) << "input '" << input << "'";
    EXPECT_EQ(got.stdout_, wait_box);
    got = run_serror("menu", 4, "go on", input);
    EXPECT_EQ(got.box, expected4);
    EXPECT_EQ(got.stdout_, wait_box);
  }

  // Exactly one line is taken from standard input.
  std::ostringstream out, cout_text;
  std::istringstream cin_text("first\nsecond\n");
  std::string next;
  {
    stream_swap c(std::cout, cout_text.rdbuf());
    stream_swap i(std::cin, cin_text.rdbuf());
    qvk::serror("menu", 4, "go on", &out);
    std::getline(std::cin, next);
  }
  EXPECT_EQ(next, "second");

  // Levels other than 3 and 4 read nothing.
  for (int level : {-1, 0, 1, 5}) {
    std::istringstream in("keep\n");
    {
      stream_swap c(std::cout, cout_text.rdbuf());
      stream_swap i(std::cin, in.rdbuf());
      qvk::serror("menu", level, "go on", &out);
      std::getline(std::cin, next);
    }
    EXPECT_EQ(next, "keep") << "level " << level;
  }
}

std::filesystem::path unique_temp(const char* tag) {
  return std::filesystem::temp_directory_path() /
         ("qvk_test_error_" + std::string(tag) + "_" + std::to_string(::getpid()));
}

TEST(SerrorDeathTest, FatalLevelExitsOneAndKeepsTheReport) {
  const auto report = unique_temp("report");
  std::filesystem::remove(report);
  EXPECT_EXIT(
      {
        std::ofstream f(report);
        qvk::register_report(&f);
        f << "written before the stop\n";
        qvk::serror("read_ctrl", 2, "Found invalid progno number", &f);
        std::cerr << "serror returned\n";
      },
      ::testing::ExitedWithCode(1), "^ [a-z_]+: Found invalid progno number \\(see the report\\)\n$");

  std::ifstream in(report);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(),
            "written before the stop\n"
            "\n"
            " ************************************\n"
            " *** ERROR!!! in module read_ctrl *** \n"
            " *** Found invalid progno number  *** \n"
            " ************************************\n"
            "\n");
  std::filesystem::remove(report);
}

// A fatal box that goes into a report file is announced on standard error,
// with the file's name when it was registered with one.
TEST(SerrorDeathTest, FatalBoxInAReportIsAnnouncedOnStandardError) {
  const auto report = unique_temp("announced");
  EXPECT_EXIT(
      {
        std::ofstream f(report);
        qvk::register_report(&f, "qvk.out");
        qvk::serror("qvk", 2, "Restart file does not exist.##(file nosuchfile)", &f);
      },
      ::testing::ExitedWithCode(1), "^ [a-z_]+: Restart file does not exist. \\(file nosuchfile\\) \\(see qvk.out\\)\n$");
  EXPECT_EXIT(
      {
        std::ostringstream box;
        qvk::serror("read_restart", 2, "Error", &box);
      },
      ::testing::ExitedWithCode(1), "^ [a-z_]+: Error \\(see the report\\)\n$");
  std::filesystem::remove(report);
}

// The one line of a fatal stop stays one: control characters of its text
// (a newline or a tab in a path) are shown escaped; a backslash stays.
TEST(SayFatal, ControlCharactersAreShownEscaped) {
  using namespace std::string_literals;
  EXPECT_EQ(qvk::escaped_controls("a\nb\tc\rd\x01" "e\x7f\\f\0g"s),
            "a\\nb\\tc\\rd\\x01e\\x7f\\f\\x00g");
  EXPECT_EQ(qvk::escaped_controls("/home/me/w\u00e4sser"), "/home/me/w\u00e4sser");  // UTF-8 stays
  EXPECT_EXIT(qvk::fatal_stop("cannot read /tmp/new\nline/coord: Is a directory"), ::testing::ExitedWithCode(1),
              "^ [^ ]+: cannot read /tmp/new\\\\nline/coord: Is a directory\n$");
}

TEST(SerrorDeathTest, FatalLevelNeverWaits) {
  // Standard output is sent to standard error so that the box can be matched;
  // the wait box must not follow it.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        qvk::serror("calc_type", 2, "unknown calculation type");
      },
      ::testing::ExitedWithCode(1), "ERROR!!! in module calc_type[^=]*$");
}

TEST(SerrorDeathTest, StopFlushesRegisteredStreamsAndUnregisterForgets) {
  const auto kept = unique_temp("kept"), dropped = unique_temp("dropped");
  EXPECT_EXIT(
      {
        std::ofstream f(kept);
        std::ofstream g(dropped);
        qvk::register_report(&f);
        qvk::register_report(&f);  // twice is harmless
        qvk::register_report(&g);
        qvk::unregister_report(&g);
        f << "kept";
        g << "lost";
        qvk::qvk_stop(1);
      },
      // The stop says on standard error only that the reason stands on standard output.
      ::testing::ExitedWithCode(1),
      "^ [a-z_]+: the run stopped with an error; the reason is given on standard output\n$");
  std::ifstream a(kept), b(dropped);
  std::string sa, sb;
  std::getline(a, sa);
  std::getline(b, sb);
  EXPECT_EQ(sa, "kept");
  EXPECT_EQ(sb, "");  // buffered and never flushed: std::exit does not destroy locals
  std::filesystem::remove(kept);
  std::filesystem::remove(dropped);
}

// ---- report_stream ---------------------------------------------------------------

class ReportStream : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = unique_temp("report_stream");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::ofstream("qvk.out") << "the earlier report\n";
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string slurp(const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> names() {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(".")) n.push_back(e.path().filename().string());
    return n;
  }
  std::filesystem::path dir_, old_;
};

// Nothing replaces the old report before the commit, however much is
// written and flushed; the commit puts the whole text in place; a report
// never committed leaves the old one and no temporary file.
TEST_F(ReportStream, OldReportStaysUntilTheNewOneIsComplete) {
  const std::string line(100, 'x');
  {
    qvk::report_stream r;
    ASSERT_TRUE(r.open("qvk.out"));
    for (int k = 0; k < 2000; ++k) r << line << '\n' << std::flush;  // 200 kB: several pieces
    EXPECT_EQ(slurp("qvk.out"), "the earlier report\n");
    EXPECT_EQ(names().size(), 2u);  // the report and the temporary file
  }
  EXPECT_EQ(slurp("qvk.out"), "the earlier report\n");
  EXPECT_EQ(names(), std::vector<std::string>{"qvk.out"});

  qvk::report_stream r;
  ASSERT_TRUE(r.open("qvk.out"));
  std::string whole;
  for (int k = 0; k < 2000; ++k) {
    r << k << line << '\n';
    whole += std::to_string(k) + line + "\n";
  }
  ASSERT_TRUE(r.commit());
  EXPECT_EQ(slurp("qvk.out"), whole);
  EXPECT_EQ(names(), std::vector<std::string>{"qvk.out"});
  r << "after the commit";  // taken and dropped
  EXPECT_EQ(slurp("qvk.out"), whole);
}

// A fatal stop puts the report in place with its box and says so on
// standard error; a write that fails ends the program at once with one line
// naming the report and the reason, and the earlier report stays.
TEST_F(ReportStream, FatalStopCommitsAndAFailedWriteLeavesTheEarlierReport) {
  EXPECT_EXIT(
      {
        static qvk::report_stream r;
        if (!r.open("qvk.out")) std::_Exit(3);
        qvk::register_report(&r, "qvk.out");
        r << "written before the stop\n";
        qvk::serror("qvk", 2, "Some calculations are not finished.", &r);
      },
      ::testing::ExitedWithCode(1), "^ [a-z_]+: Some calculations are not finished. \\(see qvk.out\\)\n$");
  EXPECT_EQ(slurp("qvk.out"),
            std::string("written before the stop\n") +
            "\n"
            " *******************************************\n"
            " *** ERROR!!! in module qvk" + std::string(13, ' ') + " *** \n"  // n = 35 + 8 = 43
            " *** Some calculations are not finished. *** \n"
            " *******************************************\n"
            "\n");
  EXPECT_EQ(names(), std::vector<std::string>{"qvk.out"});

  std::ofstream("qvk.out") << "the earlier report\n";
  EXPECT_EXIT(
      {
        qvk::test::limit_file_size(100000);
        static qvk::report_stream r;
        if (!r.open("qvk.out")) std::_Exit(3);
        qvk::register_report(&r, "qvk.out");
        for (int k = 0; k < 10000; ++k) r << std::string(99, 'y') << '\n';
        std::_Exit(4);  // not reached: the write that fails ends the program
      },
      ::testing::ExitedWithCode(1), "^ [a-z_]+: cannot write qvk.out: File too large\n$");
  EXPECT_EQ(slurp("qvk.out"), "the earlier report\n");
  EXPECT_EQ(names(), std::vector<std::string>{"qvk.out"});
}

}  // namespace
