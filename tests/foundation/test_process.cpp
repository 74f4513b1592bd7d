// Outside programs: exit status, signals, unstartable programs, and words
// that reach the program (or /bin/sh) exactly as given; the limits of the
// machine named for a program that fails under them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/qvk_limits.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ProcessDir : public qvk::test::TempDirTest {};

TEST_F(ProcessDir, RunProgramReportsExitStatusSignalAndMissingProgram) {
  EXPECT_EQ(qvk::run_program({"true"}), 0);
  EXPECT_EQ(qvk::run_program({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(qvk::run_program({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(qvk::run_program({"qvk-no-such-program-anywhere"}), 127);
  EXPECT_EQ(qvk::run_program({"./not-here"}), 127);
  EXPECT_EQ(qvk::run_program({}), 127);
}

// The programs ignore SIGXFSZ (a file-size limit fails their writes); a
// program they start gets the default action back, through the shell
// fallback for a script without "#!" too.
// A program's standard error caught: handed back whole (a large amount cut
// with a line that says how much was left out), never on this process's own
// standard error; into a report under one heading, blank lines dropped,
// control characters escaped.
TEST_F(ProcessDir, CaughtStandardErrorGoesIntoTheReport) {
  std::string said;
  testing::internal::CaptureStderr();
  const int status = qvk::run_program_captured({"/bin/sh", "-c", "printf 'one\\033[0m\\n\\n  two\\n' >&2; exit 3"}, said);
  const int big = qvk::run_program_captured({"/bin/sh", "-c", "head -c 70000 /dev/zero | tr '\\0' x >&2"}, said);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(big, 0);
  EXPECT_EQ(said, std::string(65536, 'x') + "\n(4464 more bytes not shown)\n");
  qvk::run_program_captured({"/bin/sh", "-c", "printf 'one\\033[0m\\n\\n  two\\n' >&2"}, said);
  std::ostringstream report;
  qvk::report_captured(report, "gnuplot", "ir_line.eps", said);
  EXPECT_EQ(report.str(), "   Messages of gnuplot on ir_line.eps:\n     one\\x1B[0m\n       two\n");
  std::ostringstream nothing;
  qvk::report_captured(nothing, "gnuplot", "ir_line.eps", " \n\n");
  EXPECT_EQ(nothing.str(), "");
  EXPECT_FALSE(qvk::program_path("sh").empty());
  EXPECT_TRUE(qvk::program_path("qvk-no-such-program").empty());
}

TEST_F(ProcessDir, AStartedProgramGetsTheDefaultActionOfSigxfszBack) {
  qvk::test::write("noshebang", "kill -XFSZ $$\nexit 0\n");
  fs::permissions("noshebang", fs::perms::owner_all);
  EXPECT_EXIT(
      {
        qvk::ignore_file_size_signal();
        const int direct = qvk::run_program({"sh", "-c", "kill -XFSZ $$; exit 0"});
        const int script = qvk::run_program({"./noshebang"});
        std::_Exit(direct == 128 + SIGXFSZ && script == 128 + SIGXFSZ ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessDir, RunProgramPassesEveryArgumentVerbatim) {
  const std::string hostile = "a b;touch PWNED $(touch PWNED2) `touch PWNED3` 'q' \"d\"";
  ASSERT_EQ(qvk::run_program({"sh", "-c", "printf %s \"$1\" > out", "sh", hostile}), 0);
  EXPECT_EQ(slurp("out"), hostile);
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_FALSE(fs::exists("PWNED2"));
  EXPECT_FALSE(fs::exists("PWNED3"));
}

// A script without a "#!" line runs through /bin/sh, by its path and when
// found along PATH, with its arguments as given; a file that is not
// executable does not run.
TEST_F(ProcessDir, ScriptWithoutInterpreterLineRunsThroughTheShell) {
  fs::create_directory("bin");
  {
    std::ofstream f("bin/plain-script");
    f << "printf '%s|%s' \"$1\" \"$2\" > out\nexit 4\n";
  }
  fs::permissions("bin/plain-script", fs::perms::owner_all);
  EXPECT_EQ(qvk::run_program({"./bin/plain-script", "a b", "c;d"}), 4);
  EXPECT_EQ(slurp("out"), "a b|c;d");
  fs::remove("out");
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (fs::current_path() / "bin").string().append(":").append(saved).c_str(), 1);
  const int via_path = qvk::run_program({"plain-script", "x", ""});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(via_path, 4);
  EXPECT_EQ(slurp("out"), "x|");
  fs::permissions("bin/plain-script", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(qvk::run_program({"./bin/plain-script"}), 127);
}

// The limits in force as a process set them (ulimit -d, -n): each named,
// joined by "and"; a descriptor limit only below the usual 1024.  (Run as
// root, the process limit binds nobody and is not named.)
TEST(LimitsInForce, NamesEachLimitThatHolds) {
  struct limit_case {
    rlim_t data, files;  // RLIM_INFINITY: left as it is
    std::string named;
  };
  // A data limit far above what any process here maps (the sanitizers' shadow memory included).
  const rlim_t pb = rlim_t{1} << 50;
  const limit_case cases[] = {
      {RLIM_INFINITY, 1024, ""},
      {RLIM_INFINITY, 1023, "the file-descriptor limit of 1023 (ulimit -n)"},
      {pb, RLIM_INFINITY, "the data-segment limit of 1073741824 MB (ulimit -d)"},
      {pb, 8, "the data-segment limit of 1073741824 MB (ulimit -d) and the file-descriptor limit of 8 (ulimit -n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      if (qvk::memory_limited() || qvk::process_limited()) _exit(2);  // the test assumes none holds
      rlimit r{};
      if (c.data != RLIM_INFINITY && (r = {c.data, c.data}, setrlimit(RLIMIT_DATA, &r) != 0)) _exit(3);
      if (c.files != RLIM_INFINITY && (r = {c.files, c.files}, setrlimit(RLIMIT_NOFILE, &r) != 0)) _exit(3);
      const std::string text = qvk::limits_in_force();
      _exit(write(p[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    close(p[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 2) GTEST_SKIP() << "a memory or process limit holds already";
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(text, c.named);
  }
}

TEST(ShellQuote, QuotesEveryWordAsOneLiteralWord) {
  EXPECT_EQ(qvk::shell_quote("a b;c"), "'a b;c'");
  EXPECT_EQ(qvk::shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(qvk::shell_quote(""), "''");
  EXPECT_EQ(qvk::shell_quote("''"), "''\\'''\\'''");
}

TEST_F(ProcessDir, RunShellWithQuotedWordsRunsNothingElse) {
  const char* words[] = {"plain", "a b;touch PWNED", "$(touch PWNED)", "`touch PWNED`", "it's", "\"x\"\n'y'",
                         "", "back\\slash", "*"};
  for (const char* w : words) {
    SCOPED_TRACE(w);
    ASSERT_EQ(qvk::run_shell("printf %s " + qvk::shell_quote(w) + " > out"), 0);
    EXPECT_EQ(slurp("out"), w);
    EXPECT_FALSE(fs::exists("PWNED"));
  }
  EXPECT_EQ(qvk::run_shell("exit 5"), 5);
}

TEST_F(ProcessDir, OutputWrittenBeforeTheProgramComesFirst) {
  // An unfinished line sits in the stream buffers until run_program flushes.
  std::cout.flush();
  fflush(stdout);
  const int fd = open("log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const int saved = dup(1);
  dup2(fd, 1);
  close(fd);
  std::cout << "before ";
  const int status = qvk::run_program({"echo", "child"});
  std::cout << "after" << std::endl;
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp("log"), "before child\nafter\n");
}

TEST_F(ProcessDir, RunProgramQuietDiscardsOnlyStandardError) {
  std::cerr.flush();
  const int fd = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const int saved = dup(2);
  dup2(fd, 2);
  close(fd);
  const int loud = qvk::run_program({"sh", "-c", "echo loud >&2; exit 4"});
  const int quiet = qvk::run_program_quiet({"sh", "-c", "echo quiet >&2; echo kept > out; exit 3"});
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(loud, 4);
  EXPECT_EQ(quiet, 3);
  EXPECT_EQ(slurp("err"), "loud\n");
  EXPECT_EQ(slurp("out"), "kept\n");
  EXPECT_EQ(qvk::run_program_quiet({"qvk-no-such-program-anywhere"}), 127);
}

// A program with its input and its output on pipes: the text written to
// its input after it started arrives whole (more than a pipe holds), the
// output comes through the pipe to its end, and the status is as
// run_program gives it.  The program has SIGXFSZ and SIGPIPE handled by
// default and no signal blocked, although the caller ignores and blocks
// them, and no descriptor beyond the standard three.  A program that
// cannot be started: no process, no pipe.
TEST_F(ProcessDir, PipedProgramReadsItsInputAndPrintsOnThePipe) {
  // The whole output of a started program and its status.
  auto finish = [](const qvk::piped_program& p, int& status) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p.output, buf, sizeof buf)) != 0;)
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    close(p.output);
    status = qvk::wait_program(p.pid);
    return out;
  };
  std::string input;
  for (int k = 0; k < 20000; ++k) input += "line " + std::to_string(k) + "\n";
  struct sigaction ignore {}, old_xfsz {}, old_pipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_xfsz);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  const int extra = open("extra", O_WRONLY | O_CREAT, 0644);  // inherited by a plain exec
  const qvk::piped_program counts = qvk::start_program_piped({"sh", "-c", "wc -l; ls /proc/$$/fd; exit 5"});
  const qvk::piped_program signals = qvk::start_program_piped({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});
  close(extra);
  ASSERT_TRUE(qvk::write_all(counts.input, input));
  close(counts.input);
  close(signals.input);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_GT(counts.pid, 0);
  ASSERT_GT(signals.pid, 0);
  int status = -1;
  EXPECT_EQ(finish(counts, status), "20000\n0\n1\n2\n");  // the shell's descriptors, no pipeline open
  EXPECT_EQ(status, 5);
  const auto lines = qvk::test::lines_of(finish(signals, status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
  ASSERT_EQ(lines[1].rfind("SigIgn:\t", 0), 0u) << lines[1];
  const unsigned long long ignored = std::stoull(lines[1].substr(8), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << lines[1];
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << lines[1];

  const qvk::piped_program none = qvk::start_program_piped({"qvk-no-such-program-anywhere"});
  EXPECT_EQ(none.pid, -1);
  EXPECT_EQ(none.input, -1);
  EXPECT_EQ(none.output, -1);
  EXPECT_EQ(qvk::wait_program(none.pid), 127);
}

}  // namespace
