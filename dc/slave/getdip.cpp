/*
 * Reads a dipole vector from the text output of one calculation. Each reader zeroes dip and opens
 * the file through open_output, returning 0 when that fails. It then scans lines with outscan for
 * a heading and takes three numbers at a fixed line and word after it. Each logs dip and returns
 * q_dipole only when all three lines were read. dalton_table holds the shared scan for the two
 * Dalton readers, and turbomole_xyz the one for the MP2 and CC2 readers; gadfdip alone converts
 * from Debye and logs to a given stream.
 */
#include "dc/slave/getdip.h"

#include <algorithm>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_print.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

void log_dip(std::span<double, 3> dip, std::string_view title) {
  prmat(logu(), dip.data(), 1, 3, title);
  logu().flush();
}

// The Dalton table: x, y and z from word 2 of the fifth, sixth and seventh
// lines after the heading that contains `marker`.
unsigned dalton_table(std::span<double, 3> dip, std::string_view file, std::string_view marker,
                      std::string_view title) {
  // Zeroing first means a missing file or heading leaves dip at zero, with 0 returned.
  zero_results(dip, 3, 3, title);
  outscan s;
  if (!open_output(s, file)) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    if (!contains(line, marker)) continue;
    bool complete = true;
    for (int k = 1; k <= 7 && complete; ++k) {
      if (!s.next(line)) {
        complete = false;
      } else if (k >= 5) {
        dip[static_cast<std::size_t>(k - 5)] = word_real(words(line), 2);
      }
    }
    if (complete) found = q_dipole;
    // Only the first heading is used.
    break;
  }
  log_dip(dip, title);
  return found;
}

// MP2 and CC2 outputs: after the marker, the first line whose word 1
// begins with "x" and the two after it, the value in word `k`.
unsigned turbomole_xyz(std::span<double, 3> dip, std::string_view file, const output_head& head,
                       std::string_view marker, int k, std::string_view title) {
  zero_results(dip, 3, 3, title);
  outscan s;
  if (!open_output(s, file, head)) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    if (!contains(line, marker)) continue;
    bool start = false;
    while (s.next(line)) {
      // Skips forward to the first line whose word 1 begins with x; y and z are on the two lines
      // after it.
      if (words(line)[0].starts_with("x")) {
        start = true;
        break;
      }
    }
    if (!start) break;
    for (int c = 0; c < 3; ++c) {
      if (c > 0 && !s.next(line)) break;
      dip[static_cast<std::size_t>(c)] = word_real(words(line), k);
      lput(logu(), {"dip(" + std::to_string(c + 1) + ") = ", dip[static_cast<std::size_t>(c)]});
      // q_dipole is set only once z has been read.
      if (c == 2) found = q_dipole;
    }
    break;
  }
  log_dip(dip, title);
  return found;
}

}  // namespace

unsigned getdip(std::span<double, 3> dip, std::string_view file) {
  zero_results(dip, 3, 3, "getdip");
  outscan s;
  if (!open_output(s, file)) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    if (!words(line)[0].starts_with("$dipole")) continue;
    if (s.next(line)) {
      const auto w = words(line);
      // The line after $dipole holds x, y and z in words 2, 4 and 6.
      for (int c = 0; c < 3; ++c) dip[static_cast<std::size_t>(c)] = word_real(w, 2 + 2 * c);
      found = q_dipole;
    }
    break;
  }
  log_dip(dip, "getdip: dipole");
  return found;
}

unsigned getdipmp2(std::span<double, 3> dip, std::string_view file) {
  const output_head head{.lines = {"getdipmp2: reading mp2 dipole moments", "           from " + std::string(file)}};
  return turbomole_xyz(dip, file, head, "calculation of the MP2 dipole moment", 6, "getdipmp2: dipole");
}

unsigned getdipcc2(std::span<double, 3> dip, std::string_view file) {
  const std::string name(file.substr(0, static_cast<std::size_t>(llen(file))));
  const output_head head{.lines = {"getdipcc2: reading cc2 dipole moments", "           from " + name}};
  return turbomole_xyz(dip, file, head, "Analysis of relaxed properties", 2, "getdipcc2: dipole");
}

unsigned getexdip(std::span<double, 3> dip, std::string_view file) {
  zero_results(dip, 3, 3, "getexdip");
  outscan s;
  if (!open_output(s, file,
                   {.lines = {"** getexen: trying to read ex. state dipoles from:", std::string(file)}, .flush = true}))
    return 0;
  unsigned found = 0;
  std::string line;
  // The first loop only decides the method. Block Davidson enables the block scan and modified
  // Davidson is fatal; neither leaves dip at zero with 0 returned.
  bool block_davidson = false;
  while (s.next(line)) {
    if (contains(line, "Block Davidson iteration")) {
      lput(logu(), {"Block davidson method was used in escf"});
      logu().flush();
      block_davidson = true;
      break;
    }
    if (contains(line, "MODIFIED DAVIDSON will be used")) {
      lput(logu(), {"MODIFIED DAVIDSON was used in escf"});
      logu().flush();
      errex("modified davidson output not yet supported");
    }
  }
  // Property blocks: the last complete one wins.
  while (block_davidson && s.seek("Excited state properties", line) && s.seek("Electric dipole moment:", line)) {
    if (!s.skip(3) || !s.next(line)) break;
    auto w = words(line);
    // Without an x line three lines after the heading, the block is skipped and found keeps the
    // previous block's result.
    if (w[0] != "x") continue;
    // Reset per block, so a later partial block returns 0 even after an earlier complete one.
    found = 0;
    for (int c = 0; c < 3; ++c) {
      if (c > 0) {
        if (!s.next(line)) break;
        w = words(line);
      }
      double v = 0.0;
      // The value is stored even when w[3] does not parse; the break then leaves found at 0.
      const bool ok = free_real(w[3], v);
      dip[static_cast<std::size_t>(c)] = v;
      if (!ok) break;
      if (c == 2) found = q_dipole;
    }
  }
  prmat(logu(), dip.data(), 3, 1, "getexdip: exc. state dipole moment");
  logu().flush();
  return found;
}

unsigned gdaldip(std::span<double, 3> dip, std::string_view file) {
  return dalton_table(dip, file, "Total Molecular Dipole Moment", "gdaldip: dipole");
}

unsigned gdaldipscf(std::span<double, 3> dip, std::string_view file) {
  return dalton_table(dip, file, "Dipole moment components", "gdaldipscf: dipole");
}

unsigned gadfdip2(std::span<double, 3> dip, std::string_view file) {
  zero_results(dip, 3, 3, "gadfdip2");
  outscan s;
  if (!open_output(s, file, {.lines = {"gadfdip2: reading dipole moment from " + std::string(file)}})) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    if (words(line)[0] != "Dipole") continue;
    if (!s.next(line) || !s.next(line)) {
      found = 0;
      break;
    }
    const auto w = words(line);
    // Every Dipole line is taken, with its values two lines further on in words 1..3, so the last
    // one wins; an early end of file resets found to 0.
    for (int c = 0; c < 3; ++c) dip[static_cast<std::size_t>(c)] = word_real(w, c + 1);
    found = q_dipole;
  }
  lput(logu(), {dip[0], dip[1], dip[2]});
  prmat(logu(), dip.data(), 3, 1, "gadfdip2: dipole moment");
  logu().flush();
  return found;
}

unsigned gadfdip(std::span<double, 3> dip, std::string_view file, std::ostream& out) {
  zero_results(dip, 3, 3, "gadfdip");
  outscan s;
  if (!open_output(s, file)) return 0;
  unsigned found = 0;
  std::string line;
  bool run_type = false;
  while (s.next(line)) {
    if (!run_type) {
      // Dipole headings before the run-type line are ignored.
      run_type = contains(line, "R U N   T Y P E");
      continue;
    }
    if (!contains(line, "Dipole Moment")) continue;
    if (s.next(line) && s.next(line) && s.next(line)) {
      const auto w = words(line);
      // The third line after the heading has the Debye values in words 3..5.
      for (int c = 0; c < 3; ++c) dip[static_cast<std::size_t>(c)] = debye2au * word_real(w, 3 + c);
      found = q_dipole;
    }
    break;
  }
  prmat(out, dip.data(), 1, 3, "getdip: dipole");
  out.flush();
  return found;
}

}  // namespace qvk::dc
