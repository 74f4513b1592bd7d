// qvkdc as batch systems start it, on the water run of the stand-ins (steps
// 3-8 open, three slaves): with its standard streams closed it computes
// every step and exits 0 (the PVM connection never takes a standard
// stream's number); when the reader of its standard output goes mid-run
// the run goes on to its end, names the lost stream in fort.41 and on
// standard error and exits 1; under umask 077 the files the master makes
// are 0600; while it works, qvkdefine and qvk started in the directory
// stop at once naming it, every file as it was; and every refusal of the
// master has its one line on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dc/run/run_test_util.h"
#include "foundation/qvk_stdio.h"
#include "support/run_program.h"
#include "support/lock_holder.h"

namespace qvk::runtest {
namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class QvkdcStreams : public QvkdcRun {
 protected:
  void SetUp() override {
    QvkdcRun::SetUp();
    QVK_REQUIRE_NUMPY();
  }
  // The master started with its standard streams closed where `closed`
  // says, the others into qvkdc.out; standard output into `out_fd` when
  // that is not -1.  `mask`: its umask (-1: the test's).
  void start_master_with(bool close_in, bool close_out, bool close_err, int out_fd = -1, int mask = -1) {
    master_ = fork();
    if (master_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (mask >= 0) ::umask(static_cast<mode_t>(mask));
      const int log = open((dir_ / "qvkdc.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDONLY);
      if (log < 0 || null < 0) _exit(126);
      dup2(null, 0);
      dup2(out_fd >= 0 ? out_fd : log, 1);
      dup2(log, 2);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      if (close_in) close(0);
      if (close_out) close(1);
      if (close_err) close(2);
      execl(qvkdc_path().c_str(), qvkdc_path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void prepare(const std::string& extra_settings = {}) {
    settings(extra_settings);
    ASSERT_TRUE(inputs(1.0001, "3-8"));
    job_files(3, "UPDATE 1\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  }
};

// Which standard streams are closed: standard output alone (`qvkdc >&-`,
// where the PVM connection took its number and the master wrote its
// progress lines into the daemon's socket), output and error, all three.
struct closed_case {
  const char* name;
  bool in, out, err;
};

void PrintTo(const closed_case& c, std::ostream* os) { *os << c.name; }

class ClosedStreams : public QvkdcStreams, public ::testing::WithParamInterface<closed_case> {};

TEST_P(ClosedStreams, EveryStepIsComputed) {
  const closed_case c = GetParam();
  prepare();
  start_master_with(c.in, c.out, c.err);
  ASSERT_EQ(wait_master(240), 0) << slurp(dir_ / "fort.41");
  const auto check_out = check(dir_ / "restart.before");
  EXPECT_EQ(check_out.status, 0) << check_out.out;
  if (c.err) {
    EXPECT_EQ(slurp(dir_ / "qvkdc.out"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreams,
                         ::testing::Values(closed_case{"out", false, true, false},
                                           closed_case{"out_err", false, true, true},
                                           closed_case{"all", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QvkdcStreams, AReaderThatGoesMidRunIsNamedAndTheRunGoesOn) {
  prepare("hold g98 3 times=1\n");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  start_master_with(false, false, false, p[1]);
  close(p[1]);
  // Read the progress lines until step 3 is held, then the reader goes.
  ASSERT_TRUE(wait_for([&] { return !standin_event("hold", "g98", 3).empty(); })) << slurp(dir_ / "qvkdc.out");
  close(p[0]);
  write(dir_ / "release", "");
  EXPECT_EQ(wait_master(240), 1) << slurp(dir_ / "qvkdc.out");
  const auto c = check(dir_ / "restart.before");
  EXPECT_EQ(c.status, 0) << c.out;  // every step done
  const std::string log = slurp(dir_ / "fort.41");
  EXPECT_EQ(count_of(log, " master| cannot write standard output: Broken pipe; the run goes on without it\n"), 1)
      << log;
  EXPECT_NE(log.find("###### cannot write standard output: Broken pipe"), std::string::npos) << log;
  EXPECT_EQ(slurp(dir_ / "qvkdc.out"), " qvkdc: cannot write standard output: Broken pipe\n") << "standard error";
}

TEST_F(QvkdcStreams, UnderUmask077TheMastersFilesArePrivate) {
  prepare();
  start_master_with(false, false, false, -1, 077);
  ASSERT_EQ(wait_master(240), 0) << out();
  for (const char* f : {"fort.41", "TMPdcstat", ".qvkdc.lock"}) {
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
  }
}

// qvkdefine and qvk in the directory of a running qvkdc (one slave, its
// step held): each stops at once with exit status 1, naming qvkdc and its
// process; every file of the directory stays byte for byte.
TEST_F(QvkdcStreams, QvkdefineAndQvkStopWhileQvkdcWorks) {
  settings("hold g98 3 times=1\n");
  ASSERT_TRUE(inputs(1.0001, "3-8"));
  job_files(1, "UPDATE 1\n");
  start_master();
  ASSERT_TRUE(wait_for([&] { return !standin_event("hold", "g98", 3).empty(); })) << out();
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_regular_file()) before[e.path().filename().string()] = slurp(e.path());
  ASSERT_TRUE(before.count("restart") && before.count("qvk_control") && before.count("gaussian.com"));

  fs::create_directories(dir_ / "io");
  for (const char* program : {"qvkdefine", "qvk"}) {
    SCOPED_TRACE(program);
    const auto r = test::run_streams({std::string(QVK_BINARY_DIR) + "/" + program}, dir_, dir_ / "io",
                                     std::string(60, '\n'), {});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string(program) + ": another QVK program works in " + dir_.string() +
                         ": qvkdc, process " + std::to_string(master_) + " on "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_regular_file()) after[e.path().filename().string()] = slurp(e.path());
  for (const auto& [name, text] : before) {
    if (name != "fort.41" && name != "TMPdcstat" && name != "qvkdc.out" && name != "standins.log") {
      EXPECT_EQ(after[name], text) << name;
    }
  }
  write(dir_ / "release", "");
  EXPECT_EQ(wait_master(240), 0) << out();
}

// Refusals of the master as a batch job that keeps only standard error
// (`qvkdc > qvkdc.out`) sees them: each has exactly one line there, that
// begins as given (its errex lines stay on standard output), and exit
// status 1.
TEST_F(QvkdcStreams, EveryRefusalHasOneLineOnStandardError) {
  settings();
  ASSERT_TRUE(inputs(1.0001, "1-2"));
  job_files(1);
  const std::string dcinput = slurp(dir_ / "DCINPUT");
  struct refusal_case {
    std::string name;
    std::function<void()> spoil, mend;
    std::string line;
  };
  const auto aside = [this](const char* f) { fs::rename(dir_ / f, dir_ / (std::string(f) + ".aside")); };
  const auto back = [this](const char* f) { fs::rename(dir_ / (std::string(f) + ".aside"), dir_ / f); };
  // A named pipe in the input's place, that nobody writes.
  const auto piped = [&](const char* f) {
    aside(f);
    ASSERT_EQ(::mkfifo((dir_ / f).c_str(), 0644), 0);
  };
  const auto unpiped = [&](const char* f) {
    fs::remove(dir_ / f);
    back(f);
  };
  const std::string pipe_reason = ": it is a named pipe, not a regular file\n";
  // Another QVK program in the directory: a process that holds its lock.
  qvk::test::lock_holder holder;
  const auto hold = [&] { EXPECT_TRUE(holder.hold(dir_, "qvk")); };
  const auto release = [&] { holder.release(); };
  const refusal_case cases[] = {
      {"a directory as the lock file", [this] { fs::create_directory(dir_ / ".qvkdc.lock"); },
       [this] { fs::remove(dir_ / ".qvkdc.lock"); },
       " qvkdc: cannot open the lock file " + dir_.string() + "/.qvkdc.lock: it is a directory: remove it\n"},
      {"DCINPUT missing", [&] { aside("DCINPUT"); }, [&] { back("DCINPUT"); }, " qvkdc: DCINPUT missing\n"},
      {"USE_NODES missing", [&] { aside("USE_NODES"); }, [&] { back("USE_NODES"); },
       " qvkdc: no nodes present in USE_NODES\n"},
      {"MYDIR elsewhere", [&] { write(dir_ / "DCINPUT", dcinput + "MYDIR /\n"); },
       [&] { write(dir_ / "DCINPUT", dcinput); }, " qvkdc: MYDIR is not the directory qvkdc runs in\n"},
      {"the lock held", hold, release,
       " qvkdc: another QVK program works in " + dir_.string() + ": qvk, process "},
      // A file that is there but cannot be read: the system's reason, never "missing".
      {"qvk_control a directory",
       [&] {
         aside("qvk_control");
         fs::create_directory(dir_ / "qvk_control");
       },
       [&] {
         fs::remove(dir_ / "qvk_control");
         back("qvk_control");
       },
       " qvkdc: cannot read " + dir_.string() + "/qvk_control: Is a directory\n"},
      {"restart a directory",
       [&] {
         aside("restart");
         fs::create_directory(dir_ / "restart");
       },
       [&] {
         fs::remove(dir_ / "restart");
         back("restart");
       },
       " qvkdc: restart file " + dir_.string() + "/restart cannot be read: Is a directory\n"},
      {"DCINPUT a directory",
       [&] {
         aside("DCINPUT");
         fs::create_directory(dir_ / "DCINPUT");
       },
       [&] {
         fs::remove(dir_ / "DCINPUT");
         back("DCINPUT");
       },
       " qvkdc: cannot read DCINPUT: Is a directory\n"},
      {"USE_NODES a directory",
       [&] {
         aside("USE_NODES");
         fs::create_directory(dir_ / "USE_NODES");
       },
       [&] {
         fs::remove(dir_ / "USE_NODES");
         back("USE_NODES");
       },
       " qvkdc: cannot read USE_NODES: Is a directory\n"},
      // A named pipe at an input: refused at once (an open or a read of it
      // would wait for ever, and the master did not end on SIGTERM there).
      {"DCINPUT a named pipe", [&] { piped("DCINPUT"); }, [&] { unpiped("DCINPUT"); },
       " qvkdc: cannot read DCINPUT" + pipe_reason},
      {"USE_NODES a named pipe", [&] { piped("USE_NODES"); }, [&] { unpiped("USE_NODES"); },
       " qvkdc: cannot read USE_NODES" + pipe_reason},
      {"qvk_control a named pipe", [&] { piped("qvk_control"); }, [&] { unpiped("qvk_control"); },
       " qvkdc: cannot read " + dir_.string() + "/qvk_control" + pipe_reason},
      {"restart a named pipe", [&] { piped("restart"); }, [&] { unpiped("restart"); },
       " qvkdc: restart file " + dir_.string() + "/restart cannot be read" + pipe_reason},
      {"the program input a named pipe", [&] { piped("gaussian.com"); }, [&] { unpiped("gaussian.com"); },
       " qvkdc: cannot read " + dir_.string() + "/gaussian.com" + pipe_reason},
      {"qvk_control without its $end line",
       [&] {
         fs::copy_file(dir_ / "qvk_control", dir_ / "qvk_control.whole");
         std::string text = slurp(dir_ / "qvk_control");
         text.erase(text.rfind("$end"));
         write(dir_ / "qvk_control", text);
       },
       [&] { fs::rename(dir_ / "qvk_control.whole", dir_ / "qvk_control"); },
       " qvkdc: " + dir_.string() + "/qvk_control: the file ends without a $end line\n"},
  };
  fs::create_directories(dir_ / "io");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    test::stream_setup bounded;
    bounded.seconds = 30;  // a master that waits for ever fails the case instead of holding the test
    const auto r = test::run_streams({qvkdc_path()}, dir_, dir_ / "io", "", bounded);
    c.mend();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
  }
}

// A Turbomole run: a named pipe at an input the master reads (control,
// coord) or at one only the slaves copy from MYDIR (basis, mos) is refused
// before any slave starts: exit status 1, one line on standard error that
// names it.
TEST_F(QvkdcStreams, ANamedPipeAtAnInputOfATurbomoleRunIsRefusedBeforeAnySlaveStarts) {
  settings();
  const std::string model = std::string(QVK_SOURCE_DIR) + "/tests/chain/chain_model.py";
  ASSERT_EQ(output_of({test::python(), model, "inputs", dir_.string(), "tm", "water"}, dir_ / ".inputs.out").status, 0);
  ASSERT_EQ(output_of({test::python(), model, "control", dir_.string(), "water", "1", "1"}, dir_ / ".inputs.out").status,
            0);
  job_files(1);
  fs::create_directories(dir_ / "io");
  for (const std::string name : {"control", "coord", "basis", "mos"}) {
    SCOPED_TRACE(name);
    fs::rename(dir_ / name, dir_ / (name + ".aside"));
    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0644), 0);
    test::stream_setup bounded;
    bounded.seconds = 30;
    const auto r = test::run_streams({qvkdc_path()}, dir_, dir_ / "io", "", bounded);
    fs::remove(dir_ / name);
    fs::rename(dir_ / (name + ".aside"), dir_ / name);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, " qvkdc: cannot read " + dir_.string() + "/" + name + ": it is a named pipe, not a regular file\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "log")) << "a slave was started";
  }
}

// SIGTERM to a master at a named pipe USE_NODES that nobody writes, or that
// a writer holds open without writing (the master waited in its open, or
// in its read, and only SIGKILL ended it): the master ends within seconds,
// exit status 1, its line naming USE_NODES.
TEST_F(QvkdcStreams, SigtermEndsAMasterGivenANamedPipe) {
  settings();
  ASSERT_TRUE(inputs(1.0001, "1-2"));
  job_files(1);
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer holds the pipe" : "nobody writes the pipe");
    fs::remove(dir_ / "USE_NODES");
    ASSERT_EQ(::mkfifo((dir_ / "USE_NODES").c_str(), 0644), 0);
    // O_RDWR: the test's own end of the pipe opens without waiting, and a
    // writer is there for as long as it lives.
    const int held = writer ? ::open((dir_ / "USE_NODES").c_str(), O_RDWR | O_CLOEXEC) : -1;
    ASSERT_EQ(held >= 0, writer);
    fs::remove(dir_ / "qvkdc.out");  // the progress looked for is this master's
    start_master();
    // Past its start: the node list is the next input it reads.
    ASSERT_TRUE(wait_for([&] { return out().find("master node is") != std::string::npos; }, 60)) << out();
    ::kill(master_, SIGTERM);
    EXPECT_EQ(wait_master(20), 1) << out();
    if (held >= 0) ::close(held);
    EXPECT_EQ(count_of(out(), "cannot read USE_NODES: it is a named pipe, not a regular file"), 2) << out();
  }
}

// SIGTERM to a master that waits at a file it writes: its log fort.41 a
// named pipe that nobody reads.  The master waits for a reader there, as
// writing into a named pipe does, and says so; the stop signal ends the
// wait and the run with its usual stop (the open waited on and the noted
// signal was never looked at: only SIGKILL ended it).
TEST_F(QvkdcStreams, SigtermEndsAMasterWaitingForAReaderOfItsLog) {
  settings();
  ASSERT_TRUE(inputs(1.0001, "1-2"));
  job_files(1);
  ASSERT_EQ(::mkfifo((dir_ / "fort.41").c_str(), 0644), 0);
  start_master();
  const std::string waiting = "######## waiting for a reader of the named pipe fort.41 (a stop signal ends the wait)";
  ASSERT_TRUE(wait_for([&] { return out().find(waiting) != std::string::npos; }, 60)) << out();
  ::kill(master_, SIGTERM);
  EXPECT_EQ(wait_master(30), 1) << out();
  EXPECT_EQ(count_of(out(), waiting), 1) << out();
  EXPECT_NE(out().find("qvkdc ended by signal 15 (SIGTERM)"), std::string::npos) << out();
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "fort.41").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace qvk::runtest
