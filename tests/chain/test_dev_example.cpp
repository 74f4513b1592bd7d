// `scripts/dev.sh example` builds what the example runs, the three
// programs, and no test program: the script is run with a cmake on PATH
// that only notes how it was called (and a dpkg-query that finds every
// package installed), in a build folder of the test's own; the example
// itself then stops at once (no qvkdefine was built), which is not looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::lines_of;
using qvk::test::slurp;
using qvk::test::write;

class DevExample : public qvk::test::TempDirTest {};

TEST_F(DevExample, BuildsOnlyTheThreePrograms) {
  const fs::path bin = dir_ / "bin", build = dir_ / "build", calls = dir_ / "cmake.calls";
  fs::create_directories(bin);
  fs::create_directories(dir_ / "io");
  write(bin / "cmake", "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n");
  write(bin / "dpkg-query", "#!/bin/sh\necho 'install ok installed'\n");
  for (const char* f : {"cmake", "dpkg-query"}) fs::permissions(bin / f, fs::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  qvk::test::run_redirected({"/bin/bash", std::string(QVK_SOURCE_DIR) + "/scripts/dev.sh", "example"}, dir_,
                            dir_ / "io", "", {{"PATH", bin.string() + ":" + path}, {"QVK_BUILD_DIR", build.string()}});
  std::vector<std::string> builds;
  for (const auto& line : lines_of(slurp(calls)))
    if (line.rfind("--build ", 0) == 0) builds.push_back(line);
  ASSERT_EQ(builds.size(), 1u) << slurp(calls);
  const std::string& b = builds[0];
  EXPECT_EQ(b.rfind("--build " + build.string() + " ", 0), 0u) << b;
  const std::string target = " --target ";
  const auto at = b.find(target);
  ASSERT_NE(at, std::string::npos) << b;
  // The three programs, each once, and nothing else.
  std::vector<std::string> named;
  for (std::size_t p = at + target.size(); p < b.size();) {
    const std::size_t e = std::min(b.find(' ', p), b.size());
    named.push_back(b.substr(p, e - p));
    p = e + 1;
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"qvk", "qvkdc", "qvkdefine"})) << b;
}

}  // namespace
