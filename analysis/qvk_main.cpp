// qvk_main: the run of qvk from its first statement to the choice between
// the full analysis and the intensities-only mode, and the order of the
// stages after it (see qvk_main_state.h).  The start-up reads qvk_control,
// the structure of the selected program and the restart file, and stops
// with a message on every check that fails.
#include "analysis/qvk_main.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/qvk_gnuplot.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_mopac.h"
#include "control/qvk_dummy.h"
#include "control/qvk_prepared.h"
#include "control/qvk_restart.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_guard.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_limits.h"
#include "foundation/qvk_tools.h"
#include "foundation/secs.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_pointgroup.h"

namespace qvk {

std::string padded(std::string_view s, std::size_t n) {
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

// ---- standard output copied into the report ------------------------------------

int stdout_also_to_report::tee::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const int r1 = a_->sputc(static_cast<char>(c));
  const int r2 = b_->sputc(static_cast<char>(c));
  return r1 == traits_type::eof() || r2 == traits_type::eof() ? traits_type::eof() : c;
}

std::streamsize stdout_also_to_report::tee::xsputn(const char* s, std::streamsize n) {
  const std::streamsize n1 = a_->sputn(s, n);
  b_->sputn(s, n);
  return n1;
}

int stdout_also_to_report::tee::sync() {
  const int r1 = a_->pubsync();
  const int r2 = b_->pubsync();
  return r1 == 0 && r2 == 0 ? 0 : -1;
}

stdout_also_to_report::stdout_also_to_report(std::ostream& report)
    : old_(std::cout.rdbuf()), tee_(old_, report.rdbuf()) {
  std::cout.flush();
  std::cout.rdbuf(&tee_);
}

stdout_also_to_report::~stdout_also_to_report() {
  std::cout.flush();
  std::cout.rdbuf(old_);
}

namespace {

// The stop of check_ctrl for a restart file that cannot belong to this run:
// the reasons in the report, the stop text on standard error.
[[noreturn]] void incompatible_restart(std::ostream& os, std::string_view reason, std::string_view file_side,
                                       int file_value, std::string_view run_side, int run_value) {
  lput(os, {reason});
  lput(os, {file_side, file_value});
  lput(os, {run_side, run_value});
  os.flush();
  say_incompatible_restart(reason);
  qvk_stop(1);
}

void test_program_inputs(const control_rec& c) {
  switch (c.progno) {
    case 1:
      testfile("control");
      // A control file that holds its own $coord group needs no coord.
      if (!(c.tm_ctrl && c.tm_ctrl->coord_inline)) testfile("coord");
      break;
    case 2: testfile("molecule.dal"); testfile("molecule.mol"); break;
    case 3: testfile("gaussian.com"); break;
    case 4: testfile("adf.in"); break;
    case 5: testfile("molpro.in"); break;
    default: break;  // read_control has stopped on any other number
  }
}

// The reader that belongs to the settings record read_control set up; the
// first one set decides.
void read_geometry(qvk_run& r) {
  if (r.ctrl.tm_ctrl) {
    read_tm_coord(r.ctrl.tm_ctrl->coordfile, r.molecule);
  } else if (r.ctrl.dal_ctrl) {
    read_dal_coord(r.molecule);
  } else if (r.ctrl.gauss_ctrl) {
    read_gauss_coord(r.molecule);
  } else if (r.ctrl.adf_ctrl) {
    read_adf_coord(r.molecule);
  } else if (r.ctrl.molp_ctrl) {
    read_molp_coord(r.molecule);
  } else {
    serror("qvk", 2, "No settings of a quantum-chemistry program in " + r.ctrl.controlfile, r.report);
  }
}

void symmetry_test(const qvk_run& r, std::string_view group, atom_compare comparison) {
  const std::string pg = padded(group, 3);
  if (is_point_grp(r.molecule, pg_tolerance, comparison, pg)) return;
  std::string msg = fwrite("(2a)", {"Molecule does not fit into symmetry:", pg});
  msg.pop_back();  // the record's line end
  serror("qvk", 2, padded(msg, 132), r.report);
}

// The files qvk puts in place through the atomic writer.  Their temporary
// files are removed under the run directory's lock, so no other program
// of the three is writing one at this moment.
std::vector<std::string> qvk_outputs() {
  std::vector<std::string> names{"qvk.out",           "mopac.out",           "g98.out",       "restart",
                                 "xmol.XYZ.out",      "gauss_spectrum.dat",  "lorentz_spectrum.dat",
                                 "line_spectrum.dat"};
  for (const char* kind : {"ir_", "raman_"})
    for (const char* shape : {"line", "gauss", "lorentz"})
      for (const char* ext : {".gpin", ".eps"}) names.push_back(std::string(kind) + shape + ext);
  return names;
}

// A directory whose preparation did not finish holds files of two
// preparations: refused before anything is read or written (qvk.out of an
// earlier analysis stays), one line on standard error, the box on standard
// output.
void refuse_unfinished_preparation() {
  if (!preparation_unfinished()) return;
  const std::string why = unfinished_refusal();
  serror("qvk", 1, why);
  say_fatal(why);
  qvk_stop(1);
}

}  // namespace

void startup(qvk_run& r) {
  r.start_time = mono_secs();
  lapack::settle_threads();

  // One of qvk, qvkdefine and qvkdc at a time in a directory: nothing is
  // changed or removed before the lock is held.
  lock_run_directory_or_end("qvk");
  refuse_unfinished_preparation();
  // What a run killed while it wrote left behind goes before this run writes.
  for (const std::string& name : remove_atomic_temps(".", qvk_outputs()))
    std::cout << " qvk: removed " << name << ", left by a run that was stopped while it wrote\n";
  std::cout << leftover_lines(remove_leftover_scratch(".", based_scratch), "qvk", "based");

  if (!r.report_file.open("qvk.out")) write_failed("qvk.out", errno);
  r.report = &r.report_file;
  register_report(r.report, "qvk.out");
  std::ostream& os = *r.report;

  print_header(os);
  last_mod(os);
  qvk_cite_as(os);

  init_ctrl(r.ctrl);
  // The control file is not read yet: the restart file must exist under
  // its default name, whatever $restart names.
  testfile("qvk_control");
  testfile("restart");

  std::vector<int> selatom;
  std::vector<double> massatom;
  read_control(r.ctrl, selatom, massatom);
  test_program_inputs(r.ctrl);
  read_geometry(r);
  if (!selatom.empty()) {
    setisomass(r.molecule, &selatom, massatom);
    selatom.clear();
    massatom.clear();
  }

  r.dummies_present =
      std::any_of(r.molecule.begin(), r.molecule.end(), [](const atom_rec& a) { return a.symbol == "Q"; });
  r.ncart = 3 * static_cast<int>(r.molecule.size());

  symmetry_test(r, r.ctrl.symmetry, atom_equal);
  if (padded(r.ctrl.isosym, 3) != "def") symmetry_test(r, r.ctrl.isosym, isotope_equal);

  r.ctrl.nvar = r.ncart;
  print_ctrl(r.ctrl, &os);
  if (std::any_of(r.molecule.begin(), r.molecule.end(), [](const atom_rec& a) { return a.isomass; }))
    print_isomass(r.molecule, &os);
  print_molecule(r.molecule, &os);

  r.ndynfreq = r.ctrl.dynfreq.empty() ? 1 : static_cast<int>(r.ctrl.dynfreq.size());
  // The reader compares its laser-frequency count only with a list that is set.
  if (!r.ctrl.dynfreq.empty()) r.restart_ctrl.dynfreq.assign(static_cast<std::size_t>(r.ndynfreq), 0.0);

  r.raman_on = r.ctrl.ramanew > 0;
  r.vroa_on = r.ctrl.vroaew > 0;
  if (r.raman_on && r.vroa_on) {
    os.flush();
    say_fatal("MIRACLE: $ramanew and $vroaew are both set; QVK computes Raman or optical-activity intensities, not both");
    qvk_stop(1);
  }

  journal_note journal;
  read_restart(r.ctrl.restartfile, r.restart_ctrl, r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten,
               r.istepfl, r.nvmach, r.restart_status, r.raman_on, r.vroa_on, &os, &journal);
  // A header that cannot belong to this run (coordinates, laser frequencies,
  // step length, points) is reported as such before anything is read from
  // its data.
  if (r.restart_status != restart_missing) {
    check_ctrl(r.restart_ctrl, r.ctrl, &os);
    check_laser_frequencies(r.restart_ctrl, r.ctrl, &os);
  }
  // Each stop names the restart file on a row of its own, and its journal
  // when it is there but could not be read (its results are missing).
  std::string which = "##(file " + r.ctrl.restartfile + ")";
  if (journal.state == journal_unusable) which += "##(" + journal.text + ")";
  switch (r.restart_status) {
    case restart_missing: serror("qvk", 2, "Restart file does not exist." + which, &os); break;
    case restart_running: serror("qvk", 2, "Some calculations are not finished." + which, &os); break;
    case restart_fresh: serror("qvk", 2, "Not all calculations have been done yet." + which, &os); break;
    case restart_corrupt:
      serror("qvk", 2, "Not all data necessary for frequency analysis##available in file restart." + which, &os);
      break;
    default: break;
  }
  destroy_control(r.restart_ctrl);

  if (r.intensities_only()) {
    // The restart data of a run over normal modes are laid out per mode, so
    // neither the removal of dummy atoms nor one-sided differences apply.
    if (r.dummies_present)
      serror("qvk", 2,
             "Dummy atoms are not supported in the intensities-only mode.##"
             "Remove them from the structure and from the normal modes.",
             &os);
    if (r.ctrl.dtype != "centr")
      serror("qvk", 2,
             "The intensities-only mode needs central differences##($dtype centr), not " + r.ctrl.dtype + ".",
             &os);
  }

  if (r.dummies_present) {
    serror("qvk", -1, "Dummy atoms are neglected in all further evaluations", &os);
    for (std::size_t a = 0; a < r.molecule.size(); ++a)
      if (r.molecule[a].symbol != "Q") r.file_atoms.push_back(static_cast<int>(a) + 1);
    rm_dummies(r.molecule, r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.nvmach, r.istepfl, r.nd(),
               r.raman_on, r.vroa_on, r.ndynfreq);
    r.ncart = 3 * static_cast<int>(r.molecule.size());
    r.ctrl.nvar = r.ncart;
  }

  // gnuplot loads while the analysis runs, so that the pictures are drawn
  // as soon as the spectrum is there.
  r.plots = start_gnuplots(r.ctrl);
}

void intensities_only_setup(qvk_run& r) {
  std::ostream& os = *r.report;
  const std::string stars(39, '*');
  for (std::ostream* o : {static_cast<std::ostream*>(&std::cout), &os}) {
    lput(*o);
    lput(*o, {stars});
    lput(*o, {"Running QVK in intensities-only-mode..."});
    lput(*o, {stars});
    lput(*o);
  }

  const int natoms = static_cast<int>(r.molecule.size());
  if (r.ctrl.nmodein.empty()) r.ctrl.nmodein.resize(r.ncart, r.ncart);
  r.ctrl.freqin.assign(static_cast<std::size_t>(3 * r.ncart), 0.0);
  r.ctrl.selectmode.assign(static_cast<std::size_t>(3 * r.ncart), 0);
  read_control2(r.ctrl, natoms);

  // The modes of qvk_control are the coordinates of the restart data.
  if (r.ctrl.nummodes != r.restart_ctrl.nummodes)
    incompatible_restart(os, "ERROR: number of normal modes has been changed !",
                         "   --> nummodes on restart file     :", r.restart_ctrl.nummodes,
                         "   --> nummodes in qvk_control      :", r.ctrl.nummodes);
  if (r.ctrl.nummodes > r.ncart)
    incompatible_restart(os, "ERROR: more normal modes than coordinates !",
                         "   --> nummodes                     :", r.ctrl.nummodes,
                         "   --> coordinates                  :", r.ncart);
}

namespace {

// Optical activity needs the complete Cartesian derivatives of G' and A.
// G' is an axial tensor and A is never completed from the symmetry-unique
// atoms, so only an analysis in C1, where every displaced structure is
// computed, has them.
void require_c1_for_optical_activity(const qvk_run& r) {
  if (!r.vroa_on || padded(r.ctrl.symmetry, 3) == "c1 ") return;
  serror("qvk", 2,
         "Raman optical activity ($vroaew > 0) is evaluated##only in point group c1, not in " +
             padded(r.ctrl.symmetry, 3) +
             ":##the derivatives of G' and A are not completed##from symmetry-unique atoms. "
             "Use $symmetry c1##with every displacement computed.",
         r.report);
}

int run_analysis(qvk_run& run) {
  startup(run);
  if (run.intensities_only()) {
    intensities_only_setup(run);
  } else {
    require_c1_for_optical_activity(run);
    symmetry_setup(run);
    hessian_stage(run);
    // One-sided differences are test variants of the Hessian: no intensities.
    if (run.ctrl.dtype == "centr") property_derivatives(run);
    isotopomer_symmetry(run);
  }
  mode_analysis(run);
  report_phase(run);
  return run.unsym_hessian ? reopened_end(run) : 0;
}

// An error no stage expected (memory exhausted, a library's exception): the
// run ends as on any fatal path, with a box in qvk.out (standard output
// before it is open), the report flushed and closed, exit status 1.
[[noreturn]] void unexpected_end(std::ostream* report, std::string_view what) {
  serror("qvk", 2, std::string(what) + "##The run cannot go on.", report);
  qvk_stop(1);  // not reached: level 2 ends the program
}

}  // namespace

int qvk_main() {
  // Never destroyed: a fatal stop anywhere (and the flush of standard output
  // at the exit) still finds the run's report stream in place.
  static qvk_run& run = *new qvk_run;
  try {
    return run_analysis(run);
  } catch (const std::bad_alloc&) {
    const std::string limits = limits_in_force();
    unexpected_end(run.report,
                   "Not enough memory for the data of this run" + (limits.empty() ? "" : " under " + limits) + ".");
  } catch (const std::system_error& e) {
    // A thread that could not be started (EAGAIN), named with the limits in force.
    const std::string limits = limits_in_force();
    if (e.code() == std::errc::resource_unavailable_try_again && !limits.empty())
      unexpected_end(run.report, std::string("Cannot start a thread: ") + e.what() + " under " + limits + ".");
    unexpected_end(run.report, std::string("Unexpected error: ") + e.what());
  } catch (const std::exception& e) {
    unexpected_end(run.report, std::string("Unexpected error: ") + e.what());
  } catch (...) {
    unexpected_end(run.report, "Unexpected error.");
  }
}

}  // namespace qvk
