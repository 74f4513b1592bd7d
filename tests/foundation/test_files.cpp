// File services: backups made once and write-protected, moves and removals,
// hostile file names, the existence test and script runner that end the
// program, the scratch-prefix rewrite of "control", and the node-selection
// probe with the stand-in script of testing/standins.

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"
#include "support/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a directory of its own (tests of this program run in
// parallel and share their working directory otherwise).
class FileOps : public qvk::test::TempDirTest {
 protected:
  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Collects what the code under test writes to std::cout.
  struct Capture {
    std::ostringstream buf;
    std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
    ~Capture() { std::cout.rdbuf(old); }
    std::string text() const { return buf.str(); }
  };
};

bool write_protected(const std::string& name) {
  const auto p = fs::status(name).permissions();
  return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

// ---- bfile -------------------------------------------------------------------

TEST_F(FileOps, BfileCopiesOnceAndWriteProtects) {
  const std::string content = std::string("line 1\n\0binary\xff tail", 20) + std::string(5000, 'x');
  write("molecule.mol", content);
  {
    Capture c;
    qvk::bfile("molecule.mol");
    EXPECT_EQ(c.text(), "** bfile: creating backup molecule.mol.bak of molecule.mol\n");
  }
  EXPECT_EQ(slurp("molecule.mol.bak"), content);
  EXPECT_TRUE(write_protected("molecule.mol.bak"));

  // A changed input and a second call: the first backup stands.
  write("molecule.mol", "changed\n");
  {
    Capture c;
    qvk::bfile("  molecule.mol");  // leading blanks are not part of the name
    EXPECT_EQ(c.text(), "** bfile: molecule.mol.bak already exists\n");
  }
  EXPECT_EQ(slurp("molecule.mol.bak"), content);
}

// A copy that cannot be written whole (here a file-size limit below the
// input's size) leaves no backup at all, says so and ends the program
// naming the backup and the reason; a later call with room makes it whole.
TEST_F(FileOps, BfileThatCannotCopyWholeLeavesNoBackupAndEnds) {
  std::string content;
  for (int k = 0; k < 3000; ++k) content += "$line " + std::to_string(k) + " of a large control file\n";
  write("control", content);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qvk::test::limit_file_size(65536);
        qvk::bfile("control");
      },
      ::testing::ExitedWithCode(1),
      "^\\*\\* bfile: creating backup control.bak of control\n"
      "\\*\\* Error while creating control\n"
      " [a-z_]+: cannot write control.bak: File too large\n$");
  EXPECT_EQ(listing(), std::vector<std::string>{"control"});
  EXPECT_EQ(slurp("control"), content);
  {
    Capture c;
    qvk::bfile("control");
    EXPECT_EQ(c.text(), "** bfile: creating backup control.bak of control\n");
  }
  EXPECT_EQ(slurp("control.bak"), content);
  EXPECT_TRUE(write_protected("control.bak"));
}

TEST_F(FileOps, BfileOfMissingFileOnlySaysSo) {
  Capture c;
  qvk::bfile("adf.in");
  EXPECT_EQ(c.text(), "** bfile: adf.in does not exist\n");
  EXPECT_TRUE(listing().empty());
}

// A backup name that holds no original (a link that leads nowhere, a
// directory, a named pipe, a link to a directory) ends the program naming
// it, before the input could change; nothing is written through it or into
// it.  A link to a regular file is a backup made before: it stands.
TEST_F(FileOps, BfileRefusesABackupNameThatHoldsNoOriginal) {
  struct taken_case {
    const char* what;
    std::function<void()> plant;  // puts something at "gaussian.com.bak"
    const char* kind;
  };
  const taken_case cases[] = {
      {"a dangling link", [] { fs::create_symlink("elsewhere", "gaussian.com.bak"); },
       "a symbolic link that leads nowhere"},
      {"a directory", [] { fs::create_directory("gaussian.com.bak"); }, "a directory"},
      {"a named pipe", [] { ASSERT_EQ(::mkfifo("gaussian.com.bak", 0600), 0); }, "a named pipe"},
      {"a link to a directory",
       [] {
         fs::create_directory("dir");
         fs::create_symlink("dir", "gaussian.com.bak");
       },
       "a symbolic link to a directory"},
  };
  for (const taken_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write("gaussian.com", "input\n");
    c.plant();
    const std::vector<std::string> before = listing();
    const std::string kind = c.kind;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          qvk::bfile("gaussian.com");
        },
        ::testing::ExitedWithCode(1),
        "^\\*\\* bfile: gaussian.com.bak is " + kind + ", not a backup of gaussian.com\n" +
            " [a-z_]+: cannot back up gaussian.com: gaussian.com.bak is " + kind +
            ", not a regular file; move it away \\(gaussian.com is unchanged\\)\n$");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(slurp("gaussian.com"), "input\n");
    EXPECT_FALSE(fs::exists("elsewhere"));
  }
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
  write("gaussian.com", "input\n");
  write("kept", "original\n");
  fs::create_symlink("kept", "gaussian.com.bak");
  Capture c;
  qvk::bfile("gaussian.com");
  EXPECT_EQ(c.text(), "** bfile: gaussian.com.bak already exists\n");
  EXPECT_EQ(slurp("kept"), "original\n");
}

// A name picked as new (a backup, a numbered file, a journal's copy) is
// made only where nothing is: a link planted there, to a file of the
// user's, to a device, to no file, or a file of that name, keeps its name
// and its target untouched, and no temporary file stays behind; the
// numbering counts a number free only when every name of its set is.
TEST_F(FileOps, ANewNameIsNeverWrittenThroughALink) {
  struct taken_case {
    const char* what;
    std::function<void()> plant;  // puts something at "new.1"
  };
  for (const taken_case& c :
       {taken_case{"a link to the user's file", [] { fs::create_symlink("mine", "new.1"); }},
        taken_case{"a link to a device", [] { fs::create_symlink("/dev/full", "new.1"); }},
        taken_case{"a dangling link", [] { fs::create_symlink("nothing", "new.1"); }},
        taken_case{"a regular file", [] { qvk::test::write("new.1", "another\n"); }}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> old = listing();
    for (const std::string& n : old) fs::remove_all(n);
    qvk::test::write("mine", "the user's own file\n");
    c.plant();
    const std::vector<std::string> before = listing();
    errno = 0;
    EXPECT_FALSE(qvk::write_new_file_whole("new.1", "backup\n"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(listing(), before);  // no temporary file left
    EXPECT_EQ(slurp("mine"), "the user's own file\n");
    EXPECT_FALSE(fs::exists("nothing"));
    // The number is taken, at the name itself or at a companion of it.
    EXPECT_EQ(qvk::free_number("new"), 2);
    EXPECT_EQ(qvk::free_number("x", {".journal"}), 1);
    fs::rename("new.1", "x.1.journal");
    EXPECT_EQ(qvk::free_number("x", {".journal"}), 2);
    EXPECT_EQ(qvk::free_number("x", {".journal"}, 1, 1), 0);
  }
  ASSERT_TRUE(qvk::write_new_file_whole("new.1", "backup\n"));
  EXPECT_EQ(slurp("new.1"), "backup\n");
  EXPECT_EQ(qvk::numbered_name("restart", 12), "restart.12");
}

TEST_F(FileOps, HostileFileNamesAreOnlyFileNames) {
  const std::string name = "a b;touch PWNED";
  write(name, "data $(x) `y`\n");
  {
    Capture c;
    qvk::bfile(name);
    EXPECT_EQ(c.text(), "** bfile: creating backup " + name + ".bak of " + name + "\n");
  }
  EXPECT_EQ(slurp(name + ".bak"), "data $(x) `y`\n");
  EXPECT_TRUE(write_protected(name + ".bak"));
  {
    Capture c;
    qvk::rmfile(name, 0);
    EXPECT_EQ(c.text(), "** rmfile: removing file " + name + "\n");
  }
  const std::string quoted = "it's \"$HOME\" & |x";
  write(quoted, "q\n");
  qvk::rmfile(quoted, 1);
  EXPECT_EQ(slurp(quoted + ".bak"), "q\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{name + ".bak", quoted + ".bak"}));
}

// ---- rmfile ------------------------------------------------------------------

TEST_F(FileOps, RmfileMovesOrRemovesAndIsSilentOnMissingFiles) {
  {
    Capture c;
    qvk::rmfile("molecule.dal", 1);
    qvk::rmfile("molecule.dal", 0);
    EXPECT_EQ(c.text(), "");
  }
  write("molecule.dal", "new\n");
  {
    Capture c;
    qvk::rmfile("molecule.dal", 1);
    EXPECT_EQ(c.text(), "** rmfile: moving file molecule.dal to molecule.dal.bak\n");
  }
  EXPECT_EQ(slurp("molecule.dal.bak"), "new\n");
  EXPECT_FALSE(fs::exists("molecule.dal"));
  write("molecule.dal", "newer\n");
  {
    Capture c;
    qvk::rmfile("molecule.dal", 1);  // the backup is made once: the older one and the file stay
    EXPECT_EQ(c.text(), "** rmfile: molecule.dal.bak already exists\n");
  }
  EXPECT_EQ(slurp("molecule.dal.bak"), "new\n");
  EXPECT_EQ(slurp("molecule.dal"), "newer\n");
  fs::remove("molecule.dal");
  {
    Capture c;
    qvk::rmfile("molecule.dal.bak", 7);
    EXPECT_EQ(c.text(), "** rmfile: removing file molecule.dal.bak\n");
  }
  EXPECT_TRUE(listing().empty());
}

// A removal that fails is reported and the program goes on; a move to the
// backup that fails ends the program (the caller would write the name anew
// and lose the file), naming the backup and the reason on standard error.
TEST_F(FileOps, RmfileReportsAFailedRemovalAndEndsAtAFailedMove) {
  fs::create_directory("job");
  fs::create_directory("job.bak");
  fs::create_directory("job.bak/x");  // a non-empty directory cannot be replaced by a rename
  {
    Capture c;
    qvk::rmfile("job", 0);
    EXPECT_EQ(c.text(),
              "** rmfile: removing file job\n"
              "** Error while (re)moving job\n");
  }
  EXPECT_EXIT((dup2(2, 1), qvk::rmfile("job", 1)), ::testing::ExitedWithCode(1),
              "\\*\\* rmfile: moving file job to job.bak\n"
              "\\*\\* Error while \\(re\\)moving job\n"
              " [a-z_]+: cannot write job.bak: job cannot be moved there \\(.+\\)\n");
  EXPECT_TRUE(fs::is_directory("job"));
  EXPECT_TRUE(fs::is_directory("job.bak/x"));
}

// ---- inputs ----------------------------------------------------------------------

// An input is read only where it is a regular file (links followed), and
// its open never waits: a named pipe that nobody writes, or that a writer
// holds open without writing, a directory, a device and a link to nothing
// are refused at once with why; the reason names what the name is.  Each
// case in a child that an alarm ends, so that a wait fails instead of
// holding the test.
TEST_F(FileOps, AnInputIsReadOnlyWhenItIsARegularFile) {
  write("plain", "text\n");
  fs::create_symlink("plain", "link");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  fs::create_directory("dir");
  fs::create_symlink("/dev/null", "device");
  fs::create_symlink("nothing", "dangling");
  struct input_case {
    const char* name;
    int err;
    const char* reason;
  };
  const input_case cases[] = {
      {"plain", 0, ""},
      {"link", 0, ""},
      {"pipe", EINVAL, "it is a named pipe, not a regular file"},
      {"dir", EISDIR, "Is a directory"},
      {"device", EINVAL, "it is a device, not a regular file"},
      {"dangling", ENOENT, "No such file or directory"},
      {"missing", ENOENT, "No such file or directory"},
  };
  for (const bool writer : {false, true}) {
    // O_RDWR: the test's end opens without waiting and holds a writer there.
    const int held = writer ? ::open("pipe", O_RDWR | O_CLOEXEC) : -1;
    for (const input_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (writer ? ", a writer at the pipe" : ""));
      EXPECT_EXIT(
          {
            ::alarm(10);
            std::string text;
            const int err = qvk::read_input(c.name, text);
            const bool ok = err == c.err && qvk::unreadable_reason(c.name) == c.err &&
                            (err == 0 ? text == "text\n" : text.empty() && qvk::input_reason(c.name, err) == c.reason);
            std::_Exit(ok ? 0 : 2);
          },
          ::testing::ExitedWithCode(0), "");
    }
    if (held >= 0) ::close(held);
  }
}

// ---- testfile, exscript, getwd ------------------------------------------------

// Fatal texts go to standard output; the death-test child sends that to
// standard error so the message can be matched.
void to_stderr() { dup2(2, 1); }

TEST_F(FileOps, TestfileReturnsForAnExistingFileAndEndsWithStatusOneOtherwise) {
  write("basis", "");
  qvk::testfile("basis");
  EXPECT_EXIT((to_stderr(), qvk::testfile(" nothere")), ::testing::ExitedWithCode(1),
              "\\*\\* testfile: file nothere does not exist\\.");
}

TEST_F(FileOps, ExscriptMakesTheScriptExecutableAndRunsIt) {
  write("job.sh", "#!/bin/sh\necho ran > result\n");
  fs::permissions("job.sh", fs::perms::owner_read | fs::perms::owner_write);
  Capture c;
  qvk::exscript("job.sh");
  const std::string stars(72, '*');
  EXPECT_EQ(c.text(), "** exscript: executing job.sh\n" + stars + "\n" + stars + "\n");
  EXPECT_EQ(slurp("result"), "ran\n");
  EXPECT_NE(fs::status("job.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(FileOps, ExscriptRunsTheNamedFileNotACommandOfThatName) {
  // "true" in PATH would succeed; the file here fails.
  write("true", "#!/bin/sh\nexit 4\n");
  EXPECT_EXIT((to_stderr(), qvk::exscript("true")), ::testing::ExitedWithCode(1),
              "executing true\n\\*{72}\n\\*\\* exscript: could not execute true\n");
}

TEST_F(FileOps, ExscriptEndsWithStatusOneOnMissingOrFailingScripts) {
  EXPECT_EXIT((to_stderr(), qvk::exscript("none.sh")), ::testing::ExitedWithCode(1),
              "\\*\\* testfile: file none.sh does not exist\\.");
  fs::create_directory("sub");
  write("sub/fail.sh", "#!/bin/sh\nexit 3\n");
  EXPECT_EXIT((to_stderr(), qvk::exscript("sub/fail.sh")), ::testing::ExitedWithCode(1),
              "\\*\\* exscript: could not execute sub/fail\\.sh");
}

TEST_F(FileOps, GetwdIsTheWorkingDirectory) {
  EXPECT_EQ(fs::path(qvk::getwd()), fs::current_path());
  EXPECT_TRUE(listing().empty());  // no helper file left behind
}

// ---- rnscrfi -------------------------------------------------------------------

struct RnscrfiCase {
  const char* what;
  std::string before;
  std::string after;  // empty: "control" stays as it was
};

void PrintTo(const RnscrfiCase& c, std::ostream* os) { *os << c.what; }

class Rnscrfi : public FileOps, public ::testing::WithParamInterface<RnscrfiCase> {};

TEST_P(Rnscrfi, RewritesControl) {
  const RnscrfiCase& c = GetParam();
  write("control", c.before);
  {
    Capture out;
    qvk::rnscrfi();
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(slurp("control"), c.after.empty() ? c.before : c.after);
  EXPECT_EQ(listing(), std::vector<std::string>{"control"});  // no temporary file left
}

const std::string long_tail = std::string(150, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, Rnscrfi,
    ::testing::Values(
        RnscrfiCase{"scratch entry",
                    "$title\n$grad    file=/scratch/gradient\n$end\n",
                    "$title\n$grad    file=gradient\n$end\n"},
        RnscrfiCase{"only the first entry of a line, trailing blanks dropped",
                    "$x file=/scratch/a file=/scratch/b   \n$end\n",
                    "$x file=a file=/scratch/b\n$end\n"},
        RnscrfiCase{"other lines unchanged apart from trailing blanks",
                    "$coord    file=coord\n$scfiterlimit   30   \n  /scratch/ alone\n$end\n",
                    "$coord    file=coord\n$scfiterlimit   30\n  /scratch/ alone\n$end\n"},
        RnscrfiCase{"lines after $end dropped",
                    "$a\n$end\n$after\nmore\n",
                    "$a\n$end\n"},
        RnscrfiCase{"$end with text around it is written as $end",
                    "$a\n  $end   of file\n",
                    "$a\n$end\n"},
        RnscrfiCase{"no $end: unchanged", "$a\n$grad file=/scratch/gradient\n", ""},
        RnscrfiCase{"lines longer than 132 columns kept whole",
                    "$long " + long_tail + " file=/scratch/mos" + long_tail + "\n$plain " + long_tail + "\n$end\n",
                    "$long " + long_tail + " file=mos" + long_tail + "\n$plain " + long_tail + "\n$end\n"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FileOps, RnscrfiWithoutControlEndsTheProgram) {
  EXPECT_EXIT((to_stderr(), qvk::rnscrfi()), ::testing::ExitedWithCode(1),
              "\\*\\* testfile: file control does not exist\\.");
}

TEST_F(FileOps, RnscrfiKeepsTheModeOfControl) {
  write("control", "$grad file=/scratch/gradient\n$end\n");
  fs::permissions("control", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  qvk::rnscrfi();
  EXPECT_EQ(slurp("control"), "$grad file=gradient\n$end\n");
  EXPECT_EQ(fs::status("control").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileOps, RnscrfiOnAnUnreadableControlSaysSoAndChangesNothing) {
  fs::create_directory("control");
  Capture c;
  qvk::rnscrfi();
  EXPECT_EQ(c.text(), " ** rnscrfi: could not open control\n");
  EXPECT_TRUE(fs::is_directory("control"));
}

// ---- test_choose_nodes -------------------------------------------------------------

class ChooseNodes : public FileOps {
 protected:
  void SetUp() override {
    FileOps::SetUp();
    const char* p = getenv("PATH");
    old_path_ = p ? p : "";
    setenv("PATH", (std::string(QVK_SOURCE_DIR) + "/testing/standins:" + old_path_).c_str(), 1);
    unsetenv("QVK_STANDIN_NO_NODES");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("QVK_STANDIN_NO_NODES");
    FileOps::TearDown();
  }
  std::string old_path_;
};

// The probe runs in a directory of its own: a list of the user's (written
// by hand) neither counts nor is touched, and nothing of the probe stays.
TEST_F(ChooseNodes, TrueWhenTheScriptWritesANodeList) {
  write("USE_NODES", "node stale 4\n");
  EXPECT_TRUE(qvk::test_choose_nodes());
  EXPECT_EQ(slurp("USE_NODES"), "node stale 4\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"USE_NODES"});
}

TEST_F(ChooseNodes, FalseWhenTheScriptWritesNothing) {
  write("USE_NODES", "node stale 4\n");  // an old list does not count
  setenv("QVK_STANDIN_NO_NODES", "1", 1);
  EXPECT_FALSE(qvk::test_choose_nodes());
  EXPECT_EQ(slurp("USE_NODES"), "node stale 4\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"USE_NODES"});
}

TEST_F(ChooseNodes, FalseWhenTheScriptIsNotInPath) {
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_FALSE(qvk::test_choose_nodes());
  EXPECT_TRUE(listing().empty());
}

TEST_F(ChooseNodes, StandInWritesTheLocalHost) {
  ASSERT_EQ(qvk::run_program({"choose_nodes", "-ignore"}), 0);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(slurp("USE_NODES"), "node " + std::string(host) + " 1\n");
}

}  // namespace
