// The master's job description of a water job for each of the five
// programs: atom count, step count, ready code, the listing, and the
// orientation table, whose Angstrom values are recomputed here from the
// input coordinates with the factor 0.5291772086073878 and printed with the
// C library; then the refusals (step length, atom counts, program number).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dc/dc_memmgr.h"
#include "dc/dc_test_util.h"
#include "dc/master/master_start.h"
#include "master_test_util.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::dc;

// Turns the Angstrom geometry of the Gaussian, ADF and Molpro inputs into the bohr values that the
// coordinate block is expected to hold.
constexpr double bohr_per_angstrom = 1.88972613282355;
// Turns the expected bohr coordinates back into the Angstrom values of the orientation table, so
// the table is checked against the C library's own printing of the same products.
constexpr double angstrom_per_bohr = 0.5291772086073878;

// Reads a reference input kept under QVK_TEST_DATA/qcfiles, such as "water.coord".
std::string data(const std::string& name) { return qvk::test::slurp(fs::path(QVK_TEST_DATA) / "qcfiles" / name); }

// Formats like printf into a 256-character buffer, and snprintf cuts longer output; for example
// format("%10d", 1) gives nine blanks, then "1".
std::string format(const char* fmt, auto... v) {
  char b[256];
  std::snprintf(b, sizeof b, fmt, v...);
  return b;
}

// One program's water case: the files written into the working directory before basic_input, the
// coordinates it must store (three per atom), the names the listing must print, and the ready code
// expected in ints.okok.
struct water_job {
  const char* name;
  int progno;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<double> bohr;   // 3 per atom
  std::string program, calculation;
  int okok;
};

class JobDescription : public qvk::test::TempDirTest {
 protected:
  // Each test starts from fresh process state and a fresh pool, with the log on unit 41 caught by
  // log_, and nder 2, which basic_input doubles to 4.
  void SetUp() override {
    TempDirTest::SetUp();
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    flags.logunit = 41;
    ints.nder = 2;
    chars.mydir = dir_.string();
  }
  void TearDown() override {
    qvk::test::fresh_process();
    TempDirTest::TearDown();
  }
  static std::string control(int progno, const std::string& more = "") {
    return "$qvk_control\n$title\nwater\n$progno " + format("%10d", progno) + "\n$calcno          1\n" +
           "$cstep           0.010\n$numderiv       2\n$ramanew          0\n$vroaew          0\n" + more +
           "$nummodes   0\n$end\n";
  }
  qvk::test::unit_capture log_{41};
};

// Turbomole's coord is in bohr, so these values are expected as they are.
const std::vector<double> tm_bohr = {0.0, 0.0, 0.2216648753802024, 0.0, 1.4309006277739920, -0.8866595015208096,
                                     0.0, -1.4309006277739920, -0.8866595015208096};
const std::vector<double> dal_bohr = {0.0, 0.0, 0.125, 0.0, 1.4309, -0.9925, 0.0, -1.4309, -0.9925};
// The Angstrom geometry of the other inputs, scaled to bohr; for example 0.1173 Å times
// 1.88972613282355 gives about 0.22166 bohr.
std::vector<double> angstrom_input() {
  std::vector<double> v = {0.0, 0.0, 0.1173, 0.0, 0.7572, -0.4692, 0.0, -0.7572, -0.4692};
  for (double& x : v) x *= bohr_per_angstrom;
  return v;
}

TEST_F(JobDescription, WaterForEveryProgram) {
  const std::string tm_control = "$title\nwater\n$coord  natoms=  3  file=coord\n$symmetry c1\n$end\n";
  const std::vector<water_job> jobs = {
      {"Turbomole", 1, {{"control", tm_control}, {"coord", data("water.coord")}}, tm_bohr, "TURBOMOLE", "DSCF", 11111},
      {"Dalton", 2, {{"molecule.mol", data("dal_water.mol.expected")}}, dal_bohr, "DALTON", "SCF", 111},
      {"Gaussian", 3, {{"gaussian.com", data("water.gaussian.com")}}, angstrom_input(), "GAUSSIAN", "g98", 11},
      {"ADF", 4, {{"adf.in", data("water.adf.in")}}, angstrom_input(), "ADF", "SCF", 11},
      {"Molpro", 5, {{"molpro.in", data("water.molpro.in")}}, angstrom_input(), "MOLPRO", "MCSCF", 11},
  };
  // State is reset for every program, because basic_input fills globals and the pool that the
  // previous case left behind.
  for (const water_job& job_case : jobs) {
    SCOPED_TRACE(job_case.name);
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    flags.logunit = 41;
    ints.nder = 2;
    chars.mydir = dir_.string();
    for (const auto& [name, text] : job_case.files) write(name, text);
    write("qvk_control", control(job_case.progno));
    std::string out;
    {
      qvk::test::CaptureCout cap;
      basic_input();
      out = cap.text();
    }
    EXPECT_EQ(ints.natoms, 3);
    EXPECT_EQ(ints.ngrad, 9);
    // The nder of 2 set before the call comes back as 4 points per degree of freedom.
    EXPECT_EQ(ints.nder, 4);
    EXPECT_EQ(ints.nsteps, 36);  // 3 atoms x 3 coordinates x 4 points
    EXPECT_EQ(ints.okok, job_case.okok);
    EXPECT_EQ(rname.cstep, 0.01);
    // The stored coordinates, seen as 9 doubles at coloc, must match the expected bohr values to
    // within 1e-12.
    const double* co = s8p(ints.coloc, 9);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(co[k], job_case.bohr[static_cast<std::size_t>(k)], 1e-12) << k;
    EXPECT_EQ(is(ints.ilabloc), 8);
    EXPECT_EQ(is(ints.ilabloc + 2), 1);

    // The exact standard output expected: the banner, the settings lines and the orientation
    // table, in that order.
    std::string want = "\n " + std::string(53, '=') + " \n == QVKDC INPUT PARAMETERS FROM CONTROL AND RESTART == \n " +
                       std::string(53, '=') + " \n\n";
    want += format(" number of atoms             %5d\n", 3);
    want += format(" degrees of freedom (d.o.f.) %5d\n", 9);
    want += format(" No. of steps per d.o.f.     %5d\n", 4);
    want += format(" step sizes (bohr)%16.5f\n", 0.01);
    want += format(" program for single points   %-10s\n", job_case.program.c_str());
    want += format(" type of calculations        %-10s\n", job_case.calculation.c_str());
    want += format(" no. of freq-dep tensor sets %5d\n", 0);
    want += "\n        ORIENTATION OF MOLECULE IN FORCE CALCULATION\n\n   NO.       ATOM         X         Y         Z\n\n";
    const int charge[3] = {8, 1, 1};
    for (int a = 0; a < 3; ++a) {
      const double* x = &job_case.bohr[static_cast<std::size_t>(3 * a)];
      // Each Angstrom value is bohr times the factor, printed with %10.4f; for example
      // 0.2216648753802024 × 0.5291772086073878 ≈ 0.1173, printed as "    0.1173".
      want += format("%6d%10d    %10.4f%10.4f%10.4f\n", a + 1, charge[a], x[0] * angstrom_per_bohr,
                     x[1] * angstrom_per_bohr, x[2] * angstrom_per_bohr);
    }
    want += "\n " + std::string(53, '=') + " \n\n";
    EXPECT_EQ(out, want);
    // The ready code is logged with a width of eleven columns after " okok :  ".
    EXPECT_NE(log_.text().find(" okok :  " + format("%11d", job_case.okok) + "\n"), std::string::npos) << log_.text();
    // Removing this program's inputs keeps them from being found by the next case.
    for (const auto& [name, text] : job_case.files) fs::remove(name);
  }
}

// An open-shell Turbomole control file ($uhf, three excitations in $soes, $scfinstab rpas), with
// qvkfast and the two clean-up switches set in qvk_control.
TEST_F(JobDescription, NormalModesOpenShellAndSwitches) {
  write("control",
        "$title\n$coord  natoms=  3  file=coord\n$uhf\n$soes\n a1  3\n$scfinstab rpas\n$end\n");
  write("coord", data("water.coord"));
  write("qvk_control", control(1, "$qvkfast\n$tempdirclean\n$logdirclean\n"));
  // four modes of three atoms
  std::string modes = "$nummodes   4\n";
  // Each mode is a line of a frequency and three components, then two more lines, so that each of
  // the three atoms has three components.
  for (int m = 1; m <= 4; ++m) {
    modes += format("%11.5f%11.5f%11.5f%11.5f\n", 1000.0 * m, 0.1, 0.2, 0.3);
    modes += "           0.10000    0.20000    0.30000\n           0.10000    0.20000    0.30000\n";
  }
  modes += "$disptype    1\n";
  std::string text = slurp("qvk_control");
  // 14 is the length of "$nummodes   0\n", the line that the four modes replace.
  text.replace(text.find("$nummodes   0\n"), 14, modes);
  write("qvk_control", text);
  std::string out;
  {
    qvk::test::CaptureCout cap;
    basic_input();
    out = cap.text();
  }
  EXPECT_EQ(ints.nsteps, 16);  // 4 modes x 4 points
  EXPECT_EQ(job.modes.nmodes, 4);
  EXPECT_EQ(job.modes.nmrun, 1);
  EXPECT_EQ(ints.iuhf, 1);
  EXPECT_EQ(ints.nexc, 3);
  EXPECT_EQ(ints.ispin, 1);
  EXPECT_EQ(ints.okok, 111111);  // one more file for open shells
  EXPECT_NE(out.find(" no. of freq-dep tensor sets     0\n"
                     " intensities-only calculation requested\n"
                     " Omitting command <nice> for single point calculations\n"
                     " remove directories for single point calculations\n"
                     " remove log files from slave processes\n"),
            std::string::npos)
      << out;
}

TEST_F(JobDescription, RefusedJobs) {
  write("gaussian.com", data("water.gaussian.com"));
  auto cstep_control = [&](const std::string& cstep) {
    std::string c = control(3);
    // Puts the step length under test in place of the "0.010" of the usual file.
    c.replace(c.find("0.010"), 5, cstep);
    write("qvk_control", c);
  };
  // The recommended range: its bounds pass, values outside end the master unless CRAP_OK.
  for (const char* ok : {"0.01", "0.05", "0.030"}) {
    cstep_control(ok);
    qvk::test::CaptureCout quiet;
    basic_input();
    EXPECT_EQ(ints.nsteps, 36) << ok;
  }
  cstep_control("0.005");
  // fatal_stdout runs basic_input in a child that must exit with status 1, and returns what the
  // child printed.
  std::string out = qvk::test::fatal_stdout([] { basic_input(); });
  EXPECT_NE(out.find(" The present parameter setting of QVKDC enforces\n"
                     " a cstep value 0.01 <= cstep <= 0.05.\n"
                     " $cstep has been given as    5.0000000000000001E-003\n"
                     " set CRAP_OK in the QVKDC input, if this is OK\n"
                     " note that this may give much less accurate results\n"
                     " for frequency and intensities.\n"
                     "   errex| program aborted due to error(s).\n"
                     "        | cstep outside recommended range\n"),
            std::string::npos)
      << out;
  // Just 1e-7 above the upper bound is already refused.
  cstep_control("0.0500001");
  EXPECT_NE(qvk::test::fatal_stdout([] { basic_input(); }).find("cstep outside recommended range"),
            std::string::npos);
  // With icrapok set, the same value is accepted and stored; it is cleared again so that the later
  // refusals still end the master.
  ints.icrapok = 1;
  {
    qvk::test::CaptureCout quiet;
    basic_input();
  }
  EXPECT_EQ(rname.cstep, 0.0500001);
  ints.icrapok = 0;

  // Atom counts of the Turbomole control file and coord that differ end the master.
  write("control", "$coord  natoms=  4  file=coord\n$end\n");
  write("coord", data("water.coord"));
  write("qvk_control", control(1));
  out = qvk::test::fatal_stdout([] { basic_input(); });
  EXPECT_NE(out.find(" ###### natoms from control and coord differ!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("        | atom counts differ: 4 in the control file, 3 in the structure\n"), std::string::npos)
      << out;

  // A program number outside the table is refused naming the key, where the file is read.
  write("qvk_control", control(6));
  out = qvk::test::fatal_stdout([] { basic_input(); });
  EXPECT_NE(out.find("   errex| program aborted due to error(s).\n"
                     "        | " + (dir_ / "qvk_control").string() + ", line 4: $progno 6 is outside 1 to 5\n"),
            std::string::npos)
      << out;

  // Without qvk_control, the master stops before it reads any program input.
  fs::remove("qvk_control");
  EXPECT_NE(qvk::test::fatal_stdout([] { basic_input(); }).find("        | qvk_control missing\n"),
            std::string::npos);
  // Program 5 expects molpro.in, which was never written in this test, so the program input is
  // reported missing.
  write("qvk_control", control(5));
  EXPECT_NE(qvk::test::fatal_stdout([] { basic_input(); }).find("        | program input missing: "),
            std::string::npos);
}

// Each slave writes its step's structure to coord: atoms that Turbomole takes
// from elsewhere (the $coord group held in control, another file) would be
// computed undisplaced at every step, and the master refuses them; so it
// does a $coord line QVK does not follow.
using JobDescriptionDeathTest = JobDescription;

TEST_F(JobDescriptionDeathTest, TurbomoleAtomsOutsideCoordAreRefused) {
  // The atom lines of water.coord, and the atom count as Turbomole's define gives it.
  std::string atoms = data("water.coord").substr(std::string("$coord\n").size());
  // Drops the leading "$coord" line, cuts the atoms off at the first '$' (the $end), and adds the
  // atom count that Turbomole's define writes.
  atoms = atoms.substr(0, atoms.find('$')) + "$rundimensions\n   natoms=3\n$end\n";
  const struct {
    const char* what;
    std::string control;
    const char* message;
  } cases[] = {
      {"the group held in control", "$title\nwater\n$coord\n" + atoms,
       "control, line 3: Turbomole reads the atoms from the \\$coord group of control itself, but qvkdc writes each "
       "step's structure to coord: let qvkdefine prepare control \\(it puts the atoms into coord\\), or write them "
       "into coord and \"\\$coord    file=coord\" into control"},
      {"another file", "$coord    file=geometry\n$rundimensions\n   natoms=3\n$end\n",
       "control, line 1: Turbomole reads the atoms from \"geometry\""},
      {"a unit word", "$coord angs\n" + atoms, "control, line 1: .*does not follow \"angs\""},
  };
  // coord and geometry both exist, so each refusal comes from the $coord line of control and not
  // from a missing file.
  write("coord", data("water.coord"));
  write("geometry", data("water.coord"));
  write("qvk_control", control(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("control", c.control);
    // The message is a regular expression matched against standard error, which is why the
    // parentheses and dollar signs in the cases are escaped.
    EXPECT_EXIT((qvk::test::to_stderr(), basic_input()), ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
