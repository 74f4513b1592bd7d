// qvk_restart: the restart file, the only store of the single-point results
// of a calculation, and the step flags around it.
//   qvkdefine: [read_restart -> backup_restart] -> prepare_dummy_restart ->
//              prepare_restartfb -> write_restart (a fresh file, all zeros)
//   qvkdc:     reads it, rewrites it after every step (write_restart_dc)
//   qvk:       read_restart -> check_ctrl -> analysis [-> backup_restart ->
//              write_restart with the bad steps reopened]
// Every reader accepts both header families (the file of qvk/qvkdefine and
// the one qvkdc writes); a file is always replaced through a temporary file
// beside it, so a failed write leaves the old file as it was.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "foundation/qvk_array.h"

namespace qvk {

// The per-step data.  nd = 2 x numderiv displaced structures per coordinate;
// step s (1 .. nd) of coordinate k is step number (k - 1) x nd + s, displaced
// by +nd/2, ..., +1, -1, ..., -nd/2 times cstep.  Coordinates are the nvar
// Cartesian ones, or the nummodes normal modes of an intensities-only run
// (the arrays keep the extent nvar there).  An empty array is "not set".
//   gradients (nvar, nvar, nd)       [hartree/bohr]; Cartesian runs only
//   dipols    (3, nvar, nd)          [a.u.]
//   pols      (8, nvar, nd, nf)      xx xy xz yy yz zz [a.u.], 7 and 8 carried along
//   gtenlao, gtenao (9, nvar, nd, nf) G' row by row; Turbomole: times the laser frequency
//   aten      (27, nvar, nd, nf)     A
//   istepfl   nd x ncoord flags: 0 to compute, 1 done or not needed, -1 handed out
//   nvmach    nd x ncoord node names (texts of 8, trailing blanks removed)

// restart_status: 1 all steps done or not needed; 0 steps open, no result
// stored yet (a fresh file); -1 a step handed out, or results stored while
// steps are still open; -2 a data block unreadable or the laser frequency
// count differs; -9 no restart file.
constexpr int restart_done = 1;
constexpr int restart_fresh = 0;
constexpr int restart_running = -1;
constexpr int restart_corrupt = -2;
constexpr int restart_missing = -9;

// Writes the restart file named by ctrl.restartfile in the form of qvk and
// qvkdefine, from ctrl's title, version, progno, calcno, ramanew, vroaew,
// nvar, numderiv, nummodes, cstep and dynfreq.  Arrays not set are written as
// zeros (flags 0, names "------").  `unit` receives the closing report.
void write_restart(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
                   const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
                   const std::vector<std::string>& nvmach, const control_rec& ctrl, std::ostream* unit = nullptr);

// The parts of the file that only qvkdc's form has.
struct restart_dc_form {
  std::string title;          // run title, written to 255 columns
  std::string mydir;          // line 5: the working directory
  std::string tmpdir;         // line 6: the scratch root of the nodes
  std::vector<double> omega;  // laser frequency of each block [hartree]; its size is nf
  std::string date;           // last line, 24 characters; empty: the local time of writing
};

// The same file in the form qvkdc writes: 255-column title and "(4D20.10)"
// line, directory lines, every polarizability and tensor block under a
// frequency header, the G' blocks of Turbomole (progno 1) written times their
// laser frequency (the arrays hold the values as the single point reports
// them), the date as last line.  Names not set are written "--------".
// False when the file could not be replaced (the old file then stays as it
// was); the caller decides what a failed write means.
bool write_restart_dc(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
                      const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
                      const std::vector<std::string>& nvmach, const control_rec& ctrl, const restart_dc_form& form);

// Reads the restart file `name` into restart_ctrl (restartfile, title,
// version, progno, calcno, nvar, nummodes, numderiv, cstep; ramanew/vroaew carry the
// header's intensity mode as check_ctrl expects it) and into the per-step
// arrays, which it allocates.  restart_ctrl.dynfreq, when set, tells how many
// laser frequencies the caller expects (nf; 1 when not set).  raman_on and
// vroa_on: the intensities the run asks for.  `unit` receives the report and
// the check messages.  Status -9 (no file) touches nothing.
void read_restart(std::string_view name, control_rec& restart_ctrl, dmatrix& gradients, dmatrix& dipols,
                  dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten, std::vector<int>& istepfl,
                  std::vector<std::string>& nvmach, int& restart_status, bool raman_on, bool vroa_on,
                  std::ostream* unit = nullptr);

// Lines 1-4 of a restart file as they stand (both header families).
struct restart_head {
  std::string title;   // line 1, trailing blanks removed
  std::string format;  // line 2: the number format of every block of reals
  int version = 0, progno = 0, calcno = 0;
  int inputpol = 0;    // Raman count; 1000 + optical-activity count; 0
  int nvar = 0;        // 3 x atoms
  int nd = 0;          // displaced structures per coordinate
  int nummodes = 0;    // 0: Cartesian run
  double cstep = 0.0;  // [bohr]
};

// What read_restart_all could read.
constexpr int restart_all_read = 0;  // the whole file
constexpr int restart_head_bad = 1;  // lines 1-4 unreadable: `head` incomplete
constexpr int restart_body_bad = 2;  // `head` read; a later line is missing or does not read

// The whole file, whatever its step flags say (qvkdc loads every stored
// result, also while steps are handed out): the header, the flags and node
// names, and every block of reals in the layout the header gives, with nf
// frequency blocks of polarizabilities (raman), or of polarizabilities, G',
// G' and A (vroa).  The arrays get the extents of the file (those of the
// analysis: dipols (3, nvar, nd), ...).  Every fault is returned, never
// ended: `fault` says what and where ("file F, line N" and the value).
// Nothing is read when the file does not exist (restart_head_bad).
int read_restart_all(std::string_view name, int nf, bool raman, bool vroa, restart_head& head, dmatrix& gradients,
                     dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten,
                     std::vector<int>& istepfl, std::vector<std::string>& nvmach, std::string& fault);

// 1 when every flag is 1 (also for no flags), else -1 when a flag is -1, else 0.
int check_restart_status(const std::vector<int>& istepfl);

// New flags for a Cartesian run (nvar x nd entries): 1 everywhere, 0 for the
// steps of the symmetry-unique atoms irred_atom_index(1 .. nirred).
void prepare_dummy_restart(const std::vector<int>& irred_atom_index, int nirred, const control_rec& ctrl,
                           std::vector<int>& istepfl);

// One-sided differences: dtype "fward" marks the negative displacements of
// every coordinate as not needed (1), "bward" the positive ones.
void prepare_restartfb(std::vector<int>& istepfl, const control_rec& ctrl);

// Moves an existing file `name` to name.k with the smallest free k (1 .. 999)
// and reports it on `unit` (standard output when null); nothing when there is
// no such file.  An existing backup is never overwritten.  Until
// write_restart replaces `name`, the old file keeps that name as well (the
// backup is a second link to it), so a new file that cannot be written
// leaves the old one in place.
void backup_restart(std::string_view name, std::ostream* unit = nullptr);

}  // namespace qvk
