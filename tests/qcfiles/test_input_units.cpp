// Unit declarations of the program inputs as the structure readers take
// them: a declaration the program would honour and QVK would not follow is
// refused with one line that names the file, the line, the word and what to
// write instead (the input left as it was, no backup made); the forms the
// readers follow, and words that only look alike, give the structure the
// program would use; the largest coordinate, in the input's unit, is read
// and the next number above it refused.  One carbon atom on the z axis at
// 1.0 in the unit the input means: 1.0 bohr, or 1.0 Angstrom =
// 1.88972613282355 bohr.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

using qvk::molecule_t;
using qvk::test::to_stderr;

constexpr double ang = 1.88972613282355;  // bohr per Angstrom

struct reader {
  const char* file;
  std::function<void(molecule_t&)> read;
};

const reader gaussian{"gaussian.com", [](molecule_t& m) { qvk::rwgaussmol(m); }};
const reader dalton{"molecule.mol", [](molecule_t& m) { qvk::read_dal_coord(m); }};
const reader adf{"adf.in", [](molecule_t& m) { qvk::rwadfmol(m, "adf.in"); }};
const reader molpro{"molpro.in", [](molecule_t& m) { qvk::rwmolpmol(m); }};

// Gaussian: the route in front of the title and the carbon atom in Angstrom.
std::string com(const std::string& route, const std::string& title = "carbon") {
  return route + "\n\n" + title + "\n\n0 1\nC 0.0 0.0 1.0\n\n";
}

// Dalton: the BASIS form with the counts line (line 5) and titles given.
std::string mol(const std::string& counts, const std::string& title = "carbon") {
  return "BASIS\ncc-pVDZ\n" + title + "\nsecond title line\n" + counts + "\n        6.    1\nC1    0.0 0.0 1.0\n";
}

// ADF: the lines before and after the atoms block, the job script around them.
std::string adfin(const std::string& before, const std::string& after) {
  return "#!/bin/sh\n$ADFBIN/adf << eor\nTitle carbon\n" + before + "Atoms\n  C 0.0 0.0 1.0\nEnd\n" + after +
         "End Input\neor\n";
}

// Molpro: the lines in front of the geometry line and the block's first lines.
std::string molp(const std::string& before, const std::string& head = "1\ncarbon") {
  return "***,carbon\n" + before + "geometry={\n" + head + "\nC1, 0.0, 0.0, 1.0\n}\nhf\nforces\n";
}

class InputUnits : public qvk::test::InTempDir {};
using InputUnitsDeathTest = InputUnits;

TEST_F(InputUnitsDeathTest, DeclarationsTheReadersDoNotFollowAreRefused) {
  struct refused {
    const char* what;
    const reader& prog;
    std::string text;
    const char* message;  // a pattern of the one line
  };
  const refused cases[] = {
      {"Gaussian Units=Bohr", gaussian, com("#p hf/sto-3g Force Units=Bohr"),
       "gaussian.com, line 1: QVK reads the atoms in Angstrom and does not follow \"Units=Bohr\": write them in "
       "Angstrom and remove \"Units=Bohr\" from the route"},
      {"Gaussian Units=AU", gaussian, com("#p hf/sto-3g Force Units=AU"), "gaussian.com, line 1: .*\"Units=AU\""},
      {"Gaussian Units(Bohr)", gaussian, com("#p hf/sto-3g Force Units(Bohr)"),
       "gaussian.com, line 1: .*\"Units\\(Bohr\\)\""},
      {"Gaussian units=(au)", gaussian, com("#p hf/sto-3g force units=(au)"),
       "gaussian.com, line 1: .*\"units=\\(au\\)\""},
      {"Gaussian upper case", gaussian, com("#P HF/STO-3G FORCE UNITS=BOHR"), "gaussian.com, line 1: .*\"UNITS=BOHR\""},
      {"Gaussian with the angle unit", gaussian, com("#p hf/sto-3g Force Units=(Rad,Bohr)"),
       "gaussian.com, line 1: .*\"Units=\\(Rad,Bohr\\)\""},
      {"Gaussian on a continuation line", gaussian, com("%chk=c.chk\n#p hf/sto-3g Force\n scf=tight Units=Bohr"),
       "gaussian.com, line 3: .*\"Units=Bohr\""},
      {"Gaussian on a continuation line opened by #", gaussian, com("#p hf/sto-3g Force\n#units=au"),
       "gaussian.com, line 2: .*\"units=au\""},
      {"Gaussian options going on to the next line", gaussian, com("#p hf/sto-3g Force Units=(Rad,\n Bohr)"),
       "gaussian.com, line 1: .*\"Units=\\(Rad, Bohr\\)\""},
      {"Gaussian after a Units=Ang", gaussian, com("#p hf/sto-3g Force Units=Ang\n Units=Bohr"),
       "gaussian.com, line 2: .*\"Units=Bohr\""},
      {"Dalton Angstrom on the counts line", dalton, mol("    1  0 0            Angstrom"),
       "molecule.mol, line 5: QVK reads the atoms in bohr and does not follow \"Angstrom\" on the counts line: write "
       "them in bohr and remove \"Angstrom\""},
      {"Dalton ANGSTROM", dalton, mol("    1  0 0 ANGSTROM"), "molecule.mol, line 5: .*\"ANGSTROM\""},
      {"ADF length Bohr after the atoms block", adf, adfin("", "Units\n  length Bohr\nEnd\n"),
       "adf.in, line 8: QVK follows \"length Bohr\" only in front of the Atoms block: move the Units block before "
       "the Atoms block"},
      {"ADF lower case after the atoms block", adf, adfin("Basis\n Type DZ\nEnd\n", "units\n length bohr\nend\n"),
       "adf.in, line 11: .*\"length bohr\""},
      {"Molpro bohr in front of the geometry", molpro, molp("bohr\n"),
       "molpro.in, line 2: QVK reads the geometry in Angstrom and does not follow \"bohr\": write the atoms in "
       "Angstrom and remove \"bohr\""},
      {"Molpro BOHR among other statements", molpro, molp("memory,8,m; BOHR\n"), "molpro.in, line 2: .*\"BOHR\""},
      {"Molpro bohr on the geometry line", molpro, "bohr; geometry={\n1\nc\nC1, 0.0, 0.0, 1.0\n}\n",
       "molpro.in, line 1: .*\"bohr\""},
      {"Molpro bohr after angstrom", molpro, molp("angstrom\nbohr\n"), "molpro.in, line 3: .*\"bohr\""},
      {"Molpro bohr inside the block", molpro, molp("", "bohr\n1\ncarbon"),
       "molpro.in, line 3: \"bohr\" stands where QVK reads the number of atoms: remove it; the line after the "
       "geometry line holds the count, and the atoms are in Angstrom"},
      {"Molpro angstrom inside the block", molpro, molp("", "Angstrom;\n1\ncarbon"),
       "molpro.in, line 3: \"Angstrom\" stands where QVK reads the number of atoms"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.prog.file, c.text);
    molecule_t m;
    EXPECT_EXIT((to_stderr(), c.prog.read(m)), ::testing::ExitedWithCode(1), c.message);
    EXPECT_EQ(slurp(c.prog.file), c.text) << "the input is left as it was";
    EXPECT_FALSE(std::filesystem::exists(std::string(c.prog.file) + ".bak")) << "a refused input gets no backup";
  }
}

TEST_F(InputUnits, FormsTheReadersFollowAndWordsThatOnlyLookAlike) {
  struct taken {
    const char* what;
    const reader& prog;
    std::string text;
    double z;  // of the carbon atom [bohr]
  };
  const taken cases[] = {
      {"Gaussian without Units", gaussian, com("#p hf/sto-3g Force"), ang},
      {"Gaussian Units=Ang", gaussian, com("#p hf/sto-3g Force Units=Ang"), ang},
      {"Gaussian units=(ang,rad)", gaussian, com("#p hf/sto-3g Force units=(ang,rad)"), ang},
      {"Gaussian Units=Bohr in the title", gaussian, com("#p hf/sto-3g Force", "Units=Bohr as a test"), ang},
      {"Gaussian Units=Bohr in a comment", gaussian, com("#p hf/sto-3g Force ! Units=Bohr later"), ang},
      {"Gaussian Units=Bohr in a Link 0 line", gaussian, com("%chk=Units=Bohr\n#p hf/sto-3g Force"), ang},
      {"Dalton counts line without a unit", dalton, mol("    1  0 0"), 1.0},
      {"Dalton Angstrom only in a title", dalton, mol("    1  0 0", "no Angstrom here: bohr"), 1.0},
      {"ADF without Units", adf, adfin("", ""), ang},
      {"ADF length Bohr in front of the atoms block", adf, adfin("Units\n  length Bohr\nEnd\n", ""), 1.0},
      {"ADF length bohr in any letter case", adf, adfin("UNITS\n  LENGTH BoHr\nEND\n", ""), 1.0},
      {"ADF length Angstrom after the atoms block", adf, adfin("", "Units\n  length Angstrom\nEnd\n"), ang},
      {"ADF bohr after End Input", adf, adfin("", "") + "echo bohr\n", ang},
      {"ADF title with bohr after the atoms block", adf, adfin("", "Title bohr radius check\n"), ang},
      {"Molpro without a unit", molpro, molp(""), ang},
      {"Molpro angstrom in front of the geometry", molpro, molp("angstrom\n"), ang},
      {"Molpro bohr then ANGSTROM", molpro, molp("bohr\nANGSTROM\n"), ang},
      {"Molpro bohr in the title line", molpro, molp("", "1\nbohr"), ang},
      {"Molpro bohr in the job title", molpro, "***,in bohr\n" + molp(""), ang},
  };
  for (const taken& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(std::string(c.prog.file) + ".bak");
    write(c.prog.file, c.text);
    molecule_t m;
    c.prog.read(m);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].symbol, "C");
    EXPECT_NEAR(m[0].cartcoord[2], c.z, 1e-12);
  }
}

// The largest coordinate, 10000 in the unit the input means, exactly: the
// carbon atom at +-10000 bohr (coord, molecule.mol) or Angstrom (the
// others) is read; the next number above it, 10000.000000000002, is
// refused by every reader with the file, the line and the value.
TEST_F(InputUnitsDeathTest, ACoordinateOfExactly10000IsReadAndTheNextNumberAboveRefused) {
  const reader turbomole{"coord", [](molecule_t& m) { qvk::read_tm_coord("coord", m); }};
  struct input {
    const reader& prog;
    std::string text;    // the carbon atom at z = 1.0
    std::string z;       // how its z stands there
    double unit;         // bohr per unit of the input
    const char* line;    // of the atom
  };
  const input inputs[] = {
      {turbomole, "$coord\n    0.0 0.0 1.0 c\n$end\n", "1.0", 1.0, "2"},
      {gaussian, com("#p hf/sto-3g Force"), "1.0", ang, "6"},
      {dalton, mol("    1  0 0"), "1.0", 1.0, "7"},
      {adf, adfin("", ""), "1.0", ang, "5"},
      {molpro, molp(""), "1.0", ang, "5"},
  };
  for (const input& in : inputs) {
    SCOPED_TRACE(in.prog.file);
    const std::size_t at = in.text.rfind(in.z);
    for (const char* z : {"10000", "-10000.0", "1.0e4"}) {
      SCOPED_TRACE(z);
      std::filesystem::remove(std::string(in.prog.file) + ".bak");
      write(in.prog.file, std::string(in.text).replace(at, in.z.size(), z));
      molecule_t m;
      in.prog.read(m);
      ASSERT_EQ(m.size(), 1u);
      EXPECT_NEAR(m[0].cartcoord[2], (z[0] == '-' ? -1.0e4 : 1.0e4) * in.unit, 1e-8);
    }
    std::filesystem::remove(std::string(in.prog.file) + ".bak");
    write(in.prog.file, std::string(in.text).replace(at, in.z.size(), "10000.000000000002"));
    molecule_t m;
    EXPECT_EXIT((to_stderr(), in.prog.read(m)), ::testing::ExitedWithCode(1),
                std::regex_replace(std::string(in.prog.file) + ", line " + in.line +
                                       ": the coordinate 10000.000000000002 lies far outside any molecule",
                                   std::regex("\\."), "\\."));
  }
}

}  // namespace
