// The program inputs of a slave beyond the plain step: Gaussian heads and
// the polarizability route, Molpro blocks and labels, ADF units, symmetry
// and result files, Dalton forms, basis blocks and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dc/slave/rwadf.h"
#include "dc/slave/rwdalmol.h"
#include "dc/slave/rwgauss.h"
#include "dc/slave/rwmolp.h"
#include "foundation/qvk_constants.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/support/streams.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;
namespace fs = std::filesystem;

// ---- Gaussian ------------------------------------------------------------------------------

TEST_F(SlaveTest, GaussianHeadsAndLabels) {
  // Each row pairs a gaussian.com text with the atom count rgauss must give for it. The rows cover
  // a blank line before the route, an indented title, a blank line right after the charge line,
  // and a file that stops after the title.
  struct row {
    std::string text;
    int natoms;
  };
  // In the first row the blank line after the third atom ends the atom list, so "extra section" is
  // not counted; in the fourth the blank line straight after "0 1" ends the list before any atom,
  // giving 0.
  const row rows[] = {
      {"# HF Force\n\ntitle\n\n0 1\nO 0 0 0\nH 0 0 1\nH 0 1 0\n\nextra section\n", 3},
      {"\n# HF Force\n\ntitle\n\n0 1\nO 0 0 0\n", 1},                   // a blank line before the route counts again from 0
      {"# HF Force\n\n          indented title\n0 1\nC1,0.0,0.0,1.0\n", 1},  // the title counts as blank
      {"# HF Force\n\ntitle\n\n0 1\n\nO 0 0 0\n", 0},
      {"# HF Force\n\ntitle\n", 0},
  };
  // n starts at -1, so a row expecting 0 shows that rgauss stored the count rather than leaving n
  // alone.
  for (const row& r : rows) {
    write("gaussian.com", r.text);
    int n = -1;
    rgauss("gaussian.com", n);
    EXPECT_EQ(n, r.natoms) << r.text;
  }
  // gaussian.com still holds the last row, which stops after the title: n = 4 is the room in co
  // and ilab on entry and comes back as the number of atoms read, here 0.
  int n = 4;
  std::vector<double> co(12);
  std::vector<int> ilab(4);
  rgausscoord("gaussian.com", n, co, ilab);  // ends before its atoms
  EXPECT_EQ(n, 0);
  // rows[2] holds the comma-separated atom line "C1,0.0,0.0,1.0" after an indented title, which is
  // read as blank.
  write("gaussian.com", rows[2].text);
  n = 4;
  rgausscoord("gaussian.com", n, co, ilab);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ilab[0], 6);  // C1: the digit in the second place is dropped
  // The z value 1.0 is read in angstrom and stored in bohr, so co[2] equals the conversion factor
  // itself.
  EXPECT_DOUBLE_EQ(co[2], ang2bohr);
  // rows[0] lists three atoms while n gives room for only 2, so the reader must stop the process
  // with a message naming the expected count instead of writing past the arrays.
  write("gaussian.com", rows[0].text);
  n = 2;
  EXPECT_EXIT((to_stderr(), rgausscoord("gaussian.com", n, co, ilab)), ::testing::ExitedWithCode(1),
              "rgausscoord: more atoms in gaussian\\.com than the 2 expected");
  write("gaussian.com", "# HF Force\n\ntitle\n\n0 1\nXx 0 0 0\n");
  n = 4;
  EXPECT_EXIT(
      {
        log_to_stderr();
        rgausscoord("gaussian.com", n, co, ilab);
      },
      ::testing::ExitedWithCode(1), "the label \"Xx\" in line 6 of gaussian.com names no element");
  // A file that does not exist gives a count of 0, and the reader must not create it.
  n = -1;
  rgauss("none.com", n);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(fs::exists("none.com"));
}

TEST_F(SlaveTest, GaussianLongLinesStayWhole) {
  const std::string route = "# B3LYP/6-311++G(2d,2p) Force Int=UltraFine SCF=(Tight,MaxCycle=512) IOp(3/76=1000002000)";
  ASSERT_GT(route.size(), 80u);
  write("gaussian.com", route + "\n\ntitle\n\n0 1\nH   0 0 0\n\n");
  const double co[3] = {0.0, 0.0, 1.0};
  const int ilab[1] = {1};
  // wgauss builds force.com in the given directory from the template gaussian.com, putting the one
  // H atom at the given coordinates.
  wgauss(dir_.string(), 1, ilab, co);
  EXPECT_EQ(lines_of(slurp("force.com"))[0], route);
  // This template stops after the charge line and holds no atom line for the one atom, so wgauss
  // exits naming the file and the count.
  write("gaussian.com", "# HF Force\n\ntitle\n\n0 1\n");
  EXPECT_EXIT((to_stderr(), wgauss(dir_.string(), 1, ilab, co)), ::testing::ExitedWithCode(1),
              "wgauss: .*/gaussian\\.com ends before its 1 atom lines");
}

TEST_F(SlaveTest, GaussianPolarizabilityRoute) {
  // force.com.12 is the step input that wgausspol rewrites into polar.com.
  write("force.com.12", "%chk=water.chk\n# B3LYP/6-31G* Force NoSymm\n\nwater\n\n0 1\n  O  0.0 0.0 0.1\n\n");
  // Each row gives the number of frequencies, their values, the route wgausspol must write and the
  // frequency line it must append after the atoms.
  struct row {
    int ipol;
    std::array<double, 3> omeg;
    std::string route, freq;
  };
  // With a single zero frequency the route gets no CPHF=RdFreq and no frequency line is written;
  // with any nonzero frequency the values follow the atoms, eight decimals each.
  const row rows[] = {
      {1, {0.0, 0, 0}, " B3LYP/6-31G*  #p Polar  NoSymm", ""},
      {1, {0.0656, 0, 0}, " B3LYP/6-31G*  #p Polar CPHF=RdFreq NoSymm", "      0.06560000\n"},
      {3, {0.0, 0.05, 0.0656}, " B3LYP/6-31G*  #p Polar CPHF=RdFreq NoSymm",
       "      0.00000000      0.05000000      0.06560000\n"},
  };
  for (const row& r : rows) {
    // wgausspol reads ints.ipol and rname.omeg as shared state, so each row sets them before the
    // call.
    ints.ipol = r.ipol;
    for (int k = 0; k < 3; ++k) rname.omeg[k] = r.omeg[k];
    wgausspol(dir_.string(), "force.com.12", "polar.com");
    // In the expected text Force is replaced by "#p Polar", the "#" moves behind the method, and
    // every blank line is written as a single space.
    EXPECT_EQ(slurp("polar.com"), "%chk=water.chk\n" + r.route + "\n \nwater\n \n0 1\n  O  0.0 0.0 0.1\n \n" + r.freq + "\n")
        << r.ipol;
  }
}

// The keyword Force is found as Gaussian reads the route (any letter case,
// with its options, on any route line, never in the title) and only it is
// rewritten: on the first route line as above, with the print-level letter
// of "#p" going with the "#"; on a continuation line as "Polar ...", the
// first line's "#" becoming "#p".  Options of Force go with it.
TEST_F(SlaveTest, GaussianPolarizabilityRouteAsGaussianReadsIt) {
  // Each row gives a case name, a route (possibly over several lines), a title and the route that
  // polar.com must show.
  struct row {
    const char* name;
    std::string route, title, want;
  };
  // The "Forces" row shows that only the whole keyword counts: the route stays as it stands and no
  // Polar is added.
  const row rows[] = {
      {"lower case", "#p hf/sto-3g force", "water", " hf/sto-3g  #p Polar CPHF=RdFreq"},
      {"a title holding Force", "#p hf/sto-3g Force", "Force field check of water", " hf/sto-3g  #p Polar CPHF=RdFreq"},
      {"FORCE=NoStep and #P", "#P B3LYP/6-31G* FORCE=NoStep SCF=Tight", "water",
       " B3LYP/6-31G*  #p Polar CPHF=RdFreq SCF=Tight"},
      {"Force(NoStep) and #n", "#n HF/STO-3G Force(NoStep) NoSymm", "water", " HF/STO-3G  #p Polar CPHF=RdFreq NoSymm"},
      {"a # followed by a method", "#hf/sto-3g Force", "water", "hf/sto-3g  #p Polar CPHF=RdFreq"},
      {"Force on a continuation line", "#n hf/sto-3g\n force scf=tight\n NoSymm", "Force field check of water",
       "#p hf/sto-3g\n  Polar CPHF=RdFreq scf=tight\n NoSymm"},
      {"options of Force over two lines", "#p hf/sto-3g Force=(NoStep,\n EnOnly) NoSymm", "water",
       " hf/sto-3g  #p Polar CPHF=RdFreq\n NoSymm"},
      {"options of Force on a line of their own", "#p hf/sto-3g Force=(NoStep,\n EnOnly)\n NoSymm", "water",
       " hf/sto-3g  #p Polar CPHF=RdFreq\n NoSymm"},
      {"Force= ending a line, its option on the next", "#p hf/sto-3g Force=\n NoStep NoSymm", "water",
       " hf/sto-3g  #p Polar CPHF=RdFreq\n NoSymm"},
      {"no Force: the route as it stands", "#p hf/sto-3g Forces", "Force field", "#p hf/sto-3g Forces"},
  };
  // One nonzero frequency serves every row, so each expected text ends with the same single
  // frequency line.
  ints.ipol = 1;
  rname.omeg[0] = 0.0656;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string tail = "0 1\n  O  0.0 0.0 0.1\n";
    // The blank line between route and title ends the route, so a title holding "Force" must come
    // through unchanged.
    write("force.com.12", "%chk=water.chk\n" + r.route + "\n\n" + r.title + "\n\n" + tail + "\n");
    wgausspol(dir_.string(), "force.com.12", "polar.com");
    EXPECT_EQ(slurp("polar.com"),
              "%chk=water.chk\n" + r.want + "\n \n" + r.title + "\n \n" + tail + " \n      0.06560000\n\n");
  }
}

// ---- Molpro -----------------------------------------------------------------------------------

TEST_F(SlaveTest, MolproBlocksAndLabels) {
  // Two geometry blocks: only the last is read and rewritten, and its labels "CL12" and "  C1 "
  // test that trailing digits and surrounding spaces are dropped and that CL in capitals still
  // means chlorine.
  write("molpro.in",
        "***,test\ngeometry={\n2\nfirst block\nC,0.0,0.0,0.0\nO,0.0,0.0,1.2\n}\nhf\n"
        "geometry={\n   3\nsecond block\nCL12,0.0,0.0,0.0\n  C1 ,0.0,0.0,1.2\nH,0.0,1.0,1.5\n }\n}\nforces\n");
  int n = -1;
  rmolp("molpro.in", n);
  // rmolp counts the atoms of the last block, 3, not the 2 of the first.
  EXPECT_EQ(n, 3);
  std::vector<double> co(9);
  std::vector<int> ilab(3);
  n = 3;
  rmolpcoord("molpro.in", n, co, ilab);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ilab, (std::vector<int>{17, 6, 1}));
  // co[5] is the z of the second atom, 1.2 angstrom stored in bohr.
  EXPECT_DOUBLE_EQ(co[5], 1.2 * ang2bohr);
  // The new coordinates are in bohr; wmolp writes them in angstrom, so 1.0 bohr appears as
  // 0.529177208607 and 1.5 bohr as 0.793765812911.
  const double d[9] = {0, 0, 0, 0, 0, 1.0, 0, 1.0, 1.5};
  wmolp(dir_.string(), 3, ilab, d);
  // the first block keeps its lines, the second gets the new atoms
  EXPECT_EQ(slurp("molpslave.in"),
            "***,test\ngeometry={\n2\nfirst block\nC,0.0,0.0,0.0\nO,0.0,0.0,1.2\n}\nhf\ngeometry={\n   3\nsecond block\n"
            "CL,    0.000000000000,    0.000000000000,    0.000000000000\n"
            "C ,    0.000000000000,    0.000000000000,    0.529177208607\n"
            "H ,    0.000000000000,    0.529177208607,    0.793765812911\n"
            " }\n}\nforces\n\n");
  EXPECT_NE(log().find("igeom =            9"), std::string::npos);

  // The count line says 3 but only two atom lines come before "}", so rmolpcoord exits naming both
  // numbers.
  write("molpro.in", "geometry={\n3\ntitle\nC,0,0,0\nO,0,0,1\n}\n");  // 3 announced, 2 given
  n = 3;
  EXPECT_EXIT((to_stderr(), rmolpcoord("molpro.in", n, co, ilab)), ::testing::ExitedWithCode(1),
              "rmolpcoord: the geometry block of molpro\\.in counts 3 atoms but holds 2 atom lines");
  write("molpro.in", "geometry={\n1\ntitle\nC 0 0 0\n}\n");
  EXPECT_EXIT((to_stderr(), rmolpcoord("molpro.in", n, co, ilab)), ::testing::ExitedWithCode(1),
              "rmolpcoord: line 4 of molpro\\.in is no atom line label,x,y,z");
  // "GEOMETRY={" in capitals opens no block, so rmolp finds none and leaves n at 7 as it was.
  write("molpro.in", "GEOMETRY={\n1\ntitle\nC,0,0,0\n}\n");  // capitals start no block
  n = 7;
  rmolp("molpro.in", n);
  EXPECT_EQ(n, 7);
  // With molpro.in removed, rmolpcoord exits through the log with its not-found message.
  fs::remove("molpro.in");
  EXPECT_EXIT(
      {
        log_to_stderr();
        rmolpcoord("molpro.in", n, co, ilab);
      },
      ::testing::ExitedWithCode(1), "molpro input file not found");
}

// The atom count of a Molpro block sizes the slave's arrays: a count beyond
// the lines after the block's title is refused, naming the file and the
// line of the count; the largest count those lines can hold is taken.
TEST_F(SlaveTest, MolproAtomCounts) {
  struct row {
    std::string count;
    const char* message;  // empty: taken
  };
  // The first count does not fit an int and cannot be read; 2147483647 and 4 fit but exceed the
  // three lines after the title (two atoms and "}"); 3 is taken because those three lines can hold
  // it.
  const row rows[] = {
      {"99999999999999999999", "cannot read the atom count from line 2 of molpro.in"},
      {"2147483647", "line 2 of molpro.in announces 2147483647 atoms, but only 3 lines follow the title"},
      {"4", "line 2 of molpro.in announces 4 atoms, but only 3 lines follow the title"},
      {"3", ""},
  };
  for (const row& r : rows) {
    write("molpro.in", "geometry={\n" + r.count + "\ntitle\nC,0,0,0\nO,0,0,1\n}\n");
    int n = -1;
    // An empty message marks the row that rmolp must accept, returning the count as given.
    if (*r.message == '\0') {
      rmolp("molpro.in", n);
      EXPECT_EQ(n, std::stoi(r.count));
      continue;
    }
    EXPECT_EXIT(
        {
          log_to_stderr();
          rmolp("molpro.in", n);
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.count;
  }
}

// ---- ADF ----------------------------------------------------------------------------------------

TEST_F(SlaveTest, AdfUnitsSymmetryAndBlocks) {
  // The Units block ahead of Atoms sets bohr, so the coordinates are kept as read; the Symmetry
  // line is one wadf must replace.
  const std::string head = "#!/bin/sh\n$ADFBIN/adf << eor\nUnits\n length Bohr\nEnd\nSymmetry C(2v)\n";
  write("adf.in", head + "Atoms\n O 0.0 0.0 0.5\n\n H 0.0 1.0 -0.5\nEnd\nXC\n LDA\nEnd\nEND INPUT\neor\n");
  int n = -1;
  radf("adf.in", n);
  // The blank line inside the Atoms block is skipped, so two atoms are counted, not three.
  EXPECT_EQ(n, 2);  // the blank line is no atom
  std::vector<double> co(6);
  std::vector<int> ic(2);
  EXPECT_EQ(radfcoord("adf.in", 2, co, ic), 2);
  EXPECT_EQ(ic, (std::vector<int>{8, 1}));
  EXPECT_DOUBLE_EQ(co[2], 0.5);  // bohr
  // wadf drops the Units block and the Symmetry line, puts SYMMETRY NOSYM ahead of Atoms, and
  // writes coordinates in angstrom, so 0.5 bohr becomes 0.264588604304.
  wadf(dir_.string(), 2, ic, co);
  EXPECT_EQ(slurp("adfslave.in"),
            "#!/bin/sh\n$ADFBIN/adf << eor\nSYMMETRY NOSYM\nAtoms\n"
            "  O       0.000000000000    0.000000000000    0.264588604304\n"
            "  H       0.000000000000    0.529177208607   -0.264588604304\nEnd\nXC\n LDA\nEnd\nEND INPUT\neor\n");
  // adfslave.in is a shell script that runs ADF, so it must carry the owner's execute bit.
  EXPECT_TRUE((fs::status("adfslave.in").permissions() & fs::perms::owner_exec) != fs::perms::none);

  // a unit line behind the block, which ADF would follow, ends the slave (as it stops qvk and
  // qvkdefine); a mixed-case keyword is no block for the readers
  write("adf.in", "ATOMS\n C 0.0 0.0 1.0\nEND\nUNITS\n length Bohr\nEND\n");
  EXPECT_EXIT((to_stderr(), radfcoord("adf.in", 1, co, ic)), ::testing::ExitedWithCode(1),
              "radfcoord: adf\\.in, line 5: QVK follows \"length Bohr\" only in front of the Atoms block");
  // Without a Units block the coordinates are angstrom, and 1.0 becomes ang2bohr.
  write("adf.in", "ATOMS\n C 0.0 0.0 1.0\nEND\n");
  radfcoord("adf.in", 1, co, ic);
  EXPECT_DOUBLE_EQ(co[2], ang2bohr);
  // "AtOmS" is no block for radf, which counts 0, yet wadf still rewrites it with co (ang2bohr
  // from the last read, written back as 1 angstrom) and, finding no Symmetry line, appends
  // SYMMETRY NOSYM at the end.
  write("adf.in", "AtOmS\n C 0.0 0.0 1.0\nEND\n");
  radf("adf.in", n);
  EXPECT_EQ(n, 0);
  wadf(dir_.string(), 1, ic, co);
  EXPECT_EQ(slurp("adfslave.in"), "AtOmS\n  C       0.000000000000    0.000000000000    1.000000000000\nEnd\n\nSYMMETRY NOSYM\n\n");
  // An ATOMS block without an END line stops radf with a message naming the file.
  write("adf.in", "ATOMS\n C 0.0 0.0 1.0\n");
  EXPECT_EXIT((to_stderr(), radf("adf.in", n)), ::testing::ExitedWithCode(1),
              "radf: the ATOMS block of adf\\.in has no end line");
  // The block holds two atoms while the arrays have room for one.
  write("adf.in", "ATOMS\n C 0.0 0.0 1.0\n O 0 0 0\nEND\n");
  EXPECT_EXIT((to_stderr(), radfcoord("adf.in", 1, co, ic)), ::testing::ExitedWithCode(1),
              "radfcoord: more atoms in adf\\.in than the 1 expected");
  // in front of the block its letter case does not matter, as for ADF and the rewrite of adf.in
  write("adf.in", "Units\n length bOHR\nEnd\nATOMS\n C 0.0 0.0 1.0\nEND\n");
  radfcoord("adf.in", 1, co, ic);
  EXPECT_DOUBLE_EQ(co[2], 1.0);
}

TEST_F(SlaveTest, AdfResponseJobsAndTheLastQuantumAtom) {
  // adfslave.in is the base for the response and dipole inputs; its Geometry block must not reach
  // either of them.
  write("adfslave.in", "$ADFBIN/adf << eor\nATOMS\n  C 0 0 0\nEnd\nGeometry\n SinglePoint\nEnd\nEND INPUT\neor\n");
  // Two frequencies give a Response block with nfreq 2 and the first and last value as frqbeg and
  // frqend in hartree.
  ints.ipol = 2;
  rname.omeg[0] = 0.05;
  rname.omeg[1] = 0.0656;
  wadfpol(dir_.string(), "adfpol.in", dc::logu());
  EXPECT_EQ(slurp("adfpol.in"),
            "$ADFBIN/adf << eor\nATOMS\n  C 0 0 0\nEnd\nResponse\n  allcomponents\n"
            " nfreq   2 frqbeg       0.05000000 frqend       0.06560000 hartree\nEnd\nEND INPUT\neor\n");
  // wadfdip only drops the Geometry block and adds nothing of its own.
  wadfdip(dir_.string(), "adfdip.in", dc::logu());
  EXPECT_EQ(slurp("adfdip.in"), "$ADFBIN/adf << eor\nATOMS\n  C 0 0 0\nEnd\nEND INPUT\neor\n");
  EXPECT_TRUE((fs::status("adfdip.in").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // gadflastqm gives the number of the last atom marked QM in MM_CONNECTION_TABLE: 2 here, since
  // the LI and MM atoms after it do not count; with no QMMM block it gives 0.
  write("adf.in", "QMMM\n OPTIONS\n MM_CONNECTION_TABLE\n 1 C QM\n 2 H QM\n 3 C LI\n 4 H MM\n SUBEND\nEnd\n");
  EXPECT_EQ(gadflastqm("adf.in"), 2);
  write("adf.in", "ATOMS\n C 0 0 0\nEnd\n");
  EXPECT_EQ(gadflastqm("adf.in"), 0);
}

TEST_F(SlaveTest, AdfResultFilesGoOnlyInTheScratchDirectory) {
  // rm_adf_tapes removes TAPE21 and the t21.* files inside the given directory only; TAPE13 and a
  // t21 file outside it stay.
  fs::create_directory("T");
  for (const char* f : {"T/TAPE21", "T/t21.O", "T/t21.H", "T/TAPE13", "t21.keep"}) write(f, "x");
  rm_adf_tapes(path("T"));
  EXPECT_FALSE(fs::exists("T/TAPE21"));
  EXPECT_FALSE(fs::exists("T/t21.O"));
  EXPECT_FALSE(fs::exists("T/t21.H"));
  EXPECT_TRUE(fs::exists("T/TAPE13"));
  EXPECT_TRUE(fs::exists("t21.keep"));
}

// ---- Dalton ---------------------------------------------------------------------------------------

const char* const intgrl =
    "INTGRL\ntitle 1\ntitle 2\n    2  0 0\n        8.    1    2    1    1\n"
    "O     0.0  0.0  -0.12\n"
    "H   3    2\n  1.0 2.0 3.0\n  4.0 5.0 6.0\n  7.0 8.0 9.0\n"
    "F   1    9\n  0.5 1 2 3 4 5 6 7 8 9\n"
    "        1.    2    1    1\n"
    "H1   -1.43 0.0 1.02\nH2    1.43 0.0 1.02\n"
    "    2    9\n  1.0 1 2 3 4 5 6 7\n   8 9\n  2.0 1 2 3 4 5 6 7\n   8 9\n"
    "after the last type\n";

TEST_F(SlaveTest, DaltonIntgrlCopiesItsBasisBlocks) {
  write("molecule.mol.ori", intgrl);
  int n = 0, charge = -1;
  std::vector<int> ic(3);
  std::vector<double> co(9);
  // In read mode rwdalmol fills the atom count, atomic numbers, coordinates and charge, with room
  // for 3 atoms.
  rwdalmol(n, ic, co, "molecule.mol.ori", 3, charge, dal_mode::read);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(charge, 0);
  EXPECT_EQ(ic, (std::vector<int>{8, 1, 1}));
  // co[6] is the x of the third atom, H2, read as 1.43 with no unit conversion.
  EXPECT_DOUBLE_EQ(co[6], 1.43);
  // Changing H2's z to 2.0 shows that only atom lines are rewritten, while the basis blocks of
  // each type are copied verbatim and the line after the last type is dropped.
  co[8] = 2.0;
  rwdalmol(n, ic, co, "molecule.mol.ori", 3, charge, dal_mode::writ, "molecule.mol");
  EXPECT_EQ(slurp("molecule.mol"),
            "INTGRL\ntitle 1\ntitle 2\n    2  0 0\n        8.    1    2    1    1\n"
            "O         0.000000000000      0.000000000000     -0.120000000000\n"
            "H   3    2\n  1.0 2.0 3.0\n  4.0 5.0 6.0\n  7.0 8.0 9.0\n"
            "F   1    9\n  0.5 1 2 3 4 5 6 7 8 9\n"
            "        1.    2    1    1\n"
            "H1       -1.430000000000      0.000000000000      1.020000000000\n"
            "H2        1.430000000000      0.000000000000      2.000000000000\n"
            "    2    9\n  1.0 1 2 3 4 5 6 7\n   8 9\n  2.0 1 2 3 4 5 6 7\n   8 9\n");
  // INTGRL input leads rwdalmol to log its warning about the free input format.
  EXPECT_NE(log().find("Using free input format may yield WRONG results !!!"), std::string::npos);
  int m = -1, c = -1;
  // rbdalmol only counts atoms and reads the charge, which is how the start-up sizes the arrays
  // before reading coordinates.
  rbdalmol(m, "molecule.mol.ori", c);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(c, 0);
}

TEST_F(SlaveTest, DaltonFormsAndRefusals) {
  std::vector<int> ic(4);
  std::vector<double> co(12);
  int n = -1, charge = -1;
  // ATOMBASIS keeps the type line's text; labels C12 and Cl; a blank generator field
  write("molecule.mol.ori", "ATOMBASIS\nt1\nt2\n    2  1\n        6.    1 Basis=cc-pVDZ\nC12 0 0 0\n"
                            "       17.    1 Basis=cc-pVDZ\nCl  0 0 3.1\n");
  // The charge comes from the second field of "    2  1"; labels "C12" and "Cl" each follow the
  // charge on their type line, 6 and 17, not their letters.
  rwdalmol(n, ic, co, "molecule.mol.ori", 4, charge, dal_mode::read);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(charge, 1);
  EXPECT_EQ(ic[0], 6);
  EXPECT_EQ(ic[1], 17);
  rwdalmol(n, ic, co, "molecule.mol.ori", 4, charge, dal_mode::writ, "molecule.mol");
  // The count line is written back as it stood, with its generator field still blank.
  EXPECT_EQ(lines_of(slurp("molecule.mol"))[3], "    2  1");
  EXPECT_EQ(lines_of(slurp("molecule.mol"))[4], "        6.    1 Basis=cc-pVDZ");
  // A molecule with zero atom types reads as 0 atoms without error.
  write("molecule.mol.ori", "BASIS\nb\nt1\nt2\n    0  0 0\n");
  n = -1;
  rwdalmol(n, ic, co, "molecule.mol.ori", 4, charge, dal_mode::read);
  EXPECT_EQ(n, 0);
  struct refusal {
    std::string text, message;
  };
  // Refused in turn: a keyword in lower case, a nonzero symmetry generator field, a Z-matrix type
  // line, a type announcing 2 atoms with one given, 5 atoms where the arrays hold 4, and an INTGRL
  // basis block with no coefficients.
  const refusal refusals[] = {
      {"basis\nb\nt1\nt2\n", "Error! Found wrong keyword: basis"},
      {"BASIS\nb\nt1\nt2\n    1  0 1\n        1.    1\nH   0 0 0\n", "Symmetry adapted input not yet possible"},
      {"BASIS\nb\nt1\nt2\n    1  0 0\nZ       1.    1\nH   0 0 0\n", "zset =|Z|(.|\n)*Z-matrix input not yet implemented"},
      {"BASIS\nb\nt1\nt2\n    1  0 0\n        1.    2\nH   0 0 0\n", "Error while reading molecular structure input"},
      {"BASIS\nb\nt1\nt2\n    1  0 0\n        1.    5\n", "More atoms than the 4 the arrays hold"},
      {"INTGRL\nt1\nt2\n    1  0 0\n        1.    1    1    1\nH   0 0 0\n   1    0\n", "No coefficients available"},
  };
  for (const refusal& r : refusals) {
    write("molecule.mol.ori", r.text);
    EXPECT_EXIT(
        {
          log_to_stderr();
          rwdalmol(n, ic, co, "molecule.mol.ori", 4, charge, dal_mode::read);
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.text;
  }
}

// The counts of a Dalton molecule file at the slave's start (atom types and
// atoms per type, which size the slave's arrays) must be held by the lines
// that follow; a count beyond them stops where the file ends, naming it.
TEST_F(SlaveTest, DaltonCountsBeyondTheFile) {
  const std::string head = "BASIS\nb\nt1\nt2\n";
  struct row {
    std::string text;
    const char* message;  // empty: counted
    int natoms;
  };
  // The first three rows announce more than the lines can hold: 9999 types, a type line with a
  // charge but no atom count, and 3 atoms with 2 given; each fails at the file's end, and only the
  // last row is counted.
  const row rows[] = {
      {head + " 9999  0 0\n        1.    1\nH   0 0 0\n",
       "Error while reading molecular structure input(.|\n)*file molecule.mol.ori, at its end", 0},
      {head + "    1  0 0\n        1.99999\nH   0 0 0\nH   0 0 1\n",
       "Error while reading molecular structure input(.|\n)*file molecule.mol.ori, at its end", 0},
      {head + "    1  0 0\n        1.    3\nH   0 0 0\nH   0 0 1\n",
       "Error while reading molecular structure input(.|\n)*file molecule.mol.ori, at its end", 0},
      {head + "    1  0 0\n        1.    2\nH   0 0 0\nH   0 0 1\n", "", 2},
  };
  for (const row& r : rows) {
    write("molecule.mol.ori", r.text);
    int n = -1, charge = -1;
    // An empty message marks the row rbdalmol must count, here 2 atoms.
    if (*r.message == '\0') {
      rbdalmol(n, "molecule.mol.ori", charge);
      EXPECT_EQ(n, r.natoms);
      continue;
    }
    EXPECT_EXIT(
        {
          log_to_stderr();
          rbdalmol(n, "molecule.mol.ori", charge);
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.text;
  }
}

}  // namespace
}  // namespace qvk::test
