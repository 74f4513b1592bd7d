// qvk_restart_journal: the readers' side of the journal of a restart file
// (its layout: qvk_restart.h).  read_restart and read_restart_all load the
// journal beside the file they read (load_journal, after the file's header
// and with its bytes), apply its flags and names before they take the
// file's state (journal_flags) and its stored values after the data blocks
// (journal_values).  Used only inside control/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_restart.h"

namespace qvk {

// FNV-1a, 64 bits, continued from `h`: the hash of a record and of the
// restart file a journal names.
constexpr std::uint64_t journal_hash_start = 14695981039346656037ull;
std::uint64_t journal_hash(std::string_view bytes, std::uint64_t h = journal_hash_start);
// Record `number` of the journal `id` (version 3): its frame line
// "@ <n> <id> <number> <h>" and the payload.
journal_rec journal_record(std::uint64_t id, std::uint64_t number, std::string_view payload);

// The values as the restart file writes them (and a stored step's record
// holds them): D20.10 fields, four a line.
std::string restart_values_text(std::span<const double> values);

// One change of a step, as its record gives it.
struct journal_change {
  char kind = 0;               // 'H' handed out, 'O' reopened, 'S' stored
  int step = 0;                // 1 .. the file's steps
  std::string node;            // 'H': the node's name, trailing blanks removed
  std::vector<double> values;  // 'S': the step's values in the order of the record
};

// The journal of the restart file `restart_name` (whose bytes are
// `restart_bytes`, whose header is `head`, whose flags are `istepfl`): its
// changes, in the order they are applied, when it names that file; `note`
// says what was found.  No journal: no changes and note.state
// journal_none; one that cannot be read (a named pipe, a directory, no
// permission: never waited for): none either, and journal_unusable.  With
// `stale`, a journal of another version of the file (journal_stale) whose
// stored steps have as many values as this file's and that has no damage
// gives its changes there, read as if it extended this file (none else).
std::vector<journal_change> load_journal(std::string_view restart_name, std::string_view restart_bytes,
                                         const restart_head& head, const std::vector<int>& istepfl,
                                         journal_note& note,
                                         std::optional<std::vector<journal_change>>* stale = nullptr);

// The flags and names of the changes (nd x ncoordinates entries, as read_flags fills them).
void journal_flags(const std::vector<journal_change>& changes, std::vector<int>& istepfl,
                   std::vector<std::string>& nvmach);

// The stored values into the arrays that are set (file extents: dipols (3,
// nvar, nd), ...; a frequency beyond an array's extent is left out).
void journal_values(const std::vector<journal_change>& changes, const restart_head& head, dmatrix& gradients,
                    dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten);

// Does every stored step of `changes` stand in the file (flags `istepfl`,
// values in the arrays, as journal_values fills them) as done, with the
// same values?
bool journal_results_stand(const std::vector<journal_change>& changes, const restart_head& head,
                           const std::vector<int>& istepfl, dmatrix& gradients, dmatrix& dipols, dmatrix& pols,
                           dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten);

// The journal of `from_restart`, when it has one, copied whole to the
// journal name of `to_restart` (a backup of the file), which must be free:
// made new, never through a link.  False when the copy cannot be made
// (errno: why, EEXIST when the name is taken; nothing is left under the new
// name, and a file or link found there stays as it was), or when the
// journal is a regular file that cannot be read.
bool copy_journal(std::string_view from_restart, std::string_view to_restart);

// Removes the journal of `restart_name` when it is a regular file.
void remove_journal(std::string_view restart_name);

}  // namespace qvk
