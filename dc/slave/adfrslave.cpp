// The ADF step driver (progno 4): the step set up by rslave (adfslave.in
// written, executable), the result files of the previous run removed from
// the scratch directory, the job script run into adf.out.<s>, ADF's dump
// tool $ADFBIN/dmpkf on TAPE21 for the gradient (grad.out.<s>) and the
// dipole (dip.out.<s>), the polarizabilities and the energy from
// adf.out.<s>; then the result.
#include <cstdlib>
#include <span>
#include <string>

#include "dc/dc_fsystem.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/slave/drivers.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/rwadf.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

step_record_rec rec;  // the result of the step, cleared at every step start

// "$ADFBIN/dmpkf TAPE21 words...": ADFBIN from the slave's environment.
cmd_rec dmpkf(const step_rec& st, std::vector<std::string> words) {
  const char* bin = std::getenv("ADFBIN");
  if (bin == nullptr) lput(logu(), {"adfrslave: ADFBIN is not set in the environment of the slave"});
  words.insert(words.begin(), chars.tmpdir + "/TAPE21");
  return step_cmd(st, std::string(bin ? bin : "") + "/dmpkf", std::move(words));
}

}  // namespace

void adfrslave(const step_blocks_rec& b, const normmode_rec& nm) {
  const step_rec st = rslave(b, nm);
  clear_step_record(rec, st.step, ints.natoms);
  const std::string dir = chars.tmpdir;
  rm_adf_tapes(dir);
  const std::string adfout = augnum("adf.out.", st.step);
  const std::string gradout = augnum("grad.out.", st.step);
  const std::string dipout = augnum("dip.out.", st.step);

  // The job script itself (made executable by wadf), not a program of PROGDIR.
  xprog(step_cmd(st, dir + "/adfslave.in"), adfout);

  xprog(dmpkf(st, {"Geometry", "GeoOpt"}), gradout);
  const unsigned fgrad = gadfgrad(ints.natoms, b.grad, dir + "/" + gradout);
  rec.r.grad.assign(b.grad.begin(), b.grad.end());
  note_found(rec, q_gradient, fgrad, gradout);

  xprog(dmpkf(st, {"Properties"}), dipout);
  std::span<double, 3> dip(rec.r.dipole, 3);
  note_found(rec, q_dipole, gadfdip2(dip, dir + "/" + dipout), dipout);

  if (ints.ipol != 0) note_sets(rec, q_pol, gadfpol(rec.r.pol, dir + "/" + adfout, logu()), nfreq_sets(ints.ipol), adfout);
  // ADF results carry no iterations or times.
  mnotify(notify_code::progress, ints.mytid, 6, "times read");
  note_found(rec, q_energy, gadfenergy(dir + "/" + adfout, rec.r.energy), adfout);
  mnotify(notify_code::progress, ints.mytid, 5, "results read");
  require_read(rec, step_needs(ints.progno, ints.calcno, ints.ipol, nm.nmrun == 1));
  sendres(rec);
}

}  // namespace qvk::dc
