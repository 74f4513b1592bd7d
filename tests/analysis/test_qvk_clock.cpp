// The time used that closes qvk.out is measured on the monotonic clock: the
// wall clock set a day forward or an hour back in the middle of a run (by
// the gnuplot that draws its pictures, through libfaketime) leaves it the
// seconds the run took, framed by asterisk lines as long as itself.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/faketime.h"
#include "support/run_program.h"
#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

std::string qvk_path() { return std::string(QVK_BINARY_DIR) + "/qvk"; }

// A gnuplot that sets the wall clock to `offset_text` and runs the real one
// (the first on `path`).
void clock_setting_gnuplot(const fs::path& bin, const fs::path& offset, const std::string& offset_text,
                           const std::string& path) {
  fs::create_directories(bin);
  write(bin / "gnuplot", "#!/bin/sh\necho '" + offset_text + "' > '" + offset.string() + ".new'\nmv '" +
                             offset.string() + ".new' '" + offset.string() + "'\nPATH='" + path +
                             "' exec gnuplot \"$@\"\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
}

TEST_F(QvkDir, TimeUsedStaysTrueWhenTheWallClockIsSetMidRun) {
  QVK_REQUIRE_NUMPY();
  QVK_REQUIRE_FAKETIME();
  for (const char* offset_text : {"+1d", "-1h"}) {
    SCOPED_TRACE(offset_text);
    const fs::path d = dir_ / (offset_text[0] == '+' ? "forward" : "back");
    ASSERT_TRUE(make_fixture(d, R"({"molecule": "water"})"));
    const fs::path offset = d / "faketime.rc";
    write(offset, "+0\n");
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    clock_setting_gnuplot(d / "bin", offset, offset_text, path);
    auto env = test::faketime_env(offset);
    env.emplace_back("PATH", (d / "bin").string() + ":" + path);
    const test::run_output r = test::run_redirected({qvk_path()}, d, d, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(slurp(offset), std::string(offset_text) + "\n");  // the pictures were drawn: the clock was set
    const std::string report = slurp(d / "qvk.out");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("\n(\\*+)\n(\\*\\* time used in qvk: .*)\n(\\*+)\n")))
        << report;
    EXPECT_TRUE(std::regex_match(m[2].str(),
                                 std::regex("\\*\\* time used in qvk: ( ?\\d+ minutes )?[ \\d]\\d seconds \\*\\*")))
        << m[2];
    EXPECT_EQ(m[1].length(), m[2].length());
    EXPECT_EQ(m[3].length(), m[2].length());
  }
}

}  // namespace
}  // namespace qvk::runtest
