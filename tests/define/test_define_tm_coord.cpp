// qvkdefine on a Turbomole control file that holds its own $coord group:
// the group is the structure (a stale coord beside it is not read), and for
// the single points the atoms go into coord, which control then names
// ("$coord    file=coord"): every slave writes its displaced structure
// there.  The user's control and a stale coord stay as control.bak and
// coord.bak.  Truth: water's O-H of 1.8109 bohr (the inputs' structure) and
// the mirror images of c2v after a re-orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "define_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;

// x, y, z [bohr] of the atom lines of a coord file, and the symbols.
struct coord_atoms {
  std::vector<std::string> symbols;
  std::vector<std::vector<double>> xyz;
};

coord_atoms read_coord(const fs::path& file) {
  coord_atoms a;
  for (const auto& line : lines_of(slurp(file))) {
    if (line.empty() || line[0] == '$') continue;
    std::istringstream in(line);
    double x = 0, y = 0, z = 0;
    std::string s;
    in >> x >> y >> z >> s;
    a.xyz.push_back({x, y, z});
    a.symbols.push_back(s);
  }
  return a;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

using DefineTurbomoleCoord = ModelDir;

TEST_F(DefineTurbomoleCoord, TheGroupHeldInControlGoesToCoordForTheSinglePoints) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool turned;
  } cases[] = {
      {"no coord file", {"--inline"}, false},
      {"a stale coord beside the group", {"--inline", "--stale", "1.2"}, false},
      {"turned by the point-group check", {"--inline", "--stale", "1.2", "--turn", "30"}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path d = dir_ / std::to_string(++n);
    ASSERT_TRUE(write_inputs(d, "tm", c.options));
    const std::string control = slurp(d / "control");
    const bool stale = fs::exists(d / "coord");
    const std::string old_coord = stale ? slurp(d / "coord") : "";

    const define_result r = run_define(d, empty_answers());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Note that a coordinate transformation was necessary") != std::string::npos, c.turned);

    const std::string now = slurp(d / "control");
    EXPECT_TRUE(has_line(now, "$coord    file=coord")) << now;
    EXPECT_EQ(count_of(now, "$coord"), 1) << now;
    EXPECT_EQ(count_of(now, "1.43142200000000"), 0) << "no atom line stays in control\n" << now;
    EXPECT_TRUE(has_line(slurp(d / "qvk_control"), "$symmetry c2v"));
    EXPECT_EQ(slurp(d / "control.bak"), control);
    if (stale) {
      EXPECT_EQ(slurp(d / "coord.bak"), old_coord);
    } else {
      EXPECT_FALSE(fs::exists(d / "coord.bak"));
    }

    // coord holds the group's water, O-H sqrt(1.4314220^2 + (0.9850753 + 0.1241349)^2).
    const coord_atoms a = read_coord(d / "coord");
    ASSERT_EQ(a.xyz.size(), 3u) << slurp(d / "coord");
    EXPECT_NEAR(distance(a.xyz[0], a.xyz[1]), 1.8109, 1e-4);
    EXPECT_NEAR(distance(a.xyz[0], a.xyz[2]), 1.8109, 1e-4);
    // In the frame of c2v: the molecular plane yz, the C2 axis z.
    for (const auto& x : a.xyz) EXPECT_NEAR(x[0], 0.0, 1e-6);
    EXPECT_NEAR(a.xyz[0][1], 0.0, 1e-6);
    EXPECT_NEAR(a.xyz[1][1], -a.xyz[2][1], 1e-6);
    EXPECT_NEAR(a.xyz[1][2], a.xyz[2][2], 1e-6);
  }
}

}  // namespace
