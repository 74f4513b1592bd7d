// Damaged copies of valid generated cases: a restart file cut inside its
// last value at several byte offsets, a line with a value removed in the
// middle of a block, NaN, Infinity and overflowing values in every kind of
// block and in the step lengths, values without their decimal point, counts
// far out of range, zero masses and steps, a 300,000-digit number, a missing
// named restart file, damaged coordinates, letters and gaps in the normal
// modes of qvk_control.  Each
// run must end with exit status 1 and a message that names the file (and
// the line where there is one), with no sanitizer report and no input file
// changed; the undamaged cases still give their spectra.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

// The generated cases the damage starts from.
const char* plain = R"({"molecule": "water"})";
const char* raman = R"({"molecule": "water", "ramanew": 1, "dynfreq": [0.0856]})";
const char* optical = R"({"molecule": "water", "symmetry": "c1", "vroaew": 1, "dynfreq": [0.0856]})";
const char* modes = R"({"molecule": "water", "modes": "all"})";  // intensities only, the $nummodes block at line 46

void rewrite_lines(const fs::path& file, const std::function<void(std::vector<std::string>&)>& change) {
  auto lines = lines_of(slurp(file));
  change(lines);
  test::write_lines(file, lines);
}

// The first value line after the first block header that contains `head`:
// its first (4d20.10) field becomes `value`, right-aligned in 20 columns.
std::function<void(const fs::path&)> value_in_block(std::string head, std::string value) {
  return [head, value](const fs::path& d) {
    rewrite_lines(d / "restart", [&](std::vector<std::string>& lines) {
      for (std::size_t i = 6; i + 1 < lines.size(); ++i)
        if (lines[i].find(head) != std::string::npos) {
          std::string v = value;
          v.insert(0, 20 - v.size(), ' ');
          lines[i + 1].replace(0, 20, v);
          return;
        }
      ADD_FAILURE() << "no block " << head;
    });
  };
}

// The restart file without its last `n` bytes (the final line end first).
std::function<void(const fs::path&)> cut_end(std::size_t n) {
  return [n](const fs::path& d) {
    std::string text = slurp(d / "restart");
    ASSERT_GT(text.size(), n);
    text.resize(text.size() - n);
    write(d / "restart", text);
  };
}

// Word `word` (from 0) of line `offset` after the $nummodes line of
// qvk_control becomes `text` ("" removes it).
std::function<void(const fs::path&)> mode_word(std::size_t offset, std::size_t word, std::string text) {
  return [offset, word, text](const fs::path& d) {
    rewrite_lines(d / "qvk_control", [&](std::vector<std::string>& lines) {
      for (std::size_t i = 0; i + offset < lines.size(); ++i)
        if (lines[i].rfind("$nummodes", 0) == 0) {
          std::istringstream in(lines[i + offset]);
          std::vector<std::string> w;
          for (std::string t; in >> t;) w.push_back(t);
          ASSERT_LT(word, w.size());
          w[word] = text;
          std::string line;
          for (const auto& t : w) line += " " + t;
          lines[i + offset] = line;
          return;
        }
      ADD_FAILURE() << "no $nummodes block";
    });
  };
}

std::function<void(const fs::path&)> control_key(std::string key, std::string line) {
  return [key, line](const fs::path& d) { set_key(d / "qvk_control", key, line); };
}

struct damage_case {
  const char* name;
  const char* fixture;
  std::function<void(const fs::path&)> damage;
  const char* message;  // the text of the stop
  const char* where;    // how it names the file (and the line)
};

void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

const std::string digits_300000 = "1" + std::string(299999, '7') + ".5";

const damage_case cases[] = {
    // A copy cut short: inside the exponent, the mantissa, the first digits.
    {"CutBeforeTheLineEnd", plain, cut_end(2), "Error while reading gradients from restart",
     "(file restart, line 75)"},
    {"CutInsideTheExponent", plain, cut_end(4), "Error while reading gradients from restart",
     "(file restart, line 75)"},
    {"CutInsideTheMantissa", plain, cut_end(10), "Error while reading gradients from restart",
     "(file restart, line 75)"},
    {"CutAfterTheSign", plain, cut_end(18), "Error while reading gradients from restart", "(file restart, line 75)"},
    {"CutInsideTheLastDipoles", plain,
     [](const fs::path& d) {
       rewrite_lines(d / "restart", [](std::vector<std::string>& lines) {
         for (std::size_t i = 0; i < lines.size(); ++i)
           if (lines[i].find("gradients atom") != std::string::npos) {
             lines[i - 1].resize(lines[i - 1].size() - 7);
             lines.resize(i);
             return;
           }
       });
     },
     "Error while reading dipole moments from restart", "(file restart, line 30)"},
    // One value of a gradient line removed by hand.
    {"ValueMissingMidBlock", plain,
     [](const fs::path& d) {
       rewrite_lines(d / "restart", [](std::vector<std::string>& lines) {
         for (std::size_t i = 0; i < lines.size(); ++i)
           if (lines[i].find("gradients atom") != std::string::npos) {
             lines[i + 2].erase(20, 20);
             return;
           }
       });
     },
     "Error while reading gradients from restart", "(file restart, line 33)"},
    // Values that are no finite numbers, in every kind of block.
    {"NanDipole", plain, value_in_block("dipoles atom", "NaN"), "Error while reading dipole moments from restart",
     "(file restart, line 14)"},
    {"InfGradient", plain, value_in_block("gradients atom", "-Infinity"), "Error while reading gradients from restart",
     "not a finite number"},
    {"OverflowGradient", plain, value_in_block("gradients atom", "0.9000000000D+310"),
     "Error while reading gradients from restart", "not a finite number"},
    {"NanPolarizability", raman, value_in_block("polarizabilities", "NaN"),
     "Error while reading polarizabilities from restart", "not a finite number"},
    {"InfGTensorLength", optical, value_in_block("G tensors (length", "Inf"),
     "Error while reading G/LAO tensors from restart", "not a finite number"},
    {"OverflowGTensorVelocity", optical, value_in_block("G tensors (veloc", "0.1D+999"),
     "Error while reading G/AO tensors from restart", "not a finite number"},
    {"NanATensor", optical, value_in_block("A tensors", "NaN"), "Error while reading A tensors from restart",
     "not a finite number"},
    // A value that lost its decimal point: implied decimals would read another number.
    {"DipolePointTurnedIntoADigit", plain,
     [](const fs::path& d) {
       rewrite_lines(d / "restart", [](std::vector<std::string>& lines) {
         ASSERT_NE(lines.at(12).find("dipoles atom"), std::string::npos);
         lines[13][lines[13].find('.')] = '7';
       });
     },
     "Error while reading dipole moments from restart", "(file restart, line 14)"},
    {"GradientWithoutItsPoint", plain, value_in_block("gradients atom", "-24D-03"),
     "Error while reading gradients from restart", "value 1 (columns 1-20): a number without its decimal point"},
    {"NanStepInRestart", plain,
     [](const fs::path& d) { rewrite_lines(d / "restart", [](auto& l) { l[3] = "                 NaN"; }); },
     "Error while reading the step length from restart", "(file restart, line 4)"},
    {"HugeCountsInRestart", plain,
     [](const fs::path& d) {
       rewrite_lines(d / "restart", [](auto& l) { l[2] = "  400    1    1    0 2997    6    0"; });
     },
     "Error while reading the step flags from restart", "the file ends inside the flag section"},
    // qvk_control.
    {"NanStep", plain, control_key("$cstep", "$cstep      NaN"), "Invalid value of $cstep",
     "(file qvk_control, line 6)"},
    {"ZeroStep", plain, control_key("$cstep", "$cstep      0.0"), "the step length must be above 0 bohr",
     "(file qvk_control, line 6)"},
    {"StepOf300000Digits", plain, control_key("$cstep", "$cstep " + digits_300000), "Invalid value of $cstep",
     "(file qvk_control, line 6)"},
    {"HugeNumderiv", plain, control_key("$numderiv", "$numderiv 1073741824"), "Invalid value of $numderiv",
     "(file qvk_control, line 7)"},
    {"HugeNpoint", plain, control_key("$npoint", "$npoint 2147483647"), "Invalid value of $npoint",
     "file qvk_control, line"},
    {"ZeroMass", plain, control_key("$changemass", "$changemass  2 0.0"), "the mass must be above 0 amu",
     "file qvk_control, line"},
    {"NanMass", plain, control_key("$changemass", "$changemass  2 nan"), "the mass is not a finite number",
     "file qvk_control, line"},
    // Temperatures and pressures outside the range QVK takes (within it every
    // value of the thermochemistry block is finite and the block shows the
    // setting): refused naming the key and the range.
    {"ZeroTemperature", plain, control_key("$temp", "$temp          0.0"),
     "the temperature must lie between 0.01 K and 1E+11 K", "file qvk_control, line"},
    {"TemperatureBelowTheRange", plain, control_key("$temp", "$temp    0.001"),
     "the temperature must lie between 0.01 K and 1E+11 K", "file qvk_control, line"},
    {"TemperatureOf1e30", plain, control_key("$temp", "$temp    1e30"), "Invalid value of $temp:",
     "file qvk_control, line"},
    {"TemperatureOf1e300", plain, control_key("$temp", "$temp    1.0D+300"),
     "the temperature must lie between 0.01 K and 1E+11 K", "file qvk_control, line"},
    {"PressureOf1eMinus300", plain, control_key("$press", "$press   1e-300"),
     "the pressure must lie between 0.01 Pa and 1E+11 Pa", "file qvk_control, line"},
    {"PressureAboveTheRange", plain, control_key("$press", "$press   2E11"), "Invalid value of $press:",
     "file qvk_control, line"},
    {"NegativePressure", plain, control_key("$press", "$press   -101325.0"),
     "the pressure must lie between 0.01 Pa and 1E+11 Pa", "file qvk_control, line"},
    // Settings that scale printed values: out of their range they are
    // refused where they are read (1e308 printed Infinity before).
    {"ScaleFactorOf1e308", plain, control_key("$freqscale", "$freqscale 1e308"),
     "the scale factor must lie between 0.01 and 2", "file qvk_control, line"},
    {"ScaleFactorBelowTheRange", plain, control_key("$freqscale", "$freqscale 0.001"),
     "the scale factor must lie between 0.01 and 2", "file qvk_control, line"},
    {"ScaleFactorJustAboveTheRange", plain, control_key("$freqscale", "$freqscale 2.00001"),
     "the scale factor must lie between 0.01 and 2", "file qvk_control, line"},
    {"SpinOf1e308", plain, control_key("$total spin", "$total spin 1e308"),
     "the total spin must lie between 0 and 1E+8", "file qvk_control, line"},
    {"SpinOf1e300", plain, control_key("$total spin", "$total spin   1.0D+300"),
     "the total spin must lie between 0 and 1E+8", "file qvk_control, line"},
    {"XmolScaleOf1e308", plain, control_key("$xmolsc1", "$xmolsc1 1e308"),
     "the scale factor of the xmol file must lie between -1000 and 1000", "file qvk_control, line"},
    // Integer keys are read whole: never as the digits they end with.
    {"PointCountInHex", plain, control_key("$npoint", "$npoint  0x10"), "\"0x10\" is not a whole number",
     "file qvk_control, line"},
    {"PointCountWithExponent", plain, control_key("$npoint", "$npoint  1e3"), "\"1e3\" is not a whole number",
     "file qvk_control, line"},
    {"StepsWithALetter", plain, control_key("$numderiv", "$numderiv    1x"), "Invalid value of $numderiv:",
     "file qvk_control, line"},
    {"ProgramOf1e308", plain, control_key("$progno", "$progno 1e308"), "\"1e308\" is not a whole number",
     "file qvk_control, line"},
    {"InfLaserFrequency", raman, control_key("$dynfreq", "$dynfreq       Inf"), "Invalid value of $dynfreq",
     "file qvk_control, line"},
    {"MissingNamedRestart", plain, control_key("$restart", "$restart =nosuchfile"), "Restart file does not exist.",
     "(file nosuchfile)"},
    // The normal modes of an intensities-only run: a word that is no finite
    // number is never read as 0 (a wavenumber of 0.00 cm-1 and intensities
    // of a wrong mode).
    {"LettersForAWavenumber", modes, mode_word(1, 0, "abcde"), "Invalid value of $nummodes:",
     "(file qvk_control, line 47)"},
    {"LettersInAComponent", modes, mode_word(2, 1, "0.3x"), "\"0.3x\" is not a finite number",
     "(file qvk_control, line 48)"},
    {"NanWavenumber", modes, mode_word(4, 0, "NaN"), "Invalid value of $nummodes:", "(file qvk_control, line 50)"},
    {"ComponentMissing", modes, mode_word(6, 2, ""), "the line holds fewer numbers than a mode line has",
     "(file qvk_control, line 52)"},
    {"ModeCountNoNumber", modes, control_key("$nummodes", "$nummodes   three"),
     "the count of normal modes is no whole number", "(file qvk_control, line 46)"},
    // Real keys that are no numbers, and a key that decides the calculation
    // deleted or damaged (a NUL byte inside it): refused, never read as 0 or
    // as a default.
    {"TemperatureNoNumber", plain, control_key("$temp", "$temp    abc"), "\"abc\" is not a number",
     "file qvk_control, line"},
    {"TemperatureTrailingLetter", plain, control_key("$temp", "$temp    298.15x"), "\"298.15x\" is not a number",
     "file qvk_control, line"},
    {"ScaleFactorTwoWords", plain, control_key("$freqscale", "$freqscale 0.98 1"), "Invalid value of $freqscale",
     "file qvk_control, line"},
    {"SymmetryKeyMissing", plain,
     [](const fs::path& d) {
       rewrite_lines(d / "qvk_control", [](std::vector<std::string>& lines) {
         std::erase_if(lines, [](const std::string& l) { return l.rfind("$symmetry", 0) == 0; });
       });
     },
     "The key $symmetry is missing or unreadable", "(file qvk_control)"},
    {"SymmetryKeyWithNul", plain,
     control_key("$symmetry", std::string("$symme") + '\0' + "try c2v"), "The key $symmetry is missing or unreadable",
     "(file qvk_control)"},
    // The structure.
    {"HugeCoordinate", plain,
     [](const fs::path& d) { rewrite_lines(d / "coord", [](auto& l) { l[2].replace(0, 18, "              1e20"); }); },
     "coord, line 3: the coordinate 1e+20 lies far outside any molecule", "coord, line 3"},
    {"NanCoordinate", plain,
     [](const fs::path& d) { rewrite_lines(d / "coord", [](auto& l) { l[2].replace(0, 18, "               NaN"); }); },
     "Cannot read three coordinates and an element symbol", "(file coord, line 3)"},
};

// Contents of the input files, to see that nothing was changed.
std::map<std::string, std::string> inputs(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = slurp(e.path());
  return m;
}

class QvkDamagedInput : public QvkDir, public ::testing::WithParamInterface<damage_case> {};

TEST_P(QvkDamagedInput, StopsWithAMessageNamingTheFile) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  ASSERT_TRUE(make_fixture(dir_, c.fixture));
  c.damage(dir_);
  if (HasFatalFailure()) return;
  const auto before = inputs(dir_);
  const run_result r = run_qvk(dir_);
  const std::string all = r.out + r.err + r.report;
  EXPECT_EQ(r.status, 1) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  EXPECT_NE(all.find(c.message), std::string::npos) << "looked for: " << c.message << "\nin:\n" << all;
  EXPECT_NE(all.find(c.where), std::string::npos) << "looked for: " << c.where << "\nin:\n" << all;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  expect_one_line_on_standard_error(r.err);
  EXPECT_EQ(r.report.find("time used in qvk"), std::string::npos);
  // A stop whose box stands only in qvk.out gives its reason on standard
  // error too, and says where the box is.
  if (r.out.find(c.message) == std::string::npos) {
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" (see qvk.out)\n"), std::string::npos) << r.err;
  }
  auto after = inputs(dir_);
  for (const char* made : {"qvk.out", "qvk.stdout", "qvk.stderr", ".qvkdc.lock"}) after.erase(made);
  for (const auto& [name, text] : after) {
    ASSERT_TRUE(before.count(name)) << "qvk made " << name;
    EXPECT_TRUE(before.at(name) == text) << name << " was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, QvkDamagedInput, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A water c2v run whose qvk_control lost its $symmetry line: one line on
// standard error that names the key, exit status 1, the restart file as it
// was (no reopened coordinate written back).
TEST_F(QvkDir, MissingSymmetryKeyIsOneStandardErrorLine) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, plain));
  rewrite_lines(dir_ / "qvk_control", [](std::vector<std::string>& lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("$symmetry", 0) == 0; });
  });
  const std::string restart = slurp(dir_ / "restart");
  const run_result r = run_qvk(dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " qvk: The key $symmetry is missing or unreadable (file qvk_control)\n");
  EXPECT_EQ(slurp(dir_ / "restart"), restart);
}

// The scale factor in every form a chemist writes it: each scales the
// model's wavenumbers (numpy's, in reference.txt) by 0.98.
TEST_F(QvkDir, ScaleFactorWithAnExponentScalesByItsValue) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, plain));
  const auto ref = read_numbers(dir_ / "reference.txt");
  for (const char* line : {"$freqscale 9.8e-1", "$freqscale 98.0D-02", "$freqscale    0.98d0"}) {
    SCOPED_TRACE(line);
    set_key(dir_ / "qvk_control", "$freqscale", line);
    const run_result r = run_qvk(dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto printed = mode_table_wavenumbers(r.report);
    ASSERT_EQ(printed.size(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(printed[k], 0.98 * ref[k], 0.01) << "mode " << k + 1;
  }
}

// The cases the damage starts from are whole: each gives its spectrum.
class QvkUndamagedInput : public QvkDir, public ::testing::WithParamInterface<const char*> {};

TEST_P(QvkUndamagedInput, GivesTheModelsWavenumbers) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, GetParam()));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_reference_eigvals(dir_, r.report);
}

INSTANTIATE_TEST_SUITE_P(Table, QvkUndamagedInput, ::testing::Values(plain, raman),
                         [](const auto& info) { return info.index == 0 ? std::string("Plain") : std::string("Raman"); });

}  // namespace
}  // namespace qvk::runtest
