// The README's section "Your own molecule" as a newcomer follows it: its
// shell blocks, one after the other, in an empty directory, with qvkdefine,
// qvkdc and qvk on PATH, the stand-ins of testing/standins/bin in place of
// Gaussian and dc_killtask, neither choose_nodes nor mkdcinput (so the job
// files are the ones the section writes by hand), and qvkdc on a private
// PVM daemon.  One single point fails once, so the block that shows why a
// step failed has something to show.  The truth is the analytic model
// (chain_model.py): every stored step, and qvk's wavenumbers and IR
// intensities.  The wording of qvkdc's lines is not looked at beyond the
// "!!" that marks a slave taken out of work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/chain_test_util.h"

namespace qvk::chaintest {
namespace {

// The ```sh blocks of the README section "## <title>", in order.
std::vector<std::string> shell_blocks(const std::string& readme, const std::string& title) {
  std::vector<std::string> blocks;
  bool section = false, block = false;
  for (const auto& line : lines_of(readme)) {
    if (!block && line.rfind("## ", 0) == 0) {
      section = line == "## " + title;
    } else if (section && !block && line == "```sh") {
      block = true;
      blocks.emplace_back();
    } else if (section && block && line == "```") {
      block = false;
    } else if (section && block) {
      blocks.back() += line + "\n";
    }
  }
  EXPECT_FALSE(block) << "a block of \"" << title << "\" is not closed";
  return blocks;
}

class Readme : public ChainRun {};

TEST_F(Readme, OwnMoleculeFromAnEmptyDirectory) {
  const auto blocks = shell_blocks(slurp(source("README.md")), "Your own molecule");
  ASSERT_EQ(blocks.size(), 5u) << "the input, the preparation, the job files, the run, the failures";
  std::string script = "set -e\n";
  for (const auto& b : blocks) script += b;
  write(dir_ / "readme.sh", script);

  // Only the programs of QVK, the stand-ins of the programs and the system:
  // no site script but dc_killtask.  The daemon starts with this
  // environment, so the slaves get it too.
  env_.set("PATH", program("") + ":" + source("testing/standins/bin") + ":/usr/bin:/bin");
  settings("water", "fail g03 5 times=1\n");  // step 5 fails on its first slave

  const fs::path empty = dir_ / "empty";
  fs::create_directory(empty);
  ASSERT_EQ(run({"/bin/sh", (dir_ / "readme.sh").string()}, empty, dir_ / "readme.out"), 0)
      << slurp(dir_ / "readme.out");
  const std::string shown = slurp(dir_ / "readme.out");
  const fs::path water = empty / "water";

  // The preparation named the job files it could not make.
  EXPECT_NE(shown.find("could not make the job files USE_NODES, DCINPUT"), std::string::npos) << shown;
  // The failure is there to see: a slave taken out of work on the screen of
  // qvkdc, the failing command in a slave log, Gaussian's own word in the
  // output of step 5.
  EXPECT_NE(slurp(water / "qvkdc.out").find("!!"), std::string::npos);
  bool taken_out = false;
  for (const auto& line : lines_of(shown)) taken_out = taken_out || line.find("!!") != std::string::npos;
  EXPECT_TRUE(taken_out) << shown;
  EXPECT_NE(shown.find("force.com.5 >force.log.5"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/force.log.5: Error termination"), std::string::npos) << shown;
  int runs_of_5 = 0;
  for (const auto& f : standin_log(dir_ / "standins.log")) runs_of_5 += f[0] == "start" && f[1] == "g03" && f[2] == "5";
  EXPECT_EQ(runs_of_5, 2) << "step 5 failed once and was computed by another slave";

  // Every stored step is the model's, and so is the spectrum.
  ASSERT_EQ(run({python(), chain_model(), "check", water.string(), "water"}, water, dir_ / ".check.out"), 0)
      << slurp(dir_ / ".check.out");
  EXPECT_EQ(slurp(dir_ / ".check.out"), "ok 9\n");
  const auto want = oracle("water", 3);
  expect_spectrum(slurp(water / "qvk.out"), want, false);
  EXPECT_NE(shown.find(" Infrared intensities:"), std::string::npos) << shown;
}

}  // namespace
}  // namespace qvk::chaintest
