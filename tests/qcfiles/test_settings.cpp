// Settings records of the five programs: every initialiser must reset every
// component, also on a record that held other values before (a forgotten
// component would carry settings of an earlier program over).

#include <gtest/gtest.h>

#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_gauss.h"
#include "qcfiles/qvk_molp.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

TEST(SettingsRecords, TurbomoleInitialiserResetsEveryComponent) {
  qvk::tm_ctrl_rec tm{7, 3, 2, 8, 9, 4, 2, 3, 1e-6, "d3h", "cis", "coordx", "controlx", {0.1, 0.2}, true};
  qvk::init_tm_ctrl(tm);
  EXPECT_EQ(tm.calcno, 1);
  EXPECT_EQ(tm.ramanew, 0);
  EXPECT_EQ(tm.vroaew, 0);
  EXPECT_EQ(tm.scfconv, -1);  // no "$scfconv" seen
  EXPECT_EQ(tm.rpaconv, 5);
  EXPECT_EQ(tm.soes, 0);
  EXPECT_EQ(tm.exopt, 0);
  EXPECT_EQ(tm.exspin, 1);
  EXPECT_EQ(tm.scftol, 1.0e-10);
  EXPECT_EQ(tm.symmetry, "c1");
  EXPECT_EQ(tm.extype, "rpa");
  EXPECT_EQ(tm.coordfile, "coord");
  EXPECT_EQ(tm.controlfile, "control");
  EXPECT_TRUE(tm.dynfreq.empty());  // not set
  EXPECT_FALSE(tm.coord_inline);
}

TEST(SettingsRecords, DaltonInitialiserResetsEveryComponent) {
  qvk::dal_ctrl_rec dal{{0.05}, true, false, true, "a.mol", "a.dal", "B3LYP", 9, 8, 2, 1, 5, 6, 4, 1, 2, 500, 3};
  qvk::init_dal_ctrl(dal);
  EXPECT_TRUE(dal.dynfreq.empty());
  EXPECT_FALSE(dal.direct);
  EXPECT_TRUE(dal.daltoninput);
  EXPECT_FALSE(dal.parallel);
  EXPECT_EQ(dal.molfile, "molecule.mol");
  EXPECT_EQ(dal.inpfile, "molecule.dal");
  EXPECT_EQ(dal.dftfunc, "");
  EXPECT_EQ(dal.progno, 2);
  EXPECT_EQ(dal.calcno, 1);
  EXPECT_EQ(dal.ramanew, 0);
  EXPECT_EQ(dal.vroaew, 0);
  EXPECT_EQ(dal.hfoc, 0);
  EXPECT_EQ(dal.ocas, 0);
  EXPECT_EQ(dal.ecas, 0);
  EXPECT_EQ(dal.stno, 0);
  EXPECT_EQ(dal.inac, 0);
  EXPECT_EQ(dal.dalmw, 0);  // no "$dalmw" line for a fresh record
  EXPECT_EQ(dal.mult, 1);
}

TEST(SettingsRecords, SharedRecordGetsEachProgramsRow) {
  struct row {
    void (*init)(qvk::prog_ctrl_rec&);
    const char* file;
    int progno, calcno;
  };
  const row rows[] = {
      {qvk::init_adf_ctrl, "adf.in", 4, 1},
      {qvk::init_gauss_ctrl, "gaussian.com", 3, 2},  // Gaussian 03, unlike the others
      {qvk::init_molp_ctrl, "molpro.in", 5, 1},
  };
  for (const row& r : rows) {
    qvk::prog_ctrl_rec rec{{0.1, 0.2, 0.3}, "old.in", "old.inp", 1, 7, 3};
    r.init(rec);
    SCOPED_TRACE(r.file);
    EXPECT_TRUE(rec.dynfreq.empty());
    EXPECT_EQ(rec.molfile, r.file);
    EXPECT_EQ(rec.inpfile, r.file);
    EXPECT_EQ(rec.progno, r.progno);
    EXPECT_EQ(rec.calcno, r.calcno);
    EXPECT_EQ(rec.ramanew, 0);
  }
}

}  // namespace
