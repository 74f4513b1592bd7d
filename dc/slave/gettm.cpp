/*
 * Reads Turbomole data groups and outputs: the lines of "$vibrational spectrum" (wavenumbers and
 * labels), two square matrices of 3 natoms rows, and total energies. The group readers open a file
 * only if it exists, move behind the line naming the group and parse fixed columns. A failure goes
 * to read_error, which logs it and ends the process through errex; gethesstm and getonlye instead
 * return and leave their output as it stands.
 */
#include "dc/slave/gettm.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

const std::string dashes(35, '-');

[[noreturn]] void read_error(std::string_view who, std::string_view file) {
  lput(logu(), {"** " + std::string(who) + ": error while reading file:" + std::string(file)});
  logu().flush();
  logu().flush();
  errex(std::string(who) + ": error while reading file " + std::string(file));
}

// Opens a file that must exist and moves behind the line holding `group`.
bool find_group(outscan& s, std::string_view file, std::string_view group) {
  // The existence test comes first, so a missing file gives false rather than an empty scan.
  if (!std::filesystem::exists(std::string(file)) || !scan_file(s, file)) return false;
  std::string line;
  while (s.next(line)) {
    if (contains(line, group)) return true;
  }
  return false;
}

// Label (columns first..last) and wavenumber (columns 26-34, F9.2) of the
// vibration lines of "$vibrational spectrum".
template <class Take>
void vib_lines(std::string_view who, std::string_view file, int natoms, int last, Take take) {
  outscan s;
  std::string line;
  // The two lines after the group name are skipped before the 3 natoms vibration lines.
  if (!find_group(s, file, "$vibrational spectrum") || !s.next(line) || !s.next(line)) read_error(who, file);
  for (int i = 1; i <= 3 * natoms; ++i) {
    if (!s.next(line)) read_error(who, file);
    std::string label(cols(line, 15, last));
    double wn = 0.0;
    if (fread("(F9.2)", cols(line, 26, 34), {&wn}) != io_ok) read_error(who, file);
    // The label is cut or blank-padded to last - 14 characters: 3 for getfrtm (last 17) and 4 for
    // getirrtm (last 18).
    label.resize(static_cast<std::size_t>(last - 14), ' ');
    take(i, label, wn);
  }
}

// A 3 natoms square matrix after `group`, row by row, five columns a line.
bool matrix_group(std::string_view file, std::string_view group, int natoms, dmatrix& a) {
  const int n = 3 * natoms;
  a.resize(n, n);
  outscan s;
  if (!find_group(s, file, group)) return false;
  std::string line;
  // Each row takes ceil(n / 5) lines; with natoms 2, n = 6 and every row reads five values and
  // then one.
  for (int i = 1; i <= n; ++i) {
    for (int j0 = 1; j0 <= n; j0 += 5) {
      if (!s.next(line)) return false;
      double v[5] = {};
      const int m = std::min(5, n - j0 + 1);
      std::vector<ftarget> t;
      for (int k = 0; k < m; ++k) t.emplace_back(&v[k]);
      // The format skips five leading columns, and only the m targets of a short last line are
      // bound.
      if (fread("(5x,5f15.10)", std::span<const std::string>(&line, 1), t) != io_ok) return false;
      for (int k = 0; k < m; ++k) a(i, j0 + k) = v[k];
    }
  }
  return true;
}

}  // namespace

void getfrtm(std::string_view file, int natoms, std::span<double> wn) {
  // The span must have room for 3 natoms values; a negative natoms counts as zero.
  need_room(wn.size(), 3 * static_cast<std::size_t>(std::max(natoms, 0)), "getfrtm");
  lput(logu(), {"getfrtm: reading frequencies from file: " + std::string(file)});
  lput(logu(), {dashes});
  lput(logu(), {"wavenumbers found in control file: "});
  vib_lines("getfrtm", file, natoms, 17, [&](int i, const std::string& label, double w) {
    wn[static_cast<std::size_t>(i - 1)] = w;
    fput(logu(), "(2x,a3,f9.2)", {label, w});
  });
  lput(logu(), {dashes});
}

void getnctm(std::string_view file, int natoms, dmatrix& modes) {
  lput(logu(), {"reading normal modes from file: " + std::string(file)});
  if (!matrix_group(file, "$vibrational normal modes", natoms, modes)) read_error("getnctm", file);
}

void gethesstm(std::string_view file, int natoms, dmatrix& hessian) {
  lput(logu(), {"gethesstm: reading hessian from file: " + std::string(file)});
  if (!matrix_group(file, "$hessian (projected)", natoms, hessian)) {
    lput(logu(), {"** gethesstm: error while reading file:" + std::string(file)});
    logu().flush();
  }
}

void getirrtm(std::string_view file, int natoms, std::vector<std::string>& labels) {
  lput(logu(), {"getirrtm: reading irreps from file: " + std::string(file)});
  lput(logu(), {dashes});
  lput(logu(), {"irreps found in control file: "});
  // Every label starts as four blanks, so a label that is never read stays blank.
  labels.assign(3 * static_cast<std::size_t>(std::max(natoms, 0)), std::string(4, ' '));
  vib_lines("getirrtm", file, natoms, 18, [&](int i, const std::string& label, double w) {
    labels[static_cast<std::size_t>(i - 1)] = label;
    fput(logu(), "(2x,a4,f9.2)", {label, w});
  });
  lput(logu(), {dashes});
}

void getescf(std::string_view file, double& energy) {
  lput(logu(), {"getescf: reading SCF energy from file: " + std::string(file)});
  energy = 0.0;
  outscan s;
  if (!scan_file(s, file)) read_error("getescf", file);
  std::string line;
  while (s.next(line)) {
    const auto w = words(line);
    // Every "cycle" line overwrites the energy, so the last one wins; with none the energy stays
    // 0.
    if (w[0] == "cycle") energy = word_real(w, 7);
  }
}

void getonlye(std::string_view file, double& energy) {
  outscan s;
  // Unlike getescf, an unreadable file is not fatal here: the energy keeps its value.
  if (!scan_file(s, file)) return;
  std::string line;
  while (s.next(line)) {
    if (!contains(line, "|  total energy")) continue;
    double e = 0.0;
    // The first matching line ends the search even when columns 40 to 59 do not parse, and the
    // energy is then left unchanged.
    if (free_real(cols(line, 40, 59), e)) energy = e;
    return;
  }
}

}  // namespace qvk::dc
