/*
 * Reads and rewrites the control-file inputs of program 1 in a scratch directory. rcontrol takes
 * the excitation count, excitation spin, open-shell flag and atom count from control.
 * fudge_control and fudge_mos turn an open-shell control and one spin's orbital file into a
 * closed-shell control and mos, so moloch can run once per spin. tm_restore_inputs puts control,
 * alpha and beta back from their ".ori" copies, first making each copy that is missing.
 * fudge_control always rewrites control from control.bu, which it refreshes from the current
 * control first.
 */
#include "dc/slave/tm_input.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

std::string first_word(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(slen(text))));
}

// Clamped with min, so a line shorter than n is returned whole; used to log at most 70 columns.
std::string head(std::string_view line, std::size_t n) { return std::string(line.substr(0, std::min(n, line.size()))); }

// Every line, the last one included, ends in a newline; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace

void rcontrol(std::string_view file, int& nexc, int& exspin, int& uhf, int& natoms) {
  // Zeroed before the scan, so a missing file returns zeros and leaves natoms as passed.
  nexc = 0;
  exspin = 0;
  uhf = 0;
  outscan s;
  if (!scan_file(s, file)) return;
  std::string line;
  while (s.next(line)) {
    if (contains(line, "$soes")) {
      std::string next;
      int n = 0;
      // The count is the second word of the line after "$soes"; if that line or number is missing,
      // the scan stops there, nexc stays 0 and later groups go unread.
      if (!s.next(next) || !free_int(words(next)[1], n)) return;
      nexc = n;
    } else if (contains(line, "$scfinstab")) {
      // Singlet keywords give 1, triplet keywords give 3; a line with neither leaves exspin as it
      // was.
      if (contains(line, "rpas") || contains(line, "ciss")) {
        exspin = 1;
      } else if (contains(line, "rpat") || contains(line, "cist")) {
        exspin = 3;
      }
    } else if (contains(line, "$uhf")) {
      uhf = 1;
    } else if (contains(line, "natoms=")) {
      int count = 0;
      // Only the first number of the line is used; count is how many numbers readl found.
      const auto v = readl(20, line, count);
      // an atom count: a whole number that an int holds
      if (count > 0 && !(v[0] >= 0.0 && v[0] <= 1.0e6 && v[0] == std::floor(v[0]))) {
        errex("rcontrol: " + std::string(file) + ", line " + std::to_string(s.pos) +
              ": the atom count after \"natoms=\" is no whole number from 0 to 1000000");
      }
      // A "natoms=" line with no number sets natoms to 0.
      natoms = count > 0 ? static_cast<int>(v[0]) : 0;
    }
  }
}

void fudge_mos(std::string_view dir, std::string_view name) {
  const std::string d = first_word(dir);
  const std::string n = first_word(name);
  lput(logu(), {"fudge_mos: copying " + n});
  const std::string in = d + "/" + n;
  const std::string out = d + "/mos";
  outscan s;
  if (!std::filesystem::exists(in) || !scan_file(s, in)) {
    lput(logu(), {"fudge_mos: cannot open file " + in});
    return;
  }
  std::vector<std::string> lines = s.lines;
  for (auto& l : lines) {
    if (!contains(l, "$uhfmo")) continue;
    // Padded so the replace below always has 12 columns to overwrite on a short line.
    if (l.size() < 12) l.resize(12, ' ');
    l.replace(0, 12, "$scfmo      ");
  }
  // moloch must not run on orbitals cut short: the step fails here.
  write_or_stop(out, joined(lines), "fudge_mos");
}

void fudge_control(std::string_view key, std::string_view dir) {
  const std::string d = first_word(dir);
  lput(logu(), {"fudge_control: " + std::string(key)});
  const std::string control = d + "/control";
  const std::string backup = d + "/control.bu";
  // Reset so that only an errno set by this copy is reported, and none at all when it stays 0.
  errno = 0;
  const int rc = xeq_copy(control, backup);
  if (rc != 0) {
    const int err = errno;
    lput(logu(), {"fudge_control: difficulties copying file control"});
    lput(logu(), {"fudge_control: RC=", rc});
    if (!std::filesystem::exists(control)) return;  // nothing to rewrite
    // A copy that could not be written: moloch would run on the open-shell
    // control as if it were the closed-shell one.
    errex("fudge_control: cannot copy " + control + " to " + backup +
          (err != 0 ? ": " + std::string(std::strerror(err)) : ""));
  }
  // Read from the backup because control itself is overwritten below.
  outscan s;
  if (!scan_file(s, backup)) {
    lput(logu(), {"fudge_control: cannot open file " + backup});
    lput(logu(), {"fudge_control: RC=", 1});
    return;
  }
  std::vector<std::string> out, saved;
  // scan copies lines; block follows the key's group line and gathers its body; closed drops the
  // body of the old "$closed shells" group.
  enum class state { scan, block, closed } st = state::scan;
  for (const std::string& line : s.lines) {
    const bool group = !line.empty() && line[0] == '$';
    if (st == state::block) {
      if (!group) {
        out.push_back(line);
        std::string copy = line;
        // Columns past the end of the line count as blanks.
        for (std::size_t t = 0; t < copy.size(); ++t) {
          // A '(' followed by a blank or by the line's end gets '2' two columns later, so "( 1)"
          // becomes "( 2)"; the unchanged line stays in out and only the changed copy goes to
          // saved.
          if (copy[t] == '(' && (t + 1 >= copy.size() || copy[t + 1] == ' ')) {
            if (copy.size() < t + 3) copy.resize(t + 3, ' ');
            copy[t + 2] = '2';
          }
        }
        lput(logu(), {head(copy, 70)});
        saved.push_back(copy);
        continue;
      }
      // The group line that ends the block falls through to the checks below.
      st = state::scan;  // examined from the "$closed shells" rule on
    } else if (st == state::closed) {
      // When the next group line arrives it is itself tested against key, so a key group right
      // after the old closed shells is still caught.
      if (!group) continue;
      st = state::scan;
      if (contains(line, key)) {
        out.push_back(line);
        lput(logu(), {head(line, 70)});
        st = state::block;
        continue;
      }
    } else if (contains(line, key)) {
      out.push_back(line);
      lput(logu(), {head(line, 70)});
      st = state::block;
      continue;
    }
    if (contains(line, "$closed shells")) {
      st = state::closed;
      continue;
    }
    // Old "$scfmo" lines are dropped, since a new one pointing to mos goes in before "$end";
    // without an "$end" line, none of these lines is inserted.
    if (contains(line, "$scfmo")) continue;
    if (contains(line, "$end")) {
      out.emplace_back("$scfmo    file=mos");
      out.emplace_back("$closed shells");
      out.insert(out.end(), saved.begin(), saved.end());
    }
    out.push_back(line);
  }
  if (!write_file_atomic(control, joined(out))) {
    const int err = errno;
    lput(logu(), {"fudge_control: cannot open file " + control});
    lput(logu(), {"fudge_control: RC=", 1});
    errex("fudge_control: cannot write " + control + ": " + std::strerror(err));
  }
}

void tm_restore_inputs(std::string_view dir, int uhf) {
  // Anything but 1 leaves all files as they are.
  if (uhf != 1) return;
  const std::string d = first_word(dir);
  for (const char* name : {"control", "alpha", "beta"}) {
    const std::string path = d + "/" + name;
    const std::string ori = path + ".ori";
    const bool have = std::filesystem::exists(ori);
    // With a ".ori" copy the file is restored from it; without one, the current file becomes that
    // copy, so the first call keeps the inputs as they were then.
    const int rc = have ? xeq_copy(ori, path) : xeq_copy(path, ori);
    if (rc != 0) errex("cannot " + std::string(have ? "restore " : "keep an untouched copy of ") + path);
  }
  logu().flush();
}

}  // namespace qvk::dc
