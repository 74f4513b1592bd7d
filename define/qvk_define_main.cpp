// The main flow of qvkdefine: the stages of one preparation dialogue in
// their order, and the loop of stages 3 to 5 that "&" walks back through.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/qvk_prepared.h"
#include "define/qvk_carry.h"
#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "define/qvk_mainmenu.h"
#include "define/qvk_menus.h"
#include "define/qvk_prepdc.h"
#include "define/qvk_reuse.h"
#include "define/qvk_selprog.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_molecule.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_irred_atoms.h"

namespace qvk {

namespace {

bool exists(const char* name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

// Stages 3 to 5: control file, program, Dalton options, structure checks,
// main menu and mode chain, until the output options menu is left.
void dialogue(define_run& r) {
  control_rec& c = r.ctrl;
  enum { control_file, program, dalton, checks, menu } stage = control_file;
  for (;;) {
    switch (stage) {
      case control_file:
        alt_cont(c.controlfile, r.found, r.default_file);
        // Default answers only: the dialogue below sets program, point
        // group and steps anew, so a file without them serves.
        if (r.found) {
          read_control(c, r.selatom, r.massatom, false);
        } else if (exists("qvk_control")) {
          c.controlfile = "qvk_control";
          read_control(c, r.selatom, r.massatom, false);
        }
        r.old_numderiv = c.numderiv;
        stage = program;
        break;
      case program:
        selprog(c, r.molecule, r.back);
        stage = r.back ? control_file : (c.dal_ctrl ? dalton : checks);
        break;
      case dalton:
        dalopt(c, r.back);
        stage = r.back ? program : checks;
        break;
      case checks:
        structure_checks(r);
        stage = menu;
        break;
      case menu:
        if (main_menu(r)) {
          stage = c.dal_ctrl ? dalton : program;
        } else {
          after_main_menu(r);
          if (mode_chain(r)) return;
        }
        break;
    }
  }
}

// The temporary files that a qvkdefine killed while it wrote left beside
// the files it puts in place through the atomic writer.  Removed under the
// run directory's lock, so no other program of the three is writing one at
// this moment.
void remove_killed_temps() {
  std::vector<std::string> names{"qvk_control", "DCINPUT",   "MACHINES",      "mpi.sub",
                                 "molecule.dal.B", "restart", unfinished_mark};
  for (const char* input : {"control", "coord", "mos", "molecule.mol", "molecule.dal", "gaussian.com", "adf.in",
                            "molpro.in"}) {
    names.emplace_back(input);
    names.push_back(std::string(input) + ".bak");
  }
  for (const std::string& name : remove_atomic_temps(".", names))
    std::cout << " qvkdefine: removed " << name << ", left by a run that was stopped while it wrote\n";
}

// The working directory as a shell's pwd names it (and mkdcinput writes it
// into DCINPUT as MYDIR): $PWD where it names this directory, else the
// path the system gives.
std::string run_directory() {
  const char* pwd = std::getenv("PWD");
  struct stat a {}, b {};
  if (pwd != nullptr && pwd[0] == '/' && ::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return pwd;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// qvkdc takes only a MYDIR it can hand to its slaves whole: a directory
// whose path it would refuse is refused here, before anything is written
// (the lock file included).
void refuse_unusable_directory() {
  const std::string dir = run_directory();
  const std::string why = run_directory_refusal(dir);
  if (why.empty()) return;
  const std::string line = "the run directory " + dir + " cannot be prepared: qvkdc refuses it as MYDIR (" + why + ")";
  serror(define_routine, 1,
         "qvkdc refuses this run directory as MYDIR (" + why +
             "):##move the calculation to a directory whose path qvkdc takes.##" + dir);
  say_fatal(line);
  qvk_stop(1);
}

}  // namespace

int qvkdefine_main() {
  // Never destroyed: a fatal stop anywhere still finds the run's records.
  static define_run& r = *new define_run;
  // The linear algebra set up first: a memory limit too small for it ends
  // the run here, naming the limit, before anything is changed.
  lapack::settle_threads();
  refuse_unusable_directory();
  // One of qvk, qvkdefine and qvkdc at a time in a directory: nothing is
  // changed or removed before the lock is held.
  lock_run_directory_or_end("qvkdefine");
  remove_killed_temps();
  fort43_start();

  pr_qvkdefhead();
  // Nothing is changed yet: a job file where the run would wait for ever stops it here.
  refuse_waiting_job_files();
  init_ctrl(r.ctrl);
  r.ctrl.choosenopt = rkeystr("DCINPUT", "CHOOSENOPT", "", 255);  // the options of an earlier run
  r.mode_count = 0;
  r.modes_read = false;
  r.crap_ok = false;
  r.found = false;
  r.default_file = exists("qvk_control");

  if (r.default_file) old_qvkcont(r);
  if (r.answer != 'n') {
    dialogue(r);
    prepare_inputs(r);
    restart_stage(r);
    write_qvk_control(r);
  }

  const std::vector<std::string> missing = prepdc(r.crap_ok, r.ctrl.choosenopt);
  closing_text(r);

  destroy_char_table(r.char_table);
  destroy_molecule(r.molecule);
  destroy_irred_atoms(r.atom_index, r.symm_index, r.irred_atom_index);
  r.ctrl.tm_ctrl.reset();
  r.ctrl.freqin.clear();
  r.ctrl.nmodein.clear();
  r.ctrl.selectmode.clear();
  // Job files that a missing or failing script could not make: named, and
  // the run does not count as done.
  if (!missing.empty()) {
    job_files_missing(missing, r.crap_ok);
    std::cout.flush();
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace qvk
