// The node list USE_NODES, the virtual-machine update and the step counts.
#include "dc/master/master_nodes.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dc/dc_fsystem.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/master/master_restart.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

int intval(std::string_view text) {
  int pos = 0;
  return intgr(text, pos, 20);
}

// A task's node name without its padding.
std::string node_of(int task) { return std::string(trim_right(sadmch_gname(task))); }

bool active(int state) { return state == st_run || state == st_rdy || state == st_wait; }

}  // namespace

void cmd_remove(std::string_view text) {
  const bool all = trim_both(text).empty();
  const int number = all ? 0 : intval(text);
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const int s = sw(q, sadm::nodf);
    if (s != st_dead && s != st_unf && s != st_pvme) continue;
    if (all || sw(q, sadm::jobno) == number) sw(q, sadm::nodf) = st_removed;
  }
}

void cmd_spawn(std::string_view node) {
  const std::string name(trim_both(node));
  if (!name.empty()) {
    sadmch_new(ints.taskhead, name, " ");
    return;
  }
  cmd_rec c;
  c.argv = {"choose_nodes"};
  if (chars.choosenopt.size() > 1) {
    for (const std::string& w : split(chars.choosenopt, 64))
      if (!w.empty()) c.argv.push_back(w);
  }
  xeq(c);
  rduse();
}

bool rduse() {
  std::ostream& log = unit(41);
  cmd_remove("");
  std::ifstream in("USE_NODES");
  if (!in) {
    lput(log, {"  rduse| file USE_NODES not present"});
    lput(std::cout, {"########"});
    lput(std::cout, {"######## file USE_NODES not present"});
    lput(std::cout, {"########"});
    return false;
  }
  lput(log, {"  rduse| reading file USE_NODES"});
  bool seen = false;
  std::string line;
  while (read_line(in, line)) {
    const auto w = split(line, 12);
    if (w[0] != "node") continue;
    seen = true;
    lput(log, {"  rduse| " + line.substr(0, std::min<std::size_t>(60, line.size()))});
    const std::string name = w[1].substr(0, std::min<std::size_t>(40, w[1].size()));
    int wanted = intval(w[2]);
    int factor = intval(w[3]);
    if (factor == 0) factor = 1;
    const int limit = 150 * factor;
    // The node's limit stands on its record, whether or not tasks run there yet.
    if (!name.empty()) {
      sadmch_fname(ints.nodehead, name);
      if (ints.found != 0) sw(ints.found, sadm::mxlo) = limit;
    }
    int count = 0;
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (name.empty() || node_of(q) != name) continue;
      if (sw(q, sadm::cmd) == cmd_vbsy) sw(q, sadm::cmd) = 0;
      if (active(sw(q, sadm::nodf))) ++count;
    }
    wanted -= count;
    if (wanted > 0) {
      lput(log, {"       | creating ", wanted, " more process(es) on " + name.substr(0, std::min<std::size_t>(20, name.size()))});
      for (int k = 0; k < wanted; ++k) {
        sadmch_new(ints.taskhead, name, " ");
        sw(ints.found, sadm::mxlo) = limit;
      }
    }
  }
  if (!seen) {
    lput(log, {"  rduse| no nodes present in file USE_NODES"});
    return false;
  }
  return true;
}

void updvm(int opt) {
  if (opt % 2 == 1) {
    std::ostream& log = unit(41);
    for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
      if (sw(q, sadm::nodf) != st_rdy) continue;
      sadmch_fname(ints.nodehead, sadmch_gname(q));
      if (ints.found == 0) continue;
      const int mxlo = sw(ints.found, sadm::mxlo);
      if (mxlo <= 0) continue;
      const int load = sw(q, sadm::load);
      if (load > mxlo) {
        lput(log, {"       | ", load, mxlo, sadmch_gname(q)});
        sw(q, sadm::cmd) = cmd_vbsy;
      } else if (load < mxlo && sw(q, sadm::cmd) == cmd_vbsy) {
        sw(q, sadm::cmd) = 0;
      }
    }
  }
  if (opt % 4 >= 2) cmd_spawn("");
}

void howmany(int& nopen, int& nrunning, int& nactive) {
  nopen = nrunning = nactive = 0;
  for (int s = 1; s <= ints.nsteps && ints.locistepfl != 0; ++s) {
    const int f = step_flag(s);
    if (f == 0) ++nopen;
    if (f == -1) ++nrunning;
  }
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sw(q, sadm::nodf) > 0) ++nactive;
}

}  // namespace qvk::dc
