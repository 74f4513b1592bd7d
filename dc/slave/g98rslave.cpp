// The Gaussian step driver (progno 3; calcno 1 runs g98, 2 g03): the force
// job "g98 < force.com.<s>" into force.log.<s>, its energy, dipole and
// gradient; with polarizabilities asked for (ipol) the job "g98 polar.com"
// into polar.log (kept as polar.log.<s>) and its sets; then the result.
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/slave/drivers.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/rwgauss.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

step_record_rec rec;  // the result of the step; cleared at the start of every step

// The program of calcno, or "" when the calculation runs none.
std::string gaussian_program() {
  if (ints.calcno == 1) return "g98";
  if (ints.calcno == 2) return "g03";
  return {};
}

}  // namespace

void g98rslave(const step_blocks_rec& b, const normmode_rec& nm) {
  const step_rec st = rslave(b, nm);
  const std::string dir = chars.tmpdir;
  std::ostream& log = logu();
  clear_step_record(rec, st.step, ints.natoms);
  const std::string f1 = augnum("force.com.", st.step);
  int status = xeq_move(dir + "/force.com", dir + "/" + f1);
  const std::string f2 = augnum("force.log.", st.step);
  const std::string program = gaussian_program();
  if (!program.empty()) {
    lput(log, {"** rslavem30: running gaussian" + program.substr(1)});
    log.flush();
    cmd_rec c = program_cmd(st, program);
    c.in = dir + "/" + f1;
    status = xprog(c, f2);
  }
  double dip[3] = {0.0, 0.0, 0.0};
  const unsigned found = ggaussgrad(ints.natoms, rec.r.energy, dip, b.grad, dir + "/" + f2);
  lput(log, {"** rslavem30: gradient read"});
  log.flush();
  if (status != 0) errex("rslavem30: system command failed");
  log.flush();
  for (int k = 0; k < 3; ++k) rec.r.dipole[k] = dip[k];
  rec.r.grad.assign(b.grad.begin(), b.grad.end());
  note_found(rec, q_energy | q_gradient | q_dipole, found, f2);

  if (ints.ipol != 0) {
    const std::string f3 = augnum("polar.log.", st.step);
    wgausspol(dir, f1, "polar.com");
    if (!program.empty()) xprog(program_cmd(st, program, {dir + "/polar.com"}), "polar.log");
    const int sets = ggausspol(rec.r.pol, dir + "/polar.log", log);
    note_sets(rec, q_pol, sets, nfreq_sets(ints.ipol), f3);
    const int moved = xeq_move(dir + "/polar.log", dir + "/" + f3);
    lput(log, {"rslavem30: mv " + dir + "/polar.log " + dir + "/" + f3});
    if (moved != 0) errex("rslavem30: system command failed");
    log.flush();
  }
  // Gaussian results carry no iterations or times.
  require_read(rec, step_needs(ints.progno, ints.calcno, ints.ipol, nm.nmrun == 1));
  sendres(rec);
}

}  // namespace qvk::dc
