// The Dalton molecule input as read and rewritten: the three forms and the
// lengths of INTGRL basis blocks, the rewrite layout, the refused inputs,
// the symmetry-generator test, the settings of the job input, and the
// point-group check that writes a re-oriented structure back into
// "molecule.mol" (so the structure read later is that structure).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_pointgroup.h"

namespace {

namespace fs = std::filesystem;
using qvk::molecule_t;
using qvk::test::CaptureCout;
using qvk::test::to_stderr;

// pass writes the text to in.mol and opens a scanner on it. It then runs rwdalmol once in the
// given mode and returns whatever was written to the stream. The charge read is discarded.
// capacity is passed as 2 for the two-atom rewrites here.
class DaltonMolFile : public qvk::test::InTempDir {
 protected:
  // One pass of rwdalmol over `text`; "writ" mode returns the copy.
  static std::string pass(const std::string& text, const char* mode, int& natoms, std::vector<int>& ic,
                          qvk::dmatrix& co, int capacity = 1000) {
    write("in.mol", text);
    qvk::scan_rec scan;
    EXPECT_TRUE(qvk::scan_open(scan, "in.mol"));
    std::ostringstream out;
    int charge = 0;
    qvk::rwdalmol(natoms, ic, co, scan, capacity, charge, mode, &out);
    return out.str();
  }
  // The Euclidean distance between two atoms. Distances are used to check that a re-orientation
  // only turns and moves the molecule.
  static double distance(const qvk::atom_rec& a, const qvk::atom_rec& b) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += (a.cartcoord[c] - b.cartcoord[c]) * (a.cartcoord[c] - b.cartcoord[c]);
    return std::sqrt(s);
  }
};
using DaltonMolFileDeathTest = DaltonMolFile;

// An INTGRL file whose basis blocks have every kind of length: a blank
// format letter with 3 and with 9 contracted functions, "H" with 4, and free
// format.  Misjudging one length would misread the next atom type.
const std::string intgrl_file =
    "INTGRL\n"
    "header one\n"
    "header two  \n"
    "    2  0 0          1.00D-15  0\n"
    "        6.    1    3    1    1    1   ignored\n"
    "C1    0.0 0.0 1.0  extra\n"
    "    8    3\n"
    " 1.0 1.0 0.0 0.0\n 2.0 1.0 0.0 0.0\n 3.0 1.0 0.0 0.0\n 4.0 1.0 0.0 0.0\n"
    " 5.0 0.0 1.0 0.0\n 6.0 0.0 1.0 0.0\n 7.0 0.0 0.0 1.0\n 8.0 0.0 0.0 1.0\n"
    "    2    9\n"
    " 1.0 1 0 0 0 0 0 0\n 0 0\n"
    " 2.0 0 1 0 0 0 0 0\n 0 0\n"
    "H   1    4\n"
    " 0.8 1 0 0\n 0\n"
    "        1.    1    1    1\n"
    "H1,0.0,0.0,-1.0\n"
    "F   2    2\n"
    " 0.5 1 0\n"
    " 0.1 0 1\n"
    "not read: behind the last block\n";

// Text after the coordinates and after the type fields is ignored. The comma-separated
// "H1,0.0,0.0,-1.0" is read as well. Reading stops after the F block, so the trailing line is
// never parsed.
TEST_F(DaltonMolFile, IntgrlBlockLengthsAndReadValues) {
  int natoms = 0;
  std::vector<int> ic;
  qvk::dmatrix co;
  CaptureCout out;
  pass(intgrl_file, "read", natoms, ic, co);
  ASSERT_EQ(natoms, 2);
  EXPECT_EQ(ic[0], 6);
  EXPECT_EQ(ic[1], 1);
  EXPECT_EQ(co(3, 1), 1.0);
  EXPECT_EQ(co(3, 2), -1.0);
  // Free format: one warning per primitive line.
  int warnings = 0;
  // Every occurrence of the warning is counted by restarting the search one character past the
  // last hit. The F block's two primitive lines give 2.
  for (std::size_t p = out.text().find("Using free input format may yield WRONG results !!!"); p != std::string::npos;
       p = out.text().find("Using free input format may yield WRONG results !!!", p + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2);
}

// In "writ" mode, atom labels become the element and coordinates come from co, in 20-column fields
// with 12 decimals. Trailing blanks on the header are dropped, and so is the ignored text on the
// type line. Basis lines are copied verbatim, and the text after the last block is not copied.
TEST_F(DaltonMolFile, IntgrlRewriteKeepsTheBasisAndEndsWithTheLastBlock) {
  int natoms = 0;
  std::vector<int> ic;
  qvk::dmatrix co(3, 2);
  co(1, 1) = 0.5, co(2, 1) = -0.25, co(3, 1) = 1.125;
  co(3, 2) = -2.0;
  CaptureCout quiet;
  const std::string copy = pass(intgrl_file, "writ", natoms, ic, co, 2);
  EXPECT_EQ(natoms, 2);
  EXPECT_EQ(copy,
            "INTGRL\n"
            "header one\n"
            "header two\n"
            "    2  0 0          1.00D-15  0\n"
            "        6.    1    3    1    1    1\n"
            "C         0.500000000000     -0.250000000000      1.125000000000\n"
            "    8    3\n"
            " 1.0 1.0 0.0 0.0\n 2.0 1.0 0.0 0.0\n 3.0 1.0 0.0 0.0\n 4.0 1.0 0.0 0.0\n"
            " 5.0 0.0 1.0 0.0\n 6.0 0.0 1.0 0.0\n 7.0 0.0 0.0 1.0\n 8.0 0.0 0.0 1.0\n"
            "    2    9\n"
            " 1.0 1 0 0 0 0 0 0\n 0 0\n"
            " 2.0 0 1 0 0 0 0 0\n 0 0\n"
            "H   1    4\n"
            " 0.8 1 0 0\n 0\n"
            "        1.    1    1    1\n"
            "H         0.000000000000      0.000000000000     -2.000000000000\n"
            "F   2    2\n"
            " 0.5 1 0\n"
            " 0.1 0 1\n");
}

// BASIS has three lines after the keyword, and ATOMBASIS has two. Reading leaves the coordinates
// in bohr. Rewriting takes coordinates from co2, with 0.5 for atom 1 and 1.0 for atom 2.
TEST_F(DaltonMolFile, BasisAndAtombasisForms) {
  struct form_case {
    const char* what;
    const char* text;
    const char* rewritten;  // with co(3, i) = 0.5 i
  };
  const form_case cases[] = {
      {"BASIS: three header lines, blank generators become \" 0\", labels become the element",
       "BASIS\ncc-pVDZ\ntitle\n\n    1  0\n        6.    2\nC1  0.0 0.0 1.0\nC2  0.0 0.0 -1.0\n",
       "BASIS\ncc-pVDZ\ntitle\n \n    1  0 0\n        6.    2\n"  // a blank header line keeps one blank
       "C         0.000000000000      0.000000000000      0.500000000000\n"
       "C         0.000000000000      0.000000000000      1.000000000000\n"},
      {"ATOMBASIS: two header lines, the basis text kept in 40 columns, a charge without a point",
       "ATOMBASIS\ntitle\ncomment\n    1 -1 0\n         7    2    Basis=cc-pVDZ\nN1  0.0 0.0 1.0\nN2 0.0 0.0 -1.0\n",
       "ATOMBASIS\ntitle\ncomment\n    1 -1 0\n        7.    2    Basis=cc-pVDZ                       \n"
       "N         0.000000000000      0.000000000000      0.500000000000\n"
       "N         0.000000000000      0.000000000000      1.000000000000\n"},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.what);
    int natoms = 0;
    std::vector<int> ic;
    qvk::dmatrix co;
    CaptureCout quiet;
    pass(c.text, "read", natoms, ic, co);
    ASSERT_EQ(natoms, 2);
    EXPECT_EQ(co(3, 1), 1.0);
    EXPECT_EQ(co(3, 2), -1.0);  // bohr as written: nothing converted
    qvk::dmatrix co2(3, 2);
    co2(3, 1) = 0.5, co2(3, 2) = 1.0;
    EXPECT_EQ(pass(c.text, "writ", natoms, ic, co2, 2), c.rewritten);
  }
}

// read_dal_coord reads molecule.mol and reports creating molecule.mol.bak. Masses come from
// find_mass for the nuclear charge, and isomass stays false.
TEST_F(DaltonMolFile, StructureFromTheInputWithElementMassesAndBackup) {
  write("molecule.mol", "BASIS\nb\nt\nc\n    1  0 0\n        6.    2\nC1  0.0 0.0 1.0\nC2  0.0 0.0 -1.0\n");
  molecule_t mol;
  {
    CaptureCout out;
    qvk::read_dal_coord(mol);
    EXPECT_NE(out.text().find("creating backup molecule.mol.bak"), std::string::npos);
  }
  ASSERT_EQ(mol.size(), 2u);
  for (const auto& a : mol) {
    EXPECT_EQ(a.symbol, "C");
    EXPECT_EQ(a.nucl_charge, 6);
    EXPECT_EQ(a.mass, qvk::find_mass(6));
    EXPECT_FALSE(a.isomass);
  }
  EXPECT_EQ(mol[1].cartcoord[2], -1.0);
}

TEST_F(DaltonMolFileDeathTest, RefusedInputs) {
  struct refused {
    const char* what;
    const char* text;  // nullptr: no file
    const char* message;
  };
  // Each input must end the process with status 1 and a matching message. For the atom line, the
  // regex also requires the number of the offending line, which is 7.
  const refused cases[] = {
      {"lower-case keyword", "intgrl\na\nb\n    1  0 0\n", "Error! Found wrong keyword: intgrl"},
      {"symmetry generators", "BASIS\na\nb\nc\n    1  0 2\n        6.    1\nC 0 0 0\n",
       "Symmetry adapted input not yet possible"},
      {"z-matrix", "BASIS\na\nb\nc\n    1  0 0\nZ       6.    1\nC 0 0 0\n", "Z-matrix input not yet implemented"},
      {"atom line without coordinates", "BASIS\na\nb\nc\n    1  0 0\n        6.    1\nC1  0.0 zero 1.0\n",
       "Error while reading molecular structure input.*line 7"},
      {"file ends inside a type", "BASIS\na\nb\nc\n    1  0 0\n        6.    2\nC1 0 0 0\n",
       "Error while reading molecular structure input"},
      {"block without contracted functions", "INTGRL\na\nb\n    1  0 0\n        6.    1    1    1\nC   0 0 0\n    1    0\n",
       "No coefficients available"},
      {"keyword counts line", "BASIS\na\nb\nc\nAtomtypes=1 Charge=0 Nosymmetry\n", "Cannot read the number of atom types"},
      {"no atoms", "BASIS\na\nb\n", "No atoms found in file molecule\\.mol"},
      {"no file", nullptr, "Cannot find file: molecule\\.mol"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove("molecule.mol", ec);
    if (c.text) write("molecule.mol", c.text);
    molecule_t mol;
    EXPECT_EXIT((to_stderr(), qvk::read_dal_coord(mol)), ::testing::ExitedWithCode(1), c.message);
    EXPECT_EQ(fs::exists("molecule.mol"), c.text != nullptr);  // reading never creates the file
  }
}

// status is preset to 7, so every case proves that test_dal_sym always writes it: -1 when the
// counts line has no generators in any of the three forms, and 0 otherwise. A missing file, a
// short file and an unreadable field also give 0.
TEST_F(DaltonMolFile, SymmetryGeneratorsOfTheCountsLine) {
  struct sym_case {
    const char* what;
    const char* text;  // nullptr: no file
    int status;
  };
  const sym_case cases[] = {
      {"BASIS, none", "BASIS\na\nb\nc\n    2  0 0\n", -1},
      {"INTGRL, none", "INTGRL\na\nb\n    2  0 0\n", -1},
      {"ATOMBASIS, none", "ATOMBASIS\na\nb\n    2  0 0\n", -1},
      {"a letter in column 1", "INTGRL\na\nb\nC   2  0 0\n", 0},
      {"two generators", "BASIS\na\nb\nc\n    2  0 2\n", 0},
      {"blank field: the next line's charge is no integer", "BASIS\na\nb\nc\n    2  0\n        8.    1\n", 0},
      {"file ends before the counts line", "INTGRL\na\n", 0},
      {"no file", nullptr, 0},
  };
  for (const sym_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove("molecule.mol", ec);
    // Backups may be left write-protected. Write permission is added before removing them so that
    // each case starts without one.
    fs::permissions("molecule.mol.bak", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove("molecule.mol.bak", ec);
    if (c.text) write("molecule.mol", c.text);
    int status = 7;
    CaptureCout quiet;
    qvk::test_dal_sym(status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(fs::exists("molecule.mol"), c.text != nullptr);
  }
}

// read_dal_ctrl sets both dal.calcno and run_calcno from the method lines, and the order of those
// lines matters. ".HF" then ".MP2" gives 1, while ".MP2" then ".HF" gives 2. ".DIRECT" counts only
// under "**DALTON INPUT". A method line outside "**WAVE FUNCTIONS" changes nothing, and neither
// does a missing file, which is not created.
TEST_F(DaltonMolFile, MethodAndDirectFromTheJobInput) {
  struct method_case {
    const char* text;  // nullptr: no file
    int calcno;        // 9: unchanged
    bool direct;
  };
  const method_case cases[] = {
      {"**WAVE FUNCTIONS\n.HF\n.MP2\n", 1, false},
      {"**WAVE FUNCTIONS\n.MP2\n.HF\n", 2, false},
      {"**WAVE FUNCTIONS\n.HF\n.CC2\n", 3, false},
      {"**WAVE FUNCTIONS\n.CC\n*CC INPUT\n.CCSD(T) and more\n", 5, false},
      {"**WAVE FUNCTIONS\n.CCS\n", 4, false},
      {"**WAVE FUNCTIONS\n.HF\n.MCSCF\n*HF INPUT\n.HF OCCUPATION\n", 6, false},
      {"**DALTON INPUT\n.DIRECT\n**WAVE FUNCTIONS\n.HF\n", 1, true},
      {"**DALTON INPUT\n**WAVE FUNCTIONS\n.DIRECT\n.CC2\n", 3, false},
      {"**DALTON INPUT\n.DIRECT\n.HF\n", 9, true},
      {nullptr, 9, false},
  };
  for (const method_case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    std::error_code ec;
    fs::remove("molecule.dal", ec);
    if (c.text) write("molecule.dal", c.text);
    qvk::dal_ctrl_rec dal;
    qvk::init_dal_ctrl(dal);
    dal.calcno = 9;
    int run_calcno = 9;
    qvk::read_dal_ctrl(dal, run_calcno);
    EXPECT_EQ(dal.calcno, c.calcno);
    EXPECT_EQ(run_calcno, c.calcno);
    EXPECT_EQ(dal.direct, c.direct);
    EXPECT_EQ(fs::exists("molecule.dal"), c.text != nullptr);
  }
}

// checkdalgeo finds c2v for water turned about the x axis. It re-orients the molecule in memory
// and writes it back into molecule.mol, keeping the user's file as molecule.mol.bak. The minimal
// coord file lets the Turbomole side be backed up to coord.bak.
TEST_F(DaltonMolFile, TurnedWaterIsFoundC2vAndTheReadStructureIsTheWrittenOne) {
  fixture("dal_water_turned.mol", "molecule.mol");
  const std::string original = slurp("molecule.mol");
  write("coord", "$coord\n$end\n");
  qvk::tm_ctrl_rec tm;
  qvk::init_tm_ctrl(tm);
  molecule_t mol;
  std::string symmetry, shown;
  {
    CaptureCout out;
    qvk::read_dal_coord(mol);
    const molecule_t given = mol;
    qvk::checkdalgeo(mol, symmetry, &tm);
    shown = out.text();
    // The re-orientation only turns and moves the molecule.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(distance(mol[i], mol[j]), distance(given[i], given[j]), 1e-10);
  }
  EXPECT_NE(shown.find("\n Automatic point-group check yields: c2v\n"), std::string::npos);
  EXPECT_NE(shown.find("Note that a coordinate transformation"), std::string::npos);
  EXPECT_EQ(symmetry, "c2v");
  EXPECT_TRUE(fs::exists("coord.bak"));
  EXPECT_EQ(slurp("molecule.mol.bak"), original);  // the user's original

  // What qvk reads later is the structure in memory, and it is c2v as it stands.
  molecule_t later;
  {
    CaptureCout quiet;
    // Reading the rewritten file must give the in-memory structure to 1e-11, and that structure
    // must itself be c2v at tolerance 0.001.
    qvk::read_dal_coord(later);
  }
  ASSERT_EQ(later.size(), mol.size());
  for (std::size_t i = 0; i < mol.size(); ++i) {
    EXPECT_EQ(later[i].symbol, mol[i].symbol);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(later[i].cartcoord[c], mol[i].cartcoord[c], 1e-11);
  }
  std::string group;
  {
    CaptureCout quiet;
    qvk::get_point_grp(later, 0.001, qvk::atom_equal, group);
  }
  EXPECT_EQ(group, "c2v");
  // The rewrite keeps the header and rebuilds the type and atom lines.
  const std::string text = slurp("molecule.mol");
  const std::string head =
      "BASIS\ncc-pVDZ\nwater turned 30 degrees about the x axis\nwritten by hand\n    2  0 0\n        8.    1\n";
  // The header and counts lines are kept, while the atom lines are rebuilt. The label "O1"
  // disappears and the hydrogen lines start with the bare element.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.find("O1"), std::string::npos);
  EXPECT_NE(text.find("\nH   "), std::string::npos);
}

// When the structure is already in its c2v frame, checkdalgeo leaves the coordinates bit for bit
// unchanged. It prints no transformation note and leaves molecule.mol untouched. nullptr is
// passed, so no Turbomole record is involved.
TEST_F(DaltonMolFile, WaterAlreadyInItsC2vFrameLeavesTheFileAlone) {
  fixture("dal_water.mol.expected", "molecule.mol");
  const std::string original = slurp("molecule.mol");
  molecule_t mol;
  std::string symmetry, shown;
  {
    CaptureCout out;
    qvk::read_dal_coord(mol);
    const molecule_t given = mol;
    qvk::checkdalgeo(mol, symmetry, nullptr);
    shown = out.text();
    for (std::size_t i = 0; i < mol.size(); ++i) EXPECT_EQ(mol[i].cartcoord, given[i].cartcoord);
  }
  EXPECT_NE(shown.find("\n Automatic point-group check yields: c2v\n"), std::string::npos);
  EXPECT_EQ(shown.find("Note that a coordinate transformation"), std::string::npos);
  EXPECT_EQ(symmetry, "c2v");
  EXPECT_EQ(slurp("molecule.mol"), original);
}

// wcoord writes each atom as three 18-column fields with 10 decimals, five spaces and the element
// symbol in capitals padded to two characters. For example, charge 17 gives "CL", and charge 6
// gives "C" plus a space.
TEST_F(DaltonMolFile, TurbomoleCoordFileFromChargesAndCoordinates) {
  qvk::dmatrix co(3, 2);
  co(3, 1) = 1.0, co(1, 2) = -0.5;
  qvk::wcoord("coord", 2, co, {6, 17});
  EXPECT_EQ(slurp("coord"),
            "$coord\n"
            "      0.0000000000      0.0000000000      1.0000000000     C \n"
            "     -0.5000000000      0.0000000000      0.0000000000     CL\n"
            "$end\n");
}

}  // namespace
