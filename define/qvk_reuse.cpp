// The reuse question for an existing qvk_control and the choice of another
// control file for the defaults.
#include "define/qvk_reuse.h"

#include <filesystem>

#include "control/qvk_prepared.h"
#include "define/qvk_define_io.h"
#include "define/qvk_pgroup.h"
#include "foundation/qvk_error.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_pointgroup.h"

namespace qvk {

namespace {

void unfinished_note() {
  serror(define_routine, 0,
         "The last preparation of this directory did not finish##(" + std::string(unfinished_mark) +
             "): qvk_control may not fit the files written##after it. Answer y and give the parameters again.");
}

// The question whether the parameters of qvk_control are to be changed.
// After a preparation that did not finish, qvk_control may not fit the
// files written after it (the program input, the restart file): "n", which
// would keep them all, is not taken then.
char reuse_answer() {
  const bool unfinished = preparation_unfinished();
  if (unfinished) unfinished_note();
  for (;;) {
    say();
    say(" File qvk_control already exists!");
    say(" Would you like to change the parameters (y/n)?");
    say(" (>return< = default = n)");
    say();
    const std::string line = right_trimmed(left_adjusted(read_answer()));
    if (line.size() > 1) {
      say_apart(" Unknown command");
      continue;
    }
    const char answer = line.empty() ? 'n' : line[0];
    if (answer == 'n' && unfinished) {
      unfinished_note();
      continue;
    }
    if (answer == 'y' || answer == 'n') return answer;
  }
}

// The structure from the input of the program that qvk_control names.
void read_structure(control_rec& c, molecule_t& molecule) {
  if (c.tm_ctrl)
    read_tm_coord(c.tm_ctrl->coordfile, molecule);
  else if (c.dal_ctrl)
    read_dal_coord(molecule);
  else if (c.adf_ctrl)
    read_adf_coord(molecule);
  else if (c.gauss_ctrl)
    read_gauss_coord(molecule);
  else if (c.molp_ctrl)
    read_molp_coord(molecule);
  else
    serror(define_routine, 2, "Only TURBOMOLE coord-files can be read so far !");
}

}  // namespace

void old_qvkcont(define_run& r) {
  r.answer = reuse_answer();
  if (r.answer != 'n') return;

  control_rec& c = r.ctrl;
  read_control(c, r.selatom, r.massatom);
  read_structure(c, r.molecule);
  setisomass(r.molecule, r.selatom.empty() ? nullptr : &r.selatom, r.massatom);

  if (pg3(c.isosym) != "def") {
    say();
    say(" Checking molecular symmetry considering different isotopes");
    if (is_point_grp(r.molecule, pg_tolerance, isotope_equal, pg3(c.isosym))) {
      say(" Symmetry: " + pg3(c.isosym) + " is validated.");
    } else {
      std::string group;
      get_point_grp(r.molecule, pg_tolerance, isotope_equal, group);
      say();
      say("Point-group " + pg3(c.isosym) + " does not fit to coordinates.");
      say("Automatic point-group check yields: " + pg3(group));
      c.isosym = trimmed(group);
    }
  }

  say();
  say(" Checking molecular symmetry. Ignoring different isotopes. ");
  if (is_point_grp(r.molecule, pg_tolerance, atom_equal, pg3(c.symmetry))) {
    say(" Symmetry: " + pg3(c.symmetry) + " is confirmed.");
    return;
  }
  group_does_not_fit(r, true);
}

void alt_cont(std::string& name, bool& found, bool default_exists) {
  for (;;) {
    say();
    say(" If you want to read default-data from another qvk_control file,");
    say(" then enter its location/name or otherwise hit >return< ");
    if (default_exists) say(" to take data from qvk_control as default values.");
    say();
    const std::string line = read_answer();
    if (is_blank_line(line)) return;
    name = trimmed(line).substr(0, 80);
    found = false;
    // A name made only of "." and "/" is not looked for.
    for (char ch : name) {
      if (ch != '.' && ch != '/') {
        std::error_code ec;
        found = std::filesystem::is_regular_file(name, ec);
        break;
      }
    }
    if (found) return;
    serror(define_routine, 0, "Cannot find qvk_control file:##" + name);
  }
}

}  // namespace qvk
