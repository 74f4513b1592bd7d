// Every program end to end: qvkdefine -> qvkdc (private daemon) -> qvk on
// water, with the step drivers and the stand-ins of the programs computing
// from the analytic model.  The stored steps hold the model's values at
// their displaced structures; qvk's wavenumbers, IR intensities, Raman
// activities and ROA invariants are the model's (numpy, chain_model.py); the
// open-shell Turbomole dipole is the mean of the two spins; the viewer files
// open in cclib and Open Babel.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chain/chain_test_util.h"

namespace qvk::chaintest {
namespace {

// The answers of the preparation dialogue, line by line: ""
// for the alternative qvk_control, "" for the program the inputs suggest,
// Dalton's "" for its own inputs and "" for its options; then the main menu
// ("desy": the point group of the structure, c2v for water), the
// intensities-only menu, the Raman menu where the program has one, and the
// output menu (two slave processes); then "" for every remaining question.
std::string answers(const std::string& prog, bool raman) {
  std::string a = prog == "dalton" ? "\n\n\n\n" : "\n\n";
  a += "desy\n\n\n";
  if (raman) a += "raman on\nfr 0.0773\n\n";
  if (prog == "dalton") a += "\n";  // the optical-activity menu
  return a + "cnop -np 2\n\n\n\n\n\n";
}

struct program_case {
  const char* prog;
  int progno;
  bool raman;
};

void PrintTo(const program_case& c, std::ostream* os) { *os << c.prog; }

class ProgramChain : public ChainRun, public ::testing::WithParamInterface<program_case> {};

// Water in c2v: the nine symmetry-unique steps of a three-point run.
TEST_P(ProgramChain, WaterFromDefineToTheSpectrum) {
  const program_case& c = GetParam();
  std::vector<std::string> options{"--scale", "1.0001"};
  if (c.raman) options.insert(options.end(), {"--omega", "0.0773"});
  inputs(c.prog, "water", options);
  settings("water");
  define(answers(c.prog, c.raman));
  ASSERT_NE(slurp(dir_ / "qvk_control").find("$symmetry c2v"), std::string::npos);
  ASSERT_EQ(slurp(dir_ / "USE_NODES").rfind("node ", 0), 0u);
  EXPECT_NE(slurp(dir_ / "USE_NODES").find(" 2 100\n"), std::string::npos) << slurp(dir_ / "USE_NODES");
  distribute();
  check_steps("water", 9);
  const std::string report = analyse();
  const auto want = oracle("water", c.progno, c.raman ? std::vector<double>{0.0773} : std::vector<double>{});
  expect_spectrum(report, want, c.raman);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramChain,
                         ::testing::Values(program_case{"dalton", 2, true}, program_case{"g03", 3, true},
                                           program_case{"adf", 4, true}, program_case{"molp", 5, false}),
                         [](const auto& info) { return std::string(info.param.prog); });

// The bundled example as `scripts/dev.sh example` runs it: Turbomole water
// (a control file as Turbomole's define writes it), Raman at 514.5 nm,
// three slaves.  Then the viewer files in the readers chemists use, and the
// intensities-only road on the modes of the run: the slaves compute no
// gradient and send the energy as zero, which the master takes.
TEST_F(ChainRun, TurbomoleExampleAndItsViewerFiles) {
  for (const char* f : {"control", "coord", "basis", "auxbasis", "mos", "job.last"})
    fs::copy_file(source("examples/water/") + f, dir_ / f);
  settings("water");
  define(slurp(source("examples/water/answers")));
  // The preparation keeps what the slaves take from control: the atom count, the response frequency.
  const std::string control = slurp(dir_ / "control");
  EXPECT_NE(control.find("\n   natoms=3\n"), std::string::npos) << control;
  EXPECT_NE(control.find("$scfinstab dynpol"), std::string::npos) << control;
  distribute();
  check_steps("water", 9);
  const std::string report = analyse();
  const double omega = laser_frequency();
  EXPECT_NEAR(omega, 45.5633525 / 514.5, 1e-6);
  const auto want = oracle("water", 1, {omega});
  expect_spectrum(report, want, true);

  // cclib's Gaussian parser and Open Babel on the viewer files.
  const std::string script = R"PY(
import subprocess, sys
import numpy as np
import cclib
sys.path.insert(0, sys.argv[2])
import qvkfix
d = cclib.parser.Gaussian(sys.argv[1] + "/g98.out").parse()
print("freq", *d.vibfreqs)
print("ir", *d.vibirs)
print("raman", *d.vibramans)
print("sym", *d.vibsyms)
# The model's Cartesian normal modes, each of unit length (as the file prints them), against the
# displacements read, up to the sign of each mode.
atoms = qvkfix.MOLECULES["water"][0]()
model = qvkfix.Model([a[0] for a in atoms], [a[1:] for a in atoms])
wn, vec = qvkfix.harmonic_modes(model.hessian, [qvkfix.MASSES[a[0]] for a in atoms])
worst = 0.0
for m in range(len(d.vibfreqs)):
    v = vec[:, 6 + m].reshape(-1, 3)
    u = np.array(d.vibdisps[m])
    worst = max(worst, min(np.abs(u - v).max(), np.abs(u + v).max()))
print("disp", worst)
for name, fmt in (("g98.out", "g98"), ("xmol.XYZ.out", "xyz")):
    out = subprocess.run(["obabel", "-i" + fmt, sys.argv[1] + "/" + name, "-oxyz"], capture_output=True,
                         text=True).stdout.split("\n")
    k = 0
    while k < len(out) and out[k].strip():
        n = int(out[k])
        print("frame", name, *[" ".join(l.split()[:4]) for l in out[k + 2:k + 2 + n]])
        k += 2 + n
)PY";
  ASSERT_EQ(run({python(), "-c", script, dir_.string(), source("tests/tools")}, dir_, dir_ / ".viewers.out"), 0)
      << slurp(dir_ / ".viewers.out");
  std::map<std::string, std::vector<std::string>> read;
  std::vector<std::vector<std::string>> frames;
  for (const auto& line : lines_of(slurp(dir_ / ".viewers.out"))) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (key == "frame") frames.push_back(w);
    else read[key] = w;
  }
  const auto tables = runtest::intensity_tables(report);
  const auto &ir = tables[0], &raman = tables[1];
  ASSERT_EQ(read["freq"].size(), 3u) << slurp(dir_ / ".viewers.out");
  ASSERT_EQ(read["raman"].size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    // The file carries 4 decimals, the report 2 (wavenumbers) and 6 (IR).
    EXPECT_NEAR(std::stod(read["freq"][k]), runtest::num(ir.rows[k][3]), 0.0051);
    EXPECT_NEAR(std::stod(read["ir"][k]), runtest::num(ir.rows[k][4]), 0.000051);
    EXPECT_NEAR(std::stod(read["raman"][k]), runtest::num(raman.rows[k][4]), 0.000051 + 1e-6 * want.modes[k].activity[0]);
    EXPECT_EQ(read["sym"][k], runtest::trimmed(ir.rows[k][1]));
  }
  EXPECT_LE(std::stod(read["disp"][0]), 0.0051);  // two decimals
  // The structure: the example's coord in Angstrom, in g98.out and in each of the three frames.
  ASSERT_EQ(frames.size(), 4u) << slurp(dir_ / ".viewers.out");
  EXPECT_EQ(frames[0][0], "g98.out");
  const double z_o = -0.12414731349 * 0.529177210903, y_h = 1.4315651422 * 0.529177210903,
               z_h = 0.98517380753 * 0.529177210903;
  const double want_xyz[3][3] = {{0.0, 0.0, z_o}, {0.0, y_h, z_h}, {0.0, -y_h, z_h}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f[0]);
    ASSERT_EQ(f.size(), 1u + 3 * 4);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(f[1 + 4 * a], a == 0 ? "O" : "H");
      // g98.out carries 6 decimals, the XYZ file 4.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(f[2 + 4 * a + k]), want_xyz[a][k], 6e-5);
    }
  }

  // Intensities only: change the parameters ("y"), keep the inputs, switch
  // the mode on and take every mode of g98.out ("d"), no Raman, write a new
  // restart file ("y").
  fs::remove_all(dir_ / "tmp");
  fs::remove(dir_ / "standins.log");
  write(dir_ / "answers", "y\n\n\n\nint on\nd\n\n\n\ny\n\n\n\n\n\n");
  ASSERT_EQ(run({program("qvkdefine")}, dir_, dir_ / "qvkdefine.out", dir_ / "answers"), 0)
      << slurp(dir_ / "qvkdefine.out");
  ASSERT_NE(slurp(dir_ / "qvk_control").find("$nummodes   3\n"), std::string::npos) << slurp(dir_ / "qvk_control");
  distribute();
  check_steps("water", 6);
  int dscf = 0, moloch = 0, others = 0;
  for (const auto& line : lines_of(slurp(dir_ / "standins.log"))) {
    if (line.rfind("start\t", 0) != 0) continue;
    dscf += line.rfind("start\tdscf\t", 0) == 0;
    moloch += line.rfind("start\tmoloch\t", 0) == 0;
    others += line.rfind("start\tdscf\t", 0) != 0 && line.rfind("start\tmoloch\t", 0) != 0;
  }
  EXPECT_EQ(dscf, 6);
  EXPECT_EQ(moloch, 6);
  EXPECT_EQ(others, 0);
  const auto modes = runtest::intensity_tables(analyse());
  ASSERT_GE(modes.size(), 1u);
  ASSERT_EQ(modes[0].rows.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(runtest::num(modes[0].rows[k][3]), want.modes[k].wavenumber, 0.01);
}

// Open shell: moloch runs once per spin and the stored dipole is the mean of
// the two (the stand-in's spin dipoles are the model's plus and minus a
// split), escf runs on the untouched open-shell control, and every slave's
// control is the untouched one after its last step.
TEST_F(ChainRun, TurbomoleOpenShellWater) {
  inputs("tm", "water", {"--scale", "1.0001", "--uhf"});
  settings("water");
  define("\n\ndesy\n\n\nraman on\nfr 0.0773\n\ncnop -np 2\n\n\n\n");
  distribute();
  check_steps("water", 9);
  int moloch = 0, escf = 0;
  for (const auto& line : lines_of(slurp(dir_ / "standins.log"))) {
    moloch += line.rfind("start\tmoloch\t", 0) == 0;
    escf += line.rfind("start\tescf\t", 0) == 0;
  }
  EXPECT_EQ(moloch, 18);
  EXPECT_EQ(escf, 9);
  int scratch = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
    if (!fs::exists(e.path() / "control.ori")) continue;
    ++scratch;
    EXPECT_EQ(slurp(e.path() / "control"), slurp(e.path() / "control.ori")) << e.path();
    EXPECT_EQ(slurp(e.path() / "alpha"), slurp(dir_ / "alpha"));
  }
  EXPECT_EQ(scratch, 2);
  const std::string report = analyse();
  expect_spectrum(report, oracle("water", 1, {0.0773}), true);
}

// Optical activity of the chiral H2O2 (C1: 24 steps), Turbomole: escf gives
// both G' tensors and no A tensor; the master writes G' times the laser
// frequency into the restart file, which qvk analyses as it stands.  The
// preparation dialogue offers optical activity for Dalton only, so
// qvk_control and the restart file are written as a user writes them.
// Four slaves for the 24 steps (the master waits for one result at a time).
TEST_F(ChainRun, TurbomoleOpticalActivity) {
  inputs("tm", "h2o2", {"--scale", "1.0001", "--omega", "0.0773"});
  settings("h2o2");
  ASSERT_EQ(run({python(), chain_model(), "control", dir_.string(), "h2o2", "1", "1", "0.0773"}, dir_,
                dir_ / ".control.out"),
            0);
  job_files(4);
  distribute();
  check_steps("h2o2", 24);
  expect_roa(analyse(), 1);
}

// Optical activity with Dalton through the dialogue's VROA menu: both G'
// tensors and the A tensor; four slaves.
TEST_F(ChainRun, DaltonOpticalActivity) {
  inputs("dalton", "h2o2", {"--scale", "1.0001"});
  settings("h2o2");
  define("\n\n\n\n\n\n\nvroa on\nfr 0.0773\n\ncnop -np 4\n\n\n\n\n\n\n");
  ASSERT_NE(slurp(dir_ / "qvk_control").find("$vroaew"), std::string::npos) << slurp(dir_ / "qvkdefine.out");
  distribute();
  check_steps("h2o2", 24);
  const auto want = expect_roa(analyse(), 2);
  double largest_a = 0.0;
  for (const roa_row& r : want) largest_a = std::max(largest_a, std::abs(r.values[4]));
  EXPECT_GT(largest_a, 0.1) << "the A tensor takes part";
}

}  // namespace
}  // namespace qvk::chaintest
