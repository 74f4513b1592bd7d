// Text and number conversion: the scanners that take numbers and words out
// of key lines.  Expected values are worked out by hand from the scanning
// rules (the last digit run, the first decimal point, the column rules).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_tools.h"
#include "foundation/upper.h"

namespace {

class cout_capture {
 public:
  cout_capture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~cout_capture() { std::cout.rdbuf(old_); }
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

TEST(TextLengths, CleanLlenSlenCase) {
  std::string t = "ab c";
  qvk::clean(t);
  EXPECT_EQ(t, "    ");

  struct { const char* text; int llen, slen; } cases[] = {
      {"", 1, 0},          {"   ", 1, 0},      {"ab  ", 2, 2},  {" a", 2, 0},
      {"abc", 3, 3},       {"ab cd ", 5, 2},   {"a\tb", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::llen(c.text), c.llen) << "'" << c.text << "'";
    EXPECT_EQ(qvk::slen(c.text), c.slen) << "'" << c.text << "'";
  }

  std::string u = "ab-Cd 9z_\xe4";
  qvk::upper(u);
  EXPECT_EQ(u, "AB-CD 9Z_\xe4");
  qvk::lower(u);
  EXPECT_EQ(u, "ab-cd 9z_\xe4");
}

TEST(TextNumbers, Chr) {
  struct { int k; const char* s; } cases[] = {
      {7, "  7"}, {40, " 40"}, {305, "305"}, {0, "   "}, {100, "100"}, {999, "999"}, {10, " 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvk::chr(c.k), c.s) << c.k;
}

TEST(TextNumbers, String2Integer) {
  struct { const char* text; int value; } cases[] = {
      {"$numderiv 3", 3},  {"42", 42},    {"abc", 0},          {"", 0},       {"-7", -7},
      {"7", 7},            {"1.5", 5},    {"x-3", -3},         {"12ab", 12},  {"+5", 5},
      {"a-12   ", -12},    {"7-", 7},     {"1-2", -2},         {"--4", -4},   {"$x 1 2 30", 30},
      {"0", 0},            {"-0", 0},     {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},  {"x-99999999999", INT_MIN},  {"000000000000000012", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(qvk::string2integer(c.text), c.value) << "'" << c.text << "'";
}

TEST(TextNumbers, String2Real) {
  struct { const char* text; double value; } cases[] = {
      {"-0.5", -0.5},     {"12", 12.0},        {".5", 0.5},      {"3.0D+02", 3.002},  {"abc", 0.0},
      {"", 0.0},          {"   ", 0.0},        {"1.0D-03", 1.003}, {"1.5e-3", 1.53},  {"-.5", -0.5},
      {"12   ", 12.0},    {"5a", 0.0},         {"-12.25", -12.25}, {"x 12.25 y", 12.25},
      {"1.2 3.4", 1.234}, {"ab.", 0.0},        {"$energy -76.5", -76.5}, {"x.5", 0.5},
      {"7-", 0.0},        {"1-2", -2.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(qvk::string2real(c.text), c.value) << "'" << c.text << "'";
}

// whole_real: fixed point and the four exponent letters read as the numbers
// they are (values worked out by hand); anything else is no number.
TEST(TextNumbers, WholeReal) {
  struct { const char* text; double value; } numbers[] = {
      {"9.8e-1", 0.98},   {"2.9815e2", 298.15}, {"2e1", 20.0},        {"1.01325e5", 101325.0},
      {"1.5D+01", 15.0},  {" 1.0d-03 ", 0.001}, {"3E2", 300.0},       {"-.5", -0.5},
      {"\t298.15\t", 298.15}, {"+7.", 7.0},       {"0.01000000", 0.01}, {"-76.0234567890", -76.0234567890},
  };
  for (const auto& c : numbers) {
    double v = -1.0;
    EXPECT_TRUE(qvk::whole_real(c.text, v)) << "'" << c.text << "'";
    EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
  }
  double big = 0.0;
  EXPECT_TRUE(qvk::whole_real("1D+999", big));
  EXPECT_TRUE(std::isinf(big));  // for the caller's finiteness check
  for (const char* bad : {"abc", "", "   ", "298.15x", "x298.15", "1.2 3.4", "1e", "1e+", ".", "-", "1.5D+01.",
                          "NaN", "Inf", "1,5", "= 2", "2e1e1", "1.0Q2", "0x10"}) {
    double v = 42.0;
    EXPECT_FALSE(qvk::whole_real(bad, v)) << "'" << bad << "'";
    EXPECT_EQ(v, 42.0) << "'" << bad << "'";
  }
}

TEST(TextNumbers, Intgr) {
  struct { std::string text; int n, value, count; } cases[] = {
      {"   15-20", 20, 15, 2},
      {"  0003 ", 30, 3, 4},
      {"abc", 20, 0, 0},
      {"7", 30, 7, 1},  // the end of the text ends the run
      // Digits up to column n: the run is taken to end at column 20.
      {std::string(18, ' ') + "12345", 20, 12, 2},
      // Digits past column 20 are not part of the number.
      {std::string(18, ' ') + "12345 ", 30, 12, 5},
      // Only the first n columns are looked at.
      {"   42", 3, 0, -1},
      {std::string(11, ' ') + "123456789", 20, 123456789, 9},
  };
  for (const auto& c : cases) {
    int count = -1;
    EXPECT_EQ(qvk::intgr(c.text, count, c.n), c.value) << "'" << c.text << "' n=" << c.n;
    EXPECT_EQ(count, c.count) << "'" << c.text << "' n=" << c.n;
  }
  int count = 9;
  EXPECT_EQ(qvk::intgr("          ", count, 20), 0);
  EXPECT_EQ(count, 9);  // unchanged when there is no non-blank
}

TEST(TextNumbers, Getint) {
  struct { const char* text; int column, value; } cases[] = {
      {"ab12_x", 3, 12},   {"x-12", 2, -12},   {"+5", 1, 5},    {"abc", 1, 0},    {"12", 5, 0},
      {"123456", 1, 123456}, {"c3v", 2, 3},    {"s6 x", 2, 6},  {"-000012", 2, 12},
  };
  for (const auto& c : cases) {
    cout_capture cap;
    EXPECT_EQ(qvk::getint(c.text, c.column), c.value) << "'" << c.text << "' at " << c.column;
    EXPECT_EQ(cap.str(), "") << "'" << c.text << "' at " << c.column;
  }

  // A run that does not read as an integer: two lines, the result 0.
  for (const char* run : {"2-", "1+2", "+-3", "-+"}) {
    cout_capture cap;
    EXPECT_EQ(qvk::getint(std::string("x") + run + "y", 2), 0) << run;
    EXPECT_EQ(cap.str(), std::string(" error reading ") + run + " in function getint!\n function returns 0 (zero)!\n");
  }
}

// A sign alone is no integer either (gfortran: iostat 5010 for "-" read as I1).
TEST(TextNumbers, GetintLoneSign) {
  for (const char* run : {"-", "+"}) {
    cout_capture cap;
    EXPECT_EQ(qvk::getint(std::string("x") + run + "y", 2), 0) << run;
    EXPECT_EQ(cap.str(), std::string(" error reading ") + run + " in function getint!\n function returns 0 (zero)!\n");
  }
}

TEST(TextNumbersDeathTest, GetintRunOfSeven) {
  EXPECT_EXIT(qvk::getint("x1234567", 2), ::testing::ExitedWithCode(1), "error in getint");
  EXPECT_EXIT(qvk::getint("+-+-+-+", 1), ::testing::ExitedWithCode(1), "error in getint");
}

TEST(TextWords, Split) {
  using v = std::vector<std::string>;
  struct { const char* line; int n; std::size_t width; v items; } cases[] = {
      {"one two three", 2, 255, {"one", "two three"}},
      {"one", 3, 255, {"one", "", ""}},
      {"  a   b  c  ", 3, 255, {"a", "b", "c"}},
      {"  x y  ", 1, 255, {"x y"}},
      {"a\tb c", 2, 255, {"a\tb", "c"}},  // a tab is no separator
      {"abcdef ghijkl mn", 2, 3, {"abc", "ghi"}},
      {"a bc  de", 2, 3, {"a", "bc"}},  // the cut rest loses its trailing blanks
      {"", 2, 255, {"", ""}},
      {"   ", 2, 255, {"", ""}},
      {"p q r s", 3, 255, {"p", "q", "r s"}},
      {"p q", 0, 255, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(qvk::split(c.line, c.n, c.width), c.items) << "'" << c.line << "'";
}

}  // namespace
