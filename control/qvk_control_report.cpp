// The settings block near the top of qvk.out (print_ctrl) and the test that
// a restart file belongs to the calculation of the control file
// (check_ctrl, check_laser_frequencies).  The analysis driver of qvk calls
// print_ctrl after the control file and the structure are read, the checks
// after the restart file is read.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_prepared.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// A real truncated toward zero, for an I field (values beyond int stay wide).
long long trunc_int(double x) {
  // Non-finite values and any magnitude of 9e18 or more are clamped to the long long limits; NaN
  // fails the test and gives the maximum. Other values are cut toward zero, so 3999.7 gives 3999
  // and -0.5 gives 0.
  if (!(std::fabs(x) < 9.0e18)) return x < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  return static_cast<long long>(x);
}

// Prints only when print_ctrl sees progno 1, a tm_ctrl record and soes of at least 1.
void excited_state_group(std::ostream& os, const tm_ctrl_rec& tm) {
  fput(os, "(/,A)", {"   Excited state calculation: "});
  fput(os, "(2X,A,I7)", {" no. of exc. states opt. with egrad    : ", tm.soes});
  // An exopt of 0 means the state reported is soes itself: with soes = 5 and exopt = 0 this prints
  // 5.
  fput(os, "(2X,A,I7)", {" state no. calculated in QVK           : ", tm.exopt == 0 ? tm.soes : tm.exopt});
  // Spin codes other than 1 and 3 are printed as "[ERROR]"; they do not stop the run.
  const char* spin = tm.exspin == 1 ? "singlet" : tm.exspin == 3 ? "triplet" : "[ERROR]";
  fput(os, "(2X,2A)", {" spin state of excited states          : ", fixed_width(spin, 10)});
  fput(os, "(2X,2A)", {" type of exc. state calculations       : ", fixed_width(tm.extype, 3)});
  lput(os);
}

// The report and both values reach `os` and are flushed before the fatal message and qvk_stop(1),
// so the output file already explains the stop. The values are whole numbers, which is why the
// real cstep check cannot use this.
[[noreturn]] void incompatible(std::ostream& os, std::string_view error, std::string_view restart_label,
                               long long restart_value, std::string_view run_label, long long run_value) {
  lput(os, {error});
  lput(os, {restart_label, restart_value});
  lput(os, {run_label, run_value});
  os.flush();
  say_incompatible_restart(error);
  qvk_stop(1);
}

}  // namespace

void say_incompatible_restart(std::string_view error) {
  std::string what(error);
  // Example: "ERROR: numderiv has been changed !" loses its prefix, then the trailing " !" and the
  // leading blank, and becomes "incompatible restart file: numderiv has been changed".
  if (what.rfind("ERROR:", 0) == 0) what.erase(0, 6);
  while (!what.empty() && (what.back() == ' ' || what.back() == '!')) what.pop_back();
  // When the text is all blanks, find_first_not_of gives npos; the min turns that into the length,
  // so everything is erased rather than an out-of-range position being passed.
  what.erase(0, std::min(what.find_first_not_of(' '), what.size()));
  say_fatal("incompatible restart file: " + what);
}

void print_ctrl(const control_rec& ctrl, std::ostream* unit) {
  // A null unit writes to standard output. check_ctrl and check_laser_frequencies follow the same
  // rule.
  std::ostream& os = unit ? *unit : std::cout;
  fput(os, "(/,A)", {" QVK Control file information"});
  fput(os, "(A)", {" ----------------------------"});
  fput(os, "(2A)", {"   qvk control file          : ", trim_both(ctrl.controlfile)});
  fput(os, "(2A)", {"   title                     : ", trim_both(ctrl.title)});
  fput(os, "(2A)", {"   qvk restart file          : ", trim_both(ctrl.restartfile)});
  // version is kept in hundredths: 215 prints as 2.15.
  fput(os, "(A,F6.2)", {"   restart file format vers. :", ctrl.version * 0.01});
  fput(os, "(A,A3)", {"   symmetry                  :   ", fixed_width(ctrl.symmetry, 3)});
  // nvar counts Cartesian coordinates, so integer division gives the atoms. Each of the numderiv
  // distortions is taken in two directions, hence twice numderiv steps.
  fput(os, "(A,I6)", {"   Number of atoms           :", ctrl.nvar / 3});
  fput(os, "(A,I6)", {"   Number of steps           :", 2 * ctrl.numderiv});
  fput(os, "(A,F6.3)", {"   distortion [bohr]         : ", ctrl.cstep});
  if (ctrl.progno == 1 && ctrl.tm_ctrl) {
    fput(os, "(A,I6)", {"   SCF convergence criterion :", ctrl.tm_ctrl->scfconv});
    if (ctrl.tm_ctrl->soes >= 1) excited_state_group(os, *ctrl.tm_ctrl);
  }
  // In qvk the Dalton record comes from the control file reader, which leaves
  // `parallel` at its default; the run's own $para switch counts as well.
  if (ctrl.progno == 2 && ((ctrl.dal_ctrl && ctrl.dal_ctrl->parallel) || ctrl.para)) {
    lput(os, {" Parallel DALTON calculation"});
    lput(os);
  }
  // The dynamic lines below need both the intensity switch and a non-empty frequency list.
  const bool freqs = !ctrl.dynfreq.empty();
  if (ctrl.ramanew >= 1) fput(os, "(A)", {"   Raman intensities switched on"});
  if (ctrl.ramanew >= 1 && freqs) fput(os, "(A)", {"   Dynamic polarizabilities will be used"});
  if (ctrl.vroaew >= 1) fput(os, "(A)", {"   VROA calculation switched on"});
  if (ctrl.vroaew >= 1 && freqs) fput(os, "(A)", {"   Freq.-dependent properties will be used"});
  if (ctrl.nummodes >= 1) {
    fput(os, "(A)", {"   intensities only calculation switched on"});
    fput(os, "(2X,A,I7)", {" no. of normal modes read in           : ", ctrl.nummodes});
  }

  auto line = [&os](bool on, std::string_view text) {
    if (on) fput(os, "(A)", {text});
  };
  line(ctrl.print_gaussian, "   print gaussian fake output");
  line(ctrl.print_mopac, "   print mopac fake output");
  // The xmol remark belongs to the mopac output, so it appears only when mopac output is on.
  line(ctrl.print_mopac && ctrl.print_mopxmol, "   for use in xmol");
  line(ctrl.print_xmol, "   print xmol input file");
  line(ctrl.print_symmetry, "   print detailed symmetry-information");
  line(ctrl.print_irred_at, "   print information about symmetry redundant atoms");
  line(ctrl.print_irred_dist, "   print information about symmetry redundant distortions");
  line(ctrl.print_cioslowski, "   print cioslowski charge decomposition");
  line(ctrl.print_force, "   print force constant matrix");
  line(ctrl.print_hessian, "   print cartesian hessian");
  line(ctrl.print_dip, "   print cartesian dipol derivates");
  line(ctrl.print_pol, "   print cartesian polarizability derivates");
  line(ctrl.print_gaten, "   print cartesian G and A tensor derivates");
  line(ctrl.print_rcs, "   print raman scattering cross sections");
  line(ctrl.print_vroa, "   print VROA results");
  line(ctrl.Atensor_0, "   A-tensor values set to zero in output values");
  line(ctrl.print_transrot, "   print transl. and rot. contributions");
  line(ctrl.print_zpe, "   print  zeropoint energy ");
  line(ctrl.print_thermo, "   print thermodynamics");

  // I4 leaves four columns per bound: minfreq 0 and maxfreq 4000 print as "   0-4000". Wider
  // values do not fit the field.
  fput(os, "(A,I4,'-',I4)",
       {"   Plot range for spectra  [cm^-1]       : ", trunc_int(ctrl.minfreq), trunc_int(ctrl.maxfreq)});
  fput(os, "(A,I4)", {"   half-width for peaks [cm^-1]          :", trunc_int(ctrl.width)});
  fput(os, "(2A)", {"   peak type in spectra plots            :", fixed_width(ctrl.peaktype, 7)});
  fput(os, "(A,F24.12)", {"   Scaling factor for frequencies        :", ctrl.freqscale});
}

// The tests run in a fixed order: version, cstep, numderiv, nvar, then laser-frequency count. The
// first failure stops the program, so later mismatches are never reported.
void check_ctrl(const control_rec& restart_ctrl, const control_rec& ctrl, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  // Versions are compared by their tens, and only a newer restart file fails. Restart 219 against
  // run 215 passes (21 against 21); 220 against 215 fails (22 > 21).
  if (restart_ctrl.version / 10 > ctrl.version / 10)
    incompatible(os, "ERROR: incompatible versions ", "   --> version on restart file :", restart_ctrl.version,
                 "   --> current program version :", ctrl.version);
  if (!(std::fabs(restart_ctrl.cstep - ctrl.cstep) <= 1.0e-6)) {  // a NaN on either side differs too
    lput(os, {"ERROR: cstep has been changed:"});
    lput(os, {"   --> cstep on restart file     :", restart_ctrl.cstep});
    lput(os, {"   --> current program cstepmode :", ctrl.cstep});
    os.flush();
    say_incompatible_restart("cstep has been changed");
    qvk_stop(1);
  }
  if (restart_ctrl.numderiv != ctrl.numderiv)
    incompatible(os, "ERROR: numderiv has been changed !", "   --> numderiv on restart file     :",
                 restart_ctrl.numderiv, "   --> current program numderiv :", ctrl.numderiv);
  if (restart_ctrl.nvar != ctrl.nvar)
    incompatible(os, "ERROR: number of coordinates has been changed !", "   --> nvar on restart file     :",
                 restart_ctrl.nvar, "   --> current program nvar :", ctrl.nvar);
  // Intensity mode and number of laser frequencies (1000 + n: optical activity).
  const int run = restart_inputpol(ctrl);
  const int file = restart_inputpol(restart_ctrl);
  // A run with no intensity mode (run <= 0) accepts whatever the restart file recorded.
  if (run > 0 && file != run)
    incompatible(os, "ERROR: number of laser frequencies has been changed !", "   --> inputpol on restart file     :",
                 file, "   --> current program inputpol :", run);
}

void check_laser_frequencies(const control_rec& restart_ctrl, const control_rec& ctrl, std::ostream* unit) {
  const int run = restart_inputpol(ctrl);
  if (run <= 0) return;
  // For optical activity the count sits above 1000 and is at least 1: 1002 gives 2, 1000 gives 1,
  // and a plain 3 stays 3.
  const int nf = run >= 1000 ? std::max(run - 1000, 1) : run;
  std::vector<double> omega = ctrl.dynfreq;
  // The run's list is cut or padded with zeros to nf entries, so every frequency index read from
  // the file has a partner.
  omega.resize(static_cast<std::size_t>(nf), 0.0);
  // Frequency headers repeat once per unit: the read-in normal modes when there are any, otherwise
  // the atoms.
  const int nunits = restart_ctrl.nummodes > 0 ? restart_ctrl.nummodes : restart_ctrl.nvar / 3;
  // Header k of the file is compared with run frequency (k / nunits) % nf. The allowance covers
  // the rounding of both the control and restart layouts. An unopenable file, an empty list or
  // nunits below 1 yields no mismatch.
  const auto m = restart_laser_mismatch(restart_ctrl.restartfile, nunits, omega);
  if (!m) return;
  std::ostream& os = unit ? *unit : std::cout;
  // m->f is 1-based, so the first laser frequency is reported as "1".
  const std::string f = std::to_string(m->f);
  lput(os, {"ERROR: laser frequency " + f + " has been changed !"});
  lput(os, {"   --> frequency " + f + " on restart file [hartree]     :", m->file});
  lput(os, {"   --> current program frequency " + f + " [hartree] :", m->run});
  os.flush();
  say_incompatible_restart("laser frequency " + f + " has been changed");
  qvk_stop(1);
}

}  // namespace qvk
