// Energy and spin of the reference structure from an earlier program run.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control_test_util.h"

namespace qvk::ctltest {
namespace {

using EnergyReaders = ControlDir;

const std::string label = "                 |  total energy";  // 17 blanks, "|", 2 blanks: 32 columns

// get_energy takes the value only from a line whose first 32 columns are this label, followed by
// blanks and "=".
TEST_F(EnergyReaders, TotalEnergyFromJobLast) {
  // Two lines carry the label, one with -76.0238475612 and one with -11.5, so the value expected
  // shows which of them the reader keeps.
  write("job.last",
        "  some header\n" + label + "      =     -76.0238475612 |\n" + label + "      =     -11.5 |\n");
  // e starts at 1.0, a value no case expects, so a reader that leaves e alone fails the check.
  double e = 1.0;
  std::ostringstream os;
  get_energy("job.last", e, &os);
  EXPECT_DOUBLE_EQ(e, -76.0238475612);  // the first matching line
  // A successful read writes nothing to the stream.
  EXPECT_EQ(os.str(), "");

  // One column further right: not the label.
  write("job.last", " " + label + "      =     -76.0238475612 |\n");
  // The same stream is used again, but the first read left it empty, so whatever the find below
  // sees comes from this failing read. That read also sets e from -76.02... back to 0.
  get_energy("job.last", e, &os);
  EXPECT_EQ(e, 0.0);
  EXPECT_NE(os.str().find("Reading total energy from file 'job.last' failed."), std::string::npos) << os.str();
  // The energy stays unknown (0), and the warning says where to give it.
  EXPECT_NE(os.str().find(" *** Electronic energy not known: give it in Hartree on the line "
                          "\"$total electronic energy\" of qvk_control *** \n"),
            std::string::npos)
      << os.str();
}

// The value is the 19 characters behind "=": a 20th is not part of it.
TEST_F(EnergyReaders, NineteenCharactersBehindTheEqualsSign) {
  // Behind "=" come four blanks and the 15 characters -76.02384756129, 19 in all. The trailing 7
  // is the 20th character and is dropped, so the value read ends in ...129.
  write("job.last", label + "      =    -76.023847561297|\n");
  double e = 1.0;
  std::ostringstream os;
  get_energy("job.last", e, &os);
  EXPECT_DOUBLE_EQ(e, -76.02384756129);
}

TEST_F(EnergyReaders, Mp2Energy) {
  // The MP2 reader takes the number behind the colon of the "total" line; the word hartree behind
  // it does not stop the read.
  write("mp2.out", "                    total        :   -76.2345678901    hartree\n");
  double e = 0.0;
  std::ostringstream os;
  get_energy_mp2("mp2.out", e, &os);
  EXPECT_DOUBLE_EQ(e, -76.2345678901);
}

TEST_F(EnergyReaders, SpinFromExpectationValue) {
  // Each case gives the <S*S> text, the spin get_spin must set and whether the "total spin > 5"
  // warning must appear. For example, 3.76 gives 1.5, whose S(S+1) is 3.75, and 30.2 still gives
  // 5.0, while 31.0 gives 0 with the warning.
  struct spin_case {
    const char* s2;
    double spin;
    bool warned;
  };
  const std::vector<spin_case> cases = {
      {"0.7532", 0.5, false}, {"2.0", 1.0, false},  {"3.76", 1.5, false}, {"0.0", 0.0, false},
      {"0.4", 0.0, true},     {"31.0", 0.0, true},  {"30.2", 5.0, false}, {"1.0", 0.5, false},
  };
  for (const auto& tc : cases) {
    // <S*S> in columns 1-32, the value in columns 7-26.
    std::string line = "      " + std::string(tc.s2);
    // Padding to 26 columns puts the value in columns 7 to 26 and "<S*S>" in columns 27 to 31.
    line.resize(26, ' ');
    // The first line carries no <S*S>, so the reader must search past it.
    write("job.last", "  other text\n" + line + "<S*S>\n");
    // -1 is no spin any case expects, and the check below compares exactly, not within a
    // tolerance.
    double spin = -1.0;
    std::ostringstream os;
    get_spin("job.last", spin, &os);
    EXPECT_EQ(spin, tc.spin) << tc.s2;
    EXPECT_EQ(os.str().find("total spin > 5 ?!,total spin will be set to zero.") != std::string::npos, tc.warned)
        << tc.s2 << os.str();
  }
}

TEST_F(EnergyReaders, MissingJobLastGivesZerosAndTwoWarnings) {
  // Both values start at 5, so the zeros checked below prove that each reader wrote them.
  double e = 5.0, s = 5.0;
  std::ostringstream os;
  get_energy("./job.last", e, &os);
  get_spin("./job.last", s, &os);
  EXPECT_EQ(e, 0.0);
  EXPECT_EQ(s, 0.0);
  // Of the energy warning only the reader's name is looked for; the spin warning is matched whole,
  // with the path as it was given.
  EXPECT_NE(os.str().find("get_energy"), std::string::npos);
  EXPECT_NE(os.str().find("Reading total spin from file './job.last' failed."), std::string::npos) << os.str();
  // Neither reader creates the file it failed to open.
  EXPECT_FALSE(fs::exists("job.last"));
}

TEST_F(EnergyReaders, DaltonTotalEnergies) {
  const std::string hf = "     Final    HF energy:             -76.010000000000\n";
  const std::string mp2 = "     Total MP2   energy:             -76.200000000000\n";
  const std::string cc2a = "            Total CC2   energy:      -76.220000000000\n";
  const std::string cc2b = "            Total CC2   energy:      -76.230000000000\n";
  const std::string ccsd = "            Total CCSD  energy:      -76.240000000000\n";
  const std::string dft = "     Final DFT energy:            -76.330000000000\n";
  // The calculation number chooses which kind of line counts: 3 the CC2 lines, 4 the HF lines, 2
  // and 8 the MP2 lines, 9 the CCSD lines.
  struct dal_case {
    std::string file;
    int calcno;
    double energy;  // 0: not found, with the warning
  };
  const std::vector<dal_case> cases = {
      {hf + cc2a + cc2b, 3, -76.23},  // the last match counts
      {hf, 3, 0.0},                   // HF lines only for calcno 4
      {hf, 4, -76.01},
      {cc2a + hf, 4, -76.01},
      {mp2, 5, 0.0},                  // MP2 lines only for calcno 2 and 8
      {mp2, 2, -76.2},
      {mp2, 8, -76.2},
      {ccsd, 9, -76.24},
      {dft, 9, 0.0},                  // a DFT run's energy is not read: not known
  };
  for (const auto& tc : cases) {
    write("molecule.out", tc.file);
    double e = 1.0;
    // get_dalenergy takes no stream, so its warnings are read from captured standard output.
    CaptureCout out;
    get_dalenergy(e, "molecule.out", tc.calcno);
    EXPECT_DOUBLE_EQ(e, tc.energy) << tc.calcno << "\n" << tc.file;
    // The failure message and the hint about qvk_control appear exactly in the cases that expect
    // 0, and in no other case.
    EXPECT_EQ(out.text().find("Reading total energy from file 'molecule.out' failed.") != std::string::npos,
              tc.energy == 0.0)
        << out.text();
    EXPECT_EQ(out.text().find("Electronic energy not known: give it in Hartree on the line \"$total electronic "
                              "energy\" of qvk_control") != std::string::npos,
              tc.energy == 0.0)
        << out.text();
  }
}

// Values of program outputs read whole: exponent forms as the numbers they
// are (values worked out by hand); a word that is no number, or a character
// behind the number, refused naming the file and the line.
TEST_F(EnergyReaders, OutputValuesAreReadWhole) {
  struct number_case {
    std::string file, text;
    std::function<double()> read;
    double want;
  };
  // Each reader lambda starts from a sentinel, discards its messages and returns only the value,
  // so one table can drive all four readers.
  const auto energy = [] {
    double e = 1.0;
    std::ostringstream os;
    get_energy("job.last", e, &os);
    return e;
  };
  const auto mp2 = [] {
    double e = 1.0;
    std::ostringstream os;
    get_energy_mp2("mp2.out", e, &os);
    return e;
  };
  const auto spin = [] {
    double s = -1.0;
    std::ostringstream os;
    get_spin("job.last", s, &os);
    return s;
  };
  const auto dalton = [] {
    double e = 1.0;
    CaptureCout quiet;
    get_dalenergy(e, "molecule.out", 2);
    return e;
  };
  // 7.532E-01 is 0.7532, which get_spin turns into a spin of 0.5.
  const std::string s2 = "      7.532E-01           <S*S>\n";  // the value in columns 7-26
  // The Fortran exponent letters D and d read like E: -7.60238475D+01 is -76.0238475,
  // -0.76023847E2 is -76.023847 and -7.62345678901d1 is -76.2345678901.
  const std::vector<number_case> numbers = {
      {"job.last", label + "      =  -7.60238475D+01  |\n", energy, -76.0238475},
      {"job.last", label + "      =  -0.76023847E2    |\n", energy, -76.023847},
      {"mp2.out", "                    total        :   -7.62345678901d1  hartree\n", mp2, -76.2345678901},
      {"job.last", "  other text\n" + s2, spin, 0.5},
      {"molecule.out", "     Total MP2   energy:   -7.62D+01\n", dalton, -76.2},
  };
  for (const auto& tc : numbers) {
    write(tc.file, tc.text);
    EXPECT_DOUBLE_EQ(tc.read(), tc.want) << tc.text;
  }

  // Each refused text has a stray character, a word, a blank inside the number, or two numbers
  // where one belongs.
  const std::vector<number_case> refused = {
      {"job.last", "header\n" + label + "      =    -76.0238x      |\n", energy, 0.0},
      {"job.last", label + "      =    abc            |\n", energy, 0.0},
      {"mp2.out", "\n\n                    total        :   -76.23456789 E-1 hartree\n", mp2, 0.0},
      {"job.last", "  other text\n      0.75 0.25            <S*S>\n", spin, 0.0},
      {"molecule.out", "     Total MP2   energy:   -76.2a\n", dalton, 0.0},
  };
  const std::vector<std::string> where = {"file job.last, line 2", "file job.last, line 1", "file mp2.out, line 3",
                                          "file job.last, line 2", "file molecule.out, line 1"};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& tc = refused[i];
    write(tc.file, tc.text);
    // Messages go to standard error inside the death test, where EXPECT_EXIT matches them. The
    // refusal ends that process with code 1.
    const auto read = [&tc] {
      to_stderr();
      tc.read();
    };
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "is not a finite number.*" + where[i]) << tc.text;
  }
}

TEST_F(EnergyReaders, DaltonScfAndMcscf) {
  write("molecule.out",
        "     Final    HF energy:    -76.0100000000\n"
        "     Final MCSCF energy:    -76.0500000000\n"
        "     Final    HF energy:    -76.0200000000\n");
  double e = 0.0;
  CaptureCout out;
  // With calculation number 1 the last of the two HF lines counts, so the result is -76.02 and not
  // -76.01; with 6 the MCSCF line counts.
  get_dalescf(e, "molecule.out", 1);
  EXPECT_DOUBLE_EQ(e, -76.02);  // the last HF line
  get_dalescf(e, "molecule.out", 6);
  EXPECT_DOUBLE_EQ(e, -76.05);
  // A missing file sets the energy to 0, and the captured output names the file.
  get_dalescf(e, "missing.out", 1);
  EXPECT_EQ(e, 0.0);
  EXPECT_NE(out.text().find("'missing.out' failed."), std::string::npos);
}

}  // namespace
}  // namespace qvk::ctltest
