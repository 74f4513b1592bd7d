// Key-line readers on small files in a private temporary directory, and the
// laser-frequency list.  Lines longer than the 132/255 columns of the layouts
// are read whole; a missing file is never created by a reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/qvk_tools.h"

namespace fs = std::filesystem;

namespace {

class KeyReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qvk_keys_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `text` as it stands and returns the file's path.
  std::string file(const std::string& name, const std::string& text) {
    const auto p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  std::string missing(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(KeyReaders, Rkeywd) {
  const std::string dft = file("control",
                               "$title\n"
                               "$dft" + std::string(140, ' ') + "functional b-p\n"
                               "$end\n");
  EXPECT_TRUE(qvk::rkeywd(dft, "$dft"));
  EXPECT_TRUE(qvk::rkeywd(dft + "   ", "$dft   "));  // trailing blanks of name and key do not count
  EXPECT_TRUE(qvk::rkeywd(dft, "b-p"));             // past column 132: lines are read whole
  EXPECT_FALSE(qvk::rkeywd(dft, "$usedaltoninput"));
  EXPECT_FALSE(qvk::rkeywd(dft, "$DFT"));  // case matters

  EXPECT_FALSE(qvk::rkeywd(file("empty", ""), "$dft"));
  EXPECT_TRUE(qvk::rkeywd(file("last", "x\n$usedaltoninput"), "$usedaltoninput"));  // no final newline

  const std::string gone = missing("nothing");
  EXPECT_FALSE(qvk::rkeywd(gone, "$dft"));
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(KeyReaders, Rkeystr) {
  const std::string dc = file("DCINPUT",
                              "NSLAVES 4\n"
                              "CHOOSENOPT -n 4 -q fast\n"
                              "CHOOSENOPT -second\n");
  // The first line with the key; the value from column 12 on.
  EXPECT_EQ(qvk::rkeystr(dc, "CHOOSENOPT", "default"), "-n 4 -q fast");
  // Name and key are used up to their first blank.
  EXPECT_EQ(qvk::rkeystr(dc + " junk", "CHOOSENOPT anything", "default"), "-n 4 -q fast");
  // Cut to the width given; trailing blanks of the cut value go.
  EXPECT_EQ(qvk::rkeystr(dc, "CHOOSENOPT", "default", 5), "-n 4");
  // No such key, an empty file, a missing file: the default up to its first blank.
  EXPECT_EQ(qvk::rkeystr(dc, "NODES", "def ault"), "def");
  EXPECT_EQ(qvk::rkeystr(file("empty", ""), "CHOOSENOPT", "def ault"), "def");
  const std::string gone = missing("DCINPUT.none");
  EXPECT_EQ(qvk::rkeystr(gone, "CHOOSENOPT", "def ault"), "def");
  EXPECT_FALSE(fs::exists(gone));

  // A key in the middle of a line: the value still starts at column k + 2.
  EXPECT_EQ(qvk::rkeystr(file("middle", "xx CHOOSENOPT abc\n"), "CHOOSENOPT", "d"), "PT abc");
  // A key line with nothing behind the key gives an empty value.
  EXPECT_EQ(qvk::rkeystr(file("bare", "CHOOSENOPT\n"), "CHOOSENOPT", "d"), "");

  // A long line is read whole: 300 characters of value, cut to 255.
  std::string value;
  for (int i = 0; i < 30; ++i) value += "abcdefghi" + std::to_string(i % 10);
  const std::string long_line = file("long", "CHOOSENOPT " + value + "\n");
  EXPECT_EQ(qvk::rkeystr(long_line, "CHOOSENOPT", "d"), value.substr(0, 255));
  EXPECT_EQ(qvk::rkeystr(long_line, "CHOOSENOPT", "d", 400), value);
}

TEST_F(KeyReaders, Rkeyint) {
  const std::string ctrl = file("qvk_control",
                                "$numderiv 2\n"
                                "$disptype abc\n"
                                "$disptype 3 trailing words\n"
                                "$disptype 4\n");
  // A key line without an integer is passed over.
  EXPECT_EQ(qvk::rkeyint(ctrl, "$disptype", -5), 3);
  EXPECT_EQ(qvk::rkeyint(ctrl + "  ", "$numderiv  ", -5), 2);
  EXPECT_EQ(qvk::rkeyint(ctrl, "$nokey", -5), -5);
  EXPECT_EQ(qvk::rkeyint(file("bad", "$disptype abc\n$disptype 2.5\n$disptype\n"), "$disptype", 7), 7);

  // The value is read from column k + 1, wherever the key stands.
  EXPECT_EQ(qvk::rkeyint(file("middle", "x $disptype 4\n"), "$disptype", 9), 9);
  // Free format: several blanks before the value; a comma first is a null value.
  EXPECT_EQ(qvk::rkeyint(file("blanks", "$disptype    -6\n"), "$disptype", 9), -6);
  EXPECT_EQ(qvk::rkeyint(file("comma", "$disptype, -6\n"), "$disptype", 9), 9);
  // Past column 132.
  EXPECT_EQ(qvk::rkeyint(file("long", "$disptype" + std::string(140, ' ') + "8\n"), "$disptype", 9), 8);

  const std::string gone = missing("qvk_control.none");
  EXPECT_EQ(qvk::rkeyint(gone, "$disptype", 11), 11);
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(KeyReaders, UnreadableFileKeepsTheDefault) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string locked = file("locked", "CHOOSENOPT -x\n$disptype 2\n");
  fs::permissions(locked, fs::perms::none);
  EXPECT_FALSE(qvk::rkeywd(locked, "$disptype"));
  EXPECT_EQ(qvk::rkeystr(locked, "CHOOSENOPT", "d"), "d");
  EXPECT_EQ(qvk::rkeyint(locked, "$disptype", 5), 5);
}

TEST_F(KeyReaders, DirectoryKeepsTheDefault) {
  const std::string d = (dir_ / "sub").string();
  fs::create_directory(d);
  EXPECT_FALSE(qvk::rkeywd(d, "$dft"));
  EXPECT_EQ(qvk::rkeystr(d, "CHOOSENOPT", "d"), "d");
  EXPECT_EQ(qvk::rkeyint(d, "$disptype", 5), 5);
}

// A named pipe nobody writes (DCINPUT, control): the default at once, never
// a wait in the open for a writer.  In a child that an alarm ends, so that a
// wait fails the test instead of holding it.
TEST_F(KeyReaders, NamedPipeKeepsTheDefaultAtOnce) {
  const std::string p = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        ::alarm(10);
        const bool ok = !qvk::rkeywd(p, "$dft") && qvk::rkeystr(p, "CHOOSENOPT", "d") == "d" &&
                        qvk::rkeyint(p, "$disptype", 5) == 5;
        std::_Exit(ok ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Getdfreq, Lists) {
  using v = std::vector<double>;
  struct { const char* text; v freq; } cases[] = {
      {"0.1 0.2", {0.1, 0.2}},
      {"0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
      {"-1 0.3 0.2", {0.3, 0.2}},
      {"0.0 0.0773", {0.0, 0.0773}},  // zero stays
      {"1.0d-2,2*0.5", {0.01, 0.5, 0.5}},
      {"0.5 / 0.7", {0.5}},
      {" 3e-1 ,, 0.4", {0.3, 0.4}},  // a null value stays unread and is dropped
  };
  for (const auto& c : cases) {
    std::ostringstream cout_text;
    auto* old = std::cout.rdbuf(cout_text.rdbuf());
    const v got = qvk::getdfreq(c.text);
    std::cout.rdbuf(old);
    EXPECT_EQ(got, c.freq) << "'" << c.text << "'";
    EXPECT_EQ(cout_text.str(), "") << "'" << c.text << "'";
  }
}

TEST(Getdfreq, FailuresGiveZeroAfterTheMessage) {
  const std::string box =
      "\n"
      " *******************************************\n"
      " *** ERROR!!! in module getdfreq         *** \n"
      " *** Could not properly read frequencies *** \n"
      " *** Setting default value (0.0d0)       *** \n"
      " *******************************************\n"
      "\n";
  // NaN and Infinity are no frequencies either (NaN would pass the test for negatives).
  for (const char* text : {"", "   ", "abc", "0.1 abc", "-0.5 -2", "0.1 nan", "Infinity", "0.1 1d999"}) {
    std::ostringstream cout_text;
    auto* old = std::cout.rdbuf(cout_text.rdbuf());
    const auto got = qvk::getdfreq(text);
    std::cout.rdbuf(old);
    EXPECT_EQ(got, std::vector<double>{0.0}) << "'" << text << "'";
    EXPECT_EQ(cout_text.str(), box) << "'" << text << "'";
  }
}

}  // namespace
