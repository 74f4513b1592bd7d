#include "dc/dc_tmfiles.h"

#include <sstream>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "foundation/qvk_coord_line.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

// The log lines go to the process log (the master's on the master, the
// slave's own log on a slave).
void rcoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ic) {
  const std::string name(file.substr(0, static_cast<std::size_t>(slen(file))));
  lput(logu(), {"rcoord: reading coordinates from file: " + name});
  std::istringstream in;
  if (read_input(name, in) != 0) return;
  std::string line;
  std::size_t lineno = 0;
  bool group = false;
  while (read_line(in, line)) {
    ++lineno;
    if (!is_coord_line(line)) continue;
    // The line decided as qvk and qvkdefine decide it: a unit word, another
    // letter case, a word QVK does not know stop the run here, before any
    // step is computed on numbers read as bohr.
    if (const coord_line_rec v = coord_line_verdict(line); !v.fault.empty())
      errex(name + ", line " + std::to_string(lineno) + ": " + v.fault);
    group = true;
    break;
  }
  if (!group) errex("No $coord data group in file " + name);
  natoms = 0;
  while (read_line(in, line)) {
    ++lineno;
    if (!line.empty() && line[0] == '$') {
      lput(logu(), {"rcoord: natoms = ", natoms});
      return;
    }
    if (static_cast<std::size_t>(natoms) >= ic.size() || 3 * static_cast<std::size_t>(natoms) + 3 > co.size()) {
      errex("rcoord: more atoms in " + name + " than the " + std::to_string(ic.size()) + " expected");
    }
    double x = 0, y = 0, z = 0;
    std::string sym;
    if (lread(line, {&x, &y, &z, ftarget(&sym, 2)}) != io_ok) {
      errex("rcoord: cannot read the atom line \"" + line + "\" of " + name);
    }
    co[3 * static_cast<std::size_t>(natoms)] = x;
    co[3 * static_cast<std::size_t>(natoms) + 1] = y;
    co[3 * static_cast<std::size_t>(natoms) + 2] = z;
    ic[static_cast<std::size_t>(natoms)] = find_nucl_charge(sym);
    ++natoms;
  }
}

bool wcoord(std::string_view file, int natoms, std::span<const double> co, std::span<const int> ic) {
  std::string text = "$coord\n";
  for (int a = 0; a < natoms && static_cast<std::size_t>(a) < ic.size(); ++a) {
    text += fwrite("(3F18.10,5X,A2)", {co[3 * a], co[3 * a + 1], co[3 * a + 2], find_element(ic[a])});
  }
  text += "$end\n";
  return write_file_atomic(file, text);
}

bool findstr(std::string_view file, std::string_view key) {
  std::istringstream in;
  read_input(std::string(file), in);  // a file that cannot be read holds no line
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 100) line.resize(100);
    if (line.find(key) != std::string::npos) return true;
  }
  return false;
}

void rtm_it_time(std::string_view name, int& iterations, double& cpu, double& wall) {
  iterations = 0;
  cpu = 0.0;
  wall = 0.0;
  std::istringstream in;
  read_input(chars.tmpdir + "/" + std::string(name), in);
  std::string line;
  while (std::getline(in, line)) {
    const auto w = split(line, 12);
    if (w[2] == "satisfied") {
      int pos = 0;
      iterations = intgr(w[4], pos, 20);
    } else if (w[1] == "cpu-time") {
      cpu = tosec(w);
    } else if (w[1] == "wall-time") {
      wall = tosec(w);
    }
  }
}

}  // namespace qvk::dc
