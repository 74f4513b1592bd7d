// master_restart: the master's results and its restart file.  The result
// blocks live in the pool (dipol, polar, gtenlao, gtenao, aten, grad,
// istepfl, nvmach; locations in ints.loc*), one entry per step s =
// (coordinate - 1) x nder + point, where the coordinate is a Cartesian one or
// a normal mode.  rrestart loads an earlier run's file once, with the
// journal a stopped master left (steps handed out become open again); every
// change of a step afterwards (handed out, result stored, reopened) is
// appended to the journal "restart.journal" and synced at once, so a crash
// never loses a stored result, and the whole file is rewritten (wrestart:
// temporary file in MYDIR, synced, renamed over "restart") only at the first
// change, when the journal has reached 1/64 of the file (after the record
// that fills it is synced), and at the end (restart_end), which leaves no
// journal.  The file has the form of qvkdc
// that qvk and qvkdefine read, journal included (control/qvk_restart,
// write_restart_dc and read_restart_all).
#pragma once

#include <string>
#include <string_view>

#include "dc/dc_protocol.h"

namespace qvk::dc {

// Node name of a step never handed out.
inline constexpr std::string_view no_node = "--------";

// Allocates the result blocks for ints.nder, ngrad, natoms and nsteps (in
// this order: dipol, polar, gtenlao, gtenao, aten, grad, istepfl, nvmach);
// every flag 0, every name "--------", every value 0.
// The pool grows first by the words of these blocks: the run keeps the
// pool's start size for its records beside them.
void result_blocks_new();
void result_blocks_free();
// Words of the result blocks of a run of `nder` points per coordinate, `ngrad`
// Cartesian coordinates and `nsteps` steps, as the pool counts them.
long long result_blocks_words(int nder, int ngrad, int nsteps);

// Flag of step s (1 .. nsteps) as the restart file keeps it: 0 open, -1
// handed out, 1 result stored.  Only the step table (master_steps) changes
// it once the run has begun, through the writers below.
int step_flag(int step);
std::string step_node(int step);  // the step's node name, 8 characters
// A flag as an earlier run's file gives it, before the step table is built (rrestart, tests).
void load_flag(int step, int flag);

// A node name as the file keeps it: its first 8 characters, the first "."
// and everything after it blanked ("node12.cluster" -> "node12  ").
std::string delp(std::string_view name);

// The writers of a step's flag, called by the step table alone; each
// records its change in the journal (synced) and, when the journal is full,
// then rewrites the restart file whole with it (a failed rewrite ends the
// master).
// mark_handed_out: flag -1, the node's short name.  store_result: the
// result's dipole, gradient and (by the run's tensor sets) polarizability
// and tensor sets become the step's values, flag 1 (sizes are checked: ngrad
// gradient values, 8 / 9 / 9 / 27 values per frequency set); true when the
// result is kept on the disk (its record synced in the journal, or restart
// rewritten with it), false when neither could be written.  A rewrite
// that failed does not end the master here, so that the caller can first
// say what became of the result: restart_check does.  mark_open: flag 0
// for a step handed out (-1); a stored result is never discarded.
void mark_handed_out(int step, std::string_view node);
bool store_result(int step, const step_results_rec& r);
void mark_open(int step);
// Ends the master when a rewrite of the restart file failed at the last
// change ("cannot write restart file", the file and the reason said).
void restart_check();

// Stored values (1-based components; f: frequency set 1 .. 10): dipole
// [a.u.], gradient [hartree/bohr], polarizability, G' (LAO), G' (AO), A as
// the single point sent them.
double stored_dipole(int step, int k);
double stored_gradient(int step, int k);
double stored_polar(int step, int f, int k);
double stored_gtenlao(int step, int f, int k);
double stored_gtenao(int step, int f, int k);
double stored_aten(int step, int f, int k);

// Rewrites chars.restartfile whole from the blocks and begins its journal
// anew (when the file is a regular one and the journal's name is free or a
// regular file; else the file is rewritten at every change, said once); a
// failed write is logged and ends the master ("cannot write restart file"),
// the old file and journal untouched.
void wrestart();
// The end of a run, and of every stop: a journal that holds changes is
// folded into the file (rewritten whole) and removed.
void restart_end();
// The same at the exit of the process (an error that ends the master):
// registered once by the master; nothing after a failed write, and a pool
// found damaged ends the process with the file and its journal as they are.
void restart_end_at_exit();

// Loads chars.restartfile when it exists: checks its header against the run
// (version, calculation, program, frequency count, points, step length,
// coordinates, the $nummodes count, the laser frequencies of its block
// headers) and reads every flag, node name and value, the changes of its
// journal applied; a mismatch, a short or damaged file ends the master with
// "incompatible restart file" (its three lines on standard output first).
// A journal with changes is named on the screen and folded into the file at
// once; one damaged before its end (a record that does not read, or one
// that no master writes) is first kept whole under a free name
// (keep_journal; the master ends, nothing changed, when it cannot be
// kept); one of another restart file is removed when every result in it
// stands in the file with the same values, else kept the same way first;
// a file of that name that is no journal ends the master, left as it is.
// Turbomole G' values come back divided by their frequency.  Steps handed
// out become open; nfinished := steps flagged 1; "% done yet" is printed.
// No file: nfinished is 0, and a regular file restart.journal beside none
// (never applied) is kept whole the same way as one of another restart file
// before the run begins its own journal.
void rrestart(int& nfinished);

}  // namespace qvk::dc
