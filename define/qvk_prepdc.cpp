// prepdc: USE_NODES, MACHINES, mpi.sub and DCINPUT for qvkdc.
#include "define/qvk_prepdc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "define/qvk_scripts.h"
#include "control/qvk_control.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_guard.h"
#include "foundation/qvk_limits.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

constexpr std::string_view routine = "prepdc";
constexpr std::size_t node_line_width = 255;  // columns of a node-list line that count

// The blank-separated words of the options, each one argument as it stands.
std::vector<std::string> words_of(std::string_view options) {
  std::vector<std::string> w;
  std::size_t pos = 0;
  while ((pos = options.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const std::size_t end = std::min(options.find(' ', pos), options.size());
    w.emplace_back(options.substr(pos, end - pos));
    pos = end;
  }
  return w;
}

// The end of the preparation at a file that cannot be written: the error
// box, then the file and the reason on standard error, exit status 1.
[[noreturn]] void cannot_write(const std::string& name) {
  const int err = errno;
  serror(routine, 1, "Cannot write file " + name);
  write_failed(name, err);
}

// Appends whole lines to `name` (created when missing) through the atomic
// writer; a failed write ends the program and leaves the old file.
void append_lines(const std::string& name, const std::vector<std::string>& lines) {
  text_file old;
  text_open(old, name);  // a missing file reads as empty
  std::string text = std::move(old.text);
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (const std::string& l : lines) text += l + '\n';
  if (!write_file_atomic(name, text)) cannot_write(name);
}

// A list choose_nodes wrote in its scratch directory (`from`) put in place
// under `to` ("mv USE_NODES MACHINES"), where `to` is a regular file or
// free; where it is a link, a device or a named pipe, the list is written
// through it (the atomic writer: into a link's regular target, or into the
// device) and `from` removed.
void move_into(const std::string& from, const std::string& to, std::error_code& ec) {
  if (regular_or_free(to)) {
    fs::rename(from, to, ec);
    return;
  }
  text_file list;
  if (!fs::is_regular_file(from, ec) || !text_open(list, from)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return;
  }
  if (!write_file_atomic(to, list.text)) cannot_write(to);
  fs::remove(from, ec);
}

// choose_nodes with `argv`, run in the scratch directory `dir` after the
// list of its last run there is removed: its status, and in `wrote`
// whether it wrote a list.
int choose(const std::vector<std::string>& argv, const scratch_dir& dir, bool& wrote) {
  std::error_code ec;
  fs::remove(dir / "USE_NODES", ec);
  const int status = run_site_script(argv, dir.path());
  wrote = name_taken(dir / "USE_NODES");
  return status;
}

// The first failure of the last prepdc ("" none), for the line of
// job_files_missing on standard error.
std::string first_failure;

void note_failure(const std::string& what) {
  if (first_failure.empty()) first_failure = what;
}

// The site script `script` failed or wrote no list (`what`): the limits of
// the machine it ran under are named beside it, since a script that cannot
// fork, open or map what it needs fails in its own way ("choose_nodes failed
// (exit status 2) under the file-descriptor limit of 8 (ulimit -n)"); not
// for a script that is not on PATH.
void note_script_failure(const std::string& script, const std::string& what) {
  const std::string limits = program_path(script).empty() ? std::string() : limits_in_force();
  note_failure(what + (limits.empty() ? "" : " under " + limits));
}

// What stands at a job file's name: nothing, a regular file with its text,
// or another kind of file (a device, written into in place).
struct standing {
  bool there = false;
  std::optional<std::string> text;  // a regular file's bytes
  bool operator==(const standing&) const = default;
};

standing standing_of(const std::string& name) {
  standing s;
  s.there = name_taken(name);
  std::error_code ec;
  text_file f;
  if (s.there && fs::is_regular_file(name, ec) && text_open(f, name)) s.text = std::move(f.text);
  return s;
}

// The job files of the last prepdc as they stood before it began, DCINPUT
// as its script mkdcinput left it (before the lines prepdc adds), and
// those lines, for the closing line of job_files_missing: only what stood
// there before and is still as it was is named as kept.
std::map<std::string, standing> stood_before;
std::optional<standing> dcinput_of_script;
std::vector<std::string> lines_added;

// The site script that writes `file`.
std::string script_of(const std::string& file) { return file == "DCINPUT" ? "mkdcinput" : "choose_nodes"; }

// What became of the job files `files` that the last prepdc could not make,
// as clauses of its closing line: those that stood there before and are
// still as they were ("kept as they were: USE_NODES, MACHINES"), what a
// failing script left or removed, a DCINPUT that holds only the lines
// qvkdefine adds.  `named`: those lines are named (on standard error; the
// box stands below the DCINPUT shown).
std::vector<std::string> fates_of(const std::vector<std::string>& files, bool named) {
  std::string added;
  for (const std::string& l : lines_added) added += (added.empty() ? "" : " and ") + l;
  std::string kept, left, removed, only_added;
  const auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
  for (const std::string& f : files) {
    const auto it = stood_before.find(f);
    const standing before = it != stood_before.end() ? it->second : standing{};
    const bool dcinput = f == "DCINPUT";
    const standing now = dcinput && dcinput_of_script ? *dcinput_of_script : standing_of(f);
    const std::string shown =
        f + (!dcinput || added.empty() || !now.there ? ""
             : named                                  ? " (with " + added + " added)"
                                                      : " (with the lines qvkdefine adds)");
    if (now.there && now == before) {
      add(kept, shown);
    } else if (now.there) {
      add(left, "the failing " + script_of(f) + " left " + shown);
    } else if (before.there) {
      add(removed, "the failing " + script_of(f) + " removed " + f);
    }
    if (dcinput && !added.empty() && !now.there)
      only_added = "DCINPUT holds only the lines qvkdefine adds" + (named ? ": " + added : std::string());
  }
  std::vector<std::string> fates;
  if (!kept.empty()) fates.push_back("kept as they were: " + kept);
  for (const std::string* c : {&left, &removed, &only_added})
    if (!c->empty()) fates.push_back(*c);
  return fates;
}

// The status of the last "choose_nodes -ignore" probe.
int probe_status = 0;
int run_probe(const std::vector<std::string>& argv, const std::string& dir) {
  return probe_status = run_site_script(argv, dir);
}

// The file as "cat" shows it; nothing for a missing file.
void show(const std::string& name) {
  text_file f;
  if (!text_open(f, name)) return;
  std::cout << f.text;
  if (!f.text.empty() && f.text.back() != '\n') std::cout << '\n';
}

}  // namespace

void refuse_waiting_job_files() {
  if (const int err = unreadable_reason("DCINPUT"); err != 0 && err != ENOENT) {
    say_cannot_read("DCINPUT", err);
    serror(routine, 2, "Cannot read DCINPUT:##" + input_reason("DCINPUT", err));
  }
  for (const char* name : {"USE_NODES", "MACHINES", "mpi.sub"}) {
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    say_fatal("cannot write " + std::string(name) +
              ": it is a named pipe, where writing the job files would wait until something reads it; remove it "
              "(nothing is changed)");
    serror(routine, 2,
           "Cannot write " + std::string(name) +
               ":##it is a named pipe, where writing the job files##would wait until something reads it;##remove it "
               "(nothing is changed)");
  }
}

std::string choosenopt_refusal(std::string_view options) {
  for (const std::string& w : words_of(options)) {
    if (w.find_first_not_of("0123456789") != std::string::npos) continue;
    if (w.size() > 4 || std::stoi(w) > max_dc_processes)
      return "the count " + w + " is no whole number from 0 to " + std::to_string(max_dc_processes);
  }
  return {};
}

void job_files_missing(const std::vector<std::string>& files, bool crap_ok) {
  std::string names;
  for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
  std::string text = "qvkdefine could not make the job files " + names +
                     "##(choose_nodes or mkdcinput is missing or failed; see above).##"
                     "qvk_control, the restart file and the program input are ready.##"
                     "Write USE_NODES and DCINPUT by hand as README.md shows##"
                     "in its section \"Your own molecule\", then start qvkdc.";
  if (crap_ok && std::find(files.begin(), files.end(), "DCINPUT") != files.end())
    text += "##DCINPUT must hold the line CRAP_OK yes: the settings lie##outside what qvkdc accepts by default.";
  std::string line = "could not make the job files " + names + ": " +
                     (first_failure.empty() ? std::string("choose_nodes or mkdcinput is missing or failed")
                                            : first_failure) +
                     "; write them by hand (README.md, \"Your own molecule\")";
  for (std::string f : fates_of(files, false)) {
    f[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
    text += "##" + f + ".";
  }
  for (const std::string& f : fates_of(files, true)) line += "; " + f;
  serror(routine, 1, text);
  say_fatal(line);
}

bool chosen_nodes(const std::string& file, int& n) {
  std::istringstream in;
  if (read_input(file, in) != 0) return false;  // a named pipe is never waited on
  std::string line;
  while (read_line(in, line)) {
    if (line.size() > node_line_width) line.resize(node_line_width);
    if (line.find("# chosen") == std::string::npos) continue;
    const std::size_t with = line.find("with"), proc = line.find("proc");
    if (with == std::string::npos || proc == std::string::npos || proc < with + 4) return false;
    int value = 0;
    if (lread(std::string_view(line).substr(with + 4, proc - with - 4), {&value}) != io_ok) return false;
    n = value;
    return true;
  }
  return false;
}

std::vector<std::string> prepdc(bool crap_ok, std::string_view options_in) {
  const std::string options = trimmed(options_in);
  const std::vector<std::string> words = words_of(options);
  const std::vector<std::string> none_made{"USE_NODES", "DCINPUT", "MACHINES", "mpi.sub"};
  bool nodes_made = true, dcinput_made = true, machines_made = true;

  say();
  say("====================================");
  say("==== CREATING QVKDC INPUT FILES ====");
  say("====================================");
  say();

  first_failure.clear();
  stood_before.clear();
  for (const std::string& f : none_made) stood_before[f] = standing_of(f);
  dcinput_of_script.reset();
  lines_added.clear();
  say("... checking for choose_nodes ...");
  // Every choose_nodes runs in a scratch directory of qvkdefine's own, and
  // a list it wrote there replaces USE_NODES or MACHINES only when it
  // succeeded: one that is missing or fails leaves the job files written
  // by hand (or by an earlier run) as they are.
  std::cout << leftover_lines(remove_leftover_scratch(".", choose_nodes_scratch), "qvkdefine", "choose_nodes");
  probe_status = 0;
  if (!test_choose_nodes(run_probe)) {
    note_script_failure("choose_nodes", probe_status != 0 ? script_failure("choose_nodes", probe_status)
                                                          : std::string("choose_nodes -ignore wrote no USE_NODES"));
    serror(routine, 1, "choose_nodes failed! Make sure that choose_nodes is available in your path!");
    preparation_done();
    return none_made;
  }
  // The options (of an earlier DCINPUT, or typed) reach choose_nodes only
  // with counts qvkdc can take.
  if (const std::string why = choosenopt_refusal(options); !why.empty()) {
    note_failure("the options of choose_nodes are refused: " + why);
    serror(routine, 1,
           "The options of choose_nodes are refused: " + why +
               "##(CHOOSENOPT of DCINPUT, or cnop of the output options menu)");
    preparation_done();
    return none_made;
  }
  scratch_dir lists(".", choose_nodes_scratch);
  if (lists.path().empty()) cannot_write(std::string(choose_nodes_scratch) + "XXXXXX");
  begin_changes();

  std::vector<std::string> node_cmd{"choose_nodes"}, mpi_cmd{"choose_nodes", "-mpi"};
  node_cmd.insert(node_cmd.end(), words.begin(), words.end());
  mpi_cmd.insert(mpi_cmd.end(), words.begin(), words.end());
  const std::string node_text = options.empty() ? "choose_nodes" : "choose_nodes " + options;
  fput(std::cout, "(3a)", {"choose_nodes command: |", node_text, "|"});

  say("... creating file MACHINES for MPI-MACHINERY");
  bool wrote = false;
  if (const int st = choose(node_cmd, lists, wrote); st != 0) {
    note_script_failure("choose_nodes", script_failure("choose_nodes", st));
    serror(routine, 1, "choose_nodes failed!");
  }
  int nnodes = 0;
  if (!chosen_nodes(lists / "USE_NODES", nnodes)) {
    note_script_failure("choose_nodes", "choose_nodes wrote no \"# chosen\" line into USE_NODES");
    serror(routine, 1, "Could not determine number of nodes !");
  }

  // The MPI form of the list, under its own name ("mv USE_NODES MACHINES").
  const int mpi_status = choose(mpi_cmd, lists, wrote);
  std::error_code ec;
  if (mpi_status == 0 && wrote) move_into(lists / "USE_NODES", "MACHINES", ec);
  if (mpi_status != 0 || !wrote || ec) {
    note_script_failure("choose_nodes",
                        mpi_status != 0 ? script_failure("choose_nodes", mpi_status) + " for the MPI list"
                        : !wrote        ? std::string("choose_nodes -mpi wrote no list")
                                        : "choose_nodes -mpi: cannot make MACHINES of USE_NODES: " + ec.message());
    serror(routine, 1, "choose_nodes failed for MPI!");
    machines_made = false;
  }

  say("... creating file mpi.sub for MPI-MACHINERY");
  {
    // A script: made anew with what the umask leaves of 0777.
    atomic_writer w("mpi.sub");
    w.write(fwrite("(A,i3,A)", {"mpirun -machinefile MACHINES -np ", nnodes, " qvkdc"}));
    if (!w.commit(0777)) cannot_write("mpi.sub");
  }
  // "chmod u+x mpi.sub" for a file kept from before; a link to a device or a
  // named pipe is written into, never given a mode.
  if (!add_owner_exec("mpi.sub")) serror(routine, 1, "Error while preparing mpi.sub");

  say("... creating file USE_NODES for PVM-MACHINERY");
  const int st = choose(node_cmd, lists, wrote);
  ec.clear();
  if (st == 0 && wrote) move_into(lists / "USE_NODES", "USE_NODES", ec);
  if (st != 0 || !wrote || ec) {
    note_script_failure("choose_nodes", st != 0  ? script_failure("choose_nodes", st)
                                        : !wrote ? std::string("choose_nodes wrote no USE_NODES")
                                                 : "cannot put the list of choose_nodes in place as USE_NODES: " +
                                                       ec.message());
    serror(routine, 1, "choose_nodes failed for PVM!");
    nodes_made = false;
  }
  lists.remove();  // before the end of the preparation is marked

  say("... creating file DCINPUT (using script mkdcinput)");
  const int mk_status = run_site_script_quiet({"mkdcinput"});
  if (mk_status != 0) dcinput_of_script = standing_of("DCINPUT");
  std::vector<std::string> extra;
  if (crap_ok) extra.emplace_back("CRAP_OK yes");
  if (!options.empty()) extra.push_back("CHOOSENOPT " + options);
  if (!extra.empty()) append_lines("DCINPUT", extra);
  lines_added = extra;
  if (mk_status != 0) {
    note_script_failure("mkdcinput", script_failure("mkdcinput", mk_status));
    serror(routine, 1, "mkdcinput failed! Make sure that mkdcinput is available in your path!");
    dcinput_made = false;
  }
  // The last file is written: what follows only shows them and waits.
  preparation_done();

  say();
  say("File mpi.sub: ");
  say();
  show("mpi.sub");
  say();
  say("File DCINPUT: ");
  say();
  show("DCINPUT");
  say();

  say("====================================================");
  say("=== change the parameters in DCINPUT and mpi.sub ===");
  say("=== according to your needs if necessary         ===");
  say("=== (press <return> to continue)                 ===");
  say("====================================================");
  say();
  read_answer();
  std::vector<std::string> missing;
  if (!nodes_made) missing.emplace_back("USE_NODES");
  if (!dcinput_made) missing.emplace_back("DCINPUT");
  if (!machines_made) missing.emplace_back("MACHINES");
  return missing;
}

}  // namespace qvk
