// qvk_format: the edit-descriptor engine behind every fixed layout.
//
// A format text is parsed into a tree of nodes (descriptors and bracketed
// groups); one interpreter walks it for output and one for input, both with
// Fortran's format control: a data descriptor takes the next item, the list
// ends at the first data descriptor (or ":") that finds no item left, and a
// format that runs out of descriptors while items remain starts a new record
// and reverts to its last top-level group.  Numbers are converted through
// glibc's correctly rounded decimal conversion (round half to even on the
// exact binary value), which is what gfortran does under its default rounding.
#include "foundation/qvk_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvk {

namespace {

// ---------------------------------------------------------------------------
// Format parsing
// ---------------------------------------------------------------------------

enum class op {
  I, F, E, ES, EN, D, G, A, L,  // data descriptors
  X, T, TL, TR, slash, colon, lit, P, S, SP, SS, BN, BZ, group
};

bool is_data(op k) { return k <= op::L; }

struct node {
  op k = op::lit;
  int rep = 1;
  int w = -1;  // -1: absent
  int d = -1;
  int e = -1;
  int m = -1;
  std::string lit;
  std::vector<node> kids;
};

[[noreturn]] void bad_format(std::string_view fmt, std::string_view why) {
  throw std::invalid_argument("bad format \"" + std::string(fmt) + "\": " + std::string(why));
}

class parser {
 public:
  explicit parser(std::string_view f) : f_(f) {}

  std::vector<node> parse_all() {
    skip();
    // The outer parentheses are optional; "(A),(B)" is not one group, so
    // only strip them when the first "(" closes at the very end.
    std::vector<node> out;
    if (p_ < f_.size() && f_[p_] == '(') {
      size_t close = matching(p_);
      size_t q = close + 1;
      while (q < f_.size() && std::isspace(static_cast<unsigned char>(f_[q]))) ++q;
      if (q == f_.size()) {
        ++p_;
        out = parse_list(true);
        skip();
        if (p_ != f_.size()) bad_format(f_, "text after the closing parenthesis");
        return out;
      }
    }
    out = parse_list(false);
    return out;
  }

 private:
  std::string_view f_;
  size_t p_ = 0;

  void skip() {
    while (p_ < f_.size() && std::isspace(static_cast<unsigned char>(f_[p_]))) ++p_;
  }
  bool at_end() {
    skip();
    return p_ >= f_.size();
  }
  char peek() {
    skip();
    return p_ < f_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(f_[p_]))) : '\0';
  }
  // Position of the ")" that closes the "(" at `open` (quotes respected).
  size_t matching(size_t open) {
    int depth = 0;
    for (size_t q = open; q < f_.size(); ++q) {
      char c = f_[q];
      if (c == '\'' || c == '"') {
        ++q;
        while (q < f_.size()) {
          if (f_[q] == c) {
            if (q + 1 < f_.size() && f_[q + 1] == c) {
              q += 2;
              continue;
            }
            break;
          }
          ++q;
        }
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return q;
    }
    bad_format(f_, "unbalanced parentheses");
  }
  bool digit_next() {
    skip();
    return p_ < f_.size() && std::isdigit(static_cast<unsigned char>(f_[p_]));
  }
  int number() {
    skip();
    if (!digit_next()) bad_format(f_, "number expected");
    long v = 0;
    while (p_ < f_.size() && (std::isdigit(static_cast<unsigned char>(f_[p_])) || f_[p_] == ' ')) {
      if (f_[p_] != ' ') {
        v = v * 10 + (f_[p_] - '0');
        if (v > 100000000) bad_format(f_, "number too large");
      }
      ++p_;
    }
    return static_cast<int>(v);
  }
  int opt_number() { return digit_next() ? number() : -1; }

  std::vector<node> parse_list(bool in_parens) {
    std::vector<node> out;
    for (;;) {
      if (at_end()) {
        if (in_parens) bad_format(f_, "missing closing parenthesis");
        return out;
      }
      char c = peek();
      if (c == ')') {
        if (!in_parens) bad_format(f_, "unexpected ')'");
        ++p_;
        return out;
      }
      if (c == ',') {
        ++p_;
        continue;
      }
      parse_item(out);
    }
  }

  void parse_item(std::vector<node>& out) {
    char c = peek();
    if (c == '\'' || c == '"') {
      node n;
      n.k = op::lit;
      n.lit = quoted(f_[p_]);
      out.push_back(std::move(n));
      return;
    }
    int sign = 1;
    if (c == '-' || c == '+') {
      sign = c == '-' ? -1 : 1;
      ++p_;
      if (!digit_next()) bad_format(f_, "number expected after sign");
    }
    int rep = -1;
    if (digit_next()) rep = number();
    c = peek();
    if (sign < 0 && c != 'P') bad_format(f_, "a signed number goes only before P");
    node n;
    n.rep = rep < 0 ? 1 : rep;
    if (rep == 0 && c != 'P' && c != 'X') bad_format(f_, "zero repeat count");
    switch (c) {
      case '(': {
        ++p_;
        n.k = op::group;
        n.kids = parse_list(true);
        out.push_back(std::move(n));
        return;
      }
      case '/':
        ++p_;
        n.k = op::slash;
        out.push_back(std::move(n));
        return;
      case ':':
        ++p_;
        n.k = op::colon;
        out.push_back(std::move(n));
        return;
      case 'P':
        ++p_;
        if (rep < 0) bad_format(f_, "P needs a scale factor");
        n.k = op::P;
        n.rep = 1;
        n.w = sign * rep;
        out.push_back(std::move(n));
        return;
      case 'X':
        ++p_;
        n.k = op::X;
        n.w = rep < 0 ? 1 : rep;
        n.rep = 1;
        out.push_back(std::move(n));
        return;
      case 'H': {
        ++p_;
        if (rep <= 0) bad_format(f_, "H needs a count");
        if (p_ + static_cast<size_t>(rep) > f_.size()) bad_format(f_, "H text runs past the end");
        n.k = op::lit;
        n.rep = 1;
        n.lit = std::string(f_.substr(p_, rep));
        p_ += rep;
        out.push_back(std::move(n));
        return;
      }
      case '\'':
      case '"':
        // a repeat count before a literal is not Fortran; take it as a literal repeated
        n.k = op::lit;
        n.lit = quoted(f_[p_]);
        out.push_back(std::move(n));
        return;
      default:
        break;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) bad_format(f_, std::string("unexpected character '") + c + "'");
    ++p_;
    char c2 = p_ < f_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(f_[p_]))) : '\0';
    switch (c) {
      case 'I':
        n.k = op::I;
        n.w = number();
        if (peek() == '.') {
          ++p_;
          n.m = number();
        }
        break;
      case 'F':
        n.k = op::F;
        n.w = number();
        if (peek() != '.') bad_format(f_, "F needs w.d");
        ++p_;
        n.d = number();
        break;
      case 'E':
      case 'D':
      case 'G':
        n.k = c == 'E' ? op::E : c == 'D' ? op::D : op::G;
        if (c == 'E' && (c2 == 'S' || c2 == 'N')) {
          n.k = c2 == 'S' ? op::ES : op::EN;
          ++p_;
        }
        n.w = number();
        if (peek() == '.') {
          ++p_;
          n.d = number();
          // an exponent width: "E" followed by digits
          skip();
          if (p_ + 1 < f_.size() && std::toupper(static_cast<unsigned char>(f_[p_])) == 'E') {
            size_t save = p_;
            ++p_;
            if (digit_next())
              n.e = number();
            else
              p_ = save;
          }
        } else if (n.k != op::G) {
          bad_format(f_, "E, D, ES and EN need w.d");
        }
        break;
      case 'A':
        n.k = op::A;
        n.w = opt_number();
        break;
      case 'L':
        n.k = op::L;
        n.w = opt_number();
        if (n.w < 0) n.w = 2;
        break;
      case 'T':
        if (c2 == 'L' || c2 == 'R') {
          ++p_;
          n.k = c2 == 'L' ? op::TL : op::TR;
        } else {
          n.k = op::T;
        }
        n.w = number();
        if (rep >= 0) bad_format(f_, "no repeat count before T");
        break;
      case 'S':
        if (c2 == 'P' || c2 == 'S') {
          ++p_;
          n.k = c2 == 'P' ? op::SP : op::SS;
        } else {
          n.k = op::S;
        }
        break;
      case 'B':
        if (c2 != 'N' && c2 != 'Z') bad_format(f_, "unknown descriptor B");
        ++p_;
        n.k = c2 == 'N' ? op::BN : op::BZ;
        break;
      default:
        bad_format(f_, std::string("unknown descriptor '") + c + "'");
    }
    out.push_back(std::move(n));
  }

  std::string quoted(char q) {
    ++p_;  // opening quote
    std::string s;
    for (;;) {
      if (p_ >= f_.size()) bad_format(f_, "unterminated literal");
      char c = f_[p_++];
      if (c == q) {
        if (p_ < f_.size() && f_[p_] == q) {
          s += q;
          ++p_;
          continue;
        }
        return s;
      }
      s += c;
    }
  }
};

// Index of the last top-level group (where reversion resumes); 0 if none.
size_t reversion_point(const std::vector<node>& top) {
  for (size_t j = top.size(); j-- > 0;)
    if (top[j].k == op::group) return j;
  return 0;
}

bool has_data(const std::vector<node>& list) {
  for (const node& n : list)
    if (is_data(n.k) || (n.k == op::group && has_data(n.kids))) return true;
  return false;
}

// A parsed format with what its interpreters ask of it on every call.
struct parsed_format {
  std::vector<node> top;
  size_t rev = 0;         // reversion_point(top)
  bool any_data = false;  // has_data(top)
};

// Looked up by the format text itself, without a copy of it.
struct text_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Parsed formats, kept per thread: the report and the restart file repeat a
// handful of formats for thousands of records.  A format that does not parse
// throws before it is stored.  The cache is freed when its thread ends; a
// format written after that (an exit handler of the main thread, which runs
// once the thread's objects are gone: the master's last rewrite of restart)
// gets a cache of its own, left to the end of the process.
using format_cache = std::unordered_map<std::string, parsed_format, text_hash, std::equal_to<>>;
thread_local format_cache* thread_cache = nullptr;
thread_local bool thread_ended = false;
struct format_cache_owner {
  ~format_cache_owner() {
    delete thread_cache;
    thread_cache = nullptr;
    thread_ended = true;
  }
};
thread_local format_cache_owner cache_owner;

format_cache& formats_of_thread() {
  if (thread_cache == nullptr) {
    thread_cache = new format_cache;
    if (!thread_ended) (void)&cache_owner;  // constructed now, so it frees the cache at the thread's end
  }
  return *thread_cache;
}

const parsed_format& parsed(std::string_view fmt) {
  format_cache& cache = formats_of_thread();
  auto it = cache.find(fmt);
  if (it != cache.end()) return it->second;
  if (cache.size() >= 512) cache.clear();
  parser ps(fmt);
  parsed_format pf;
  pf.top = ps.parse_all();
  pf.rev = reversion_point(pf.top);
  pf.any_data = has_data(pf.top);
  return cache.emplace(std::string(fmt), std::move(pf)).first->second;
}

// ---------------------------------------------------------------------------
// Decimal conversion
// ---------------------------------------------------------------------------

// Digits of |x| rounded to `nsig` significant digits (nsig >= 1): the digit
// string and the decimal exponent of its first digit (x ~ d.ddd * 10^exp).
struct sigdigits {
  std::string digits;
  int exp = 0;
};

sigdigits round_sig(double x, int nsig) {
  char buf[512];
  if (nsig > 400) nsig = 400;
  std::snprintf(buf, sizeof buf, "%.*e", nsig - 1, std::fabs(x));
  sigdigits r;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) r.digits += *p;
  if (*p == 'e') r.exp = std::atoi(p + 1);
  return r;
}

// |x| * 10^shift rounded to `ndec` decimals, as "int.frac" without sign
// (integer part at least "0").  Round half to even on the exact value.
std::string fixed_digits(double x, int ndec, int shift) {
  x = std::fabs(x);
  if (shift == 0 && ndec >= 0 && ndec <= 350) {
    std::string buf(ndec + 400, '\0');
    int n = std::snprintf(buf.data(), buf.size(), "%.*f", ndec, x);
    buf.resize(n);
    if (ndec == 0) buf += '.';
    return buf;
  }
  // General path: exact digits, then round by hand.
  std::string out;
  if (x == 0.0) {
    out = "0.";
    out.append(std::max(ndec, 0), '0');
    return out;
  }
  // Value = 0.D1D2... * 10^(e+1+shift); keep digits down to 10^-ndec.
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%.*e", 780, x);
  std::string dg;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) dg += *p;
  int e = std::atoi(p + 1) + 1 + shift;  // digits before the point
  int keep = e + ndec;                   // digits kept
  std::string kept;
  if (keep < 0) {
    kept = "";
  } else {
    kept = dg.substr(0, std::min<size_t>(keep, dg.size()));
    if (static_cast<size_t>(keep) > dg.size()) kept.append(keep - dg.size(), '0');
    // rounding
    bool up = false;
    if (static_cast<size_t>(keep) < dg.size()) {
      char nx = dg[keep];
      bool rest_nonzero = dg.find_first_not_of('0', keep + 1) != std::string::npos;
      if (nx > '5' || (nx == '5' && rest_nonzero))
        up = true;
      else if (nx == '5')
        up = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    }
    if (up) {
      int j = static_cast<int>(kept.size()) - 1;
      while (j >= 0 && kept[j] == '9') kept[j--] = '0';
      if (j >= 0)
        kept[j]++;
      else {
        kept.insert(kept.begin(), '1');
        ++e;
        ++keep;
      }
    }
  }
  // kept holds digits of positions e-1 ... -ndec
  int nint = e;  // digits before the point
  std::string ip, fp;
  if (keep <= 0) {
    ip = "0";
    fp.assign(std::max(ndec, 0), '0');
  } else {
    if (nint > 0) {
      ip = kept.substr(0, std::min<size_t>(nint, kept.size()));
      if (static_cast<int>(ip.size()) < nint) ip.append(nint - ip.size(), '0');
      fp = static_cast<int>(kept.size()) > nint ? kept.substr(nint) : "";
    } else {
      ip = "0";
      fp = std::string(-nint, '0') + kept;
    }
    if (static_cast<int>(fp.size()) < ndec) fp.append(ndec - fp.size(), '0');
    if (ndec >= 0 && static_cast<int>(fp.size()) > ndec) fp.resize(ndec);
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
  }
  return ip + "." + fp;
}

std::string stars(int w) { return std::string(static_cast<size_t>(std::max(w, 0)), '*'); }

std::string pad_left(const std::string& s, int w) {
  if (w <= 0 || static_cast<int>(s.size()) >= w) return s;
  return std::string(w - s.size(), ' ') + s;
}

// Infinity and NaN as gfortran writes them in a field of w.
std::string inf_nan(double x, int w, bool plus) {
  if (w == 0) w = std::isnan(x) ? 3 : (std::signbit(x) || plus ? 4 : 3);
  if (w < 3) return stars(w);
  std::string s(w, ' ');
  if (std::isnan(x)) {
    s.replace(w - 3, 3, "NaN");
    return s;
  }
  char fin = 0;
  if (std::signbit(x)) {
    if (w == 3) return stars(w);
    fin = '-';
  } else if (plus) {
    if (w == 3) return stars(w);
    fin = '+';
  }
  int mark = fin ? 8 : 7;
  if (w > mark)
    s.replace(w - 8, 8, "Infinity");
  else
    s.replace(w - 3, 3, "Inf");
  if (fin) {
    if (w < 9 && w > 3)
      s[w - 4] = fin;
    else if (w > 8)
      s[w - 9] = fin;
  }
  return s;
}

std::string sign_of(double x, bool plus) { return std::signbit(x) ? "-" : plus ? "+" : ""; }

std::string fmt_int(long long v, int w, int m, bool plus) {
  unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string dg = std::to_string(a);
  if (m >= 0 && static_cast<int>(dg.size()) < m) dg = std::string(m - dg.size(), '0') + dg;
  if (m == 0 && v == 0) dg.clear();
  std::string s = (v < 0 ? "-" : plus ? "+" : "") + dg;
  if (w == 0) return s.empty() ? std::string("") : s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

std::string fmt_F(double x, int w, int d, int scale, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  std::string num = fixed_digits(x, d, scale);
  std::string sg = sign_of(x, plus);
  std::string s = sg + num;
  if (w == 0) {
    // minimal width: gfortran leaves out the optional leading zero
    if (num.size() > 1 && num[0] == '0' && num[1] == '.' && d > 0) s = sg + num.substr(1);
    return s;
  }
  if (static_cast<int>(s.size()) > w && num.size() > 1 && num[0] == '0' && num[1] == '.' && d > 0)
    s = sg + num.substr(1);
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

// Ew.d[Ee], Dw.d, ESw.d, ENw.d.
std::string fmt_E(double x, int w, int d, int e, int scale, char letter, op kind, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  std::string sg = sign_of(x, plus);
  bool zero = x == 0.0;
  // minimal width: a zero is written without exponent, whatever the scale
  if (w == 0 && zero) return sg + "0." + std::string(static_cast<size_t>(std::max(d, 0)), '0');
  std::string mant;  // without sign
  int expo = 0;      // printed exponent
  if (kind == op::ES) {
    sigdigits r = round_sig(x, d + 1);
    mant = r.digits.substr(0, 1) + "." + r.digits.substr(1);
    expo = zero ? 0 : r.exp;
  } else if (kind == op::EN) {
    // the exponent of the unrounded value decides the digits before the
    // point (40 digits never carry for a double that is not a power of 10)
    sigdigits r = round_sig(x, 40);
    int ex = zero ? 0 : r.exp;
    int lead = ((ex % 3) + 3) % 3 + 1;
    r = round_sig(x, d + lead);
    if (!zero && r.exp != ex) {  // rounding carried into the next power: 1 000...
      ex = r.exp;
      lead = ((ex % 3) + 3) % 3 + 1;
      r.digits = "1" + std::string(d + lead - 1, '0');
    }
    if (zero) lead = 1;
    mant = r.digits.substr(0, lead) + "." + r.digits.substr(lead);
    expo = ex - (lead - 1);
  } else {
    if (scale <= -d || scale >= d + 2)
      throw std::invalid_argument("scale factor out of range for E/D editing");
    int nsig = scale > 0 ? d + 1 : d + scale;
    sigdigits r = round_sig(x, nsig);
    if (scale > 0) {
      mant = r.digits.substr(0, scale) + "." + r.digits.substr(scale);
    } else {
      mant = "0." + std::string(-scale, '0') + r.digits;
    }
    expo = zero ? 0 : r.exp + 1 - scale;
  }
  // exponent part
  std::string ex;
  int aexp = std::abs(expo);
  char esign = expo < 0 ? '-' : '+';
  if (e > 0) {
    std::string dg = std::to_string(aexp);
    if (static_cast<int>(dg.size()) > e) return stars(w);
    ex = std::string(1, letter) + esign + std::string(e - dg.size(), '0') + dg;
  } else if (w == 0) {
    // minimal width: the exponent without leading zeros ("0.150E+1")
    ex = std::string(1, letter) + esign + std::to_string(aexp);
  } else if (aexp <= 99) {
    std::string dg = std::to_string(aexp);
    ex = std::string(1, letter) + esign + std::string(2 - dg.size(), '0') + dg;
  } else if (aexp <= 999) {
    ex = std::string(1, esign) + std::to_string(aexp);
  } else {
    return stars(w);
  }
  std::string s = sg + mant + ex;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w && mant.size() > 1 && mant[0] == '0' && mant[1] == '.')
    s = sg + mant.substr(1) + ex;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

// Gw.d[Ee] of a real.
std::string fmt_G(double x, int w, int d, int e, int scale, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  // G0 and G0.d: no field width, no trailing blanks; G0 shows 17 digits
  if (w == 0 && d < 0) d = 17;
  if (d < 0) d = 0;
  int n = w == 0 ? 0 : e > 0 ? e + 2 : 4;  // trailing blanks of the F form
  if (x == 0.0) {
    if (w > 0 && w - n <= 0) return stars(w);
    if (w == 0) return sign_of(x, plus) + fixed_digits(x, d > 0 ? d - 1 : 0, 0);  // keeps its "0."
    std::string f = fmt_F(x, w - n, d > 0 ? d - 1 : 0, 0, plus);
    if (f.find('*') != std::string::npos) return stars(w);
    return f + std::string(n, ' ');
  }
  if (d == 0) return fmt_E(x, w, d, e, scale, 'E', op::E, plus);
  sigdigits r = round_sig(x, d);
  int k = r.exp + 1;  // 10^(k-1) <= rounded |x| < 10^k
  if (k >= 0 && k <= d) {
    if (w > 0 && w - n <= 0) return stars(w);
    if (w == 0) return sign_of(x, plus) + fixed_digits(x, d - k, 0);
    std::string f = fmt_F(x, w - n, d - k, 0, plus);
    if (f.find('*') != std::string::npos) return stars(w);
    return f + std::string(n, ' ');
  }
  return fmt_E(x, w, d, e, scale, 'E', op::E, plus);
}

std::string fmt_A(std::string_view s, int w) {
  if (w < 0) return std::string(s);
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

std::string fmt_L(bool v, int w) {
  if (w <= 0) w = 1;
  return std::string(w - 1, ' ') + (v ? 'T' : 'F');
}

const char* kind_name(fitem::kind k) {
  switch (k) {
    case fitem::kind::integer: return "an integer";
    case fitem::kind::real: return "a real";
    case fitem::kind::text: return "a text";
    case fitem::kind::logical: return "a logical";
  }
  return "an item";
}

[[noreturn]] void mismatch(const node& n, const fitem& it, size_t index) {
  static const char* names[] = {"I", "F", "E", "ES", "EN", "D", "G", "A", "L"};
  throw std::invalid_argument(std::string(kind_name(it.k)) + " item (number " + std::to_string(index + 1) +
                              ") does not go with the " + names[static_cast<int>(n.k)] + " descriptor");
}

// ---------------------------------------------------------------------------
// Fast conversions of the common fields
// ---------------------------------------------------------------------------
//
// Fw.d, Ew.d[Ee], Dw.d and Iw[.m] under no scale factor, in a field of at
// most 64 columns, are written here straight into the record, without the
// decimal conversion of the C library: the decimal value is formed exactly
// in 128-bit integers (round half to even on the exact binary value, as the
// general conversion does).  A value these cannot form exactly (too large,
// too small, too many digits) is left to the general conversion, whose
// output they equal byte for byte (a test holds the two to each other).

__extension__ typedef unsigned __int128 u128;

constexpr int fast_width = 64;  // widest field written here

constexpr unsigned long long pow10_u64[] = {1ULL,
                                            10ULL,
                                            100ULL,
                                            1000ULL,
                                            10000ULL,
                                            100000ULL,
                                            1000000ULL,
                                            10000000ULL,
                                            100000000ULL,
                                            1000000000ULL,
                                            10000000000ULL,
                                            100000000000ULL,
                                            1000000000000ULL,
                                            10000000000000ULL,
                                            100000000000000ULL,
                                            1000000000000000ULL,
                                            10000000000000000ULL,
                                            100000000000000000ULL,
                                            1000000000000000000ULL,
                                            10000000000000000000ULL};

u128 pow10_u128(int t) {
  u128 v = 1;
  for (; t >= 19; t -= 19) v *= pow10_u64[19];
  return v * pow10_u64[t];
}

int bit_length(u128 v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

// n = |x| x 10^p rounded to the nearest integer, ties to even, exactly.
// False when the numbers would not fit 128 bits.
bool scaled_round(double x, int p, u128& n) {
  unsigned long long bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  unsigned long long m = bits & ((1ULL << 52) - 1);
  int ex = -1074;
  if (biased != 0) {
    m |= 1ULL << 52;
    ex = biased - 1075;
  }
  if (m == 0) {
    n = 0;
    return true;
  }
  // |x| = m x 2^ex
  if (p >= 0) {
    if (p > 19) return false;
    const u128 prod = static_cast<u128>(m) * pow10_u64[p];  // below 2^117
    if (ex >= 0) {
      if (ex > 10) return false;
      n = prod << ex;
      return true;
    }
    const int sh = -ex;
    if (sh >= 128) {  // below 2^-11: rounds to 0
      n = 0;
      return true;
    }
    u128 q = prod >> sh;
    const u128 r = prod - (q << sh);
    const u128 half = static_cast<u128>(1) << (sh - 1);
    if (r > half || (r == half && (q & 1) != 0)) ++q;
    n = q;
    return true;
  }
  if (p < -38) return false;
  u128 den = pow10_u128(-p);
  u128 num = m;
  if (ex >= 0) {
    if (ex > 74) return false;
    num <<= ex;
  } else {
    if (bit_length(den) - ex > 126) return false;
    den <<= -ex;
  }
  u128 q = num / den;
  const u128 r = num - q * den;
  if (r > den - r || (r == den - r && (q & 1) != 0)) ++q;
  n = q;
  return true;
}

// Number of decimal digits of n (1 for 0).
int digit_count(u128 n) {
  int extra = 0;  // digits divided off to bring n into 64 bits
  for (; n > static_cast<u128>(~0ULL); n /= 10) ++extra;
  const unsigned long long v = static_cast<unsigned long long>(n);
  int k = 1;
  while (k < 20 && v >= pow10_u64[k]) ++k;
  return k + extra;
}

// Writes the `count` lowest decimal digits of n (zeros where n has fewer)
// leftwards, ending just before p; returns the new start.
char* digits_left(u128 n, int count, char* p) {
  if (n <= static_cast<u128>(~0ULL)) {
    unsigned long long v = static_cast<unsigned long long>(n);
    for (int k = 0; k < count; ++k, v /= 10) *--p = static_cast<char>('0' + v % 10);
    return p;
  }
  for (int k = 0; k < count; ++k, n /= 10) *--p = static_cast<char>('0' + static_cast<int>(n % 10));
  return p;
}

// A field that the planned text overflows.
void star_field(char* out, int w) { std::memset(out, '*', static_cast<size_t>(w)); }

// The planned conversions.  plan_* decides whether a value can be written
// here (false: the general conversion writes it) and forms its digits;
// emit_* then writes the field of w characters into out, right to left,
// blanks in front.

// Fw.d (no scale factor): n = |x| x 10^d rounded.
struct f_plan {
  u128 n = 0;
  char sign = 0;  // '-', '+' or none
};

bool plan_F(double x, int d, bool plus, f_plan& pl) {
  if (d < 0 || d > 18 || !(std::fabs(x) < 0x1p63)) return false;
  if (!scaled_round(x, d, pl.n)) return false;
  pl.sign = std::signbit(x) ? '-' : plus ? '+' : 0;
  return true;
}

void emit_F(const f_plan& pl, int w, int d, char* out) {
  const int nd = digit_count(pl.n);
  const int int_digits = nd > d ? nd - d : 0;  // digits before the point; 0: a "0" stands there
  int len = (pl.sign ? 1 : 0) + std::max(int_digits, 1) + 1 + d;
  // without the optional leading zero where the field is too narrow for it
  const bool zero = int_digits > 0 || len <= w || d == 0;
  if (!zero) --len;
  if (len > w) return star_field(out, w);
  char* p = out + w;
  p = digits_left(pl.n, d, p);
  *--p = '.';
  if (int_digits > 0) {
    const u128 high = pl.n <= static_cast<u128>(~0ULL)
                          ? static_cast<u128>(static_cast<unsigned long long>(pl.n) / pow10_u64[d])
                          : pl.n / pow10_u64[d];
    p = digits_left(high, int_digits, p);
  } else if (zero) {
    *--p = '0';
  }
  if (pl.sign) *--p = pl.sign;
  std::memset(out, ' ', static_cast<size_t>(p - out));
}

// Ew.d[Ee] and Dw.d (no scale factor, 1 <= d <= 17, e <= 20): n = the d
// significant digits of |x|, expo the printed exponent.
struct e_plan {
  u128 n = 0;
  int expo = 0;
  char sign = 0;
};

bool plan_E(double x, int d, int e, bool plus, e_plan& pl) {
  if (d < 1 || d > 17 || e > 20) return false;
  const double a = std::fabs(x);
  pl.sign = std::signbit(x) ? '-' : plus ? '+' : 0;
  pl.n = 0;
  pl.expo = 0;
  if (a == 0.0) return true;
  int k = static_cast<int>(std::floor(std::log10(a)));  // decimal exponent of the first digit
  const u128 low = pow10_u64[d - 1], high = pow10_u64[d];
  u128 n = 0;
  for (int tries = 0;; ++tries) {
    if (tries == 3 || !scaled_round(a, d - 1 - k, n)) return false;
    if (n >= high)
      ++k;
    else if (n < low)
      --k;
    else
      break;
  }
  // n = 10^(d-1) may be a value just below it rounded up: then its first
  // digit is one place further down, unless that rounding carries again.
  if (n == low) {
    u128 below;
    if (!scaled_round(a, d - k, below)) return false;
    if (below < high) {
      n = below;
      --k;
    }
  }
  pl.n = n;
  pl.expo = k + 1;
  return true;
}

void emit_E(const e_plan& pl, int w, int d, int e, char letter, char* out) {
  const int aexp = std::abs(pl.expo);
  const int elen = digit_count(static_cast<u128>(aexp));
  int exp_len;  // the exponent part: letter, sign, digits (or sign and three digits)
  if (e > 0) {
    if (elen > e) return star_field(out, w);
    exp_len = 2 + e;
  } else if (aexp <= 99) {
    exp_len = 4;
  } else if (aexp <= 999) {
    exp_len = 4;  // the sign and three digits, no letter
  } else {
    return star_field(out, w);
  }
  int len = (pl.sign ? 1 : 0) + 2 + d + exp_len;
  const bool zero = len <= w;  // the optional "0" before the point
  if (!zero) --len;
  if (len > w) return star_field(out, w);
  char* p = out + w;
  const char esign = pl.expo < 0 ? '-' : '+';
  if (e > 0) {
    p = digits_left(static_cast<u128>(aexp), e, p);
    *--p = esign;
    *--p = letter;
  } else if (aexp <= 99) {
    p = digits_left(static_cast<u128>(aexp), 2, p);
    *--p = esign;
    *--p = letter;
  } else {
    p = digits_left(static_cast<u128>(aexp), 3, p);
    *--p = esign;
  }
  p = digits_left(pl.n, d, p);  // a zero: d zeros
  *--p = '.';
  if (zero) *--p = '0';
  if (pl.sign) *--p = pl.sign;
  std::memset(out, ' ', static_cast<size_t>(p - out));
}

// Iw[.m] (0 < w <= fast_width) into out[0 .. w).
void emit_I(long long v, int w, int m, bool plus, char* out) {
  const unsigned long long a =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  int nd = m == 0 && v == 0 ? 0 : digit_count(a);
  if (m > nd) nd = m;
  const char sign = v < 0 ? '-' : plus ? '+' : 0;
  const int len = (sign ? 1 : 0) + nd;
  if (len > w) return star_field(out, w);
  char* p = digits_left(a, nd, out + w);  // zeros in front up to m digits
  if (sign) *--p = sign;
  std::memset(out, ' ', static_cast<size_t>(p - out));
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

class writer {
 public:
  // fast: the common fields through the fast conversions above.
  writer(std::string_view fmt, std::span<const fitem> items, bool fast = true)
      : fmt_(fmt), items_(items), fast_(fast) {}

  std::string run() {
    out_.reserve(160);
    const parsed_format& pf = parsed(fmt_);
    const std::vector<node>& top = pf.top;
    size_t start = 0;
    const size_t rev = pf.rev;
    const bool any_data = pf.any_data;
    for (;;) {
      size_t before = idx_;
      bool stop = false;
      for (size_t j = start; j < top.size() && !stop; ++j) stop = !exec(top[j]);
      if (stop || idx_ >= items_.size()) break;
      if (!any_data || (start == rev && idx_ == before && pass_ > 0))
        throw std::invalid_argument("format \"" + std::string(fmt_) + "\" has no data descriptor for the items");
      end_record();
      start = rev;
      ++pass_;
    }
    end_record();
    return out_;
  }

 private:
  std::string_view fmt_;
  std::span<const fitem> items_;
  size_t idx_ = 0;
  int pass_ = 0;
  bool fast_;
  std::string out_;
  size_t rec0_ = 0;
  size_t pos_ = 0;
  int scale_ = 0;
  bool plus_ = false;

  // The record being written is out_[rec0_ ..); pos_ counts from its start.
  void put(std::string_view s) {
    const size_t at = rec0_ + pos_;
    pos_ += s.size();
    if (at == out_.size()) {  // the common case: at the end of the record
      out_.append(s);
      return;
    }
    if (out_.size() < at + s.size()) out_.resize(at + s.size(), ' ');
    if (!s.empty()) std::memcpy(out_.data() + at, s.data(), s.size());
  }
  void end_record() {
    out_ += '\n';
    rec0_ = out_.size();
    pos_ = 0;
  }

  // false: the list ended here.
  bool exec(const node& n) {
    if (n.k == op::group) {
      for (int r = 0; r < n.rep; ++r)
        for (const node& c : n.kids)
          if (!exec(c)) return false;
      return true;
    }
    for (int r = 0; r < n.rep; ++r) {
      if (is_data(n.k)) {
        if (idx_ >= items_.size()) return false;
        if (!fast_ || !put_fast(n, items_[idx_])) put(edit(n, items_[idx_]));
        ++idx_;
        continue;
      }
      switch (n.k) {
        case op::lit: put(n.lit); break;
        case op::X:
        case op::TR: pos_ += n.w; break;
        case op::TL: pos_ = pos_ >= static_cast<size_t>(n.w) ? pos_ - n.w : 0; break;
        case op::T: pos_ = n.w > 0 ? n.w - 1 : 0; break;
        case op::slash: end_record(); break;
        case op::colon:
          if (idx_ >= items_.size()) return false;
          break;
        case op::P: scale_ = n.w; break;
        case op::SP: plus_ = true; break;
        case op::S:
        case op::SS: plus_ = false; break;
        default: break;  // BN, BZ: input only
      }
    }
    return true;
  }

  // The item through a fast conversion; false: not one it takes (the
  // general edit writes it, or refuses it).
  bool put_fast(const node& n, const fitem& it) {
    using K = fitem::kind;
    if (n.w <= 0 || n.w > fast_width) return false;
    switch (n.k) {
      case op::F:
      case op::E:
      case op::D: {
        if (scale_ != 0 || (it.k != K::real && it.k != K::integer)) return false;
        double x = it.k == K::integer ? static_cast<double>(it.i) : it.r;
        if (x == 0.0) x = 0.0;  // a negative zero is written without its sign
        if (!std::isfinite(x)) return false;
        if (n.k == op::F) {
          f_plan pl;
          if (!plan_F(x, n.d, plus_, pl)) return false;
          emit_F(pl, n.w, n.d, slot(n.w));
        } else {
          e_plan pl;
          if (!plan_E(x, n.d, n.e, plus_, pl)) return false;
          emit_E(pl, n.w, n.d, n.e, n.k == op::D ? 'D' : 'E', slot(n.w));
        }
        return true;
      }
      case op::I:
        if (it.k != K::integer) return false;
        emit_I(it.i, n.w, n.m, plus_, slot(n.w));
        return true;
      default: return false;
    }
  }

  // The next w columns of the record, to be written at once.
  char* slot(int w) {
    const size_t at = rec0_ + pos_;
    pos_ += static_cast<size_t>(w);
    if (out_.size() < at) out_.resize(at, ' ');
    if (out_.size() < at + static_cast<size_t>(w)) out_.resize(at + static_cast<size_t>(w));
    return out_.data() + at;
  }

  std::string edit(const node& n, const fitem& it) {
    using K = fitem::kind;
    // QVK writes a negative zero without its minus sign (gfortran keeps it);
    // a tiny negative value that rounds to zero keeps its sign.
    double x = it.r == 0.0 ? 0.0 : it.r;
    switch (n.k) {
      case op::I:
        if (it.k != K::integer) mismatch(n, it, idx_);
        return fmt_int(it.i, n.w, n.m, plus_);
      case op::F:
      case op::E:
      case op::ES:
      case op::EN:
      case op::D:
        // an integer item is converted to real (gfortran refuses it at run time)
        if (it.k == K::integer)
          x = static_cast<double>(it.i);
        else if (it.k != K::real)
          mismatch(n, it, idx_);
        if (n.k == op::F) return fmt_F(x, n.w, n.d, scale_, plus_);
        return fmt_E(x, n.w, n.d, n.e, scale_, n.k == op::D ? 'D' : 'E', n.k, plus_);
      case op::G:
        switch (it.k) {
          case K::integer: return fmt_int(it.i, n.w, -1, plus_);
          case K::logical: return fmt_L(it.l, n.w);
          case K::text: return fmt_A(it.s, n.w > 0 ? n.w : -1);
          case K::real: return fmt_G(x, n.w, n.d, n.e, scale_, plus_);
        }
        break;
      case op::A:
        if (it.k != K::text) mismatch(n, it, idx_);
        return fmt_A(it.s, n.w);
      case op::L:
        if (it.k != K::logical) mismatch(n, it, idx_);
        return fmt_L(it.l, n.w);
      default: break;
    }
    return {};
  }

 public:
  // A real as list-directed output writes it (without the separator).
  static std::string lreal(double x);
};

// gfortran writes a real(8) list-directed as 1PG25.17E3 with 17 significant
// digits: F form (F20.(17-k) and 5 blanks) for 0.1 <= |x| < 1e17, else a
// 1P E form with 16 decimals and a three-digit exponent.
std::string writer::lreal(double x) {
  if (!std::isfinite(x)) return inf_nan(x, 25, false);
  if (x == 0.0) return fmt_F(0.0, 20, 16, 0, false) + "     ";  // a negative zero without its sign
  sigdigits r = round_sig(x, 17);
  int k = r.exp + 1;
  if (k >= 0 && k <= 17) return fmt_F(x, 20, 17 - k, 0, false) + "     ";
  return fmt_E(x, 25, 16, 3, 1, 'E', op::E, false);
}

// Widths of list-directed integers: gfortran's integer(4) field is 11
// characters, integer(8) 20.  Items carry no kind, so a value that fits
// 32 bits takes the integer(4) width.
std::string lint(long long v) {
  bool small = v >= INT_MIN && v <= INT_MAX;
  return fmt_int(v, small ? 11 : 20, -1, false);
}

// ---------------------------------------------------------------------------
// Input helpers
// ---------------------------------------------------------------------------

// The field readers see the characters the record really holds: a record
// that ends inside a field shortens the field (as gfortran reads a file), so
// "  +" with I5 does not read while "  +  " reads as 0.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An integer field: leading blanks, an optional sign that is not the last
// character, then digits; other blanks are ignored (BN) or zeros (BZ).  An
// all-blank field is 0.  False if the field does not read.
bool read_int_field(std::string_view f, bool bz, long long& v) {
  size_t p = 0, w = f.size();
  while (p < w && f[p] == ' ') ++p;
  if (p == w) {
    v = 0;
    return true;
  }
  bool neg = false;
  if (f[p] == '+' || f[p] == '-') {
    neg = f[p++] == '-';
    if (p == w) return false;
  }
  unsigned long long a = 0;
  for (; p < w; ++p) {
    char c = f[p];
    if (c == ' ') {
      if (!bz) continue;
      c = '0';
    }
    if (!is_digit(c)) return false;
    a = a * 10 + static_cast<unsigned>(c - '0');
    if (a > 9223372036854775808ULL) return false;
  }
  if (!neg && a > 9223372036854775807ULL) return false;
  v = neg ? static_cast<long long>(0ULL - a) : static_cast<long long>(a);
  return true;
}

// Infinity or NaN after the sign (trailing blanks allowed).
bool read_inf_nan(std::string_view f, bool neg, double& v) {
  std::string u;
  for (char c : f) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!u.empty() && u.back() == ' ') u.pop_back();
  if (u == "INF" || u == "INFINITY") {
    v = neg ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (u == "NAN" || (u.rfind("NAN(", 0) == 0 && u.back() == ')')) {
    v = std::nan("");
    return true;
  }
  return false;
}

// m x 10^e when m (below 2^53) and 10^|e| (|e| <= 22) are both doubles: one
// multiplication or division, rounded once, is the nearest double, the same
// as the general conversion gives.  False outside that range.
bool exact_small(unsigned long long m, long long e, double& x) {
  static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (m > (1ULL << 53) || e < -22 || e > 22) return false;
  const double dm = static_cast<double>(m);
  x = e >= 0 ? dm * pow10[e] : dm / pow10[-e];
  return true;
}

// The common real field in one tight pass: leading blanks, [sign], digits
// with at most one ".", then nothing or an exponent (a letter E, D or Q and
// [sign] digits, or a sign and digits; at most four digits), no other blank,
// at most 19 significant digits and a value exact_small can form.  False
// for any other field, which read_real_field then reads the general way (so
// the rules and the value are the general ones either way).
bool read_plain_real(std::string_view f, int d, int scale, double& v) {
  const char* p = f.data();
  const char* const end = p + f.size();
  while (p < end && *p == ' ') ++p;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  unsigned long long m = 0;
  int nsig = 0, frac = 0;
  bool dot = false, any_digit = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      any_digit = true;
      frac += dot;
      if (m == 0 && c == '0') continue;  // a leading zero
      if (++nsig > 19) return false;
      m = m * 10 + static_cast<unsigned>(c - '0');
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  long long e = 0;
  const bool has_exp = p < end;
  if (has_exp) {
    const char u = static_cast<char>(*p | 0x20);  // ASCII lower case of a letter
    if (u == 'e' || u == 'd' || u == 'q')
      ++p;
    else if (*p != '+' && *p != '-')
      return false;
    bool eneg = false;
    if (p < end && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    if (p == end || end - p > 4) return false;
    for (; p < end; ++p) {
      if (*p < '0' || *p > '9') return false;
      e = e * 10 + (*p - '0');
    }
    if (eneg) e = -e;
  }
  e -= dot ? frac : d;
  if (!has_exp) e -= scale;
  double x;
  if (!exact_small(m, e, x)) return false;
  v = neg ? -x : x;
  return true;
}

// A real field (F, E, D, G): [sign] mantissa [exponent], the exponent a
// letter E, D or Q with an optional sign, or a sign alone ("1.0-3").  A
// mantissa without "." has its last `d` digits as decimals; the scale
// factor applies only when there is no exponent.  A sign alone reads as +0,
// a mantissa without digits as a signed zero ("-." is -0).  Blanks are
// ignored (BN) or zeros (BZ); a letter without exponent digits does not read.
// One pass over the field, nothing allocated.
bool read_real_field(std::string_view f, int d, int scale, bool bz, double& v) {
  if (read_plain_real(f, d, scale, v)) return true;
  size_t p = 0, w = f.size();
  auto eat_blanks = [&] {
    while (p < w && f[p] == ' ') ++p;
  };
  eat_blanks();
  if (p == w) {
    v = 0.0;
    return true;
  }
  bool neg = false;
  if (f[p] == '+' || f[p] == '-') {
    neg = f[p++] == '-';
    eat_blanks();
    if (p == w) {
      v = 0.0;
      return true;
    }
  }
  char c0 = static_cast<char>(std::toupper(static_cast<unsigned char>(f[p])));
  if (w - p >= 3 && (c0 == 'I' || c0 == 'N')) return read_inf_nan(f.substr(p), neg, v);
  decimal_builder mant;
  bool any_digit = false;
  bool dot = false;
  long long frac = 0;
  bool has_exp = false;
  long long expo = 0;
  for (; p < w; ++p) {
    char c = f[p];
    if (c == ' ') {
      if (!bz) continue;
      c = '0';
    }
    if (is_digit(c)) {
      mant.add_digit(c - '0');
      any_digit = true;
      if (dot) ++frac;
      continue;
    }
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '+' || c == '-' || u == 'E' || u == 'D' || u == 'Q') {
      has_exp = true;
      break;
    }
    return false;
  }
  if (has_exp) {
    if (f[p] != '+' && f[p] != '-') {
      ++p;  // the exponent letter
      eat_blanks();
      if (p == w) return false;
    }
    bool eneg = false;
    if (f[p] == '+' || f[p] == '-') {
      eneg = f[p++] == '-';
      if (p == w) return false;
    }
    for (; p < w; ++p) {
      char c = f[p];
      if (c == ' ') {
        if (!bz) continue;
        c = '0';
      }
      if (!is_digit(c)) return false;
      expo = std::min(expo * 10 + (c - '0'), 100000LL);
    }
    if (expo > 9999) return false;  // gfortran refuses exponents beyond four digits
    if (eneg) expo = -expo;
  }
  if (!any_digit) {
    v = neg ? -0.0 : 0.0;
    return true;
  }
  long long dexp = expo - (dot ? frac : d);
  if (!has_exp) dexp -= scale;
  v = mant.value(neg, dexp);
  return true;
}

// A numeric field as a fixed layout writes it (read_rules::layout): leading
// blanks, then one number without a blank up to the field's end, a digit
// first after its sign (or after a leading ".").  What the number is, the
// field readers above decide; a word for Infinity or NaN is left to them
// too, so that the finite rule names it.
bool layout_number(std::string_view f) {
  const std::size_t p = f.find_first_not_of(' ');
  if (p == std::string_view::npos) return false;
  const std::string_view n = f.substr(p);
  if (n.find(' ') != std::string_view::npos) return false;
  std::size_t q = n[0] == '+' || n[0] == '-' ? 1 : 0;
  if (q < n.size() && (n[q] == 'I' || n[q] == 'i' || n[q] == 'N' || n[q] == 'n')) return true;
  if (q < n.size() && n[q] == '.') ++q;
  return q < n.size() && is_digit(n[q]);
}

// A logical field: blanks, an optional ".", then T or F.
bool read_logical_field(std::string_view f, bool& v) {
  size_t p = f.find_first_not_of(" \t");
  if (p == std::string_view::npos) return false;
  if (f[p] == '.') ++p;
  if (p >= f.size()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[p])));
  if (c == 'T') {
    v = true;
    return true;
  }
  if (c == 'F') {
    v = false;
    return true;
  }
  return false;
}

// Stores a text into a target of declared length `len` (0: as it stands).
void store_text(const ftarget& t, std::string s) {
  if (t.len > 0) s.resize(t.len, ' ');
  *t.s = std::move(s);
}

[[noreturn]] void in_mismatch(const node& n, size_t index) {
  static const char* names[] = {"I", "F", "E", "ES", "EN", "D", "G", "A", "L"};
  throw std::invalid_argument("input target number " + std::to_string(index + 1) + " does not go with the " +
                              names[static_cast<int>(n.k)] + " descriptor");
}

class reader {
 public:
  reader(std::string_view fmt, std::span<const std::string_view> recs, std::span<const ftarget> targets,
         const read_rules& rules, read_fault* fault)
      : fmt_(fmt), recs_(recs), tg_(targets), rules_(rules), fault_(fault) {}

  int run(std::size_t* used) {
    const parsed_format& pf = parsed(fmt_);
    const std::vector<node>& top = pf.top;
    const size_t rev = pf.rev;
    const bool any_data = pf.any_data;
    size_t start = 0;
    int st = io_ok;
    if (recs_.empty() && !tg_.empty()) {
      st = io_end;
    } else {
      for (;;) {
        size_t before = idx_;
        st = io_ok;
        bool stop = false;
        for (size_t j = start; j < top.size() && !stop; ++j) stop = !exec(top[j], st);
        if (st != io_ok || stop || idx_ >= tg_.size()) break;
        if (!any_data || (start == rev && idx_ == before && pass_ > 0))
          throw std::invalid_argument("format \"" + std::string(fmt_) + "\" has no data descriptor for the targets");
        if (!rest_blank(st)) break;
        if (!next_record()) {
          st = io_end;
          break;
        }
        start = rev;
        ++pass_;
      }
    }
    if (st == io_ok) rest_blank(st);
    if (used) *used = st == io_end ? recs_.size() : std::min(recs_.size(), rec_ + 1);
    if (st == io_end && fault_) *fault_ = read_fault{recs_.size(), idx_, 0, 0};
    return st;
  }

 private:
  std::string_view fmt_;
  std::span<const std::string_view> recs_;
  std::span<const ftarget> tg_;
  read_rules rules_;
  read_fault* fault_;
  size_t idx_ = 0;
  size_t rec_ = 0;
  size_t pos_ = 0;
  int pass_ = 0;
  int scale_ = 0;
  bool bz_ = false;

  bool next_record() {
    if (rec_ + 1 >= recs_.size()) {
      rec_ = recs_.size();
      return false;
    }
    ++rec_;
    pos_ = 0;
    return true;
  }

  // The next w characters of the record, padded with blanks.
  std::string field(int w) {
    std::string f(avail(w));
    f.resize(static_cast<size_t>(std::max(w, 0)), ' ');
    return f;
  }
  // The next w characters as far as the record holds them.
  std::string_view avail(int w) {
    const std::string_view r = recs_[rec_];
    const std::string_view f = pos_ < r.size() ? r.substr(pos_, static_cast<size_t>(std::max(w, 0))) : std::string_view();
    pos_ += std::max(w, 0);
    return f;
  }
  // Under whole_fields: does the record hold the next w columns?
  bool held(int w) const {
    return !rules_.whole_fields || pos_ + static_cast<size_t>(std::max(w, 0)) <= recs_[rec_].size();
  }
  // Under layout: nothing but blanks behind the fields read from the
  // record (a character there is a value that shifted out of its field);
  // false with st = io_layout and the fault noted otherwise.
  bool rest_blank(int& st) {
    if (!rules_.layout || rec_ >= recs_.size()) return true;
    const std::string_view r = recs_[rec_];
    const std::size_t k = pos_ < r.size() ? r.find_first_not_of(' ', pos_) : std::string_view::npos;
    if (k == std::string_view::npos) return true;
    if (fault_) *fault_ = read_fault{rec_, idx_, static_cast<int>(k) + 1, static_cast<int>(r.size()), true};
    st = io_layout;
    return false;
  }
  void note_fault(int w) {
    if (!fault_) return;
    fault_->record = rec_;
    fault_->target = idx_;
    fault_->first_column = static_cast<int>(pos_) + 1;
    fault_->last_column = static_cast<int>(pos_) + std::max(w, 1);
  }

  bool exec(const node& n, int& st) {
    if (n.k == op::group) {
      for (int r = 0; r < n.rep; ++r)
        for (const node& c : n.kids)
          if (!exec(c, st)) return false;
      return true;
    }
    for (int r = 0; r < n.rep; ++r) {
      if (is_data(n.k)) {
        if (idx_ >= tg_.size()) return false;
        if (rec_ >= recs_.size()) {
          st = io_end;
          return false;
        }
        const size_t at = pos_;
        const int est = edit(n, tg_[idx_]);
        if (est != io_ok) {
          pos_ = at;
          note_fault(n.w);
          st = est;
          return false;
        }
        ++idx_;
        continue;
      }
      switch (n.k) {
        case op::lit: pos_ += n.lit.size(); break;
        case op::X:
        case op::TR: pos_ += n.w; break;
        case op::TL: pos_ = pos_ >= static_cast<size_t>(n.w) ? pos_ - n.w : 0; break;
        case op::T: pos_ = n.w > 0 ? n.w - 1 : 0; break;
        case op::slash:
          // as on a file, "/" reads the next record at once: none is the end
          if (!rest_blank(st)) return false;
          if (!next_record()) {
            st = io_end;
            return false;
          }
          break;
        case op::colon:
          if (idx_ >= tg_.size()) return false;
          break;
        case op::P: scale_ = n.w; break;
        case op::BN: bz_ = false; break;
        case op::BZ: bz_ = true; break;
        default: break;
      }
    }
    return true;
  }

  // One data field into its target: io_ok, io_error (the field does not
  // read), io_short or io_nonfinite (under the rules).
  int edit(const node& n, const ftarget& t) {
    using K = ftarget::kind;
    auto integer = [&]() {
      if (!held(n.w)) return io_short;
      const std::string_view f = avail(n.w);
      if (rules_.layout && !layout_number(f)) return io_layout;
      long long v;
      if (!read_int_field(f, bz_, v) || v < INT_MIN || v > INT_MAX) return io_error;
      *t.i = static_cast<int>(v);
      return io_ok;
    };
    auto logical = [&]() {
      if (!held(n.w)) return io_short;
      bool v;
      if (!read_logical_field(avail(n.w), v)) return io_error;
      *t.l = v;
      return io_ok;
    };
    switch (n.k) {
      case op::I:
        if (t.k != K::integer) in_mismatch(n, idx_);
        return integer();
      case op::F:
      case op::E:
      case op::ES:
      case op::EN:
      case op::D:
      case op::G: {
        if (n.k == op::G && t.k == K::integer) return integer();
        if (n.k == op::G && t.k == K::logical) return logical();
        if (n.k == op::G && t.k == K::text) {
          store_a(t, n.w);
          return io_ok;
        }
        if (t.k != K::real) in_mismatch(n, idx_);
        if (!held(n.w)) return io_short;
        const std::string_view f = avail(n.w);
        if (rules_.layout && !layout_number(f)) return io_layout;
        double v;
        if (!read_real_field(f, std::max(n.d, 0), scale_, bz_, v)) return io_error;
        if (rules_.finite && !std::isfinite(v)) return io_nonfinite;
        if (rules_.point && f.find('.') == std::string_view::npos) return io_no_point;
        *t.r = v;
        return io_ok;
      }
      case op::A:
        if (t.k != K::text) in_mismatch(n, idx_);
        store_a(t, n.w);
        return io_ok;
      case op::L:
        if (t.k != K::logical) in_mismatch(n, idx_);
        return logical();
      default: break;
    }
    return io_ok;
  }

  // Aw into a text of declared length len: w >= len takes the rightmost len
  // characters, w < len the field padded with blanks.  A alone takes len
  // characters, or the rest of the record when no length is declared.
  void store_a(const ftarget& t, int w) {
    if (w < 0) {
      if (t.len > 0) {
        *t.s = field(static_cast<int>(t.len));
      } else {
        const std::string_view r = recs_[rec_];
        *t.s = pos_ < r.size() ? std::string(r.substr(pos_)) : std::string();
        pos_ = std::max(pos_, r.size());
      }
      return;
    }
    std::string f = field(w);
    if (t.len > 0 && f.size() > t.len) f = f.substr(f.size() - t.len);
    store_text(t, std::move(f));
  }
};

// ---------------------------------------------------------------------------
// List-directed input
// ---------------------------------------------------------------------------

struct lvalue {
  enum { value, null, slash, end } k = end;
  std::string text;
  bool quoted = false;
  long repeat = 1;
};

class lscanner {
 public:
  explicit lscanner(std::string_view t) : t_(t) {}

  // Reads the next value (with its repeat count); a malformed repeat gives
  // `bad`.
  lvalue next(bool& bad) {
    bad = false;
    lvalue v;
    skip_blanks();
    if (p_ >= t_.size()) {
      v.k = lvalue::end;
      return v;
    }
    char c = t_[p_];
    if (c == ',') {
      // a comma right after the previous separator: a null value
      ++p_;
      v.k = lvalue::null;
      return v;
    }
    if (c == '/') {
      v.k = lvalue::slash;
      return v;
    }
    // r*value / r*
    size_t q = p_;
    while (q < t_.size() && std::isdigit(static_cast<unsigned char>(t_[q]))) ++q;
    if (q > p_ && q < t_.size() && t_[q] == '*') {
      long r = 0;
      for (size_t j = p_; j < q; ++j) r = std::min(r * 10 + (t_[j] - '0'), 100000000L);
      if (r == 0) bad = true;
      v.repeat = r;
      p_ = q + 1;
      if (p_ >= t_.size() || is_sep(t_[p_])) {
        v.k = lvalue::null;
        after_value();
        return v;
      }
    }
    c = t_[p_];
    v.k = lvalue::value;
    if (c == '\'' || c == '"') {
      v.quoted = true;
      ++p_;
      for (;;) {
        if (p_ >= t_.size()) break;
        char d = t_[p_++];
        if (d == c) {
          if (p_ < t_.size() && t_[p_] == c) {
            v.text += c;
            ++p_;
            continue;
          }
          break;
        }
        if (d == '\n') continue;  // a quoted text goes on in the next record
        v.text += d;
      }
    } else {
      while (p_ < t_.size() && !is_sep(t_[p_])) v.text += t_[p_++];
    }
    after_value();
    return v;
  }

 private:
  std::string_view t_;
  size_t p_ = 0;

  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool is_sep(char c) { return is_blank(c) || c == ',' || c == '/'; }
  void skip_blanks() {
    while (p_ < t_.size() && is_blank(t_[p_])) ++p_;
  }
  // The separator after a value: blanks and at most one comma.
  void after_value() {
    skip_blanks();
    if (p_ < t_.size() && t_[p_] == ',') ++p_;
  }
};

bool parse_lint(const std::string& s, int& v) {
  long long x;
  if (s.empty()) return false;
  size_t p = 0;
  if (s[0] == '+' || s[0] == '-') p = 1;
  if (p >= s.size()) return false;
  for (size_t j = p; j < s.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
  if (!read_int_field(s, false, x) || x < INT_MIN || x > INT_MAX) return false;
  v = static_cast<int>(x);
  return true;
}

// A list-directed real: [sign] digits with at most one ".", at least one
// digit, then optionally E, D or Q with [sign] digits, or a sign and digits;
// or Infinity / NaN.
bool parse_lreal(const std::string& s, double& v) {
  size_t p = 0, w = s.size();
  if (p < w && (s[p] == '+' || s[p] == '-')) ++p;
  if (p < w && std::isalpha(static_cast<unsigned char>(s[p])) && std::toupper(static_cast<unsigned char>(s[p])) != 'E' &&
      std::toupper(static_cast<unsigned char>(s[p])) != 'D' && std::toupper(static_cast<unsigned char>(s[p])) != 'Q')
    return read_inf_nan(std::string_view(s).substr(p), p > 0 && s[0] == '-', v);
  bool digit = false, dot = false;
  for (; p < w; ++p) {
    if (is_digit(s[p]))
      digit = true;
    else if (s[p] == '.' && !dot)
      dot = true;
    else
      break;
  }
  if (!digit) return false;
  if (p < w) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
    if (u == 'E' || u == 'D' || u == 'Q') ++p;
    else if (s[p] != '+' && s[p] != '-') return false;
    if (p < w && (s[p] == '+' || s[p] == '-')) ++p;
    if (p == w) return false;
    for (; p < w; ++p)
      if (!is_digit(s[p])) return false;
  }
  return read_real_field(s, 0, 0, false, v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decimal input
// ---------------------------------------------------------------------------

double decimal_builder::value(bool negative, long long exp10) const {
  const double zero = negative ? -0.0 : 0.0;
  if (n_ == 0) return zero;
  // N x 10^e with N the kept digits (and a 1 behind them when a dropped
  // digit was not zero: enough to round right, since no double lies closer
  // to a tie than 800 digits can tell).
  long long e = exp10 + scale_;
  double x = 0.0;
  if (n_ <= small_digits && scale_ == 0 && exact_small(small_, e, x)) return negative ? -x : x;
  const int nd = n_ + (sticky_ ? 1 : 0);
  if (sticky_) --e;
  const long long lead = e + nd - 1;  // decimal exponent of the first digit
  if (lead > 310) return negative ? -HUGE_VAL : HUGE_VAL;
  if (lead < -330) return zero;
  char buf[max_digits + 32];
  std::copy(digits_, digits_ + n_, buf);
  int len = n_;
  if (sticky_) buf[len++] = '1';
  buf[len++] = 'e';
  const auto r = std::to_chars(buf + len, buf + sizeof buf, e);
  const auto res = std::from_chars(buf, r.ptr, x, std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) return lead > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : zero;
  return negative ? -x : x;
}

std::string read_fault_text(int status, const read_fault& fault) {
  if (status == io_layout && fault.behind)
    return "columns " + std::to_string(fault.first_column) + "-" + std::to_string(fault.last_column) +
           ", behind value " + std::to_string(fault.target) + ": the line holds more than its fields";
  std::string s = "value " + std::to_string(fault.target + 1);
  if (fault.first_column > 0)
    s += " (columns " + std::to_string(fault.first_column) + "-" + std::to_string(fault.last_column) + ")";
  switch (status) {
    case io_short: return s + ": the line ends inside it";
    case io_nonfinite: return s + ": not a finite number";
    case io_layout: return s + ": not one number in the layout of its field";
    case io_no_point: return s + ": a number without its decimal point";
    case io_end: return s + ": the data end before it";
    default: return s + ": not a number of its kind";
  }
}

// ---------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------

std::string fwrite(std::string_view format, std::span<const fitem> items) { return writer(format, items).run(); }

std::string fwrite_general(std::string_view format, std::span<const fitem> items) {
  return writer(format, items, false).run();
}

std::string fwrite(std::string_view format, std::initializer_list<fitem> items) {
  return fwrite(format, std::span<const fitem>(items.begin(), items.size()));
}

void fput(std::ostream& os, std::string_view format, std::span<const fitem> items) { os << fwrite(format, items); }

void fput(std::ostream& os, std::string_view format, std::initializer_list<fitem> items) {
  os << fwrite(format, items);
}

std::string e_field_of_log(double ln_value, int w, int d) {
  const std::string stars(static_cast<std::size_t>(std::max(w, 0)), '*');
  if (!std::isfinite(ln_value) || w < d + 6) return stars;
  // e^ln_value = m x 10^n with m in [0.1, 1): the mantissa's field is the
  // double's own, its exponent (E+00, or E+01 where m rounds up to 1) moved by n.
  const double l10 = ln_value / std::log(10.0);
  const double n = std::floor(l10) + 1.0;
  if (!(std::abs(n) < 1.0e6)) return stars;
  const double m = std::pow(10.0, l10 - n);
  std::string f = fwrite("(E" + std::to_string(w) + "." + std::to_string(d) + ")", {m});
  f.pop_back();  // the record's newline
  if (f.size() < 4 || f[f.size() - 4] != 'E') return stars;
  const long long e = std::stoll(f.substr(f.size() - 3)) + static_cast<long long>(n);
  const long long a = e < 0 ? -e : e;
  if (a > 999) return stars;
  char exponent[8];
  if (a <= 99)
    std::snprintf(exponent, sizeof exponent, "E%c%02lld", e < 0 ? '-' : '+', a);
  else
    std::snprintf(exponent, sizeof exponent, "%c%03lld", e < 0 ? '-' : '+', a);
  f.replace(f.size() - 4, 4, exponent);
  return f;
}

std::string lwrite(std::span<const fitem> items) {
  std::string s;
  bool prev_text = false;
  bool first = true;
  for (const fitem& it : items) {
    bool text = it.k == fitem::kind::text;
    // a blank before every item, except between two consecutive texts
    if (first || !(text && prev_text)) s += ' ';
    first = false;
    switch (it.k) {
      case fitem::kind::integer: s += lint(it.i); break;
      case fitem::kind::real: s += writer::lreal(it.r); break;
      case fitem::kind::logical: s += it.l ? 'T' : 'F'; break;
      case fitem::kind::text: s += it.s; break;
    }
    prev_text = text;
  }
  s += '\n';
  return s;
}

std::string lwrite(std::initializer_list<fitem> items) {
  return lwrite(std::span<const fitem>(items.begin(), items.size()));
}

void lput(std::ostream& os, std::span<const fitem> items) { os << lwrite(items); }

void lput(std::ostream& os, std::initializer_list<fitem> items) { os << lwrite(items); }

int fread(std::string_view format, std::span<const std::string> records, std::span<const ftarget> targets,
          std::size_t* records_used) {
  std::vector<std::string_view> views(records.begin(), records.end());
  return fread(format, views, targets, records_used, fortran_rules);
}

int fread(std::string_view format, std::string_view record, std::initializer_list<ftarget> targets) {
  return fread(format, record, targets, fortran_rules);
}

int fread(std::string_view format, std::span<const std::string_view> records, std::span<const ftarget> targets,
          std::size_t* records_used, const read_rules& rules, read_fault* fault) {
  return reader(format, records, targets, rules, fault).run(records_used);
}

int fread(std::string_view format, std::string_view record, std::initializer_list<ftarget> targets,
          const read_rules& rules, read_fault* fault) {
  return fread(format, std::span<const std::string_view>(&record, 1),
               std::span<const ftarget>(targets.begin(), targets.size()), nullptr, rules, fault);
}

int lread(std::string_view text, std::span<const ftarget> targets) {
  return lread(text, targets, fortran_rules);
}

int lread(std::string_view text, std::initializer_list<ftarget> targets) {
  return lread(text, std::span<const ftarget>(targets.begin(), targets.size()), fortran_rules);
}

int lread(std::string_view text, std::span<const ftarget> targets, const read_rules& rules, read_fault* fault) {
  lscanner sc(text);
  size_t j = 0;
  auto fail = [&](int st) {
    if (fault) *fault = read_fault{0, j, 0, 0};
    return st;
  };
  while (j < targets.size()) {
    bool bad = false;
    lvalue v = sc.next(bad);
    if (bad) return fail(io_error);
    if (v.k == lvalue::end) return fail(io_end);
    if (v.k == lvalue::slash) return io_ok;
    for (long r = 0; r < v.repeat && j < targets.size(); ++r, ++j) {
      if (v.k == lvalue::null) continue;
      const ftarget& t = targets[j];
      // a repeated value goes only to targets of the type that took it first
      if (r > 0 && t.k != targets[j - r].k) return fail(io_error);
      switch (t.k) {
        case ftarget::kind::integer: {
          int x;
          if (v.quoted || !parse_lint(v.text, x)) return fail(io_error);
          *t.i = x;
          break;
        }
        case ftarget::kind::real: {
          double x;
          if (v.quoted || !parse_lreal(v.text, x)) return fail(io_error);
          if (rules.finite && !std::isfinite(x)) return fail(io_nonfinite);
          *t.r = x;
          break;
        }
        case ftarget::kind::text: store_text(t, v.text); break;
        case ftarget::kind::logical: {
          bool x;
          if (v.quoted || !read_logical_field(v.text, x)) return fail(io_error);
          *t.l = x;
          break;
        }
      }
    }
  }
  return io_ok;
}

int lread(std::string_view text, std::initializer_list<ftarget> targets, const read_rules& rules,
          read_fault* fault) {
  return lread(text, std::span<const ftarget>(targets.begin(), targets.size()), rules, fault);
}

}  // namespace qvk
