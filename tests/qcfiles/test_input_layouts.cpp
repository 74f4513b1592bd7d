// Layout rules of the Gaussian, Molpro and ADF inputs as the structure
// readers see them, the NoSymm rewrite of gaussian.com, and the regrouping
// of atoms by element.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"

namespace {

using qvk::molecule_t;
using qvk::test::to_stderr;

// The readers store Cartesian coordinates in bohr, so a coordinate written in Angstrom is expected
// back multiplied by this factor; for example, 2.5 Angstrom is expected as 4.724315332058875 bohr.
constexpr double ang = 1.88972613282355;  // bohr per Angstrom

// Appends each symbol followed by one blank, so water gives "O H H " and an empty molecule gives
// "". This is why every expected string below ends in a blank.
std::string symbols(const molecule_t& mol) {
  std::string s;
  for (const auto& a : mol) s += a.symbol + " ";
  return s;
}

// Each test gets a fresh directory, so inputs written by one test never reach another. The alias
// only adds the DeathTest suffix, which gtest uses to run these suites before the others.
class InputLayouts : public qvk::test::InTempDir {};
using InputLayoutsDeathTest = InputLayouts;

// Each case is written to gaussian.com and read back. The case checks the symbols in order and the
// z of the last atom. For example, "Si17 0 0 -3.25" gives "SI" from its first two characters and z
// = -3.25 * ang bohr.
TEST_F(InputLayouts, GaussianHeaderAndAtomSection) {
  struct layout {
    const char* what;
    const char* text;
    const char* symbols;
    double z_last;  // z of the last atom [Angstrom]
  };
  const layout cases[] = {
      {"route sign in column 10", "         #p hf\n\ntitle\n\n0 1\nO 0 0 0\nH 0 0 1.0\n\n", "O H ", 1.0},
      {"blank line before the route", "\n#p hf\n\ntitle\n\n0 1\nO 0 0 0\nH 0 0 1.0\n", "O H ", 1.0},
      {"link-0 line and two route lines", "%mem=1GB\n#p hf\n# opt\n\ntitle\n\n0 1\nO 0 0 0\n", "O ", 0.0},
      {"commas and lower case", "#p hf\n\nt\n\n0,1\no,0.0,0.0,0.0\ncl,0.0,0.0,2.5\n", "O CL ", 2.5},
      {"only two characters count", "#p hf\n\nt\n\n0 1\nCl2 0 0 0\nSi17 0 0 -3.25\n", "CL SI ", -3.25},
      {"further sections are not read", "#p hf\n\nt\n\n0 1\nO 0 0 0\n\nC 0 0 5\n\n", "O ", 0.0},
  };
  for (const layout& c : cases) {
    SCOPED_TRACE(c.what);
    write("gaussian.com", c.text);
    molecule_t mol;
    qvk::rwgaussmol(mol);
    EXPECT_EQ(symbols(mol), c.symbols);
    // This assertion stops the case before mol.back() is called on an empty molecule.
    ASSERT_FALSE(mol.empty());
    EXPECT_NEAR(mol.back().cartcoord[2], c.z_last * ang, 1e-12);
  }
}

// Each input makes the reader exit with code 1. The exit message must match the regular
// expression, and for the z-matrix case that includes the line number of the first atom line.
TEST_F(InputLayoutsDeathTest, GaussianInputsThatCannotBeRead) {
  struct bad {
    const char* what;
    const char* text;
    const char* message;
  };
  const bad cases[] = {
      // A "#" in column 11 is no route sign: the line counts as blank, the title
      // is taken for the charge line and the blank line after it ends the atoms.
      {"route sign in column 11", "%chk=x\n#p hf\n          #p opt\n\ntitle\n\n0 1\nO 0 0 0\n", "No atoms found"},
      {"z-matrix", "#p hf\n\nt\n\n0 1\nO\nH 1 0.96\n\n", "three coordinates.*line 6"},
      {"charge line directly followed by a blank line", "#p hf\n\nt\n\n0 1\n\nO 0 0 0\n", "No atoms found"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    write("gaussian.com", c.text);
    molecule_t mol;
    // The comma expression runs to_stderr() inside the child process first, so the reader's
    // message lands where EXPECT_EXIT looks for it.
    EXPECT_EXIT((to_stderr(), qvk::rwgaussmol(mol)), ::testing::ExitedWithCode(1), c.message);
  }
}

// The first read creates gaussian.com.bak. The second read only reports that the backup exists and
// does not replace it. It still reads the rewritten gaussian.com, which is why the second read
// returns N.
TEST_F(InputLayouts, GaussianReaderMakesTheBackupOnceAndReadsTheInput) {
  fixture("water.gaussian.com", "gaussian.com");
  molecule_t mol;
  qvk::read_gauss_coord(mol);
  EXPECT_TRUE(std::filesystem::exists("gaussian.com.bak"));
  write("gaussian.com", "#p hf\n\nt\n\n0 1\nN 0 0 0\n");  // the input itself is read, not the copy
  // Capture starts here, so only the second read's output is searched for the backup notice.
  qvk::test::CaptureCout out;
  qvk::read_gauss_coord(mol);
  EXPECT_EQ(symbols(mol), "N ");
  EXPECT_NE(out.text().find("** bfile: gaussian.com.bak already exists"), std::string::npos);
}

// The printed text is compared whole. Only the case whose first block has a blank count line
// prints anything; that block is skipped and the next geometry block is read instead.
TEST_F(InputLayouts, MolproGeometryBlocks) {
  struct layout {
    const char* what;
    const char* text;
    const char* symbols;
    const char* printed;
  };
  const layout cases[] = {
      {"labels lose trailing digits, blanks around commas",
       "geometry={\n3\nt\n  H1, 0 ,0,0\nCl3,0,0,1\nh , 0 ,0 , 2\n}\n", "H CL H ", ""},
      {"the title is skipped even when blank", "geometry={\n1\n\nO,0,0,0\n}\n", "O ", ""},
      {"a later block replaces an earlier one",
       "geometry={\n2\nfirst\nO,0,0,0\nH,0,0,1\n}\nhf\ngeometry={\n1\nsecond\nN,0,0,0\n}\n", "N ", ""},
      {"a blank count line gives no block",
       "geometry={\n\nO,0,0,0\n}\ngeometry={\n1\nt\nC,0,0,0\n}\n", "C ", " No total number of atoms found\n"},
      {"GEOMETRY in upper case starts nothing", "GEOMETRY={\n1\nt\nO,0,0,0\n}\ngeometry={\n1\nt\nF,0,0,0\n}\n", "F ",
       ""},
      {"a blank line ends the atoms", "geometry={\n1\nt\nO,0,0,0\n\nH,0,0,1\n", "O ", ""},
  };
  for (const layout& c : cases) {
    SCOPED_TRACE(c.what);
    write("molpro.in", c.text);
    molecule_t mol;
    qvk::test::CaptureCout out;
    qvk::rwmolpmol(mol);
    EXPECT_EQ(symbols(mol), c.symbols);
    EXPECT_EQ(out.text(), c.printed);
  }
  // One atom line covers several cases at once: blanks around commas, a Fortran d exponent, an E
  // exponent and a trailing ! comment. The values 0.5, -1.25 and 0.3 Angstrom must come back
  // converted to bohr.
  write("molpro.in", "geometry={\n1\nt\nO, 0.5 ,-1.25d0, 3E-1 ! comment\n}\n");
  molecule_t mol;
  qvk::rwmolpmol(mol);
  ASSERT_EQ(mol.size(), 1u);
  EXPECT_NEAR(mol[0].cartcoord[0], 0.5 * ang, 1e-12);
  EXPECT_NEAR(mol[0].cartcoord[1], -1.25 * ang, 1e-12);
  EXPECT_NEAR(mol[0].cartcoord[2], 0.3 * ang, 1e-12);
}

TEST_F(InputLayoutsDeathTest, MolproInputsThatCannotBeRead) {
  struct bad {
    const char* what;
    const char* text;
    const char* message;
  };
  const bad cases[] = {
      {"count larger than the atom lines", "geometry={\n3\nt\nO,0,0,0\nH,0,0,1\n}\n",
       "announces 3 atoms but holds 2 atom lines.*line 2"},
      {"count smaller than the atom lines", "geometry={\n1\nt\nO,0,0,0\nH,0,0,1\n}\n", "announces 1 atoms but holds 2"},
      {"count that is no number", "geometry={\nthree\nt\nO,0,0,0\n}\n", "number of atoms.*line 2"},
      {"atom line with two commas", "geometry={\n1\nt\nO,0,0 0\n}\n", "separated by commas.*line 4"},
      {"a closing brace with more text is an atom line", "geometry={\n1\nt\nO,0,0,0\n}x\n",
       "separated by commas.*line 5"},
      {"coordinate that is no number", "geometry={\n1\nt\nO,0,zero,0\n}\n", "three coordinates.*line 4"},
      {"label of digits only", "geometry={\n1\nt\n12,0,0,0\n}\n", "Not a valid element symbol:12"},
      {"digits before a blank stay", "geometry={\n1\nt\nH1 ,0,0,0\n}\n", "Not a valid element symbol:H1"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    write("molpro.in", c.text);
    molecule_t mol;
    EXPECT_EXIT((to_stderr(), qvk::rwmolpmol(mol)), ::testing::ExitedWithCode(1), c.message);
  }
}

// Without a Units block holding "length Bohr" in front of the Atoms block, coordinates are taken
// in Angstrom. In the third case the blank line inside the block is skipped, the indented End
// closes it, and the later atoms block is ignored, giving z = 2.0 * ang.
TEST_F(InputLayouts, AdfUnitsAndAtomsBlock) {
  struct layout {
    const char* what;
    const char* text;
    const char* symbols;
    double z;  // z of the last atom [bohr]
  };
  const layout cases[] = {
      {"bohr line before the block", "Units\n  length Bohr\nEnd\nAtoms\n  C 0.0 0.0 1.0\nEnd\n", "C ", 1.0},
      // A length Bohr line after the block is refused (test_input_units).
      {"Angstrom is never looked for", "Units\n  length Angstrom\nEnd\nATOMS\n  c 0 0 1.0 f=a\nEND\n", "C ", ang},
      {"only whole words count, and only the first block",
       "AtomS\n Atom\nAtoms\n  N 0 0 1.0\n\n  O 0 0 2.0\n         End\natoms\n  F 0 0 0\nend\n", "N O ", 2.0 * ang},
  };
  for (const layout& c : cases) {
    SCOPED_TRACE(c.what);
    // rwadfmol called without a file name reads adf.in.bak here, so each case's text is written
    // there rather than to adf.in.
    write("adf.in.bak", c.text);
    molecule_t mol;
    qvk::rwadfmol(mol);
    EXPECT_EQ(symbols(mol), c.symbols);
    ASSERT_FALSE(mol.empty());
    EXPECT_NEAR(mol.back().cartcoord[2], c.z, 1e-12);
  }
}

// Each message names the line that fails. An unclosed block is reported at its Atoms line. Unlike
// Molpro labels, an ADF label such as C1 keeps its digit and is refused.
TEST_F(InputLayoutsDeathTest, AdfInputsThatCannotBeRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"Atoms\n  C 0.0 0.0 1.0\n", "atoms block is not closed by an End line.*line 1"},
      {"Atoms\n  C 0.0 0.0\nEnd\n", "three coordinates.*line 2"},
      {"Atoms\n  C1 0.0 0.0 1.0\nEnd\n", "Not a valid element symbol:C1.*line 2"},
  };
  for (const auto& [text, message] : cases) {
    write("adf.in.bak", text);
    molecule_t mol;
    EXPECT_EXIT((to_stderr(), qvk::rwadfmol(mol)), ::testing::ExitedWithCode(1), message);
  }
}

// The structure comes from adf.in itself, so a structure written there for
// the single points is the one read back; the backup made by the first read
// keeps the user's original.
TEST_F(InputLayouts, AdfStructureComesFromTheInputAndTheBackupKeepsTheOriginal) {
  fixture("water.adf.in", "adf.in");
  const std::string original = slurp("adf.in");
  molecule_t first, second;
  qvk::read_adf_coord(first);
  EXPECT_EQ(symbols(first), "O H H ");
  write("adf.in", "Atoms\n  N 0 0 0\nEnd\n");  // a rewrite of adf.in for the single points
  qvk::test::CaptureCout out;
  qvk::read_adf_coord(second);
  EXPECT_EQ(symbols(second), "N ");
  EXPECT_NE(out.text().find("** bfile: adf.in.bak already exists"), std::string::npos);
  // The backup still holds the fixture text, so the second read left adf.in.bak as the first read
  // made it.
  EXPECT_EQ(slurp("adf.in.bak"), original);
}

// Going by the expected text: "#p" becomes "#", Symm=Loose and any existing nosymm are dropped,
// NoSymm is appended, and trailing blanks are cut from every line.
TEST_F(InputLayouts, NoSymmRewriteOfTheRouteLine) {
  write("gaussian.com", "#p b3lyp/6-31g* Symm=Loose opt nosymm   \n%chk=x  \n\n0 1\nO 0 0 0\n");
  qvk::check_gauss_nosymm();
  EXPECT_EQ(slurp("gaussian.com"), "# b3lyp/6-31g* opt NoSymm\n%chk=x\n\n0 1\nO 0 0 0\n");
}

// Atoms are grouped by symbol in the order each symbol first appears, and atoms keep their input
// order inside a group. H at 0, 2 and 5 comes first, then O at 1 and 4, then C at 3.
TEST(AtomBlocks, ReorderKeepsFirstAppearanceOrder) {
  molecule_t mol;
  for (const char* s : {"H", "O", "H", "C", "O", "H"}) {
    qvk::atom_rec a;
    a.symbol = s;
    a.cartcoord[0] = static_cast<double>(mol.size());  // remembers the input position
    mol.push_back(a);
  }
  qvk::test::CaptureCout out;
  qvk::reorder_mol_adf(mol);
  EXPECT_EQ(symbols(mol), "H H H O O C ");
  const double order[] = {0, 2, 5, 1, 4, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mol[i].cartcoord[0], order[i]);
  EXPECT_NE(out.text().find("Reordering atoms according to type"), std::string::npos);
}

// Only indices 1 to 6 are regrouped, and lines and symbols move together. "C f" at index 7 lies
// outside the range, so it stays last instead of joining the C group.
TEST(AtomBlocks, MakeAtomBlocksRegroupsOnlyInsideTheRange) {
  std::vector<std::string> lines = {"Atoms", "C a", "H b", "C c", "O d", "H e", "End", "C f"};
  std::vector<std::string> syms = {"", "C", "H", "C", "O", "H", "", "C"};
  qvk::makeatomblocks(lines, syms, 1, 7);
  EXPECT_EQ(lines, (std::vector<std::string>{"Atoms", "C a", "C c", "H b", "H e", "O d", "End", "C f"}));
  EXPECT_EQ(syms, (std::vector<std::string>{"", "C", "C", "H", "H", "O", "", "C"}));
}

}  // namespace
