// Text and number conversion of qvk_tools: the small scanners that take
// numbers and words out of key lines, program outputs and menu answers.
// Nothing here reports through serror; a text without a number gives 0.
// Only getint stops the program (a run of more than six characters).
#include <algorithm>
#include <cctype>
#include <climits>
#include <iostream>
#include <limits>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10^k for the places 0..9 that fit a 32-bit value.
long long pow10ll(int k) {
  long long p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

int clamp_int(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void clean(std::string& text) { text.assign(text.size(), ' '); }

int llen(std::string_view text) {
  const auto i = text.find_last_not_of(' ');
  return i == std::string_view::npos ? 1 : static_cast<int>(i) + 1;
}

int slen(std::string_view text) {
  const auto i = text.find(' ');
  return static_cast<int>(i == std::string_view::npos ? text.size() : i);
}

std::string chr(int k) {
  if (k < 0 || k > 999) return "***";
  std::string s(3, ' ');
  const int h = k / 100, t = (k / 10) % 10, u = k % 10;
  if (h != 0) s[0] = static_cast<char>('0' + h);
  if (h != 0 || t != 0) s[1] = static_cast<char>('0' + t);
  if (k != 0) s[2] = static_cast<char>('0' + u);
  return s;
}

// The last run of digits, read from the right; a "-" just before it negates.
// A run that does not fit 32 bits gives the nearest representable value.
int string2integer(std::string_view text) {
  long long i = static_cast<long long>(text.size()) - 1;  // 0-based column
  while (i >= 0 && !is_digit(text[i])) --i;
  long long value = 0;
  bool overflow = false;
  for (int k = 0; i >= 0 && is_digit(text[i]); --i, ++k) {
    const int d = text[i] - '0';
    if (d == 0) continue;
    if (k > 9) {
      overflow = true;
    } else {
      value += d * pow10ll(k);
    }
  }
  if (overflow || value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // clamped below
  const bool negative = i >= 0 && text[i] == '-';
  return clamp_int(negative ? -value : value);
}

// A fixed-point number around the first "."; the fraction takes every digit
// behind the point up to the last non-blank, skipping other characters.  The
// digits are read as one exact decimal, correctly rounded, in one pass: a
// number of any length reads in linear time, and one beyond the range of a
// double gives +-Infinity (the callers refuse it).
double string2real(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  const std::size_t t = last == std::string_view::npos ? 0 : last + 1;  // trimmed length
  const auto dot = text.find('.');
  const std::size_t p = dot == std::string_view::npos ? t : dot;  // 0-based column of the point
  std::size_t first = p;  // the integer run is text[first, p)
  while (first > 0 && is_digit(text[first - 1])) --first;
  const bool negative = first > 0 && text[first - 1] == '-';
  decimal_builder number;
  for (std::size_t j = first; j < p; ++j) number.add_digit(text[j] - '0');
  long long m = 0;  // digits of the fraction
  for (std::size_t j = p + 1; j < t; ++j) {
    if (!is_digit(text[j])) continue;
    number.add_digit(text[j] - '0');
    ++m;
  }
  const double value = number.value(false, -m);
  return negative ? 0.0 - value : value;
}

bool real_syntax(std::string_view w) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t s = i;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
    return i - s;
  };
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < w.size() && w[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E' || w[i] == 'd' || w[i] == 'D')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == w.size();
}

bool whole_real(std::string_view text, double& value) {
  const auto a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return false;
  const std::string_view w = text.substr(a, text.find_last_not_of(" \t") + 1 - a);
  if (!real_syntax(w)) return false;
  double v = 0.0;
  // Fortran's list-directed read takes every form real_syntax allows (the D
  // exponent included) and gives +-Infinity beyond the range of a double.
  if (lread(w, {&v}) != io_ok) return false;
  value = v;
  return true;
}

whole_int_status whole_integer(std::string_view text, int& value) {
  const auto a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return whole_no_number;
  std::string_view w = text.substr(a, text.find_last_not_of(" \t") + 1 - a);
  const bool negative = w[0] == '-';
  if (w[0] == '+' || w[0] == '-') w.remove_prefix(1);
  if (w.empty() || w.find_first_not_of("0123456789") != std::string_view::npos) return whole_no_number;
  long long v = 0;
  for (const char c : w) {
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return whole_too_large;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) return whole_too_large;
  value = static_cast<int>(v);
  return whole_ok;
}

int getint(std::string_view text, int column) {
  if (column < 1 || static_cast<std::size_t>(column) > text.size()) return 0;
  const std::string_view rest = text.substr(column - 1);
  const std::string_view run = rest.substr(0, rest.find_first_not_of("+-0123456789"));
  if (run.empty()) return 0;
  if (run.size() > 6) {
    say_fatal("error in getint: more than 6 digits in \"" + std::string(run) + "\"");
    qvk_stop(1);
  }
  int value = 0;
  const std::string format = "(I" + std::to_string(run.size()) + ")";
  if (fread(format, run, {&value}) != io_ok) {
    fput(std::cout, "(' error reading ',A,' in function getint!')", {run});
    fput(std::cout, "(' function returns 0 (zero)!')");
    return 0;
  }
  return value;
}

// An unsigned number that starts at the first non-blank of the first n
// columns; only columns up to 20 carry digits of the number.  A first digit
// beyond column 20 gives 0.
int intgr(std::string_view text, int& count, int n) {
  const long long m = std::min<long long>(n, static_cast<long long>(text.size()));
  long long f = 1;
  while (f <= m && text[f - 1] == ' ') ++f;
  if (f > m) return 0;
  long long e = f;
  while (e <= m && is_digit(text[e - 1])) ++e;
  const bool reaches_n = e > n;  // digits all the way to column n
  const long long c = reaches_n ? 21 - f : e - f;
  count = static_cast<int>(std::max<long long>(c, 0));
  if (c <= 0 || f > 20) return 0;
  // The number's field: count columns from f, none beyond column 20; its
  // digits end at the first non-digit (the end of the text is blank).
  const long long last = std::min<long long>({f + c - 1, 20, static_cast<long long>(text.size())});
  long long value = 0;
  for (long long j = f; j <= last && is_digit(text[j - 1]); ++j) {
    value = value * 10 + (text[j - 1] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

std::vector<std::string> split(std::string_view line, int n, std::size_t width) {
  std::vector<std::string> items(n > 0 ? n : 0);
  auto rtrim = [](std::string_view s) {
    const auto i = s.find_last_not_of(' ');
    return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
  };
  std::size_t pos = 0;
  for (int item = 0; item < n; ++item) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    if (item == n - 1) {
      items[item] = std::string(rtrim(rtrim(line.substr(pos)).substr(0, width)));
      break;
    }
    const auto end = std::min(line.find(' ', pos), line.size());
    items[item] = std::string(line.substr(pos, std::min(end - pos, width)));
    pos = end;
  }
  return items;
}

}  // namespace qvk
