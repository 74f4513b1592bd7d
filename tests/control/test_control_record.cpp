// The run-settings record: defaults, release of the program records, copies,
// and the hand-over of settings to and from the selected program's record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_gauss.h"
#include "qcfiles/qvk_molp.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk::ctltest {
namespace {

// init_ctrl resets the fields it owns and leaves the rest alone: the Gaussian record and the
// frequency list set before the call are cleared, while nvar, para and print_aten keep what was
// set.
TEST(ControlRecord, InitGivesTheDefaultsAndLeavesTheUntouchedOnes) {
  control_rec ctrl;
  ctrl.nvar = 9;
  ctrl.para = true;
  ctrl.print_aten = true;
  ctrl.dynfreq = {0.1};
  ctrl.gauss_ctrl = std::make_unique<prog_ctrl_rec>();
  init_ctrl(ctrl);
  EXPECT_EQ(ctrl.title, "qvk calculation");
  EXPECT_EQ(ctrl.version, 400);
  EXPECT_EQ(ctrl.progno, 1);
  EXPECT_EQ(ctrl.numderiv, 1);
  EXPECT_EQ(ctrl.cstep, 0.01);
  EXPECT_EQ(ctrl.symmetry, "c1");
  EXPECT_EQ(ctrl.isosym, "def");
  EXPECT_EQ(ctrl.dtype, "centr");
  EXPECT_EQ(ctrl.restartfile, "restart");
  EXPECT_EQ(ctrl.controlfile, "qvk_control");
  EXPECT_EQ(ctrl.peaktype, "gauss");
  EXPECT_EQ(ctrl.temp, 298.15);
  EXPECT_EQ(ctrl.press, 101325.0);
  EXPECT_EQ(ctrl.npoint, 2000);
  EXPECT_EQ(ctrl.disptype, 1);
  EXPECT_TRUE(ctrl.maxsym && ctrl.sumdeg && ctrl.print_gaussian && ctrl.print_cioslowski && ctrl.print_thermo);
  EXPECT_FALSE(ctrl.gauss_ctrl);
  EXPECT_TRUE(ctrl.dynfreq.empty());
  // Not touched by init_ctrl.
  EXPECT_EQ(ctrl.nvar, 9);
  EXPECT_TRUE(ctrl.para && ctrl.print_aten);
}

// destroy_control releases only the Turbomole and Dalton records; the Gaussian record and the
// frequency list come out as they went in.
TEST(ControlRecord, DestroyReleasesOnlyTurbomoleAndDalton) {
  control_rec a;
  a.gauss_ctrl = std::make_unique<prog_ctrl_rec>();
  destroy_control(a);
  EXPECT_TRUE(a.gauss_ctrl);

  control_rec b;
  b.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  b.dal_ctrl = std::make_unique<dal_ctrl_rec>();
  b.dynfreq = {0.1};
  destroy_control(b);
  EXPECT_FALSE(b.tm_ctrl || b.dal_ctrl);
  EXPECT_EQ(b.dynfreq, std::vector<double>{0.1});
}

// Copy construction and copy assignment both give the copy its own tm_ctrl_rec with the same
// values, so a change made through one record never reaches the other.
TEST(ControlRecord, CopiesOwnTheirProgramRecords) {
  control_rec a;
  init_ctrl(a);
  a.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  a.tm_ctrl->scfconv = 8;
  control_rec b = a;
  ASSERT_TRUE(b.tm_ctrl);
  EXPECT_NE(b.tm_ctrl.get(), a.tm_ctrl.get());
  b.tm_ctrl->scfconv = 5;
  EXPECT_EQ(a.tm_ctrl->scfconv, 8);
  // c starts empty, so this checks copy assignment: the program record and plain fields such as
  // the title both carry over.
  control_rec c;
  c = a;
  EXPECT_EQ(c.tm_ctrl->scfconv, 8);
  EXPECT_EQ(c.title, "qvk calculation");
}

// ctrl with one record of each program, each holding the list {9.0}.
control_rec with_all_programs() {
  control_rec c;
  init_ctrl(c);
  c.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  c.dal_ctrl = std::make_unique<dal_ctrl_rec>();
  c.gauss_ctrl = std::make_unique<prog_ctrl_rec>();
  c.adf_ctrl = std::make_unique<prog_ctrl_rec>();
  c.molp_ctrl = std::make_unique<prog_ctrl_rec>();
  init_tm_ctrl(*c.tm_ctrl);
  init_dal_ctrl(*c.dal_ctrl);
  init_gauss_ctrl(*c.gauss_ctrl);
  init_adf_ctrl(*c.adf_ctrl);
  init_molp_ctrl(*c.molp_ctrl);
  // The marker 9.0 stays in place in the cases below where a hand-over leaves a program's list
  // untouched.
  for (auto* l : {&c.tm_ctrl->dynfreq, &c.dal_ctrl->dynfreq, &c.gauss_ctrl->dynfreq, &c.adf_ctrl->dynfreq,
                  &c.molp_ctrl->dynfreq})
    *l = {9.0};
  return c;
}

// The programs differ only in how they take the Raman count, the optical-activity count and the
// frequency list, and the table of cases pins each of these down.
TEST(ControlRecord, HandOverToTheProgramRecords) {
  struct prog_case {
    const char* name;
    int ramanew, vroaew;
    std::vector<double> list;
    // Expected ramanew, list of Gaussian/ADF/Molpro; of Turbomole; of Dalton (and its vroaew).
    int prog_ramanew;
    std::vector<double> prog_list;
    int tm_ramanew;
    std::vector<double> tm_list;
    int dal_ramanew, dal_vroaew;
    std::vector<double> dal_list;
  };
  // From the rows: Gaussian, ADF, Molpro and Dalton turn a Raman count of -1 into 0, while
  // Turbomole keeps -1. Turbomole takes any non-empty list, even with no Raman. Gaussian, ADF and
  // Molpro take the list only with Raman on (0.1, 0.2 with count 2). Dalton also takes it with
  // optical activity (vroaew 2). An empty list leaves 9.0 everywhere.
  const std::vector<prog_case> cases = {
      {"no Raman but a list", 0, 0, {0.1}, 0, {9.0}, 0, {0.1}, 0, 0, {9.0}},
      {"negative Raman count", -1, 0, {0.1}, 0, {9.0}, -1, {0.1}, 0, 0, {9.0}},
      {"Raman without a list", 3, 0, {}, 3, {9.0}, 3, {9.0}, 3, 0, {9.0}},
      {"optical activity with two frequencies", 0, 2, {0.1, 0.2}, 0, {9.0}, 0, {0.1, 0.2}, 0, 2, {0.1, 0.2}},
      {"Raman with a list", 2, 0, {0.1, 0.2}, 2, {0.1, 0.2}, 2, {0.1, 0.2}, 2, 0, {0.1, 0.2}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    control_rec c = with_all_programs();
    c.ramanew = tc.ramanew;
    c.vroaew = tc.vroaew;
    c.dynfreq = tc.list;
    // calcno reaches every program record; dftfunc and para are checked only in the Dalton record,
    // where para arrives as its parallel flag.
    c.calcno = 4;
    c.dftfunc = "b3lyp";
    c.para = true;
    copy_ctrl_to_gauss(c);
    copy_ctrl_to_adf(c);
    copy_ctrl_to_molp(c);
    copy_ctrl_to_tm(c);
    copy_ctrl_to_dal(c);
    for (const prog_ctrl_rec* p : {c.gauss_ctrl.get(), c.adf_ctrl.get(), c.molp_ctrl.get()}) {
      EXPECT_EQ(p->ramanew, tc.prog_ramanew);
      EXPECT_EQ(p->dynfreq, tc.prog_list);
      EXPECT_EQ(p->calcno, 4);
    }
    EXPECT_EQ(c.gauss_ctrl->progno, 3);  // program numbers stay
    EXPECT_EQ(c.tm_ctrl->ramanew, tc.tm_ramanew);
    EXPECT_EQ(c.tm_ctrl->vroaew, tc.vroaew);
    EXPECT_EQ(c.tm_ctrl->dynfreq, tc.tm_list);
    EXPECT_EQ(c.tm_ctrl->calcno, 4);
    EXPECT_EQ(c.dal_ctrl->ramanew, tc.dal_ramanew);
    EXPECT_EQ(c.dal_ctrl->vroaew, tc.dal_vroaew);
    EXPECT_EQ(c.dal_ctrl->dynfreq, tc.dal_list);
    EXPECT_EQ(c.dal_ctrl->dftfunc, "b3lyp");
    EXPECT_TRUE(c.dal_ctrl->parallel);
  }
}

// The program record gets its own vector: overwriting the run's first frequency after the
// hand-over leaves the Gaussian list at 0.1.
TEST(ControlRecord, ListsAreCopiesNotShared) {
  control_rec c = with_all_programs();
  c.ramanew = 1;
  c.dynfreq = {0.1};
  copy_ctrl_to_gauss(c);
  c.dynfreq[0] = 0.5;
  EXPECT_EQ(c.gauss_ctrl->dynfreq, std::vector<double>{0.1});
}

// copy_tm_to_ctrl brings the Turbomole counts back as they are, -1 included, but brings the point
// group and the list back only when they carry something: c1 and an empty list leave c2v and 0.3,
// while d3h and a two-value list replace them.
TEST(ControlRecord, TurbomoleSettingsBackToCtrl) {
  control_rec c = with_all_programs();
  c.symmetry = "c2v";
  c.dynfreq = {0.3};
  c.tm_ctrl->ramanew = 2;
  c.tm_ctrl->vroaew = -1;
  c.tm_ctrl->symmetry = "c1";
  c.tm_ctrl->dynfreq.clear();
  copy_tm_to_ctrl(c);
  EXPECT_EQ(c.symmetry, "c2v");  // c1 leaves the run's point group
  EXPECT_EQ(c.ramanew, 2);
  EXPECT_EQ(c.vroaew, -1);
  EXPECT_EQ(c.dynfreq, std::vector<double>{0.3});  // no list: nothing copied

  c.tm_ctrl->symmetry = "d3h";
  c.tm_ctrl->dynfreq = {0.1, 0.2};
  copy_tm_to_ctrl(c);
  EXPECT_EQ(c.symmetry, "d3h");
  EXPECT_EQ(c.dynfreq, (std::vector<double>{0.1, 0.2}));
}

// restart_inputpol folds the two counts into one code: 0 for a default record, the Raman count
// alone (3), and with optical activity 1000 plus vroaew, here 1000 + 2 = 1002, without the -1
// Raman count lowering it.
TEST(ControlRecord, RestartIntensityMode) {
  control_rec c;
  EXPECT_EQ(restart_inputpol(c), 0);
  c.ramanew = 3;
  EXPECT_EQ(restart_inputpol(c), 3);
  c.ramanew = -1;
  c.vroaew = 2;
  EXPECT_EQ(restart_inputpol(c), 1002);
}

}  // namespace
}  // namespace qvk::ctltest
