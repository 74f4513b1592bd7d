// Stages 6 and 8 of qvkdefine: the reference energy and spin, the symmetry
// objects the restart stage needs, the final checks, the hand-over of the
// settings to the program record with the adjustment of the program input,
// the stop for Raman with optical activity; then ./qvk_control.  Also the
// closing text of stage 9; the mark of an unfinished preparation.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "control/qvk_control.h"
#include "control/qvk_prepared.h"
#include "control/qvk_restart.h"
#include "define/qvk_checks.h"
#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "define/qvk_pgroup.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_tm_coord.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_irred_atoms.h"
#include "symmetry/qvk_irred_dist.h"

namespace qvk {

namespace {

constexpr double no_energy = 1.0e-10;  // [hartree] |energy| up to this: the control file gave none

void reference_energy(define_run& r) {
  control_rec& c = r.ctrl;
  if (std::fabs(c.energy) > no_energy) return;
  r.jobfile = "./job.last";
  if (c.progno == 2) {
    r.jobfile = "./molecule.out";
    check_jobfile(r.jobfile);
    if (c.calcno == 1 || c.calcno == 6)
      get_dalescf(c.energy, r.jobfile, c.calcno);
    else
      get_dalenergy(c.energy, r.jobfile, c.calcno);
  } else {
    get_energy(r.jobfile, c.energy, &std::cout);
    get_spin(r.jobfile, c.spin, &std::cout);
  }
}

void symmetry_objects(define_run& r) {
  control_rec& c = r.ctrl;
  destroy_char_table(r.char_table);
  create_char_table(r.char_table, pg3(c.symmetry), &std::cout);
  create_irred_atoms(r.molecule, r.char_table, r.atom_index, r.symm_index, r.irred_atom_index, r.nirred);
  r.distortion.resize(3 * static_cast<int>(r.molecule.size()));
  r.distortion.fill(c.cstep);
  if (c.maxsym) {
    create_irred_dist(r.molecule, r.char_table, r.dist_index, r.dsymm_index, r.irred_dist_index, r.nirred_dist,
                      r.nirred, r.irred_atom_index, 2 * c.numderiv, r.distortion, true, &std::cout);
  }
}

void adjust_program_input(define_run& r) {
  control_rec& c = r.ctrl;
  switch (c.progno) {
    case 1:
      copy_ctrl_to_tm(c);
      // The single points run in C1; ctrl keeps the molecule's group.
      c.tm_ctrl->symmetry = "c1";
      bfile(c.tm_ctrl->controlfile);
      begin_changes();
      modify_tm_ctrl(*c.tm_ctrl);
      // Every single point writes its structure to coord.
      place_tm_coord(*c.tm_ctrl, nullptr);
      break;
    case 2:
      lput(std::cout, {"dalton vroaew ", c.vroaew});
      copy_ctrl_to_dal(c);
      begin_changes();
      write_dal_ctrl(*c.dal_ctrl, r.molecule);
      break;
    case 3: copy_ctrl_to_gauss(c); break;
    case 4:
      copy_ctrl_to_adf(c);
      begin_changes();
      check_adf_settings(*c.adf_ctrl, r.molecule);
      break;
    case 5: copy_ctrl_to_molp(c); break;
    default: serror(define_routine, 2, "Input-file generation failed");
  }
}

}  // namespace

namespace {
bool changes_begun = false;
}  // namespace

void begin_changes() {
  if (changes_begun) return;
  changes_begun = true;
  if (preparation_unfinished()) return;  // an earlier run that did not finish left it
  // Empty: it takes no block on a full disk, where the change it comes
  // before would have the room it needs.
  write_file_or_end(unfinished_mark, "");
}

void preparation_done() {
  std::error_code ec;
  const auto type = std::filesystem::symlink_status(unfinished_mark, ec).type();
  if (type == std::filesystem::file_type::not_found) return;
  // Only a regular file is removed: what else stands under the name stays
  // and goes on keeping qvkdc and qvk off.
  if (type != std::filesystem::file_type::regular) {
    serror(define_routine, 1,
           std::string(unfinished_mark) + " is no file of qvkdefine (a directory or a link):##"
                                          "qvkdc and qvk refuse this directory while it stands. Remove it by hand.");
    return;
  }
  if (::unlink(unfinished_mark) != 0 && errno != ENOENT) write_failed(unfinished_mark, errno);
}

void prepare_inputs(define_run& r) {
  reference_energy(r);
  symmetry_objects(r);
  def_warnings(r.ctrl, r.crap_ok);
  // The old restart file is read after the program input is adjusted
  // (restart_stage): one that is there but cannot be read (a named pipe, a
  // directory) stops the run now, before anything is changed; so does its
  // journal, whose results would be lost with it.
  const std::string restart = trimmed(r.ctrl.restartfile);
  const int err = restart.empty() ? ENOENT : unreadable_reason(restart);
  if (err != 0 && err != ENOENT) stop_cannot_read(define_routine, restart, err);
  if (!restart.empty()) {
    const std::string journal = restart_journal_name(restart);
    if (const int jerr = unreadable_reason(journal); jerr != 0 && jerr != ENOENT)
      stop_cannot_read(define_routine, journal, jerr);
  }
  adjust_program_input(r);
  if (r.ctrl.ramanew > 0 && r.ctrl.vroaew > 0) {
    std::cout.flush();
    say_fatal("MIRACLE: $ramanew and $vroaew are both set; QVK computes Raman or optical-activity intensities, not both");
    qvk_stop(1);
  }
}

void write_qvk_control(define_run& r) {
  r.ctrl.controlfile = "./qvk_control";
  begin_changes();
  write_control(r.ctrl, r.molecule, &std::cout, r.mode_count);
}

void closing_text(const define_run& r) {
  if (!r.journal_kept.empty()) say(r.journal_kept);
  if (pg3(r.ctrl.symmetry) != "c1 " && r.ctrl.tm_ctrl) {
    const std::string stars = " " + std::string(56, '*');
    say();
    say(stars);
    say("                     R E M I N D E R                     ");
    say(stars);
    say("   QVKDEFINE prepared a master input file for displaced  ");
    say("              structures in c1 symmetry.                 ");
    say();
    say("  Don't forget to run define to get mos in c1-symmetry!");
    say("    Check afterwards whether scfconv has been changed ! ");
    say(stars);
    say();
  } else {
    say(" good luck...");
  }
}

}  // namespace qvk
