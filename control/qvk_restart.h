// qvk_restart: the restart file, the only store of the single-point results
// of a calculation, and the step flags around it.
//   qvkdefine: [read_restart -> backup_restart] -> prepare_dummy_restart ->
//              prepare_restartfb -> write_restart (a fresh file, all zeros)
//   qvkdc:     reads it, records every change of a step in its journal and
//              rewrites it whole now and then (write_restart_dc)
//   qvk:       read_restart -> check_ctrl -> analysis [-> backup_restart ->
//              write_restart with the bad steps reopened]
// Every reader accepts both header families (the file of qvk/qvkdefine and
// the one qvkdc writes) and applies the file's journal; a file is always
// replaced through a temporary file beside it, so a failed write leaves the
// old file as it was.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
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
// A journal of the file it replaces is removed (its changes are in the new
// file, or the new file replaces them on purpose).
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
// The text goes to the file in pieces as it is composed.  False when the
// file could not be replaced (the old file then stays as it was; errno the
// reason), or when its directory could not be synced after the new file
// took the name (a crash may then bring back the old one); the caller
// decides what a failed write means.  `written` (when
// given) receives the size and the journal's hash of the file written, and
// whether it is a regular file (a journal can extend only such a file).
struct restart_written {
  std::uint64_t size = 0, hash = 0;
  bool regular = false;
};
bool write_restart_dc(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
                      const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
                      const std::vector<std::string>& nvmach, const control_rec& ctrl, const restart_dc_form& form,
                      restart_written* written = nullptr);

// Reads the restart file `name` into restart_ctrl (restartfile, title,
// version, progno, calcno, nvar, nummodes, numderiv, cstep; ramanew/vroaew carry the
// header's intensity mode as check_ctrl expects it) and into the per-step
// arrays, which it allocates.  restart_ctrl.dynfreq, when set, tells how many
// laser frequencies the caller expects (nf; 1 when not set).  raman_on and
// vroa_on: the intensities the run asks for.  `unit` receives the report and
// the check messages.  Status -9 (no file) touches nothing.  A journal of the
// file (restart_journal_name) is applied to the flags, names and arrays
// before the status is taken, and named in the report; `journal` (when
// given) receives what was found of it.
struct journal_note;
void read_restart(std::string_view name, control_rec& restart_ctrl, dmatrix& gradients, dmatrix& dipols,
                  dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten, std::vector<int>& istepfl,
                  std::vector<std::string>& nvmach, int& restart_status, bool raman_on, bool vroa_on,
                  std::ostream* unit = nullptr, journal_note* journal = nullptr);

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
// ended: `fault` says what and where ("file F, line N" and the value), or
// for a file that cannot be read at all the system's reason ("Is a
// directory").  Nothing is read when the file does not exist
// (restart_head_bad).  The
// file's journal, when it has one, is applied as read_restart applies it;
// `journal` (when given) receives what was found of it.
int read_restart_all(std::string_view name, int nf, bool raman, bool vroa, restart_head& head, dmatrix& gradients,
                     dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten,
                     std::vector<int>& istepfl, std::vector<std::string>& nvmach, std::string& fault,
                     journal_note* journal = nullptr);

// ---- the journal of a restart file ----------------------------------------------------
// qvkdc's master records each change of a step at once in the journal
// "<restart>.journal" beside the file and rewrites the file whole only now
// and then (write_restart_dc); every reader applies the journal.  The
// journal is a series of records, each a frame line and n bytes (its
// payload).  In version 3, which qvkdc writes, every record checks itself
// alone:
//   "@ <n> <id> <k> <h>\n" and the n bytes
// id: the journal's identity (16 hexadecimal digits, made anew whenever a
// journal is begun, so two journals of one restart file differ); k: the
// record's number in its journal (the first is 1); h: the FNV-1a hash (64
// bits, 16 hexadecimal digits) of the frame line up to h ("@ <n> <id> <k> ")
// and the payload.  The first record names the restart file the journal
// extends, by its size and the FNV-1a hash of its bytes, and the number of
// values of a stored step:
//   "qvk restart journal 3\n" "restart <bytes> <hash>\n" "values <n>\n"
// every later record is one change:
//   "H <step> <node>\n"  handed out: flag -1 and the node's name (8 characters)
//   "O <step>\n"         reopened: flag 0
//   "S <step>\n" and n values in D20.10 fields, four a line: stored, flag 1;
//                       the step's dipole, gradient (Cartesian runs), then
//                       per laser frequency its polarizabilities, then the
//                       G' (LAO), G' (AO) and A sets per frequency, each as
//                       the restart file holds it.
// A record is applied when it is whole (its hash holds) and carries this
// journal's identity, in the order of the numbers, wherever it stands: the
// reader finds records at any byte, so damage costs only the records whose
// bytes it hit.  Left out, and named as damage: bytes that are no whole
// record, a whole record of another journal, a second record of a number,
// and a change of a step that is done (flagged 1 in the file, or stored by
// a record of a lower number), which the master never writes.  Bytes behind
// the last whole record are the cut end (a master killed while it wrote).
// Versions 1 and 2 (QVK before the records checked themselves alone:
// "@ <n> <h>", h the hash of the payload, in version 2 continued from the h
// of the record before it) are read as they were written (see
// load_journal).  A journal that names another file (an older restart,
// replaced while the journal stayed) is left unused.
std::string restart_journal_name(std::string_view restart_name);
// "<restart>.journal not used: there was no <restart> beside it": how
// qvkdefine and qvkdc name a journal that stands beside no restart file.
std::string journal_without_restart(std::string_view restart_name);
// A record as the master appends it.
struct journal_rec {
  std::string text;
};
// A new identity for a journal begun now (never 0).
std::uint64_t new_journal_id();
// The first record (number 1) of the journal `id`, for a restart file of
// `size` bytes and hash `hash` whose stored steps have `nvalues` values.
journal_rec journal_head(std::uint64_t id, std::uint64_t size, std::uint64_t hash, int nvalues);
// A change: record `number` (2, 3, ...) of the journal `id`.
journal_rec journal_handed_out(std::uint64_t id, int number, int step, std::string_view node);
journal_rec journal_reopened(std::uint64_t id, int number, int step);
journal_rec journal_stored(std::uint64_t id, int number, int step, std::span<const double> values);
// Values of one stored step as the restart file with this header holds
// them (the order of the "S" record).
int journal_values_per_step(const restart_head& head);

// What a reader found of a journal.
constexpr int journal_none = 0;        // no journal beside the file
constexpr int journal_applied = 1;     // its changes applied (`records` of them)
constexpr int journal_stale = 2;       // it names another restart file: not used
constexpr int journal_unreadable = 3;  // no journal of QVK (its first record does not read): not used
constexpr int journal_unusable = 4;    // there, but it cannot be read (`error`: why): not used
struct journal_note {
  int state = journal_none;
  int version = 0;   // of its layout (1, 2, 3)
  int records = 0;   // changes applied
  bool cut = false;  // it ends inside a record, or in bytes that do not match their hash
  int damaged = 0;   // pieces of damage left out (see load_journal)
  int damaged_record = 0;  // the first: the number of the record it cost (the journal's first record is 1; 0: none known),
  std::size_t damaged_from = 0, damaged_to = 0;  // its bytes (from 0, the end excluded),
  int damaged_step = 0;    // a whole record that changes this done step (0: bytes that do not read)
  int misplaced = 0;       // version 3: whole records found behind a record of a higher number (applied)
  // journal_stale, from read_restart_all: the journal reads whole and every
  // result it holds stands in the file with the same values (a qvkdc killed
  // between the rename of its rewritten file and the start of the new
  // journal); such a journal holds nothing the file lacks.
  bool stands = false;
  int error = 0;     // journal_unusable: errno of the read
  std::string file;  // the journal's name
  std::string text;  // one line for the user; empty when there is no journal
};

// A journal of `restart_name` that no reader may apply whole (`kind`
// "damaged": damaged before its end; "unused": of another restart file or
// of none, holding results the file lacks) is kept, before anything
// replaces or removes it, as "<restart>.journal.<kind>" (k = 0), or, where
// that name is taken, "<restart>.journal.<kind>.<k>" with the smallest free
// k (1 .. 999): created only where the name is free, never through a link
// (a second link to the journal, or a copy where the file system has
// none).  The name taken, or "" when none could be made (errno: why).
std::string restart_journal_kept_name(std::string_view restart_name, std::string_view kind, int k = 0);
std::string keep_journal(std::string_view restart_name, std::string_view kind);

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
// no such file.  A number is free only when name.k and name.k.journal both
// are (free_number: a link of any kind takes its name); both are made new
// (link() or RENAME_NOREPLACE, the journal's copy as a new file), so no
// existing file is overwritten and nothing is written through a link.  Until
// write_restart replaces `name`, the old file keeps that name as well (the
// backup is a second link to it), so a new file that cannot be written
// leaves the old one in place.  A journal of the file goes along: it is
// copied to name.k.journal, where it extends the backup.  The name of the
// backup made, empty when there was no file.
std::string backup_restart(std::string_view name, std::ostream* unit = nullptr);

}  // namespace qvk
