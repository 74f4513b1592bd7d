// qvk_prepared: whether a run directory holds one whole preparation.
//   qvkdefine  path_refusal of its directory before anything else; writes
//              the mark "qvkdefine.unfinished" before its first change of a
//              file the other two read and removes it after its last
//   qvkdc, qvk preparation_unfinished under the run directory's lock: a
//              marked directory is refused with unfinished_refusal; then
//              restart_laser_mismatch compares the laser frequencies the
//              restart file's block headers record with qvk_control's
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// The mark of a preparation that began to change the directory's files and
// has not finished (a qvkdefine stopped by a signal, Ctrl-C, the end of its
// input or a fatal error): a file in the run directory.
inline constexpr const char* unfinished_mark = "qvkdefine.unfinished";

// True when the mark stands in the working directory (any kind of entry:
// only qvkdefine removes it, and only a regular file).
bool preparation_unfinished();

// The line that refuses a marked working directory (without the program's
// name): "the preparation of <dir> did not finish (qvkdefine was stopped
// before its end): run qvkdefine again".
std::string unfinished_refusal();

// Why qvkdc cannot take `value` as the path of the DCINPUT key `key` (""
// when it can): longer than 255 characters, holding a blank, a tab, a
// control character or a shell metacharacter, or not absolute (ARPATH may
// also be host:/path).  qvkdc judges its path keys with it, qvkdefine the
// directory it prepares (as MYDIR, run_directory_refusal).
std::string path_refusal(std::string_view key, std::string_view value);
// The roots qvkdc takes when DCINPUT names none: the scratch root
// MYDIR/tmp (TMPDIR), the slave-log root MYDIR/log (LOGDIR; a "/" is
// added) and the first word of every slave log's name, "TMP%" (PREFIX).
std::string default_tmpdir(std::string_view mydir);
std::string default_logdir(std::string_view mydir);
inline constexpr const char* default_log_prefix = "TMP%";
// Why qvkdc cannot take `dir` as MYDIR with those default roots ("" when
// it can): path_refusal of MYDIR, or a default root (the log root with its
// prefix) longer than 255 characters.  qvkdefine judges its directory so.
std::string run_directory_refusal(std::string_view dir);
// Why `text` cannot be a word of such a path: a blank, a tab, a control
// character or a shell metacharacter, named ("" when none).
std::string path_word_refusal(std::string_view text);

// The first laser frequency (1-based f) on which a restart file and the run
// disagree.  [hartree]
struct laser_mismatch {
  int f = 0;
  double file = 0.0, run = 0.0;
};

// The frequencies that the polarizability and optical-activity block
// headers of the restart file `name` carry (" ... frequency = <D20.10>"),
// compared with `run` (the run's nf frequencies, qvk_control's).  The
// headers come in sections of nf x nunits (frequency by frequency, unit by
// unit: atoms, or modes of a normal-mode run); a file whose headers carry
// no frequency (written by qvk or qvkdefine without a list) holds one
// static set, frequency 0.  Values agree within what the two layouts keep:
// qvk_control's F16.8 and the restart file's D20.10.  Nothing when they all
// agree, when the file cannot be read (its reader says so) or `run` is empty.
std::optional<laser_mismatch> restart_laser_mismatch(std::string_view name, int nunits,
                                                     const std::vector<double>& run);

}  // namespace qvk
