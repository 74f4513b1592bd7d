/*
 * Sets up one step's input for the program chosen by progno (1 to 5). read_reference fills co and
 * ilab from the program's reference input in dir. displace_step shifts co along a normal mode or
 * along one Cartesian coordinate. write_step_input writes the program's input from the shifted
 * arrays. The three share only the arrays the caller passes, so they run in that order, with the
 * natoms returned by read_reference handed on.
 */
#include "dc/slave/step_input.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_state.h"
#include "dc/dc_tmfiles.h"
#include "dc/dc_units.h"
#include "dc/slave/discoord.h"
#include "dc/slave/rwadf.h"
#include "dc/slave/rwdalmol.h"
#include "dc/slave/rwgauss.h"
#include "dc/slave/rwmolp.h"
#include "dc/slave/tm_input.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

void read_reference(int progno, std::string_view dir, int& natoms, std::span<double> co, std::span<int> ilab,
                    int& dal_charge) {
  const std::string d(dir);
  // Kept apart because natoms is overwritten with the count read, while the spans may only be used
  // up to this capacity.
  const int room = natoms;
  switch (progno) {
    case 1: {
      int n = room;
      // rcontrol touches n only on a "natoms=" line, so without one n stays at room and coord.ori
      // must then hold exactly room atoms.
      rcontrol(d + "/control", ints.nexc, ints.ispin, ints.iuhf, n);
      int read = room;
      // Checked before rcoord, since first() must not run past the spans' ends; room 4, for
      // example, needs at least 12 doubles in co and 4 ints in ilab.
      if (static_cast<std::size_t>(room) > ilab.size() || 3 * static_cast<std::size_t>(room) > co.size()) {
        errex("rslave: room for " + std::to_string(room) + " atoms expected");
      }
      rcoord(d + "/coord.ori", read, co.first(3 * static_cast<std::size_t>(room)),
             ilab.first(static_cast<std::size_t>(room)));
      // The mismatch is logged and the log flushed before errex, so the reason is on record when
      // the slave ends.
      if (read != n) {
        lput(logu(), {"natoms different on coord and control"});
        logu().flush();
        errex("natoms different on coord and control");
      }
      natoms = read;
      break;
    }
    case 2: rwdalmol(natoms, ilab, co, d + "/molecule.mol.ori", room, dal_charge, dal_mode::read); break;
    case 3: rgausscoord(d + "/gaussian.com", natoms, co, ilab); break;
    case 4:
      lput(logu(), {"rslave: NATOMS = ", natoms});
      // radfcoord returns the count read, which replaces the capacity passed in.
      natoms = radfcoord(d + "/adf.in", natoms, co, ilab);
      break;
    case 5: rmolpcoord(d + "/molpro.in", natoms, co, ilab); break;
    default: lput(logu(), {"program mode currently not available"}); errex("program mode not available");
  }
}

void displace_step(int step, int nd, double cstep, int natoms, std::span<double> co, const dmatrix* modes) {
  // Any point count other than 2, 4 or 6 is fatal before anything is moved.
  if (nd != 2 && nd != 4 && nd != 6) errex("rslave: " + std::to_string(nd) + " points per coordinate");
  if (modes != nullptr) {
    // imode and ipre turn the step number into a mode number and a signed prefactor for
    // displacecoord.
    const int mode = imode(step, nd);
    const int m = ipre(step, nd);
    lput(logu(), {"step       =        ", step});
    lput(logu(), {"mode no.   =        ", mode});
    lput(logu(), {"prefactor  =        ", m});
    // Tested after logging, so an out-of-range step still shows its mode and prefactor in the log.
    if (step < 1) errex("rslave: step " + std::to_string(step) + " outside the run");
    displacecoord(*modes, co, natoms, mode, m, cstep);
    return;
  }
  const cart_step_rec st = cart_step(step, nd);
  lput(logu(), {"step       =        ", step});
  lput(logu(), {"atom       =        ", st.atom});
  lput(logu(), {"coordinate =        ", st.coord});
  lput(logu(), {"idir       =        ", st.m});
  // Both a step below 1 and an atom beyond natoms are fatal; st.m is the direction factor passed
  // on to cart_displace.
  if (step < 1 || st.atom > natoms) {
    errex("rslave: step " + std::to_string(step) + " outside the run of " + std::to_string(natoms) + " atoms");
  }
  // Logs the undisplaced coordinates, 3 natoms values, before the move.
  std::vector<fitem> all{"COORD = "};
  for (int i = 0; i < 3 * natoms; ++i) all.emplace_back(co[static_cast<std::size_t>(i)]);
  lput(logu(), all);
  cart_displace(co.first(3 * static_cast<std::size_t>(natoms)), st, cstep);
}

void write_step_input(int progno, std::string_view dir, int natoms, std::span<const double> co,
                      std::span<const int> ilab, int dal_charge) {
  const std::string d(dir);
  // Flushed first so the log holds everything written before any writer fails.
  logu().flush();
  switch (progno) {
    case 1:
      if (!wcoord(d + "/coord", natoms, co, ilab))
        errex("rslave: cannot write " + d + "/coord: " + std::strerror(errno));
      break;
    case 2: {
      int n = natoms;
      int charge = dal_charge;
      // Copies of the const inputs, so whatever rwdalmol does to its arguments, co and ilab stay
      // untouched.
      std::vector<int> ic(ilab.begin(), ilab.end());
      std::vector<double> c(co.begin(), co.end());
      rwdalmol(n, ic, c, d + "/molecule.mol.ori", natoms, charge, dal_mode::writ, d + "/molecule.mol");
      break;
    }
    case 3:
      lput(logu(), {"rslave: calling wgauss ... tempdir = " + d});
      logu().flush();
      wgauss(d, natoms, ilab, co);
      break;
    case 4:
      lput(logu(), {"rslave: calling wadf ... tempdir = " + d});
      logu().flush();
      wadf(d, natoms, ilab, co);
      break;
    case 5:
      lput(logu(), {"rslave: calling wmolp ... tempdir = " + d});
      logu().flush();
      wmolp(d, natoms, ilab, co);
      break;
    default: lput(logu(), {"program mode currently not available"}); errex("program mode not available");
  }
}

}  // namespace qvk::dc
