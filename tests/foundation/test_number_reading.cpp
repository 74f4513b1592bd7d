// Reading numbers: long but valid numbers (leading zeros, hundreds of
// thousands of digits, ties decided by the last digit) read as gfortran reads
// them, bit for bit, through fixed fields and through string2real; and the
// rules QVK's file readers add to Fortran's (a record that ends inside a
// numeric field, a value that is no finite number).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "support/fortran_oracle.h"

namespace {

using qvk::ftarget;

struct long_case {
  std::string text;  // one record, read whole as F<len>.0 (and by string2real when `plain`)
  bool plain;        // digits and at most one point: string2real reads it as gfortran does
};

std::string zeros(std::size_t n) { return std::string(n, '0'); }

std::vector<long_case> long_cases() {
  return {
      {"0.01", true},
      {"0.1", true},
      {"0.30000000000000004", true},
      {"123456789012345678901234567890", true},
      {"0." + zeros(5000) + "123456789", true},                  // 5000 leading zeros after the point
      {zeros(300000) + "1.5", true},                             // 300,000 leading zeros before it
      {"1." + zeros(300000) + "1", true},                        // 300,000 digits behind the point
      {"9007199254740993", true},                                // 2^53 + 1: a tie, to even (down)
      {"9007199254740993." + zeros(3000) + "1", true},           // the same tie broken by its last digit
      {"9007199254740993" + zeros(1200) + "1e-1200", false},     // beyond the 800 digits kept
      {"1" + zeros(308), true},                                  // 309 digits before the point: 1e308
      {"17976931348623157" + zeros(292), true},                  // the largest double
      {"4." + zeros(20) + "9e-344", false},                      // below the smallest subnormal
      {"2.4703282292062328e-324", false},                        // just above half the smallest subnormal
      {"0.1D+309", false},                                       // overflows
      {"1" + zeros(400), true},                                  // overflows
      {"-0." + zeros(100) + "25", true},
      {"1.0D-03", false},
      {"  -12.75e+2  ", false},
  };
}

TEST(NumberReading, LongNumbersAgreeWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  const auto cases = long_cases();
  std::vector<std::pair<std::string, std::string>> files;
  std::string src =
      "program oracle\n"
      "implicit none\n"
      "character(len=400000) :: line\n"
      "character(len=20) :: fmt\n"
      "integer :: ios, k, n\n"
      "real(8) :: x\n";
  src += "do k = 1, " + std::to_string(cases.size()) + "\n";
  src +=
      "  write(fmt, '(A,I0)') 'c', k\n"
      "  open(10, file=trim(fmt)//'.txt', status='old', action='read', recl=400000)\n"
      "  read(10, '(I7)') n\n"
      "  write(fmt, '(A,I0,A)') '(F', n, '.0)'\n"
      "  x = -999.0d0\n"
      "  read(10, fmt, iostat=ios) x\n"
      "  close(10)\n"
      "  write(*,'(A)') '@@'\n"
      "  write(*,'(I0)') ios\n"
      "  write(*,'(ES26.17E3)') x\n"
      "end do\n"
      "end program\n";
  for (std::size_t k = 0; k < cases.size(); ++k) {
    char head[16];
    std::snprintf(head, sizeof head, "%7zu\n", cases[k].text.size());
    files.emplace_back("c" + std::to_string(k + 1) + ".txt", head + cases[k].text + "\n");
  }
  const auto run = qvk::test::run_fortran(src, "", files);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  const auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size());

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string& text = cases[k].text;
    const std::string what = "case " + std::to_string(k + 1) + " (" + std::to_string(text.size()) + " characters, \"" +
                             text.substr(0, 30) + "\")";
    std::istringstream in(expected[k]);
    int ios = -1;
    std::string value;
    in >> ios >> value;
    ASSERT_EQ(ios, 0) << what;
    const double want = std::strtod(value.c_str(), nullptr);
    const std::string format = "(F" + std::to_string(text.size()) + ".0)";

    double got = -1.0;
    EXPECT_EQ(qvk::fread(format, text, {&got}), qvk::io_ok) << what;
    EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << what << ": " << got << " vs " << value;

    // QVK's readers refuse what is not finite, and read the rest the same.
    double strict = -1.0;
    const int st = qvk::fread(format, text, {&strict}, qvk::strict_rules);
    if (std::isfinite(want)) {
      EXPECT_EQ(st, qvk::io_ok) << what;
      EXPECT_EQ(strict, want) << what;
    } else {
      EXPECT_EQ(st, qvk::io_nonfinite) << what;
      EXPECT_EQ(strict, -1.0) << what << ": the target keeps its value";
    }
    if (cases[k].plain) {
      const double s = qvk::string2real(text);
      EXPECT_TRUE(s == want || (std::isinf(s) && std::isinf(want))) << what << ": string2real " << s;
    }
  }
}

// Texts that string2real reads by its own rule (the digits around the first
// point, non-digits of the fraction skipped), each with its exact value.
TEST(NumberReading, String2realIsExactAndLinear) {
  EXPECT_EQ(qvk::string2real("$cstep      0.01000000"), 0.01);
  EXPECT_EQ(qvk::string2real("0.1"), 0.1);                    // not 0 + 1 x 0.1 summed in steps
  EXPECT_EQ(qvk::string2real("1.0D-03"), 1.003);               // the exponent's digits join the fraction
  EXPECT_EQ(qvk::string2real("x-2.5"), -2.5);
  EXPECT_EQ(qvk::string2real("-0"), 0.0);
  EXPECT_FALSE(std::signbit(qvk::string2real("-0")));
  EXPECT_EQ(qvk::string2real("7" + zeros(300000) + ".5"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(qvk::string2real("0." + zeros(300000) + "1"), 0.0);
  EXPECT_EQ(qvk::string2real(zeros(300000) + "2.5"), 2.5);
}

struct strict_case {
  std::string format;
  std::vector<std::string> records;
  int nvalues;
  int status;          // under strict_rules
  std::size_t record;  // fault: record and target (from 0), first column (from 1)
  std::size_t target;
  int column;
};

TEST(NumberReading, StrictRulesRefuseCutFieldsAndNonFiniteValues) {
  const std::string v = "    0.1234567890D+01";  // one (4d20.10) field
  const std::vector<strict_case> cases = {
      // a block of 5 values: 4 on the first line, 1 on the last
      {"(4d20.10)", {v + v + v + v, v}, 5, qvk::io_ok, 0, 0, 0},
      // the last line cut inside its value: the exponent is gone
      {"(4d20.10)", {v + v + v + v, v.substr(0, 15)}, 5, qvk::io_short, 1, 4, 1},
      // a line in the middle with a value missing
      {"(4d20.10)", {v + v + v, v + v}, 6, qvk::io_short, 0, 3, 61},
      // trailing blanks lost: the last value ends in a digit, so nothing is missing
      {"(4d20.10)", {v + v}, 2, qvk::io_ok, 0, 0, 0},
      {"(4d20.10)", {v + "                 NaN"}, 2, qvk::io_nonfinite, 0, 1, 21},
      {"(4d20.10)", {v + "           -Infinity"}, 2, qvk::io_nonfinite, 0, 1, 21},
      {"(4d20.10)", {"   0.1000000000D+310"}, 1, qvk::io_nonfinite, 0, 0, 1},
      {"(4d20.10)", {v}, 2, qvk::io_short, 0, 1, 21},  // the line holds one value of four
      {"(d20.10)", {v}, 2, qvk::io_end, 1, 1, 0},       // the file ends before the second
      {"(7I5)", {"  400    1    1    0    9    2"}, 7, qvk::io_short, 0, 6, 31},
      {"(24I3)", {"  1  1  1  1  1  1  1"}, 7, qvk::io_ok, 0, 0, 0},
      {"(24I3)", {"  1  1  1  1  1  1  "}, 7, qvk::io_short, 0, 6, 19},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const strict_case& c = cases[k];
    std::vector<double> reals(static_cast<std::size_t>(c.nvalues), -7.0);
    std::vector<int> ints(static_cast<std::size_t>(c.nvalues), -7);
    std::vector<ftarget> targets;
    const bool integer = c.format.find('I') != std::string::npos;
    for (int j = 0; j < c.nvalues; ++j) {
      if (integer)
        targets.emplace_back(&ints[static_cast<std::size_t>(j)]);
      else
        targets.emplace_back(&reals[static_cast<std::size_t>(j)]);
    }
    std::vector<std::string_view> views(c.records.begin(), c.records.end());
    qvk::read_fault fault;
    std::size_t used = 0;
    const int st = qvk::fread(c.format, views, targets, &used, qvk::strict_rules, &fault);
    EXPECT_EQ(st, c.status) << "case " << k;
    if (st != qvk::io_ok) {
      EXPECT_EQ(fault.record, c.record) << "case " << k;
      EXPECT_EQ(fault.target, c.target) << "case " << k;
      EXPECT_EQ(fault.first_column, c.column) << "case " << k;
    }
    // Fortran's own rules pad the short records (the cases cut inside a field read as something).
    if (c.status == qvk::io_short) {
      std::vector<std::string> copy(c.records.begin(), c.records.end());
      EXPECT_EQ(qvk::fread(c.format, copy, targets), qvk::io_ok) << "case " << k;
    }
  }
  EXPECT_EQ(qvk::read_fault_text(qvk::io_short, {1, 4, 1, 20}), "value 5 (columns 1-20): the line ends inside it");

  // List-directed reads: only the finiteness applies.
  double x = 0.0, y = 0.0;
  qvk::read_fault fault;
  EXPECT_EQ(qvk::lread("1.5 nan", {&x, &y}, qvk::strict_rules, &fault), qvk::io_nonfinite);
  EXPECT_EQ(fault.target, 1u);
  EXPECT_EQ(qvk::lread("1.5 1d400", {&x, &y}, qvk::strict_rules), qvk::io_nonfinite);
  EXPECT_EQ(qvk::lread("1.5 -2", {&x, &y}, qvk::strict_rules), qvk::io_ok);
  EXPECT_EQ(y, -2.0);
  EXPECT_EQ(qvk::lread("1.5 inf", {&x, &y}), qvk::io_ok);  // Fortran's own rules take it
  EXPECT_TRUE(std::isinf(y));
}

}  // namespace

namespace {

// One record read under the layout rules: status, fault, and what Fortran's
// own rules (blank handling BN) make of the same record.
struct layout_case {
  const char* name;
  std::string format;
  std::string record;
  int nvalues;
  int status;          // under layout_rules
  std::size_t target;  // fault: the value (from 0; behind a record's fields: the values read)
  int first, last;     // its columns (from 1)
  bool behind;         // the characters behind the last field
  bool fortran_reads;  // Fortran's rules take the record as numbers
};

}  // namespace

// The layout rules (the restart file and its journal): a field is leading
// blanks and one number up to its last column, and nothing but blanks
// follows the last field of a record.  The records gfortran writes with
// (4d20.10), three-digit exponents included, read back exactly; a stray
// blank, an inserted digit (which shifts the fields behind it), overflow
// asterisks, a letter, a value moved to the left of its field, an empty
// field, a character behind the last field and a real without its decimal
// point (a point damaged into a digit) are refused with the value and
// columns, where Fortran's blank handling and implied decimals read most of
// them as other numbers.
TEST(NumberReading, LayoutRulesRefuseAFieldOutOfItsLayout) {
  QVK_REQUIRE_GFORTRAN();
  const std::vector<double> values = {0.95, 0.0123456789, 1.0e150, 17.0, -2.5e-120, -0.0123456789, 0.0};
  std::string src = "program oracle\nimplicit none\nreal(8) :: v(" + std::to_string(values.size()) + ")\n";
  for (std::size_t k = 0; k < values.size(); ++k)
    src += "v(" + std::to_string(k + 1) + ") = " + qvk::test::fortran_real(values[k]) + "\n";
  src += "write(*,'(4d20.10)') v\nend program\n";
  const auto run = qvk::test::run_fortran(src);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  std::vector<std::string> lines;
  for (std::size_t p = 0, nl; (nl = run.output.find('\n', p)) != std::string::npos; p = nl + 1)
    lines.push_back(run.output.substr(p, nl - p));
  ASSERT_EQ(lines.size(), 2u) << run.output;
  ASSERT_NE(lines[0].find("+151"), std::string::npos) << lines[0];  // the exponent without its letter

  // gfortran's records read back as their values (to the ten digits written).
  std::vector<double> got(values.size(), -7.0);
  std::vector<ftarget> targets;
  for (double& g : got) targets.emplace_back(&g);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  std::size_t used = 0;
  ASSERT_EQ(qvk::fread("(4d20.10)", views, targets, &used, qvk::layout_rules), qvk::io_ok);
  EXPECT_EQ(used, 2u);
  for (std::size_t k = 0; k < values.size(); ++k)
    EXPECT_NEAR(got[k], values[k], std::abs(values[k]) * 1e-10) << "value " << k + 1;

  ASSERT_NE(lines[1].find("-119"), std::string::npos) << lines[1];
  const std::string line = lines[0];  // "    0.9500000000D+00    0.1234567890D-01    0.1000000000+151 ..."
  auto edited = [&](std::size_t at, std::size_t n, const std::string& by) {
    std::string t = line;
    return t.replace(at, n, by);
  };
  ASSERT_EQ(line.substr(20, 20), "    0.1234567890D-01");
  const std::vector<layout_case> cases = {
      {"a right-aligned value typed by hand", "(4d20.10)", std::string(15, ' ') + "1.5D0" + lines[1].substr(20, 20), 2,
       qvk::io_ok, 0, 0, 0, false, true},
      {"trailing blanks behind the last field", "(4d20.10)", line + "   ", 4, qvk::io_ok, 0, 0, 0, false, true},
      {"a digit inserted into value 1", "(4d20.10)", edited(8, 0, "4"), 4, qvk::io_layout, 1, 21, 40, false, true},
      {"a blank inside value 2", "(4d20.10)", edited(30, 1, " "), 4, qvk::io_layout, 1, 21, 40, false, true},
      {"a letter inside value 1", "(4d20.10)", edited(10, 1, "x"), 4, qvk::io_error, 0, 1, 20, false, false},
      {"overflow asterisks", "(4d20.10)", edited(20, 20, std::string(20, '*')), 4, qvk::io_layout, 1, 21, 40, false,
       false},
      {"value 1 moved to the left of its field", "(4d20.10)", edited(0, 20, "0.9500000000D+00    "), 4,
       qvk::io_layout, 0, 1, 20, false, true},
      {"NaN: named as no finite number", "(4d20.10)", edited(20, 20, std::string(17, ' ') + "NaN"), 4,
       qvk::io_nonfinite, 1, 21, 40, false, false},
      {"an empty field", "(4d20.10)", edited(20, 20, std::string(20, ' ')), 4, qvk::io_layout, 1, 21, 40, false,
       true},
      {"a sign alone", "(4d20.10)", edited(20, 20, std::string(19, ' ') + "-"), 4, qvk::io_layout, 1, 21, 40, false,
       true},
      {"an exponent without a number", "(4d20.10)", edited(20, 20, std::string(16, ' ') + "D+00"), 4,
       qvk::io_layout, 1, 21, 40, false, true},
      // Fortran's implied decimals read these as other numbers (below).
      {"the point of value 2 damaged into a digit", "(4d20.10)", edited(25, 1, "7"), 4, qvk::io_no_point, 1, 21, 40,
       false, true},
      {"value 2 written without a point", "(4d20.10)", edited(20, 20, std::string(17, ' ') + "1D0"), 4,
       qvk::io_no_point, 1, 21, 40, false, true},
      {"a character behind the fourth field", "(4d20.10)", line + "1", 4, qvk::io_layout, 4, 81, 81, true, true},
      {"a character behind the last value of a block", "(4d20.10)", line.substr(0, 40) + " 7", 2, qvk::io_layout, 2,
       42, 42, true, true},
      {"step flags", "(24I3)", "  1  1 -1  0", 4, qvk::io_ok, 0, 0, 0, false, true},
      {"a flag moved to the left of its field", "(24I3)", "  1 1   1  0", 4, qvk::io_layout, 1, 4, 6, false, true},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> r(static_cast<std::size_t>(c.nvalues), -7.0);
    std::vector<int> n(static_cast<std::size_t>(c.nvalues), -7);
    std::vector<ftarget> t;
    for (int j = 0; j < c.nvalues; ++j) {
      if (c.format == "(24I3)")
        t.emplace_back(&n[static_cast<std::size_t>(j)]);
      else
        t.emplace_back(&r[static_cast<std::size_t>(j)]);
    }
    const std::string_view rec[] = {c.record};
    qvk::read_fault fault;
    EXPECT_EQ(qvk::fread(c.format, rec, t, nullptr, qvk::layout_rules, &fault), c.status) << c.record;
    if (c.status != qvk::io_ok) {
      EXPECT_EQ(fault.record, 0u);
      EXPECT_EQ(fault.target, c.target);
      EXPECT_EQ(fault.first_column, c.first);
      EXPECT_EQ(fault.last_column, c.last);
      EXPECT_EQ(fault.behind, c.behind);
    }
    EXPECT_EQ(qvk::fread(c.format, rec, t, nullptr, qvk::strict_rules) == qvk::io_ok, c.fortran_reads) << c.record;
  }
  // What blank handling makes of the inserted digit: every field another number.
  double f[4] = {};
  const std::string shifted = edited(8, 0, "4");
  ASSERT_EQ(qvk::fread("(4d20.10)", shifted, {&f[0], &f[1], &f[2], &f[3]}, qvk::strict_rules), qvk::io_ok);
  EXPECT_DOUBLE_EQ(f[0], 0.954);
  EXPECT_DOUBLE_EQ(f[1], 0.123456789);  // 0.0123456789 in the file
  EXPECT_DOUBLE_EQ(f[2], 1.01e16);      // 1e150
  EXPECT_DOUBLE_EQ(f[3], 10.17);        // 17

  // And what implied decimals make of a field without its point: 0.0123456789
  // with its point turned into a 7 is 0.7123456789, "1D0" under D20.10 is 1e-10.
  ASSERT_EQ(qvk::fread("(4d20.10)", edited(25, 1, "7"), {&f[0], &f[1], &f[2], &f[3]}, qvk::strict_rules), qvk::io_ok);
  EXPECT_DOUBLE_EQ(f[1], 0.7123456789);
  ASSERT_EQ(qvk::fread("(4d20.10)", edited(20, 20, std::string(17, ' ') + "1D0"), {&f[0], &f[1], &f[2], &f[3]},
                       qvk::strict_rules),
            qvk::io_ok);
  EXPECT_DOUBLE_EQ(f[1], 1e-10);

  EXPECT_EQ(qvk::read_fault_text(qvk::io_layout, {0, 1, 21, 40, false}),
            "value 2 (columns 21-40): not one number in the layout of its field");
  EXPECT_EQ(qvk::read_fault_text(qvk::io_layout, {0, 4, 81, 81, true}),
            "columns 81-81, behind value 4: the line holds more than its fields");
  EXPECT_EQ(qvk::read_fault_text(qvk::io_no_point, {0, 1, 21, 40, false}),
            "value 2 (columns 21-40): a number without its decimal point");
}
