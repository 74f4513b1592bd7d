// qvk_rgrad: reader of the Turbomole gradient file.

#include "qcfiles/qvk_rgrad.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {
namespace {

std::string first_word(const std::string& line) { return split(line, 2)[0]; }

bool starts_block(const std::string& line) { return first_word(line) == "cycle"; }

// The line that may follow a complete block.
bool ends_block(const scan_rec& scan) {
  if (scan.lineno > static_cast<int>(scan.lines.size())) return true;
  const std::string_view t = trim(scan.line);
  return starts_block(scan.line) || (!t.empty() && t[0] == '$');
}

}  // namespace

void read_gradient(double& energy, std::vector<double>& grad, int& status, std::string_view file) {
  status = -2;
  const std::size_t n = grad.size() / 3;
  std::fill(grad.begin(), grad.begin() + static_cast<std::ptrdiff_t>(3 * n), 0.0);

  scan_rec scan;
  if (!scan_open(scan, file)) {
    // There but not to be read (a named pipe, a directory): named with the
    // reason, never taken for a missing file (a zero gradient).
    if (errno != ENOENT) scan_require(scan, file, "read_gradient");
    status = -1;
    return;
  }

  std::vector<double> g(3 * n);
  bool have_line = scan_next(scan);
  while (have_line) {
    if (!starts_block(scan.line)) {
      have_line = scan_next(scan);
      continue;
    }
    // One block, read into g and committed only when it is complete.
    const int start = scan.lineno;
    bool complete = true;
    double e = 0.0;
    const auto words = split(scan.line, 10);
    if (lread(words[6], {&e}, strict_rules) != io_ok) complete = false;
    for (std::size_t i = 0; complete && i < n; ++i) {  // coordinate lines: x y z symbol
      if (!scan_next(scan) || starts_block(scan.line) || split(scan.line, 5)[3].empty()) complete = false;
    }
    for (std::size_t i = 0; complete && i < n; ++i) {  // gradient lines
      if (!scan_next(scan) || starts_block(scan.line) ||
          lread(scan.line, {&g[3 * i], &g[3 * i + 1], &g[3 * i + 2]}, strict_rules) != io_ok)
        complete = false;
    }
    if (complete) {
      scan_next(scan);
      complete = ends_block(scan);
      if (complete) {
        energy = e;
        std::copy(g.begin(), g.end(), grad.begin());
        status = 0;
      }
      have_line = scan.lineno <= static_cast<int>(scan.lines.size());
      continue;  // the line after the block is examined afresh
    }
    // An incomplete block: a "cycle" line that cut it short starts the next one.
    if (scan.lineno > static_cast<int>(scan.lines.size())) break;
    if (scan.lineno == start || !starts_block(scan.line)) have_line = scan_next(scan);
  }
}

}  // namespace qvk
