// The node list USE_NODES, the virtual-machine update and the step counts.
#include "dc/master/master_nodes.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dc/dc_fsystem.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_restart.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

// A task's node name without its padding.
std::string node_of(int task) { return std::string(trim_right(sadmch_gname(task))); }

bool active(task_state s) { return s == task_state::run || s == task_state::rdy || s == task_state::wait; }

// A task that holds its place on its node when the node list is read again:
// an active one, and one the operator shut (taken out as done: code 0 comes
// only from SHUT), so that a new list does not undo the operator's order.
// A slave that was lost, failed or ended by TERM (dead, unf, pvme) leaves
// its place to a new one.
bool present(task_state s) { return active(s) || s == task_state::done; }

int refused_lines = 0;

// Why a node line's word cannot be used ("" when it can).
std::string host_refusal(std::string_view name) {
  if (name.empty()) return "it names no node";
  if (name.size() > 40) return "the node name is longer than 40 characters";
  if (name[0] == '-') return "the node name begins with \"-\"";
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return "the node name holds the character \"" + std::string(1, c) + "\"";
  }
  return {};
}

// A count word: absent (0), or a whole number from 0 to max_tasks.
bool count_word(std::string_view w, int& value) {
  value = 0;
  if (w.empty()) return true;
  if (w.size() > 4 || w.find_first_not_of("0123456789") != std::string_view::npos) return false;
  value = std::stoi(std::string(w));
  return value <= max_tasks;
}

void refuse_line(std::ostream& log, std::size_t lineno, std::string_view why) {
  ++refused_lines;
  const std::string text = "USE_NODES, line " + std::to_string(lineno) + ": " + std::string(why) + "; line refused";
  lput(log, {"  rduse| " + text});
  lput(std::cout, {"######## " + text});
}

}  // namespace

void cmd_remove(std::string_view text) {
  const bool all = trim_both(text).empty();
  const int number = all ? 0 : intval(text);
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const task_state s = state_of(q);
    if (s != task_state::dead && s != task_state::unf && s != task_state::pvme) continue;
    if (all || sw(q, sadm::jobno) == number) set_state(q, task_state::removed, "removed");
  }
}

void cmd_spawn(std::string_view node) {
  const std::string name(trim_both(node));
  if (!name.empty()) {
    // The same names as in USE_NODES: the name reaches PVM and dc_killtask.
    if (const std::string why = host_refusal(name); !why.empty()) {
      lput(std::cout, {"######## SPAWN " + name.substr(0, std::min<std::size_t>(name.size(), 60)) + ": " + why +
                       "; command refused"});
      lput(unit(41), {"readcmd| SPAWN refused: " + why});
      return;
    }
    sadmch_new(ints.taskhead, name, " ");
    return;
  }
  cmd_rec c;
  c.argv = {"choose_nodes"};
  if (chars.choosenopt.size() > 1) {
    for (const std::string& w : split(chars.choosenopt, 64))
      if (!w.empty()) c.argv.push_back(w);
  }
  c.limit = choose_nodes_limit;
  if (xeq(c) == stopped_at_limit) {
    lput(std::cout, {"######## choose_nodes has not ended within " + std::to_string(static_cast<int>(choose_nodes_limit)) +
                     " s: stopped; USE_NODES is not read again"});
    return;
  }
  rduse();
}

int rduse_refused() { return refused_lines; }

int node_record(int task) { return sadmch_fname(ints.nodehead, sadmch_gname(task)); }

bool rduse() {
  std::ostream& log = unit(41);
  refused_lines = 0;
  cmd_remove("");
  // Read whole, and only a regular file: a named pipe under the name is
  // never waited on.
  std::istringstream in;
  if (const int err = read_input("USE_NODES", in); err != 0) {
    const std::string what =
        err == ENOENT ? std::string("not present") : "cannot be read: " + input_reason("USE_NODES", err);
    lput(log, {"  rduse| file USE_NODES " + what});
    lput(std::cout, {"########"});
    lput(std::cout, {"######## file USE_NODES " + what});
    lput(std::cout, {"########"});
    return false;
  }
  lput(log, {"  rduse| reading file USE_NODES"});
  bool seen = false;
  std::string line;
  std::size_t lineno = 0;
  int ntasks = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (active(state_of(q))) ++ntasks;
  while (read_line(in, line)) {
    ++lineno;
    const auto w = split(line, 12);
    if (w[0] != "node") continue;
    lput(log, {"  rduse| " + line.substr(0, std::min<std::size_t>(60, line.size()))});
    const std::string name = w[1];
    int wanted = 0, factor = 0;
    if (const std::string why = host_refusal(name); !why.empty()) {
      refuse_line(log, lineno, why);
      continue;
    }
    if (!count_word(w[2], wanted)) {
      refuse_line(log, lineno, "the process count \"" + w[2] + "\" is no whole number from 0 to " +
                                   std::to_string(max_tasks));
      continue;
    }
    if (!count_word(w[3], factor)) {
      refuse_line(log, lineno, "the load factor \"" + w[3] + "\" is no whole number from 0 to " +
                                   std::to_string(max_tasks));
      continue;
    }
    seen = true;
    if (factor == 0) factor = 1;
    const int limit = 150 * factor;
    // The node's limit stands on its record, whether or not tasks run there
    // yet, and on the record made when the host joins the machine later.
    set_listed_limit(name, limit);
    if (const int node = sadmch_fname(ints.nodehead, name); node != 0) sw(node, sadm::mxlo) = limit;
    int count = 0;
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (node_of(q) != name) continue;
      if (command_of(q) == pending::vbsy) set_command(q, pending::none);
      if (present(state_of(q))) ++count;
    }
    wanted -= count;
    if (wanted > 0 && ntasks + wanted > max_tasks) {
      refuse_line(log, lineno, "more than " + std::to_string(max_tasks) + " processes in all");
      continue;
    }
    if (wanted > 0) {
      ntasks += wanted;
      lput(log, {"       | creating ", wanted, " more process(es) on " + name.substr(0, std::min<std::size_t>(20, name.size()))});
      for (int k = 0; k < wanted; ++k) sw(sadmch_new(ints.taskhead, name, " "), sadm::mxlo) = limit;
    }
  }
  if (!seen) {
    lput(log, {"  rduse| no nodes present in file USE_NODES"});
    return false;
  }
  return refused_lines == 0;
}

void updvm(int opt) {
  if (opt % 2 == 1) {
    std::ostream& log = unit(41);
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (state_of(q) != task_state::rdy) continue;
      const int node = node_record(q);
      if (node == 0) continue;
      const int mxlo = sw(node, sadm::mxlo);
      if (mxlo <= 0) continue;
      const int load = sw(q, sadm::load);
      // The operator's pending SHUT or TERM stays: the busy mark takes no
      // place of it (the field holds one command).
      const pending c = command_of(q);
      if (load > mxlo && (c == pending::none || c == pending::vbsy)) {
        lput(log, {"       | ", load, mxlo, sadmch_gname(q)});
        set_command(q, pending::vbsy);
      } else if (load < mxlo && c == pending::vbsy) {
        set_command(q, pending::none);
      }
    }
  }
  if (opt % 4 >= 2) cmd_spawn("");
}

}  // namespace qvk::dc
