// The operator command file DC and the status table TMPdcstat.
#include "dc/master/master_operator.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_input.h"
#include "dc/master/master_nodes.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

std::string cmd_word(int code) {
  switch (code) {
    case cmd_shut: return "shut";
    case cmd_term: return "term";
    case cmd_vbsy: return "vbsy";
    default: return "    ";
  }
}

std::string state_word(int state) {
  switch (state) {
    case st_unf: return "unf ";
    case st_nans: return "nans";
    case st_wait: return "wait";
    case st_run: return "run ";
    case st_rdy: return "rdy ";
    case st_dead: return "dead";
    case st_done: return "done";
    case st_chk: return "chk ";
    case st_pvme: return "pvme";
    default: return "    ";
  }
}

}  // namespace

void cmd_gcmd(int code, std::string_view sel) {
  const std::string_view s = trim_both(sel);
  if (s.empty()) {
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) sw(q, sadm::cmd) = code;
    return;
  }
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    const int n = intval(s);
    sadmch_fnum(n);
    if (ints.found == 0) {
      lput(std::cout, {"-------> job #", n, " not found"});
      return;
    }
    sw(ints.found, sadm::cmd) = code;
    return;
  }
  const std::string name = fixed_width(s, 40);
  for (sadmch_fname(ints.taskhead, name); ints.found != 0; sadmch_fname(sw(ints.found, sadm::next), name)) {
    sw(ints.found, sadm::cmd) = code;
  }
}

void readcmd() {
  const std::string file = chars.mydir + "/DC";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  // A private name first: the operator may already write the next DC.
  const std::string taken = chars.mydir + "/.DC.read." + std::to_string(getpid());
  std::filesystem::rename(file, taken, ec);
  if (ec) {
    lput(unit(41), {"readcmd| cannot take " + file + ": " + ec.message()});
    return;
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(taken);
    std::string line;
    while (read_line(in, line)) {
      if (static_cast<int>(lines.size()) == mxcmd) {
        lput(std::cout, {"* number of cmd records exceeds maximum of ", mxcmd});
        break;
      }
      lines.push_back(line);
    }
  }
  std::filesystem::remove(taken, ec);
  for (const std::string& line : lines) {
    fput(std::cout, "(3A)", {fdate(), " readcmd: ", trim_right(line)});
    const auto w = split(line, 12);
    std::string w1 = w[0];
    upper(w1);
    const std::string& w2 = w[1];
    const std::string head = w1.substr(0, 6);
    if (w1 == "FSYS") ints.ifsys = intval(w2);
    if (w1 == "SHUT" || w1 == "SHUTDOWN") cmd_gcmd(cmd_shut, w2);
    if (w1 == "TERM") cmd_gcmd(cmd_term, w2);
    if (w1 == "SPAWN") cmd_spawn(w2);
    if (w1 == "CLEAR") cmd_gcmd(0, w2);
    if (w1 == "REMOVE") cmd_remove(w2);
    if (head == "TMPDIR" || head == "DCPATH") cmd_addinp(line);
    if (head == "UPDATE") {
      ints.iupdate = trim_both(w2).empty() ? 3 : intval(w2);
      updvm(ints.iupdate);
    }
  }
  std::cout.flush();
}

std::string stat_line(int task, int number) {
  const std::string name = sadmch_gname(task, 10);
  const std::string pmsg = sadmch_gpmsg(task, 16);
  const int node = node_record(task);
  const int ndone = node != 0 ? sw(node, sadm::ndone) : 0;
  std::string line = fwrite("(I3,1X,I3,1X,A10,1X,A4,1X,2I8,I4,1X,A4,1X,2I5,1X,A16)",
                            {sw(task, sadm::jobno), number, name, cmd_word(sw(task, sadm::cmd)), sw(task, sadm::tpid),
                             sw(task, sadm::stat), ndone, state_word(sw(task, sadm::nodf)), sw(task, sadm::stpa),
                             sw(task, sadm::stpb), pmsg});
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void trace_stat() {
  std::string text;
  int n = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const int s = sw(q, sadm::nodf);
    if (s == st_removed || s == -2) continue;
    text += stat_line(q, ++n) + "\n";
  }
  // Replaced atomically: a reader never sees half a table, and a table that
  // cannot be written whole (a full disk) leaves the last one.  No sync: the
  // next pass writes it again.
  write_file_atomic(chars.statfile, text, false);
}

}  // namespace qvk::dc
