// The master's restart file.  A fresh file as qvkdefine writes it (by the
// fixture generator, tests/tools/qvkfix.py) is loaded, steps are handed out,
// reopened and stored (each change goes to the file's journal, folded into
// the file at the end of the run); the rewritten file is
// compared line by line with the same file written by the generator's own
// layout writer (tests/dc/tools/restart_expect.py), read back by the driver,
// and, once every step is stored, read by qvk's reader: every value equals
// the generator's.  Then the compatibility checks, and a rewrite that dies
// or fails half-way, which leaves the previous file whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/restart_test_util.h"
#include "dc/dc_test_util.h"
#include "dc/master/master_start.h"
#include "master_test_util.h"
#include "support/python.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::dc;
using qvk::rsttest::read_truth;
using qvk::rsttest::truth_entry;

// One model run: qvkfix's options, and the keys of restart_expect.py.
struct run_case {
  const char* name;
  std::vector<std::string> args;  // qvkfix command line
  std::vector<std::string> keys;  // the same as build_fixture options
  bool raman, vroa, dynfreq;
};

const std::vector<run_case> runs = {
    {"water, Turbomole, optical activity at two frequencies, 5 points",
     {"--molecule", "water", "--numderiv", "2", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1"},
     {"molecule=water", "numderiv=2", "vroaew=2", "dynfreq=0.0773,0.0856", "progno=1"},
     false,
     true,
     true},
    {"methane, Gaussian, Raman at one frequency",
     {"--molecule", "methane", "--ramanew", "1", "--dynfreq", "0.0773", "--progno", "3"},
     {"molecule=methane", "ramanew=1", "dynfreq=0.0773", "progno=3"},
     true,
     false,
     true},
    {"ammonia, Dalton, static optical activity",
     {"--molecule", "ammonia", "--vroaew", "1", "--progno", "2"},
     {"molecule=ammonia", "vroaew=1", "progno=2"},
     false,
     true,
     false},
    {"water, normal modes, 5 points",
     {"--molecule", "water", "--modes", "all", "--numderiv", "2", "--progno", "3"},
     {"molecule=water", "modes=all", "numderiv=2", "progno=3"},
     false,
     false,
     false},
};

class RestartDc : public qvk::test::TempDirTest {
 protected:
  // The generator's files in dir_/sub; its truth.
  std::string gen(const std::string& sub, std::vector<std::string> args) {
    const std::string d = (dir_ / sub).string();
    EXPECT_TRUE(qvk::rsttest::qvkfix(d, args)) << "qvkfix.py failed";
    return d;
  }

  // The master's state for the run whose files lie in `d`, as rdparm and
  // basic_input leave it; result blocks made, nothing loaded.
  void start_run(const std::string& d, const std::map<std::string, truth_entry>& truth) {
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    flags.logunit = 41;
    ints.nder = 2;
    iniparam();
    chars.mydir = d;
    chars.tmpdir = "/scratch/qvkdc";
    chars.runtitle = "water run of the distributed driver";
    chars.restartfile = d + "/restart";
    job = job_rec{};
    job.switches = rscontrol(d + "/qvk_control", true);
    ints.natoms = truth.at("nvar").value() / 3;
    ints.ngrad = truth.at("nvar").value();
    job.modes = rscontrol2(d + "/qvk_control");
    ints.nsteps = ints.nder * (job.modes.nmrun == 1 ? job.modes.nmodes : ints.ngrad);
    result_blocks_new();
  }

  // start_run, then the run's restart file loaded as the master loads it:
  // what the master said on standard output (kept out of the test's).
  std::string start_master(const std::string& d, const std::map<std::string, truth_entry>& truth, int& nfinished) {
    start_run(d, truth);
    qvk::test::CaptureCout cap;
    rrestart(nfinished);
    return cap.text();
  }

  // The same: nfinished.
  int load_run(const std::string& d, const std::map<std::string, truth_entry>& truth) {
    int nfinished = 0;
    start_master(d, truth, nfinished);
    return nfinished;
  }

  // The result a slave sends for step s of the model run (G' as the
  // program reports it: the file's value divided by its frequency under Turbomole).
  step_results_rec result_of(int s, const std::map<std::string, truth_entry>& truth) {
    const int nd = ints.nder, c = (s - 1) / nd + 1, p = (s - 1) % nd + 1;
    step_results_rec r;
    const qvk::dmatrix d = truth.at("dipols").array();
    for (int k = 1; k <= 3; ++k) r.dipole[k - 1] = d(k, c, p);
    r.grad.assign(static_cast<std::size_t>(ints.ngrad), 0.0);
    if (job.modes.nmrun != 1) {
      const qvk::dmatrix g = truth.at("gradients").array();
      for (int k = 1; k <= ints.ngrad; ++k) r.grad[static_cast<std::size_t>(k - 1)] = g(k, c, p);
    }
    const int nf = nfreq_sets(ints.ipol);
    const qvk::dmatrix pol = truth.at("pols").array(), gl = truth.at("gtenlao").array(),
                       ga = truth.at("gtenao").array(), at = truth.at("aten").array();
    for (int f = 1; f <= nf; ++f) {
      const double om = rname.omeg[static_cast<std::size_t>(f - 1)];
      const double scale = ints.progno == 1 && om != 0.0 ? om : 1.0;
      for (int k = 1; k <= 8; ++k) r.pol.push_back(pol(k, c, p, f));
      if (!roa_mode(ints.ipol)) continue;
      for (int k = 1; k <= 9; ++k) r.gtenlao.push_back(gl(k, c, p, f) / scale);
      for (int k = 1; k <= 9; ++k) r.gtenao.push_back(ga(k, c, p, f) / scale);
      for (int k = 1; k <= 27; ++k) r.aten.push_back(at(k, c, p, f));
    }
    return r;
  }

  // Every stored value of step s equals the result sent for it.
  void expect_stored(int s, const step_results_rec& r) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(stored_dipole(s, k), r.dipole[k - 1]) << s;
    if (job.modes.nmrun != 1) {
      for (int k = 1; k <= ints.ngrad; ++k) EXPECT_EQ(stored_gradient(s, k), r.grad[static_cast<std::size_t>(k - 1)]);
    }
    for (int f = 1; f <= nfreq_sets(ints.ipol); ++f) {
      for (int k = 1; k <= 8; ++k) EXPECT_EQ(stored_polar(s, f, k), r.pol[static_cast<std::size_t>(8 * (f - 1) + k - 1)]);
      if (!roa_mode(ints.ipol)) continue;
      for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(stored_gtenlao(s, f, k), r.gtenlao[static_cast<std::size_t>(9 * (f - 1) + k - 1)]) << s;
        EXPECT_EQ(stored_gtenao(s, f, k), r.gtenao[static_cast<std::size_t>(9 * (f - 1) + k - 1)]) << s;
      }
      for (int k = 1; k <= 27; ++k) EXPECT_EQ(stored_aten(s, f, k), r.aten[static_cast<std::size_t>(27 * (f - 1) + k - 1)]);
    }
  }

  // The independent check of the layout; the plan: flag, stored, name per step.
  bool layout_agrees(const run_case& rc, const std::vector<int>& flags, const std::vector<bool>& stored,
                     const std::vector<std::string>& names) {
    std::ostringstream plan;
    for (std::size_t k = 0; k < flags.size(); ++k) plan << flags[k] << ' ' << (stored[k] ? 1 : 0) << " |" << names[k] << "|\n";
    write("plan.txt", plan.str());
    std::vector<std::string> argv{qvk::test::python(), std::string(QVK_SOURCE_DIR) + "/tests/dc/tools/restart_expect.py",
                                  chars.restartfile, "plan.txt"};
    argv.insert(argv.end(), rc.keys.begin(), rc.keys.end());
    return qvk::run_program(argv) == 0;
  }

  // Benzene at seven points (216 steps; Gaussian, C1): the fresh file's
  // directory and the generator's truth of the finished run.
  std::pair<std::string, std::map<std::string, truth_entry>> benzene() {
    const std::vector<std::string> args{"--molecule", "benzene", "--numderiv", "3", "--progno", "3", "--symmetry", "c1"};
    std::vector<std::string> fresh_args = args;
    fresh_args.insert(fresh_args.end(), {"--state", "fresh"});
    const std::string d = gen("fresh", fresh_args);
    return {d, read_truth(gen("done", args) + "/qvkfix_truth.txt")};
  }

  qvk::test::unit_capture log_{41};
};

TEST_F(RestartDc, QvkdefineFileRewrittenByTheDriverReadsBackInBothPrograms) {
  QVK_REQUIRE_NUMPY();
  for (const run_case& rc : runs) {
    SCOPED_TRACE(rc.name);
    const std::string sub = std::to_string(&rc - runs.data());
    std::vector<std::string> fresh_args = rc.args;
    fresh_args.insert(fresh_args.end(), {"--state", "fresh"});
    const std::string d = gen("fresh" + sub, fresh_args);
    const auto truth = read_truth(gen("done" + sub, rc.args) + "/qvkfix_truth.txt");
    start_run(d, truth);
    int nfinished = -1;
    {
      qvk::test::CaptureCout quiet;
      rrestart(nfinished);
    }
    EXPECT_EQ(nfinished, 0);
    const int n = ints.nsteps;
    ASSERT_EQ(n, static_cast<int>(truth.at("istepfl").v.size()));
    EXPECT_EQ(step_node(1), "  ------");  // as the fresh file holds it

    // Steps handed out, reopened, handed out again and stored; some left open or running.
    std::vector<int> flags(static_cast<std::size_t>(n), 0);
    std::vector<bool> stored(static_cast<std::size_t>(n), false);
    std::vector<std::string> names(static_cast<std::size_t>(n), "  ------");
    for (int s = 1; s <= n; ++s) {
      const std::size_t i = static_cast<std::size_t>(s - 1);
      switch (s % 5) {
        case 0:
          break;
        case 1:
          mark_handed_out(s, "verylongnode.cluster");
          flags[i] = -1, names[i] = "verylong";
          break;
        case 2:
          mark_handed_out(s, "n7.cluster.org");
          store_result(s, result_of(s, truth));
          flags[i] = 1, names[i] = "n7      ", stored[i] = true;
          break;
        case 3:
          mark_handed_out(s, "node3");
          mark_open(s);
          mark_handed_out(s, "node4");
          store_result(s, result_of(s, truth));
          flags[i] = 1, names[i] = "node4   ", stored[i] = true;
          break;
        case 4:
          mark_handed_out(s, "node2");
          mark_open(s);
          names[i] = "node2   ";
          break;
      }
    }
    restart_end();
    EXPECT_TRUE(layout_agrees(rc, flags, stored, names));

    // The driver reads its own file: steps handed out are open again, every stored value is back.
    start_run(d, truth);
    {
      qvk::test::CaptureCout cap;
      rrestart(nfinished);
      const int nstored = static_cast<int>(std::count(stored.begin(), stored.end(), true));
      EXPECT_EQ(nfinished, nstored);
      EXPECT_NE(cap.text().find(" % done yet"), std::string::npos);
    }
    for (int s = 1; s <= n; ++s) {
      const std::size_t i = static_cast<std::size_t>(s - 1);
      EXPECT_EQ(step_flag(s), flags[i] == -1 ? 0 : flags[i]) << s;
      EXPECT_EQ(step_node(s), names[i]) << s;
      if (stored[i]) expect_stored(s, result_of(s, truth));
      if (!stored[i]) {
        EXPECT_EQ(stored_dipole(s, 1), 0.0);
      }
    }

    // Every step stored: the finished file for qvk.
    for (int s = 1; s <= n; ++s) {
      const std::size_t i = static_cast<std::size_t>(s - 1);
      if (step_flag(s) == 1) continue;
      mark_handed_out(s, "last");
      store_result(s, result_of(s, truth));
      flags[i] = 1, stored[i] = true, names[i] = "last    ";
    }
    restart_end();
    EXPECT_TRUE(layout_agrees(rc, flags, stored, names));
    qvk::rsttest::restart_read q;
    if (rc.dynfreq) q.ctrl.dynfreq = truth.at("omegas").v;
    {
      qvk::test::CaptureCout quiet;
      q.read(chars.restartfile, rc.raman, rc.vroa);
    }
    EXPECT_EQ(q.status, qvk::restart_done);
    EXPECT_EQ(q.ctrl.title, chars.runtitle);
    EXPECT_EQ(q.istepfl, truth.at("istepfl").ints());
    EXPECT_EQ(q.dipols, truth.at("dipols").array());
    if (job.modes.nmrun != 1) {
      EXPECT_EQ(q.gradients, truth.at("gradients").array());
    }
    if (rc.raman || rc.vroa) {
      EXPECT_EQ(q.pols, truth.at("pols").array());
    }
    if (rc.vroa) {
      EXPECT_EQ(q.gtenlao, truth.at("gtenlao").array());
      EXPECT_EQ(q.gtenao, truth.at("gtenao").array());
      EXPECT_EQ(q.aten, truth.at("aten").array());
    }

    // The driver reads the finished file, and the generator's finished file
    // of the other header family, to the same values.
    for (const std::string& file : {chars.restartfile, (dir_ / ("done" + sub) / "restart").string()}) {
      SCOPED_TRACE(file);
      start_run(d, truth);
      chars.restartfile = file;
      {
        qvk::test::CaptureCout quiet;
        rrestart(nfinished);
      }
      EXPECT_EQ(nfinished, n);
      for (int s = 1; s <= n; ++s) expect_stored(s, result_of(s, truth));
    }
  }
}

// Every header that does not fit the run, a mode count other than the
// $nummodes block's, and a file that ends early or holds a damaged value end
// the master with "incompatible restart file" and its lines.
TEST_F(RestartDc, IncompatibleFiles) {
  QVK_REQUIRE_NUMPY();
  const std::vector<std::string> base = {"--molecule", "water", "--progno", "1"};
  const std::string run_dir = gen("run", base);
  const auto truth = read_truth(run_dir + "/qvkfix_truth.txt");
  struct bad_case {
    const char* name;
    std::vector<std::string> args;  // the file's run (added to the base)
    std::string edit_from, edit_to;  // a text of the file replaced
    std::vector<std::string> lines;  // standard output holds them, in this order
    bool names_line = false;         // and a row names the file and the line of the edit
  };
  const std::string changed = " ****** <control> file has been changed:";
  const std::vector<bad_case> cases = {
      {"version", {}, "  400    1    1", "  160    1    1",
       {" ****** incompatible versions ", " ****** version on restart file :         160",
        " ****** current program version :         400"}},
      {"calculation", {"--calcno", "2"}, "", "",
       {changed, " ****** calculation type on restart file :           2", " ****** current program mode :           1"}},
      {"program", {"--progno", "3"}, "", "",
       {changed, " ****** program no. on restart file :           3", " ****** current program mode :           1"}},
      {"frequencies", {"--ramanew", "1"}, "", "",
       {changed, " ****** ipol on restart file :           1",
        " ****** current program ipol from qvk_control:           0"}},
      {"points", {"--numderiv", "2"}, "", "",
       {changed, " ****** restart file is using            4  point formula",
        " ****** current program is using            2  point formula"}},
      {"step length", {"--cstep", "0.011"}, "", "",
       {" ****** cstep has been changed:", " ****** cstep on restart file     :   1.0999999999999999E-002",
        " ****** current program cstepmode :   1.0000000000000000E-002"}},
      {"atoms", {"--molecule", "methane"}, "", "",
       {" ****** structure has been changed:", " ****** coordinates on restart file :          15",
        " ****** current program coordinates :           9"}},
      {"modes", {"--modes", "2,3"}, "", "",
       {changed, " ****** normal modes on restart file :           2",
        " ****** current program nummodes from qvk_control:           0"}},
      {"a file cut inside its gradients", {"--truncate", "gradients"}, "", "",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading gradients from restart"}},
      {"a file cut after its header", {}, "", "",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading the step flags from restart"}},
      {"a damaged value", {}, "0.", "0x",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading dipole moments from restart"}},
      // The fields behind it shift: blank handling would read other numbers there.
      {"a digit inserted into a value", {}, "0.", "0.3",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading dipole moments from restart",
        " ****** value 2 (columns 21-40): not one number in the layout of its field"},
       true},
      {"a blank inside a value", {}, "0.", "0 ",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading dipole moments from restart",
        " ****** value 1 (columns 1-20): not one number in the layout of its field"},
       true},
      // Implied decimals would read it as another number, or (written without its point) as the same.
      {"a decimal point damaged into a digit", {}, "0.", "07",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading dipole moments from restart",
        " ****** value 1 (columns 1-20): a number without its decimal point"},
       true},
      {"a value written without its point", {}, "0.", "00",
       {" ****** restart file is incomplete or damaged:", " ****** Error while reading dipole moments from restart",
        " ****** value 1 (columns 1-20): a number without its decimal point"},
       true},
      {"a damaged header", {}, "  400    1    1", "  4x0    1    1",
       {" ****** restart file cannot be read:", " ****** Error while reading basic restart-file information"}},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string file_dir = gen(std::string("file_") + c.name, args);
    std::string text = slurp(file_dir + "/restart");
    if (std::string(c.name) == "a file cut after its header") text = text.substr(0, text.find("tempdir") + 8);
    std::size_t line = 0;  // of the edit, from 1
    if (!c.edit_from.empty()) {
      // the first value of the dipole block (line 14, its first field), or the header
      const auto at =
          c.edit_from == "0." ? text.find("0.", text.find('\n', text.find("dipoles")) + 1) : text.find(c.edit_from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, c.edit_from.size(), c.edit_to);
      line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    }
    write(file_dir + "/restart", text);
    start_run(run_dir, truth);
    chars.restartfile = file_dir + "/restart";
    const std::string out = qvk::test::fatal_stdout([] {
      int nfinished = 0;
      rrestart(nfinished);
    });
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const auto p = out.find(line + "\n", at);
      EXPECT_NE(p, std::string::npos) << "missing: " << line << "\nin:\n" << out;
      if (p != std::string::npos) at = p + line.size();
    }
    if (c.names_line) {
      const std::string where = " ****** (file " + file_dir + "/restart, line " + std::to_string(line) + ")\n";
      EXPECT_NE(out.find(where), std::string::npos) << where << "in:\n" << out;
    }
    // A file that cannot be read whole is named as such, with the file and
    // the reader's reason (the line on standard error); a whole one as
    // incompatible.
    const std::string damage = " ****** restart file ";
    const std::string stop =
        c.lines[0].rfind(damage, 0) == 0
            ? "restart file " + file_dir + "/restart " + c.lines[0].substr(damage.size(), c.lines[0].size() - damage.size() - 1) +
                  ": " + c.lines[1].substr(8)
            : std::string("incompatible restart file");
    EXPECT_NE(out.find("   errex| program aborted due to error(s).\n        | " + stop + "\n", at), std::string::npos)
        << out;
    EXPECT_EQ(slurp(file_dir + "/restart"), text);  // the file is left as it was
  }
}

// A rewrite that dies half-way (the process killed when the file would grow
// past its limit) or fails (the write refused) leaves the previous restart
// file whole: byte for byte, and read back by the driver with every value.
// The file of water is smaller than 64 records, so every change folds the
// journal into it: the record of the result that the rewrite was to hold
// is synced in the journal first, and the next master finds it there.
TEST_F(RestartDc, AKilledOrFailedRewriteLeavesThePreviousFile) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("run", {"--molecule", "water", "--numderiv", "2", "--state", "fresh"});
  const auto truth = read_truth(gen("done", {"--molecule", "water", "--numderiv", "2"}) + "/qvkfix_truth.txt");
  int nfinished = load_run(d, truth);
  for (int s = 1; s <= 5; ++s) {
    mark_handed_out(s, "node1");
    store_result(s, result_of(s, truth));
  }
  mark_handed_out(6, "node2");
  const std::string before = slurp(chars.restartfile);
  const rlim_t half = before.size() / 2;
  auto limited = [half] {
    rlimit r{half, half};
    setrlimit(RLIMIT_FSIZE, &r);
  };

  // Killed by the kernel in the middle of the write.
  EXPECT_EXIT(
      {
        set_unit(41, nullptr);
        open_unit(41, "child.log");
        limited();
        store_result(6, result_of(6, truth));
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(slurp(chars.restartfile), before);

  // The write refused: the result is kept (in the journal), the failure
  // logged, and the master ends at the check that follows.
  const std::string out = qvk::test::fatal_stdout([&] {
    set_unit(41, nullptr);
    open_unit(41, "child.log");
    std::signal(SIGXFSZ, SIG_IGN);
    limited();
    std::cout << "kept " << store_result(6, result_of(6, truth)) << "\n";
    restart_check();
  });
  EXPECT_EQ(out.rfind("kept 1\n", 0), 0u) << out;
  EXPECT_NE(out.find(" wrestart| cannot write the restart file " + chars.restartfile + ": File too large\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        | cannot write restart file\n"), std::string::npos) << out;
  EXPECT_NE(slurp("child.log").find(" wrestart| cannot write the restart file "), std::string::npos);
  EXPECT_EQ(slurp(chars.restartfile), before);

  // The old file is complete: the driver reads every stored value back,
  // step 6 from the journal.
  nfinished = load_run(d, truth);
  EXPECT_EQ(nfinished, 6);
  for (int s = 1; s <= 6; ++s) expect_stored(s, result_of(s, truth));
  EXPECT_EQ(step_node(6), "node2   ");
}

}  // namespace

namespace {

// The flags and the dipoles of a restart file as the readers give them
// (its journal applied), and of the file alone (a copy of it read in a
// directory of its own).
struct flags_dipols {
  std::vector<int> istepfl;
  qvk::dmatrix dipols;
};
flags_dipols read_file(const std::string& file) {
  flags_dipols r;
  qvk::restart_head h;
  qvk::dmatrix g, p, gl, ga, a;
  std::vector<std::string> names;
  std::string fault;
  EXPECT_EQ(qvk::read_restart_all(file, 1, false, false, h, g, r.dipols, p, gl, ga, a, r.istepfl, names, fault),
            qvk::restart_all_read)
      << fault;
  return r;
}
flags_dipols read_alone(const std::string& file, const std::string& dir) {
  fs::create_directories(dir);
  fs::copy_file(file, dir + "/restart", fs::copy_options::overwrite_existing);
  return read_file(dir + "/restart");
}

std::uintmax_t size_of(const std::string& file) {
  std::error_code ec;
  const auto n = fs::file_size(file, ec);
  return ec ? 0 : n;
}

}  // namespace

// A run of benzene at seven points (216 steps, a file of some 170 kB beside
// records of under 1 kB): the first change writes the file whole, every
// later change goes to the journal, which never reaches 1/64 of the file;
// the file is rewritten (and the journal begun anew) only when a record
// would fill it.  After every change the file and its journal give the
// master's state to qvk's reader; at the end no journal is left and the
// file holds everything.
TEST_F(RestartDc, ChangesGoToTheJournalAndTheFileIsRewrittenOnlyWhenItIsFull) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  load_run(d, truth);
  const std::string journal = chars.restartfile + ".journal";
  mark_handed_out(1, "node1");
  ASSERT_TRUE(fs::exists(journal));
  int rewrites = 1, appended = 0;
  std::string file = slurp(chars.restartfile);
  std::uintmax_t jsize = size_of(journal);
  for (int s = 1; s <= 40; ++s) {
    for (int part = 0; part < 2; ++part) {
      if (part == 0) {
        store_result(s, result_of(s, truth));
      } else {
        mark_handed_out(s + 1, "node1");
      }
      const std::string now = slurp(chars.restartfile);
      const std::uintmax_t jnow = size_of(journal);
      EXPECT_LT(jnow, now.size() / 64) << "step " << s;
      if (now != file) {
        ++rewrites;
        EXPECT_GT(jsize + 1024, file.size() / 64) << "rewritten before the journal was full, step " << s;
      } else {
        ++appended;
        EXPECT_GT(jnow, jsize) << "step " << s;
      }
      file = now;
      jsize = jnow;
    }
    if (s % 8 == 0) {
      // qvk's reader sees the master's state in the file and its journal.
      qvk::rsttest::restart_read q;
      {
        qvk::test::CaptureCout quiet;
        q.read(chars.restartfile, false, false);
      }
      EXPECT_EQ(q.status, qvk::restart_running);
      for (int t = 1; t <= ints.nsteps; ++t) EXPECT_EQ(q.istepfl[static_cast<std::size_t>(t - 1)], step_flag(t)) << t;
      const flags_dipols a = read_file(chars.restartfile);
      for (int t = 1; t <= s; ++t) {
        const int c = (t - 1) / ints.nder + 1, p = (t - 1) % ints.nder + 1;
        EXPECT_EQ(a.dipols(1, c, p), truth.at("dipols").array()(1, c, p)) << t;
      }
    }
  }
  std::cout << "80 changes: " << appended << " appended to the journal, " << rewrites << " whole rewrites\n";
  EXPECT_GE(appended, 60);
  EXPECT_GE(rewrites, 3);

  restart_end();
  EXPECT_FALSE(fs::exists(journal));
  const flags_dipols a = read_alone(chars.restartfile, (dir_ / "alone").string());
  for (int t = 1; t <= 40; ++t) EXPECT_EQ(a.istepfl[static_cast<std::size_t>(t - 1)], 1) << t;
  EXPECT_EQ(a.istepfl[40], -1);
}

// What a master finds beside restart when it starts: the journal of a
// master killed outright is applied and folded into the file at once (the
// steps it stored count as done, the steps it had handed out are open
// again); a journal of another version of the file is removed only where
// every result in it stands in the file with the same values (its hand-outs
// count for nothing), else kept under a free name (restart.journal.unused,
// then .unused.1, never over the first); a file of that name that is no
// journal ends the master, both files left as they are.
TEST_F(RestartDc, AJournalLeftBesideTheFileWhenTheMasterStarts) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  const std::string fresh_file = slurp(d + "/restart");
  int nfinished = 0;
  auto start = [&] { return start_master(d, truth, nfinished); };
  start();
  const std::string journal = chars.restartfile + ".journal";
  mark_handed_out(1, "node1");
  store_result(1, result_of(1, truth));
  mark_handed_out(2, "node1");
  store_result(2, result_of(2, truth));
  mark_handed_out(3, "node1");
  ASSERT_EQ(read_alone(chars.restartfile, (dir_ / "a").string()).istepfl[0], -1);  // in the journal only
  fs::copy_file(journal, dir_ / "journal.old");

  // The master killed: the next one applies the journal and folds it.
  std::string out = start();
  EXPECT_NE(out.find("######## " + journal + ": 4 changes applied to " + chars.restartfile + "\n"), std::string::npos)
      << out;
  EXPECT_EQ(nfinished, 2);
  const flags_dipols alone = read_alone(chars.restartfile, (dir_ / "b").string());
  EXPECT_EQ(alone.istepfl[0], 1);
  EXPECT_EQ(alone.istepfl[1], 1);
  EXPECT_EQ(alone.istepfl[2], 0);  // handed out when the master died: open again
  EXPECT_EQ(alone.dipols(2, 1, 2), truth.at("dipols").array()(2, 1, 2));
  const flags_dipols both = read_file(chars.restartfile);
  EXPECT_EQ(both.istepfl, alone.istepfl);  // the journal begun anew holds no change
  restart_end();
  EXPECT_FALSE(fs::exists(journal));

  // Another journal: step 1 stored with other values (a run on another
  // structure), beside a file of its own.
  const std::string file = slurp(chars.restartfile);
  write(chars.restartfile, fresh_file);
  start();
  step_results_rec other = result_of(1, truth);
  other.dipole[1] += 0.5;
  mark_handed_out(1, "node2");
  store_result(1, other);
  fs::copy_file(journal, dir_ / "journal.other");

  // Journals of other versions of the file: the file read as it stands.
  struct stale_case {
    const char* name;
    std::string restart, journal;  // the files beside each other
    std::string kept;              // where the journal goes ("": removed)
    int nfinished;
  };
  const std::string unused = journal + ".unused";
  const std::vector<stale_case> cases = {
      {"its results stand in the file (a master killed between the two renames of a rewrite)", file,
       slurp(dir_ / "journal.old"), "", 2},
      {"the file without its results (an older file put back)", fresh_file, slurp(dir_ / "journal.old"), unused, 0},
      {"a result with other values than the file's", file, slurp(dir_ / "journal.other"), unused + ".1", 2},
  };
  for (const stale_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(chars.restartfile, c.restart);
    write(journal, c.journal);
    out = start();
    const std::string end = c.kept.empty()
                                ? "; every result in it stands in " + chars.restartfile + ", and it is removed"
                                : "; kept as " + c.kept;
    const std::string said =
        "######## " + journal + " not used: it belongs to another version of " + chars.restartfile + end + "\n";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(nfinished, c.nfinished);
    EXPECT_FALSE(fs::exists(journal));
    if (!c.kept.empty()) {
      EXPECT_EQ(slurp(c.kept), c.journal);
    }
    EXPECT_EQ(slurp(chars.restartfile), c.restart);
  }
  EXPECT_EQ(slurp(unused), slurp(dir_ / "journal.old"));  // the first kept stays as it was
  EXPECT_FALSE(fs::exists(unused + ".2"));

  // No journal of QVK: the master ends, nothing changed.
  write(journal, "1 2 3\n");
  start_run(d, truth);
  out = qvk::test::fatal_stdout([&] { rrestart(nfinished); });
  EXPECT_NE(out.find("######## " + journal + " not used: it is no journal of a restart file\n"
                     " ######## move it away (it is left as it is) and start qvkdc again\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        | unknown restart journal\n"), std::string::npos) << out;
  EXPECT_EQ(slurp(journal), "1 2 3\n");
  EXPECT_EQ(slurp(chars.restartfile), file);
  EXPECT_NE(file, fresh_file);
}

// A journal beside no restart (here restart moved away, its results in the
// journal) is never applied: the master keeps it whole as
// restart.journal.unused before the run begins a journal of its own, says
// so, and the run goes on from nothing.
TEST_F(RestartDc, AJournalBesideNoRestartIsKeptBeforeTheRunBeginsItsOwn) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  int nfinished = 0;
  start_master(d, truth, nfinished);
  const std::string journal = chars.restartfile + ".journal", unused = journal + ".unused";
  mark_handed_out(1, "node1");
  store_result(1, result_of(1, truth));
  const std::string old = slurp(journal);
  fs::rename(chars.restartfile, d + "/restart.moved");

  const std::string out = start_master(d, truth, nfinished);
  EXPECT_EQ(out, " ######## " + journal + " not used: there was no " + chars.restartfile + " beside it; kept as " +
                     unused + "\n");
  EXPECT_EQ(nfinished, 0);
  EXPECT_EQ(slurp(unused), old);
  mark_handed_out(2, "node1");  // the run's first change: restart written, a journal begun
  const flags_dipols both = read_file(chars.restartfile);
  EXPECT_EQ(both.istepfl[0], 0);
  EXPECT_EQ(both.istepfl[1], -1);
  EXPECT_NE(slurp(journal), old);
  EXPECT_EQ(slurp(unused), old);
  restart_end();
}

// A journal that an earlier master left damaged in its second record of
// four (H2 S1 S2 H3; its first change rewrote the file with step 1 handed
// out): the damage is said in one line, the journal is kept whole as
// restart.journal.damaged (a second one, never over the first, as
// restart.journal.damaged.1) before the fold, the whole records around the
// damage are applied (step 2 stored, step 3 handed out), and the master
// hands out step 1, whose result the damage held, and step 3 again.
TEST_F(RestartDc, AJournalDamagedBeforeItsEndIsKeptAndItsWholeRecordsApplied) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  const std::string fresh_file = slurp(d + "/restart");
  int nfinished = 0;
  auto start = [&] { return start_master(d, truth, nfinished); };
  start();
  const std::string journal = chars.restartfile + ".journal", kept = journal + ".damaged";
  mark_handed_out(1, "node1");
  mark_handed_out(2, "node2");
  store_result(1, result_of(1, truth));
  store_result(2, result_of(2, truth));
  mark_handed_out(3, "node1");
  const std::string file = slurp(chars.restartfile), whole = slurp(journal);
  std::vector<std::size_t> at{0};  // the records' first bytes: the head, H2, S1, S2, H3
  for (std::size_t p = whole.find("\n@ "); p != std::string::npos; p = whole.find("\n@ ", p + 1)) at.push_back(p + 1);
  ASSERT_EQ(at.size(), 5u) << whole;
  ASSERT_EQ(whole.substr(whole.find('\n', at[2]) + 1, 4), "S 1\n");
  std::string damaged = whole;
  damaged[at[3] - 3] = damaged[at[3] - 3] == '1' ? '2' : '1';  // a digit of S1's last value

  // The master killed with this journal: the next one.
  write(journal, damaged);
  std::string out = start();
  const std::string said = "######## " + journal + ": 3 changes applied to " + chars.restartfile +
                           "; it is damaged: record 3 (bytes " + std::to_string(at[2] + 1) + "-" +
                           std::to_string(at[3]) + ") left out, the whole records behind applied; kept as " + kept +
                           "\n";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // that line and "% done yet"
  EXPECT_EQ(slurp(kept), damaged);
  EXPECT_EQ(nfinished, 1);
  // What the master hands out now: step 1 (its result was in the damage) and step 3.
  EXPECT_EQ(step_flag(1), 0);
  EXPECT_EQ(step_flag(2), 1);
  EXPECT_EQ(step_flag(3), 0);
  for (int s = 4; s <= ints.nsteps; ++s) ASSERT_EQ(step_flag(s), 0) << s;
  expect_stored(2, result_of(2, truth));
  // The file holds the applied changes; the journal begun anew holds none.
  const flags_dipols alone = read_alone(chars.restartfile, (dir_ / "a").string());
  EXPECT_EQ(alone.istepfl[0], 0);
  EXPECT_EQ(alone.istepfl[1], 1);
  EXPECT_EQ(alone.dipols(2, 1, 2), truth.at("dipols").array()(2, 1, 2));
  EXPECT_EQ(read_file(chars.restartfile).istepfl, alone.istepfl);
  restart_end();

  // The same damage once more: kept beside the first, which stays as it was.
  write(chars.restartfile, file);
  write(journal, damaged);
  out = start();
  EXPECT_NE(out.find("; kept as " + kept + ".1\n"), std::string::npos) << out;
  EXPECT_EQ(slurp(kept + ".1"), damaged);
  EXPECT_EQ(slurp(kept), damaged);
  EXPECT_EQ(nfinished, 1);
  restart_end();
  EXPECT_NE(fresh_file, file);
}

// A record the journal cannot take (the file-size limit, as a full disk)
// is taken back, the journal left as it was; the master then rewrites the
// file whole, and when that fails too it ends naming the file and the
// reason, the file and its journal as they were: a master started then
// finds every change before.
TEST_F(RestartDc, ARecordTheJournalCannotTakeIsTakenBack) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  int nfinished = load_run(d, truth);
  const std::string journal = chars.restartfile + ".journal";
  mark_handed_out(1, "node1");
  store_result(1, result_of(1, truth));
  mark_handed_out(2, "node1");
  const std::string file = slurp(chars.restartfile), before = slurp(journal);
  const std::string out = qvk::test::fatal_stdout([&] {
    set_unit(41, nullptr);
    open_unit(41, "child.log");
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = before.size() + 100;  // a part of the next record fits
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    std::cout << "kept " << store_result(2, result_of(2, truth)) << "\n";
    restart_check();
  });
  EXPECT_EQ(out.rfind("kept 0\n", 0), 0u) << out;
  EXPECT_NE(slurp("child.log").find("wrestart| cannot write the restart journal " + journal +
                                    ": File too large; restart is rewritten whole\n"),
            std::string::npos)
      << slurp("child.log");
  EXPECT_NE(out.find(" wrestart| cannot write the restart file " + chars.restartfile + ": File too large\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(slurp(journal), before);
  EXPECT_EQ(slurp(chars.restartfile), file);

  nfinished = load_run(d, truth);
  EXPECT_EQ(nfinished, 1);
  expect_stored(1, result_of(1, truth));
  EXPECT_EQ(step_flag(2), 0);
  EXPECT_EQ(step_node(2), "node1   ");
}

// The record of a stored step holds every value of the step as the file
// holds it: polarizabilities per laser frequency, and under Turbomole the
// G' tensors times their frequency; qvk's reader takes them from the
// journal as the generator wrote them.  Methane at seven points (90 steps),
// so a record stays in the journal.
TEST_F(RestartDc, AStoredStepsRecordHoldsEveryValueAsTheFileDoes) {
  QVK_REQUIRE_NUMPY();
  const std::vector<run_case> cases = {
      {"Turbomole optical activity at two frequencies",
       {"--molecule", "methane", "--numderiv", "3", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno",
        "1", "--symmetry", "c1"},
       {},
       false,
       true,
       true},
      {"Gaussian, Raman at one frequency",
       {"--molecule", "methane", "--numderiv", "3", "--ramanew", "1", "--dynfreq", "0.0773", "--progno", "3",
        "--symmetry", "c1"},
       {},
       true,
       false,
       true},
  };
  for (const run_case& rc : cases) {
    SCOPED_TRACE(rc.name);
    const std::string sub = std::to_string(&rc - cases.data());
    std::vector<std::string> fresh_args = rc.args;
    fresh_args.insert(fresh_args.end(), {"--state", "fresh"});
    const std::string d = gen("fresh" + sub, fresh_args);
    const auto truth = read_truth(gen("done" + sub, rc.args) + "/qvkfix_truth.txt");
    load_run(d, truth);
    mark_handed_out(1, "node1");
    store_result(1, result_of(1, truth));
    ASSERT_EQ(read_alone(chars.restartfile, (dir_ / ("alone" + sub)).string()).istepfl[0], -1);  // in the journal

    const int nf = truth.at("nf").value();
    qvk::restart_head h;
    qvk::dmatrix g, dp, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    std::string fault;
    ASSERT_EQ(qvk::read_restart_all(chars.restartfile, nf, rc.raman, rc.vroa, h, g, dp, p, gl, ga, a, flags, names,
                                    fault),
              qvk::restart_all_read)
        << fault;
    EXPECT_EQ(flags[0], 1);
    // Step 1: coordinate 1, point 1.
    auto expect_step1 = [&](const qvk::dmatrix& got, const char* name) {
      const qvk::dmatrix want = truth.at(name).array();
      for (int f = 1; f <= got.extent(4); ++f)
        for (int k = 1; k <= got.extent(1); ++k)
          EXPECT_EQ(got(k, 1, 1, f), want(k, 1, 1, f)) << name << " " << k << " " << f;
    };
    expect_step1(dp, "dipols");
    expect_step1(g, "gradients");
    expect_step1(p, "pols");
    if (rc.vroa) {
      expect_step1(gl, "gtenlao");
      expect_step1(ga, "gtenao");
      expect_step1(a, "aten");
    }
  }
}

// Where the journal's name is no regular file (a directory, a link, a
// named pipe), the master keeps no journal: it says so once and rewrites
// the file whole at every change, leaving that name as it is.
TEST_F(RestartDc, NoJournalWhereItsNameIsNoRegularFile) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  const std::string journal = d + "/restart.journal";
  struct name_case {
    const char* name;
    std::function<void()> make;
    fs::file_type type;
  };
  const std::vector<name_case> cases = {
      {"a directory", [&] { fs::create_directory(journal); }, fs::file_type::directory},
      {"a link to a file", [&] { fs::create_symlink(dir_ / "elsewhere", journal); }, fs::file_type::symlink},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(journal);
    c.make();
    start_run(d, truth);
    int nfinished = 0;
    qvk::test::CaptureCout cap;
    rrestart(nfinished);
    mark_handed_out(1, "node1");
    store_result(1, result_of(1, truth));
    mark_handed_out(2, "node1");
    const flags_dipols alone = read_alone(chars.restartfile, (dir_ / "alone").string());
    EXPECT_EQ(alone.istepfl[0], 1);
    EXPECT_EQ(alone.istepfl[1], -1);
    const std::string said = " ######## " + journal + " is no regular file: no journal is kept, restart is rewritten "
                             "whole after every change\n";
    const std::string text = cap.text();
    const auto first = text.find(said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;  // once
    EXPECT_EQ(fs::symlink_status(journal).type(), c.type);
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    restart_end();
  }
}

// A journal that is there but cannot be read (here a link that leads to
// itself; as another user, one without read permission) may hold results
// that restart lacks: the master names it and ends before it changes
// anything, restart and the name left as they are.
TEST_F(RestartDc, AJournalThatCannotBeReadEndsTheMasterBeforeItChangesAnything) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  const std::string journal = d + "/restart.journal", file = slurp(d + "/restart");
  fs::create_symlink("restart.journal", journal);
  start_run(d, truth);
  int nfinished = 0;
  const std::string out = qvk::test::fatal_stdout([&] { rrestart(nfinished); });
  EXPECT_NE(out.find("######## " + journal + " cannot be read: Too many levels of symbolic links\n"
                     " ######## it may hold results that restart lacks: make it readable (it is left as it is) and "
                     "start qvkdc again\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(fs::symlink_status(journal).type(), fs::file_type::symlink);
  EXPECT_EQ(slurp(d + "/restart"), file);
}

// The last rewrite at the end of a run that fails (the file-size limit, as a
// full disk) does not stop the end of the run: restart and its journal stay
// as they were, together holding every change, and the run is marked to end
// with exit status 1 naming the file.
TEST_F(RestartDc, AFailedLastRewriteLeavesTheJournal) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  load_run(d, truth);
  const std::string journal = chars.restartfile + ".journal";
  mark_handed_out(1, "node1");
  store_result(1, result_of(1, truth));
  const std::string file = slurp(chars.restartfile), before = slurp(journal);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{file.size() / 2, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &r);
  std::string out;
  {
    qvk::test::CaptureCout cap;
    restart_end();
    out = cap.text();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(out, " ######## cannot write " + chars.restartfile + ": File too large\n");
  EXPECT_EQ(unwritten().file, chars.restartfile);
  EXPECT_EQ(slurp(chars.restartfile), file);
  EXPECT_EQ(slurp(journal), before);
  EXPECT_EQ(read_file(chars.restartfile).istepfl[0], 1);
}

// A journal of exactly one record when the master starts (the last result
// of a master killed right after it stored it): applied, counted done and
// folded into restart at once, so that the file alone holds it; the end of
// the run keeps it.
TEST_F(RestartDc, AJournalOfOneRecordIsAppliedAtTheStart) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  load_run(d, truth);
  const std::string journal = chars.restartfile + ".journal";
  mark_handed_out(1, "node1");  // the first change: restart rewritten whole, the journal begun
  store_result(1, result_of(1, truth));
  ASSERT_EQ(read_alone(chars.restartfile, (dir_ / "a").string()).istepfl[0], -1);  // in the journal only

  // The master killed: the next one starts.
  int nfinished = 0;
  const std::string out = start_master(d, truth, nfinished);
  EXPECT_NE(out.find("######## " + journal + ": 1 change"), std::string::npos) << out;
  EXPECT_EQ(nfinished, 1);
  EXPECT_EQ(step_flag(1), 1);
  expect_stored(1, result_of(1, truth));
  const flags_dipols alone = read_alone(chars.restartfile, (dir_ / "b").string());
  EXPECT_EQ(alone.istepfl[0], 1);
  EXPECT_EQ(alone.dipols(1, 1, 1), truth.at("dipols").array()(1, 1, 1));
  restart_end();
  EXPECT_EQ(read_alone(chars.restartfile, (dir_ / "c").string()).istepfl[0], 1);
}

// Journals no master of the run could have left, as the next master finds
// them (water, steps 2 and 5 stored through the journal, H2 S2 H5 S5, step
// 7 open in the file): a second result of step 2 with the values of step
// 5, a hand-out and a reopening of step 2 behind its result (in a journal
// of version 1 too), a whole record of another journal (the result of
// step 7 of another run) spliced in behind S2, S2's last byte changed.
// Each is named as damage on the screen and the journal is kept whole as
// restart.journal.damaged before the fold; nothing the run did not write
// is applied (step 2 keeps its own result, step 7 stays open), the whole
// records behind the damage are (step 5 stored), and the file holds it
// all.
TEST_F(RestartDc, AJournalWithRecordsNoMasterWroteIsKeptAndOnlyItsOwnChangesApplied) {
  QVK_REQUIRE_NUMPY();
  const std::vector<std::string> base{"--molecule", "water", "--family", "qvkdc", "--open", "7", "--journal-stored",
                                      "2,5"};
  const std::string other = slurp(
      gen("other", {"--molecule", "water", "--family", "qvkdc", "--title", "another run", "--journal-stored", "7"}) +
      "/restart.journal");
  const std::string foreign = other.substr(other.rfind("@ "));  // its S7
  ASSERT_EQ(foreign.substr(foreign.find('\n') + 1, 4), "S 7\n");

  struct journal_case {
    const char* name;
    std::vector<std::string> args;  // added to the base
    // The journal as the master finds it, from the generator's and its records' first bytes.
    std::function<std::string(const std::string&, const std::vector<std::size_t>&)> edit;
    int record;           // the record named as damage (the journal's first is 1)
    std::string what;     // what the note says of it
    bool step2_stored;    // S2 applied
  };
  const auto as_written = [](const std::string& t, const std::vector<std::size_t>&) { return t; };
  const std::vector<journal_case> cases = {
      {"a second result of step 2", {"--journal-extra", "2:S2=5"}, as_written, 4, ", step 2 changed after it was done",
       true},
      {"a hand-out of step 2 behind its result", {"--journal-extra", "2:H2"}, as_written, 4,
       ", step 2 changed after it was done", true},
      {"a reopening of step 2 behind its result, version 1", {"--journal-extra", "2:O2", "--journal-version", "1"},
       as_written, 4, ", step 2 changed after it was done", true},
      {"a record of another journal behind S2", {},
       [&](const std::string& t, const std::vector<std::size_t>& at) {
         return t.substr(0, at[3]) + foreign + t.substr(at[3]);
       },
       4, "", true},
      {"the last byte of S2 changed", {},
       [](const std::string& t, const std::vector<std::size_t>& at) {
         std::string d = t;
         d[at[3] - 1] = '5';
         return d;
       },
       3, "", false},
  };
  for (const journal_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string d = gen("run" + std::to_string(&c - cases.data()), args);
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    const std::string restart = d + "/restart", journal = restart + ".journal", kept = journal + ".damaged";
    const std::string written = slurp(journal);
    std::vector<std::size_t> at{0};  // the records' first bytes
    for (std::size_t p = written.find("\n@ "); p != std::string::npos; p = written.find("\n@ ", p + 1))
      at.push_back(p + 1);
    at.push_back(written.size());
    const std::string damaged = c.edit(written, at);
    write(journal, damaged);
    // The damage's bytes: the record itself, the spliced one, or S2 up to H5.
    const bool spliced = std::string(c.name) == "a record of another journal behind S2";
    const std::size_t from = spliced ? at[3] : at[c.record - 1];
    const std::size_t to = spliced ? at[3] + foreign.size() : at[c.record];

    int nfinished = 0;
    const std::string out = start_master(d, truth, nfinished);
    const int applied = c.step2_stored ? 4 : 3;
    // A whole record of another journal is named as such (it costs no record of this one).
    const std::string bytes = "bytes " + std::to_string(from + 1) + "-" + std::to_string(to);
    const std::string named = spliced ? "a record of another journal (" + bytes + ")"
                                      : "record " + std::to_string(c.record) + " (" + bytes + c.what + ")";
    const std::string said = "######## " + journal + ": " + std::to_string(applied) + " changes applied to " +
                             restart + "; it is damaged: " + named +
                             " left out, the whole records behind applied; kept as " + kept + "\n";
    EXPECT_NE(out.find(said), std::string::npos) << said << "in:\n" << out;
    EXPECT_EQ(slurp(kept), damaged);
    const std::vector<int> flags = truth.at("istepfl").ints();
    const int done = static_cast<int>(std::count(flags.begin(), flags.end(), 1));
    EXPECT_EQ(nfinished, c.step2_stored ? done : done - 1);
    EXPECT_EQ(step_flag(2), c.step2_stored ? 1 : 0);
    EXPECT_EQ(step_flag(5), 1);
    EXPECT_EQ(step_flag(7), 0);
    EXPECT_EQ(step_node(7), "--------");
    if (c.step2_stored) expect_stored(2, result_of(2, truth));
    expect_stored(5, result_of(5, truth));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(stored_dipole(7, k), 0.0);
    // Folded: the file alone holds what was applied.
    const flags_dipols alone = read_alone(restart, (dir_ / ("alone" + std::to_string(&c - cases.data()))).string());
    EXPECT_EQ(alone.istepfl[1], c.step2_stored ? 1 : 0);
    EXPECT_EQ(alone.istepfl[4], 1);
    EXPECT_EQ(alone.istepfl[6], 0);
    restart_end();
  }
}

// The fold at exactly 1/64 of restart (benzene, steps handed out one by
// one, each a record of the journal): with restart 64 times as long as
// the journal after the m-th hand-out, that hand-out folds the journal
// into restart (rewritten, the journal begun anew); with restart 64 bytes
// longer the journal stays one byte short of 1/64 there and the next
// hand-out folds it.  restart's length is set through its scratch-directory
// line, which no reader reads; the journal's lengths are measured first on
// a restart too long for any fold.
TEST_F(RestartDc, TheJournalIsFoldedWhenItReachesExactlyOneSixtyFourthOfTheFile) {
  QVK_REQUIRE_NUMPY();
  const auto [d, truth] = benzene();
  const std::string fresh_file = slurp(d + "/restart");
  const std::string journal = d + "/restart.journal";
  std::string tmpdir;
  // A run from the fresh file with a scratch-directory line `pad` characters longer.
  auto begin = [&](std::size_t pad) {
    write(d + "/restart", fresh_file);
    fs::remove(journal);
    load_run(d, truth);
    if (tmpdir.empty()) tmpdir = chars.tmpdir;
    chars.tmpdir = tmpdir + std::string(pad, 'x');
  };

  // The journal's length after each hand-out 1 .. 100 (the first rewrites restart and begins the journal).
  constexpr std::size_t long_pad = 200000;
  begin(long_pad);
  std::vector<std::uintmax_t> length{0};
  mark_handed_out(1, "node1");
  const std::string first = slurp(chars.restartfile);
  length.push_back(size_of(journal));
  for (int s = 2; s <= 100; ++s) {
    mark_handed_out(s, "node1");
    length.push_back(size_of(journal));
  }
  ASSERT_EQ(slurp(chars.restartfile), first) << "folded while measuring";
  ASSERT_LT(length[100] * 64, first.size());
  restart_end();
  const std::uintmax_t base = first.size() - long_pad;  // restart's length without padding
  std::size_t m = 2;
  while (m < 100 && length[m] * 64 < base) ++m;
  ASSERT_LT(m, 100u);
  const std::size_t pad = static_cast<std::size_t>(length[m] * 64 - base);

  struct fold_case {
    const char* name;
    std::size_t pad;
    std::size_t folds_at;  // the hand-out that folds
  };
  const std::vector<fold_case> cases = {
      {"the journal reaches 1/64 to the byte", pad, m},
      {"the journal one byte short of 1/64", pad + 64, m + 1},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(c.name);
    begin(c.pad);
    mark_handed_out(1, "node1");
    const std::string file = slurp(chars.restartfile);
    ASSERT_EQ(file.size(), length[m] * 64 + (c.pad - pad));
    for (std::size_t s = 2; s < c.folds_at; ++s) {
      mark_handed_out(static_cast<int>(s), "node1");
      ASSERT_EQ(size_of(journal), length[s]) << s;
    }
    EXPECT_EQ(slurp(chars.restartfile), file);
    mark_handed_out(static_cast<int>(c.folds_at), "node1");
    EXPECT_NE(slurp(chars.restartfile), file) << "not folded at hand-out " << c.folds_at;
    EXPECT_EQ(size_of(journal), length[1]);  // begun anew: its first record alone
    EXPECT_EQ(read_alone(chars.restartfile, (dir_ / "alone").string()).istepfl[c.folds_at - 1], -1);
    restart_end();
  }
}
