// qvkdefine as batch systems start it, on the bundled Turbomole water
// (examples/water, its answers): with standard output closed every file is
// as an ordinary run makes it; with standard output a pipe whose reader has
// gone it ends with exit status 1 and no temporary file; under umask 077
// every file it makes is 0600 (mpi.sub 0700, the backups 0400); mpi.sub
// linked to a device node leaves the node's mode as it was; a restart
// temporary file that a killed qvkdefine left goes with the next run; a
// qvk_control that is a directory is named with the system's reason; every
// refusal has its one line on standard error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "define_test_util.h"
#include "foundation/qvk_stdio.h"
#include "support/run_program.h"
#include "support/lock_holder.h"

namespace qvk::deftest {
namespace {

using qvk::test::run_output;
using qvk::test::run_streams;
using qvk::test::stream_kind;
using qvk::test::stream_setup;

const fs::path example = fs::path(QVK_SOURCE_DIR) / "examples" / "water";
const std::vector<std::string> example_inputs = {"control", "coord", "basis", "auxbasis", "mos", "job.last"};

class DefineStreams : public DefineDir {
 protected:
  fs::path fresh(const std::string& name) const {
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    for (const std::string& f : example_inputs) fs::copy_file(example / f, d / f);
    return d;
  }
  run_output define(const fs::path& d, stream_setup s = {}) const {
    const char* p = getenv("PATH");
    return run_streams({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_, slurp(example / "answers"), s,
                       {{"PATH", standins() + ":" + (p ? p : "/usr/bin:/bin")}});
  }
  static std::set<std::string> names(const fs::path& d) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(d)) n.insert(e.path().filename().string());
    return n;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  }
};

// Lines that differ from run to run (dates): left out of the comparison.
std::vector<std::string> steady_lines(const std::string& text) {
  std::vector<std::string> keep;
  for (const std::string& l : lines_of(text))
    if (l.find("date") == std::string::npos && l.find("Date") == std::string::npos &&
        l.find("dir") == std::string::npos && l.find("DIR") == std::string::npos)
      keep.push_back(l);
  return keep;
}

TEST_F(DefineStreams, ClosedStandardOutputLeavesEveryFileAsAnOrdinaryRunMakesIt) {
  const fs::path plain = fresh("plain");
  const run_output ordinary = define(plain);
  ASSERT_EQ(ordinary.status, 0) << ordinary.out << ordinary.err;
  for (const stream_setup s : {stream_setup{stream_kind::file, stream_kind::closed, stream_kind::file},
                               stream_setup{stream_kind::file, stream_kind::closed, stream_kind::closed}}) {
    const fs::path d = fresh(s.err == stream_kind::closed ? "closed2" : "closed1");
    const run_output r = define(d, s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(d), names(plain));
    for (const std::string& n : names(plain)) {
      if (fs::is_directory(plain / n) || n == ".qvkdc.lock") continue;
      EXPECT_EQ(steady_lines(slurp(d / n)), steady_lines(slurp(plain / n))) << n;
    }
  }
}

TEST_F(DefineStreams, LostStandardOutputEndsTheRunWithoutATemporary) {
  for (const stream_kind k : {stream_kind::broken_pipe, stream_kind::full}) {
    SCOPED_TRACE(k == stream_kind::full ? "full device" : "broken pipe");
    const fs::path d = fresh(k == stream_kind::full ? "full" : "pipe");
    const run_output r = define(d, {stream_kind::file, k, stream_kind::file});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("qvkdefine: cannot write standard output: "), std::string::npos) << r.err;
    EXPECT_TRUE(temporaries(d).empty());
  }
}

TEST_F(DefineStreams, UnderUmask077EveryFileQvkdefineMakesIsPrivate) {
  const fs::path d = fresh("run");
  const std::set<std::string> inputs = names(d);
  stream_setup s;
  s.umask = 077;
  const run_output r = define(d, s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(d / "mpi.sub"));
  for (const std::string& n : names(d)) {
    if (inputs.count(n)) continue;
    const bool backup = n.size() > 4 && n.substr(n.size() - 4) == ".bak";
    const bool dir = fs::is_directory(d / n);  // the scratch and log roots of the job files
    const unsigned want = n == "mpi.sub" || dir ? 0700u : backup ? 0400u : 0600u;
    EXPECT_EQ(mode_of(d / n), want) << n;
  }
}

TEST_F(DefineStreams, MpiSubLinkedToADeviceNodeKeepsTheNodesMode) {
  const fs::path d = fresh("run");
  if (::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  ASSERT_EQ(::chmod((d / "null").c_str(), 0666), 0);
  fs::create_symlink("null", d / "mpi.sub");
  const run_output r = define(d);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(mode_of(d / "null"), 0666u);
  EXPECT_EQ(fs::read_symlink(d / "mpi.sub"), "null");
}

// A user's hidden files named as a dot, a file's name, a dot and six
// letters or digits are no temporaries: they stay, without a line.
TEST_F(DefineStreams, TemporariesOfAKilledRunGoWithTheNext) {
  const fs::path d = fresh("run");
  for (const char* t : {".restart.qvk-tmp.Xy12Zw", ".qvk_control.qvk-tmp.Ab34Cd", ".DCINPUT.qvk-tmp.Ef56Gh"})
    write(d / t, "half\n");
  const std::vector<std::string> users = {".control.backup", ".coord.backup", ".mos.backup", ".DCINPUT.mynote",
                                          ".restart.Xy12Zw"};
  for (const std::string& t : users) write(d / t, "the user's\n");
  const run_output r = define(d);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(temporaries(d).empty());
  EXPECT_NE(r.out.find("qvkdefine: removed .restart.qvk-tmp.Xy12Zw, left by a run that was stopped while it wrote"),
            std::string::npos)
      << r.out;
  for (const std::string& t : users) {
    EXPECT_EQ(slurp(d / t), "the user's\n") << t;
    EXPECT_EQ(r.out.find(t), std::string::npos) << r.out;
  }
}

TEST_F(DefineStreams, AControlFileThatIsADirectoryIsNamedWithItsReason) {
  const fs::path d = fresh("run");
  fs::create_directory(d / "qvk_control");
  const run_output r = define(d);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("qvkdefine: cannot read qvk_control: Is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
}

// A named pipe at an input of qvkdefine, or at a job file it or its scripts
// write (nobody at the other end: an open of it would wait for ever), is
// refused at once: exit status 1, one line on standard error that names it,
// and nothing changed (no file written, no mark of an unfinished
// preparation), whatever stage reads or writes it.
TEST_F(DefineStreams, ANamedPipeAtAnInputOrAJobFileIsRefusedBeforeAnythingChanges) {
  const std::string waits = ": it is a named pipe, where writing the job files would wait until something reads it; "
                            "remove it (nothing is changed)\n";
  const std::string not_regular = ": it is a named pipe, not a regular file\n";
  struct pipe_case {
    const char* name;
    std::string line;
    const char* first = "";  // answered before the example's answers
  };
  const pipe_case cases[] = {
      {"DCINPUT", " qvkdefine: cannot read DCINPUT" + not_regular},
      {"USE_NODES", " qvkdefine: cannot write USE_NODES" + waits},
      {"MACHINES", " qvkdefine: cannot write MACHINES" + waits},
      {"mpi.sub", " qvkdefine: cannot write mpi.sub" + waits},
      {"qvk_control", " qvkdefine: cannot read qvk_control" + not_regular},
      {"control", " qvkdefine: cannot read control" + not_regular, "\ntm\n"},  // no program proposed: typed
      {"coord", " qvkdefine: cannot read coord" + not_regular},
      {"job.last", " qvkdefine: cannot read ./job.last" + not_regular},
      {"restart", " qvkdefine: cannot read restart" + not_regular},
      {"restart.journal", " qvkdefine: cannot read restart.journal" + not_regular},
  };
  const char* p = getenv("PATH");
  for (const pipe_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = fresh(std::string("pipe_") + c.name);
    fs::remove(d / c.name);
    ASSERT_EQ(::mkfifo((d / c.name).c_str(), 0644), 0);
    std::set<std::string> before = names(d);
    before.insert(".qvkdc.lock");
    stream_setup s;
    s.seconds = 20;  // a wait for ever fails the case instead of holding the test
    const run_output r = run_streams({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_,
                                     c.first + slurp(example / "answers"), s,
                                     {{"PATH", standins() + ":" + (p ? p : "/usr/bin:/bin")}});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(names(d), before);
    for (const std::string& f : example_inputs) {
      if (f != c.name) {
        EXPECT_EQ(slurp(d / f), slurp(example / f)) << f;
      }
    }
  }
}

// A backup name of the input qvkdefine rewrites (control.bak for
// Turbomole's control) that holds no original - a directory, a named pipe,
// a link that leads nowhere - is refused naming it before anything is
// written: control as it was, the name as it was, no other file made.
TEST_F(DefineStreams, ABackupNameThatHoldsNoOriginalLeavesTheInputUntouched) {
  struct backup_case {
    const char* name;
    void (*plant)(const fs::path&);
    const char* kind;
  };
  const backup_case cases[] = {
      {"directory", [](const fs::path& b) { fs::create_directory(b); }, "a directory"},
      {"pipe", [](const fs::path& b) { ASSERT_EQ(::mkfifo(b.c_str(), 0644), 0); }, "a named pipe"},
      {"dangling", [](const fs::path& b) { fs::create_symlink("gone", b); }, "a symbolic link that leads nowhere"},
  };
  for (const backup_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = fresh(std::string("bak_") + c.name);
    c.plant(d / "control.bak");
    const auto kind_before = fs::symlink_status(d / "control.bak").type();
    std::set<std::string> before = names(d);
    before.insert(".qvkdc.lock");
    stream_setup s;
    s.seconds = 20;
    const run_output r = define(d, s);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, std::string(" qvkdefine: cannot back up control: control.bak is ") + c.kind +
                         ", not a regular file; move it away (control is unchanged)\n");
    EXPECT_NE(r.out.find(std::string("** bfile: control.bak is ") + c.kind + ", not a backup of control\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(names(d), before);
    EXPECT_EQ(fs::symlink_status(d / "control.bak").type(), kind_before);
    for (const std::string& f : example_inputs) EXPECT_EQ(slurp(d / f), slurp(example / f)) << f;
  }
}

// Refusals of qvkdefine as a batch job that keeps only standard error sees
// them: each has exactly one line there (the box on standard output
// stays), and exit status 1.
TEST_F(DefineStreams, EveryRefusalHasOneLineOnStandardError) {
  struct refusal_case {
    const char* name;                 // also the run directory's: no blank (qvkdefine refuses one)
    std::vector<std::string> inputs;  // options of water_inputs.py for gaussian.com
    const char* defaults;             // a control file the dialogue is given first ("" none)
    int answers;                      // empty answers that follow
    const char* line;
    void (*alter)(const fs::path&) = nullptr;  // a change of the written inputs
    const char* first = "";                    // answered before the empty answers
    const char* path = "standins";             // PATH before the system's: "standins", "" or "choose_nodes only"
    const char* set = "";                      // an environment switch of the stand-ins, set to 1
  };
  const refusal_case cases[] = {
      {"refused_unit_word", {"--route", "#p hf/sto-3g Force\n Units=Bohr"}, "", 60,
       " qvkdefine: gaussian.com, line 3: QVK reads the atoms in Angstrom and does not follow \"Units=Bohr\": "
       "write them in Angstrom and remove \"Units=Bohr\" from the route\n"},
      {"unknown_point_group", {}, "$qvk_control\n$symmetry d9h\n$end\n", 60,
       " qvkdefine: Unknown point-group: d9h\n"},
      {"end_of_the_answers", {}, "", 0,
       " qvkdefine: End of input while waiting for an answer on standard input\n"},
      {"program_input_a_directory", {}, "", 60, " qvkdefine: cannot read gaussian.com: Is a directory\n",
       [](const fs::path& d) {
         fs::remove(d / "gaussian.com");
         fs::create_directory(d / "gaussian.com");
       },
       "\ng03\n"},  // no other control file; the program
      // A site script that is missing or fails is named, with how it failed.
      {"choose_nodes_missing", {}, "", 60,
       " qvkdefine: could not make the job files USE_NODES, DCINPUT, MACHINES, mpi.sub: choose_nodes was not found "
       "on PATH; write them by hand (README.md, \"Your own molecule\")\n",
       nullptr, "", ""},
      {"choose_nodes_failing", {}, "", 60,
       " qvkdefine: could not make the job files USE_NODES, DCINPUT, MACHINES, mpi.sub: choose_nodes failed (exit "
       "status 1); write them by hand (README.md, \"Your own molecule\")\n",
       nullptr, "", "standins", "QVK_STANDIN_NO_NODES"},
      {"mkdcinput_missing", {}, "", 60,
       " qvkdefine: could not make the job files DCINPUT: mkdcinput was not found on PATH; write them by hand "
       "(README.md, \"Your own molecule\")\n",
       nullptr, "", "choose_nodes only"},
      {"lock_held", {}, "", 60,
       " qvkdefine: another QVK program works in <dir>: <holder>; only one of qvkdefine, qvkdc and qvk may work in "
       "a directory at a time: this one does nothing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / c.name;
    ASSERT_TRUE(write_inputs(d, "g03", c.inputs));
    if (c.alter != nullptr) c.alter(d);
    std::string answers;
    if (*c.defaults != '\0') {
      write(d / "defaults", c.defaults);
      answers = "defaults\n";
    }
    const std::string system_path = "/usr/bin:/bin";
    std::string path = std::string(c.path) == "standins" ? standins() + ":" + system_path : system_path;
    if (std::string(c.path) == "choose_nodes only") {
      fs::create_directories(d / "bin");
      fs::create_symlink(fs::path(standins()) / "choose_nodes", d / "bin" / "choose_nodes");
      path = (d / "bin").string() + ":" + system_path;
    }
    std::vector<std::pair<std::string, std::string>> env{{"PATH", path}};
    if (*c.set != '\0') env.emplace_back(c.set, "1");
    // Another QVK program in the directory: a process that holds its lock.
    qvk::test::lock_holder holder;
    std::string line = c.line;
    if (std::string(c.name) == "lock_held") {
      EXPECT_TRUE(holder.hold(d, "qvk"));
      line.replace(line.find("<dir>"), 5, fs::canonical(d).string());
      line.replace(line.find("<holder>"), 8, lines_of(slurp(d / ".qvkdc.lock")).at(0));
    }
    const run_output r = run_streams({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, d, dir_,
                                     answers + c.first + empty_answers(c.answers), {}, env);
    holder.release();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, line);
  }
}

}  // namespace
}  // namespace qvk::deftest
