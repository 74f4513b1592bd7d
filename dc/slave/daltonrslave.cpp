// The Dalton step driver (progno 2): rslave writes molecule.mol, the step
// runs as job molecule<s> ("dalton job job", or mpiexec with $para) into
// dal.out.<s>; the readers of job.out by calcno give dipole, energy,
// gradient, polarizabilities or (ipol >= 1000) every optical-activity
// tensor; MP2/SOPPA runs a second job for its polarizabilities.
#include <span>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/slave/drivers.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/getvroa.h"
#include "dc/slave/outscan.h"
#include "dc/slave/sendres.h"

namespace qvk::dc {

namespace {

step_record_rec rec;  // the result of the step, cleared at every step start

// The gradient went into the step's pool block: the record takes a copy.
void note_grad(unsigned found, std::span<const double> grad, const std::string& source) {
  rec.r.grad.assign(grad.begin(), grad.end());
  note_found(rec, q_energy | q_gradient, found, source);
}

}  // namespace

void daltonrslave(const step_blocks_rec& b, const normmode_rec& nm) {
  const bool vroa = ints.ipol >= 1000;
  const step_rec st = rslave(b, nm);
  clear_step_record(rec, st.step, ints.natoms);
  const std::string dir = chars.tmpdir;
  const std::string out = augnum("dal.out.", st.step);
  const std::string job = augnum("molecule", st.step);
  const std::string t = dir + "/";
  xeq_move(t + "molecule.mol", t + job + ".mol");
  // The job's inputs: a copy cut short (a full disk) fails the step.
  copy_or_stop(t + "molecule.dal", t + job + ".dal", "daltonrslave");
  if (ints.para != 0) {
    copy_or_stop(t + job + ".mol", t + "MOLECULE.INP", "daltonrslave");
    copy_or_stop(t + job + ".dal", t + "DALTON.INP", "daltonrslave");
    xprog(program_cmd(st, "mpiexec", {"-conf", t + "dalpar.config"}), out);
  } else {
    xprog(program_cmd(st, "dalton", {job, job}), out);
  }
  const std::string result = job + ".out";
  const std::string r = t + result;
  const int c = ints.calcno;

  std::span<double, 3> dip(rec.r.dipole, 3);
  const bool correlated = c == 2 || c == 3 || c == 4 || c == 5 || c == 8;
  const unsigned fdip = correlated ? gdaldip(dip, r) : gdaldipscf(dip, r);
  note_found(rec, q_dipole, fdip, result);
  // Dalton results carry no iterations or times.
  mnotify(notify_code::progress, ints.mytid, 6, "times read");

  const int nsets = nfreq_sets(ints.ipol);
  if (vroa) {
    if (c != 1 && c != 6 && c != 9) errex("calcno value not possible for VROA!");
    note_grad(gdalgradscf(ints.natoms, rec.r.energy, b.grad, r), b.grad, result);
    note_vroa_sets(rec, gdalvroascf(rec.r.pol, rec.r.gtenlao, rec.r.gtenao, rec.r.aten, r), nsets, result);
  } else if (c == 2 || c == 3 || c == 4 || c == 5) {
    note_grad(gdalgrad(ints.natoms, rec.r.energy, b.grad, r), b.grad, result);
    if (ints.ipol > 0) note_sets(rec, q_pol, gdalpol(rec.r.pol, r), nsets, result);
  } else if (c == 1 || c == 6 || c == 9) {
    note_grad(gdalgradscf(ints.natoms, rec.r.energy, b.grad, r), b.grad, result);
    if (ints.ipol > 0) note_sets(rec, q_pol, gdalpolscf(rec.r.pol, r), nsets, result);
  } else if (c == 7) {
    note_grad(gdalgradscf(ints.natoms, rec.r.energy, b.grad, r), b.grad, result);
    if (ints.ipol > 0) note_sets(rec, q_pol, gdalpoltdhf(rec.r.pol, r), nsets, result);
  } else if (c == 8) {
    note_grad(gdalgrad(ints.natoms, rec.r.energy, b.grad, r), b.grad, result);
    if (ints.ipol > 0) {
      // The SOPPA polarizabilities come from a second run of the job with molecule.dal.B.
      xeq_move(r, r + ".A");
      copy_or_stop(t + "molecule.dal.B", t + job + ".dal", "daltonrslave");
      xprog(program_cmd(st, "dalton", {job, job}), out);
      xeq_move(r, r + ".B");
      note_sets(rec, q_pol, gdalpoltdhf(rec.r.pol, r + ".B"), nsets, result + ".B");
    }
  }
  mnotify(notify_code::progress, ints.mytid, 5, "results read");
  require_read(rec, step_needs(ints.progno, ints.calcno, ints.ipol, nm.nmrun == 1));
  sendres(rec);
}

}  // namespace qvk::dc
