// The rewrite of the ADF input for the single points: a hand-written job
// script against its hand-written rewrite (blocks in their order, every line
// after END INPUT kept), the minimal input that gets every block added, the
// integration and convergence rules, and the inputs refused before writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

namespace fs = std::filesystem;
using qvk::molecule_t;
using qvk::prog_ctrl_rec;
using qvk::test::CaptureCout;
using qvk::test::to_stderr;

using qvk::test::FeedCin;

class RewriteAdf : public qvk::test::InTempDir {
 protected:
  // The single carbon sits on the z axis at one Angstrom, given in bohr. It is written back as
  // 1.00000000000000 when the input has no Units block, and as 1.88972613282355 under "length
  // BOHR".
  static molecule_t carbon_at_one_angstrom() {
    qvk::atom_rec c;
    c.symbol = "C";
    c.nucl_charge = 6;
    c.cartcoord = {0.0, 0.0, 1.88972613282355};
    return {c};
  }
  // Rewrites adf.in, answering the confirmation; returns what was shown.
  static std::string check(const prog_ctrl_rec& adf, const molecule_t& mol) {
    // FeedCin answers the confirmation prompt with Enter, so check_adf_settings never waits on the
    // terminal. Both objects live until the text is taken, so the whole report is captured.
    FeedCin enter("\n");
    CaptureCout out;
    qvk::check_adf_settings(adf, mol);
    return out.text();
  }
};
using RewriteAdfDeathTest = RewriteAdf;

// The execute bit is set before the rewrite and checked after it, so the rewritten adf.in must
// keep the script's permissions. The whole file must equal the hand-written expected rewrite.
TEST_F(RewriteAdf, JobScriptGetsTheBlocksInOrderAndKeepsItsTail) {
  fixture("adf_check.in", "adf.in");
  fs::permissions("adf.in", fs::perms::owner_exec, fs::perm_options::add);
  fixture("dal_water.coord", "coord");
  molecule_t water;
  qvk::read_tm_coord("coord", water);
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  adf.ramanew = 2;
  adf.dynfreq = {0.0856, 0.0773571};  // the smaller one second
  const std::string shown = check(adf, water);
  fixture("adf_check.expected", "expected");
  EXPECT_EQ(slurp("adf.in"), slurp("expected"));
  EXPECT_NE(fs::status("adf.in").permissions() & fs::perms::owner_exec, fs::perms::none);  // still a script
  // Each warning is framed by a line holding a blank and 54 asterisks. The searched text keeps
  // every blank of the report, including the trailing ones.
  const std::string stars = " " + std::string(54, '*') + "\n";
  EXPECT_NE(shown.find("\n" + stars + "  WARNING: The integration grid found in adf.in \n"
                       "  is not sufficiently fine. It has been changed to\n"
                       "  INTEGRATION 6.0  4.0\n" + stars + "\n"),
            std::string::npos);
  EXPECT_NE(shown.find("\n" + stars + "  WARNING: The scf convergence criteria found in adf.in\n"
                       "  are too loose. They have been changed to \n"
                       "  converge 1.0e-6 1.0e-6 \n" + stars + "\n"),
            std::string::npos);
  EXPECT_NE(shown.find("  It is recommended to redo a geometry optimization \n  using the new input-settings \n\n"
                       "  Please type <Enter> to confirm\n\n"),
            std::string::npos);
}

// A file with only a title and End Input gets all seven blocks before End Input. The atoms are
// written in Angstrom because the file has no Units block. Since the grid and the criteria were
// added, they are reported and the confirmation is asked.
TEST_F(RewriteAdf, MinimalInputGetsEveryBlockAddedInAngstrom) {
  write("adf.in", "Title t\nEnd Input\n");
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  const std::string shown = check(adf, carbon_at_one_angstrom());
  EXPECT_EQ(slurp("adf.in"),
            "Title t\n"
            "\n"
            "SYMMETRY NOSYM\n"
            "\n"
            "ATOMS\n"
            " C         0.00000000000000      0.00000000000000      1.00000000000000\n"
            "END\n"
            "\n"
            "STOPAFTER GGRADS\n"
            "\n"
            "INTEGRATION 6.0  6.0\n"
            "\n"
            "SCF\n"
            "  converge 1.0e-6 1.0e-6\n"
            "End\n"
            "\n"
            "\n"
            "Geometry\n"
            "  GO\n"
            "  iterations 1\n"
            "End\n"
            "\n"
            "\n"
            "OCCUPATIONS KEEPORBITALS=1000000 SMEARQ=0.0d0\n"
            "\n"
            "End Input\n");
  EXPECT_NE(shown.find("  INTEGRATION 6.0  6.0\n"), std::string::npos);
  EXPECT_NE(shown.find("  converge 1.0e-6 1.0e-6 \n"), std::string::npos);
  EXPECT_NE(shown.find("Please type <Enter> to confirm"), std::string::npos);
}

// The cases cover both orders of raising. "Integration 4.0 4.0" raises only the first value to
// 6.0. "integration 8.0 5.0" raises the second. A lone value gives "6.0  0.0" when it was raised,
// but "12.0  6.0" when it was already fine. "1.0d-4 1.0e-5" replaces only 1.0d-4, with 1.0e-6.
TEST_F(RewriteAdf, IntegrationConvergenceAndBlockEnds) {
  struct rule_case {
    const char* what;
    const char* lines;     // the user's lines before END INPUT
    const char* kept;      // as they come back
    bool warned;           // a setting was changed
  };
  // Every case carries SCF, Geometry and OCCUPATIONS lines of its own unless it tests them.
  const rule_case cases[] = {
      {"only the first integration value is raised", "Integration 4.0 4.0\n", "INTEGRATION 6.0  4.0\n", true},
      {"then the second", "integration 8.0 5.0\n", "INTEGRATION 8.0  6.0\n", true},
      {"fine enough: same values, new layout", "INTEGRATION 7 7.0 extra\n", "INTEGRATION 7.0  7.0\n", false},
      {"a single value", "Integration 5.0\n", "INTEGRATION 6.0  0.0\n", true},
      {"a value of 10 or more keeps all its digits", "Integration 12.0\n", "INTEGRATION 12.0  6.0\n", true},
      {"values with exponents read as the numbers they are", "Integration 6.5e0 0.7D+01\n", "INTEGRATION 6.5  7.0\n",
       false},
      {"tight criteria stay as written", "Integration 6 6\nSCF\n converge 1.0e-8 1.0e-8\nEnd\n",
       "INTEGRATION 6.0  6.0\nSCF\n converge   1.0e-8  1.0e-8\nEnd\n", false},
      {"long words are written whole", "Integration 6 6\nScf\nConverge 1.0e-10 1.0d-10 9\nend\n",
       "INTEGRATION 6.0  6.0\nScf\n converge   1.0e-10  1.0d-10\nend\n", false},
      {"only the first loose criterion is replaced", "Integration 6 6\nSCF\n  CONVERGE 1.0d-4 1.0e-5\nEND\n",
       "INTEGRATION 6.0  6.0\nSCF\n converge   1.0e-6  1.0e-5\nEND\n", true},
      {"eND does not end a Geometry block, END does", "Integration 6 6\nGeometry\n  Optim\neND\nEND\nTitle x\n",
       "INTEGRATION 6.0  6.0\nGeometry\n  GO\n  iterations 1\nEnd\nTitle x\n", false},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.lines;
    // A case that brings no SCF or Geometry block gets an empty one, so every case has both. The
    // Units block with "length BOHR" makes the ATOMS block come back in bohr, and EndInput without
    // a blank is taken as the end line.
    const bool has_scf = text.find("SCF") != std::string::npos || text.find("Scf") != std::string::npos;
    const bool has_geo = text.find("Geometry") != std::string::npos;
    write("adf.in", text + (has_scf ? "" : "SCF\nEnd\n") + (has_geo ? "" : "Geometry\nEnd\n") +
                        "OCCUPATIONS\nUnits\n  length BOHR\nEnd\nEndInput\n");
    prog_ctrl_rec adf;
    qvk::init_adf_ctrl(adf);
    std::string shown;
    {
      FeedCin enter("\n");
      CaptureCout out;
      qvk::check_adf_settings(adf, carbon_at_one_angstrom());
      shown = out.text();
    }
    // The user's lines come back first in their order, with the Geometry block rewritten and the
    // OCCUPATIONS settings added. The system's SYMMETRY, ATOMS and STOPAFTER blocks go in front of
    // EndInput. No INTEGRATION or SCF block is added, because every case has its own.
    const std::string expected = std::string(c.kept) + (has_scf ? "" : "SCF\nEnd\n") +
                                 (has_geo ? "" : "Geometry\n  GO\n  iterations 1\nEnd\n") +
                                 "OCCUPATIONS  KEEPORBITALS=1000000 SMEARQ=0.0d0\nUnits\n  length BOHR\nEnd\n"
                                 "\nSYMMETRY NOSYM\n\nATOMS\n"
                                 " C         0.00000000000000      0.00000000000000      1.88972613282355\n"
                                 "END\n\nSTOPAFTER GGRADS\n\nEndInput\n";
    EXPECT_EQ(slurp("adf.in"), expected);
    // The prompt is shown exactly when a setting was changed. When the values only get the new
    // layout, nothing is shown.
    EXPECT_EQ(shown.find("Please type <Enter> to confirm") != std::string::npos, c.warned);
  }
}

TEST_F(RewriteAdf, StaticRamanResponseAndTheLastEndInputLine) {
  // Two END INPUT lines: the system's blocks go before the last one; the
  // earlier one stays where it was.
  write("adf.in", "adf << eor\nSCF\nEnd\nGeometry\nEnd\nOccupations\nIntegration 6 6\nEND INPUT\neor\n"
                  "adf << eor\nTitle second\nend input\neor\n");
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  // With ramanew set to 1, a RESPONSE block with ALLCOMPONENTS follows STOPAFTER. An empty
  // molecule gives an ATOMS block with no atom lines.
  adf.ramanew = 1;
  const std::string shown = check(adf, molecule_t{});
  EXPECT_EQ(slurp("adf.in"),
            "adf << eor\nSCF\nEnd\nGeometry\n  GO\n  iterations 1\nEnd\n"
            "OCCUPATIONS  KEEPORBITALS=1000000 SMEARQ=0.0d0\nINTEGRATION 6.0  6.0\nEND INPUT\neor\n"
            "adf << eor\nTitle second\n"
            "\nSYMMETRY NOSYM\n\nATOMS\nEND\n\nSTOPAFTER GGRADS\n\n"
            "\nRESPONSE\n  ALLCOMPONENTS\nEND\n\n"
            "end input\neor\n");
  EXPECT_EQ(shown, "");  // nothing changed: no report, no question
}

TEST_F(RewriteAdf, BlankLinesOfTheUserKeepOneBlank) {
  // Lines are held as far as their last non-blank, a blank one as one blank;
  // the empty lines the system adds stay empty.
  write("adf.in", "Title t\n   \nSCF\nEnd\nGeometry\nEnd\nOccupations\nIntegration 6 6\nEnd Input\n\neor\n");
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  adf.ramanew = 0;
  // With ramanew at 0 no RESPONSE block is added. Because the file already holds fine enough
  // settings, nothing is shown.
  EXPECT_EQ(check(adf, molecule_t{}), "");
  EXPECT_EQ(slurp("adf.in"),
            "Title t\n \nSCF\nEnd\nGeometry\n  GO\n  iterations 1\nEnd\n"
            "OCCUPATIONS  KEEPORBITALS=1000000 SMEARQ=0.0d0\nINTEGRATION 6.0  6.0\n"
            "\nSYMMETRY NOSYM\n\nATOMS\nEND\n\nSTOPAFTER GGRADS\n\n"
            "End Input\n \neor\n");
}

// Each refusal exits with code 1 and leaves adf.in untouched. A bare END is not taken as END
// INPUT. A missing file is named and is not created. A malformed integration value is named with
// its line.
TEST_F(RewriteAdfDeathTest, InputsRefusedBeforeWriting) {
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  const std::string text = "Atoms\n  C 0 0 0\nEnd\nEND\n";
  write("adf.in", text);
  EXPECT_EXIT((to_stderr(), qvk::check_adf_settings(adf, molecule_t{})), ::testing::ExitedWithCode(1),
              "END INPUT not found in adf.in");
  EXPECT_EQ(slurp("adf.in"), text);
  fs::remove("adf.in");
  EXPECT_EXIT((to_stderr(), qvk::check_adf_settings(adf, molecule_t{})), ::testing::ExitedWithCode(1),
              "Cannot find file: adf\\.in");
  EXPECT_FALSE(fs::exists("adf.in"));
  // An integration value that is no number is named with its line, never read as another number.
  const std::string bad = "Title t\nIntegration 6.x 6\nEnd Input\n";
  write("adf.in", bad);
  EXPECT_EXIT((to_stderr(), qvk::check_adf_settings(adf, molecule_t{})), ::testing::ExitedWithCode(1),
              "The integration value \"6.x\" is not a number.*file adf.in, line 2");
  EXPECT_EQ(slurp("adf.in"), bad);
}

// check_adf_settings writes the changed structure into adf.in. The next read_adf_coord returns
// that structure, within 1e-12 bohr, and not the user's original.
TEST_F(RewriteAdf, StructureReadLaterIsTheOneWritten) {
  fixture("water.adf.in", "adf.in");
  molecule_t first;
  {
    // Each read's output, such as the backup notice, is captured only to keep it off the test log.
    CaptureCout quiet;
    qvk::read_adf_coord(first);
  }
  first[1].cartcoord[1] += 0.5;  // a structure that differs from the user's
  prog_ctrl_rec adf;
  qvk::init_adf_ctrl(adf);
  check(adf, first);
  molecule_t later;
  {
    CaptureCout quiet;
    qvk::read_adf_coord(later);
  }
  ASSERT_EQ(later.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(later[i].cartcoord[c], first[i].cartcoord[c], 1e-12);
}

}  // namespace
