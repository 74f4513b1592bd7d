// Turbomole water whose control file holds its own $coord group, with a
// stale coord beside it (the structure 1.2 times larger), from qvkdefine
// through qvkdc (private daemon, the stand-ins reading the atoms where
// Turbomole reads them) to qvk: every step is computed at the group's
// structure displaced for that step, and qvk.out carries the same data as
// the run of the same structure given in a coord file.  Truth: the analytic
// model (chain_model.py check and oracle).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chain/chain_test_util.h"

namespace qvk::chaintest {
namespace {

// The report without its last line, the time the run took.
std::vector<std::string> data_lines(const std::string& report) {
  std::vector<std::string> kept;
  for (const auto& line : lines_of(report))
    if (line.rfind("** time used in qvk:", 0) != 0) kept.push_back(line);
  return kept;
}

TEST_F(ChainRun, TurbomoleAtomsHeldInControl) {
  settings("water");
  // desy, Raman at one laser frequency, two slaves.
  const std::string answers = "\n\ndesy\n\n\nraman on\nfr 0.0773\n\ncnop -np 2\n\n\n\n";

  // The structure in a coord file, as Turbomole's define leaves it.
  inputs("tm", "water", {"--scale", "1.0001", "--omega", "0.0773"});
  define(answers);
  distribute();
  const std::string in_coord = analyse();
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename() != "settings") fs::remove_all(e.path());

  // The same structure in the $coord group of control, a stale coord beside it.
  inputs("tm", "water", {"--scale", "1.0001", "--inline", "--stale", "1.2", "--omega", "0.0773"});
  const std::string stale = slurp(dir_ / "coord");
  define(answers);
  EXPECT_EQ(slurp(dir_ / "coord.bak"), stale);
  EXPECT_NE(slurp(dir_ / "control").find("\n$coord    file=coord\n"), std::string::npos) << slurp(dir_ / "control");
  distribute();
  check_steps("water", 9);
  const std::string report = analyse();
  expect_spectrum(report, oracle("water", 1, {0.0773}), true);
  const auto a = data_lines(report), b = data_lines(in_coord);
  EXPECT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) EXPECT_EQ(a[k], b[k]) << "line " << k + 1;
}

}  // namespace
}  // namespace qvk::chaintest
