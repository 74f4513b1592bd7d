// The Dalton job inputs of the single points: one table of calculation
// types and intensity modes with the keyword lines written out by hand, the
// SOPPA second input, the CASSCF values of an MCSCF run, and the molecule
// file generated from a Turbomole water (coord, basis, control) against a
// hand-derived file.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_rbas.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

namespace fs = std::filesystem;
using qvk::dal_ctrl_rec;
using qvk::molecule_t;
using qvk::test::CaptureCout;
using qvk::test::to_stderr;

using qvk::test::FeedCin;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Tests the owner write bit only. The backups left by write_dal_ctrl are checked this way, so a
// group or other write bit would not count.
bool write_protected(const std::string& name) {
  return (fs::status(name).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// The death-test alias shares the fixture. Googletest runs suites whose names end in DeathTest
// before the others, and each EXPECT_EXIT body runs in a child process.
class DaltonInput : public qvk::test::InTempDir {};
using DaltonInputDeathTest = DaltonInput;

// Each case sets only the seven fields below on a freshly initialised record. It then compares
// molecule.dal, and molecule.dal.B when expected, line by line. With vroaew set, the job begins
// with ".WALK" and "**START" instead of the ".RUN" lines. A static Raman run for HF or DFT writes
// ".POLARI", while the CC and response methods write a frequency list of one zero.
TEST_F(DaltonInput, EveryCalculationTypeAndIntensityMode) {
  struct job_case {
    const char* what;
    int calcno, ramanew, vroaew;
    std::vector<double> dynfreq;
    bool direct, parallel;
    const char* dftfunc;
    std::vector<std::string> dal;  // "molecule.dal"
    std::vector<std::string> b;    // "molecule.dal.B", empty: none
  };
  // Both frequencies on one line, each right-aligned in 18 columns with ten decimals. For example,
  // 0.05 becomes six spaces and "0.0500000000". The count line before it is " 2".
  const std::string two = "      0.0500000000      0.1000000000";
  const std::vector<job_case> cases = {
      {"HF, Raman at two frequencies", 1, 1, 0, {0.05, 0.1}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", "*ABALNR", ".ALFA  ",
        ".FREQUE", " 2", two, "**INTEGRALS", ".NOSUP", "**WAVE FUNCTIONS", ".HF", "*ORBITAL INPUT", ".NOSUPSYM",
        "*END OF INPUT"},
       {}},
      {"HF without intensities", 1, 0, 0, {}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", "**INTEGRALS", ".NOSUP",
        "**WAVE FUNCTIONS", ".HF", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"DFT, static Raman, direct and parallel", 9, 1, 0, {}, true, true, "B3LYP",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".DIRECT", ".PARALLEL", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA",
        ".POLARI", "**WAVE FUNCTIONS", ".DFT", "B3LYP  ", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"HF, Raman and optical activity at one frequency", 1, 1, 1, {0.05}, false, false, "",
       {"**DALTON INPUT", ".WALK", ".MAX IT", " 0     ", "*WALK", ".NUMERI", ".PRINT", " 1 ", ".DISPLA", " 0.001",
        "**START", ".VROA", ".MOLGRA", "*ABALNR", ".ALFA  ", ".FREQUE", " 1", "      0.0500000000", "*ABALNR",
        ".FREQUE", " 1", "      0.0500000000", "**INTEGRALS", ".NOSUP", "**WAVE FUNCTIONS", ".HF", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"DFT, static optical activity, direct", 9, 0, 1, {}, true, false, "BLYP",
       {"**DALTON INPUT", ".WALK", ".MAX IT", " 0     ", ".DIRECT", "*WALK", ".NUMERI", ".PRINT", " 1 ", ".DISPLA",
        " 0.001", "**START", ".VROA", ".MOLGRA", ".POLARI", "**WAVE FUNCTIONS", ".DFT", "BLYP   ", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"CC2, static Raman", 3, 1, 0, {}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", ".NOSUP",
        "**WAVE FUNCTIONS", ".CC", "*CC INPUT", ".CC2", "*CCFOP", ".DIPMOM", "*CCLR", ".DIPOLE", ".FREQUE", "1",
        "0.0d0", "*DERIVATIVES", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"CCS, Raman at two frequencies", 4, 2, 0, {0.05, 0.1}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", ".NOSUP",
        "**WAVE FUNCTIONS", ".CC", "*CC INPUT", ".CCS", "*CCFOP", ".DIPMOM", "*CCLR", ".DIPOLE", ".FREQUE", " 2", two,
        "*DERIVATIVES", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"CCSD, direct, no intensities", 5, 0, 0, {}, true, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".DIRECT", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM",
        "**WAVE FUNCTIONS", ".CC", "*CC INPUT", ".CCSD", "*CCFOP", ".DIPMOM", "*DERIVATIVES", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"SCF/TDHF, static Raman", 7, 1, 0, {}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA",
        "**RESPONSE", "*LINEAR", ".DIPLEN", ".FREQUE", "1", "      0.0000000000", "**WAVE FUNCTIONS", ".HF",
        "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"SCF/TDHF, Raman at two frequencies", 7, 2, 0, {0.05, 0.1}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA",
        "**RESPONSE", "*LINEAR", ".DIPLEN", ".FREQUE", " 2", two, "**WAVE FUNCTIONS", ".HF", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {}},
      {"MP2/SOPPA, Raman at two frequencies", 8, 2, 0, {0.05, 0.1}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", ".NOSUP",
        "**WAVE FUNCTIONS", ".CC", "*CC INPUT", ".MP2", "*CCFOP", ".DIPMOM", "*DERIVATIVES", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE", "**RESPONSE", ".SOPPA", "*LINEAR", ".DIPLEN",
        ".FREQUE", " 2", two, "**WAVE FUNCTIONS", ".HF", ".MP2", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"}},
      {"MP2/SOPPA, static Raman", 8, 1, 0, {}, false, false, "",
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", ".NOSUP",
        "**WAVE FUNCTIONS", ".CC", "*CC INPUT", ".MP2", "*CCFOP", ".DIPMOM", "*DERIVATIVES", "*ORBITAL INPUT",
        ".NOSUPSYM", "*END OF INPUT"},
       {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE", "**RESPONSE", ".SOPPA", "*LINEAR", ".DIPLEN",
        ".FREQUE", "1", "      0.0000000000", "**WAVE FUNCTIONS", ".HF", ".MP2", "*ORBITAL INPUT", ".NOSUPSYM",
        "*END OF INPUT"}},
  };
  // A file whose name the end marker could be taken for, in every case.
  write("XEND", "not the end marker\n");
  // Every output of the previous case is removed first, so each existence check sees only this
  // case's files. Owner write is added before removal because backups are left write-protected.
  // The error_code keeps a missing file from throwing.
  for (const job_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"molecule.dal", "molecule.dal.B", "molecule.dal.bak"}) {
      std::error_code ec;
      fs::permissions(f, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove(f, ec);
    }
    // init_dal_ctrl supplies every field not set here, for example daltoninput, which the later
    // tests change.
    dal_ctrl_rec dal;
    qvk::init_dal_ctrl(dal);
    dal.calcno = c.calcno;
    dal.ramanew = c.ramanew;
    dal.vroaew = c.vroaew;
    dal.dynfreq = c.dynfreq;
    dal.direct = c.direct;
    dal.parallel = c.parallel;
    dal.dftfunc = c.dftfunc;
    std::string shown;
    {
      // One newline answers the <return> prompt. The death test below shows that end of input at
      // that prompt exits with status 1.
      FeedCin enter("\n");
      CaptureCout out;
      // An empty molecule is enough here. Since the loop removed molecule.dal, the printed text
      // must report that it does not exist.
      qvk::write_dal_ctrl(dal, molecule_t{});
      shown = out.text();
    }
    EXPECT_EQ(slurp("molecule.dal"), joined(c.dal));
    // Only the two calcno 8 cases (MP2/SOPPA) expect a second input. For every other case, the
    // file must be absent rather than empty.
    EXPECT_EQ(fs::exists("molecule.dal.B"), !c.b.empty());
    if (!c.b.empty()) {
      EXPECT_EQ(slurp("molecule.dal.B"), joined(c.b));
    }
    EXPECT_EQ(dal.calcno, c.calcno);  // MP2/SOPPA is 8 again after the call
    // The end marker must not be mistaken for a file name: "XEND" survives every case unchanged.
    EXPECT_EQ(slurp("XEND"), "not the end marker\n");
    EXPECT_NE(shown.find(" === CREATED ALL DALTON INPUT FILES ===\n"), std::string::npos);
    EXPECT_NE(shown.find("** bfile: molecule.dal does not exist"), std::string::npos);
  }
}

// A user's molecule.dal is copied byte for byte to molecule.dal.bak, and both backups end up
// write-protected. molecule.mol itself keeps its text.
TEST_F(DaltonInput, UsersInputIsBackedUpOnceAndReplaced) {
  write("molecule.dal", "**DALTON INPUT\n.RUN WAVE FUNCTION\n**WAVE FUNCTIONS\n.HF\n*END OF INPUT\n");
  write("molecule.mol", "BASIS\n");
  dal_ctrl_rec dal;
  qvk::init_dal_ctrl(dal);
  {
    FeedCin enter("\n");
    CaptureCout quiet;
    qvk::write_dal_ctrl(dal, molecule_t{});
  }
  // The backup holds the user's text exactly, including their own end marker.
  EXPECT_EQ(slurp("molecule.dal.bak"), "**DALTON INPUT\n.RUN WAVE FUNCTION\n**WAVE FUNCTIONS\n.HF\n*END OF INPUT\n");
  EXPECT_TRUE(write_protected("molecule.dal.bak"));
  EXPECT_TRUE(write_protected("molecule.mol.bak"));
  EXPECT_EQ(slurp("molecule.mol"), "BASIS\n");
  const std::string dal_text = slurp("molecule.dal");
  // 14 is the length of "*END OF INPUT" (13 characters) plus its newline.
  EXPECT_EQ(dal_text.substr(dal_text.size() - 14), "*END OF INPUT\n");
  // find returns the first occurrence. Its sitting at size minus 14 proves that no earlier marker,
  // such as the user's old one, was carried into the new file.
  EXPECT_EQ(dal_text.find("*END OF INPUT"), dal_text.size() - 14);  // exactly one end marker
}

// calcno 6 asks for CASSCF. The values are first read from the old molecule.dal, then shown in a
// menu, then written into the new input. Only the first integer after ".HF OCCUPATION" counts,
// giving hfoc 4. The ".INACTIVE 9" after the end marker is ignored, so inac is 2.
TEST_F(DaltonInput, McscfTakesCasValuesFromTheOldInputAndTheMenu) {
  // The old input holds state 3 (written as stno + 1), and ".HF OCCUPATION"
  // followed by the integers 4 and 2.
  write("molecule.dal",
        "**WAVE FUNCTIONS\n.STATE\n 3\n.HF OCCUPATION\n 4 2\n.SPIN MULTIPLICITY\n 3\n.INACTIVE\n 2\n"
        ".CAS SPACE\n 4\n.ELECTRONS\n 4\n*END OF INPUT\n.INACTIVE\n 9\n");
  write("molecule.dal.bak", ".INACTIVE\n 7\n");  // an older backup: it stays, and molecule.dal is read
  dal_ctrl_rec dal;
  qvk::init_dal_ctrl(dal);
  dal.calcno = 6;
  dal.vroaew = 1;
  dal.daltoninput = false;  // generated from Turbomole files: the old input is moved away first
  // The Turbomole coord file gives write_dal_ctrl a real molecule, because daltoninput is false.
  fixture("dal_water.coord", "coord");
  fixture("dal_water.basis", "basis");
  molecule_t water;
  qvk::read_tm_coord("coord", water);
  std::string shown;
  {
    // Only "   ocas 6" changes a value: a key without a number, a key in
    // capitals and an unknown key change nothing; the blank line quits.
    FeedCin menu("   ocas 6\nocas\nOCAS 5\nxxxx 3\n   \n\n");
    CaptureCout out;
    qvk::write_dal_ctrl(dal, water);
    shown = out.text();
  }
  // The expected values are hfoc 4, mult 3 and inac 2 from the old input, ocas 6 from the menu,
  // ecas 4, and stno 2 from state 3.
  EXPECT_EQ(dal.hfoc, 4);
  EXPECT_EQ(dal.mult, 3);
  EXPECT_EQ(dal.inac, 2);
  EXPECT_EQ(dal.ocas, 6);
  EXPECT_EQ(dal.ecas, 4);
  EXPECT_EQ(dal.stno, 2);
  // The written state line is " 3" again, stno plus one. Only ".CAS SPACE" differs from the old
  // input, now 6.
  EXPECT_EQ(slurp("molecule.dal"),
            joined({"**DALTON INPUT", ".WALK", ".MAX IT", " 0     ", "*WALK", ".NUMERI", ".PRINT", " 1 ", ".DISPLA",
                    " 0.001", "**START", ".VROA", ".MOLGRA", ".POLARI", "**INTEGRALS", ".NOSUP", "**WAVE FUNCTIONS",
                    ".HF", ".MCSCF", "*OPTIMIZATION", ".MAX MACRO ITERATIONS", "40", ".MAX MICRO ITERATIONS", "30",
                    ".STATE", " 3", "*HF INPUT", ".THRESH ", "1.0D-8 ", ".HF OCCUPATION", " 4",
                    "*CONFIGURATION INPUT", ".SYMMETRY", "1", ".SPIN MULTIPLICITY", " 3", ".INACTIVE", " 2",
                    ".CAS SPACE", " 6", ".ELECTRONS", " 4", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"}));
  // The menu as the user sees it, first with the values of the old input.
  const std::string menu =
      "\n\n Additional input is necessary for CASSCF calculations.\n"
      " Syntax: parameter <parameter_value>\n\n"
      " Please enter the following parameters:\n\n"
      "    parameter: meaning                  : current setting\n"
      "    -----------------------------------------------------\n"
      "    hfoc     : no. of occ. HF orbitals  :   4\n"
      "    inac     : no. of inactive orbitals :   2\n"
      "    ocas     : no. of orbitals in CAS   :   4\n"
      "    ecas     : no. of electrons in CAS  :   4\n"
      "    mult     : spin multiplicity        :   3\n"
      "    stno     : no. of state to be calc. :   2\n"
      "               (0=ground, n=nth excited state)\n\n"
      "    >return< : quit this menu\n\n";
  // The menu appears with the values read from the old input, before any answer is applied.
  EXPECT_NE(shown.find(menu), std::string::npos);
  // After "   ocas 6", the menu is printed again with the new setting.
  EXPECT_NE(shown.find("    ocas     : no. of orbitals in CAS   :   6\n"), std::string::npos);
  // The existing backup was not overwritten, although molecule.dal was moved away.
  EXPECT_EQ(slurp("molecule.dal.bak"), ".INACTIVE\n 7\n");  // the older backup, kept

  // A later run finds the values again in the generated input.
  int hfoc = 0, mult = 0, inac = 0, ocas = 0, ecas = 0, stno = 0;
  // By now molecule.dal is the generated file. Reading it back must give the same six values, so
  // the CASSCF values are read back from the generated input unchanged.
  qvk::readcasin(hfoc, mult, inac, ocas, ecas, stno);
  EXPECT_EQ(std::vector<int>({hfoc, mult, inac, ocas, ecas, stno}), std::vector<int>({4, 3, 2, 6, 4, 2}));
}

// readcasin only overwrites the values whose keys it finds, so the values left from earlier calls
// persist across calls.
TEST_F(DaltonInput, ReadcasinStopsAtTheEndMarkerAndAtAnUnreadableValue) {
  int hfoc = 1, mult = 1, inac = 1, ocas = 1, ecas = 1, stno = 0;
  qvk::readcasin(hfoc, mult, inac, ocas, ecas, stno);  // no input at all: nothing changes
  EXPECT_EQ(std::vector<int>({hfoc, mult, inac, ocas, ecas, stno}), std::vector<int>({1, 1, 1, 1, 1, 0}));
  // Only the backup exists here. ".INACTIVE 5" is taken, then " six" stops the reading, so the
  // ".ELECTRONS 8" after it is never applied and ecas stays 1.
  write("molecule.dal.bak", ".INACTIVE\n 5\n.CAS SPACE\n six\n.ELECTRONS\n 8\n");
  qvk::readcasin(hfoc, mult, inac, ocas, ecas, stno);
  EXPECT_EQ(std::vector<int>({hfoc, mult, inac, ocas, ecas, stno}), std::vector<int>({1, 1, 5, 1, 1, 0}));
  // With both files there, "molecule.dal" is the one read.
  write("molecule.dal", ".ELECTRONS\n 6\n");
  qvk::readcasin(hfoc, mult, inac, ocas, ecas, stno);
  EXPECT_EQ(std::vector<int>({hfoc, mult, inac, ocas, ecas, stno}), std::vector<int>({1, 1, 5, 1, 6, 0}));
}

// EXPECT_EXIT matches its regex against stderr only, so each body sends its output there first.
TEST_F(DaltonInputDeathTest, EndOfInputAtAPromptIsFatal) {
  dal_ctrl_rec dal;
  qvk::init_dal_ctrl(dal);
  EXPECT_EXIT(
      {
        to_stderr();
        FeedCin nothing("");
        qvk::write_dal_ctrl(dal, molecule_t{});
      },
      ::testing::ExitedWithCode(1), "End of input");
  // The same v is passed for all six references. This is harmless here because the child process
  // dies before using them.
  int v = 0;
  // casinput accepts "hfoc 3" but then finds end of input instead of the blank line that quits the
  // menu, and exits with 1.
  EXPECT_EXIT(
      {
        to_stderr();
        FeedCin nothing("hfoc 3\n");
        qvk::casinput(v, v, v, v, v, v);
      },
      ::testing::ExitedWithCode(1), "End of input");
}

// ---- molecule.mol from Turbomole files ------------------------------------------

class DaltonMolecule : public qvk::test::InTempDir {};
using DaltonMoleculeDeathTest = DaltonMolecule;

// The generated molecule.mol must equal the hand-derived fixture exactly. The old molecule.dal is
// kept as its backup, and fort.43 records the charge summary. For example, the nuclear charge 10
// minus 10 electrons gives molecular charge 0.
TEST_F(DaltonMolecule, WaterFromTurbomoleFilesEqualsTheHandDerivedFile) {
  fixture("dal_water.coord", "coord");
  fixture("dal_water.basis", "basis");
  fixture("dal_water.control", "control");
  write("molecule.dal", "old input\n");
  molecule_t water;
  qvk::read_tm_coord("coord", water);
  dal_ctrl_rec dal;
  qvk::init_dal_ctrl(dal);
  dal.daltoninput = false;
  {
    FeedCin enter("\n");
    CaptureCout quiet;
    qvk::write_dal_ctrl(dal, water);
  }
  fixture("dal_water.mol.expected", "expected");
  EXPECT_EQ(slurp("molecule.mol"), slurp("expected"));
  EXPECT_EQ(slurp("molecule.dal.bak"), "old input\n");
  EXPECT_NE(slurp("fort.43").find(" molchar | nuclear charge =   10  , no. el. =   10   molecular charge =    0\n"),
            std::string::npos);

  // Read back as the analysis reads it.
  molecule_t back;
  {
    CaptureCout quiet;
    // read_dal_coord parses the file just written, so this checks the writer and the reader
    // against each other.
    qvk::read_dal_coord(back);
  }
  // ASSERT stops the test before the loop could index past a shorter result.
  ASSERT_EQ(back.size(), water.size());
  for (std::size_t i = 0; i < water.size(); ++i) {
    EXPECT_EQ(back[i].symbol, water[i].symbol);
    EXPECT_EQ(back[i].nucl_charge, water[i].nucl_charge);
    EXPECT_EQ(back[i].mass, water[i].mass);
    // 1e-14 allows only rounding from the printed digits. Symbols, charges and masses must match
    // exactly.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i].cartcoord[c], water[i].cartcoord[c], 1e-14);
  }
}

// The conversion keeps what the user had: molecule.dal and molecule.mol go
// to their .bak where that name is free; a regular .bak that stands there
// already (the original of an earlier run) stays as it is and the file is
// replaced.  Either way the CASSCF values come from the user's
// molecule.dal, and molecule.mol is the hand-derived file.
TEST_F(DaltonMolecule, TheUsersFilesAndTheirBackupsAreKeptThroughTheConversion) {
  fixture("dal_water.coord", "coord");
  fixture("dal_water.basis", "basis");
  fixture("dal_water.control", "control");
  fixture("dal_water.mol.expected", "expected");
  molecule_t water;
  qvk::read_tm_coord("coord", water);
  const std::string users_dal = "**WAVE FUNCTIONS\n.INACTIVE\n 3\n.CAS SPACE\n 5\n*END OF INPUT\n";
  const std::string users_mol = "BASIS\ncc-pVDZ\nthe user's water\n\n";
  // Two passes: first with no backups present, then with older backups in place. The same user
  // files are written before each pass.
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the backups there already" : "the backups free");
    // fs::remove without an error_code returns false for a missing file and throws only on a real
    // failure.
    for (const char* f : {"molecule.dal.bak", "molecule.mol.bak"}) fs::remove(f);
    write("molecule.dal", users_dal);
    write("molecule.mol", users_mol);
    if (taken) {
      write("molecule.dal.bak", ".INACTIVE\n 7\n");
      write("molecule.mol.bak", "the first original\n");
    }
    dal_ctrl_rec dal;
    qvk::init_dal_ctrl(dal);
    dal.calcno = 6;
    dal.daltoninput = false;
    std::string shown;
    {
      // The first newline quits the CASSCF menu, and the second answers the <return> prompt. Fewer
      // lines would end input at a prompt and kill the run.
      FeedCin enter("\n\n");  // the CASSCF menu quit, then <return>
      CaptureCout out;
      qvk::write_dal_ctrl(dal, water);
      shown = out.text();
    }
    // Both values come from the user's molecule.dal, whichever backup case applies.
    EXPECT_EQ(dal.inac, 3);
    EXPECT_EQ(dal.ocas, 5);
    EXPECT_EQ(slurp("molecule.mol"), slurp("expected"));
    EXPECT_NE(slurp("molecule.dal").find(".INACTIVE\n 3\n.CAS SPACE\n 5\n"), std::string::npos);
    EXPECT_EQ(slurp("molecule.dal.bak"), taken ? ".INACTIVE\n 7\n" : users_dal);
    EXPECT_EQ(slurp("molecule.mol.bak"), taken ? "the first original\n" : users_mol);
    // The printed rmfile line differs by case: "already exists" when the .bak was taken, "moving
    // file" when it was free.
    for (const std::string f : {"molecule.mol", "molecule.dal"}) {
      const std::string said = taken ? "** rmfile: " + f + ".bak already exists\n"
                                     : "** rmfile: moving file " + f + " to " + f + ".bak\n";
      EXPECT_NE(shown.find(said), std::string::npos) << shown;
    }
  }
}

// wdalton writes molecule.mol directly from a coordinate matrix, charges and basis sets, without
// the job input. The nuclear charges 1, 8 and 1 sum to 10.
TEST_F(DaltonMolecule, ChargeAndAtomTypesInTheCountsAndTypeLines) {
  // Atoms H, O, H: the hydrogen type comes first and holds both hydrogens;
  // one electron less in "control" gives the charge +1.
  fixture("dal_water.basis", "basis");
  write("control", "$closed shells\n a1 1-3\n b1 1\n$open shells\n b2 1\n$end\n");
  std::vector<qvk::basis_set_rec> basis;
  qvk::read_tm_bas(basis);
  // dmatrix is indexed from 1, as (coordinate, atom). Atom 2, oxygen, is never set and is written
  // at the origin.
  qvk::dmatrix co(3, 3);
  co(3, 1) = 1.0, co(3, 2) = 0.0, co(3, 3) = -1.0;
  qvk::wdalton(3, co, {1, 8, 1}, basis);
  const std::string text = slurp("molecule.mol");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 8u);
  // The counts line gives 2 atom types, charge 1 and 0 generators.
  EXPECT_EQ(lines[3], "    2  1 0");
  EXPECT_EQ(lines[4], "        1.    2    2    1    1");
  // Hydrogen atoms 1 and 3 appear under the one hydrogen type in input order, each with
  // coordinates in 20-column fields with 15 decimals.
  EXPECT_EQ(lines[5], "H      0.000000000000000   0.000000000000000   1.000000000000000");
  EXPECT_EQ(lines[6], "H      0.000000000000000   0.000000000000000  -1.000000000000000");
  EXPECT_NE(text.find("        8.    1    3    1    1    1\nO      0.000000000000000   0.000000000000000   "
                      "0.000000000000000\n"),
            std::string::npos);
}

// wrgcdal writes one shell block. The header gives the number of distinct exponents and of
// contracted functions. Each row holds an exponent and then one coefficient per function, with
// zero where that function lacks the exponent.
TEST_F(DaltonMolecule, BasisBlocksMergeExponentsAndWrapLongRows) {
  const auto con = [](std::vector<double> e, std::vector<double> c) {
    qvk::contraction_rec r;
    r.expo = std::move(e);
    r.coef = std::move(c);
    return r;
  };
  struct block_case {
    const char* what;
    std::vector<qvk::contraction_rec> s;  // the contracted functions of one s shell
    const char* block;
  };
  // In the second case, 1.000000005 lies 5e-9 from 1.0 and joins its row, while 1.00000002 lies
  // 2e-8 away and gets its own row. In the third case, each row holds four 20-column fields. The
  // fifth function therefore wraps, and its continuation leaves the exponent field blank, which
  // gives 28 spaces before "4.0000000000".
  const std::vector<block_case> cases = {
      {"a shared exponent is written once, rows in order of first appearance",
       {con({10.0, 2.0}, {0.1, 0.2}), con({2.0, 0.5}, {0.3, 0.4})},
       "H   3    2\n"
       "       10.0000000000        0.1000000000        0.0000000000\n"
       "        2.0000000000        0.2000000000        0.3000000000\n"
       "        0.5000000000        0.0000000000        0.4000000000\n"},
      {"exponents closer than 1e-8 merge, 2e-8 apart they stay two",
       {con({1.0}, {0.5}), con({1.000000005}, {0.6}), con({1.00000002}, {0.7})},
       "H   2    3\n"
       "        1.0000000000        0.5000000000        0.6000000000        0.0000000000\n"
       "        1.0000000200        0.0000000000        0.0000000000        0.7000000000\n"},
      {"five functions take a continuation line of two",
       {con({3.0}, {1.0}), con({3.0}, {2.0}), con({3.0}, {3.0}), con({3.0}, {4.0}), con({3.0}, {5.0})},
       "H   1    5\n"
       "        3.0000000000        1.0000000000        2.0000000000        3.0000000000\n"
       "                            4.0000000000        5.0000000000\n"},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.what);
    qvk::basis_set_rec set;
    // Only the fields read by wrgcdal are filled in: the charge and one s shell (lqn 1) holding
    // the case's functions.
    set.charge = 1;
    set.basset.resize(1);
    set.basset[0].lqn = 1;
    set.basset[0].con = c.s;
    std::ostringstream out;
    qvk::wrgcdal(out, 1, set);
    EXPECT_EQ(out.str(), c.block);
  }
}

// A shell type with no functions is counted as 0 on the type line, here the p shell. No empty
// block is written for it.
TEST_F(DaltonMolecule, ShellTypeWithoutFunctionsGetsNoBlockAndReadsBack) {
  // The set of the shared basis fixture for oxygen has s and d shells, no p.
  fixture("basis", "basis");
  std::vector<qvk::basis_set_rec> basis;
  qvk::read_tm_bas(basis);
  qvk::dmatrix co(3, 1);
  qvk::wdalton(1, co, {8}, basis);
  const std::string text = slurp("molecule.mol");
  EXPECT_NE(text.find("    1  8 0\n        8.    1    3    1    0    1\n"), std::string::npos);
  // An empty block header would read "H   0    0". Its absence shows the p shell was skipped.
  EXPECT_EQ(text.find("H   0    0"), std::string::npos);
  molecule_t back;
  CaptureCout quiet;
  // Reading back must still find exactly one oxygen, so the 0 count does not shift the reader.
  qvk::read_dal_coord(back);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].symbol, "O");
}

// Both failures stop wdalton before it touches molecule.mol. The file keeps "kept", and no backup
// is created.
TEST_F(DaltonMoleculeDeathTest, MissingBasisSetAndLimitsStopBeforeWriting) {
  fixture("dal_water.basis", "basis");
  std::vector<qvk::basis_set_rec> basis;
  qvk::read_tm_bas(basis);
  qvk::dmatrix co(3, 2);
  write("molecule.mol", "kept\n");
  EXPECT_EXIT((to_stderr(), qvk::wdalton(2, co, {8, 7}, basis)), ::testing::ExitedWithCode(1),
              "No basis set for atom 2 \\(nuclear charge 7\\)");
  EXPECT_EQ(slurp("molecule.mol"), "kept\n");
  EXPECT_FALSE(fs::exists("molecule.mol.bak"));  // not moved either
  // Repeating the first contraction of the second set's first shell 41 times goes one past the
  // 40-function limit.
  basis[1].basset[0].con.assign(41, basis[1].basset[0].con[0]);
  EXPECT_EXIT((to_stderr(), qvk::wdalton(2, co, {8, 1}, basis)), ::testing::ExitedWithCode(1),
              "More than 40 contracted functions");
  EXPECT_EQ(slurp("molecule.mol"), "kept\n");
}

}  // namespace
