// The laser frequencies a restart file records against qvk_control's: a
// qvk_control and a restart file written from the same frequencies (by
// write_control and write_restart, or the restart file in qvkdc's form)
// agree, whatever the two layouts round (F16.8 and D20.10), for one and for
// several frequencies and values near a rounding edge; a frequency changed
// beyond what the coarser layout keeps is found, named by its place.  A
// file written without a list holds one static frequency.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_prepared.h"
#include "control/qvk_restart.h"
#include "control_test_util.h"
#include "foundation/qvk_molecule.h"

namespace qvk::ctltest {
namespace {

class LaserFrequencies : public ControlDir {
 protected:
  // A Gaussian run of three atoms with Raman intensities at `omega`
  // (none: one static frequency without a list).
  static control_rec run_of(const std::vector<double>& omega) {
    control_rec c;
    init_ctrl(c);
    c.progno = 3;
    c.nvar = 9;
    c.numderiv = 1;
    c.ramanew = omega.empty() ? 1 : static_cast<int>(omega.size());
    c.dynfreq = omega;
    c.restartfile = "restart";
    c.controlfile = "qvk_control";
    return c;
  }
  // The frequencies of qvk_control as qvk reads them back (one static without a list).
  static std::vector<double> control_frequencies(const control_rec& c) {
    write_control(c, molecule_t(3), &std::cerr);  // the atoms count only with isotope masses
    control_rec back;
    init_ctrl(back);
    back.controlfile = "qvk_control";
    std::vector<int> selatom;
    std::vector<double> massatom;
    read_control(back, selatom, massatom);
    std::vector<double> f = back.dynfreq;
    f.resize(static_cast<std::size_t>(back.ramanew), 0.0);
    return f;
  }
  static void write_file(const control_rec& c, bool dc_form) {
    const dmatrix none;
    if (!dc_form) {
      write_restart(none, none, none, none, none, none, {}, {}, c, &std::cerr);
      return;
    }
    restart_dc_form form;
    form.omega = c.dynfreq.empty() ? std::vector<double>{0.0} : c.dynfreq;
    dmatrix grads(9, 9, 2), dips(3, 9, 2), pols(8, 9, 2, static_cast<int>(form.omega.size()));
    ASSERT_TRUE(write_restart_dc(grads, dips, pols, none, none, none, {}, {}, c, form));
  }
};

TEST_F(LaserFrequencies, FilesWrittenFromOneValueAgreeAndAChangedOneIsNamed) {
  const double nm = 45.5633525;  // hartree x nm
  const std::vector<std::vector<double>> lists = {
      {nm / 514.5},
      {nm / 632.8, nm / 1064.0},
      {0.123456785, 9.999999995, 1.0e-4},  // halfway between two values F16.8 can hold, and small
      {},                                  // static, without a list
  };
  for (bool dc_form : {false, true}) {
    for (const auto& omega : lists) {
      SCOPED_TRACE(std::string(dc_form ? "qvkdc's form, " : "") + std::to_string(omega.size()) + " frequencies");
      const control_rec c = run_of(omega);
      write_file(c, dc_form);
      const std::vector<double> run = control_frequencies(c);
      EXPECT_FALSE(restart_laser_mismatch("restart", 3, run).has_value());
      // The last frequency changed by 2e-8 hartree (0.0002 nm at 632.8 nm).
      std::vector<double> changed = run;
      changed.back() += 2.0e-8;
      const auto m = restart_laser_mismatch("restart", 3, changed);
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->f, static_cast<int>(run.size()));
      EXPECT_NEAR(m->file, omega.empty() ? 0.0 : omega.back(), 1e-10);
      EXPECT_EQ(m->run, changed.back());
    }
  }
}

// A restart file cut before its first block of polarizabilities records no
// laser frequency at all: it is not read as a static set (frequency 0) that
// differs from the run's, so its reader names the damage instead.
TEST_F(LaserFrequencies, AFileCutBeforeItsPolarizabilitiesNamesNoChangedFrequency) {
  const double nm = 45.5633525;  // hartree x nm
  for (const auto& omega : std::vector<std::vector<double>>{{nm / 514.5}, {}}) {
    for (bool dc_form : {false, true}) {
      SCOPED_TRACE(std::string(dc_form ? "qvkdc's form, " : "") + std::to_string(omega.size()) + " frequencies");
      const control_rec c = run_of(omega);
      write_file(c, dc_form);
      const std::string text = slurp("restart");
      const auto at = text.find("polarizabilities");
      ASSERT_NE(at, std::string::npos);
      write("restart", text.substr(0, text.rfind('\n', at) + 1));
      std::vector<double> run = control_frequencies(c);
      if (run.empty()) run = {0.0};
      EXPECT_FALSE(restart_laser_mismatch("restart", 3, run).has_value());
      run.back() += 0.01;  // nothing to compare with
      EXPECT_FALSE(restart_laser_mismatch("restart", 3, run).has_value());
    }
  }
}

}  // namespace
}  // namespace qvk::ctltest
