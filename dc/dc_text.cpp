// qvkdc's own number readers and tables.
#include "dc/dc_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

#include "dc/dc_comm.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Column k (1-based) of a text seen as blank-padded without end.
char col(std::string_view t, long long k) {
  return k >= 1 && static_cast<std::size_t>(k) <= t.size() ? t[static_cast<std::size_t>(k - 1)] : ' ';
}

// calctype(calcno, progno); "" where the table is blank.
const char* const calctype[5][10] = {
    {"DSCF", "RIDFT", "RIMP2", "MPGRAD", "EGRAD", "EGRAD/RI", "RICC2", "", "", ""},
    {"SCF", "MP2", "CC2", "CCS", "CCSD", "MCSCF", "SCF/TDHF", "MP2/SOPPA", "DFT", ""},
    {"g98", "g03", "", "", "", "", "", "", "", ""},
    {"SCF", "", "", "", "", "", "", "", "", ""},
    {"MCSCF", "", "", "", "", "", "", "", "", ""},
};

// Indexed like calctype, [progno - 1][calcno - 1]; nfex builds the ready code from it, and it is 0
// exactly where calctype is blank.
const int nex[5][10] = {
    {1111, 11111, 11111, 1111, 1111, 11111, 11111, 0, 0, 0},
    {11, 11, 11, 11, 11, 11, 11, 111, 11, 0},
    {1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// valdtype tests membership only, so the repeated 1s change nothing and the accepted values are 1,
// 2 and 3.
const int valm[10] = {1, 2, 3, 1, 1, 1, 1, 1, 1, 1};

// Reads a field with a real edit descriptor; 0 when it does not read.
double read_real(std::string_view format, std::string_view field) {
  double v = 0.0;
  if (fread(format, field, {&v}) != io_ok) return 0.0;
  return v;
}

}  // namespace

int nbllen(std::string_view text) {
  // The position of the last non-blank plus one, so "ab  " gives 2, and an empty or all-blank text
  // gives npos, hence 0.
  const auto i = text.find_last_not_of(' ');
  return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

bool numric(std::string_view text, int len) {
  // A blank first column is never numeric; otherwise the scan ends true at the first blank, so
  // with len 4 "12 x" is numeric and "1a2" is not, and columns past the text read as blanks.
  if (col(text, 1) == ' ') return false;
  for (int k = 1; k <= len; ++k) {
    const char c = col(text, k);
    if (c == ' ') return true;
    if (!digit(c)) return false;
  }
  return true;
}

bool controlc(std::string_view text, int len) {
  // Only the first min(len, size) characters are looked at; the unsigned cast keeps bytes of 128
  // and above from counting.
  const int n = std::min<int>(len, static_cast<int>(text.size()));
  for (int k = 0; k < n; ++k) {
    if (static_cast<unsigned char>(text[static_cast<std::size_t>(k)]) < 32) return true;
  }
  return false;
}

std::string augnum(std::string_view prefix, std::int64_t number, std::size_t outlen) {
  // Five columns are kept for the digits; a longer number is cut at outlen, so "dclog." with
  // 123456 and outlen 11 gives "dclog.12345".
  if (prefix.size() + 5 > outlen) errex("augnum: buffer length too small");
  std::string out(prefix);
  out += std::to_string(number);
  if (out.size() > outlen) out.resize(outlen);
  return out;
}

double getreal(std::string_view text, int start, int& end) {
  const long long len = static_cast<long long>(text.size());
  // Blanks are skipped from column max(start, 1); running off the text gives 0 and leaves end
  // unchanged, as does the non-numeric case.
  long long p = std::max(start, 1);
  while (p <= len && col(text, p) == ' ') ++p;
  if (p > len) return 0.0;
  const char c = col(text, p);
  const bool begins = c == '+' || c == '-' || digit(c) || (c == '.' && digit(col(text, p + 1)));
  if (!begins) {
    const long long last = nbllen(text);
    const std::string field = start <= last ? std::string(text.substr(static_cast<std::size_t>(start - 1),
                                                                      static_cast<std::size_t>(last - start + 1)))
                                            : std::string();
    lput(std::cout, {"[getreal] non-numeric field <" + field + ">"});
    return 0.0;
  }
  bool dot = c == '.';
  long long i = p + 1;
  while (i <= len) {
    const char ch = col(text, i);
    if (digit(ch)) {
      ++i;
    } else if (ch == '.' && !dot) {
      dot = true;
      ++i;
    } else {
      break;
    }
  }
  const char e = col(text, i);
  const char s = col(text, i + 1);
  // An exponent is taken only when its letter is followed by a sign or digit. Example: "
  // -1.25D-03 x" from column 1 gives p 3, stops the mantissa at column 8, ends at column 11 with
  // field "-1.25D-03".
  if (i <= len && (e == 'D' || e == 'd' || e == 'E' || e == 'e') && i + 1 <= len &&
      (s == '+' || s == '-' || digit(s))) {
    i += 2;
    while (i <= len && digit(col(text, i))) ++i;
  }
  end = static_cast<int>(i - 1);
  std::string field(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(i - p)));
  if (field.size() > 25) field.resize(25);
  return read_real("(G25.10)", field);
}

double readaa(int n, std::string_view text, int start, int& status, int& next) {
  status = 0;
  next = 0;
  int j = 0;
  // The start is searched only up to column n - 1, so a number beginning at column n is not found;
  // '+' never starts one, '-' only before a digit or point.
  for (int k = std::max(start, 1); k <= n - 1; ++k) {
    const char c = col(text, k);
    const char d = col(text, k + 1);
    if (digit(c) || c == '.' || (c == '-' && (digit(d) || d == '.'))) {
      j = k;
      break;
    }
  }
  if (j == 0) return 0.0;
  status = j;
  double sign = 1.0, intpart = 0.0, frac = 0.0, scale = 1.0;
  int k = j;
  if (col(text, k) == '-') {
    sign = -1.0;
    ++k;
  }
  int ndig = 0;
  bool fraction = false;
  for (; k <= n; ++k) {
    const char c = col(text, k);
    if (digit(c)) {
      // At most 10 integer digits are kept; an eleventh ends the reading with no fraction.
      if (++ndig > 10) break;
      intpart = intpart * 10.0 + (c - '0');
    } else if (c == '.') {
      fraction = true;
      ++k;
      break;
    } else {
      break;
    }
  }
  if (fraction) {
    int nf = 0;
    for (; k <= n; ++k) {
      const char c = col(text, k);
      if (!digit(c) || ++nf > 10) break;
      frac = frac * 10.0 + (c - '0');
      scale *= 0.1;
    }
  }
  double value = (intpart + frac * scale) * sign;
  // The token is rescanned from j: the first blank sets next, while an uppercase D or E before it
  // applies an exponent; lowercase e is not taken, so "1.5e-02" reads as 1.5.
  for (int q = j; q <= n; ++q) {
    const char c = col(text, q);
    if (c == ' ') {
      next = q;
      return value;
    }
    if (c == 'D' || c == 'E') {
      int e = 0;
      bool neg = false;
      int r = q + 1;
      // Every digit up to the next blank joins the exponent, capped at 9999, and any minus makes
      // it negative: "1.5D-02 3" with n 9 gives 0.015 and next 8.
      for (; r <= n && col(text, r) != ' '; ++r) {
        const char x = col(text, r);
        if (digit(x)) e = std::min(e * 10 + (x - '0'), 9999);
        if (x == '-') neg = true;
      }
      value *= std::pow(10.0, neg ? -e : e);
      next = std::min(r, n);
      return value;
    }
  }
  return value;
}

std::vector<double> readl(int n, std::string_view text, int& count) {
  std::vector<double> values;
  int start = 1;
  for (;;) {
    int status = 0, next = 0;
    values.push_back(readaa(n, text, start, status, next));
    // The last value pushed is never counted, even when status > 0 and only next is 0; with n 8,
    // "1.0 2.0 " gives 1.0, 2.0, 0 and count 2.
    if (status <= 0 || next <= 0) {
      count = static_cast<int>(values.size()) - 1;
      return values;
    }
    start = next;
  }
}

double tosec(const std::vector<std::string>& words) {
  auto word = [&](int k) -> std::string_view {
    return k >= 1 && static_cast<std::size_t>(k) <= words.size() ? std::string_view(words[k - 1]) : std::string_view();
  };
  auto num = [&](int k) {
    int pos = 0;
    return static_cast<double>(intgr(word(k), pos, 20));
  };
  const std::string_view unit = word(5);
  if (unit == "seconds") {
    std::string f(word(4));
    if (f.size() > 20) f.resize(20);
    return read_real("(D20.10)", f);
  }
  // Words are 1-based, the unit is word 5: "total cpu-time : 1 minutes and 5 seconds" gives 1 * 60
  // + 5 = 65; an unknown unit gives 0.
  if (unit == "minutes") return num(4) * 60 + num(7);
  if (unit == "hours") return num(4) * 3600 + num(6) * 60 + num(9);
  if (unit == "days") return num(4) * 86400 + num(6) * 3600 + num(8) * 60 + num(11);
  return 0.0;
}

int intval(std::string_view text) {
  int pos = 0;
  return intgr(text, pos, 20);
}

std::string prog_type(int progno) {
  if (progno < 1 || progno > 5) dc_stop("** progtype: unknown program type");
  return qvk::prog_type(progno);  // the names of the shared table
}

// Numbers outside the table: a plain stop.  A blank place of the table: the
// message and the fatal exit.
std::string calc_type(int progno, int calcno) {
  if (progno < 1 || progno > 5 || calcno < 1 || calcno > 10) dc_stop("** calc_type: unknown calculation type");
  const std::string name = calctype[progno - 1][calcno - 1];
  if (name.empty()) {
    std::cout << "** calc_type: unknown program type\n";
    errex("unknown calculation type");
  }
  return name;
}

int ncalc(int progno) {
  if (progno < 1 || progno > 5) return 0;
  // Names are counted up to the first blank place, so Turbomole gives 7 and Gaussian 2.
  int n = 0;
  while (n < 10 && calctype[progno - 1][n][0] != '\0') ++n;
  return n;
}

std::vector<fetched_input> fetched_inputs(int progno, int calcno, int iuhf, int iaux) {
  std::vector<fetched_input> in;
  if (progno == 1) {
    in.push_back({"basis"});
    if (iuhf == 0) {
      in.push_back({"mos", true});
    } else {
      in.push_back({"alpha", true});
      in.push_back({"beta", true});
    }
    // calc_type is reached only when iaux is 0 and matches any name containing "RI": RIDFT with
    // iuhf 0 gives basis, mos (original) and auxbasis.
    if (iaux > 0 || calc_type(progno, calcno).find("RI") != std::string::npos) in.push_back({"auxbasis"});
  } else if (progno == 2) {
    in.push_back({"molecule.dal"});
    if (calc_type(progno, calcno).find("SOPPA") != std::string::npos) in.push_back({"molecule.dal.B"});
  }
  return in;
}

int nfex(int progno, int calcno, int iuhf) {
  if (progno < 1 || progno > 5 || calcno < 1 || calcno > 10) return 0;
  // A decimal 1 is appended, and another for an open shell: Turbomole DSCF gives 11111, or 111111
  // with iuhf > 0; a blank place gives 1.
  int r = nex[progno - 1][calcno - 1] * 10 + 1;
  if (iuhf > 0) r = r * 10 + 1;
  return r;
}

bool valdtype(int d) { return std::find(std::begin(valm), std::end(valm), d) != std::end(valm); }

std::string concat(std::string_view a, std::string_view b, std::size_t lout) {
  std::string out(lout, ' ');
  // An a longer than lout comes back cut, without b; otherwise b fills what is left and blanks the
  // rest: "ab", "cdef" with lout 5 give "abcde", with lout 8 "abcdef  ".
  if (lout < a.size()) return std::string(a.substr(0, lout));
  out.replace(0, a.size(), a);
  const std::size_t nb = std::min(b.size(), lout - a.size());
  out.replace(a.size(), nb, b.substr(0, nb));
  return out;
}

void appba(std::string& buffer, std::string_view text) {
  const std::size_t n = static_cast<std::size_t>(llen(buffer));
  // The buffer's size never changes: a full buffer is left alone, and "ab    " with "cdefg"
  // becomes "abcdef".
  if (n >= buffer.size()) return;
  const std::size_t room = buffer.size() - n;
  const std::size_t k = std::min(room, text.size());
  buffer.replace(n, k, text.substr(0, k));
}

std::string fdate() {
  const std::time_t t = std::time(nullptr);
  char buf[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);  // the form of ctime
  std::string s(buf);
  // Pads or cuts to the 24 characters of ctime's form, without its newline.
  s.resize(24, ' ');
  return s;
}

}  // namespace qvk::dc
