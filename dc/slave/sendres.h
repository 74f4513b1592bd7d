// sendres: what a slave sends back for one step.  The driver clears its
// record at every step start, notes what each reader found, asks whether
// every quantity the step needs was read (a missing one stops the slave
// with stop_missing and nothing is sent) and sends the record.  Energy
// [hartree], dipole [a.u.], gradient [hartree/bohr], tensors [a.u.], times [s].
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "dc/dc_protocol.h"

namespace qvk::dc {

// The quantities of a step result, as bits.
enum quantity : unsigned {
  q_energy = 1u << 0,
  q_gradient = 1u << 1,
  q_dipole = 1u << 2,
  q_pol = 1u << 3,
  q_gtenlao = 1u << 4,  // G' with London orbitals (Dalton), length representation (Turbomole)
  q_gtenao = 1u << 5,   // G' with conventional orbitals (Dalton), velocity representation (Turbomole)
  q_aten = 1u << 6,
};
constexpr int nquantities = 7;
std::string_view quantity_name(unsigned q);  // one bit

constexpr int max_sets = 10;  // frequency sets a result holds

struct step_record_rec {
  int step = 0;
  step_results_rec r;  // grad: 3 natoms values; pol 8, gtenlao and gtenao 9, aten 27 per set, 10 sets
  unsigned read = 0;   // quantities read in this step
  std::array<std::string, nquantities> source;  // where each quantity was looked for
};

// Every value 0, nothing read, arrays sized for natoms atoms and 10 sets.
void clear_step_record(step_record_rec& rec, int step, int natoms);
// Records that quantity q was looked for in `source` and read (found) or not.
void note_read(step_record_rec& rec, unsigned q, bool found, std::string_view source);
// note_read for each quantity of `looked`: read when its bit is in `found`
// (the quantities a reader returned).
void note_found(step_record_rec& rec, unsigned looked, unsigned found, std::string_view source);
// A tensor quantity counts as read when at least `expected` sets were found.
void note_sets(step_record_rec& rec, unsigned q, int found, int expected, std::string_view source);

// What a step of the program needs: the dipole always; energy and gradient
// unless the run displaces along normal modes; polarizabilities when ipol
// asks for them and the program's driver reads them; in optical-activity
// mode the tensors the program prints (Turbomole escf: pol and G' length;
// Dalton: pol, both G' and A).
unsigned step_needs(int progno, int calcno, int ipol, bool normal_mode_run);

// Returns when every quantity of `needs` was read.  Otherwise each missing
// one is logged with its source, the master is told (notification 5, rc 7,
// "step <s>: no <quantity> read") and the slave stops with stop_missing.
void require_read(const step_record_rec& rec, unsigned needs);

// Logs the result, sends step_results to the master (ints.ngrad values of
// the gradient, the sets that ints.ipol asks for) and notifies "results sent".
void sendres(const step_record_rec& rec);

}  // namespace qvk::dc
