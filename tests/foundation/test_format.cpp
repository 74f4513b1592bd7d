// Fixed layouts against gfortran: every table below is printed (or read) by
// qvk_format and by one Fortran program compiled here, and the two must
// agree byte for byte (reads: value for value, bit for bit).  The fast
// conversions of common fields are held to the general conversion (output)
// and to glibc's strtod (input) over random fields.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/qvk_format.h"
#include "support/fortran_oracle.h"

namespace {

using qvk::fitem;
using qvk::ftarget;
using qvk::test::fortran_real;
using qvk::test::fortran_string;

const double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

std::string fortran_item(const fitem& it) {
  switch (it.k) {
    case fitem::kind::integer:
      if (it.i == INT_MIN) return "(-2147483647-1)";
      if (it.i < INT_MIN || it.i > INT_MAX) return "(" + std::to_string(it.i) + "_8)";
      return it.i < 0 ? "(" + std::to_string(it.i) + ")" : std::to_string(it.i);
    // QVK writes a negative zero without its sign where gfortran keeps it
    // (FormatOutput.NegativeZeroHasNoSign): the oracle gets a plain zero.
    case fitem::kind::real: return fortran_real(it.r == 0.0 ? 0.0 : it.r);
    case fitem::kind::text: return fortran_string(it.s);
    case fitem::kind::logical: return it.l ? ".true." : ".false.";
  }
  return {};
}

std::string fortran_list(const std::vector<fitem>& items) {
  std::string s;
  for (const fitem& it : items) s += ", " + fortran_item(it);
  return s;
}

std::string parenthesized(const std::string& f) {
  size_t a = f.find_first_not_of(' ');
  return a != std::string::npos && f[a] == '(' ? f : "(" + f + ")";
}

const char* program_head =
    "program oracle\n"
    "use, intrinsic :: ieee_arithmetic\n"
    "implicit none\n";

// ---------------------------------------------------------------------------
// Formatted output
// ---------------------------------------------------------------------------

struct out_case {
  std::string format;
  std::vector<fitem> items;
};

const std::vector<out_case>& output_cases() {
  static const std::vector<out_case> cases = {
      // integers: width, minimum digits, overflow, I0
      {"(I5)", {42}},
      {"(I5)", {-42}},
      {"(I3)", {1000}},
      {"(I3)", {-99}},
      {"(I3)", {-100}},
      {"(I5.3,'|',I3.0,'|',I4.0,'|',I0,'|',I0)", {-7, 0, 5, -123, 0}},
      {"(I12,I12)", {INT_MAX, INT_MIN}},
      {"(i4)", {7}},
      {"(SP,I5,SS,I5)", {7, 7}},
      {"(SP,F6.2,E11.3,G10.3,F5.2,ES10.2,SS,F6.2,S,F6.2)", {1.5, 2.5, 3.5, 0.0, 0.25, 1.5, 1.5}},
      {"(SP,F9.1,F4.1,F4.0)", {inf, inf, 0.4}},
      // F: rounding of exact halves (round half to even on the binary value)
      {"(F5.2)", {0.125}},
      {"(F5.2)", {0.375}},
      {"(F5.2)", {0.135}},
      {"(F3.0)", {2.5}},
      {"(F3.0)", {3.5}},
      {"(F2.0)", {0.5}},
      {"(F2.0)", {1.5}},
      {"(F8.2)", {3.14159}},
      {"(F8.2)", {-1234.565}},
      {"(F8.2)", {123456.0}},
      {"(F8.2)", {12345.0}},
      {"(F8.2)", {-12345.0}},
      {"(F10.5 )", {2.0 / 3.0}},
      {"(F5.2,'|',F5.2,'|',F4.1,'|',F5.2,'|')", {-0.0, -0.001, -0.04, 0.0}},
      {"(F3.2,'|',F4.2,'|',F3.2,'|',F4.2,'|')", {0.5, -0.5, -0.5, 0.999}},
      {"(F0.3,'|',F0.3,'|',F0.0,'|',F0.2,'|')", {-0.5, 12.25, 7.0, 0.0}},
      {"(F25.10)", {1e15}},
      {"(F8.2)", {1e300}},
      {"(F12.3)", {1e-300}},
      {"(F6.1,F6.1,F6.1)", {inf, -inf, qnan}},
      {"(F9.1,F10.1,F3.1,F4.1)", {inf, -inf, inf, -inf}},
      // E and D
      {"(E10.3)", {-0.0}},
      {"(E9.4,'|',E10.4)", {12.345, 12.345}},
      {"(E12.4)", {1.2345e100}},
      {"(E12.4)", {1.2345e-100}},
      {"(E12.4E3,'|',E9.2E1)", {1.2345e-100, 5e9}},
      {"(E9.2E1)", {5e10}},
      {"(E8.2)", {1e300}},
      {"(E7.2)", {-1.0}},
      {"(E25.17)", {0.1}},
      {"(e25.17)", {-1.0 / 3.0}},
      {"(E25.17)", {6.02214076e23}},
      {"(E12.5)", {0.0}},
      {"(E10.3)", {0.99951}},
      {"(D20.10)", {1.0 / 3.0}},
      {"(D20.10)", {-2.5e-12}},
      {"(D12.5)", {1e-200}},
      {"(4D20.10)", {1.0, -2.0, 3.5, 4.25e10, -5e-5, 6.0, 7.125, 8e100, 9.75}},
      // scale factors: kP stays in force for later F and E descriptors
      {"(1PE12.4,'|',F8.2,'|')", {1.2345, 1.5}},
      {"(-1PE12.4,'|',F8.2,'|')", {1.2345, 1.5}},
      {"(2PE12.4,'|',0PE12.4)", {1.2345, 1.2345}},
      {"(1P,3E14.5)", {0.001, -123.456, 1e-10}},
      {"(1P,D15.6)", {299792.458}},
      {"(1P,G12.4,G12.4)", {0.05, 5.0}},
      // ES and EN
      {"(ES12.4,'|',ES10.2E3,'|',ES9.2)", {12345.6, 0.001, -9.999}},
      {"(EN12.4,'|',EN12.4,'|',EN12.3)", {12345.6, 0.000999999, -999.9999}},
      // G over its range changes
      {"(G9.2)", {0.01, 0.1, 0.95, 1.0, 9.99, 99.5, 1000.0, 1e10}},
      {"(G9.2)", {0.0, 0.949, 0.0995, 0.09949, 9.94, 99.4, -0.5, -0.0}},
      {"(G12.4,'|',G10.3E3,'|',G12.5,'|')", {123456789.0, 1.5, -0.0}},
      {"(G15.6)", {1e-5, 0.5, 123456.0, 999999.5, 1e6}},
      {"(G5.1)", {1.0}},
      {"(G3.1)", {1.0}},
      {"(G10.3)", {17, true, "ab"}},
      {"(G0,'|',G0,'|',G0,'|',G0,'|',G0,'|')", {1.0, -0.1, 1e20, 1e-5, 0.0}},
      {"(G0,'|',G0,'|',G0,'|')", {42, true, "abc"}},
      {"(G0.3,'|',G0.3,'|',G0.3,'|',G0.3,'|')", {1.0, -0.1, 1e20, 1e-5}},
      {"(E0.3,'|',ES0.3,'|',D0.3,'|',E0.3)", {1.5, -1.5e3, 2e-100, -0.0}},
      {"(F0.0,'|',F0.1,'|',F0.2,'|')", {0.4, 0.04, -0.004}},
      {"(1PE12.4E4,'|',0PE12.4E1,'|')", {1.5e-10, 1.5e9}},
      {"(E0.3,'|',ES0.3,'|',EN0.3,'|',E0.3E2,'|',E0.1,'|',1PE0.3,'|',E0.3,'|',E10.3,'|',EN10.2,'|',ES10.2)",
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1e-300, 0.0, 0.0, 0.0}},
      {"(3(I2,:,','))", {1, 2, 3}},
      // texts, logicals, positioning
      {"(A)", {"abc"}},
      {"(A2,'|',A5,'|',a3,'|')", {"abcdef", "ab", "xyz"}},
      {"(A,A)", {"", "x"}},
      {"(L3,L1,'|',L2)", {true, false, true}},
      {"(I3,'|',5X)", {7}},
      {"(A,T10)", {"abc"}},
      {"(A,T10,A,TL5,A)", {"abc", "def", "X"}},
      {"(A,TR3,A,T2,A)", {"abcd", "def", "Z"}},
      {"(5X,A)", {"abc"}},
      {"(3X,'lit',X,\"dq\"\"x\",'it''s')", {}},
      // records, groups, reversion, the end of the list
      {"(A)", {}},
      {"(I3)", {}},
      {"('abc',I3,'def')", {}},
      {"(I3/)", {1}},
      {"(I3//I3)", {1, 2}},
      {"(2/,I3)", {1}},
      {"(I3,' x ',I3)", {1}},
      {"(I3,:,' x ',I3)", {1}},
      {"(3I3)", {1, 2}},
      {"(2I3)", {1, 2, 3, 4, 5}},
      {"(2(I3,'a'),'b')", {1, 2, 3, 4, 5}},
      {"(I3,2(I3,'a'),'b')", {1, 2, 3, 4, 5, 6, 7}},
      {"(I3,2(I3,'a'),'b')", {1}},
      {"('[',2(I2,'(',2(I1,','),')'),']')", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"(I2,2(I2,1X),I2,3(F4.1))", {1, 2, 3, 4, 1.5, 2.5, 3.5, 4.5, 5.5}},
      {"(I3,':',3E25.17)", {7, 1.0, -0.1, 1e-300}},
      {"(I3,':',3E25.17)", {7, 1.0}},
      {"(4X,3(21X,I4))", {1, 22, 333, 4444, 55555}},
      {"(' ROOT NO.: ',2x,6(4x,i4,2x))", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"(I6,' years ',I2,' weeks ')", {52, 3}},
      {"I3,':',2F6.2", {5, 1.25, -2.5}},
      {"( 1X , I3 , F10.5 )", {9, 3.14159265358979}},
      {"(5HHello,I3,2HAB)", {9}},
  };
  return cases;
}

TEST(FormatOutput, AgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  const auto& cases = output_cases();
  std::string src = program_head;
  for (const out_case& c : cases) {
    src += "write(*,'(A)') '@@'\n";
    src += "write(*," + fortran_string(parenthesized(c.format)) + ")" +
           (c.items.empty() ? std::string() : fortran_list(c.items).substr(1)) + "\n";
  }
  src += "end program\n";
  auto run = qvk::test::run_fortran(src);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size()) << run.output;
  size_t values = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    values += cases[k].items.size();
    EXPECT_EQ(qvk::fwrite(cases[k].format, cases[k].items), expected[k])
        << "case " << k << ": format " << cases[k].format;
  }
  EXPECT_GE(values, 60u);
}

// A positive number known by its logarithm, in the field Ew.d, as gfortran
// writes the same number in quadruple precision (real(16)): the double's
// layout near 1, three exponent digits without the letter beyond +-99,
// asterisks beyond +-999.
TEST(FormatOutput, EFieldOfALogarithmAgreesWithQuadPrecisionGfortran) {
  QVK_REQUIRE_GFORTRAN();
  struct log_case {
    double ln;
    int w, d;
  };
  const log_case cases[] = {
      {-1314.4263625, 15, 6}, {-1354.990996, 15, 6}, {73.4387, 15, 6},  {0.0, 15, 6},
      {-5.0, 15, 6},          {1500.0, 15, 6},       {-2400.0, 15, 6},  {2400.0, 15, 6},
      {-250.0, 15, 6},        {-229.1, 15, 6},       {-231.4, 15, 6},   {229.1, 15, 6},
      {231.4, 15, 6},         {-2299.2, 15, 6},      {-2301.4, 15, 6},
      {-745.5, 12, 4},        {-800.123, 20, 10},    {2.302585092994046, 15, 6},
  };
  std::string src = "program e_of_log\nimplicit none\n";
  for (const log_case& c : cases) {
    src += "write(*,'(A)') '@@'\n";
    src += "write(*,'(E" + std::to_string(c.w) + "." + std::to_string(c.d) + ")') exp(real(" + fortran_real(c.ln) +
           ", 16))\n";
  }
  src += "end program\n";
  auto run = qvk::test::run_fortran(src);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), std::size(cases)) << run.output;
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(qvk::e_field_of_log(cases[k].ln, cases[k].w, cases[k].d) + "\n", expected[k]) << "ln " << cases[k].ln;
  // Beyond even quadruple precision, and no logarithm at all: asterisks.
  EXPECT_EQ(qvk::e_field_of_log(-1.0e7, 15, 6), std::string(15, '*'));
  EXPECT_EQ(qvk::e_field_of_log(std::numeric_limits<double>::quiet_NaN(), 15, 6), std::string(15, '*'));
  EXPECT_EQ(qvk::e_field_of_log(-inf, 15, 6), std::string(15, '*'));
}

// The report layouts write a negative zero without a minus sign; gfortran
// writes "-0.00".  A tiny negative value that rounds to zero keeps its sign,
// as in gfortran.
TEST(FormatOutput, NegativeZeroHasNoSign) {
  const double nz = -0.0;
  EXPECT_EQ(qvk::fwrite("(F6.2)", {nz}), "  0.00\n");
  EXPECT_EQ(qvk::fwrite("(E10.3)", {nz}), " 0.000E+00\n");
  EXPECT_EQ(qvk::fwrite("(D20.10)", {nz}), "    0.0000000000D+00\n");
  EXPECT_EQ(qvk::fwrite("(G9.2)", {nz}), "  0.0    \n");
  EXPECT_EQ(qvk::fwrite("(F6.2)", {-0.001}), " -0.00\n");
  EXPECT_EQ(qvk::lwrite({nz}), "   0.0000000000000000     \n");
}

// A sweep of pseudo-random reals (every magnitude, exact halves, neighbours
// of powers of ten, raw bit patterns) through the real descriptors and
// list-directed output, against one Fortran program.
TEST(FormatOutput, SweepAgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  std::mt19937_64 rng(20240611);
  auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  const char* descs[] = {"F8.2",   "F10.4",  "F5.0",   "F3.1",    "F12.6",    "F0.3",   "F1.0",    "F20.15",
                         "E12.4",  "E10.3",  "E9.2",   "E15.6E3", "E8.1",     "D20.10", "D12.3",   "ES12.4",
                         "ES9.1",  "EN12.3", "EN10.1", "G9.2",    "G12.4",    "G10.3",  "G15.7",   "G8.1",
                         "G13.5E3", "G25.17", "G0",    "G0.4",    "E0.5",     "1PE12.4", "2PE12.4", "-1PE12.4",
                         "1PF10.3", "-2PF10.3", "1PG12.4", "1PD15.6", "3PF12.2", "-3PF12.5", "E25.17", "D25.17"};
  const size_t nd = sizeof descs / sizeof *descs;
  std::vector<double> values;
  for (int i = 0; i < 1200; ++i) {
    double x = 0;
    switch (rng() % 5) {
      case 0: x = std::pow(10.0, unit() * 44 - 22); break;
      case 1: x = std::ldexp(static_cast<double>(rng() % 20001), -static_cast<int>(rng() % 9)) *
                  std::pow(10.0, static_cast<int>(rng() % 7) - 3);
        break;  // binary fractions: exact ties at many positions
      case 2: {  // next to a power of ten
        x = std::pow(10.0, static_cast<int>(rng() % 40) - 20);
        for (int s = static_cast<int>(rng() % 5) - 2; s != 0; s += s > 0 ? -1 : 1)
          x = std::nextafter(x, s > 0 ? inf : 0.0);
        break;
      }
      case 3: x = 0.5 * std::pow(10.0, static_cast<int>(rng() % 20) - 10) * static_cast<double>(rng() % 19 + 1); break;
      case 4: {
        uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) x = 1.0;
        break;
      }
    }
    values.push_back(rng() % 2 ? -x : x);
  }
  std::string src = program_head;
  std::string expected_text;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string f = i % 7 == 0 ? std::string() : "(" + std::string(descs[i % nd]) + ",'|')";
    if (f.empty()) {
      src += "write(*,*) " + fortran_real(values[i]) + "\n";
      expected_text += qvk::lwrite({values[i]});
    } else {
      src += "write(*," + fortran_string(f) + ") " + fortran_real(values[i]) + "\n";
      expected_text += qvk::fwrite(f, {values[i]});
    }
  }
  src += "end program\n";
  auto run = qvk::test::run_fortran(src);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  std::istringstream want(run.output), got(expected_text);
  std::string a, b;
  for (size_t i = 0; i < values.size(); ++i) {
    std::getline(want, a);
    std::getline(got, b);
    EXPECT_EQ(b, a) << "value " << fortran_real(values[i]) << " with " << (i % 7 ? descs[i % nd] : "*");
  }
}

// The fast conversions of F, E, D and I against the general conversion
// (which the sweeps above hold to gfortran): random fields of every width
// and digit count, signs forced or not, reals of every magnitude, exact
// binary ties at many decimal positions, neighbours of powers of ten and of
// rounding boundaries, raw bit patterns, integers of every size, and fields
// too narrow for their value.
TEST(FormatOutput, FastFieldsEqualTheGeneralConversion) {
  std::mt19937_64 rng(20250117);
  auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)); };
  auto real = [&]() {
    double x = 0;
    switch (rng() % 8) {
      case 0: x = std::pow(10.0, unit() * 60 - 30); break;
      case 1:  // binary fractions: exact ties at many decimal positions
        x = std::ldexp(static_cast<double>(rng() % 200001), -pick(0, 20)) * std::pow(10.0, pick(-4, 4));
        break;
      case 2: {  // next to a power of ten
        x = std::pow(10.0, pick(-25, 25));
        for (int k = pick(-3, 3); k != 0; k += k > 0 ? -1 : 1) x = std::nextafter(x, k > 0 ? inf : 0.0);
        break;
      }
      case 3: {  // next to a value that ends in 5 at some decimal: rounding boundaries
        x = (static_cast<double>(rng() % 100000) + 0.5) * std::pow(10.0, -pick(0, 12));
        for (int k = pick(-2, 2); k != 0; k += k > 0 ? -1 : 1) x = std::nextafter(x, k > 0 ? inf : 0.0);
        break;
      }
      case 4: {
        uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) x = 0.0;
        break;
      }
      case 5: x = unit() * std::pow(10.0, pick(0, 6)); break;
      case 6: x = static_cast<double>(rng() >> pick(0, 63)); break;
      case 7: x = rng() % 3 == 0 ? 0.0 : std::ldexp(1.0, pick(-1074, 1023)); break;
    }
    return rng() % 2 ? -x : x;
  };
  const char* sign_modes[] = {"", "SP,", "SS,"};
  size_t compared = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string desc;
    std::vector<fitem> items;
    switch (rng() % 4) {
      case 0: desc = "F" + std::to_string(pick(1, 40)) + "." + std::to_string(pick(0, 20)); break;
      case 1:
      case 2: {
        desc = std::string(rng() % 2 ? "E" : "D") + std::to_string(pick(1, 40)) + "." + std::to_string(pick(1, 19));
        if (rng() % 3 == 0) desc += "E" + std::to_string(pick(1, 5));
        break;
      }
      case 3: {
        desc = "I" + std::to_string(pick(1, 25));
        if (rng() % 3 == 0) desc += "." + std::to_string(pick(0, 12));
        break;
      }
    }
    const bool integer = desc[0] == 'I' || rng() % 10 == 0;  // an integer under F, E or D: its real value
    for (int k = 0; k < 3; ++k) {
      if (integer) {
        const long long v = static_cast<long long>(rng() >> pick(1, 63));
        items.emplace_back(rng() % 2 ? -v : v);
      } else {
        items.emplace_back(real());
      }
    }
    const std::string format = "(" + std::string(sign_modes[rng() % 3]) + "3(" + desc + ",'|'))";
    const std::string fast = qvk::fwrite(format, items);
    const std::string general = qvk::fwrite_general(format, items);
    ASSERT_EQ(fast, general) << "format " << format << ", first value "
                             << (integer ? std::to_string(items[0].i) : fortran_real(items[0].r));
    ++compared;
  }
  EXPECT_EQ(compared, 60000u);
  // the boundaries by hand: ties to even, carries into a new digit, the
  // optional leading zero, asterisks
  const std::vector<fitem> ties = {0.125, 0.375, 2.5, 3.5, -0.5, 9.995, 99.5, 0.05, 1e-300, 5e15};
  for (const char* f : {"(10F6.2)", "(10F4.0)", "(10F3.1)", "(10E10.2)", "(10D9.1)", "(10E7.2E1)", "(10F2.1)"})
    EXPECT_EQ(qvk::fwrite(f, ties), qvk::fwrite_general(f, ties)) << f;
}

// ---------------------------------------------------------------------------
// List-directed output
// ---------------------------------------------------------------------------

const std::vector<std::vector<fitem>>& list_cases() {
  static const std::vector<std::vector<fitem>> cases = {
      {},
      {1},
      {0, -1, INT_MAX, INT_MIN, 123456},
      {1.0, -1.0, 0.0, -0.0},
      {0.1, 0.01, 0.099999999999999992, 1e15, 1e16, 9.999999999999998e16, 1e17, 123456.789},
      {1e-300, -1e300, 2.5e-10, 6.02214076e23, 1.0 / 3.0, -2.0 / 3.0, 0.5},
      {inf, -inf, qnan},
      {true, false},
      {"abc"},
      {"abc", "def", ""},
      {"abc", 1, "def", "ghi", 2.5, "x"},
      {1, true, 1.0, "txt", 2},
      {1.0, "a"},
      {"a", 1.0},
      {true, "a", "b", false},
      {" lead", "trail ", 3},
      {"Total energy:", -76.0267523415, "hartree"},
      {"atoms", 12, "steps", 0.01},
      {(long long)5000000000LL, (long long)-5000000000LL},
  };
  return cases;
}

TEST(FormatList, AgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  const auto& cases = list_cases();
  std::string src = program_head;
  for (const auto& c : cases) {
    src += "write(*,'(A)') '@@'\n";
    src += "write(*,*)" + (c.empty() ? std::string() : fortran_list(c).substr(1)) + "\n";
  }
  src += "end program\n";
  auto run = qvk::test::run_fortran(src);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size()) << run.output;
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(qvk::lwrite(cases[k]), expected[k]) << "list case " << k;
}

// Where qvk's layout is not gfortran's.  Items carry no integer kind: every
// integer that fits 32 bits takes the integer(4) width (11 + the blank),
// which gfortran gives an integer(8) only from its own width of 20.  And an
// integer under F, E, D or G is written as its real value, where gfortran
// stops with "Expected REAL".
TEST(FormatDesign, WhereQvkDiffersFromGfortran) {
  EXPECT_EQ(qvk::lwrite({1LL}), "           1\n");                          // gfortran integer(8): 20 wide
  EXPECT_EQ(qvk::lwrite({5000000000LL}), "           5000000000\n");       // 20 wide as integer(8)
  EXPECT_EQ(qvk::fwrite("(F6.2,E10.3)", {3, -2}), "  3.00-0.200E+01\n");  // gfortran: run-time error
}

// EN keeps the correctly rounded digits.  gfortran picks its EN digits from
// a first guess of the exponent and can be one off in the last of 16 or
// more: for 9.99999999999999954748e-8 (a double) it prints ...954E-09.
TEST(FormatDesign, EngineeringFormKeepsCorrectlyRoundedDigits) {
  EXPECT_EQ(qvk::fwrite("(EN25.16)", {9.99999999999999955e-08}), "  99.9999999999999955E-09\n");
  EXPECT_EQ(qvk::fwrite("(EN13.4)", {0.000999999}), " 999.9990E-06\n");
  EXPECT_EQ(qvk::fwrite("(EN12.3)", {-999.9999}), "  -1.000E+03\n");
}

// ---------------------------------------------------------------------------
// Streams, errors of the caller
// ---------------------------------------------------------------------------

TEST(FormatOutput, StreamsAndSpansWriteTheSameRecords) {
  std::ostringstream a, b;
  std::vector<fitem> v = {1, 2.5, "x"};
  qvk::fput(a, "(I2,F5.1,1X,A)", v);
  qvk::fput(b, "(I2,F5.1,1X,A)", {1, 2.5, "x"});
  EXPECT_EQ(a.str(), " 1  2.5 x\n");
  EXPECT_EQ(b.str(), a.str());
  std::ostringstream c;
  qvk::lput(c, v);
  qvk::lput(c);
  EXPECT_EQ(c.str(), qvk::lwrite(v) + "\n");
  // the outer parentheses are optional
  EXPECT_EQ(qvk::fwrite("I3,':',F4.1", {1, 0.5}), qvk::fwrite("(I3,':',F4.1)", {1, 0.5}));
}

TEST(FormatErrors, MalformedFormatsAndMismatchedItemsThrow) {
  const char* bad[] = {"(I3",      "(I3))",   "(F8)",  "(E10)",   "(Q5)",   "('abc)", "(A,,)",
                       "(3)",      "(-1I3)",  "(0I3)", "(2T5)",   "(5H)",   "(I)",    "(I3 , (A)"};
  for (const char* f : bad) EXPECT_THROW(qvk::fwrite(f, {1}), std::invalid_argument) << f;
  EXPECT_THROW(qvk::fwrite("(I5)", {1.5}), std::invalid_argument);
  EXPECT_THROW(qvk::fwrite("(A)", {1}), std::invalid_argument);
  EXPECT_THROW(qvk::fwrite("(F5.1)", {"x"}), std::invalid_argument);
  EXPECT_THROW(qvk::fwrite("(L2)", {1}), std::invalid_argument);
  // items but no data descriptor: the format would loop for ever
  EXPECT_THROW(qvk::fwrite("('abc')", {1}), std::invalid_argument);
  EXPECT_THROW(qvk::fwrite("(I2,('x'))", {1, 2}), std::invalid_argument);
  int i = 0;
  EXPECT_THROW(qvk::fread("(F5.1)", "  1.0", {&i}), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Formatted input
// ---------------------------------------------------------------------------

// Targets of a read case: "i" integer, "r" real(8), "l" logical, "aN" text of N.
struct in_case {
  std::string format;  // empty: list-directed
  std::vector<std::string> records;
  std::vector<std::string> targets;
};

// The places a read case stores into (reserved up front: targets point
// into these vectors).
struct slots {
  std::vector<int> i;
  std::vector<double> r;
  std::vector<std::string> s;
  std::vector<ftarget> t;
};

// Fills every target with a sentinel: a target that is not read keeps it.
// Logicals live in `own` (vector<bool> has no addressable elements).
void make_slots(const std::vector<std::string>& kinds, slots& sl, std::vector<bool*>& bools,
                std::vector<std::unique_ptr<bool>>& own) {
  sl.i.reserve(kinds.size());
  sl.r.reserve(kinds.size());
  sl.s.reserve(kinds.size());
  for (const std::string& t : kinds) {
    switch (t[0]) {
      case 'i':
        sl.i.push_back(-999);
        sl.t.emplace_back(&sl.i.back());
        break;
      case 'r':
        sl.r.push_back(-999.0);
        sl.t.emplace_back(&sl.r.back());
        break;
      case 'a': {
        size_t n = std::stoul(t.substr(1));
        std::string s = "?";
        s.resize(n, ' ');
        sl.s.push_back(s);
        sl.t.emplace_back(&sl.s.back(), n);
        break;
      }
      case 'l':
        own.push_back(std::make_unique<bool>(false));
        bools.push_back(own.back().get());
        sl.t.emplace_back(own.back().get());
        break;
    }
  }
}

std::string fortran_read_block(size_t k, const in_case& c) {
  std::string decl, init, list, show;
  for (size_t j = 0; j < c.targets.size(); ++j) {
    std::string v = "t" + std::to_string(j + 1);
    const std::string& t = c.targets[j];
    list += (j ? ", " : "") + v;
    switch (t[0]) {
      case 'i':
        decl += "integer :: " + v + "\n";
        init += v + " = -999\n";
        show += "write(*,'(I0)') " + v + "\n";
        break;
      case 'r':
        decl += "real(8) :: " + v + "\n";
        init += v + " = -999.0d0\n";
        show += "write(*,'(ES26.17E3)') " + v + "\n";
        break;
      case 'a':
        decl += "character(len=" + t.substr(1) + ") :: " + v + "\n";
        init += v + " = '?'\n";
        show += "write(*,'(A)') '[' // " + v + " // ']'\n";
        break;
      case 'l':
        decl += "logical :: " + v + "\n";
        init += v + " = .false.\n";
        show += "write(*,'(L1)') " + v + "\n";
        break;
    }
  }
  std::string file = "in" + std::to_string(k) + ".txt";
  std::string b = "block\n" + decl + "integer :: ios, ios2\ncharacter(len=300) :: line\n" + init;
  b += "open(10, file='" + file + "', status='old', action='read')\n";
  b += "read(10, " + (c.format.empty() ? std::string("*") : fortran_string(parenthesized(c.format))) +
       ", iostat=ios) " + list + "\n";
  b += "write(*,'(A)') '@@'\n";
  b += "write(*,'(I0)') merge(1, ios, ios > 0)\n";
  b += show;
  if (!c.format.empty()) {
    // where the read left the file: the next record, or the end
    b += "if (ios == 0) then\n  read(10, '(A)', iostat=ios2) line\n";
    b += "  if (ios2 == 0) then\n    write(*,'(A)') '>' // trim(line)\n  else\n    write(*,'(A)') '>eof'\n  end if\n";
    b += "end if\n";
  }
  b += "close(10)\nend block\n";
  return b;
}

std::string file_text(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\n";
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Compares one case: the Fortran lines (status, one line per target, the
// next record) with what qvk read.
void check_read(size_t k, const in_case& c, const std::string& fortran) {
  slots sl;
  std::vector<bool*> bools;
  std::vector<std::unique_ptr<bool>> own;
  make_slots(c.targets, sl, bools, own);
  int st;
  size_t used = 0;
  if (c.format.empty()) {
    std::string text;
    for (size_t j = 0; j < c.records.size(); ++j) text += (j ? "\n" : "") + c.records[j];
    st = qvk::lread(text, sl.t);
  } else {
    st = qvk::fread(c.format, c.records, sl.t, &used);
  }
  std::istringstream in(fortran);
  std::string line;
  std::string what = "read case " + std::to_string(k) + " (" + (c.format.empty() ? "*" : c.format) + ") of \"" +
                     (c.records.empty() ? std::string() : c.records[0]) + "\"";
  std::getline(in, line);
  EXPECT_EQ(st, std::stoi(line)) << what;
  size_t ni = 0, nr = 0, ns = 0, nl = 0;
  for (const std::string& t : c.targets) {
    std::getline(in, line);
    switch (t[0]) {
      case 'i': EXPECT_EQ(sl.i[ni++], std::stoi(line)) << what; break;
      case 'r': {
        double want = std::strtod(line.c_str(), nullptr), got = sl.r[nr++];
        bool same = (std::isnan(want) && std::isnan(got)) ||
                    (want == got && std::signbit(want) == std::signbit(got));
        EXPECT_TRUE(same) << what << ": got " << got << ", gfortran " << line;
        break;
      }
      case 'a': EXPECT_EQ("[" + sl.s[ns++] + "]", line) << what; break;
      case 'l': EXPECT_EQ(*bools[nl++] ? "T" : "F", line) << what; break;
    }
  }
  if (!c.format.empty() && st == qvk::io_ok) {
    std::getline(in, line);
    std::string next = used < c.records.size() ? ">" + rtrim(c.records[used]) : ">eof";
    EXPECT_EQ(next, line) << what << ": records used " << used;
  }
}

const std::vector<in_case>& read_cases() {
  static const std::vector<in_case> cases = {
      // I: blanks are ignored, an empty field is zero, letters do not read
      {"(I5)", {"   42"}, {"i"}},
      {"(I5)", {"4 2  "}, {"i"}},
      {"(I5)", {"     "}, {"i"}},
      {"(I5)", {""}, {"i"}},
      {"(I5)", {"  -17"}, {"i"}},
      {"(I5)", {"+17  "}, {"i"}},
      {"(I5)", {"  1x5"}, {"i"}},
      {"(I5)", {" 1.5 "}, {"i"}},
      {"(I3,I3,I3)", {"  1  2  3"}, {"i", "i", "i"}},
      {"(I3,I3,I3)", {"  1 ab  3"}, {"i", "i", "i"}},
      {"(I12)", {" 99999999999"}, {"i"}},
      {"(3I4)", {"   1   2"}, {"i", "i", "i"}},
      {"(i2,i2)", {"123456"}, {"i", "i"}},
      {"(I5)", {"    -"}, {"i"}},
      // F, E, D, G: implied decimals, exponents, signed exponents
      {"(F10.3)", {"     12345"}, {"r"}},
      {"(F10.3)", {"    1.5   "}, {"r"}},
      {"(F10.3)", {"1 2 3 4 5 "}, {"r"}},
      {"(F10.0)", {"  1.0-3   "}, {"r"}},
      {"(F10.0)", {"  1.0+03  "}, {"r"}},
      {"(F10.2)", {"   15-3   "}, {"r"}},
      {"(F10.0)", {"  1.0D-3  "}, {"r"}},
      {"(F10.0)", {"  1.0d+3  "}, {"r"}},
      {"(F10.0)", {"  2.5Q2   "}, {"r"}},
      {"(F10.0)", {"  2.5e2   "}, {"r"}},
      {"(F10.0)", {"   -.5    "}, {"r"}},
      {"(F10.0)", {"   -0.0   "}, {"r"}},
      {"(F10.0)", {"          "}, {"r"}},
      {"(F10.0)", {"   1.5x   "}, {"r"}},
      {"(F10.0)", {"   1.5e   "}, {"r"}},
      {"(F10.0)", {"     .    "}, {"r"}},
      {"(F10.0)", {"    -     "}, {"r"}},
      {"(F10.0)", {"    +.    "}, {"r"}},
      {"(F10.0)", {"    e5    "}, {"r"}},
      {"(F10.0)", {"    .e5   "}, {"r"}},
      {"(F10.0)", {"    1+    "}, {"r"}},
      {"(F10.2)", {"  1 . 5   "}, {"r"}},
      {"(F10.0)", {"  1e400   "}, {"r"}},
      {"(F10.0)", {"  1e-400  "}, {"r"}},
      {"(F10.0)", {"  1d 2    "}, {"r"}},
      {"(F10.0)", {"  1e+-2   "}, {"r"}},
      {"(F10.0)", {"  +-1     "}, {"r"}},
      {"(I5)", {"  +  "}, {"i"}},
      {"(I5)", {" - 5 "}, {"i"}},
      {"(L5)", {"     "}, {"l"}},
      {"(L5)", {"  .  "}, {"l"}},
      {"(F10.0)", {"  1.2.3   "}, {"r"}},
      {"(F10.0)", {"  0.1     "}, {"r"}},
      {"(F25.0)", {"  0.30000000000000004441 "}, {"r"}},
      {"(F5.2)", {"12"}, {"r"}},
      {"(E15.7)", {"   1.2345678E+2"}, {"r"}},
      {"(E15.7)", {"      12345678 "}, {"r"}},
      {"(D20.10)", {"    0.3333333333D+00"}, {"r"}},
      {"(D20.10)", {"   -0.2500000000D-11"}, {"r"}},
      {"(E25.17)", {"  0.10000000000000001E+00"}, {"r"}},
      {"(G12.4)", {"  0.1235E+09"}, {"r"}},
      {"(G12.4)", {"   5.000    "}, {"r"}},
      {"(4D20.10)", {"    0.1000000000D+01   -0.2000000000D+01    0.3500000000D+01    0.4250000000D+11",
                     "   -0.5000000000D-04"},
       {"r", "r", "r", "r", "r"}},
      {"(3F8.3)", {"   1.000   2.000", "   3.000   4.000"}, {"r", "r", "r", "r"}},
      {"(F10.0)", {"  Infinity", "      -Inf", "       NaN"}, {"r", "r", "r"}},
      {"(1P,F10.3)", {"       1.5"}, {"r"}},
      {"(1P,F10.3)", {"     1.5e0"}, {"r"}},
      {"(-2P,E10.3)", {"     12345"}, {"r"}},
      {"(BZ,F6.2)", {"  1 5 "}, {"r"}},
      {"(BZ,I5)", {"  1 5"}, {"i"}},
      {"(I2,F10.4,E12.4)", {" 7     3.1416  0.1234E+01"}, {"i", "r", "r"}},
      // A, L, X, T, "/"
      {"(A5)", {"abcdefg"}, {"a5"}},
      {"(A5)", {"abc"}, {"a5"}},
      {"(A5)", {"abcdefg"}, {"a3"}},
      {"(A3)", {"abcdefg"}, {"a5"}},
      {"(A)", {"abcdefg"}, {"a4"}},
      {"(A)", {"ab"}, {"a4"}},
      {"(A,A)", {"abcdefgh"}, {"a3", "a3"}},
      {"(a8,1X,a4)", {"$title   qvk "}, {"a8", "a4"}},
      {"(L5,L5,L5,L5)", {"    T .true  f   .F.."}, {"l", "l", "l", "l"}},
      {"(L5)", {"  x  "}, {"l"}},
      {"(5X,I3)", {"xxxxx123"}, {"i"}},
      {"(T6,I3,T2,I3)", {"x123x456x"}, {"i", "i"}},
      {"(I3,TL2,I3)", {"12345678"}, {"i", "i"}},
      {"(I3,TR2,I3)", {"12345678"}, {"i", "i"}},
      {"(I3/I3)", {"  1", "  2", "  3"}, {"i", "i"}},
      {"(I3/I3)", {"  1"}, {"i", "i"}},
      {"(I3/)", {"  1", "  2", "  3"}, {"i"}},
      {"(I3//I3)", {"  1", "  2", "  3"}, {"i", "i"}},
      {"(I3)", {"  1", "  2"}, {"i", "i"}},
      {"(I3)", {"  1"}, {"i", "i"}},
      {"(2I3)", {"  1  2", "  3  4"}, {"i", "i", "i", "i"}},
      {"(I3,2(I2,1X))", {" 10 1  2 ", " 3  4  "}, {"i", "i", "i", "i", "i"}},
      {"(I3,:,' x ',I3)", {"  7"}, {"i"}},
      {"(A4,I2)", {"ab"}, {"a4", "i"}},
      {"(I3)", {}, {"i"}},
      {"(I3/)", {"  1"}, {"i"}},
      {"(I3,/)", {"  1", "  2"}, {"i"}},
      {"(F12.0)", {"1e9999", "1e-9999", "e9999"}, {"r", "r", "r"}},
      {"(F12.0)", {"1e10000"}, {"r"}},
      {"(F12.0)", {"1e-10000"}, {"r"}},
      {"(F12.0)", {"1E+99999"}, {"r"}},
      {"(I3,F6.2,A3,L2)", {"  1  2.50abc T"}, {"i", "r", "a3", "l"}},
  };
  return cases;
}

const std::vector<in_case>& list_read_cases() {
  static const std::vector<in_case> cases = {
      {"", {"1 2 3"}, {"i", "i", "i"}},
      {"", {"1,2,3"}, {"i", "i", "i"}},
      {"", {"  1 ,  2 ,3  "}, {"i", "i", "i"}},
      {"", {"1,,3"}, {"i", "i", "i"}},
      {"", {",5"}, {"i", "i"}},
      {"", {"1, ,3"}, {"i", "i", "i"}},
      {"", {"3*7"}, {"i", "i", "i"}},
      {"", {"2*,5"}, {"i", "i", "i"}},
      {"", {"2* 5"}, {"i", "i", "i"}},
      {"", {"1 2 / 3"}, {"i", "i", "i"}},
      {"", {"1/"}, {"i", "i"}},
      {"", {"1", "2", "3"}, {"i", "i", "i"}},
      {"", {"1,", "2,", "3"}, {"i", "i", "i"}},
      {"", {"1"}, {"i", "i", "i"}},
      {"", {""}, {"i"}},
      {"", {"1.5"}, {"i"}},
      {"", {"1 abc 3"}, {"i", "i", "i"}},
      {"", {"-42 +7"}, {"i", "i"}},
      {"", {"1.5 -2.5d-3 3 1e2 1.0-3 1.0+03 .5"}, {"r", "r", "r", "r", "r", "r", "r"}},
      {"", {"0.1 0.30000000000000004 1.7976931348623157d308 4.9d-324"}, {"r", "r", "r", "r"}},
      {"", {"2*3.5 -0.0"}, {"r", "r", "r"}},
      {"", {"abc"}, {"r"}},
      {"", {"1.0e"}, {"r"}},
      {"", {"'it''s' \"q\"\"d\" plain,next"}, {"a8", "a8", "a8", "a8"}},
      {"", {"'a b c' x/y"}, {"a8", "a8", "a8"}},
      {"", {"longertext short"}, {"a4", "a8"}},
      {"", {"2*ab cd"}, {"a4", "a4", "a4"}},
      {"", {"T .false. .t f"}, {"l", "l", "l", "l"}},
      {"", {"x"}, {"l"}},
      {"", {"Txyz .tru true .T. t,f F5 trub .f"}, {"l", "l", "l", "l", "l", "l", "l", "l", "l"}},
      {"", {".x"}, {"l"}},
      {"", {"1. 1.e2 +.5d0 5. 1q2 inf -Infinity nan 1+2"}, {"r", "r", "r", "r", "r", "r", "r", "r", "r"}},
      {"", {"1 e5"}, {"r", "r"}},
      {"", {"e5"}, {"r"}},
      {"", {"-"}, {"r"}},
      {"", {"1e5x"}, {"r"}},
      {"", {"1.5.2"}, {"r"}},
      {"", {"++1"}, {"r"}},
      {"", {"1.0E+"}, {"r"}},
      {"", {"3*"}, {"r"}},
      {"", {"+"}, {"i"}},
      {"", {"5x"}, {"i"}},
      {"", {"1e2"}, {"i"}},
      {"", {"2147483648"}, {"i"}},
      {"", {"-2147483648 2147483647"}, {"i", "i"}},
      {"", {"3 2.5 'name' T"}, {"i", "r", "a6", "l"}},
      {"", {"   ", "  4  ", ""}, {"i", "i"}},
      {"", {"\t5\t6"}, {"i", "i"}},
      {"", {"1 2 3 4"}, {"i", "i"}},
      // a repeated value goes only to targets of one type
      {"", {"2*7"}, {"i", "r"}},
      {"", {"2*7"}, {"r", "i"}},
      {"", {"2*1.5"}, {"r", "a8"}},
      {"", {"3*'ab' 4"}, {"a4", "a4", "a4", "i"}},
      {"", {"3* 4"}, {"r", "a4", "l", "i"}},
  };
  return cases;
}

void run_read_table(const std::vector<in_case>& cases) {
  std::string src = program_head;
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t k = 0; k < cases.size(); ++k) {
    files.emplace_back("in" + std::to_string(k) + ".txt", file_text(cases[k].records));
    src += fortran_read_block(k, cases[k]);
  }
  src += "end program\n";
  auto run = qvk::test::run_fortran(src, "", files);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size()) << run.output;
  for (size_t k = 0; k < cases.size(); ++k) check_read(k, cases[k], expected[k]);
}

// A sweep of random fields (digits, blanks, signs, points, exponent letters,
// strays; some cut short by the end of the record) read under I and F with
// BN and BZ.
TEST(FormatRead, SweepOfFieldsAgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  std::mt19937_64 rng(77);
  const std::string alphabet = "  0123456789012345678901234567890123456789..+-eEdDqx";
  std::vector<in_case> cases;
  for (int k = 0; k < 1500; ++k) {
    int w = 1 + static_cast<int>(rng() % 10);
    std::string field;
    for (int j = 0; j < w; ++j) field += alphabet[rng() % alphabet.size()];
    if (rng() % 4 == 0) field.resize(rng() % (w + 1));
    std::string blanks = rng() % 5 == 0 ? "BZ," : "BN,";
    if (rng() % 3 == 0)
      cases.push_back({"(" + blanks + "I" + std::to_string(w) + ")", {field}, {"i"}});
    else
      cases.push_back({"(" + blanks + "F" + std::to_string(w) + "." + std::to_string(rng() % 4) + ")", {field}, {"r"}});
  }
  // One loop reads every case from its own file with its format taken from
  // a list, so the program stays small however many cases there are.
  std::vector<std::pair<std::string, std::string>> files;
  std::string formats;
  for (size_t k = 0; k < cases.size(); ++k) {
    files.emplace_back("f" + std::to_string(k + 1) + ".txt", file_text(cases[k].records));
    formats += cases[k].targets[0] + cases[k].format + "\n";
  }
  files.emplace_back("formats.txt", formats);
  std::string src = program_head;
  src +=
      "character(len=40) :: line, fmt, name\n"
      "integer :: ios, ios2, i, k\n"
      "real(8) :: x\n"
      "open(11, file='formats.txt', status='old', action='read')\n"
      "do k = 1, " + std::to_string(cases.size()) + "\n"
      "  read(11, '(A)') line\n"
      "  fmt = line(2:)\n"
      "  write(name, '(A,I0,A)') 'f', k, '.txt'\n"
      "  open(10, file=trim(name), status='old', action='read')\n"
      "  i = -999\n"
      "  x = -999.0d0\n"
      "  if (line(1:1) == 'i') then\n"
      "    read(10, fmt, iostat=ios) i\n"
      "  else\n"
      "    read(10, fmt, iostat=ios) x\n"
      "  end if\n"
      "  write(*,'(A)') '@@'\n"
      "  write(*,'(I0)') merge(1, ios, ios > 0)\n"
      "  if (line(1:1) == 'i') then\n"
      "    write(*,'(I0)') i\n"
      "  else\n"
      "    write(*,'(ES26.17E3)') x\n"
      "  end if\n"
      "  if (ios == 0) then\n"
      "    read(10, '(A)', iostat=ios2) line\n"
      "    if (ios2 == 0) then\n"
      "      write(*,'(A)') '>' // trim(line)\n"
      "    else\n"
      "      write(*,'(A)') '>eof'\n"
      "    end if\n"
      "  end if\n"
      "  close(10)\n"
      "end do\n"
      "end program\n";
  auto run = qvk::test::run_fortran(src, "", files);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size()) << run.output;
  for (size_t k = 0; k < cases.size(); ++k) check_read(k, cases[k], expected[k]);
}

TEST(FormatRead, FixedFieldsAgreeWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  run_read_table(read_cases());
}

TEST(FormatRead, ListDirectedAgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  run_read_table(list_read_cases());
}

// A sweep of random list-directed inputs (numbers, repeats, nulls, quoted
// and bare texts, logicals, slashes, record ends) read into a few fixed
// target lists.
TEST(FormatRead, ListDirectedSweepAgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  std::mt19937_64 rng(4711);
  const char* tokens[] = {"1",   "-2",    "+3",    "45",  "1.5", "-0.25", ".5",      "1d2",   "2.5e-1",
                          "1.0-3", "3*",  "2*7",   "2*1.5", "abc", "'q s'", "\"dq\"", "T",     ".false.",
                          "f",   "x1",    "1.5.",  "e5",  "'it''s'", "2*'ab'", "5*", "7", "0*1"};
  const char* seps[] = {" ", "  ", ",", ", ", " ,", ",,", "\n", " / ", "\t", ",\n"};
  const std::vector<std::vector<std::string>> lists = {
      {"i", "i", "i"}, {"r", "r", "r"}, {"a8", "a8"}, {"l", "l"}, {"i", "r", "a8", "l"},
      {"r", "a8", "i"}, {"l", "i", "a8"}, {"a8", "r", "l", "i"}, {"i"}, {"r", "i", "r"}};
  std::vector<in_case> cases;
  std::vector<size_t> which;
  for (int k = 0; k < 600; ++k) {
    std::string text;
    int n = static_cast<int>(rng() % 7);
    for (int j = 0; j < n; ++j) {
      if (j > 0 || rng() % 5 == 0) text += seps[rng() % std::size(seps)];
      text += tokens[rng() % std::size(tokens)];
    }
    if (rng() % 4 == 0) text += seps[rng() % std::size(seps)];
    std::vector<std::string> records;
    size_t p = 0;
    for (size_t q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) records.push_back(text.substr(p, q - p));
    records.push_back(text.substr(p));
    which.push_back(rng() % lists.size());
    cases.push_back({"", records, lists[which.back()]});
  }
  std::vector<std::pair<std::string, std::string>> files;
  std::string order;
  for (size_t k = 0; k < cases.size(); ++k) {
    files.emplace_back("l" + std::to_string(k + 1) + ".txt", file_text(cases[k].records));
    order += std::to_string(which[k]) + "\n";
  }
  files.emplace_back("lists.txt", order);
  // The Fortran side: i1..i3, r1..r3, a1..a2 (8 characters), l1..l2; each
  // list reads and shows its own selection of them.
  std::string reads;
  for (size_t w = 0; w < lists.size(); ++w) {
    std::string names, show;
    int ni = 0, nr = 0, na = 0, nl = 0;
    for (const std::string& t : lists[w]) {
      std::string v;
      switch (t[0]) {
        case 'i': v = "i" + std::to_string(++ni); show += "    write(*,'(I0)') " + v + "\n"; break;
        case 'r': v = "r" + std::to_string(++nr); show += "    write(*,'(ES26.17E3)') " + v + "\n"; break;
        case 'a': v = "a" + std::to_string(++na); show += "    write(*,'(A)') '[' // " + v + " // ']'\n"; break;
        case 'l': v = "l" + std::to_string(++nl); show += "    write(*,'(L1)') " + v + "\n"; break;
      }
      names += (names.empty() ? "" : ", ") + v;
    }
    reads += "  case (" + std::to_string(w) + ")\n    read(10, *, iostat=ios) " + names +
             "\n    write(*,'(A)') '@@'\n    write(*,'(I0)') merge(1, ios, ios > 0)\n" + show;
  }
  std::string src = program_head;
  src +=
      "character(len=40) :: name\n"
      "character(len=8) :: a1, a2\n"
      "integer :: ios, k, w, i1, i2, i3\n"
      "real(8) :: r1, r2, r3\n"
      "logical :: l1, l2\n"
      "open(11, file='lists.txt', status='old', action='read')\n"
      "do k = 1, " + std::to_string(cases.size()) + "\n"
      "  read(11, *) w\n"
      "  write(name, '(A,I0,A)') 'l', k, '.txt'\n"
      "  open(10, file=trim(name), status='old', action='read')\n"
      "  i1 = -999; i2 = -999; i3 = -999; r1 = -999.0d0; r2 = -999.0d0; r3 = -999.0d0\n"
      "  a1 = '?'; a2 = '?'; l1 = .false.; l2 = .false.\n"
      "  select case (w)\n" + reads +
      "  end select\n"
      "  close(10)\n"
      "end do\n"
      "end program\n";
  auto run = qvk::test::run_fortran(src, "", files);
  ASSERT_TRUE(run.ok) << run.diagnostics;
  auto expected = qvk::test::split_cases(run.output, "@@");
  ASSERT_EQ(expected.size(), cases.size()) << run.output;
  for (size_t k = 0; k < cases.size(); ++k) check_read(k, cases[k], expected[k]);
}

// Real fields of every common form, read under the strict rules, against
// glibc's strtod of the same number (exponent letter D or Q written E, the
// implied decimals of a field without a point written as an exponent):
// signs, points anywhere, leading zeros, up to 25 significant digits (past
// the 19 of the fast conversion), every exponent form, exponents that leave
// the range of exact powers of ten, and the D20.10 fields of the restart
// file for random doubles.
TEST(FormatRead, RealFieldsEqualStrtod) {
  std::mt19937_64 rng(20250118);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)); };
  for (int i = 0; i < 40000; ++i) {
    std::string field, oracle;  // oracle: the same number as strtod reads it
    int d = 0;                  // implied decimals of the descriptor
    if (i % 4 == 0) {
      double x;
      uint64_t bits = rng();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x) || std::fabs(x) > 1e300 || std::fabs(x) < 1e-300) x = std::ldexp(1.0, pick(-60, 60));
      field = qvk::fwrite("(D20.10)", {x});
      field.pop_back();
      oracle = field;
      const std::size_t sign = oracle.find_last_of("+-");
      if (oracle.find('D') == std::string::npos && sign != std::string::npos && sign > 0 &&
          std::isdigit(static_cast<unsigned char>(oracle[sign - 1])))
        oracle.insert(sign, "E");  // a three-digit exponent stands without its letter
      d = 10;
    } else {
      const bool neg = rng() % 2 != 0;
      std::string digits(static_cast<std::size_t>(pick(1, 25)), '0');
      for (char& c : digits) c = static_cast<char>('0' + pick(0, 9));
      if (rng() % 4 == 0) digits.insert(0, std::string(static_cast<std::size_t>(pick(1, 6)), '0'));
      const int point = rng() % 5 == 0 ? -1 : pick(0, static_cast<int>(digits.size()));
      std::string mant = digits;
      if (point >= 0) mant.insert(static_cast<std::size_t>(point), ".");
      const int expo = pick(-40, 40);
      std::string exp_text, exp_oracle;
      switch (rng() % 6) {
        case 0: break;  // no exponent
        case 1: exp_text = "E" + std::string(expo < 0 ? "-" : "+") + std::to_string(std::abs(expo)); break;
        case 2: exp_text = "d" + std::to_string(expo); break;
        case 3: exp_text = "Q" + std::to_string(expo); break;
        case 4: exp_text = (expo < 0 ? "-" : "+") + std::to_string(std::abs(expo)); break;
        case 5: exp_text = "e" + std::string(expo < 0 ? "-" : "") + "0" + std::to_string(std::abs(expo)); break;
      }
      d = point < 0 ? pick(0, 5) : pick(0, 3);
      const long exp_value = exp_text.empty() ? 0 : expo;
      field = std::string(static_cast<std::size_t>(pick(0, 4)), ' ') + (neg ? "-" : rng() % 3 == 0 ? "+" : "") +
              mant + exp_text;
      // strtod: the digits with their point, the exponent, less d without a point
      oracle = (neg ? "-" : "") + (point < 0 ? digits : mant) + "e" +
               std::to_string(exp_value - (point < 0 ? d : 0));
    }
    double got = -1.0;
    const std::string format = "(D" + std::to_string(field.size()) + "." + std::to_string(d) + ")";
    ASSERT_EQ(qvk::fread(format, field, {&got}, qvk::strict_rules), qvk::io_ok) << format << " '" << field << "'";
    for (char& c : oracle)
      if (c == 'D' || c == 'd' || c == 'Q' || c == 'q') c = 'E';
    const double want = std::strtod(oracle.c_str(), nullptr);
    ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want))
        << "'" << field << "' with " << format << ": " << fortran_real(got) << ", strtod " << fortran_real(want);
  }
}

TEST(FormatRead, SingleRecordAndRecordCount) {
  int a = 0, b = 0;
  double x = 0;
  EXPECT_EQ(qvk::fread("(I3,F8.3,I2)", "  4   1.250 9", {&a, &x, &b}), qvk::io_ok);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(x, 1.25);
  EXPECT_EQ(b, 9);
  std::vector<std::string> recs = {"  1", "  2", "  3", "  4"};
  std::vector<ftarget> t = {&a, &b};
  size_t used = 0;
  EXPECT_EQ(qvk::fread("(I3/I3)", recs, t, &used), qvk::io_ok);
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(qvk::fread("(I3)", std::span(recs).subspan(2), t, &used), qvk::io_ok);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(used, 2u);
  // a target without a declared length takes the field as it stands
  std::string s;
  EXPECT_EQ(qvk::fread("(A6)", "ab", {&s}), qvk::io_ok);
  EXPECT_EQ(s, "ab    ");
  EXPECT_EQ(qvk::fread("(2X,A)", "  rest of line ", {&s}), qvk::io_ok);
  EXPECT_EQ(s, "rest of line ");
  EXPECT_EQ(qvk::lread("\"free text\" 3", {&s, &a}), qvk::io_ok);
  EXPECT_EQ(s, "free text");
  EXPECT_EQ(a, 3);
}

// Formats are written from exit handlers too (the qvkdc master folds the
// restart journal into restart when an error ends it), which run after the
// objects of the ending thread are gone: the parsed-format cache must still
// serve them.  (The sanitizer build reports a use of freed memory otherwise.)
void write_at_exit() {
  if (qvk::fwrite("(F8.3,I4)", {1.5, 7}) != "   1.500   7\n") std::_Exit(3);
  double x = 0;
  if (qvk::fread("(F8.3)", "   2.250", {&x}) != 0 || x != 2.25) std::_Exit(4);
}

TEST(FormatOutputDeathTest, FormatsServeExitHandlers) {
  EXPECT_EXIT(
      {
        (void)qvk::fwrite("(F8.3,I4)", {0.5, 1});
        std::atexit(write_at_exit);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
