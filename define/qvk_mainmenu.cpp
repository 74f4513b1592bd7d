// The main menu page and its commands, the steps after it, and the chain of
// mode menus with the rules by which menus are skipped and the point group
// falls to C1.
#include "define/qvk_mainmenu.h"

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "define/qvk_pgroup.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// Turbomole excited-state gradients (EGRAD).
bool excited_gradients(const control_rec& c) { return c.progno == 1 && c.calcno == 5; }

// A Turbomole run with excited states: no Raman menu.
bool excited_states(const control_rec& c) { return c.progno == 1 && c.tm_ctrl && c.tm_ctrl->soes != 0; }

// Drops the point group to C1 and clears maxsym; mode_chain calls it when selected modes (nummodes
// > 0) or optical activity (vroaew > 0) meet a group other than C1.
void to_c1(control_rec& c) {
  c.symmetry = "c1";
  c.maxsym = false;
}

}  // namespace

// Each command runs its menu or printout and the page is shown again, and a line that matches no
// command is passed over without a message. Only the empty line (false, the caller goes on to
// after_main_menu) and "&" (true) leave the loop.
bool main_menu(define_run& r) {
  control_rec& c = r.ctrl;
  for (;;) {
    say();
    say();
    say(" If you want to enter one of the following menus");
    say(" then type the corresponding command.");
    say();
    say("   iso      : isotope menu");
    say("   num      : numerical derivative menu");
    say("   spe      : spectrum settings menu");
    say("   the      : thermodynamics menu");
    if (excited_gradients(c)) say("   exs      : excited state calculation menu");
    say();
    say("   desy     : determine molecular symmetry");
    say("   p        : print molecule information");
    say("   &        : go back to program selection");
    say("   >return< : quit this menu");
    say();

    // A command word counts only alone on the line.
    const std::string line = trimmed(read_answer());
    if (line.empty()) return false;
    if (line == "&") return true;
    if (line == "iso") {
      isomenu(c, r.molecule, r.selatom, r.massatom, r.work_pg, r.pgcheck);
    } else if (line == "num") {
      nummenu(c);
    } else if (line == "spe") {
      specmenu(c);
    } else if (line == "the") {
      thermmenu(c);
    } else if (line == "exs") {
      // "exs" is offered and acts only for Turbomole excited-state gradients; typed in any other
      // mode it does nothing.
      if (excited_gradients(c)) exmenu(c);
    } else if (line == "desy") {
      // keep_path false lets detect_point_group re-orient an ADF input as well as Turbomole and
      // Dalton ones.
      detect_point_group(r, false);
    } else if (line == "p") {
      print_molecule(r.molecule);
    }
  }
}

void after_main_menu(define_run& r) {
  control_rec& c = r.ctrl;
  // soes is non-zero exactly when excited states are requested, the same test that makes
  // mode_chain skip the Raman and VROA pages.
  if (c.tm_ctrl && c.tm_ctrl->soes != 0) {
    serror(define_routine, 4,
           "Excited state calculation specified !##Make sure that TURBOMOLE V >= 5.6##is available in your PATH");
    require_input();
  }
  r.natoms = static_cast<int>(r.molecule.size());

  // The mode lists, for 3 x natoms modes of 3 x natoms components (made anew
  // when a structure with another atom count was chosen since).
  const int n = 3 * r.natoms;
  // Lists are resized only when their size differs from 3 x natoms, so modes held from an earlier
  // pass survive while the atom count stays the same; for 4 atoms that is 12 entries and a 12 x 12
  // mode matrix.
  if (c.freqin.size() != static_cast<std::size_t>(n)) c.freqin.assign(n, 0.0);
  if (c.nmodein.extent(1) != n || c.nmodein.extent(2) != n) c.nmodein.resize(n, n);
  if (c.selectmode.size() != static_cast<std::size_t>(n)) c.selectmode.assign(n, 0);

  // modes_read makes sure ./qvk_control is read at most once, however often the main menu is left.
  if (r.default_file && !r.modes_read) {
    c.controlfile = "./qvk_control";
    read_control2(c, r.natoms);
    r.modes_read = true;
  }
}

// Steps run intensities, raman, vroa, output. "&" on Raman leads to intensities, on VROA to Raman,
// on output options to Raman, and on intensities returns false. A skipped page leaves r.back as it
// was, so an "&" coming back from VROA passes on through a skipped Raman step to intensities.
bool mode_chain(define_run& r) {
  control_rec& c = r.ctrl;
  enum { intensities, raman, vroa, output } step = intensities;
  for (;;) {
    switch (step) {
      case intensities:
        intonlymenu(r.natoms, c, r.back, r.mode_count, r.modes_read, r.molecule);
        // pg3 pads the name to three characters, so C1 compares as "c1 ".
        if (pg3(c.symmetry) != "c1 " && c.nummodes > 0) {
          serror(define_routine, -1, "Symmetry is changed to C1 for intensities only mode");
          // The switch to C1 comes before r.back is tested, so it holds even when the user leaves
          // with "&".
          to_c1(c);
        }
        if (r.back) return false;
        step = raman;
        break;
      case raman:
        if (ramanpos(c.progno, c.calcno)) {
          if (!excited_states(c)) ramanmenu(c, r.back);
        } else {
          say(" Skipping Raman menu since Raman calculations");
          say(" cannot be performed in this program mode");
        }
        step = r.back ? intensities : vroa;
        break;
      case vroa:
        if (vroapos(c.progno, c.calcno)) {
          if (!excited_states(c)) vroamenu(c, r.back);
          if (pg3(c.symmetry) != "c1 " && c.vroaew > 0) {
            serror(define_routine, -1,
                   "Do you really want to run a VROA calculation for ##a symmetric molecule? ## Symmetry is changed to "
                   "C1 for VROA !");
            to_c1(c);
          }
        } else {
          say(" Skipping VROA menu since VROA calculations");
          say(" cannot be performed in this program mode!");
          say(" (DALTON must be used with SCF, MCSCF or DFT!)");
          say(" (TURBOMOLE must be used with HF, DFT or RI-DFT!)");
          say(" [Note: Raman intensities will automatically be calculated,");
          say(" [      if raman is switched off and vroa is switched on !]");
          // Where VROA cannot run it is switched off, so the output menu and later steps see
          // vroaew 0.
          c.vroaew = 0;
        }
        step = r.back ? raman : output;
        break;
      case output:
        outmenu(c, r.back);
        if (!r.back) return true;
        step = raman;
        break;
    }
  }
}

}  // namespace qvk
