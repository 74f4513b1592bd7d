// The unit of the atoms of a Gaussian, ADF or Dalton input is decided once
// and taken alike by the preparation (the structure reader of qvkdefine and,
// for ADF, its rewrite of adf.in), the analysis (qvk's reader of the input
// the preparation left) and the steps (a slave's reference structure and
// the displaced input as the program reads it).  Every input holds O at the
// origin and H at z = 1.0 in its own unit: the O-H distance is 1.0 bohr, or
// 1.0 Angstrom = 1.88972613282355 bohr, never the other.  A declaration the
// program would honour and QVK does not follow is refused by each of them
// with the same line, the input left as it was and no backup made.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dc/slave/discoord.h"
#include "dc/slave/step_input.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/support/streams.h"

namespace qvk::test {
namespace {

namespace fs = std::filesystem;

constexpr double ang = 1.88972613282355;  // bohr per Angstrom (the value QVK states)

// Gaussian: the route in front of the title, the atoms in Angstrom unless it says otherwise.
std::string com(const std::string& route, const std::string& title = "hydroxyl") {
  return route + "\n\n" + title + "\n\n0 2\nO 0.0 0.0 0.0\nH 0.0 0.0 1.0\n\n";
}

// ADF: lines 1-3 the job script's head and title, then `before`, the atoms
// block, `after` and settings fine enough that the rewrite asks nothing.
std::string adfin(const std::string& before, const std::string& after = "") {
  return "#!/bin/sh\n$ADFBIN/adf << eor\nTitle hydroxyl\n" + before + "Atoms\n  O 0.0 0.0 0.0\n  H 0.0 0.0 1.0\nEnd\n" +
         after + "Integration 6.0 6.0\nSCF\n converge 1.0e-6 1.0e-6\nEnd\nEnd Input\neor\n";
}

// Dalton: the BASIS form, the counts line on line 5.
std::string mol(const std::string& counts) {
  return "BASIS\ncc-pVDZ\nhydroxyl\nsecond title line\n" + counts +
         "\n        8.    1\nO1    0.0 0.0 0.0\n        1.    1\nH1    0.0 0.0 1.0\n";
}

struct program {
  int progno;
  const char* input;  // in the working directory
  const char* step;   // the step's input the slave writes
  double step_unit;   // bohr per unit of the step's input, as the program reads it
};
const program dalton{2, "molecule.mol", "molecule.mol", 1.0};
const program gaussian{3, "gaussian.com", "force.com", ang};
const program adf{4, "adf.in", "adfslave.in", ang};

struct form {
  const char* what;
  const program& prog;
  std::string text;
  double oh;            // O-H [bohr]; 0 for a refused input
  const char* refusal;  // the refused line from the file name on (a pattern; the slave's Dalton file is .ori)
};

const form forms[] = {
    // Gaussian: Ang and angle units are followed, in every form Gaussian takes them
    {"Gaussian without Units", gaussian, com("#p hf/sto-3g Force"), ang, ""},
    {"Gaussian Units=Ang", gaussian, com("#p hf/sto-3g Force Units=Ang"), ang, ""},
    {"Gaussian Uni=(Angstrom,Rad)", gaussian, com("#p hf/sto-3g Force Uni=(Angstrom,Rad)"), ang, ""},
    {"Gaussian units=deg", gaussian, com("#p hf/sto-3g Force units=deg"), ang, ""},
    {"Gaussian Unit=Angs on a continuation line", gaussian, com("#p hf/sto-3g Force\n Unit=Angs"), ang, ""},
    {"Gaussian Unit=Bohr in the title", gaussian, com("#p hf/sto-3g Force", "Unit=Bohr test"), ang, ""},
    // ... bohr in any form and whatever QVK cannot tell is refused
    {"Gaussian Unit=Bohr", gaussian, com("#p hf/sto-3g Force Unit=Bohr"), 0,
     "gaussian\\.com, line 1: QVK reads the atoms in Angstrom and does not follow \"Unit=Bohr\": write them in "
     "Angstrom and remove \"Unit=Bohr\" from the route"},
    {"Gaussian Units=Boh", gaussian, com("#p hf/sto-3g Force Units=Boh"), 0, "gaussian\\.com, line 1: .*\"Units=Boh\""},
    {"Gaussian Units=(Boh,Rad)", gaussian, com("#p hf/sto-3g Force Units=(Boh,Rad)"), 0,
     "gaussian\\.com, line 1: .*\"Units=\\(Boh,Rad\\)\""},
    {"Gaussian Unit=Bohr on a continuation line", gaussian, com("#p hf/sto-3g Force\n Unit=Bohr"), 0,
     "gaussian\\.com, line 2: .*\"Unit=Bohr\""},
    {"Gaussian Units= ending a line, Bohr on the next", gaussian, com("#p hf/sto-3g Force Units=\n Bohr"), 0,
     "gaussian\\.com, line 1: .*\"Units= Bohr\""},
    {"Gaussian Units= Bohr", gaussian, com("#p hf/sto-3g Force Units= Bohr"), 0,
     "gaussian\\.com, line 1: .*\"Units= Bohr\""},
    {"Gaussian Units=(Rad, and Bohr) on the next line", gaussian, com("#p hf/sto-3g Force Units=(Rad,\n Bohr)"), 0,
     "gaussian\\.com, line 1: .*\"Units=\\(Rad, Bohr\\)\""},
    {"Gaussian Units=A, Ang or AU", gaussian, com("#p hf/sto-3g Force Units=A"), 0,
     "gaussian\\.com, line 1: .*\"Units=A\""},
    {"Gaussian Un=Ang, too short to be sure of", gaussian, com("#p hf/sto-3g Force Un=Ang"), 0,
     "gaussian\\.com, line 1: .*\"Un=Ang\""},
    {"Gaussian Units without a unit", gaussian, com("#p hf/sto-3g Force Units"), 0,
     "gaussian\\.com, line 1: .*\"Units\""},

    // ADF: one Units block, its words parted by blanks, tabs, "," or "="
    {"ADF without Units", adf, adfin(""), ang, ""},
    {"ADF length Bohr", adf, adfin("Units\n  length Bohr\nEnd\n"), 1.0, ""},
    {"ADF length, Bohr", adf, adfin("Units\n  length, Bohr\nEnd\n"), 1.0, ""},
    {"ADF length=Bohr", adf, adfin("Units\n  length=Bohr\nEnd\n"), 1.0, ""},
    {"ADF tabs, letter case, an angle and a comment", adf,
     adfin("units\t\n\tLENGTH\tbohr ! atomic units\n  angle degree\nend\n"), 1.0, ""},
    {"ADF length Angstrom after the atoms", adf, adfin("", "Units\n  length Angstrom\nEnd\n"), ang, ""},
    {"ADF a second word Bohr outside a Units block", adf, adfin("Comment Bohr radius\n"), ang, ""},
    {"ADF length, Bohr after the atoms", adf, adfin("", "Units\n  length, Bohr\nEnd\n"), 0,
     "adf\\.in, line 9: QVK follows \"length, Bohr\" only in front of the Atoms block: move the Units block before "
     "the Atoms block"},
    {"ADF length=Bohr after the atoms", adf, adfin("", "Units\n  length=Bohr\nEnd\n"), 0,
     "adf\\.in, line 9: .*\"length=Bohr\" only in front"},
    {"ADF length<tab>Bohr after the atoms", adf, adfin("", "Units\n  length\tBohr\nEnd\n"), 0,
     "adf\\.in, line 9: .*\"length Bohr\" only in front"},
    {"ADF two Units blocks", adf, adfin("Units\n  length Angstrom\nEnd\nUnits\n  length Bohr\nEnd\n"), 0,
     "adf\\.in, line 7: a second Units block: QVK follows one; join them into the Units block of line 4"},
    {"ADF a length QVK does not know", adf, adfin("Units\n  length au\nEnd\n"), 0,
     "adf\\.in, line 5: QVK does not follow \"length au\" in the Units block: write length Bohr or length Angstrom "
     "there, or remove the line"},
    {"ADF Units with its length on the same line", adf, adfin("Units length=Bohr\nEnd\n"), 0,
     "adf\\.in, line 4: QVK does not follow \"Units length=Bohr\": write Units alone on its line, then length "
     "Bohr, then End"},

    // Dalton: nothing but numbers behind the counts fields
    {"Dalton counts alone", dalton, mol("    2  0 0"), 1.0, ""},
    {"Dalton an integral threshold behind the counts", dalton, mol("    2  0 0          1.00D-15"), 1.0, ""},
    {"Dalton Angs", dalton, mol("    2  0 0 Angs"), 0,
     "molecule\\.mol(\\.ori)?, line 5: QVK reads the atoms in bohr and does not follow \"Angs\" on the counts line: "
     "write them in bohr and remove \"Angs\""},
    {"Dalton A", dalton, mol("    2  0 0          A"), 0,
     "molecule\\.mol(\\.ori)?, line 5: .*\"A\" on the counts line"},
};

class UnitDeclarations : public SlaveTest {
 protected:
  // The structure of the input the preparation or the analysis reads.
  static molecule_t read_input(const program& p) {
    molecule_t m;
    if (p.progno == 2) read_dal_coord(m);
    if (p.progno == 3) read_gauss_coord(m);
    if (p.progno == 4) read_adf_coord(m);
    return m;
  }
  // The rewrite of the preparation (ADF only: the others keep their input).
  static void prepare(const program& p, const molecule_t& m) {
    if (p.progno != 4) return;
    prog_ctrl_rec adf_ctrl;
    init_adf_ctrl(adf_ctrl);
    check_adf_settings(adf_ctrl, m);
  }
  // The slave's copy of the input as its start-up makes it.
  void fetch(const program& p) {
    if (p.progno == 2) fs::copy_file("molecule.mol", "molecule.mol.ori", fs::copy_options::overwrite_existing);
  }
  void reference(const program& p, std::vector<double>& co) {
    int natoms = 2, charge = 0;
    std::vector<int> ilab(2);
    co.assign(6, 0.0);
    dc::read_reference(p.progno, dir_.string(), natoms, co, ilab, charge);
  }
};

// Every real of a step's atom lines (ten or twelve decimals), in file order.
std::vector<double> coordinates(const std::string& text) {
  std::vector<double> v;
  static const std::regex number("-?[0-9]+\\.[0-9]{12}\\b");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod(it->str()));
  return v;
}

TEST_F(UnitDeclarations, FollowedOrRefusedAlikeByPreparationAnalysisAndSteps) {
  for (const form& f : forms) {
    SCOPED_TRACE(f.what);
    for (const char* old : {"molecule.mol.bak", "gaussian.com.bak", "adf.in.bak"}) {
      if (fs::exists(old)) fs::permissions(old, fs::perms::owner_write, fs::perm_options::add);
      fs::remove(old);
    }
    write(f.prog.input, f.text);
    fetch(f.prog);
    if (f.oh == 0.0) {
      EXPECT_EXIT(
          {
            to_stderr();
            read_input(f.prog);
          },
          ::testing::ExitedWithCode(1), f.refusal);
      EXPECT_EQ(slurp(f.prog.input), f.text) << "the input is left as it was";
      EXPECT_FALSE(fs::exists(std::string(f.prog.input) + ".bak")) << "a refused input gets no backup";
      std::vector<double> co;
      EXPECT_EXIT((log_to_stderr(), reference(f.prog, co)), ::testing::ExitedWithCode(1), f.refusal);
      continue;
    }
    CaptureCout quiet;  // the readers' notes on the backups
    const molecule_t prepared = read_input(f.prog);
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_NEAR(prepared[1].cartcoord[2] - prepared[0].cartcoord[2], f.oh, 1e-12) << "preparation";
    prepare(f.prog, prepared);
    const molecule_t analysed = read_input(f.prog);
    ASSERT_EQ(analysed.size(), 2u);
    EXPECT_NEAR(analysed[1].cartcoord[2] - analysed[0].cartcoord[2], f.oh, 1e-12) << "analysis";

    fetch(f.prog);
    std::vector<double> co;
    reference(f.prog, co);
    EXPECT_NEAR(co[5] - co[2], f.oh, 1e-12) << "the slave's reference";
    // Step 11 of a three-point run: H moved along z by +cstep.
    dc::displace_step(11, 2, 0.01, 2, co, nullptr);
    dc::write_step_input(f.prog.progno, dir_.string(), 2, co, std::vector<int>{8, 1}, 0);
    const std::string step = slurp(f.prog.step);
    if (f.prog.progno == 4) {  // ADF reads the step's atoms in Angstrom: no Units block is left
      EXPECT_FALSE(std::regex_search(step, std::regex("(^|\n)[ \t]*[Uu][Nn][Ii][Tt][Ss]"))) << step;
    }
    const std::vector<double> x = coordinates(step);
    ASSERT_EQ(x.size(), 6u) << step;
    EXPECT_NEAR((x[5] - x[2]) * f.prog.step_unit, f.oh + 0.01, 1e-11) << "the step's input\n" << step;
  }
}

}  // namespace
}  // namespace qvk::test
