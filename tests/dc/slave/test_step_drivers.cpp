// The Turbomole, Dalton, ADF and Molpro step drivers on the in-memory
// machine (no daemon): a step order from the master goes through cslave,
// the stand-ins of the programs run in the scratch directory, and the
// result the master receives equals the analytic model at the displaced
// structure (tests/chain/chain_model.py).  Each calculation type reads its
// quantities from its own outputs; the open-shell Turbomole dipole is the
// mean of the two moloch runs and control is back in its untouched form
// after every step; failures stop the slave with their reasons.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_control.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/slave/slave_start.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/dc/slave/step_test_util.h"
#include "tests/support/python.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;
namespace fs = std::filesystem;

const std::string chain_model = std::string(QVK_SOURCE_DIR) + "/tests/chain/chain_model.py";

// The fields of the tab-separated lines of the stand-ins' log.
std::vector<std::vector<std::string>> standin_log(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream l(line);
    for (std::string w; std::getline(l, w, '\t');) f.push_back(w);
    rows.push_back(f);
  }
  return rows;
}

class StepDriver : public MemorySlaveTest {
 protected:
  void SetUp() override {
    MemorySlaveTest::SetUp();
    settings("");
    setenv("ADFBIN", standin_bin.substr(0, standin_bin.size() - 1).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ADFBIN");
    MemorySlaveTest::TearDown();
  }

  void settings(const std::string& extra) {
    write((dir_ / "settings").string(), "molecule water\nlog " + (dir_ / "standins.log").string() + "\n" + extra);
  }

  // The program's input in MYDIR (chain_model.py inputs PROGRAM water OPTIONS...).
  void inputs(const std::string& program, std::vector<std::string> options = {}) {
    std::vector<std::string> argv{python(), chain_model, "inputs", chars.mydir, program, "water"};
    argv.insert(argv.end(), options.begin(), options.end());
    output_of(argv);
  }

  // qvk_control in MYDIR, then the start-up's fetches.
  normmode_rec start(const std::string& control) {
    fetch(control);
    EXPECT_EQ(ints.natoms, 3);
    return rscontrol2(chars.tmpdir + "/qvk_control");
  }

  // The notification texts of code 5 the master received.
  static std::vector<std::string> progress_texts() {
    memvm_self(master_tid);
    std::vector<std::string> texts;
    notify_rec n;
    while (recv_notify(n) == 1)
      if (n.code == 5) texts.push_back(n.text.substr(0, n.text.find_last_not_of(' ') + 1));
    memvm_self(slave_tid);
    return texts;
  }

  // The model at a Cartesian step of the reference in MYDIR.
  std::string model(const std::string& program, int nd, double cstep, int step, const std::vector<double>& omegas = {}) {
    std::vector<std::string> argv{python(), chain_model, "step", program, chars.mydir, "water", std::to_string(nd),
                                  std::to_string(cstep), std::to_string(step)};
    for (double w : omegas) argv.push_back(std::to_string(w));
    return output_of(argv);
  }

  // Energy (plus `shift`), gradient, dipole and the first polarizability set
  // against the model; a normal-mode run sends energy and gradient as zeros.
  static void expect_model(const step_results_rec& r, const std::string& m, bool nm_run, bool pol, double shift = 0.0) {
    const auto e = model_line(m, "energy"), g = model_line(m, "grad"), d = model_line(m, "dipole");
    ASSERT_EQ(g.size(), 9u) << m;
    EXPECT_NEAR(r.energy, nm_run ? 0.0 : e[0] + shift, 1e-10);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r.grad[k], nm_run ? 0.0 : g[k], 1e-11) << "gradient " << k;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.dipole[k], d[k], 1e-11) << "dipole " << k;
    if (!pol) return;
    const auto p = model_line(m, "pol");
    ASSERT_EQ(p.size(), 6u) << m;
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.pol[k], p[k], 1e-10) << "pol " << k;
  }

  int runs(const std::string& prog) const {
    int n = 0;
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f.size() > 1 && f[0] == "start" && f[1] == prog) ++n;
    return n;
  }

  std::string scratch(const std::string& name) const { return (dir_ / "scratch" / name).string(); }
};

std::string control_text(int progno, int calcno, const std::string& extra = {}) {
  return "$qvk_control\n$progno         " + std::to_string(progno) + "\n$calcno         " + std::to_string(calcno) +
         "\n$numderiv       1\n$cstep          0.02\n" + extra + "$end\n";
}

// Every Turbomole calculation type: its SCF and gradient programs, the
// dipole from moloch or from the gradient program's output, the energy and
// the gradient from the gradient file; the times of the SCF output.
TEST_F(StepDriver, TurbomoleEveryCalculationGivesTheModel) {
  QVK_REQUIRE_NUMPY();
  inputs("tm");
  struct tm_case {
    int calcno;
    const char* scf;
    const char* second;
    const char* dipole_from;
  };
  const tm_case cases[] = {{1, "dscf", "grad", "moloch"},   {2, "ridft", "rdgrad", "moloch"},
                           {3, "dscf", "rimp2", "rimp2"},   {4, "dscf", "mpgrad", "mpgrad"},
                           {5, "dscf", "egrad", "egrad"},   {6, "ridft", "egrad", "egrad"},
                           {7, "dscf", "ricc2", "ricc2"}};
  normmode_rec nm;
  for (const tm_case& c : cases) {
    SCOPED_TRACE(std::string("calcno ") + std::to_string(c.calcno));
    fs::remove(dir_ / "standins.log");
    nm = start(control_text(1, c.calcno));
    order(17);  // atom 3 y +cstep
    cslave(nm);
    const step_results_rec r = result();
    // egrad prints the excited state's energy: the model's plus 0.3 hartree.
    expect_model(r, model("tm", 2, 0.02, 17), false, false, std::string(c.second) == "egrad" ? 0.3 : 0.0);
    EXPECT_EQ(r.iterations, 10);
    EXPECT_EQ(runs(c.scf), 1);
    EXPECT_EQ(runs(c.second), 1);
    EXPECT_EQ(runs("moloch"), std::string(c.dipole_from) == "moloch" ? 1 : 0);
    EXPECT_TRUE(fs::exists(scratch("gradient.17")));
    EXPECT_FALSE(fs::exists(scratch("gradient")));
    const auto texts = progress_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "times read"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "results read"), texts.end());
  }
  const std::string log = this->log();
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";nice " + standin_bin + "ridft >ridft.out.17"), std::string::npos) << log;
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";nice " + standin_bin + "egrad >rdgrad.out.17"), std::string::npos);
  EXPECT_NE(log.find("** tmrslave: all calculations done ..."), std::string::npos);
  // The last step's gradient was moved away, so each step's forced remove
  // finds nothing: no failed remove (or any failed command) in the log.
  int removes = 0;
  for (const auto& l : lines_of(log)) {
    if (l.find(" ] rm -rf " + chars.tmpdir + "/gradient") != std::string::npos) ++removes;
    if (l.rfind(" xeq[", 0) == 0) {
      EXPECT_EQ(l.substr(5, 12), "           0") << l;
    }
  }
  EXPECT_EQ(removes, 7);
}

// Polarizabilities at two laser frequencies from escf; in optical-activity
// mode also both G' tensors, sent as printed, and no A tensor.
TEST_F(StepDriver, TurbomolePolarizabilitiesAndOpticalActivity) {
  QVK_REQUIRE_NUMPY();
  const std::vector<double> omegas{0.0773, 0.0856};
  inputs("tm", {"--omega", "0.0773", "0.0856"});
  for (const char* key : {"$ramanew", "$vroaew"}) {
    SCOPED_TRACE(key);
    const normmode_rec nm = start(control_text(1, 1, std::string(key) + " 2\n   0.0773  0.0856\n"));
    order(4);
    cslave(nm);
    const step_results_rec r = result();
    const std::string m = model("tm", 2, 0.02, 4, omegas);
    expect_model(r, m, false, true);
    std::istringstream in(m);
    int set = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string key2;
      w >> key2;
      std::vector<double> v;
      for (double x; w >> x;) v.push_back(x);
      if (key2 == "pol") {
        for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.pol[8 * set + k], v[k], 1e-10);
      } else if (key2 == "gtenlao" || key2 == "gtenao") {
        if (std::string(key) == "$ramanew") continue;
        const auto& have = key2 == "gtenlao" ? r.gtenlao : r.gtenao;
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(have[9 * set + k], v[k], 1e-11) << key2;
      } else if (key2 == "aten") {
        ++set;
      }
    }
    EXPECT_EQ(set, 2);
    if (std::string(key) == "$vroaew") {
      ASSERT_EQ(r.aten.size(), 54u);
      for (double a : r.aten) EXPECT_EQ(a, 0.0);
    }
    EXPECT_TRUE(fs::exists(scratch("pol.out.4")));
  }
}

// Open shell: moloch runs once for each spin (without "nice"), the sent
// dipole is the mean of the two (the stand-in's spin dipoles differ from the
// model by plus and minus a split), and control, alpha and beta are back in
// their untouched form after every step.
TEST_F(StepDriver, TurbomoleOpenShellDipoleIsTheMeanOfBothSpins) {
  QVK_REQUIRE_NUMPY();
  inputs("tm", {"--uhf", "--omega", "0.0773"});
  const std::string control = slurp(dir_ / "mydir" / "control");
  const normmode_rec nm = start(control_text(1, 1, "$ramanew 1\n   0.0773\n"));
  EXPECT_EQ(ints.iuhf, 1);
  for (int step : {3, 14}) {
    SCOPED_TRACE(step);
    order(step);
    cslave(nm);
    const step_results_rec r = result();
    expect_model(r, model("tm", 2, 0.02, step, {0.0773}), false, true);
    EXPECT_EQ(slurp(scratch("control")), control);
    EXPECT_EQ(slurp(scratch("alpha")), slurp(dir_ / "mydir" / "alpha"));
    EXPECT_EQ(slurp(scratch("beta")), slurp(dir_ / "mydir" / "beta"));
  }
  EXPECT_EQ(runs("moloch"), 4);
  const std::string log = this->log();
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";" + standin_bin + "moloch >dip.out.14"), std::string::npos) << log;
  EXPECT_NE(log.find("tmrslave: alpha dipole"), std::string::npos);
  // The alpha run saw the alpha occupation as closed shells, the beta run the beta one.
  EXPECT_NE(slurp(scratch("dip.out.14")).find("(beta spin as closed shell)"), std::string::npos);
}

// With an archive, a step starts from the orbitals archived by its earlier
// attempt, fetched under a copy token (the master's grants played here).
TEST_F(StepDriver, TurbomoleStartOrbitalsComeFromTheArchive) {
  QVK_REQUIRE_NUMPY();
  inputs("tm");
  const normmode_rec nm = start(control_text(1, 1));
  chars.arpath = (dir_ / "archive").string();
  fs::create_directories(dir_ / "archive");
  std::string archived = slurp(dir_ / "mydir" / "mos");
  archived.insert(archived.find('\n') + 1, "# archived by the first attempt of step 5\n");
  write((dir_ / "archive" / "mos.5").string(), archived);
  memvm_idle([] {
    memvm_self(master_tid);
    notify_rec n;
    while (recv_notify(n) == 1) ctok_on_notify(n);
    grant_ctok();
    memvm_self(slave_tid);
    return true;
  });
  order(5);
  cslave(nm);
  memvm_idle(nullptr);
  expect_model(result(), model("tm", 2, 0.02, 5), false, false);
  EXPECT_NE(slurp(scratch("mos")).find("# archived by the first attempt of step 5"), std::string::npos);
  EXPECT_NE(log().find("scp " + chars.arpath + "/mos.5 " + chars.tmpdir + "/mos"), std::string::npos) << log();
}

// A normal-mode run needs no gradient: dscf and moloch only, energy and
// gradient sent as zeros; EGRAD/RI still runs egrad for its dipole.
TEST_F(StepDriver, TurbomoleNormalModeRunSendsNoEnergy) {
  QVK_REQUIRE_NUMPY();
  inputs("tm");
  for (int calcno : {1, 6}) {
    SCOPED_TRACE(calcno);
    fs::remove(dir_ / "standins.log");
    normmode_rec nm = start(control_text(1, calcno, "$disptype    1\n"));
    nm.nmodes = 1;
    nm.nmrun = 1;
    nm.vec.resize(1, 9);
    nm.vec(1, 6) = 1.0;  // the mode moves atom 2 along z: its step 1 is Cartesian step 11
    order(1);
    cslave(nm);
    const step_results_rec r = result();
    EXPECT_EQ(r.energy, 0.0);
    expect_model(r, model("tm", 2, 0.02, 11), true, false);
    EXPECT_EQ(runs("grad") + runs("rdgrad"), 0);
    EXPECT_EQ(runs("egrad"), calcno == 6 ? 1 : 0);
    EXPECT_EQ(runs("moloch"), calcno == 1 ? 1 : 0);
    if (calcno == 1) {
      EXPECT_EQ(r.gwall, 0.0) << "no grad.out.1";
    }
    EXPECT_FALSE(fs::exists(scratch("gradient.1")));
  }
}

// A failing moloch, or one that leaves "$actual", gives the step no
// dipole: the slave stops with reason 97 and sends nothing; "$actual" left
// by the last program stops it with 1, a failing program with 99.
TEST_F(StepDriver, TurbomoleStepsThatMustNotBeSent) {
  QVK_REQUIRE_NUMPY();
  inputs("tm");
  struct fault_case {
    int calcno;
    const char* settings;
    const char* master_view;
  };
  // The slave's words to the master (said <...>) name the step and what went wrong.
  const fault_case cases[] = {
      {1, "fail moloch 5\n", "master: results 0, stop 1 reason 97, .*said <step 5: no dipole was read"},
      {1, "actual moloch 5\n", "master: results 0, stop 1 reason 97, .*said <step 5: no dipole was read"},
      {3, "actual rimp2 5\n", "master: results 0, stop 1 reason 1, .*said <step 5: Turbomole's \\$actual flag was set"},
      {1, "fail grad 5\n", "master: results 0, stop 1 reason 99, .*said <step 5: grad failed \\(exit status [0-9]+, output "}};
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.settings);
    const normmode_rec nm = start(control_text(1, c.calcno));
    settings(c.settings);
    order(5);
    EXPECT_EXIT(cslave_reporting(nm), ::testing::ExitedWithCode(1), c.master_view);
    memvm_self(slave_tid);
  }
}

// Dalton: every calculation type reads its dipole, energy, gradient and
// polarizabilities from the job's output; MP2/SOPPA runs a second job for
// them; the parallel mode starts the job through mpiexec.
TEST_F(StepDriver, DaltonEveryCalculationGivesTheModel) {
  QVK_REQUIRE_NUMPY();
  for (int calcno = 1; calcno <= 9; ++calcno) {
    for (bool para : {false, true}) {
      if (para && calcno != 1) continue;
      SCOPED_TRACE("calcno " + std::to_string(calcno) + (para ? " parallel" : ""));
      fs::remove(dir_ / "standins.log");
      inputs("dalton", {"--calc", std::to_string(calcno), "--omega", "0.0773"});
      const normmode_rec nm = start(control_text(2, calcno, std::string(para ? "$para\n" : "") + "$ramanew 1\n   0.0773\n"));
      order(9);
      cslave(nm);
      const step_results_rec r = result();
      expect_model(r, model("dalton", 2, 0.02, 9, {0.0773}), false, true);
      EXPECT_TRUE(fs::exists(scratch("dal.out.9")));
      EXPECT_TRUE(fs::exists(scratch("molecule9.dal")));
      EXPECT_EQ(runs("dalton"), calcno == 8 ? 2 : 1);
      EXPECT_EQ(runs("mpiexec"), para ? 1 : 0);
      if (para) {
        EXPECT_EQ(slurp(scratch("MOLECULE.INP")), slurp(scratch("molecule9.mol")));
      }
      if (calcno == 8) {
        EXPECT_TRUE(fs::exists(scratch("molecule9.out.A")));
        EXPECT_TRUE(fs::exists(scratch("molecule9.out.B")));
      }
      const auto texts = progress_texts();
      EXPECT_NE(std::find(texts.begin(), texts.end(), "results read"), texts.end());
    }
  }
}

// Dalton's optical activity: polarizability, both G' and the A tensor.
TEST_F(StepDriver, DaltonOpticalActivityTensors) {
  QVK_REQUIRE_NUMPY();
  inputs("dalton", {"--calc", "1", "--vroa", "--omega", "0.0773"});
  const normmode_rec nm = start(control_text(2, 1, "$vroaew 1\n   0.0773\n"));
  order(12);
  cslave(nm);
  const step_results_rec r = result();
  const std::string m = model("dalton", 2, 0.02, 12, {0.0773});
  expect_model(r, m, false, true);
  const auto gl = model_line(m, "gtenlao"), gn = model_line(m, "gtenao"), a = model_line(m, "aten");
  ASSERT_EQ(a.size(), 27u);
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_NEAR(r.gtenlao[k], gl[k], 1e-11);
    EXPECT_NEAR(r.gtenao[k], gn[k], 1e-11);
  }
  for (std::size_t k = 0; k < 27; ++k) EXPECT_NEAR(r.aten[k], a[k], 1e-11) << k;

  // A correlated calculation has no optical-activity tensors: fatal (reason 98).
  inputs("dalton", {"--calc", "2", "--omega", "0.0773"});
  const normmode_rec nm2 = start(control_text(2, 2, "$vroaew 1\n   0.0773\n"));
  order(1);
  EXPECT_EXIT(cslave_reporting(nm2), ::testing::ExitedWithCode(1), "master: results 0, stop 1 reason 98");
}

// ADF: the job script, two dumps of TAPE21, the polarizabilities and the
// energy of its output; the result files of the previous run are removed
// from the scratch directory only.
TEST_F(StepDriver, AdfStepGivesTheModel) {
  QVK_REQUIRE_NUMPY();
  inputs("adf", {"--omega", "0.0773"});
  const normmode_rec nm = start(control_text(4, 1, "$ramanew 1\n   0.0773\n"));
  write(scratch("t21.old"), "a tape of an earlier run\n");
  write((dir_ / "t21.keep").string(), "not in the scratch directory\n");
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir_);
  for (int step : {6, 7}) {
    SCOPED_TRACE(step);
    order(step);
    cslave(nm);
    const step_results_rec r = result();
    expect_model(r, model("adf", 2, 0.02, step, {0.0773}), false, true);
    for (const std::string f : {"adf.out.", "grad.out.", "dip.out."})
      EXPECT_TRUE(fs::exists(scratch(f + std::to_string(step)))) << f;
  }
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(scratch("t21.old")));
  EXPECT_TRUE(fs::exists(dir_ / "t21.keep"));
  EXPECT_EQ(runs("adf"), 2);
  EXPECT_EQ(runs("dmpkf"), 4);
  const std::string log = this->log();
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";nice " + chars.tmpdir + "/adfslave.in >adf.out.7"), std::string::npos)
      << log;
  EXPECT_NE(log.find("nice " + standin_bin.substr(0, standin_bin.size() - 1) + "/dmpkf " + chars.tmpdir +
                     "/TAPE21 Properties >dip.out.7"),
            std::string::npos);
}

// Molpro: one run on the step's input, energy, dipole and gradient of its output.
TEST_F(StepDriver, MolproStepGivesTheModel) {
  QVK_REQUIRE_NUMPY();
  inputs("molp");
  const normmode_rec nm = start(control_text(5, 1, "$qvkfast\n"));
  order(18);
  cslave(nm);
  expect_model(result(), model("molp", 2, 0.02, 18), false, false);
  const std::string log = this->log();
  EXPECT_NE(log.find("cd " + chars.tmpdir + ";" + standin_bin + "molpro < " + chars.tmpdir +
                     "/molpslave.in >molpro.out.18"),
            std::string::npos)
      << log;

  // An output without the gradient: no result, reason 97.
  settings("omit molpro 2 gradient\n");
  order(2);
  EXPECT_EXIT(cslave_reporting(nm), ::testing::ExitedWithCode(1), "master: results 0, stop 1 reason 97");
}

}  // namespace
}  // namespace qvk::test
