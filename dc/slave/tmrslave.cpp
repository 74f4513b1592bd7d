// The Turbomole step driver (progno 1): rslave writes coord, the start
// orbitals come back from their ".ori" copies (or the archive), then the SCF
// and gradient programs of calcno, the dipole (moloch, or the gradient
// program's output), escf on request; then times, the "$actual" test, the
// gradient file (kept as gradient.<s>) and the result.
#include <array>
#include <span>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_tmfiles.h"
#include "dc/dc_units.h"
#include "dc/slave/drivers.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/getvroa.h"
#include "dc/slave/sendres.h"
#include "dc/slave/slave_start.h"
#include "dc/slave/tm_input.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

step_record_rec rec;  // the result of the step, cleared at every step start

// The modules of a calculation: SCF program, gradient (second) program.
struct tm_modules {
  std::string scf, second;
};

tm_modules modules_of(int calcno) {
  switch (calcno) {
    case 1: return {"dscf", "grad"};
    case 2: return {"ridft", "rdgrad"};
    case 3: return {"dscf", "rimp2"};
    case 4: return {"dscf", "mpgrad"};
    case 5: return {"dscf", "egrad"};
    case 6: return {"ridft", "egrad"};
    case 7: return {"dscf", "ricc2"};
    default: errex("tmrslave: unknown calculation type");
  }
}

// One moloch run on control as it stands; true when it left a dipole there.
bool moloch_dipole(const step_rec& st, bool nice, std::span<double, 3> dip, const std::string& out) {
  step_rec run = st;
  run.nice = nice;
  const int status = xprogb(program_cmd(run, "moloch"), out);
  const bool actual = actest("moloch");
  if (status != 0 || actual) return false;
  return (getdip(dip, chars.tmpdir + "/control") & q_dipole) != 0;
}

// The open-shell dipole: moloch once for the alpha and once for the beta
// orbitals, each described as a closed shell; the mean of the two.  The
// untouched control, alpha and beta are put back afterwards, so escf and
// the next step see the open-shell input.  True when both spins were read.
bool open_shell_dipole(const step_rec& st, std::span<double, 3> dipol, const std::string& out) {
  const std::string dir = chars.tmpdir;
  std::array<double, 3> dipal{}, dipbe{};
  fudge_control("$alpha shells", dir);
  fudge_mos(dir, "alpha");
  const bool alpha = moloch_dipole(st, false, dipal, out);
  const int rc = xeq_copy(dir + "/control", dir + "/control.bu");
  if (rc != 0) {
    lput(logu(), {"rslave: difficulties copying control"});
    lput(logu(), {"rslave: RC=", rc});
    logu().flush();
    slshutdown(stop_failed, ints.mastertid, ints.mytid, 1, "the Turbomole control file could not be copied");
  }
  fudge_control("$beta shells", dir);
  fudge_mos(dir, "beta");
  const bool beta = moloch_dipole(st, false, dipbe, out);
  tm_restore_inputs(dir, ints.iuhf);
  for (int k = 0; k < 3; ++k) dipol[static_cast<std::size_t>(k)] = 0.5 * (dipal[k] + dipbe[k]);
  lput(logu(), {"tmrslave: alpha dipole ", dipal[0], dipal[1], dipal[2]});
  lput(logu(), {"tmrslave: beta dipole  ", dipbe[0], dipbe[1], dipbe[2]});
  return alpha && beta;
}

}  // namespace

void tmrslave(const step_blocks_rec& b, const normmode_rec& nm) {
  const std::string dir = chars.tmpdir;
  const bool nmrun = nm.nmrun == 1;
  std::ostream& log = logu();
  if (ints.nexc > 0) {
    if (ints.exstate == 0) ints.exstate = ints.nexc;
    lput(log, {"No. of exc. states in egrad   = ", ints.nexc});
    lput(log, {"State to be calculated in QVK = ", ints.exstate});
    if (ints.ispin == 1) lput(log, {"spin state of excited states  = singlet"});
    if (ints.ispin == 3) lput(log, {"spin state of excited states  = triplet"});
  }
  // The last step's gradient, if any: usually there is none, which is no failure.
  xeq_remove(dir + "/gradient", true, true);
  if (ints.nexc > 0) {
    xeq_remove(dir + "/sing_a", false);
    xeq_remove(dir + "/trip_a", false);
  }

  const step_rec st = rslave(b, nm);
  clear_step_record(rec, st.step, ints.natoms);
  const int s = st.step;

  // Start orbitals: the untouched ones, or those archived by an earlier attempt of this step.
  if (ints.iuhf == 0) {
    getmos("mos", s, ints.mytid);
    archiving(dir, "mos", chars.arpath, s, 1);
  } else {
    getmos("alpha", s, ints.mytid);
    getmos("beta", s, ints.mytid);
    archiving(dir, "alpha", chars.arpath, s, 1);
    archiving(dir, "beta", chars.arpath, s, 2);
  }
  const tm_modules m = modules_of(ints.calcno);
  const std::string dipout = augnum("dip.out.", s);

  const std::string scfout = augnum(m.scf + ".out.", s);
  xprog(program_cmd(st, m.scf), scfout);
  archiving(dir, "", chars.arpath, 0, 1);

  const bool ri = ints.calcno == 2 || ints.calcno == 6;
  const std::string gradout = augnum(ri ? "rdgrad.out." : "grad.out.", s);
  std::span<double, 3> dipol(rec.r.dipole, 3);
  // egrad of calcno 6 also runs in a normal-mode run: its output holds the step's only dipole.
  const bool second = !nmrun || ints.calcno >= 3;
  if (second) {
    xprog(program_cmd(st, m.second), gradout);
    unsigned found = 0;
    switch (ints.calcno) {
      case 3:
      case 4: found = getdipmp2(dipol, dir + "/" + gradout); break;
      case 5:
      case 6: found = getexdip(dipol, dir + "/" + gradout); break;
      case 7: found = getdipcc2(dipol, dir + "/" + gradout); break;
      default: break;
    }
    if (ints.calcno >= 3) note_found(rec, q_dipole, found, gradout);
  }

  if (ints.calcno == 1 || ints.calcno == 2) {
    bool read = false;
    if (ints.iuhf == 0) {
      read = moloch_dipole(st, st.nice, dipol, dipout);
    } else {
      read = open_shell_dipole(st, dipol, dipout);
    }
    note_read(rec, q_dipole, read, dipout);

    if (ints.ipol > 0) {
      const std::string polout = augnum("pol.out.", s);
      // Fetched before it is registered: a probe during a slow fetch must not
      // copy the last step's nconvx over the archived one being fetched.
      getarch("nconvx", s, ints.mytid);
      archiving(dir, "nconvx", chars.arpath, s, 1);
      xprog(program_cmd(st, "escf"), polout);
      archiving(dir, "", chars.arpath, 0, 1);
      const std::string file = dir + "/" + polout;
      const int nsets = nfreq_sets(ints.ipol);
      if (ints.ipol >= 1000) {
        note_vroa_sets(rec, gettmvroa(rec.r.pol, rec.r.gtenlao, rec.r.gtenao, rec.r.aten, file), nsets, polout);
      } else {
        note_sets(rec, q_pol, getpol(rec.r.pol, file), nsets, polout);
      }
    }
  }
  lput(log, {"** tmrslave: all calculations done ..."});
  log.flush();

  rtm_it_time(scfout, rec.r.iterations, rec.r.cpu, rec.r.wall);
  int giter = 0;
  rtm_it_time(gradout, giter, rec.r.gcpu, rec.r.gwall);
  mnotify(notify_code::progress, ints.mytid, 6, "times read");

  if (findstr(dir + "/control", "$actual")) {
    mnotify(notify_code::progress, ints.mytid, 7, "$actual found");
    lput(log, {"$actual found in control file ... shutting down node"});
    log.flush();
    slshutdown(stop_actual, ints.mastertid, ints.mytid, 1,
               "Turbomole's $actual flag was set after the step's programs (a module did not end normally)");
  }

  if (!nmrun) {
    const unsigned found = getgrad(ints.natoms, rec.r.energy, b.grad, dir + "/gradient");
    rec.r.grad.assign(b.grad.begin(), b.grad.end());
    note_found(rec, q_energy | q_gradient, found, "gradient");
    xeq_move(dir + "/gradient", dir + "/" + augnum("gradient.", s));
    mnotify(notify_code::progress, ints.mytid, 5, "results read");
  }
  require_read(rec, step_needs(ints.progno, ints.calcno, ints.ipol, nmrun));
  sendres(rec);
}

}  // namespace qvk::dc
