// Large molecules as qvkdefine prepares them: a Gaussian run of 300 atoms
// at 3 points (1800 steps) and one of 150 atoms at 7 points (2700 steps),
// both in C1, whose result blocks alone exceed the master's start pool.
// The master starts its two slaves and hands out a step to each: the
// stand-ins hold every program at its start (before they read anything,
// so no model of the molecule is computed), and the test waits for two of
// them.  The master's memory at that moment goes to the test's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

struct large_case {
  const char* name;
  int natoms;
  int numderiv;     // 1: 3 points, 3: 7 points
  const char* pool;  // words of the master's pool: 5,000,000 and the result blocks (hand-derived)
};

void PrintTo(const large_case& c, std::ostream* os) { *os << c.name; }

class LargeRun : public QvkdcRun, public ::testing::WithParamInterface<large_case> {
 protected:
  // gaussian.com of `n` atoms without symmetry: a simple cubic lattice of
  // 1.6 A, each atom moved by up to 0.2 A along every axis (a fixed
  // sequence of numbers), elements C, H, O, N in turn.
  void cluster(int n) {
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
    unsigned state = 12345u;
    auto jitter = [&state] {
      state = state * 1103515245u + 12345u;
      return 0.2 * (static_cast<double>((state >> 8) % 20001u) / 10000.0 - 1.0);
    };
    std::string text = "%chk=model.chk\n#p HF/STO-3G Force\n\ncluster of " + std::to_string(n) + " atoms\n\n0 1\n";
    const char* elements[] = {"C", "H", "O", "N"};
    for (int k = 0; k < n; ++k) {
      const int i = k % side, j = (k / side) % side, l = k / (side * side);
      char line[128];
      const double x = 1.6 * i + jitter(), y = 1.6 * j + jitter(), z = 1.6 * l + jitter();
      std::snprintf(line, sizeof line, "%-4s%20.12f%20.12f%20.12f\n", elements[k % 4], x, y, z);
      text += line;
    }
    write(dir_ / "gaussian.com", text + "\n");
  }

  // qvkdefine with a defaults file (C1, the points of the case), then two
  // slaves on this host and the stand-ins' directory.
  void define(int numderiv) {
    write(dir_ / "defaults", "$qvk_control\n$symmetry c1\n$numderiv " + std::to_string(numderiv) + "\n$end\n");
    write(dir_ / ".answers", "defaults\n" + std::string(60, '\n'));
    ASSERT_EQ(test::run_in({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, ".", (dir_ / "define.out").string(), 300,
                           (dir_ / ".answers").string()),
              0)
        << slurp(dir_ / "define.out");
    write(dir_ / "USE_NODES", "node " + host_name() + " 2 100\n");
    write(dir_ / "DCINPUT", slurp(dir_ / "DCINPUT") + "PROGDIR " + standin_bin() + "\n");
  }

  // Distinct steps whose Gaussian program (g03 for this route) the stand-ins hold.
  std::set<std::string> held_steps() const {
    std::set<std::string> steps;
    for (const auto& f : standin_log(dir_ / "standins.log"))
      if (f[0] == "hold" && f[1] == "g03") steps.insert(f[2]);
    return steps;
  }

  // "VmHWM ... kB, VmRSS ... kB" of a process.
  static std::string memory_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, out;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0 || line.rfind("VmSize:", 0) == 0)
        out += (out.empty() ? "" : ", ") + line;
    return out;
  }
};

TEST_P(LargeRun, StartsItsSlavesAndHandsOutSteps) {
  const large_case& c = GetParam();
  settings("hold g03 all\n");
  cluster(c.natoms);
  define(c.numderiv);
  EXPECT_NE(slurp(dir_ / "qvk_control").find("$numderiv          " + std::to_string(c.numderiv)), std::string::npos);
  start_master();
  ASSERT_TRUE(wait_for([&] { return held_steps().size() >= 2 || !test::process_alive(master_); }, 300)) << out();
  ASSERT_TRUE(test::process_alive(master_)) << out();
  ASSERT_EQ(held_steps().size(), 2u);
  const std::string memory = memory_of(master_);
  std::cout << "qvkdc master, " << c.name << ": " << memory << "\n";
  RecordProperty("master_memory", memory);

  const std::string o = out();
  EXPECT_EQ(o.find("need more memory"), std::string::npos) << o;
  char last_atom[16];
  std::snprintf(last_atom, sizeof last_atom, "\n%6d ", c.natoms);
  EXPECT_NE(o.find(last_atom), std::string::npos) << o;  // the structure's listing, to its last atom
  EXPECT_NE(o.find(" sending step   1\n"), std::string::npos) << o;
  // The pool grew by the result blocks of all the run's steps.
  EXPECT_NE(slurp(dir_ / "fort.41").find("  memmgr| result blocks: pool grown to " + std::string(c.pool) + " words\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Molecules, LargeRun,
                         // 1800 steps: blocks of 5,164,248 words; 2700 steps: 5,316,348 words
                         ::testing::Values(large_case{"Atoms300Points3", 300, 1, "10164248"},
                                           large_case{"Atoms150Points7", 150, 3, "10316348"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvk::runtest
