// Key-line readers of qvk_tools: one value out of a text file without a full
// parser (rkeywd, rkeystr, rkeyint), and getdfreq, which turns a line of
// laser frequencies into the dynfreq list.  Lines are read whole; a missing
// or unreadable file leaves the default standing and reports nothing.
#include <algorithm>
#include <sstream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

std::string_view up_to_blank(std::string_view s) { return s.substr(0, s.find(' ')); }

}  // namespace

bool rkeywd(std::string_view file, std::string_view key) {
  std::istringstream in;
  if (read_input(std::string(rtrim(file)), in) != 0) return false;
  const std::string_view k = rtrim(key);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(k) != std::string::npos) return true;
  }
  return false;
}

// The key is expected to begin its line, followed by one separator: the value
// starts at column key length + 2 wherever the key was found.
std::string rkeystr(std::string_view file, std::string_view key, std::string_view value, std::size_t width) {
  const std::string fallback(up_to_blank(value));
  std::istringstream in;
  if (read_input(std::string(up_to_blank(file)), in) != 0) return fallback;
  const std::string_view k = up_to_blank(key);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(k) == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(std::min(line.size(), k.size() + 1));
    return std::string(rtrim(rest.substr(0, width)));
  }
  return fallback;
}

// One free-format integer from column key length + 1; a key line without an
// integer there is passed over.
int rkeyint(std::string_view file, std::string_view key, int ivalue) {
  std::istringstream in;
  if (read_input(std::string(rtrim(file)), in) != 0) return ivalue;
  const std::string_view k = rtrim(key);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(k) == std::string::npos) continue;
    int v = ivalue;
    if (lread(std::string_view(line).substr(k.size()), {&v}) == io_ok) return v;
  }
  return ivalue;
}

namespace {

// getdfreq; `nonfinite` (when given) takes the place of a value that is no
// finite number, which then gives no frequencies and no warning.
std::vector<double> read_dfreq(std::string_view text, int* nonfinite) {
  constexpr int max_freq = 10;
  double f[max_freq];
  for (double& x : f) x = -1.0;
  // Fewer than ten values end the read early; only a word that is no finite
  // number fails (NaN or Infinity would pass the test for negatives below).
  read_fault fault;
  const int ios =
      lread(text, {&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]}, strict_rules, &fault);
  if (ios == io_nonfinite && nonfinite) {
    *nonfinite = static_cast<int>(fault.target) + 1;
    return {};
  }
  std::vector<double> freq;
  if (ios <= 0) {
    for (double x : f) {
      if (x >= 0.0) freq.push_back(x);
    }
  }
  if (freq.empty()) {
    serror("getdfreq", 1, "Could not properly read frequencies##Setting default value (0.0d0)");
    freq.assign(1, 0.0);
  }
  return freq;
}

}  // namespace

std::vector<double> getdfreq(std::string_view text) { return read_dfreq(text, nullptr); }

std::vector<double> getdfreq(std::string_view text, int& nonfinite) {
  nonfinite = 0;
  return read_dfreq(text, &nonfinite);
}

}  // namespace qvk
