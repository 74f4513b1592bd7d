// The settings block of qvk.out and the compatibility check of a restart
// header against the control file.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control_test_util.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk::ctltest {
namespace {

// A default record with nvar 9, which the reports below show as three atoms and which check_ctrl
// compares with the restart header's nvar.
control_rec run_settings() {
  control_rec c;
  init_ctrl(c);
  c.nvar = 9;
  return c;
}

// This is print_ctrl's whole block for a Turbomole excited-state run. The title loses its leading
// blanks, version 400 prints as 4.00, numderiv 1 as two steps, minfreq 199.9 as the lower plot end
// 199, and exspin 3 as triplet. The SCF line comes from the Turbomole record, which the Dalton run
// below lacks.
TEST(ControlReport, TurbomoleExcitedStateRun) {
  control_rec c = run_settings();
  c.nvar = 10;  // three atoms, integer division
  c.title = "  test run";
  c.minfreq = 199.9;
  c.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  init_tm_ctrl(*c.tm_ctrl);
  c.tm_ctrl->scfconv = 7;
  // exopt keeps its init_tm_ctrl value here, and the state number shown is the soes count, 3; the
  // exopt test below sets 2 and sees 2.
  c.tm_ctrl->soes = 3;
  c.tm_ctrl->exspin = 3;
  c.tm_ctrl->extype = "cis";
  // A Raman count with a frequency list gives both the Raman line and the dynamic-polarizability
  // line.
  c.ramanew = 2;
  c.dynfreq = {0.1, 0.2};
  c.print_mopxmol = true;  // without print_mopac: no line
  std::ostringstream os;
  print_ctrl(c, &os);
  EXPECT_EQ(os.str(),
            "\n"
            " QVK Control file information\n"
            " ----------------------------\n"
            "   qvk control file          : qvk_control\n"
            "   title                     : test run\n"
            "   qvk restart file          : restart\n"
            "   restart file format vers. :  4.00\n"
            "   symmetry                  :   c1 \n"
            "   Number of atoms           :     3\n"
            "   Number of steps           :     2\n"
            "   distortion [bohr]         :  0.010\n"
            "   SCF convergence criterion :     7\n"
            "\n"
            "   Excited state calculation: \n"
            "   no. of exc. states opt. with egrad    :       3\n"
            "   state no. calculated in QVK           :       3\n"
            "   spin state of excited states          : triplet   \n"
            "   type of exc. state calculations       : cis\n"
            "\n"
            "   Raman intensities switched on\n"
            "   Dynamic polarizabilities will be used\n"
            "   print gaussian fake output\n"
            "   print cioslowski charge decomposition\n"
            "   print transl. and rot. contributions\n"
            "   print  zeropoint energy \n"
            "   print thermodynamics\n"
            "   Plot range for spectra  [cm^-1]       :  199-3500\n"
            "   half-width for peaks [cm^-1]          :  20\n"
            "   peak type in spectra plots            :gauss  \n"
            "   Scaling factor for frequencies        :          1.000000000000\n");
}

// print_ctrl without a stream writes to std::cout, read here through CaptureCout. The Dalton
// record adds the parallel line, vroaew 1 the VROA line, and nummodes 2 the intensities-only line
// with its count. With print_gaussian off, no Gaussian line falls between the xmol line and the
// Cioslowski line.
TEST(ControlReport, DaltonModesAndSwitchesToStandardOutput) {
  control_rec c = run_settings();
  c.progno = 2;
  c.dal_ctrl = std::make_unique<dal_ctrl_rec>();
  init_dal_ctrl(*c.dal_ctrl);
  c.dal_ctrl->parallel = true;
  c.vroaew = 1;
  c.nummodes = 2;
  c.print_mopac = true;
  c.print_mopxmol = true;
  c.print_gaussian = false;
  std::string text;
  {
    CaptureCout out;
    print_ctrl(c);
    text = out.text();
  }
  EXPECT_EQ(text.find("SCF convergence"), std::string::npos);
  EXPECT_NE(text.find("\n  Parallel DALTON calculation\n\n   VROA calculation switched on\n"
                      "   intensities only calculation switched on\n"
                      "   no. of normal modes read in           :       2\n"
                      "   print mopac fake output\n   for use in xmol\n   print cioslowski"),
            std::string::npos)
      << text;
  // No Freq.-dependent line appears for this run, which has optical activity but no frequency
  // list.
  EXPECT_EQ(text.find("Freq.-dependent"), std::string::npos);
}

// exopt 2 takes the place of soes 3 as the state number, and exspin 2, unlike 3 which prints as
// triplet, prints as [ERROR].
TEST(ControlReport, ExcitedStateNumberFromExopt) {
  control_rec c = run_settings();
  c.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  init_tm_ctrl(*c.tm_ctrl);
  c.tm_ctrl->soes = 3;
  c.tm_ctrl->exopt = 2;
  c.tm_ctrl->exspin = 2;
  std::ostringstream os;
  print_ctrl(c, &os);
  EXPECT_NE(os.str().find("   state no. calculated in QVK           :       2\n"
                          "   spin state of excited states          : [ERROR]   \n"),
            std::string::npos)
      << os.str();
}

// ---- restart compatibility ---------------------------------------------------------

struct check_case {
  const char* name;
  // Edits the restart header, the run's record or both, away from the matching pair the loop
  // builds.
  std::function<void(control_rec& restart, control_rec& run)> change;
  const char* refusal;  // nullptr: accepted
};

// check_ctrl returns silently when the header fits the run; otherwise it writes its reasons and
// exits with code 1. Against 400, the rows accept versions up to 409 and refuse 410. cstep may
// differ by under 1e-6. When version and step both differ, only the version is reported. A
// differing intensity code is refused unless the run asks for none (code 0).
TEST(ControlCheck, RestartHeaderAgainstControlFile) {
  const std::vector<check_case> cases = {
      {"same settings", [](control_rec&, control_rec&) {}, nullptr},
      {"version 409", [](control_rec& r, control_rec&) { r.version = 409; }, nullptr},
      {"version 300", [](control_rec& r, control_rec&) { r.version = 300; }, nullptr},
      {"version 410", [](control_rec& r, control_rec&) { r.version = 410; },
       "^ ERROR: incompatible versions \n    --> version on restart file : +410\n"
       "    --> current program version : +400\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"step differs by less than 1e-6", [](control_rec& r, control_rec&) { r.cstep = 0.01 + 0.9e-6; }, nullptr},
      {"step differs by more than 1e-6", [](control_rec& r, control_rec&) { r.cstep = 0.01 + 1.1e-6; },
       "^ ERROR: cstep has been changed:\n    --> cstep on restart file     : .*\n"
       "    --> current program cstepmode : .*\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"version and step differ: only the version lines",
       [](control_rec& r, control_rec&) { r.version = 500, r.cstep = 0.02; },
       "^ ERROR: incompatible versions \n    --> version on restart file : +500\n"
       "    --> current program version : +400\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"points per coordinate", [](control_rec& r, control_rec&) { r.numderiv = 2; },
       "^ ERROR: numderiv has been changed !\n    --> numderiv on restart file     : +2\n"
       "    --> current program numderiv : +1\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"coordinate count", [](control_rec& r, control_rec&) { r.nvar = 12; },
       "^ ERROR: number of coordinates has been changed !\n    --> nvar on restart file     : +12\n"
       "    --> current program nvar : +9\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"Raman frequency count", [](control_rec& r, control_rec& c) { r.ramanew = 3, c.ramanew = 2; },
       "laser frequencies has been changed !\n    --> inputpol on restart file     : +3\n"
       "    --> current program inputpol : +2\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"Raman file for optical activity", [](control_rec& r, control_rec& c) { r.ramanew = 1, c.vroaew = 1; },
       "inputpol on restart file     : +1\n    --> current program inputpol : +1001\n test_control: incompatible restart file: [a-z ]+\n$"},
      {"optical activity, one frequency each", [](control_rec& r, control_rec& c) { r.vroaew = 1, c.vroaew = 1; },
       nullptr},
      {"polarizabilities on file, none asked for", [](control_rec& r, control_rec&) { r.ramanew = 2; }, nullptr},
      {"no polarizabilities on file, Raman asked for", [](control_rec&, control_rec& c) { c.ramanew = 1; },
       "inputpol on restart file     : +0\n"},
  };
  for (const auto& tc : cases) {
    control_rec run = run_settings();
    // Only the header fields the restart reader fills are set, matching run_settings so that the
    // unchanged row is accepted.
    control_rec restart;  // as the restart reader leaves it: only the header values
    restart.version = 400;
    restart.nvar = 9;
    restart.numderiv = 1;
    restart.cstep = 0.01;
    restart.restartfile = "restart";
    tc.change(restart, run);
    // An accepted row must leave the stream empty, so even a warning fails it.
    if (tc.refusal == nullptr) {
      std::ostringstream os;
      check_ctrl(restart, run, &os);
      EXPECT_EQ(os.str(), "") << tc.name;
    } else {
      // EXPECT_EXIT runs the check in a child process and matches the refusal pattern against what
      // it writes to std::cerr.
      EXPECT_EXIT(check_ctrl(restart, run, &std::cerr), ::testing::ExitedWithCode(1), tc.refusal) << tc.name;
    }
  }
}

}  // namespace
}  // namespace qvk::ctltest
