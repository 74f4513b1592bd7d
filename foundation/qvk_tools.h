// qvk_tools: the small services every unit of qvk and qvkdefine uses:
//   text and numbers   clean llen slen chr string2integer string2real real_syntax whole_real
//                      getint intgr split
//   key lines          rkeywd rkeystr rkeyint getdfreq
//   files              rmfile bfile testfile exscript getwd rnscrfi test_choose_nodes
//   tables and time    prog_type calc_type ramanpos vroapos sec2hms ptime qvk_cite_as
//   matrices           printdmat printimat printdvec printivec readdmat readdvec readivec
//                      test_uni_mat inverse_matrix gram_schmidt_procedure
// Texts are std::strings without blank padding; where a layout gives a
// text a width, that width only decides where a value is cut.  Columns
// count from 1.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"

namespace qvk {

// ---- text and number conversion -------------------------------------------
void clean(std::string& text);                      // every character becomes a blank
int llen(std::string_view text);                    // last non-blank column; 1 for a blank text
int slen(std::string_view text);                    // characters before the first blank
std::string chr(int k);                             // 0..999 right-aligned in 3, zeros shown as blanks
int string2integer(std::string_view text);          // the last run of digits, "-" before it negates
double string2real(std::string_view text);          // fixed-point number around the first "."
// True when the whole text is a number as Fortran writes one:
// [+-] digits [. [digits]] | [+-] . digits, then [(E|D) [+-] digits] (1.00D-15, -2, .5e3).
bool real_syntax(std::string_view w);
// A real number written whole: the text, blanks and tabs around it dropped, is one
// number of real_syntax (0.98, 9.8e-1, 1.5D+01, -2, .5), read as the number
// it is.  True with its value in `value` (+-Infinity for one beyond the range
// of a double, for the caller to refuse as not finite); false, `value`
// unchanged, for anything else: nothing, a word that is no number, a second
// word, a character behind the number.  The strict counterpart of
// string2real for values in files whose layout QVK does not own.
bool whole_real(std::string_view text, double& value);
// An integer written whole: blanks and tabs, an optional sign, digits,
// blanks and tabs, nothing else.  whole_ok with its value in `value`;
// whole_too_large for digits beyond the range of an int; whole_no_number
// for anything else (nothing, a letter, a point, an exponent, a second word),
// `value` then unchanged.  The strict counterpart of string2integer.
enum whole_int_status { whole_ok, whole_no_number, whole_too_large };
whole_int_status whole_integer(std::string_view text, int& value);
int getint(std::string_view text, int column);      // the run of "+-0-9" from column, read as Iw
int intgr(std::string_view text, int& count, int n);  // unsigned number among the first n columns
// Blank-separated words into n items, each cut to `width` characters; the
// n-th item takes the rest of the line (trailing blanks removed).  Always n items.
std::vector<std::string> split(std::string_view line, int n, std::size_t width = 255);

// ---- key lines and frequency lists ----------------------------------------
bool rkeywd(std::string_view file, std::string_view key);
// Value behind the key (from column key length + 2), cut to `width`;
// else `value` up to its first blank.  Returns the new value.
std::string rkeystr(std::string_view file, std::string_view key, std::string_view value, std::size_t width = 255);
int rkeyint(std::string_view file, std::string_view key, int ivalue);
std::vector<double> getdfreq(std::string_view text);  // laser frequencies [hartree], 1 to 10 values
// The same; a value that is no finite number sets `nonfinite` to its place
// (from 1) and gives no frequencies and no warning, for a caller that stops.
std::vector<double> getdfreq(std::string_view text, int& nonfinite);

// ---- files and outside programs --------------------------------------------
// Mode 1: moves the file to name.bak, only onto a free name (a failed move
// ends the program, as the caller is about to write the name anew); a
// regular name.bak there already (links followed) is a backup made once:
// it stays as it is ("** rmfile: name.bak already exists") and so does the
// file, for the caller to replace.  Anything else at name.bak ends the
// program, nothing changed.  Any other mode removes the file.
void rmfile(std::string_view name, int mode);
// A write-protected copy name.bak, made once and never overwritten; made
// whole (a temporary copy, synced, renamed into place) or not at all: a
// copy that fails leaves no backup and ends the program (write_failed),
// before the caller can change the input.  A name.bak that is no regular
// file (a directory, a named pipe, a link that leads nowhere) holds no
// original: it ends the program too, naming it, before anything changes.
void bfile(std::string_view name);
void testfile(std::string_view name);           // ends the program when the file is missing
void exscript(std::string_view name);           // make executable and run; ends on failure
std::string getwd();                            // the working directory
void rnscrfi();                                 // "control" without "/scratch/" in its file= entries
// Does "choose_nodes -ignore" write USE_NODES?  It runs in a scratch
// directory of its own (choose_nodes_scratch + six characters, in the
// working directory, removed afterwards), so the USE_NODES and MACHINES of
// the working directory stay as they are.  `run` starts it there and waits
// (run_guarded when absent).
inline constexpr std::string_view choose_nodes_scratch = ".qvk-choose_nodes.";
bool test_choose_nodes(int (*run)(const std::vector<std::string>& argv, const std::string& dir) = nullptr);
// Replaces the file `name` by `text` atomically: a temporary file beside it
// (beside the regular file at the end of a chain of links, so a link stays
// a link) is written, synced and renamed over it, keeping the old file's
// modes.  Only a regular file or nothing is ever renamed over: where the
// name (links followed) is a device, a named pipe or any other file, the
// text is written into it in place, as a plain open would (opened for
// writing and truncated; no temporary file), and a failed write there
// fails the same way.  False, with the old file untouched and no
// temporary left behind, when any step fails; errno then holds the reason
// of the first step that failed.  A file made anew gets the mode the umask
// leaves of 0666, a replaced one keeps its modes.  Reports nothing.  `sync` false leaves out
// the syncs (the file and the rename reach the disk in the system's own
// time): for output that a rerun makes again (plot data, viewer files),
// whose replacement stays atomic all the same.
bool write_file_atomic(std::string_view name, std::string_view text, bool sync = true);
// The same for a file the program cannot do without: a failure ends the
// program through write_failed, naming the file and the system's reason
// (the old file stays as it was).
void write_file_or_end(std::string_view name, std::string_view text, bool sync = true);
// The same for a text written in pieces (a file too large to hold whole):
// write() appends to a temporary file beside `name` (the first failure is
// remembered: error() gives its errno), commit() syncs it (unless `sync` is
// false) and renames it over `name`, keeping the old file's modes.  Without
// a successful commit nothing replaces `name` and the temporary file is
// removed.  commit_new() puts a file in place that must not exist yet (a
// backup): it gets `mode` and takes the name only while the name is free.
// A writer made `fresh` is for such a new name alone: it never follows a
// link at the name (its temporary file lies beside the name itself, and
// nothing is ever written into a device there), so a link planted at the
// name makes commit_new fail with EEXIST, its target untouched.
// A failed commit leaves errno (and error()) at the reason.
class atomic_writer {
 public:
  explicit atomic_writer(std::string_view name, bool sync = true, bool fresh = false);
  ~atomic_writer();
  atomic_writer(const atomic_writer&) = delete;
  atomic_writer& operator=(const atomic_writer&) = delete;
  bool write(std::string_view text);  // false once any write has failed
  // A file made anew gets what the umask leaves of `base_mode` (0777 for a script).
  bool commit(unsigned base_mode = 0666);
  bool commit_new(unsigned mode);
  void discard();                     // the temporary file goes, nothing is replaced
  int error() const { return err_; }  // errno of the first failure, 0 while none
  // After a commit that put the file in place: errno of a failed sync of
  // its directory (the new name may not survive a crash; the commit itself
  // succeeded), 0 when the directory was synced or no sync was asked for.
  int dir_error() const { return dir_err_; }
  const std::string& target() const { return target_; }

 private:
  bool finish(bool replace, unsigned mode, bool keep_mode);
  void fail(int err);
  std::string given_, target_, dir_, tmp_;
  int fd_ = -1;
  bool in_place_ = false;  // the target is no regular file: written into directly
  int err_ = 0;
  int dir_err_ = 0;
  bool sync_ = true;
};
// True when `name` (a file name, no directory) is a temporary file of the
// writers above for the file named `target` (".<target>.qvk-tmp." and six
// letters or digits): one left behind by a process killed while it wrote.
bool is_atomic_temp(std::string_view name, std::string_view target);
// Writes all of `text` to the descriptor `fd`, going on after interrupted
// and partial writes; false (errno: why) when a write fails.
bool write_all(int fd, std::string_view text);
// Is the name free, or a regular file itself (not a link, a device, a named
// pipe)?  Only such a name may be renamed over or removed.
bool regular_or_free(const std::string& name);
// Every input of the three programs is opened here: never waiting in the
// open (a named pipe nobody writes, a device), and kept only when it is a
// regular file (links followed), so that no read can wait either.  The
// descriptor (blocking again, close-on-exec), or -1 with errno: ENOENT
// when it is missing, EISDIR for a directory, EINVAL for another kind that
// is not a regular file, else the system's reason of a failed open
// (EACCES, ELOOP, ...).
int open_input(const std::string& name);
// The whole input `name` (open_input) into `text`: 0, or why not as an
// errno value (`text` then empty).
int read_input(const std::string& name, std::string& text);
// The same into `in`, whose lines then read as the file's (left empty when
// the file cannot be read).
int read_input(const std::string& name, std::istringstream& in);
// The reason to give for the input `name` that cannot be read with errno
// `err`: "it is a named pipe, not a regular file" (a device, a socket)
// for EINVAL, else the system's text ("Is a directory").
std::string input_reason(const std::string& name, int err);
// Opens `name` for writing as open(2) does with `flags` and `mode`: a
// named pipe is written into and its open waits for a reader.  Where the
// program has set a stop test (set_pipe_wait_stop: qvkdc's master, whose
// stop signals are only noted), that wait is made in steps of 0.1 s, said
// once on standard output, and given up with EINTR as soon as the test is
// true, so that a stop signal ends the program there too.
int open_for_writing(const std::string& name, int flags, unsigned mode = 0666);
void set_pipe_wait_stop(bool (*stop)());
// Why the file `name` cannot be read as a text file, as an errno value
// (open_input's): 0 when it can.
int unreadable_reason(const std::string& name);
// Removes from the directory `dir` the temporary files of the writers above
// for the files `targets` that a killed run left behind: only names of the
// exact form ".<target>.qvk-tmp." and six letters or digits, only regular
// files (a link, a directory or a device of such a name stays; a user's
// ".restart.backup" is no such name).  The names removed, for the caller to
// report.
std::vector<std::string> remove_atomic_temps(std::string_view dir, const std::vector<std::string>& targets);
// Part of start_standard_streams (qvk_stdio), which each program calls
// first; alone, for a test's own process: a file-size limit (RLIMIT_FSIZE) then fails
// the write that crosses it with EFBIG ("File too large"), which ends the
// program through its full-disk path, instead of killing it by SIGXFSZ.
// The programs it starts get the default action back.
void ignore_file_size_signal();
// Removes the temporary files of every writer above that is still open: for
// a program that ends before it could commit or discard them.
void remove_live_temps();
// Writes `text` into a new file `name` (the mode the umask leaves of 0666).  False, leaving nothing
// behind, when the name is taken (errno EEXIST; a dangling link included, so
// nothing is ever written through a link) or the write fails (errno: why).
bool write_new_file(std::string_view name, std::string_view text);
// The same, made whole or not at all: a temporary file beside the name,
// written, synced and only then given the name, while it is still free
// (renameat2 RENAME_NOREPLACE, else link()).  False with errno EEXIST when
// the name is taken (a link of any kind included, whose target stays as it
// was), else the reason; nothing is left behind.
bool write_new_file_whole(std::string_view name, std::string_view text, bool sync = true);
// Numbered names picked as new (backups name.k and the files that go with
// them): the smallest k from `first` to `last` under which `base`.k and
// every companion of it (`base`.k followed by each of `suffixes`, such as
// ".journal") are all free, no directory entry at all at any of them (a
// link, dangling or not, takes its name); 0 when there is none.  A free
// number is a choice, not a claim: the names are then made with O_EXCL,
// link() or RENAME_NOREPLACE, and a name taken meanwhile (EEXIST) sends the
// caller on to the next free number.
// Is anything at all at that name (a link, dangling or not, included)?
bool name_taken(const std::string& name);
int free_number(std::string_view base, const std::vector<std::string>& suffixes = {}, int first = 1, int last = 999);
std::string numbered_name(std::string_view base, int k);  // `base`.k

// ---- program tables, time, citation ---------------------------------------
std::string prog_type(int progno);               // "TURBOMOLE" ...; fatal outside 1..5
std::string calc_type(int progno, int calcno);   // "DSCF", " SCF" ...; fatal for a blank place
// The calculation numbers of a program: 1 to this (7 for Turbomole); 0 for no program.
int ncalc_types(int progno);
bool ramanpos(int progno, int calcno);           // Raman intensities possible
bool vroapos(int progno, int calcno);            // optical-activity tensors possible
void sec2hms(int sec, int& years, int& weeks, int& days, int& hours, int& minutes, int& seconds);
std::string ptime(int sec);                      // "  1 hours  2 minutes  5 seconds" style
void qvk_cite_as(std::ostream& os);
// The version line of every banner (20 characters; the banners pad it to their widths).
inline constexpr std::string_view qvk_version = "VERSION: QVK V 4.0.0";

// ---- matrices and vectors --------------------------------------------------
// Printers: `out` absent means standard output; an absent title gives an
// empty first line.  `format` is one edit descriptor ("e25.17", "F10.5").
void printdmat(const double* a, int rows, int cols, int lda, std::ostream* out = nullptr,
               std::optional<std::string_view> title = std::nullopt, std::string_view format = "e25.17");
void printdmat(const dmatrix& a, std::ostream* out = nullptr, std::optional<std::string_view> title = std::nullopt,
               std::string_view format = "e25.17");
void printimat(const imatrix& a, std::ostream* out = nullptr, std::optional<std::string_view> title = std::nullopt,
               std::string_view format = "i4");
void printdvec(const std::vector<double>& v, std::ostream* out = nullptr,
               std::optional<std::string_view> title = std::nullopt, std::string_view format = "e25.17");
void printivec(const std::vector<int>& v, std::ostream* out = nullptr,
               std::optional<std::string_view> title = std::nullopt, std::string_view format = "I4");
// Readers of the printers' layouts; the array given bounds the counts read
// (a larger count in the file is fatal).
void readdmat(dmatrix& a, std::istream& in, std::string_view format = "e25.17");
void readdvec(std::vector<double>& v, std::istream& in, std::string_view format = "e25.17");
void readivec(std::vector<int>& v, std::istream& in, std::string_view format = "I4");
void test_uni_mat(const dmatrix& u);
void inverse_matrix(const dmatrix& a, dmatrix& ainv);
void gram_schmidt_procedure(const dmatrix& a, dmatrix& b, double threshold);

}  // namespace qvk
