// qvk on a Turbomole control file that holds its own $coord group: the
// atoms are the group's, as Turbomole takes them; a coord file is not
// needed, and a stale one beside the group (the structure 1.2 times larger)
// is not read.  Truth: the fixture's water (O-H 1.811 bohr) and numpy's
// wavenumbers of the model (reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

// The atoms of the table "Molecule of qvk run": x, y, z [bohr] per atom.
std::vector<std::vector<double>> molecule_table(const std::string& report) {
  std::vector<std::vector<double>> atoms;
  const auto lines = lines_of(report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != " Molecule of qvk run") continue;
    for (std::size_t j = i + 4; j < lines.size() && !lines[j].empty(); ++j) {
      std::istringstream in(lines[j]);
      std::string no, el, z, m;
      double x = 0, y = 0, zz = 0;
      in >> no >> el >> z >> m >> x >> y >> zz;
      atoms.push_back({x, y, zz});
    }
    break;
  }
  return atoms;
}

using QvkTurbomoleCoord = QvkDir;

TEST_F(QvkTurbomoleCoord, TheGroupHeldInControlIsTheStructure) {
  QVK_REQUIRE_NUMPY();
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "a stale coord beside the group" : "no coord file");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water"})"));
    // The group of coord goes into control, in place of its $coord line.
    std::string group;
    for (const auto& line : lines_of(slurp(dir_ / "coord")))
      if (line != "$end") group += line + "\n";
    group.pop_back();
    set_key(dir_ / "control", "$coord", group);
    fs::remove(dir_ / "coord");
    if (stale) {
      std::string text = "$coord\n";
      for (const auto& a : std::vector<std::vector<double>>{
               {0.0, 0.0, -0.1241349}, {0.0, 1.4314220, 0.9850753}, {0.0, -1.4314220, 0.9850753}}) {
        char line[100];
        std::snprintf(line, sizeof line, "%20.10f%20.10f%20.10f  %s\n", 1.2 * a[0], 1.2 * a[1], 1.2 * a[2],
                      a[1] == 0.0 ? "o" : "h");
        text += line;
      }
      write(dir_ / "coord", text + "$end\n");
    }
    const run_result r = run_qvk(dir_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto atoms = molecule_table(r.report);
    ASSERT_EQ(atoms.size(), 3u) << r.report;
    const double oh = std::hypot(atoms[1][0] - atoms[0][0], atoms[1][1] - atoms[0][1], atoms[1][2] - atoms[0][2]);
    EXPECT_NEAR(oh, 1.8109, 1e-4);  // sqrt(1.4314220^2 + (0.9850753 + 0.1241349)^2)
    expect_reference_eigvals(dir_, r.report);
    EXPECT_EQ(r.out.find("holds its own $coord group") != std::string::npos, stale) << r.out;
  }
}

}  // namespace
}  // namespace qvk::runtest
