// qvk as batch systems and operators start it, on a finished water run of
// the model: with its standard streams closed every output is as an
// ordinary run makes it (no stray line in qvk.out or in a picture); with
// standard output a pipe whose reader has gone it ends with exit status 1,
// the earlier report kept and no temporary file left; a second qvk started
// while one works in the directory stops at once naming it, and the outputs
// are whole and from the first; under umask 077 every file it makes is
// 0600; a qvk_control that is there but cannot be read is named with the
// system's reason on standard error, never as missing; every refusal has
// its one line on standard error; and a member of a group runs qvk in the
// group's directory after another member did.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qvk_stdio.h"
#include "support/run_program.h"
#include "support/lock_holder.h"
#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

using qvk::test::run_output;
using qvk::test::run_streams;
using qvk::test::stream_kind;
using qvk::test::stream_setup;

std::string qvk_path() { return std::string(QVK_BINARY_DIR) + "/qvk"; }

// The files qvk writes of the water fixture (the viewer file off).
const std::vector<std::string> outputs = {"qvk.out",         "line_spectrum.dat", "gauss_spectrum.dat",
                                          "ir_line.gpin",    "ir_gauss.gpin",     "ir_line.eps",
                                          "ir_gauss.eps"};

class QvkStreams : public QvkDir {
 protected:
  void SetUp() override {
    QvkDir::SetUp();
    QVK_REQUIRE_NUMPY();
    inputs_ = dir_ / "inputs";
    ASSERT_TRUE(make_fixture(inputs_, R"({"molecule": "water"})"));
    set_key(inputs_ / "qvk_control", "$print_gaussian", "$print_gaussian off");
  }
  // A copy of the inputs under `name`.
  fs::path copy(const std::string& name) const {
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    for (const auto& e : fs::directory_iterator(inputs_)) fs::copy_file(e.path(), d / e.path().filename());
    return d;
  }
  static std::set<std::string> names(const fs::path& d) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(d)) n.insert(e.path().filename().string());
    return n;
  }
  static std::vector<std::string> hidden(const fs::path& d) {
    std::vector<std::string> h;
    for (const std::string& n : names(d))
      if (n[0] == '.' && n != ".qvkdc.lock") h.push_back(n);
    return h;
  }
  fs::path inputs_;
};

// Lines that differ from run to run (dates, times): left out of the comparison.
std::vector<std::string> steady_lines(const std::string& text) {
  std::vector<std::string> keep;
  for (const std::string& l : lines_of(text))
    if (l.find("CreationDate") == std::string::npos && l.find("time") == std::string::npos &&
        l.find("TIME") == std::string::npos && l.find("Date") == std::string::npos &&
        l.find("date") == std::string::npos)
      keep.push_back(l);
  return keep;
}

// Closed standard streams (stdin and output, output and error, all three),
// with a killed run's temporary file in the directory (so qvk has a line to
// say) and, in one case, the program input missing (the stop's line):
// nothing qvk or gnuplot prints reaches a file.
TEST_F(QvkStreams, ClosedStreamsLeaveEveryOutputAsAnOrdinaryRunMakesIt) {
  const fs::path plain = copy("plain");
  const run_output ordinary = run_streams({qvk_path()}, plain, dir_, "", {});
  ASSERT_EQ(ordinary.status, 0) << ordinary.err;

  struct streams_case {
    const char* name;
    stream_setup setup;
  };
  const streams_case cases[] = {
      {"out", {stream_kind::file, stream_kind::closed, stream_kind::file}},
      {"out-err", {stream_kind::file, stream_kind::closed, stream_kind::closed}},
      {"all", {stream_kind::closed, stream_kind::closed, stream_kind::closed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = copy(c.name);
    write(d / ".qvk.out.qvk-tmp.Ab12Cd", "half a report of a killed run\n");
    const run_output r = run_streams({qvk_path()}, d, dir_, "", c.setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(d / ".qvk.out.qvk-tmp.Ab12Cd"));
    for (const std::string& f : outputs) {
      SCOPED_TRACE(f);
      const std::string want = slurp(plain / f), got = slurp(d / f);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(lines_of(got).front(), lines_of(want).front());
      EXPECT_EQ(steady_lines(got), steady_lines(want));
    }
    EXPECT_TRUE(hidden(d).empty());
  }

  // A run that stops (coord missing) with standard output closed: qvk.out
  // starts with its banner, not with the stop's line.
  const fs::path stop = copy("stop");
  fs::remove(stop / "coord");
  const run_output r = run_streams({qvk_path()}, stop, dir_, "", {stream_kind::file, stream_kind::closed});
  EXPECT_EQ(r.status, 1);
  const std::string report = slurp(stop / "qvk.out");
  if (!report.empty()) {
    EXPECT_EQ(lines_of(report).front(), lines_of(slurp(plain / "qvk.out")).front());
  }
  EXPECT_EQ(report.find("testfile"), std::string::npos) << report;
}

// Standard output a pipe whose reader has gone, or the full device: the
// run ends with exit status 1 and a line on standard error naming standard
// output; the earlier report stays and no temporary file is left (a killed
// run's included, which made qvk print its first line).
TEST_F(QvkStreams, LostStandardOutputEndsTheRunAndLeavesNoTemporary) {
  for (const stream_kind k : {stream_kind::broken_pipe, stream_kind::full}) {
    SCOPED_TRACE(k == stream_kind::full ? "full device" : "broken pipe");
    const fs::path d = copy(k == stream_kind::full ? "full" : "pipe");
    write(d / "qvk.out", "the report of an earlier run\n");
    write(d / ".qvk.out.qvk-tmp.Ab12Cd", "half a report of a killed run\n");
    const run_output r = run_streams({qvk_path()}, d, dir_, "", {stream_kind::file, k, stream_kind::file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("qvk: cannot write standard output: "), std::string::npos) << r.err;
    EXPECT_EQ(slurp(d / "qvk.out"), "the report of an earlier run\n");
    EXPECT_TRUE(hidden(d).empty()) << hidden(d).front();
  }
}

// A gnuplot that says it has started (a file started.<pid> in `held`) and
// waits for a release file before it runs the real one: it holds the first
// qvk in the middle of its pictures.
void holding_gnuplot(const fs::path& bin, const fs::path& held, const fs::path& release) {
  std::string real;
  for (const char* d : {"/usr/bin/gnuplot", "/usr/local/bin/gnuplot", "/bin/gnuplot"})
    if (::access(d, X_OK) == 0) {
      real = d;
      break;
    }
  fs::create_directories(bin);
  fs::create_directories(held);
  write(bin / "gnuplot", "#!/bin/sh\n: > '" + held.string() + "/started.'$$\nwhile [ ! -e '" + release.string() +
                             "' ]; do sleep 0.02; done\nexec '" + real + "' \"$@\"\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
}

TEST_F(QvkStreams, ASecondQvkInTheDirectoryStopsAtOnceNamingTheFirst) {
  const fs::path d = copy("run");
  const fs::path plain = copy("plain");
  ASSERT_EQ(run_streams({qvk_path()}, plain, dir_, "", {}).status, 0);
  const fs::path bin = dir_ / "bin", held = dir_ / "held", release = dir_ / "release";
  holding_gnuplot(bin, held, release);

  const pid_t first = fork();
  if (first == 0) {
    const std::string path = bin.string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    if (chdir(d.c_str()) != 0) _exit(126);
    const int out = open((dir_ / "first.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    execl(qvk_path().c_str(), qvk_path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(first, 0);
  // The first is still once both its gnuplots are held and both pictures
  // have their temporary files: every file it makes before its pictures
  // are in place is there, and it only waits.
  auto still = [&] {
    std::size_t gnuplots = 0, pictures = 0;
    for (const auto& e : fs::directory_iterator(held))
      gnuplots += e.path().filename().string().rfind("started.", 0) == 0;
    for (const std::string& n : hidden(d))
      pictures += n.rfind(".ir_line.eps.", 0) == 0 || n.rfind(".ir_gauss.eps.", 0) == 0;
    return gnuplots == 2 && pictures == 2;
  };
  const auto t0 = std::chrono::steady_clock::now();
  while (!still() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool held_still = still();
  const std::set<std::string> before = names(d);

  const run_output second = run_streams({qvk_path()}, d, dir_, "", {});
  const std::set<std::string> after_second = names(d);
  write(release, "");
  int ws = 0;
  ASSERT_EQ(waitpid(first, &ws, 0), first);
  ASSERT_TRUE(held_still) << slurp(dir_ / "first.out");
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("qvk: another QVK program works in " + d.string() + ": qvk, process " +
                            std::to_string(first) + " on "),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(after_second, before);  // nothing made or removed by the second
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << slurp(dir_ / "first.out");
  // Every output whole, and the first run's own.
  expect_reference_eigvals(inputs_, slurp(d / "qvk.out"));
  for (const std::string& f : outputs) EXPECT_EQ(steady_lines(slurp(d / f)), steady_lines(slurp(plain / f))) << f;
  EXPECT_TRUE(hidden(d).empty());
}

TEST_F(QvkStreams, UnderUmask077EveryFileQvkMakesIsPrivate) {
  const fs::path d = copy("run");
  const std::set<std::string> inputs = names(d);
  stream_setup s;
  s.umask = 077;
  const run_output r = run_streams({qvk_path()}, d, dir_, "", s);
  ASSERT_EQ(r.status, 0) << r.err;
  int made = 0;
  for (const std::string& n : names(d)) {
    if (inputs.count(n)) continue;
    ++made;
    struct stat st;
    ASSERT_EQ(::lstat((d / n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
  }
  EXPECT_GE(made, static_cast<int>(outputs.size()));
}

// qvk_control there but not to be read (a directory, a loop of links): the
// system's reason on standard error; never "does not exist".
TEST_F(QvkStreams, AnUnreadableControlFileIsNamedWithItsReason) {
  struct unreadable_case {
    const char* name;
    void (*make)(const fs::path&);
    const char* reason;
  };
  const unreadable_case cases[] = {
      {"directory", [](const fs::path& d) { fs::create_directory(d / "qvk_control"); }, "Is a directory"},
      {"loop",
       [](const fs::path& d) {
         fs::create_symlink("qvk_control.b", d / "qvk_control");
         fs::create_symlink("qvk_control", d / "qvk_control.b");
       },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = copy(c.name);
    fs::remove(d / "qvk_control");
    c.make(d);
    const run_output r = run_streams({qvk_path()}, d, dir_, "", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qvk: cannot read qvk_control: " + std::string(c.reason)), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err + slurp(d / "qvk.out")).find("does not exist"), std::string::npos);
  }
}

// A named pipe at any input of qvk (nobody writes it: an open or a read of
// it would wait for ever): refused at once, exit status 1, one line on
// standard error that names it with what it is; no output is made.
TEST_F(QvkStreams, ANamedPipeAtAnyInputIsRefusedAtOnce) {
  struct pipe_case {
    const char* input;
    const char* progno;  // the program whose input it is ("": the fixture's Turbomole)
  };
  const pipe_case cases[] = {
      {"qvk_control", ""}, {"restart", ""},         {"control", ""}, {"coord", ""},  {"gaussian.com", "3"},
      {"molecule.mol", "2"}, {"adf.in", "4"}, {"molpro.in", "5"}, {"gradient", ""},
  };
  for (const pipe_case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = c.input;
    const fs::path d = copy(std::string("pipe_") + c.input);
    if (*c.progno != '\0') {
      set_key(d / "qvk_control", "$progno", std::string("$progno          ") + c.progno);
      write(d / "molecule.dal", "**DALTON INPUT\n.RUN WAVE FUNCTIONS\n**WAVE FUNCTIONS\n.HF\n*END OF INPUT\n");
    }
    // The reference gradient is read for one-sided differences only.
    if (input == "gradient") set_key(d / "qvk_control", "$dtype", "$dtype fward");
    fs::remove(d / input);
    ASSERT_EQ(::mkfifo((d / input).c_str(), 0644), 0);
    stream_setup s;
    s.seconds = 20;  // a wait for ever fails the case instead of holding the test
    const run_output r = run_streams({qvk_path()}, d, dir_, "", s);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, " qvk: cannot read " + input + ": it is a named pipe, not a regular file\n");
    EXPECT_FALSE(fs::exists(d / "qvk.out") && slurp(d / "qvk.out").find("time used") != std::string::npos);
  }
}

// The journal of restart holds the run's last results (water: steps 2 and
// 5 stored only there).  Where something stands at its name that cannot be
// read - a named pipe nobody writes, a directory, a link that leads to
// itself - qvk does not wait: it stops as for an unfinished run and its one
// line on standard error names the journal with the reason.  Beside a
// finished restart the journal cannot change anything: the run succeeds,
// the report names it.
TEST_F(QvkStreams, AJournalThatCannotBeReadIsNamedWithItsReason) {
  const fs::path journaled = dir_ / "journaled";
  ASSERT_TRUE(make_fixture(journaled, R"({"molecule": "water", "journal": ["2,5", null, null]})"));
  set_key(journaled / "qvk_control", "$print_gaussian", "$print_gaussian off");
  struct unusable_case {
    const char* name;
    void (*make)(const fs::path&);
    const char* reason;
  };
  const unusable_case cases[] = {
      {"named pipe", [](const fs::path& j) { ASSERT_EQ(::mkfifo(j.c_str(), 0644), 0); },
       "it is a named pipe, not a regular file"},
      {"directory", [](const fs::path& j) { fs::create_directory(j); }, "Is a directory"},
      {"link to itself", [](const fs::path& j) { fs::create_symlink(j.filename(), j); },
       "Too many levels of symbolic links"},
  };
  {
    const run_output r = run_streams({qvk_path()}, journaled, dir_, "", {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;  // the journal as the master left it completes the run
  }
  for (const unusable_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool finished : {false, true}) {
      SCOPED_TRACE(finished ? "beside a finished restart" : "holding the last results");
      const fs::path d = dir_ / (std::string(c.name) + (finished ? " finished" : ""));
      fs::create_directories(d);
      for (const auto& e : fs::directory_iterator(finished ? inputs_ : journaled))
        if (e.path().filename() != "restart.journal" && e.is_regular_file())
          fs::copy_file(e.path(), d / e.path().filename());
      c.make(d / "restart.journal");
      stream_setup s;
      s.seconds = 20;  // a wait for ever fails the case instead of holding the test
      const run_output r = run_streams({qvk_path()}, d, dir_, "", s);
      const std::string said = "restart.journal cannot be read: " + std::string(c.reason);
      EXPECT_NE(slurp(d / "qvk.out").find("   journal                   : " + said), std::string::npos)
          << slurp(d / "qvk.out");
      if (finished) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(" qvk: Some calculations are not finished."), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      }
    }
  }
}

// Two ordinary accounts of one group share a run directory (group-writable,
// setgid): the first runs qvk under umask 022, which leaves the lock file
// the first one's and read-only for the group; the second's qvk then works
// all the same, and its report holds the model's wavenumbers.
TEST_F(QvkStreams, TwoMembersOfAGroupShareTheRunDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run qvk as two other accounts";
  constexpr int group = 64201, first = 64202, second = 64203;
  const fs::path d = copy("shared");
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);  // the members reach the directory
  ASSERT_EQ(::chown(d.c_str(), first, group), 0);
  ASSERT_EQ(::chmod(d.c_str(), 02775), 0);
  for (const auto& e : fs::directory_iterator(d)) {  // prepared by the first member
    ASSERT_EQ(::chown(e.path().c_str(), first, group), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
  }
  stream_setup member;
  member.umask = 022;
  member.gid = group;
  member.uid = first;
  // The members run a copy of qvk they can reach: the build tree may lie
  // in a directory of root's alone (a clone in a mktemp folder).
  const fs::path exe = dir_ / "qvk";
  fs::copy_file(qvk_path(), exe);
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  const run_output a = run_streams({exe.string()}, d, dir_, "", member);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  struct stat st;
  ASSERT_EQ(::stat((d / ".qvkdc.lock").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, static_cast<uid_t>(first));
  ASSERT_EQ(st.st_mode & 07777, 0644u);

  member.uid = second;
  const run_output b = run_streams({exe.string()}, d, dir_, "", member);
  EXPECT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_EQ(b.err, "");
  ASSERT_EQ(::stat((d / "qvk.out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(second));
  expect_reference_eigvals(inputs_, slurp(d / "qvk.out"));
}

// A member who ran qvk under umask 077 leaves the lock file closed to the
// group: the next member's qvk is refused in one line that names the file's
// owner and when removing it is safe; once it is removed, qvk works.
TEST_F(QvkStreams, ALockFileClosedToTheGroupIsNamedWithWhatFreesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run qvk as two other accounts";
  constexpr int group = 64201, first = 64202, second = 64203;
  const fs::path d = copy("closed");
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::chown(d.c_str(), first, group), 0);
  ASSERT_EQ(::chmod(d.c_str(), 02775), 0);
  for (const auto& e : fs::directory_iterator(d)) {
    ASSERT_EQ(::chown(e.path().c_str(), first, group), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
  }
  stream_setup member;
  member.umask = 077;
  member.gid = group;
  member.uid = first;
  const fs::path exe = dir_ / "qvk";
  fs::copy_file(qvk_path(), exe);
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  const run_output a = run_streams({exe.string()}, d, dir_, "", member);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  struct stat st;
  ASSERT_EQ(::stat((d / ".qvkdc.lock").c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 07777, 0600u);

  member.umask = 002;
  member.uid = second;
  const run_output b = run_streams({exe.string()}, d, dir_, "", member);
  EXPECT_EQ(b.status, 1) << b.out;
  EXPECT_EQ(b.err, " qvk: cannot open the lock file " + d.string() +
                       "/.qvkdc.lock: Permission denied (it belongs to 64202, mode 0600): 64202 may remove it, or "
                       "make it readable and writable to the group; removing it is safe only when no QVK program "
                       "of the group runs in this directory\n");
  fs::remove(d / ".qvkdc.lock");
  const run_output c = run_streams({exe.string()}, d, dir_, "", member);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
}

// Refusals of qvk as a batch job that keeps only standard error sees them:
// each has exactly one line there (the box on standard output or in
// qvk.out stays), with the system's reason where a file cannot be read,
// and exit status 1.
TEST_F(QvkStreams, EveryRefusalHasOneLineOnStandardError) {
  struct refusal_case {
    std::string name;  // also the run directory's
    std::function<void(const fs::path&)> make;
    std::string line;
  };
  // Another QVK program in the directory: a process that holds its lock.
  qvk::test::lock_holder holder;
  const auto hold = [&holder](const fs::path& d) { EXPECT_TRUE(holder.hold(d, "qvkdc")); };
  const std::string held = (dir_ / "held").string();
  const refusal_case cases[] = {
      {"restart a directory",
       [](const fs::path& d) {
         fs::remove(d / "restart");
         fs::create_directory(d / "restart");
       },
       " qvk: cannot read restart: Is a directory\n"},
      {"coord a directory",
       [](const fs::path& d) {
         fs::remove(d / "coord");
         fs::create_directory(d / "coord");
       },
       " qvk: cannot read coord: Is a directory\n"},
      {"coord missing", [](const fs::path& d) { fs::remove(d / "coord"); }, " qvk: file coord does not exist.\n"},
      {"a refused unit word",
       [](const fs::path& d) {
         set_key(d / "qvk_control", "$progno", "$progno          3");
         write(d / "gaussian.com", "%chk=water.chk\n#p hf/sto-3g Force\n units=bohr\n\nwater\n\n0 1\n"
                                   "O 0.0 0.0 0.0\nH 0.0 0.75 0.6\nH 0.0 -0.75 0.6\n\n");
       },
       " qvk: gaussian.com, line 3: QVK reads the atoms in Angstrom and does not follow \"units=bohr\": write "
       "them in Angstrom and remove \"units=bohr\" from the route\n"},
      {"a symmetry the molecule lacks",
       [](const fs::path& d) { set_key(d / "qvk_control", "$symmetry", "$symmetry d3h"); },
       " qvk: Molecule does not fit into symmetry:d3h (see qvk.out)\n"},
      {"a step length the restart file was not made with",
       [](const fs::path& d) { set_key(d / "qvk_control", "$cstep", "$cstep 0.02"); },
       " qvk: incompatible restart file: cstep has been changed\n"},
      {"a control file without its $end line",
       [](const fs::path& d) {
         std::string text = slurp(d / "qvk_control");
         text.erase(text.rfind("$end"));
         write(d / "qvk_control", text);
       },
       " qvk: The control file ends without a $end line (file qvk_control, at its end)\n"},
      // A newline in the directory's path is shown escaped: the line stays one.
      {"marked\nline", [](const fs::path& d) { write(d / "qvkdefine.unfinished", ""); },
       " qvk: the preparation of " + std::string(dir_.string()) +
           "/marked\\nline did not finish (qvkdefine was stopped before its end): run qvkdefine again\n"},
      {"held", hold,
       " qvk: another QVK program works in " + held + ": qvkdc, process <holder> on <host>, started <date>; only "
       "one of qvkdefine, qvkdc and qvk may work in a directory at a time: this one does nothing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = copy(c.name);
    c.make(d);
    const run_output r = run_streams({qvk_path()}, d, dir_, "", {});
    std::string line = c.line;
    if (holder.holds()) {
      // The holder's own line, as the lock file holds it.
      const std::string own = lines_of(slurp(d / ".qvkdc.lock")).at(0);
      line.replace(line.find("qvkdc, process <holder>"), std::string("qvkdc, process <holder> on <host>, started <date>").size(), own);
      holder.release();
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, line);
  }
}

}  // namespace
}  // namespace qvk::runtest
