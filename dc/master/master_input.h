// master_input: the run parameters of the master.  readin takes DCINPUT
// into the record store (chars.infi, whole lines); readv looks a key up
// there (the last record wins); cmd_addinp lets the operator add or replace a
// record while the master runs.  rdparm reads every run parameter once at
// start, checks the path value of every key that counts, its last record
// (absolute, at most 255 characters, no blanks or shell metacharacters; a
// refused value stops the master naming its key), names each earlier record
// of a key in a warning line (it is replaced, not used), tests the
// directories (rdir), fills chars and ints and prints the parameter listing.
// spawn looks up the per-node keys later.
#pragma once

#include <string>
#include <string_view>

namespace qvk::dc {

constexpr int mxinfi = 100;  // records of the store

void readin();
// Value of the last record whose first word is `key`: its second word, or
// the whole record when that word begins with an apostrophe; the default
// when there is none or it is blank ("#..." defaults make the key mandatory:
// "input error").  Cut to `width` characters.
std::string readv(std::string_view key, std::string_view def, std::size_t width = 255);
// The last record whose first word is `key`, or nullptr.
const std::string* dcinput_record(std::string_view key);

// Replaces the record with the line's first word (the last one, which counts), or appends the line.  A
// path key (MYDIR, ARPATH, PROGDIR, TMPDIR, LOGDIR, DCPATH and the per-node
// TMPDIR(node), LOGDIR(node), DCPATH(node)) whose
// value is refused by path_refusal is not stored: the reason goes to
// standard output and false comes back.  A 101st record ends the master.
bool cmd_addinp(std::string_view line);

// The keys whose value is a path (judged by path_refusal, control/qvk_prepared,
// with everything behind the key on its record as the value).
bool is_path_key(std::string_view key);

// The directory test of a run parameter: dir := the value of `key`, its
// current content the default; a value that is no absolute directory gets
// the box "does not exist !" and counts in nerr; append: a "/" at its end.
void rdir(std::string_view key, std::string& dir, bool append, int& nerr);

void rdparm();

// What a slave on `node` gets as its log prefix: the value of LOGDIR(node)
// with "/" (when it does not end in one) and the PREFIX text appended, as
// rdparm does for LOGDIR, so that its log lands in that directory; LOGDIR's
// (chars.logdir) without that key, or when the result would pass 255
// characters (then said on standard output).
std::string node_logdir(std::string_view node);

// The laser frequencies that the block headers of the restart file record
// (its `nunits` atoms or modes per frequency) against qvk_control's
// (rname.omeg, the run's sets): a difference ends the master with
// "incompatible restart file" after three lines that name it [hartree].
void check_restart_frequencies(int nunits);

}  // namespace qvk::dc
