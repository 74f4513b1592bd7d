// Shared helpers of the restart-file tests: the fixture generator
// tests/tools/qvkfix.py (Python with numpy, written from the file layouts)
// run into the test's own directory, and its truth file read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"
#include "control_test_util.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_process.h"
#include "support/python.h"

namespace qvk::rsttest {

namespace fs = std::filesystem;

using qvk::test::have_numpy;
using qvk::test::python;

// Runs the generator: qvkfix.py <dir> <args...>; true on success.
inline bool qvkfix(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{python(), std::string(QVK_SOURCE_DIR) + "/tests/tools/qvkfix.py", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv) == 0;
}

// One entry of qvkfix_truth.txt.
struct truth_entry {
  std::string kind;  // real, int, text
  int n[4] = {1, 1, 1, 1};
  std::vector<double> v;
  std::vector<std::string> t;
  dmatrix array() const {
    dmatrix a(n[0], n[1], n[2], n[3]);
    for (std::size_t i = 0; i < v.size(); ++i) a.vec()[i] = v[i];
    return a;
  }
  std::vector<int> ints() const { return std::vector<int>(v.begin(), v.end()); }
  int value() const { return static_cast<int>(v.at(0)); }
};

inline std::map<std::string, truth_entry> read_truth(const std::string& file) {
  std::map<std::string, truth_entry> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream hs(line);
    std::string name;
    truth_entry e;
    hs >> name >> e.kind >> e.n[0] >> e.n[1] >> e.n[2] >> e.n[3];
    const long count = static_cast<long>(e.n[0]) * e.n[1] * e.n[2] * e.n[3];
    for (long i = 0; i < count && std::getline(in, line); ++i) {
      if (e.kind == "text")
        e.t.push_back(line.substr(1, line.size() - 2));  // |name|
      else
        e.v.push_back(std::stod(line));
    }
    out[name] = std::move(e);
  }
  return out;
}

// Largest violation of |a - b| <= rel * max(|a|, |b|) (0 when all hold).
inline double worst_relative(const dmatrix& a, const dmatrix& b, double rel) {
  if (a.size() != b.size()) return INFINITY;
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a.vec()[i], y = b.vec()[i];
    const double excess = std::abs(x - y) - rel * std::max(std::abs(x), std::abs(y));
    if (excess > worst) worst = excess;
  }
  return worst;
}

using qvk::test::lines_of;

// Everything read_restart hands back.
struct restart_read {
  control_rec ctrl;
  dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
  std::vector<int> istepfl;
  std::vector<std::string> nvmach;
  int status = 99;

  void read(const std::string& name, bool raman, bool vroa, std::ostream* unit = nullptr) {
    read_restart(name, ctrl, gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, status, raman, vroa,
                 unit);
  }
};

}  // namespace qvk::rsttest
