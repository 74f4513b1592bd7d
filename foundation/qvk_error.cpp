// qvk_error: serror draws every warning, error and notice of qvk and
// qvkdefine as a box of asterisks; qvk_stop is the one way out on a fatal
// path.  The report files registered here are flushed and closed before the
// program ends, so nothing written before a fatal box is lost.
#include "foundation/qvk_error.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace qvk {

namespace {

struct report {
  std::ostream* os;
  std::string name;  // the file's name ("" when not given)
};

// Never destroyed: a fatal stop from a late destructor still finds it.
std::vector<report>& reports() {
  static auto* r = new std::vector<report>;
  return *r;
}

std::vector<report>::iterator find_report(std::ostream* os) {
  auto& r = reports();
  return std::find_if(r.begin(), r.end(), [os](const report& x) { return x.os == os; });
}

std::string_view ltrim(std::string_view s) {
  const auto i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

std::string_view rtrim(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

constexpr std::size_t max_routine = 50;  // characters of the routine name shown
constexpr std::size_t max_message = 500;  // characters of the message shown
constexpr std::size_t max_row = 132;      // width of every row but the last

void notice(std::string_view stars, std::string_view line1, std::string_view line2) {
  std::cout << "\n " << stars << "\n " << line1 << "\n " << line2 << "\n " << stars << "\n\n";
}

}  // namespace

void serror(std::string_view routine, int level, std::string_view message, std::ostream* out) {
  std::ostream& os = out ? *out : std::cout;

  // Only one notice, the message's taking precedence.
  if (rtrim(message).size() > max_message) {
    notice(std::string(49, '*'), "*** WARNING! from module qvk_error            ***",
           "*** Error message is truncated since too long ***");
  } else if (rtrim(routine).size() > max_routine) {
    notice(std::string(44, '*'), "*** WARNING! from module qvk_error       ***",
           "*** Module name truncated since too long ***");
  }

  std::string_view word = "MESSAGE! ";
  std::string_view prep = "from";
  switch (level) {
    case 0: word = "WARNING! "; break;
    case 1: case 2: case 3: word = "ERROR!!! "; prep = "in"; break;
    default: break;  // 4 and every other level: a message
  }

  const std::string_view name = rtrim(ltrim(routine).substr(0, max_routine));
  std::string_view text = ltrim(message).substr(0, max_message);

  // "##" starts a new row; blanks behind it are dropped.
  std::vector<std::string_view> rows;
  for (auto pos = text.find("##"); pos != std::string_view::npos; pos = text.find("##")) {
    rows.push_back(rtrim(text.substr(0, std::min(pos, max_row))));
    text = ltrim(text.substr(pos + 2));
  }
  rows.push_back(rtrim(text));

  std::size_t longest = 0;
  for (auto row : rows) longest = std::max(longest, row.size());
  const std::size_t n = std::max(longest + 8, prep.size() + 25 + name.size());

  const std::string stars = " " + std::string(n, '*');
  std::string line;
  os << '\n' << stars << '\n';
  line = " *** ";
  line.append(word).append(prep).append(" module ").append(name);
  line.append(n - 25 - prep.size() - name.size(), ' ').append(" *** ");
  os << line << '\n';
  for (auto row : rows) {
    line = " *** ";
    line.append(row).append(n - 8 - row.size(), ' ').append(" *** ");
    os << line << '\n';
  }
  os << stars << "\n\n";

  if (level == 2) {
    os.flush();
    if (&os != &std::cout) {
      const auto it = find_report(&os);
      const std::string where = it != reports().end() && !it->name.empty() ? it->name : std::string("the report");
      std::cerr << " " << name << ": the run stopped with an error; the reason is given in " << where << "\n";
    }
    qvk_stop(1);
  }
  if (level == 3 || level == 4) {
    os.flush();
    std::cout << "\n =============================="
                 "\n == Press return to continue =="
                 "\n =============================="
                 "\n\n";
    std::cout.flush();
    // The answer is read and ignored, however long; the end of input ends
    // the wait as well.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (std::cin.gcount() == 0 && std::cin.eof()) std::cin.setstate(std::ios::failbit);  // nothing left to read
  }
}

void qvk_stop(int status) {
#ifdef QVK_FUZZ_BUILD
  throw fuzz_stop{status};
#endif
  std::cout.flush();
  std::cerr.flush();
  for (const report& r : reports()) {
    std::ostream* os = r.os;
    os->flush();
    if (auto* f = dynamic_cast<std::ofstream*>(os)) {
      f->close();
    } else if (auto* fs = dynamic_cast<std::fstream*>(os)) {
      fs->close();
    }
  }
  std::exit(status);
}

void register_report(std::ostream* os, std::string_view name) {
  if (os == nullptr) return;
  const auto it = find_report(os);
  if (it == reports().end()) {
    reports().push_back({os, std::string(name)});
  } else if (!name.empty()) {
    it->name = std::string(name);
  }
}

void unregister_report(std::ostream* os) {
  auto& r = reports();
  r.erase(std::remove_if(r.begin(), r.end(), [os](const report& x) { return x.os == os; }), r.end());
}

}  // namespace qvk
