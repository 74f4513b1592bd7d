// The program selection: default from the inputs present, the page, the
// Dalton sub-menu and the Turbomole reader gettmin.
#include "define/qvk_selprog.h"

#include <filesystem>
#include <memory>
#include <string>

#include "define/qvk_define_io.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_adf.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_gauss.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_molp.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

bool exists(const std::string& name) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(name), ec);
}

// Anything at the name (links followed): a control file named by the user
// that is no regular file (a named pipe, a directory) is read and refused
// with its reason, never taken for a missing one.
bool present(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::path(name), ec);
}

void release_programs(control_rec& c) {
  c.tm_ctrl.reset();
  c.dal_ctrl.reset();
  c.gauss_ctrl.reset();
  c.adf_ctrl.reset();
  c.molp_ctrl.reset();
}

// The Turbomole record filled from its control file, then the structure.
void read_turbomole(control_rec& c, molecule_t& molecule) {
  testfile(c.tm_ctrl->controlfile);
  read_tm_ctrl(*c.tm_ctrl);
  copy_tm_to_ctrl(c);
  testfile(c.tm_ctrl->coordfile);
  read_tm_coord(c.tm_ctrl->coordfile, molecule);
}

// Gaussian 98 (calcno 1) or 03 (2); false when the route of gaussian.com
// lacks the keyword Force (in any letter case, as Gaussian reads it), which
// every single point needs.
bool gaussian(control_rec& c, molecule_t& molecule, int calcno) {
  testfile("gaussian.com");
  if (!gauss_route_has_force()) {
    serror(define_routine, 1,
           "The route of gaussian.com has no \"Force\" after its \"#\".##"
           "Every single point needs the gradient: qvkdc runs Gaussian on##"
           "gaussian.com with its atoms displaced, and for polarizabilities##"
           "it rewrites the line that holds \"Force\".##"
           "Add Force to the route (#p HF/6-31G* Force), then select again.");
    return false;
  }
  c.gauss_ctrl = std::make_unique<prog_ctrl_rec>();
  c.calcno = calcno;
  c.progno = 3;
  init_gauss_ctrl(*c.gauss_ctrl);
  read_gauss_coord(molecule);
  return true;
}

// The Dalton sub-menu; true when the structure was read.
bool dalton(control_rec& c, molecule_t& molecule) {
  c.dal_ctrl = std::make_unique<dal_ctrl_rec>();
  say();
  say(" Select type of input files for DALTON calculation: ");
  say();
  say("   tm <path/control> : DALTON input created from TURBOMOLE files");
  say("   dal               : original DALTON input files:");
  say("                       (molecule.dal and molecule.mol)");
  say("   >return<          : quit menu and accept default settings");
  say();
  say("  (Default: dal)");
  say();
  const std::string line = left_adjusted(read_answer());
  c.progno = 2;
  init_dal_ctrl(*c.dal_ctrl);
  if (is_blank_line(line) || word_is(line, "dal", 3)) {
    testfile("molecule.mol");
    testfile("molecule.dal");
    read_dal_coord(molecule);
    read_dal_ctrl(*c.dal_ctrl, c.calcno);
    c.calcno = c.dal_ctrl->calcno;
    int status = 0;
    test_dal_sym(status);
    if (status == 0) checkdalgeo(molecule, c.symmetry, nullptr);
    return true;
  }
  if (word_is(line, "tm", 2)) {
    c.dal_ctrl->daltoninput = false;
    bool done = false;
    gettmin(c, molecule, done, line, 2);
    return done;
  }
  return false;
}

}  // namespace

void gettmin(control_rec& ctrl, molecule_t& molecule, bool& done, std::string_view line, int pos) {
  done = false;
  ctrl.tm_ctrl = std::make_unique<tm_ctrl_rec>();
  const std::size_t p = static_cast<std::size_t>(pos);
  const std::string_view after = line.size() > p ? line.substr(p) : std::string_view{};

  if (right_trimmed(line).size() <= p) {
    say();
    say(" No input filename given, so default settings will be used");
    say(" (Default: control)");
    say();
    init_tm_ctrl(*ctrl.tm_ctrl);
    read_turbomole(ctrl, molecule);
    done = true;
    return;
  }

  // A name is looked for only when, from its third column on, it holds a
  // character other than "." and "/".
  const std::string name = trimmed(after);
  const std::string text = right_trimmed(after);
  bool found = false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] != '.' && text[i] != '/') {
      found = present(name);
      break;
    }
  }
  if (!found) {
    serror(define_routine, 0, "Cannot find TURBOMOLE control file:##" + name);
    return;
  }
  init_tm_ctrl(*ctrl.tm_ctrl);
  ctrl.tm_ctrl->controlfile = name.substr(0, 80);
  read_turbomole(ctrl, molecule);
  done = true;
}

void selprog(control_rec& ctrl, molecule_t& molecule, bool& back) {
  back = false;

  // The default: the first of control, molecule.mol, gaussian.com, adf.in,
  // molpro.in that exists.
  std::string def;
  if (exists("molpro.in")) def = "molp", ctrl.progno = 5;
  if (exists("adf.in")) def = "adf", ctrl.progno = 4;
  if (exists("gaussian.com")) def = "g03", ctrl.calcno = 2, ctrl.progno = 3;
  if (exists("molecule.mol")) def = "dalton", ctrl.progno = 2;
  if (exists("control")) def = "tm control", ctrl.progno = 1;

  for (bool done = false; !done;) {
    say();
    say(" Which program would you like to use:");
    say("   tm [<control>]        : TURBOMOLE [control-file with input settings]");
    say("   dalton                : DALTON");
    say("   g98                   : GAUSSIAN98");
    say("   g03                   : GAUSSIAN03");
    say("   adf                   : ADF");
    say("   molp                  : MOLPRO");
    say("   &                     : go back to control file selection");
    say("   >return<              : quit menu and accept default settings");
    say("   Default: " + (def.empty() ? std::string() : fixed_width(def, 10)));
    say();

    std::string line = left_adjusted(read_answer());
    release_programs(ctrl);
    if (is_blank_line(line)) line = def;

    if (word_is(line, "tm", 2)) {
      gettmin(ctrl, molecule, done, "tm control", 2);
      if (done) {
        ctrl.progno = 1;
        ctrl.calcno = ctrl.tm_ctrl->calcno;
      }
    } else if (word_is(line, "dalton", 6)) {
      done = dalton(ctrl, molecule);
    } else if (word_is(line, "g98", 3)) {
      done = gaussian(ctrl, molecule, 1);
    } else if (word_is(line, "g03", 3)) {
      done = gaussian(ctrl, molecule, 2);
    } else if (word_is(line, "adf", 3)) {
      ctrl.adf_ctrl = std::make_unique<prog_ctrl_rec>();
      ctrl.progno = 4;
      init_adf_ctrl(*ctrl.adf_ctrl);
      testfile("adf.in");
      read_adf_coord(molecule);
      ctrl.calcno = ctrl.adf_ctrl->calcno;
      done = true;
    } else if (word_is(line, "molp", 4)) {
      ctrl.molp_ctrl = std::make_unique<prog_ctrl_rec>();
      ctrl.calcno = 1;
      ctrl.progno = 5;
      init_molp_ctrl(*ctrl.molp_ctrl);
      testfile("molpro.in");
      read_molp_coord(molecule);
      done = true;
    } else if (word_is(line, "&", 1)) {
      back = true;
      return;
    }
  }

  // The chosen record takes the run's calculation number.
  switch (ctrl.progno) {
    case 1: ctrl.tm_ctrl->calcno = ctrl.calcno; break;
    case 2: ctrl.dal_ctrl->calcno = ctrl.calcno; break;
    case 3: ctrl.gauss_ctrl->calcno = ctrl.calcno; break;
    case 4: ctrl.adf_ctrl->calcno = ctrl.calcno; break;
    case 5: ctrl.molp_ctrl->calcno = ctrl.calcno; break;
    default: break;
  }
}

}  // namespace qvk
