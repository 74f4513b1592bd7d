// drivers: the step driver of each quantum-chemistry program, called by
// cslave (slave_start) for every step order with the step's pool blocks and
// the normal modes of the run.  A driver runs, in this order: rslave (the
// step set-up), clear_step_record, its programs (xprog / xprogb, actest),
// its readers (note_read / note_sets for each quantity), require_read of
// step_needs, then sendres; the record of the step lives in the driver.
#pragma once

#include "dc/dc_control.h"
#include "dc/slave/rslave.h"

namespace qvk::dc {

void tmrslave(const step_blocks_rec& b, const normmode_rec& nm);      // progno 1, Turbomole
void daltonrslave(const step_blocks_rec& b, const normmode_rec& nm);  // progno 2, Dalton
void g98rslave(const step_blocks_rec& b, const normmode_rec& nm);     // progno 3, Gaussian 98 / 03
void adfrslave(const step_blocks_rec& b, const normmode_rec& nm);     // progno 4, ADF
void molprslave(const step_blocks_rec& b, const normmode_rec& nm);    // progno 5, Molpro

}  // namespace qvk::dc
