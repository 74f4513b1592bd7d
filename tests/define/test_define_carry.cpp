// The restart stage of qvkdefine: results of an old restart file carried
// over at equal displacements when the number of points per coordinate
// changes, checked step by step (carry_over) and through the whole chain
// (an independent reader of the files, then qvk with the model's values),
// and old files that cannot serve the new settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "define/qvk_carry.h"
#include "define_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;

// A value that tells component, coordinate, step and frequency apart.
double mark(int i, int k, int s, int f) { return 1000.0 * f + 100.0 * s + 10.0 * k + i; }

TEST(CarryOver, ResultsFlagsAndNamesMoveWithTheirDisplacement) {
  struct carry_case {
    const char* name;
    int nold, nnew;
    std::vector<std::pair<int, int>> pairs;  // (new step, old step) of equal label, by hand
  };
  // labels: numderiv 1: +1 -1; 2: +2 +1 -1 -2; 3: +3 +2 +1 -1 -2 -3
  const std::vector<carry_case> cases = {
      {"3 -> 5 points", 1, 2, {{2, 1}, {3, 2}}},
      {"5 -> 3 points", 2, 1, {{1, 2}, {2, 3}}},
      {"7 -> 3 points", 3, 1, {{1, 3}, {2, 4}}},
      {"3 -> 7 points", 1, 3, {{3, 1}, {4, 2}}},
      {"5 -> 7 points", 2, 3, {{2, 1}, {3, 2}, {4, 3}, {5, 4}}},
  };
  const int nvar = 6, nf = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int ndo = 2 * c.nold, ndn = 2 * c.nnew;
    qvk::step_data old;
    old.dipols.resize(3, nvar, ndo);
    old.gradients.resize(nvar, nvar, ndo);
    old.pols.resize(8, nvar, ndo, nf);
    for (int k = 1; k <= nvar; ++k)
      for (int s = 1; s <= ndo; ++s) {
        for (int i = 1; i <= 3; ++i) old.dipols(i, k, s) = mark(i, k, s, 0);
        for (int i = 1; i <= nvar; ++i) old.gradients(i, k, s) = mark(i, k, s, 0) + 0.5;
        for (int f = 1; f <= nf; ++f)
          for (int i = 1; i <= 8; ++i) old.pols(i, k, s, f) = mark(i, k, s, f);
      }
    // Old flags: coordinate 1 computed on every step, coordinate 2 marked
    // 1 without a node (never computed), coordinate 3 open, coordinate 4
    // handed out, the rest computed by "--------" (no node either).
    for (int k = 1; k <= nvar; ++k)
      for (int s = 1; s <= ndo; ++s) {
        int f = 1;
        std::string n = "node" + std::to_string(k) + std::to_string(s);
        if (k == 2) n = "  ------";
        if (k == 3) f = 0, n = "  ------";
        if (k == 4) f = -1;
        if (k >= 5) n = "--------";
        old.istepfl.push_back(f);
        old.nvmach.push_back(n);
      }
    std::vector<int> preset(static_cast<std::size_t>(nvar * ndn), 0);
    for (int s = 1; s <= ndn; ++s) preset[static_cast<std::size_t>(nvar - 1) * ndn + s - 1] = 1;  // last coordinate: redundant

    const qvk::step_data nw = qvk::carry_over(old, c.nold, preset, nvar, c.nnew, true, false, nf);
    ASSERT_EQ(nw.dipols.extent(3), ndn);
    ASSERT_EQ(nw.istepfl.size(), preset.size());
    for (int k = 1; k <= nvar; ++k)
      for (int s = 1; s <= ndn; ++s) {
        int from = 0;
        for (const auto& [sn, so] : c.pairs)
          if (sn == s) from = so;
        SCOPED_TRACE("coordinate " + std::to_string(k) + ", new step " + std::to_string(s));
        EXPECT_EQ(nw.dipols(2, k, s), from ? mark(2, k, from, 0) : 0.0);
        EXPECT_EQ(nw.gradients(nvar, k, s), from ? mark(nvar, k, from, 0) + 0.5 : 0.0);
        EXPECT_EQ(nw.pols(8, k, s, 2), from ? mark(8, k, from, 2) : 0.0);
        const std::size_t i = static_cast<std::size_t>(k - 1) * ndn + s - 1;
        const int p = preset[i];
        if (!from) {
          EXPECT_EQ(nw.istepfl[i], p);
          EXPECT_FALSE(qvk::real_node(nw.nvmach[i]));
        } else if (k == 1) {
          EXPECT_EQ(nw.istepfl[i], 1);
          EXPECT_EQ(nw.nvmach[i], "node1" + std::to_string(from));
        } else if (k == 2 || k >= 5) {
          EXPECT_EQ(nw.istepfl[i], p) << "a 1 without a node is no result";
        } else if (k == 3) {
          EXPECT_EQ(nw.istepfl[i], 0);
        } else {
          EXPECT_EQ(nw.istepfl[i], -1);
          EXPECT_EQ(nw.nvmach[i], "node4" + std::to_string(from));
        }
      }
  }
}

// The independent check of the carried file: the new file (4 steps) holds
// at steps 2 and 3 exactly what the old one (2 steps) held at 1 and 2, with
// their flags and nodes; steps 1 and 4 hold zeros, "------" and the flag 0
// for the unique atoms 1 and 2 (1 for atom 3, the mirror image of 2).
const char* carried_check = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfill
old = qvkfill.read_restart(sys.argv[2])
new = qvkfill.read_restart(sys.argv[3])
assert old.nd == 2 and new.nd == 4 and new.nvar == old.nvar == 9, (old.nd, new.nd)
for k in range(9):
    atom = k // 3 + 1
    for s_new, s_old in ((1, 0), (2, 1)):
        assert np.array_equal(new.dipols[:, k, s_new], old.dipols[:, k, s_old])
        assert np.array_equal(new.gradients[:, k, s_new], old.gradients[:, k, s_old])
        i, j = k * 4 + s_new, k * 2 + s_old
        if old.names[j].strip("- "):
            assert new.flags[i] == old.flags[j] == 1 and new.names[i] == old.names[j], (i, new.names[i])
        else:
            assert new.flags[i] == (0 if atom < 3 else 1), (i, new.flags[i])
    for s in (0, 3):
        i = k * 4 + s
        assert not new.dipols[:, k, s].any() and not new.gradients[:, k, s].any()
        assert new.flags[i] == (0 if atom < 3 else 1) and not new.names[i].strip("- "), (i, new.flags[i])
)PY";

class CarryRun : public ModelDir {
 protected:
  // A finished 3-point water calculation (atoms 1 and 2 computed), then
  // qvk_control asking for 5 points without $maxsym.
  void finished_calculation(const fs::path& d) {
    ASSERT_TRUE(qvk::runtest::make_fixture(d, R"({"molecule": "water", "unique_atoms": "1,2"})"));
    qvk::runtest::set_key(d / "qvk_control", "$numderiv", "$numderiv          2");
    qvk::runtest::set_key(d / "qvk_control", "$maxsym", "$maxsym off");
  }
  // reuse "y", control file, program, main menu, intensities only, Raman,
  // output options, $scfconv; then the two restart questions and the rest.
  static std::string answers(const std::string& new_file, const std::string& carry) {
    return "y\n" + empty_answers(7) + new_file + "\n" + carry + "\n" + empty_answers();
  }
};

TEST_F(CarryRun, FinishedThreePointFileExtendedToFivePoints) {
  finished_calculation(dir_);
  const std::string original = slurp(dir_ / "restart");
  const define_result r = run_define(dir_, answers("y", ""));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Numderiv values different in control and restart"), std::string::npos);
  EXPECT_NE(r.out.find("  Moved old restart file to restart.1\n"), std::string::npos);
  EXPECT_NE(r.out.find(" Would you like to use data from old restart file ? (y/n)"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "restart.1"), original);
  EXPECT_TRUE(run_python(carried_check, {(dir_ / "restart.1").string(), (dir_ / "restart").string()}));

  // The outer steps computed by the model: qvk's 5-point wavenumbers are the model's.
  ASSERT_TRUE(fill_open(dir_, {"--coord", (dir_ / "coord").string()}));
  const auto q = qvk::runtest::run_qvk(dir_);
  ASSERT_EQ(q.status, 0) << q.out;
  const auto expected = qvk::runtest::read_numbers(dir_ / "reference.txt");
  const auto wn = qvk::runtest::eigval_lines(q.report);
  ASSERT_EQ(wn.size(), expected.size());
  for (std::size_t k = 0; k < wn.size(); ++k) EXPECT_NEAR(wn[k], expected[k], 0.01);
}

TEST_F(CarryRun, AnswersThatDropOrKeepTheOldFile) {
  struct keep_case {
    const char* name;
    std::string new_file, carry;
    bool moved, carried;
  };
  const std::vector<keep_case> cases = {
      {"empty answer keeps the old file", "", "", false, false},
      {"\"*\" keeps it too", "*", "", false, false},
      {"\"n\" to the carry-over: a new file without results", "y", "n", true, false},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(k++);
    finished_calculation(d);
    // The old file is kept only where the settings still fit it (3 points:
    // qvkdc and qvk refuse a file of other points).
    if (!c.moved) qvk::runtest::set_key(d / "qvk_control", "$numderiv", "$numderiv          1");
    const std::string original = slurp(d / "restart");
    const define_result r = run_define(d, answers(c.new_file, c.carry));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fs::exists(d / "restart.1"), c.moved);
    if (!c.moved) {
      EXPECT_EQ(slurp(d / "restart"), original);
    } else {
      EXPECT_EQ(slurp(d / "restart.1"), original);
      EXPECT_EQ(slurp(d / "restart").find("node0"), std::string::npos) << "no node name, no result carried";
    }
  }
}

TEST_F(CarryRun, OldFileThatDoesNotFitIsNotCarriedOver) {
  struct refuse_case {
    const char* name;
    const char* fixture;   // options of the old file
    const char* why;       // the reason shown
    std::function<void(const fs::path&)> edit = nullptr;  // of the old file
    const char* where = "";  // the old file's read error names the file and line
  };
  const std::vector<refuse_case> cases = {
      {"other step length", R"({"molecule": "water", "unique_atoms": "1,2", "cstep": 0.02})",
       "Its step length is 0.020000 bohr, the new one 0.010000 bohr."},
      {"other atom count", R"({"molecule": "ammonia", "unique_atoms": "1,2"})", "It holds 4 atoms, the molecule 3."},
      // A digit inserted into the first dipole value: a read error, no result carried.
      {"a stray digit in a value", R"({"molecule": "water", "unique_atoms": "1,2"})",
       "The old restart file is corrupt.",
       [](const fs::path& f) {
         auto lines = lines_of(slurp(f));
         ASSERT_NE(lines.at(12).find("dipoles"), std::string::npos);
         lines.at(13).insert(8, "3");
         qvk::test::write_lines(f, lines);
       },
       "(file restart, line 14)"},
      // The decimal point of the first dipole value damaged into a digit:
      // implied decimals would read another number.
      {"a decimal point damaged into a digit", R"({"molecule": "water", "unique_atoms": "1,2"})",
       "The old restart file is corrupt.",
       [](const fs::path& f) {
         auto lines = lines_of(slurp(f));
         ASSERT_NE(lines.at(12).find("dipoles"), std::string::npos);
         lines.at(13)[lines.at(13).find('.')] = '7';
         qvk::test::write_lines(f, lines);
       },
       "(file restart, line 14)"},
      {"a value written without its point", R"({"molecule": "water", "unique_atoms": "1,2"})",
       "The old restart file is corrupt.",
       [](const fs::path& f) {
         auto lines = lines_of(slurp(f));
         ASSERT_NE(lines.at(12).find("dipoles"), std::string::npos);
         lines.at(13).replace(lines.at(13).find("0."), 2, "00");
         qvk::test::write_lines(f, lines);
       },
       "value 1 (columns 1-20): a number without its decimal point"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(k++), old = dir_ / ("old" + std::to_string(k));
    finished_calculation(d);
    ASSERT_TRUE(qvk::runtest::make_fixture(old, c.fixture));
    fs::copy_file(old / "restart", d / "restart", fs::copy_options::overwrite_existing);
    if (c.edit) c.edit(d / "restart");
    const std::string original = slurp(d / "restart");
    // No carry-over question: the answers after "y" go on to the job files.
    const define_result r = run_define(d, "y\n" + empty_answers(7) + "y\n" + empty_answers());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("The results of the old restart file are not carried over:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.where), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("use data from old restart file"), std::string::npos);
    EXPECT_EQ(slurp(d / "restart.1"), original) << "the old file is kept as it was";
    EXPECT_EQ(slurp(d / "restart").find("node0"), std::string::npos);
  }
}

}  // namespace
