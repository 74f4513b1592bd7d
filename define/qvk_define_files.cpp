// Stages 6 and 8 of qvkdefine: the reference energy and spin, the symmetry
// objects the restart stage needs, the final checks, the hand-over of the
// settings to the program record with the adjustment of the program input,
// the stop for Raman with optical activity; then ./qvk_control.  Also the
// closing text of stage 9.
#include <cmath>
#include <iostream>

#include "control/qvk_control.h"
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
      modify_tm_ctrl(*c.tm_ctrl);
      // Every single point writes its structure to coord.
      place_tm_coord(*c.tm_ctrl, nullptr);
      break;
    case 2:
      lput(std::cout, {"dalton vroaew ", c.vroaew});
      copy_ctrl_to_dal(c);
      write_dal_ctrl(*c.dal_ctrl, r.molecule);
      break;
    case 3: copy_ctrl_to_gauss(c); break;
    case 4:
      copy_ctrl_to_adf(c);
      check_adf_settings(*c.adf_ctrl, r.molecule);
      break;
    case 5: copy_ctrl_to_molp(c); break;
    default: serror(define_routine, 2, "Input-file generation failed");
  }
}

}  // namespace

void prepare_inputs(define_run& r) {
  reference_energy(r);
  symmetry_objects(r);
  def_warnings(r.ctrl, r.crap_ok);
  adjust_program_input(r);
  if (r.ctrl.ramanew > 0 && r.ctrl.vroaew > 0) {
    std::cout.flush();
    std::cerr << " MIRACLE \n";
    qvk_stop(1);
  }
}

void write_qvk_control(define_run& r) {
  r.ctrl.controlfile = "./qvk_control";
  write_control(r.ctrl, r.molecule, &std::cout, r.mode_count);
}

void closing_text(const define_run& r) {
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
