/*
 * Keeps the record of one slave step's results and decides whether it may be sent.
 * clear_step_record resets the values and sizes the arrays. The note_ functions set or clear one
 * bit per quantity in rec.read and record where it was looked for. step_needs builds the mask that
 * a program and mode require, and require_read compares the two, stopping the slave when a needed
 * bit is missing. sendres then logs the values, ends the step's archive copies and sends the
 * results.
 */
#include "dc/slave/sendres.h"

#include <algorithm>
#include <bit>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

// Maps a single-bit quantity to its position, e.g. q_dipole (4) to 2; zero, several bits, or a bit
// at or past nquantities give -1.
int bit_index(unsigned q) {
  for (int k = 0; k < nquantities; ++k) {
    if (q == (1u << k)) return k;
  }
  return -1;
}

}  // namespace

std::string_view quantity_name(unsigned q) {
  switch (q) {
    case q_energy: return "energy";
    case q_gradient: return "gradient";
    case q_dipole: return "dipole";
    case q_pol: return "polarizabilities";
    case q_gtenlao: return "G' tensor (London, length)";
    case q_gtenao: return "G' tensor (non-London, velocity)";
    case q_aten: return "A tensor";
    // Any value that is not one known bit, such as a combined mask, gets the generic word.
    default: return "quantity";
  }
}

void clear_step_record(step_record_rec& rec, int step, int natoms) {
  rec.step = step;
  rec.read = 0;
  for (auto& s : rec.source) s.clear();
  step_results_rec& r = rec.r;
  r.iterations = 0;
  r.cpu = r.wall = r.gcpu = r.gwall = 0.0;
  r.energy = 0.0;
  std::fill(std::begin(r.dipole), std::end(r.dipole), 0.0);
  // A negative natoms gives an empty gradient.
  r.grad.assign(3 * static_cast<std::size_t>(std::max(natoms, 0)), 0.0);
  // Sized for max_sets frequency sets: 80, 90, 90 and 270 values.
  r.pol.assign(8 * max_sets, 0.0);
  r.gtenlao.assign(9 * max_sets, 0.0);
  r.gtenao.assign(9 * max_sets, 0.0);
  r.aten.assign(27 * max_sets, 0.0);
}

void note_read(step_record_rec& rec, unsigned q, bool found, std::string_view source) {
  const int k = bit_index(q);
  // Masks with several bits or unknown bits are ignored, so nothing is noted for them.
  if (k < 0) return;
  // The last reader to look overwrites the source, and a not-found clears a bit set earlier, so
  // the order of the notes decides what counts as read.
  rec.source[static_cast<std::size_t>(k)] = std::string(source);
  if (found) {
    rec.read |= q;
  } else {
    rec.read &= ~q;
  }
}

void note_found(step_record_rec& rec, unsigned looked, unsigned found, std::string_view source) {
  for (int k = 0; k < nquantities; ++k) {
    const unsigned q = 1u << k;
    if ((looked & q) != 0) note_read(rec, q, (found & q) != 0, source);
  }
}

void note_sets(step_record_rec& rec, unsigned q, int found, int expected, std::string_view source) {
  // An expected count of 0 or less never counts as read, so the bit is cleared.
  note_read(rec, q, expected > 0 && found >= expected, source);
}

unsigned step_needs(int progno, int calcno, int ipol, bool normal_mode_run) {
  unsigned needs = q_dipole;
  if (!normal_mode_run) needs |= q_energy | q_gradient;
  const bool tm_pol = progno == 1 && (calcno == 1 || calcno == 2);
  // With ipol 1 to 999, progno 5 and progno 1 outside calcno 1 and 2 never need polarizabilities;
  // ipol of 0 or below adds nothing.
  if (ipol >= 1 && ipol <= 999) {
    if (tm_pol || progno == 2 || progno == 3 || progno == 4) needs |= q_pol;
  } else if (ipol >= 1000) {
    if (tm_pol) needs |= q_pol | q_gtenlao;
    // E.g. progno 2, ipol 1000 and no normal-mode run need all seven bits, 0x7F.
    if (progno == 2) needs |= q_pol | q_gtenlao | q_gtenao | q_aten;
  }
  return needs;
}

void require_read(const step_record_rec& rec, unsigned needs) {
  // E.g. needs 0b111 and read 0b001 give missing 0b110: gradient and dipole are both logged, and
  // first becomes "gradient".
  const unsigned missing = needs & ~rec.read;
  if (missing == 0) return;
  std::string first;
  for (int k = 0; k < nquantities; ++k) {
    const unsigned q = 1u << k;
    if ((missing & q) == 0) continue;
    const std::string name(quantity_name(q));
    if (first.empty()) first = name;
    const std::string& src = rec.source[static_cast<std::size_t>(k)];
    lput(logu(), {" sendres| step " + std::to_string(rec.step) + ": no " + name + " was read" +
                  (src.empty() ? std::string() : " from " + src)});
  }
  lput(logu(), {" sendres| the step is stopped; no result is sent"});
  logu().flush();
  mnotify(notify_code::progress, ints.mytid, 7, "step " + std::to_string(rec.step) + ": no " + first + " read");
  // countr_zero picks the lowest missing bit, the same quantity as first, so the shutdown message
  // names that quantity's source.
  const std::string& from = rec.source[static_cast<std::size_t>(std::countr_zero(missing))];
  // stepnow is set before the shutdown so that it holds the failing step.
  ints.stepnow = rec.step;
  slshutdown(stop_missing, ints.mastertid, ints.mytid, 1,
             "no " + first + " was read" + (from.empty() ? std::string() : " from " + from));
}

void sendres(const step_record_rec& rec) {
  const step_results_rec& r = rec.r;
  // max_sets is the number of sets the arrays were sized for.
  if (nfreq_sets(ints.ipol) > max_sets) errex("sendres: more than 10 frequency sets asked for");
  // Caps ints.ngrad at the stored length and treats a negative value as 0, so the sum never reads
  // past grad.
  const std::size_t ng = std::min<std::size_t>(static_cast<std::size_t>(std::max(ints.ngrad, 0)), r.grad.size());
  double s = 0.0;
  for (std::size_t i = 0; i < ng; ++i) s += r.grad[i] * r.grad[i];
  lput(logu(), {"grad norm", s});
  logu().flush();
  lput(logu(), {"scf energy: ", r.energy});
  lput(logu(), {"dipole    : ", r.dipole[0], r.dipole[1], r.dipole[2]});
  lput(logu(), {"grad(1)   : ", r.grad.empty() ? 0.0 : r.grad[0]});
  lput(logu(), {"iterations: ", r.iterations});
  lput(logu(), {"cpu       : ", r.cpu});
  lput(logu(), {"wall      : ", r.wall});
  lput(logu(), {"gwall     : ", r.gwall});
  logu().flush();
  end_copies();  // the step's archive copies end before its result goes
  // The result is sent only when the master's task id is above 0 and the slave's own id is 0 or
  // more.
  if (ints.mastertid > 0 && ints.mytid >= 0) {
    // A failed send is only reported; the progress notice and the reset of stepnow still follow.
    if (send_step_results(ints.mastertid, r, ints.ngrad, ints.ipol) < 0) msg_perror("sendres");
  }
  mnotify(notify_code::progress, ints.mytid, 9, "results sent");
  ints.stepnow = 0;
}

}  // namespace qvk::dc
