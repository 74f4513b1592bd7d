// write_restart and write_restart_dc against hand-written files of the layout,
// and the replacement of the old file: a write that fails half way leaves the
// old file byte for byte as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "restart_test_util.h"
#include "support/file_size_limit.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;

using ctltest::CaptureCout;

class RestartWrite : public ctltest::ControlDir {
 protected:
  // A record as qvkdefine has it before the first restart file.
  static control_rec run(int natoms, int numderiv) {
    control_rec c;
    init_ctrl(c);
    c.nvar = 3 * natoms;
    c.numderiv = numderiv;
    return c;
  }
};

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// n zeros in (4d20.10) lines.
std::string zeros(int n) {
  const std::string z = "    0.0000000000D+00";
  std::string out = rep(rep(z, 4) + "\n", n / 4);
  if (n % 4) out += rep(z, n % 4) + "\n";
  return out;
}

TEST_F(RestartWrite, FreshFileOfThreeAtomsWithoutIntensities) {
  control_rec c = run(3, 1);
  std::ostringstream unit;
  write_restart({}, {}, {}, {}, {}, {}, {}, {}, c, &unit);

  std::string expected = "qvk calculation" + std::string(117, ' ') + "\n" +
                         "(4d20.10)\n"
                         "  400    1    1    0    9    2    0\n"
                         "    0.1000000000D-01\n"
                         "mydir\n"
                         "tempdir\n";
  for (const char* u : {"  1", "  2", "  3"}) expected += std::string(u) + rep("  0", 6) + "\n" + rep("  ------", 6) + "\n";
  for (const char* u : {"1", "2", "3"}) expected += std::string(" dipoles atom           ") + u + "\n" + zeros(18);
  for (const char* u : {"1", "2", "3"}) expected += std::string(" gradients atom           ") + u + "\n" + zeros(54);
  EXPECT_EQ(slurp("restart"), expected);
  EXPECT_EQ(unit.str(),
            "\n"
            "  Created new restart file : restart\n"
            "\n"
            "    0.00 % of all calculations have been done yet\n"
            " (or are redundant because of the molecular symmetry).\n");
}

TEST_F(RestartWrite, NormalModeRunPlacesEveryValueOfItsUnits) {
  // Two modes, numderiv 1: units labelled "mode", two flags each, no gradients.
  control_rec c = run(2, 1);
  c.nummodes = 2;
  c.title = std::string(132, 'T');
  c.cstep = -0.5;
  dmatrix dip(3, 6, 2);
  // value = component + 10 x mode + 100 x step
  for (int m = 1; m <= 2; ++m)
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= 3; ++i) dip(i, m, s) = i + 10 * m + 100 * s;
  std::vector<int> flags{1, 1, -1, 0};
  std::vector<std::string> names{"alpha", "beta-node-long", "n3", ""};
  std::ostringstream unit;
  write_restart({}, dip, {}, {}, {}, {}, flags, names, c, &unit);
  EXPECT_EQ(slurp("restart"),
            std::string(132, 'T') + "\n" +
                "(4d20.10)\n"
                "  400    1    1    0    6    2    2\n"
                "   -0.5000000000D+00\n"
                "mydir\n"
                "tempdir\n"
                "  1  1  1\n"
                "alpha   beta-nod\n"
                "  2 -1  0\n"
                "n3              \n"
                " dipoles mode           1\n"
                "    0.1110000000D+03    0.1120000000D+03    0.1130000000D+03    0.2110000000D+03\n"
                "    0.2120000000D+03    0.2130000000D+03\n"
                " dipoles mode           2\n"
                "    0.1210000000D+03    0.1220000000D+03    0.1230000000D+03    0.2210000000D+03\n"
                "    0.2220000000D+03    0.2230000000D+03\n");
  EXPECT_NE(unit.str().find("\n   50.00 % of all calculations have been done yet\n"), std::string::npos);
}

TEST_F(RestartWrite, BlockHeadersOfRamanAndOpticalActivityFiles) {
  // One atom, so each section has one block per frequency; the header lines
  // are every line that is not a line of values.
  auto headers = [](const std::string& text) {
    std::vector<std::string> h;
    const auto lines = rsttest::lines_of(text);
    for (std::size_t i = 6; i < lines.size(); ++i)
      if (lines[i].find("D+") == std::string::npos && lines[i].find("D-") == std::string::npos) h.push_back(lines[i]);
      else if (lines[i].find("frequency") != std::string::npos) h.push_back(lines[i]);
    return h;
  };
  {
    control_rec c = run(1, 1);
    c.ramanew = 2;
    c.dynfreq = {0.0773, 0.0856};
    write_restart({}, {}, {}, {}, {}, {}, {}, {}, c);
    const std::string text = slurp("restart");
    EXPECT_EQ(rsttest::lines_of(text)[2], "  400    1    1    2    3    2    0");
    EXPECT_EQ(headers(text), (std::vector<std::string>{
                                 "  1  0  0  0  0  0  0",
                                 "  ------  ------  ------  ------  ------  ------",
                                 " dipoles atom           1",
                                 " gradients atom           1",
                                 " polarizabilities atom       1 frequency =     0.7730000000D-01",
                                 " polarizabilities atom       1 frequency =     0.8560000000D-01",
                             }));
  }
  {
    control_rec c = run(1, 1);  // Turbomole, gtenao not set: the header of a block of zeros
    c.vroaew = 1;
    c.dynfreq = {0.0773};
    write_restart({}, {}, {}, {}, {}, {}, {}, {}, c);
    const std::string text = slurp("restart");
    EXPECT_EQ(rsttest::lines_of(text)[2], "  400    1    1 1001    3    2    0");
    const auto h = headers(text);
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[4], " polarizabilities atom   1      frequency =     0.7730000000D-01");
    EXPECT_EQ(h[5], " G tensors (length repr.)    1      frequency =     0.7730000000D-01");
    EXPECT_EQ(h[6], " G tensors (veloc.repr.)at   1      frequency =     0.7730000000D-01");
    EXPECT_EQ(h[7], "  A tensors atom   1      frequency =     0.7730000000D-01");
  }
  {
    control_rec c = run(1, 1);  // Turbomole with values; Dalton; Dalton without a list
    c.vroaew = 1;
    c.dynfreq = {0.0773};
    const dmatrix g(9, 3, 2, 1, 1.0);
    write_restart({}, {}, {}, g, g, {}, {}, {}, c);
    EXPECT_EQ(headers(slurp("restart"))[6], " G tensors (veloc. repr.)    1      frequency =     0.7730000000D-01");
    c.progno = 2;
    write_restart({}, {}, {}, g, g, {}, {}, {}, c);
    auto h = headers(slurp("restart"));
    EXPECT_EQ(h[5], "  G tensors (LAO) atom   1      frequency =     0.7730000000D-01");
    EXPECT_EQ(h[6], "  G tensors (AO)  atom   1      frequency =     0.7730000000D-01");
    c.dynfreq.clear();
    write_restart({}, {}, {}, g, g, {}, {}, {}, c);
    h = headers(slurp("restart"));
    EXPECT_EQ(std::vector<std::string>(h.begin() + 4, h.end()),
              (std::vector<std::string>{" polarizabilities atom           1", " G tensors (LAO) atom           1",
                                        " G tensors (AO)  atom           1", " A tensors atom           1"}));
  }
}

// The form qvkdc writes: long title and format lines, directories, date, and
// the Turbomole G' values times their laser frequency.
TEST_F(RestartWrite, DistributedDriverForm) {
  control_rec c = run(1, 1);
  c.vroaew = 2;
  c.restartfile = "restart";
  dmatrix g(9, 3, 2, 2, 0.0);
  g(1, 1, 1, 1) = 3.0;
  g(1, 1, 1, 2) = 3.0;
  restart_dc_form form{"title of the run", "/home/user/run", "/scratch/qvk", {0.5, 0.25}, "Tue Mar  5 10:11:12 2024"};
  write_restart_dc({}, {}, {}, g, {}, {}, {1, 1, 1, 1, 1, 1}, {}, c, form);
  const auto lines = rsttest::lines_of(slurp("restart"));
  EXPECT_EQ(lines[0], "title of the run" + std::string(239, ' '));
  EXPECT_EQ(lines[1], "(4D20.10)" + std::string(246, ' '));
  EXPECT_EQ(lines[2], "  400    1    1 1002    3    2    0");
  EXPECT_EQ(lines[4], "/home/user/run");
  EXPECT_EQ(lines[5], "/scratch/qvk");
  EXPECT_EQ(lines[7], rep("--------", 6));
  EXPECT_EQ(lines.back(), "Tue Mar  5 10:11:12 2024");
  // After flags (2 lines), dipoles (6), gradients (6): pols for two frequencies (2 x 13 lines).
  const std::size_t glao = 6 + 2 + 6 + 6 + 2 * 13;
  EXPECT_EQ(lines[glao], "   G tensors (length) atom       1 frequency =     0.5000000000D+00");
  EXPECT_EQ(lines[glao + 1].substr(0, 20), "    0.1500000000D+01");
  EXPECT_EQ(lines[glao + 15], "   G tensors (length) atom       1 frequency =     0.2500000000D+00");
  EXPECT_EQ(lines[glao + 16].substr(0, 20), "    0.7500000000D+00");
  EXPECT_EQ(lines[glao + 30], "   G tensors (veloc.) atom       1 frequency =     0.5000000000D+00");
  EXPECT_EQ(lines[glao + 60], "        A tensors atom       1 frequency =     0.5000000000D+00");
}

TEST_F(RestartWrite, ArraysThatDoNotFitTheRunAreRefused) {
  control_rec c = run(3, 1);
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        write_restart({}, dmatrix(3, 9, 4), {}, {}, {}, {}, {}, {}, c);
      },
      ::testing::ExitedWithCode(1), "dipols");
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        write_restart({}, {}, {}, {}, {}, {}, std::vector<int>(17, 0), {}, c);
      },
      ::testing::ExitedWithCode(1), "istepfl");
  c.ramanew = 1;
  c.dynfreq = {0.1, 0.2};
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        write_restart({}, {}, dmatrix(8, 9, 2, 1), {}, {}, {}, {}, {}, c);
      },
      ::testing::ExitedWithCode(1), "pols");
  EXPECT_FALSE(fs::exists("restart"));
}

// Kill test: the write of the new file stops half way (the file-size limit
// of the process, which binds root too); the old file stays byte for byte,
// and no temporary file is left behind.
TEST_F(RestartWrite, InterruptedWriteLeavesTheOldFileAsItWas) {
  control_rec c = run(20, 3);  // 60 coordinates: a file of about 2 MB
  c.title = "old";
  const dmatrix grad(60, 60, 6, 1, 0.25);
  write_restart(grad, {}, {}, {}, {}, {}, {}, {}, c);
  const std::string old = slurp("restart");
  ASSERT_GT(old.size(), 100000u);

  c.title = "new";
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        qvk::test::limit_file_size(65536);
        write_restart(grad, {}, {}, {}, {}, {}, {}, {}, c);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Error while writing file restart");
  EXPECT_EQ(slurp("restart"), old);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"restart"});

  // The same after the backup that qvk and qvkdefine make first: the old
  // file is still there under its name, and in the backup.
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        qvk::test::limit_file_size(65536);
        backup_restart("restart");
        write_restart(grad, {}, {}, {}, {}, {}, {}, {}, c);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Moved old restart file to restart.1\n(.|\n)*Error while writing file restart");
  EXPECT_EQ(slurp("restart"), old);
  EXPECT_EQ(slurp("restart.1"), old);
}

}  // namespace
}  // namespace qvk
