// The Molpro step driver (progno 5): the step set up by rslave
// (molpslave.in written), "molpro < molpslave.in" into molpro.out.<s>, its
// energy, dipole and gradient; then the result.
#include <span>
#include <string>

#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/slave/drivers.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/sendres.h"

namespace qvk::dc {

namespace {

step_record_rec rec;  // the result of the step, cleared at every step start

}  // namespace

void molprslave(const step_blocks_rec& b, const normmode_rec& nm) {
  const step_rec st = rslave(b, nm);
  clear_step_record(rec, st.step, ints.natoms);
  const std::string dir = chars.tmpdir;
  const std::string out = augnum("molpro.out.", st.step);
  cmd_rec c = program_cmd(st, "molpro");
  c.in = dir + "/molpslave.in";
  xprog(c, out);
  std::span<double, 3> dip(rec.r.dipole, 3);
  const unsigned found = gmolpgrad(ints.natoms, rec.r.energy, dip, b.grad, dir + "/" + out);
  rec.r.grad.assign(b.grad.begin(), b.grad.end());
  note_found(rec, q_energy | q_gradient | q_dipole, found, out);
  // Molpro results carry no iterations or times.
  require_read(rec, step_needs(ints.progno, ints.calcno, ints.ipol, nm.nmrun == 1));
  sendres(rec);
}

}  // namespace qvk::dc
