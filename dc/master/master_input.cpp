// The DCINPUT record store and the master's run parameters.
#include "dc/master/master_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_prepared.h"
#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_start.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

constexpr std::size_t max_path = 255;  // a spawn string carries 255 characters

// The first word of a record and everything behind it (trimmed).
std::string key_of(std::string_view rec) { return split(rec, 2, rec.size() + 1)[0]; }
std::string value_of(std::string_view rec) { return std::string(trim_both(split(rec, 2, rec.size() + 1)[1])); }

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

[[noreturn]] void refused(std::string_view key, std::string_view value, std::string_view why) {
  lput(std::cout, {"DCINPUT: " + std::string(key) + " " + std::string(value)});
  lput(std::cout, {"the value of " + std::string(key) + " is refused: " + std::string(why)});
  lput(std::cout, {"(a path must be absolute, at most 255 characters, without blanks or shell metacharacters)"});
  errex("DCINPUT: refused value of " + std::string(key));
}

// Keys whose last record counts (readv).  CHOOSENOPT is read from the
// first line that holds it and is not among them.
bool last_record_counts(std::string_view key) {
  for (std::string_view k : {"TITLE", "CRAP_OK", "UPDATE", "PREFIX", "FSYS", "CHANNELS"})
    if (key == k) return true;
  return is_path_key(key);
}

// The record of a key that counts, the last one, is judged: a path value
// qvkdc refuses ends the master.  Every earlier record of the key is not
// used: one warning line each names it and the line that replaces it.
void check_records() {
  const std::vector<std::string>& recs = chars.infi;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const std::string key = key_of(recs[i]);
    if (!last_record_counts(key)) continue;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < recs.size(); ++j)
      if (key_of(recs[j]) == key) last = j;
    const std::string value = value_of(recs[i]);
    const std::string why = is_path_key(key) && !value.empty() ? path_refusal(key, value) : std::string();
    if (last != i) {
      lput(std::cout, {"WARNING: DCINPUT line " + std::to_string(i + 1) + " is replaced by line " +
                       std::to_string(last + 1) + " (the last line of " + key + " counts): " + recs[i] +
                       (why.empty() ? "" : " (a value qvkdc would refuse: " + why + ")")});
    } else if (!why.empty()) {  // a key without a value counts as absent
      refused(key, value, why);
    }
  }
}

void box(std::string_view key, std::string_view dir) {
  std::ostream& os = std::cout;
  lput(os, {std::string(50, '*')});
  lput(os, {"ERROR !"});
  lput(os, {std::string(key) + "=" + std::string(dir)});
  lput(os, {"does not exist !"});
  lput(os, {std::string(50, '*')});
  lput(os, {"CANNOT COMPUTE"});
  lput(os, {"AVAILABLE DATA INSUFFICIENT"});
  lput(os, {std::string(50, '*')});
}

void too_many() {
  lput(std::cout, {"* number of input records exceeds maximum of ", mxinfi});
  lput(std::cout, {"* raise mxinfi and rebuild qvkdc"});
  errex("too many input records");
}

}  // namespace

bool is_path_key(std::string_view key) {
  if (key == "MYDIR" || key == "ARPATH" || key == "PROGDIR") return true;
  for (std::string_view k : {"TMPDIR", "LOGDIR", "DCPATH"}) {
    if (key == k) return true;
    // the per-node form: KEY(node)
    if (key.size() > k.size() + 2 && starts(key, k) && key[k.size()] == '(' && key.back() == ')') return true;
  }
  return false;
}

void readin() {
  ints.ninprec = 0;
  chars.infi.clear();
  lput(unit(41), {"@readin@ reading input from lu ", 1});
  // There but not to be read (a directory, a named pipe, no permission): the reason.
  std::istringstream in;
  if (const int err = read_input("DCINPUT", in); err != 0) {
    lput(std::cout, {"#readin# cannot open file DCINPUT"});
    errex(err == ENOENT ? std::string("DCINPUT missing") : "cannot read DCINPUT: " + input_reason("DCINPUT", err));
  }
  std::string line;
  while (read_line(in, line)) {
    if (++ints.ninprec > mxinfi) too_many();
    chars.infi.push_back(line);  // whole: a value is never cut here
  }
  lput(unit(41), {"@readin@ ", ints.ninprec, " input records read."});
}

const std::string* dcinput_record(std::string_view key) {
  const std::string* found = nullptr;
  for (const std::string& rec : chars.infi)
    if (key_of(rec) == key) found = &rec;
  return found;
}

std::string readv(std::string_view key, std::string_view def, std::size_t width) {
  std::string value;
  if (const std::string* rec = dcinput_record(key)) {
    const auto w = split(*rec, 3, rec->size() + 1);
    value = (!w[1].empty() && w[1][0] == '\'') ? *rec : w[1];
  }
  value = value.substr(0, width);
  if (value.empty() || value[0] == ' ') {
    if (!def.empty() && def[0] == '#') {
      lput(std::cout, {std::string(key) + " not found in input"});
      errex("input error");
    }
    value = std::string(def.substr(0, width));
  }
  return std::string(trim_right(value));
}

bool cmd_addinp(std::string_view line) {
  const std::string key = key_of(line);
  if (is_path_key(key)) {
    const std::string value = value_of(line);
    if (const std::string why = path_refusal(key, value); !value.empty() && !why.empty()) {
      lput(std::cout, {"cmd_addinp: input record refused: " + std::string(line)});
      lput(std::cout, {"the value of " + key + " is refused: " + why});
      return false;
    }
  }
  // The record that counts is the last one of the key (readv): it is the one
  // replaced, so that the operator's line takes effect also where DCINPUT
  // holds the key twice.
  for (auto it = chars.infi.rbegin(); it != chars.infi.rend(); ++it) {
    std::string& rec = *it;
    if (key_of(rec) != key) continue;
    lput(std::cout, {"cmd_addinp: replacing input record"});
    lput(std::cout, {"old: " + rec});
    lput(std::cout, {"new: " + std::string(line)});
    rec = std::string(line);
    return true;
  }
  if (ints.ninprec + 1 > mxinfi) too_many();
  ++ints.ninprec;
  chars.infi.emplace_back(line);
  return true;
}

void rdir(std::string_view key, std::string& dir, bool append, int& nerr) {
  const std::string def = dir;
  dir = readv(key, def, dir.size() > max_path ? dir.size() : max_path);
  // Only an absolute path names a directory; "*MYDIR?" never does.
  const bool ok = starts(dir, "/") && dir.size() <= max_path && xeq_testdir(dir) == 0;
  if (!ok) {
    box(key, dir);
    ++nerr;
  }
  if (append && (dir.empty() || dir.back() != '/')) dir += "/";
}

void rdparm() {
  if (ints.ninprec == 0) readin();
  std::ostream& os = std::cout;
  const std::string rule(41, '=');
  lput(os, {});
  lput(os, {rule});
  lput(os, {"== QVKDC INPUT PARAMETERS FROM DCINPUT =="});
  lput(os, {rule});
  lput(os, {});
  check_records();

  int nerr = 0;
  chars.mydir = "*MYDIR?";
  rdir("MYDIR", chars.mydir, false, nerr);
  lput(os, {"MYDIR        " + chars.mydir});
  chars.runtitle = readv("TITLE", chars.mydir);
  lput(os, {"TITLE        " + chars.runtitle.substr(0, 60)});
  chars.tmpdir = default_tmpdir(chars.mydir);
  rdir("TMPDIR", chars.tmpdir, false, nerr);
  lput(os, {"TMPDIR       " + chars.tmpdir});
  chars.logdir = default_logdir(chars.mydir);
  rdir("LOGDIR", chars.logdir, true, nerr);
  lput(os, {"LOGDIR       " + chars.logdir});
  chars.arpath = readv("ARPATH", "");
  if (!chars.arpath.empty()) lput(os, {"ARPATH       " + chars.arpath});
  chars.progdir = readv("PROGDIR", "");
  if (!chars.progdir.empty()) {
    lput(os, {"PROGDIR      " + chars.progdir});
    chars.progdir += "/";
  }
  chars.dcpath = readv("DCPATH", self_path());
  lput(os, {"DCPATH       " + chars.dcpath});
  chars.choosenopt = std::string(trim_right(rkeystr("DCINPUT", "CHOOSENOPT", "")));
  lput(os, {"CHOOSENOPT   " + chars.choosenopt});
  const std::string crap = readv("CRAP_OK", "no");
  lput(os, {"CRAP_OK      " + crap});
  ints.icrapok = crap == "no" ? 0 : 1;  // only "no" followed by blanks keeps 0
  const std::string update = readv("UPDATE", "3");
  ints.iupdate = intval(update);
  if (ints.iupdate != 3) {
    lput(os, {"UPDATE       " + update});
    lput(os, {"virtual machine update option(s) [UPDATE] :"});
    lput(os, {ints.iupdate % 2 == 1 ? "remove        processes on vbsy nodes" : "do not remove processes on vbsy nodes"});
    lput(os, {ints.iupdate % 4 >= 2 ? "add           processes on idle nodes" : "do not add    processes on idle nodes"});
  }
  const std::string prefix = readv("PREFIX", default_log_prefix);
  lput(os, {"PREFIX       " + prefix});
  // The prefix begins every slave log name: one word of a path.
  if (const std::string why = path_word_refusal(prefix); !why.empty()) refused("PREFIX", prefix, why);
  if (prefix.find('/') != std::string::npos) refused("PREFIX", prefix, "it holds a \"/\" (the logs stay in LOGDIR)");
  chars.logdir += prefix;
  if (chars.logdir.size() > max_path) refused("PREFIX", prefix, "LOGDIR and PREFIX are longer than 255 characters");
  if (nerr != 0) errex("error encountered in input");
  const std::string fsys = readv("FSYS", "0");
  lput(os, {"FSYS         " + fsys});
  ints.ifsys = intval(fsys);
  // The number of copy tokens used: a positive CHANNELS, else the 4 of the start-up.
  const std::string channels = readv("CHANNELS", "0");
  const int n = intval(channels);
  if (n > 0) setmax_ctok(n);
  lput(os, {"CHANNELS     " + std::to_string(n > 0 ? n : start_tokens)});
  chars.restartfile = chars.mydir + "/restart";
  chars.statfile = chars.mydir + "/TMPdcstat";
  lput(os, {});
  lput(os, {rule});
}

std::string node_logdir(std::string_view node) {
  const std::string key = "LOGDIR(" + std::string(node) + ")";
  std::string dir = readv(key, "");
  if (dir.empty()) return chars.logdir;
  if (dir.back() != '/') dir += "/";
  dir += readv("PREFIX", "TMP%");
  if (dir.size() > max_path) {
    lput(std::cout, {key + " and PREFIX are longer than 255 characters: the slave logs go to " + chars.logdir});
    return chars.logdir;
  }
  return dir;
}

void check_restart_frequencies(int nunits) {
  std::vector<double> run;
  for (int f = 0; f < job.switches.sets.n; ++f) run.push_back(rname.omeg[static_cast<std::size_t>(f)]);
  const auto m = restart_laser_mismatch(chars.restartfile, nunits, run);
  if (!m) return;
  lput(std::cout, {"****** <control> file has been changed:"});
  lput(std::cout, {"****** laser frequency " + std::to_string(m->f) + " on restart file :", m->file});
  lput(std::cout, {"****** current program frequency " + std::to_string(m->f) + " from qvk_control:", m->run});
  errex("incompatible restart file");
}

}  // namespace qvk::dc
