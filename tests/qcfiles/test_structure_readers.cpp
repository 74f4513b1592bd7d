// The reference structure from the inputs of Turbomole, Gaussian, Molpro
// and ADF: one water geometry written by hand in each format must give the
// same molecule, and every reader treats labels, missing files and empty
// structures alike.  Expected coordinates are computed here from the
// Angstrom literals of the fixtures.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_turbomole.h"

namespace {

namespace fs = std::filesystem;
using qvk::molecule_t;
using qvk::test::to_stderr;

constexpr double ang = 1.88972613282355;  // bohr per Angstrom

// One row per reader. file is what the test writes, and read_from is the name the messages must
// show; for all four rows they are the same.
struct reader {
  const char* name;
  const char* file;  // the input the reader takes
  std::function<void(molecule_t&)> read;
  const char* read_from;  // the file the structure is read from (messages name it)
};

// A function-local static built once. Its order (turbomole, gaussian, molpro, adf) is relied on by
// index when matched against the fixture names.
const std::vector<reader>& readers() {
  static const std::vector<reader> r = {
      {"turbomole", "coord", [](molecule_t& m) { qvk::read_tm_coord("coord", m); }, "coord"},
      {"gaussian", "gaussian.com", qvk::read_gauss_coord, "gaussian.com"},
      {"molpro", "molpro.in", qvk::read_molp_coord, "molpro.in"},
      {"adf", "adf.in", qvk::read_adf_coord, "adf.in"},
  };
  return r;
}

// A two-atom input of each format: oxygen at the origin, then `label` on the
// z axis at 1 Angstrom (1.88972613282355 bohr in the coord file).
std::string two_atoms(const std::string& format, const std::string& label) {
  // The coord file is in bohr, so 1 Å is written as the bohr literal, while the other formats
  // write 1.0.
  if (format == "turbomole") return "$coord\n  0.0 0.0 0.0 o\n  0.0 0.0 1.88972613282355 " + label + "\n$end\n";
  if (format == "gaussian") return "#p hf/sto-3g\n\ntitle\n\n0 1\nO 0.0 0.0 0.0\n" + label + " 0.0 0.0 1.0\n\n";
  if (format == "molpro") return "geometry={\n2\ntitle\nO,0.0,0.0,0.0\n" + label + ",0.0,0.0,1.0\n}\n";
  // Any format name other than the three above gets the ADF Atoms block.
  return "Atoms\n  O 0.0 0.0 0.0\n  " + label + " 0.0 0.0 1.0\nEnd\n";
}

class StructureReaders : public qvk::test::InTempDir {};
using StructureReadersDeathTest = StructureReaders;

TEST_F(StructureReaders, WaterGivesTheSameMoleculeFromAllFourReaders) {
  const double expected[3][3] = {{0.0, 0.0, 0.1173 * ang}, {0.0, 0.7572 * ang, -0.4692 * ang},
                                 {0.0, -0.7572 * ang, -0.4692 * ang}};
  const char* fixtures[] = {"water.coord", "water.gaussian.com", "water.molpro.in", "water.adf.in"};
  for (std::size_t r = 0; r < readers().size(); ++r) {
    SCOPED_TRACE(readers()[r].name);
    fixture(fixtures[r], readers()[r].file);
    molecule_t mol;
    readers()[r].read(mol);
    ASSERT_EQ(mol.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(mol[i].symbol, i == 0 ? "O" : "H");
      EXPECT_EQ(mol[i].nucl_charge, i == 0 ? 8 : 1);
      // Masses are compared exactly, so every reader must yield the same doubles for oxygen and
      // hydrogen.
      EXPECT_EQ(mol[i].mass, i == 0 ? 15.9949146221 : 1.007825032);
      EXPECT_FALSE(mol[i].isomass);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(mol[i].cartcoord[c], expected[i][c], 1e-12) << "atom " << i << " c " << c;
    }
  }
}

TEST_F(StructureReaders, DummyAndDeuteriumLabelsInEveryReader) {
  struct label_case {
    const char* label;
    int charge;
    const char* symbol;
    double mass;
  };
  // Q, x and X all become the dummy Q with charge 0 and mass 0. Lower-case d becomes deuterium.
  const label_case cases[] = {{"Q", 0, "Q", 0.0}, {"x", 0, "Q", 0.0}, {"X", 0, "Q", 0.0}, {"d", 1, "D", 2.014101778}};
  for (const reader& r : readers()) {
    for (const label_case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + " label " + c.label);
      // The previous case's input and any .bak beside it are removed, so each case reads only its
      // own input.
      fs::remove(r.file);
      fs::remove(std::string(r.file) + ".bak");
      write(r.file, two_atoms(r.name, c.label));
      molecule_t mol;
      qvk::test::CaptureCout out;
      r.read(mol);
      ASSERT_EQ(mol.size(), 2u);
      EXPECT_EQ(mol[1].nucl_charge, c.charge);
      EXPECT_EQ(mol[1].symbol, c.symbol);
      EXPECT_EQ(mol[1].mass, c.mass);
      EXPECT_NEAR(mol[1].cartcoord[2], ang, 1e-12);
      // Only the Turbomole reader reports a dummy atom.
      const bool reported = out.text().find(" Found dummy atom (atom No. 2)\n") != std::string::npos;
      // The report is expected only from the Turbomole reader, and only for the charge-0 labels Q,
      // x and X.
      EXPECT_EQ(reported, std::string(r.name) == "turbomole" && c.charge == 0);
    }
  }
}

TEST_F(StructureReadersDeathTest, LabelThatIsNoElementStopsEveryReader) {
  struct bad {
    const char* format;
    const char* label;
    const char* shown;
    int line;
  };
  // A number behind a symbol (C1) is no symbol; ZZ shows the Turbomole upper-casing.
  const bad cases[] = {{"turbomole", "zz", "ZZ", 3}, {"gaussian", "C1", "C1", 7}, {"molpro", "Zq1", "Zq1", 5},
                       {"adf", "Carbon", "Carbon", 3}};
  for (const bad& b : cases) {
    for (const reader& r : readers()) {
      if (std::string(r.name) != b.format) continue;
      SCOPED_TRACE(r.name);
      write(r.file, two_atoms(r.name, b.label));
      // The regex allows any text between the symbol and the parenthesised location, whose
      // parentheses are escaped.
      const std::string where =
          "Not a valid element symbol:" + std::string(b.shown) + ".*\\(file " + r.read_from + ", line " +
          std::to_string(b.line) + "\\)";
      molecule_t mol;
      EXPECT_EXIT((to_stderr(), r.read(mol)), ::testing::ExitedWithCode(1), where);
    }
  }
}

// Nothing is written first. Turbomole's message says "Cannot open" and the others say "Cannot
// find"; afterwards neither name may exist.
TEST_F(StructureReadersDeathTest, MissingInputIsNamedAndNeverCreated) {
  for (const reader& r : readers()) {
    SCOPED_TRACE(r.name);
    molecule_t mol;
    const std::string text = std::string(r.name) == "turbomole" ? "Cannot open file: coord"
                                                                : "Cannot find file: " + std::string(r.read_from);
    EXPECT_EXIT((to_stderr(), r.read(mol)), ::testing::ExitedWithCode(1),
                std::regex_replace(text, std::regex("\\."), "\\."));
    EXPECT_FALSE(fs::exists(r.file));
    EXPECT_FALSE(fs::exists(r.read_from));
  }
}

TEST_F(StructureReadersDeathTest, InputWithoutAtomsStopsWithItsName) {
  // Each text is a valid-looking input of its format with no atom lines in it.
  const std::pair<const char*, const char*> empty[] = {
      {"turbomole", "$coord\n$end\n"},
      {"gaussian", "#p hf\n\ntitle\n\n0 1\n\nfurther section\n"},
      {"molpro", "***,nothing to read\nhf\n"},
      {"adf", "Title none\nEnd Input\n"},
  };
  for (const auto& [format, text] : empty) {
    for (const reader& r : readers()) {
      if (std::string(r.name) != format) continue;
      SCOPED_TRACE(r.name);
      write(r.file, text);
      molecule_t mol;
      EXPECT_EXIT((to_stderr(), r.read(mol)), ::testing::ExitedWithCode(1),
                  "No atoms found in file " + std::regex_replace(std::string(r.read_from), std::regex("\\."), "\\."));
    }
  }
}

}  // namespace
