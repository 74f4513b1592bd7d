// qvkdefine run as a user runs it: in a directory with the input of one
// quantum-chemistry program, answers on standard input, the stand-ins of
// choose_nodes and mkdcinput on PATH.  What it writes is checked against the
// design (files, their lines) and against independent truth (numpy for the
// symmetry of a re-oriented structure).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "define_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;

std::string hostname() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

bool write_protected(const fs::path& p) {
  return (fs::status(p).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
         fs::perms::none;
}

class DefineRun : public ModelDir {};

// The road of a new user: a Turbomole water directory, every answer empty.
TEST_F(DefineRun, TurbomoleWaterWithEmptyAnswers) {
  ASSERT_TRUE(write_inputs(dir_, "tm", {"--energy", "-76.0123456789"}));
  const std::string control = slurp(dir_ / "control");
  write(dir_ / "DCINPUT", "MYDIR /old/place\nCHOOSENOPT -np 2\n");  // an earlier run's options
  write(dir_ / "fort.43", "trace of an earlier run\n");

  const define_result r = run_define(dir_, empty_answers());
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // From the banner to the closing reminder.
  EXPECT_EQ(r.out.rfind("\n  *************************************************************\n", 0), 0u);
  const std::string stars = "  " + std::string(56, '*');
  const std::string reminder = "\n" + stars + "\n                      R E M I N D E R                     \n" + stars +
                               "\n    QVKDEFINE prepared a master input file for displaced  \n"
                               "               structures in c1 symmetry.                 \n\n"
                               "   Don't forget to run define to get mos in c1-symmetry!\n"
                               "     Check afterwards whether scfconv has been changed ! \n" +
                               stars + "\n\n";
  EXPECT_TRUE(r.out.ends_with(reminder)) << r.out.substr(r.out.size() > 800 ? r.out.size() - 800 : 0);

  const std::string qc = slurp(dir_ / "qvk_control");
  EXPECT_TRUE(has_line(qc, "$progno          1")) << qc;
  EXPECT_TRUE(has_line(qc, "$symmetry c2v")) << qc;
  EXPECT_TRUE(has_line(qc, "$total electronic energy       -76.0123456789")) << qc;

  // The Turbomole control file runs the single points in C1; its backup is the user's file.
  EXPECT_TRUE(has_line(slurp(dir_ / "control"), "$symmetry c1 ")) << slurp(dir_ / "control");
  EXPECT_EQ(slurp(dir_ / "control.bak"), control);
  EXPECT_TRUE(write_protected(dir_ / "control.bak"));

  // Job files: node list, MPI machine file, start script, DCINPUT with the options appended.
  const std::string host = hostname();
  EXPECT_EQ(slurp(dir_ / "USE_NODES"), "node " + host + " 2 100\n# chosen with 2 procs on 1 node(s)\n");
  EXPECT_EQ(slurp(dir_ / "MACHINES"), host + "\n" + host + "\n");
  EXPECT_EQ(slurp(dir_ / "mpi.sub"), "mpirun -machinefile MACHINES -np   2 qvkdc\n");
  EXPECT_NE(fs::status(dir_ / "mpi.sub").permissions() & fs::perms::owner_exec, fs::perms::none);
  const std::string dc = slurp(dir_ / "DCINPUT");
  const std::string here = fs::canonical(dir_).string();
  EXPECT_TRUE(dc.rfind("MYDIR " + here + "\nTMPDIR " + here + "/tmp\nLOGDIR " + here + "/log\nDCPATH ", 0) == 0) << dc;
  EXPECT_TRUE(dc.ends_with("\nCHOOSENOPT -np 2\n")) << dc;
  EXPECT_EQ(qvk::deftest::count_of(dc, "CRAP_OK"), 0) << "step and convergence are within the defaults";
  EXPECT_NE(r.out.find("choose_nodes command: |choose_nodes -np 2|\n"), std::string::npos);

  EXPECT_FALSE(fs::exists(dir_ / "fort.43")) << "the trace starts afresh";
  EXPECT_TRUE(temporaries(dir_).empty());
}

// A convergence criterion below 8 needs CRAP_OK; it is appended before the options.
TEST_F(DefineRun, LooseConvergenceAppendsCrapOk) {
  ASSERT_TRUE(write_inputs(dir_, "tm"));
  write(dir_ / "DCINPUT", "CHOOSENOPT -np 3\n");
  // control file, program, main menu, intensities only, Raman, output options; then $scfconv 7
  const define_result r = run_define(dir_, empty_answers(6) + "7\n" + empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("         since $scfconv < 8 !!!\n"), std::string::npos);
  EXPECT_TRUE(slurp(dir_ / "DCINPUT").ends_with("\nCRAP_OK yes\nCHOOSENOPT -np 3\n")) << slurp(dir_ / "DCINPUT");
}

// Numpy's check of a re-oriented structure: every operation of c2v (C2
// about z, mirror planes xz and yz) maps the atoms onto atoms of the same
// element within 1e-6 bohr.
const char* c2v_check = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfill
if sys.argv[2].endswith(".mol"):
    # Dalton: the atom lines behind the counts line, a label and x, y, z
    syms, x = [], []
    for line in open(sys.argv[2]).read().split("\n")[5:]:
        w = line[4:].split()
        if line[:1].isalpha() and len(w) == 3:
            syms.append(line[:2].strip())
            x.append([float(v) for v in w])
else:
    syms, x = qvkfill.read_coord(sys.argv[2])
x = np.array(x)
assert len(syms) == 3
for d in ([-1, -1, 1], [1, -1, 1], [-1, 1, 1]):
    y = x * np.array(d, dtype=float)
    for i, s in enumerate(syms):
        if min(np.linalg.norm(y[i] - x[j]) for j in range(len(syms)) if syms[j] == s) > 1e-6:
            sys.exit(1)
)PY";

TEST_F(DefineRun, TurnedWaterIsReorientedWhereTheInputIsReadBack) {
  // Turbomole: coord is rewritten in the orientation of c2v.
  ASSERT_TRUE(write_inputs(dir_, "tm", {"--turn", "30"}));
  const std::string coord = slurp(dir_ / "coord");
  ASSERT_FALSE(run_python(c2v_check, {(dir_ / "coord").string()})) << "the turned structure is not yet in place";
  const define_result r = run_define(dir_, empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(dir_ / "coord"), coord);
  EXPECT_EQ(slurp(dir_ / "coord.bak"), coord);
  EXPECT_TRUE(write_protected(dir_ / "coord.bak"));
  EXPECT_TRUE(run_python(c2v_check, {(dir_ / "coord").string()})) << slurp(dir_ / "coord");
  EXPECT_TRUE(has_line(slurp(dir_ / "qvk_control"), "$symmetry c2v"));
  EXPECT_NE(r.out.find("Note that a coordinate transformation was necessary to verify"), std::string::npos);

  // Dalton: "desy" in the main menu rewrites molecule.mol (its generator-free
  // form keeps the given group in the structure checks).
  const fs::path dal = dir_ / "dal";
  ASSERT_TRUE(write_inputs(dal, "dalton", {"--turn", "30"}));
  write(dal / "defaults", "$qvk_control\n$symmetry c1\n$end\n");
  const std::string mol = slurp(dal / "molecule.mol");
  ASSERT_FALSE(run_python(c2v_check, {(dal / "molecule.mol").string()}));
  // control file, program, Dalton files, Dalton options, then "desy" in the main menu
  const define_result rd = run_define(dal, "defaults\n\n\n\ndesy\n" + empty_answers());
  ASSERT_EQ(rd.status, 0) << rd.out;
  EXPECT_EQ(slurp(dal / "molecule.mol.bak"), mol);
  EXPECT_TRUE(run_python(c2v_check, {(dal / "molecule.mol").string()})) << slurp(dal / "molecule.mol");
  EXPECT_TRUE(has_line(slurp(dal / "qvk_control"), "$symmetry c2v"));

  // Gaussian: gaussian.com stays as it is, and so does its frame's group.
  const fs::path g = dir_ / "g";
  ASSERT_TRUE(write_inputs(g, "g03", {"--turn", "30"}));
  write(g / "defaults", "$qvk_control\n$symmetry c2v\n$maxsym on\n$end\n");
  const std::string com = slurp(g / "gaussian.com");
  const define_result rg = run_define(g, "defaults\n" + empty_answers());
  ASSERT_EQ(rg.status, 0) << rg.out;
  EXPECT_EQ(slurp(g / "gaussian.com"), com);
  EXPECT_TRUE(has_line(slurp(g / "qvk_control"), "$symmetry c1 "));
  EXPECT_NE(rg.out.find("gaussian.com is not rewritten"), std::string::npos) << rg.out;
  // Its thermochemistry uses c1's symmetry number, 1, not c2v's, 2: the
  // entropy R ln 2 = 5.76 J/(mol K) higher, G 298.15 K x 5.76 J/(mol K) =
  // 1.72 kJ/mol lower.
  EXPECT_NE(rg.out.find("uses the symmetry number of c1 (1),"), std::string::npos) << rg.out;
  EXPECT_NE(rg.out.find("not that of c2v (2): the entropy is higher by R ln(2/1) = 5.76 J/(mol K)"),
            std::string::npos)
      << rg.out;
  EXPECT_NE(rg.out.find("and G lower by 1.72 kJ/mol at 298.15 K than in c2v."), std::string::npos) << rg.out;

  // Methane given in a turned frame (README): run in its given frame's
  // group, sigma 12 of td not used: R ln 12 = 20.66 J/(mol K), 6.16 kJ/mol.
  const fs::path m = dir_ / "m";
  ASSERT_TRUE(write_inputs(m, "g03", {"--molecule", "methane", "--symmetry", "td", "--turn", "17"}));
  write(m / "defaults", "$qvk_control\n$symmetry td\n$maxsym on\n$end\n");
  const define_result rm = run_define(m, "defaults\n" + empty_answers());
  ASSERT_EQ(rm.status, 0) << rm.out;
  EXPECT_NE(rm.out.find("uses the symmetry number of c1 (1),"), std::string::npos) << rm.out;
  EXPECT_NE(rm.out.find("not that of td (12): the entropy is higher by R ln(12/1) = 20.66 J/(mol K)"),
            std::string::npos)
      << rm.out;
  EXPECT_NE(rm.out.find("and G lower by 6.16 kJ/mol at 298.15 K than in td."), std::string::npos) << rm.out;
}

// Gaussian routes as chemists write them: the keyword Force in any letter
// case, with options, on a continuation line of the route; prepared for IR
// and for Raman (gaussian.com as it was).  A route without the keyword, or
// with the word only in the title, is refused at the program selection
// (the answers then run out: exit status 1).
TEST_F(DefineRun, GaussianRoutesAsGaussianReadsThem) {
  struct route_case {
    const char* name;
    const char* route;
    const char* title;
    bool taken;
  };
  const route_case cases[] = {
      {"force", "#p hf/sto-3g force", "water", true},
      {"FORCE", "#P HF/STO-3G FORCE", "water", true},
      {"Force=NoStep", "#p hf/sto-3g Force=NoStep", "water", true},
      {"on a continuation line", "#p hf/sto-3g\n force scf=tight", "water", true},
      {"no Force", "#p hf/sto-3g", "water", false},
      {"Force only in the title", "#p hf/sto-3g", "Force field check of water", false},
  };
  const std::string refusal = "*** The route of gaussian.com has no \"Force\" after its \"#\".";
  for (const auto& c : cases) {
    for (const bool raman : {false, true}) {
      if (raman && !c.taken) continue;  // refused before the Raman menu
      SCOPED_TRACE(std::string(c.name) + (raman ? ", Raman" : ", IR"));
      const fs::path d = dir_ / (std::string(c.taken ? "taken" : "refused") + std::to_string(&c - cases) +
                                 (raman ? "raman" : "ir"));
      ASSERT_TRUE(write_inputs(d, "g03", {"--route", c.route, "--title", c.title}));
      const std::string com = slurp(d / "gaussian.com");
      // control file, program, main menu, intensities only, then the Raman menu
      const std::string answers = c.taken ? "\n\n\n\n" + std::string(raman ? "raman on\nfr 0.0773\n" : "") + empty_answers()
                                          : std::string("\n\n");
      const define_result r = run_define(d, answers);
      EXPECT_EQ(count_of(r.out, refusal), c.taken ? 0 : 1) << r.out;
      EXPECT_EQ(slurp(d / "gaussian.com"), com);
      if (!c.taken) {
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(d / "qvk_control"));
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string qc = slurp(d / "qvk_control");
      EXPECT_TRUE(has_line(qc, "$progno          3")) << qc;
      EXPECT_TRUE(has_line(qc, raman ? "$ramanew          1" : "$ramanew          0")) << qc;
      EXPECT_EQ(has_line(qc, "$dynfreq       0.07730000"), raman) << qc;
    }
  }
}

TEST_F(DefineRun, LinearMoleculeTakesTheHighestTabledGroup) {
  ASSERT_TRUE(write_inputs(dir_, "tm", {"--molecule", "co2", "--symmetry", "d6h"}));
  const define_result r = run_define(dir_, empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" *** Found linear molecule. Symmetry         *** \n"
                       " *** is set to D4h to use the full symmetry. *** \n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(has_line(slurp(dir_ / "qvk_control"), "$symmetry d4h"));
}

// "&" in the main menu returns to the program selection, and the structure
// checks run again before the main menu.
TEST_F(DefineRun, BackFromTheMainMenuRepeatsSelectionAndChecks) {
  ASSERT_TRUE(write_inputs(dir_, "tm"));
  const define_result r = run_define(dir_, "\n\n&\n" + empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "  Which program would you like to use:\n"), 2);
  EXPECT_EQ(count_of(r.out, "  Symmetry     : c2v\n"), 2);
  EXPECT_EQ(count_of(r.out, "    desy     : determine molecular symmetry\n"), 2);
  EXPECT_EQ(count_of(r.out, "  If you want to read default-data from another qvk_control file,\n"), 1);
}

// An existing qvk_control kept ("n", the default): no menu, qvk_control and
// restart untouched, the job files written all the same.
TEST_F(DefineRun, KeepingAnExistingControlFileWritesOnlyTheJobFiles) {
  ASSERT_TRUE(write_inputs(dir_, "tm"));
  ASSERT_EQ(run_define(dir_, empty_answers()).status, 0);
  const std::string qc = slurp(dir_ / "qvk_control"), rs = slurp(dir_ / "restart");
  for (const char* f : {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}) fs::remove(dir_ / f);

  const define_result r = run_define(dir_, empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  File qvk_control already exists!\n"), std::string::npos);
  EXPECT_NE(r.out.find(" Symmetry: c2v is confirmed."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Which program"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "qvk_control"), qc);
  EXPECT_EQ(slurp(dir_ / "restart"), rs);
  for (const char* f : {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
  EXPECT_FALSE(fs::exists(dir_ / "restart.1"));
  EXPECT_TRUE(r.out.ends_with(std::string(56, '*') + "\n\n")) << "the reminder closes the run";
}

// The end of standard input at a prompt ends the run with a message and
// status 1; no file is left half-written.
TEST_F(DefineRun, EndOfInputAtAnyPromptEndsTheRun) {
  struct eof_case {
    const char* prompt;
    const char* program;   // inputs
    bool old_files;        // qvk_control and a finished restart from a first run
    std::string answers;   // what is typed before the input ends
    const char* shown;     // a text of the prompt where the input ends
    bool written;          // qvk_control and restart of this run exist
  };
  const std::vector<eof_case> cases = {
      {"control file selection", "tm", false, "", "  If you want to read default-data", false},
      {"program selection", "tm", false, empty_answers(1), "  Which program would you like to use:", false},
      {"main menu", "tm", false, empty_answers(2), "    desy     : determine", false},
      {"intensities-only menu", "tm", false, empty_answers(3), "  Intensities only menu", false},
      {"output options menu", "tm", false, empty_answers(5), "  Output options and DCINPUT menu", false},
      {"scfconv", "tm", false, empty_answers(6), "  Warning: $scfconv = *", false},
      {"return after the job files", "tm", false, empty_answers(7), "=== (press <return> to continue)", true},
      {"Dalton sub-menu", "dalton", false, empty_answers(2), " Select type of input files", false},
      {"Dalton job file", "dalton", false, empty_answers(9), "Cannot find file: ./molecule.out", false},
      {"reuse question", "tm", true, "", "File qvk_control already exists!", false},
      {"new restart file?", "tm", true, "y\n" + empty_answers(7), " Would you like to write a new restart file?",
       false},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    const fs::path d = dir_ / std::to_string(k++);
    ASSERT_TRUE(write_inputs(d, c.program));
    std::string qc, rs;
    if (c.old_files) {
      ASSERT_EQ(run_define(d, empty_answers()).status, 0);
      ASSERT_TRUE(fill_open(d, {"--coord", (d / "coord").string()}));
      qc = slurp(d / "qvk_control");
      rs = slurp(d / "restart");
    }
    const define_result r = run_define(d, c.answers);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto end = r.out.find("End of input while waiting for an answer on standard input");
    EXPECT_NE(end, std::string::npos) << r.out;
    const auto prompt = r.out.rfind(c.shown);
    EXPECT_TRUE(prompt != std::string::npos && prompt < end) << r.out;
    EXPECT_TRUE(temporaries(d).empty());
    if (c.old_files) {
      EXPECT_EQ(slurp(d / "qvk_control"), qc);
      EXPECT_EQ(slurp(d / "restart"), rs);
      EXPECT_FALSE(fs::exists(d / "restart.1"));
    } else {
      EXPECT_EQ(fs::exists(d / "qvk_control"), c.written);
      EXPECT_EQ(fs::exists(d / "restart"), c.written);
      if (c.written) {
        EXPECT_TRUE(slurp(d / "qvk_control").ends_with("\n$end\n"));
      }
    }
  }
}

// A finished directory prepared again with another step length: keeping
// its restart file ("n", or the default) is not taken, since qvkdc and qvk
// would refuse the pair; the reason is shown and the question asked again,
// until "y" writes a new one (the old one kept as restart.1), or the end of
// the input ends the run with status 1 and both files as they were.
TEST_F(DefineRun, ARestartTheNewSettingsCannotUseIsNotKept) {
  struct keep_case {
    const char* name;
    std::string first;        // the answers of the first preparation
    std::string to_question;  // the answers of the second up to the question
    std::string answers;      // at the question
    const char* reason;
    int status;
    int refusals;  // times "n" (or the default) was not taken
  };
  const std::string step = "y\n\n\nnum\ncstep 0.02\n\n" + empty_answers(5);
  const char* step_reason = "Its step length is 0.010000 bohr, the new one 0.020000 bohr.";
  const std::vector<keep_case> cases = {
      {"n, the default, then y", empty_answers(), step, "n\n\ny\n" + empty_answers(5), step_reason, 0, 2},
      {"n, then the end of the input", empty_answers(), step, "n\n", step_reason, 1, 1},
      {"another laser wavelength", "\n\n\n\nraman on\nwl 514.5\n\n" + empty_answers(),
       "y\n\n\n\n\nraman on\nwl 632.8\n\n" + empty_answers(2), "n\ny\n" + empty_answers(5),
       "Its laser frequency 1 is 0.88558508", 0, 1},  // 45.5633525 / 514.5 nm [hartree]
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / ("keep" + std::to_string(k++));
    ASSERT_TRUE(write_inputs(d, "tm"));
    ASSERT_EQ(run_define(d, c.first).status, 0);
    ASSERT_TRUE(fill_open(d, {"--coord", (d / "coord").string()}));
    const std::string qc = slurp(d / "qvk_control"), rs = slurp(d / "restart");
    const define_result r = run_define(d, c.to_question + c.answers);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(count_of(r.out, "The old restart file cannot be kept: qvkdc and qvk would refuse it"), c.refusals) << r.out;
    EXPECT_EQ(count_of(r.out, c.reason), c.refusals);
    EXPECT_EQ(count_of(r.out, " Would you like to write a new restart file? (y/n)"), c.refusals + 1);
    if (c.status == 0) {
      EXPECT_EQ(slurp(d / "restart.1"), rs);
    } else {
      EXPECT_NE(r.out.find("End of input while waiting for an answer on standard input"), std::string::npos);
      EXPECT_EQ(slurp(d / "qvk_control"), qc);
      EXPECT_EQ(slurp(d / "restart"), rs);
      EXPECT_FALSE(fs::exists(d / "restart.1"));
    }
  }
}

// A new restart file drops the journal of the old one; a journal qvkdefine
// did not apply (no journal of QVK, one of another restart file, one beside
// no restart file) may hold results, so it is never simply removed: beside
// a file with results it goes with the backup (restart.1.journal), else it
// is kept as restart.journal.unused (or, where that name is taken, a link
// too, the next free one), and the closing lines name where it went.
TEST_F(DefineRun, AJournalQvkdefineDoesNotApplyIsKept) {
  QVK_REQUIRE_NUMPY();
  // A journal of another restart file: the generator's, of a water run of its own.
  const fs::path other = dir_ / "other";
  ASSERT_EQ(qvk::run_program({qvk::test::python(), tools() + "/qvkfix.py", other.string(), "--molecule", "water",
                         "--family", "qvkdc", "--journal-stored", "2"}),
            0);
  const std::string others = slurp(other / "restart.journal");
  const std::string step = "y\n\n\nnum\ncstep 0.02\n\n" + empty_answers(5);
  struct journal_case {
    const char* name;
    std::string journal;
    std::function<void(const fs::path&)> before;  // the directory made ready
    std::string answers;
    std::string said;  // how the journal is named in the closing lines
    std::string kept;  // where it went
  };
  const std::string none = "restart.journal not used: it is no journal of a restart file";
  const std::vector<journal_case> cases = {
      {"no journal of QVK beside a file without results", "my notes\n", [](const fs::path&) {}, step, none,
       "restart.journal.unused"},
      {"the same, restart.journal.unused taken by a link", "my notes\n",
       [](const fs::path& d) { fs::create_symlink("elsewhere", d / "restart.journal.unused"); }, step, none,
       "restart.journal.unused.1"},
      {"a journal of another restart file", others, [](const fs::path&) {}, step,
       "restart.journal not used: it belongs to another version of restart", "restart.journal.unused"},
      {"a journal beside no restart file", others, [](const fs::path& d) { fs::remove(d / "restart"); }, step,
       "restart.journal not used: there was no restart beside it", "restart.journal.unused"},
      {"no journal of QVK beside a file with results", "my notes\n",
       [](const fs::path& d) { ASSERT_TRUE(fill_open(d, {"--coord", (d / "coord").string()})); }, step + "y\n",
       none, "restart.1.journal"},
  };
  int k = 0;
  for (const journal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / ("journal" + std::to_string(k++));
    ASSERT_TRUE(write_inputs(d, "tm"));
    ASSERT_EQ(run_define(d, empty_answers()).status, 0);
    c.before(d);
    write(d / "restart.journal", c.journal);
    const define_result r = run_define(d, c.answers + empty_answers(5));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n " + c.said + "; kept as " + c.kept + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(d / c.kept), c.journal);
    EXPECT_FALSE(fs::exists(d / "restart.journal"));
    EXPECT_TRUE(fs::exists(d / "restart"));
    if (fs::is_symlink(d / "restart.journal.unused")) {
      EXPECT_FALSE(fs::exists(d / "elsewhere"));
    }
  }
}

// Without choose_nodes or mkdcinput (or when one fails) the preparation is
// done all the same: qvk_control, the restart file and the adjusted program
// input are written; the end names the job files that could not be made and
// where the README shows how to write them, and the status is 1.  Options of
// an earlier DCINPUT with a count qvkdc cannot take never reach choose_nodes.
TEST_F(DefineRun, JobFilesTheScriptsCouldNotMake) {
  struct script_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* old_dcinput;  // "": none
    std::string answers;
    const char* named;        // the job files the closing box names; "": none (status 0)
    std::vector<const char*> made;  // the job files that exist afterwards
    bool crap_ok_hint;
    bool by_hand = false;  // USE_NODES and MACHINES written by hand before the run
    const char* err_tail = "";  // how the line on standard error ends ("": not looked at)
  };
  const std::vector<script_case> cases = {
      {"neither script on PATH; loose convergence", {{"PATH", "/usr/bin:/bin"}}, "",
       empty_answers(6) + "7\n" + empty_answers(), "USE_NODES, DCINPUT, MACHINES, mpi.sub", {}, true},
      {"mkdcinput fails", {{"QVK_STANDIN_MKDCINPUT_FAIL", "1"}}, "", empty_answers(), "DCINPUT",
       {"USE_NODES", "MACHINES", "mpi.sub"}, false},
      // The list of a choose_nodes that failed is not taken.
      {"choose_nodes fails (after writing a list)", {{"QVK_STANDIN_CHOOSE_FAIL", "plain"}}, "", empty_answers(),
       "USE_NODES", {"MACHINES", "mpi.sub", "DCINPUT"}, false},
      {"a count above 1000 in the options of an earlier DCINPUT", {}, "CHOOSENOPT -np 99999999999\n",
       empty_answers(), "USE_NODES, DCINPUT, MACHINES, mpi.sub", {"DCINPUT"}, false},
      {"both scripts at work", {}, "", empty_answers(), "", {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, false},
      // qvkdefine run again over job files written by hand: a missing or
      // failing choose_nodes leaves them as they were.
      {"job files by hand, no choose_nodes", {{"PATH", "/usr/bin:/bin"}}, "", empty_answers(),
       "USE_NODES, DCINPUT, MACHINES, mpi.sub", {"USE_NODES", "MACHINES"}, false, true,
       "; kept as they were: USE_NODES, MACHINES\n"},
      {"job files by hand, choose_nodes failing", {{"QVK_STANDIN_NO_NODES", "1"}}, "", empty_answers(),
       "USE_NODES, DCINPUT, MACHINES, mpi.sub", {"USE_NODES", "MACHINES"}, false, true,
       "; kept as they were: USE_NODES, MACHINES\n"},
      // The line names as kept only what stood there before and is as it
      // was; a DCINPUT that holds only the lines qvkdefine adds, or what a
      // failing mkdcinput left, is named as such.
      {"mkdcinput fails, loose convergence, no DCINPUT before", {{"QVK_STANDIN_MKDCINPUT_FAIL", "1"}}, "",
       empty_answers(6) + "7\n" + empty_answers(), "DCINPUT", {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, true,
       false, "; DCINPUT holds only the lines qvkdefine adds: CRAP_OK yes\n"},
      {"mkdcinput fails over an earlier DCINPUT", {{"QVK_STANDIN_MKDCINPUT_FAIL", "1"}}, "CHOOSENOPT -np 2\n",
       empty_answers(), "DCINPUT", {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, false, false,
       "; kept as they were: DCINPUT (with CHOOSENOPT -np 2 added)\n"},
      {"mkdcinput fails after writing a part", {{"QVK_STANDIN_MKDCINPUT_FAIL", "partial"}}, "", empty_answers(),
       "DCINPUT", {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}, false, false,
       "(exit status 1); write them by hand (README.md, \"Your own molecule\"); the failing mkdcinput left DCINPUT\n"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(k++);
    ASSERT_TRUE(write_inputs(d, "tm"));
    const std::string control = slurp(d / "control");
    if (*c.old_dcinput) write(d / "DCINPUT", c.old_dcinput);
    if (c.by_hand) {
      write(d / "USE_NODES", "node myhost 3\n");
      write(d / "MACHINES", "myhost\n");
    }
    auto env = c.env;
    env.emplace_back("QVK_STANDIN_CHOOSE_LOG", (d / "choose_nodes.calls").string());
    const define_result r = run_define(d, c.answers, env);
    const std::string tail = r.out.substr(r.out.size() > 2500 ? r.out.size() - 2500 : 0);
    // The preparation itself is complete.
    EXPECT_TRUE(slurp(d / "qvk_control").ends_with("\n$end\n"));
    EXPECT_TRUE(fs::exists(d / "restart"));
    EXPECT_EQ(slurp(d / "control.bak"), control);
    EXPECT_NE(slurp(d / "control"), control) << "the Turbomole input is adjusted for the single points";
    for (const char* f : {"USE_NODES", "MACHINES", "mpi.sub", "DCINPUT"}) {
      const bool made =
          std::find_if(c.made.begin(), c.made.end(), [&](const char* m) { return std::string(m) == f; }) != c.made.end();
      EXPECT_EQ(fs::exists(d / f), made) << f;
    }
    EXPECT_EQ(slurp(d / "choose_nodes.calls").find("99999999999"), std::string::npos);
    if (!*c.named) {
      EXPECT_EQ(r.status, 0) << tail;
      EXPECT_EQ(r.out.find("could not make the job files"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, 1) << tail;
    // The box comes last, after the closing reminder.
    const auto box = r.out.rfind(" *** ERROR!!! in module prepdc");
    ASSERT_NE(box, std::string::npos) << tail;
    EXPECT_LT(r.out.rfind("R E M I N D E R"), box);
    const std::string text = r.out.substr(box);
    EXPECT_NE(text.find(" *** qvkdefine could not make the job files " + std::string(c.named) + " "), std::string::npos)
        << text;
    EXPECT_NE(text.find(" *** in its section \"Your own molecule\", then start qvkdc."), std::string::npos) << text;
    EXPECT_EQ(text.find("CRAP_OK yes") != std::string::npos, c.crap_ok_hint) << text;
    if (c.by_hand) {
      EXPECT_EQ(slurp(d / "USE_NODES"), "node myhost 3\n");
      EXPECT_EQ(slurp(d / "MACHINES"), "myhost\n");
    }
    EXPECT_TRUE(r.err.ends_with(c.err_tail)) << r.err;
  }
}

// A line typed at a prompt counts up to its 132nd column; the rest of a
// longer line is read and thrown away, so an endless line (qvkdefine
// </dev/zero) never fills the memory.  Here a line of 64 MB without a line
// end: the whole program stays far below that, reads past it and ends at the
// end of the input.
TEST_F(DefineRun, EndlessLineIsReadWithinItsWidth) {
  ASSERT_TRUE(write_inputs(dir_, "tm"));
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  const fs::path out = dir_ / ".define.stdout";
  const pid_t pid = fork();
  if (pid == 0) {
    close(to_child[1]);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || chdir(dir_.c_str()) != 0) _exit(126);
    dup2(to_child[0], 0);
    dup2(fo, 1);
    dup2(fo, 2);
    const std::string exe = std::string(QVK_BINARY_DIR) + "/qvkdefine";
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(to_child[0]);
  signal(SIGPIPE, SIG_IGN);
  constexpr std::size_t total = std::size_t{64} << 20;
  const std::string chunk(std::size_t{1} << 20, '\0');
  bool written = true;
  for (std::size_t n = 0; n < total && written; n += chunk.size()) {
    for (std::size_t done = 0; done < chunk.size();) {
      const ssize_t w = ::write(to_child[1], chunk.data() + done, chunk.size() - done);
      if (w <= 0) {
        written = false;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  close(to_child[1]);
  int ws = 0;
  rusage use{};
  ASSERT_EQ(wait4(pid, &ws, 0, &use), pid);
  EXPECT_TRUE(written) << "qvkdefine stopped reading inside the line";
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 1);
  const std::string text = slurp(out);
  EXPECT_NE(text.find("End of input while waiting for an answer on standard input"), std::string::npos) << text;
  EXPECT_LT(use.ru_maxrss, 48L * 1024) << "peak memory [KiB]";  // ru_maxrss counts KiB
}

}  // namespace
