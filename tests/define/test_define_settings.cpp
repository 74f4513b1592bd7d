// The settings menus inside whole qvkdefine runs: what a user types in the
// menus reaches qvk_control (and the Dalton input), and the chain's rules
// hold: optical activity is refused while Raman is on and moves a symmetric
// molecule to C1; the end of the input at the functional prompt ends the run.
#include <gtest/gtest.h>

#include <string>

#include "define_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;

class Settings : public ModelDir {};

// Turbomole water: thermochemistry, isotopes and Raman in one run.
TEST_F(Settings, TurbomoleRunCarriesTheMenuSettings) {
  ASSERT_TRUE(write_inputs(dir_, "tm"));
  // control file, program; main menu: the, iso; leave; intensities only; Raman; output options
  const std::string answers =
      "\n\nthe\nt 300 K\nt abc\np 1 bar\n\niso\n2\n2\n\n\n\nraman on\nwl 514.5\np\n\n\n";
  const define_result r = run_define(dir_, answers + empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  Current settings:  t=300.0 k    p=    1.0000 bar\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\n  abc is not a number! Try again!\n\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n  Calcultion will be evaluated in c1  symmetry\n  due to isotope settings.\n"), std::string::npos);
  EXPECT_NE(r.out.find("    wavelength(1) =     514.5000000000 nm ; angular frequency =       0.0885585084 a.u.\n"),
            std::string::npos);
  const std::string qc = slurp(dir_ / "qvk_control");
  for (const char* line : {"$temp        300.00", "$press    100000.00", "$changemass     2      2.0141017780000001",
                           "$ramanew          1", "         0.08855851", "$dynfreq       0.08855851", "$symmetry c2v"})
    EXPECT_TRUE(has_line(qc, line)) << line << "\n" << qc;
  EXPECT_EQ(count_of(qc, "$changemass"), 1);
  // The Turbomole control file of the single points asks for the polarizability at that frequency.
  EXPECT_NE(slurp(dir_ / "control").find("$scfinstab dynpol \n      0.0885585084\n"), std::string::npos)
      << slurp(dir_ / "control");
}

// Dalton: the DFT functional asked for until a listed one is typed; the
// input of the single points names it.
TEST_F(Settings, DaltonDensityFunctional) {
  ASSERT_TRUE(write_inputs(dir_, "dalton"));
  // control file, program, Dalton files; Dalton options: dft, an empty line, b3lyp, leave
  const define_result r = run_define(dir_, "\n\n\ndft\n\nb3lyp\n\n" + empty_answers());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "    Please provide the name of the functional: \n"), 2);
  EXPECT_EQ(count_of(r.out, "    THIS FUNCTIONAL IS NOT AVAILABLE !!! \n"), 1);
  EXPECT_TRUE(has_line(slurp(dir_ / "qvk_control"), "$calcno          9")) << slurp(dir_ / "qvk_control");
  const std::string dal = slurp(dir_ / "molecule.dal");
  EXPECT_NE(dal.find("B3LYP"), std::string::npos) << dal;
}

TEST_F(Settings, EndOfInputAtTheFunctionalPrompt) {
  ASSERT_TRUE(write_inputs(dir_, "dalton"));
  const define_result r = run_define(dir_, "\n\n\ndft\nxc\n");
  EXPECT_EQ(r.status, 1) << r.out;
  const auto prompt = r.out.rfind("    Please provide the name of the functional: ");
  const auto end = r.out.find("End of input while waiting for an answer on standard input");
  EXPECT_TRUE(prompt != std::string::npos && end != std::string::npos && prompt < end) << r.out;
  EXPECT_EQ(count_of(r.out, "Please provide the name of the functional"), 2) << "no loop after the end";
  EXPECT_FALSE(fs::exists(dir_ / "qvk_control"));
}

// Optical activity (Dalton HF water, c2v): refused while Raman is on; on
// with Raman off, it moves the molecule to C1.
TEST_F(Settings, OpticalActivityAgainstRamanAndSymmetry) {
  struct vroa_case {
    const char* name;
    std::string menus;  // intensities only, Raman, optical activity, output options
    std::vector<std::string> shown, lines;
    bool c1;
  };
  const std::vector<vroa_case> cases = {
      {"with Raman on", "\nraman on\n\nvroa on\n\n\n",
       {"Switch raman off before you switch vroa on!", "Till then, VROA is switched off!"},
       {"$ramanew          1", "$symmetry c2v"},
       false},
      {"Raman off", "\n\nvroa on\nwl 514.5\n\n\n",
       {"NOTE: C1 symmetry is used for VROA!", "Symmetry is changed to C1 for VROA !"},
       {"$vroaew          1", "         0.08855851", "$dynfreq       0.08855851", "$symmetry c1 ", "$maxsym off",
        "$print_vroa on"},
       true},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(k++);
    ASSERT_TRUE(write_inputs(d, "dalton"));
    write(d / "defaults", "$qvk_control\n$symmetry c2v\n$maxsym on\n$end\n");
    // control file, program, Dalton files, Dalton options, main menu, then the chain
    const define_result r = run_define(d, "defaults\n\n\n\n\n" + c.menus + empty_answers());
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& s : c.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    const std::string qc = slurp(d / "qvk_control");
    for (const auto& l : c.lines) EXPECT_TRUE(has_line(qc, l)) << l << "\n" << qc;
    EXPECT_EQ(qc.find("$vroaew") != std::string::npos, c.c1) << "the file has one intensity count";
    EXPECT_EQ(r.out.find("MIRACLE"), std::string::npos);
  }
}

}  // namespace
