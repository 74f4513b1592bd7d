// fortran_oracle: gfortran as the independent truth for fixed layouts.
// A test writes one small Fortran program that prints all cases of its
// table, run_fortran compiles and runs it in a fresh temporary directory and
// hands back its standard output; the test compares that with qvk's own
// output case by case.  Without gfortran the test skips
// (QVK_REQUIRE_GFORTRAN).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvk::test {

// gfortran found in PATH, else /usr/bin/gfortran; empty when there is none.
std::string gfortran_path();

struct fortran_result {
  bool ok = false;          // compiled, ran and exited with status 0
  std::string output;       // its standard output
  std::string diagnostics;  // compiler messages, standard error, or why it failed
};

// Compiles `source` (free form, no line-length limit) and runs it with
// `input` on standard input.  `files` (name, contents) are written into the
// working directory of the run first.  Nothing is cached: each call builds
// its program afresh, and the directory is removed afterwards.
fortran_result run_fortran(std::string_view source, std::string_view input = {},
                           const std::vector<std::pair<std::string, std::string>>& files = {});

// `text` as a Fortran character expression: a quoted literal with doubled
// quotes; newlines and other control characters become achar(n) parts.
std::string fortran_string(std::string_view text);

// `x` as a real(8) expression that gfortran converts back to exactly the
// same double (negative zero, infinities and NaN included; the latter need
// "use, intrinsic :: ieee_arithmetic" in the program).
std::string fortran_real(double x);

// Splits `output` at lines that start with `marker`: element k is the text
// after the k-th marker line up to the next one (the marker lines themselves
// are dropped; text before the first marker is ignored).
std::vector<std::string> split_cases(std::string_view output, std::string_view marker);

}  // namespace qvk::test

// Skips the current test (with a message) when gfortran is not on the machine.
#define QVK_REQUIRE_GFORTRAN()                                                  \
  do {                                                                          \
    if (::qvk::test::gfortran_path().empty())                                   \
      GTEST_SKIP() << "gfortran not found (PATH, /usr/bin/gfortran): the "      \
                      "layout comparison with Fortran is skipped";              \
  } while (0)
