// The normal-mode readers of the intensities-only mode.  Each reader takes
// the file's lines whole and checks what it reads against the molecule (a
// row that names another atom, a block cut short, more modes than 3N), so
// a file of another molecule gives no modes instead of wrong ones.
#include "define/qvk_remod.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "define/qvk_define_io.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> w;
  std::istringstream in{std::string(line)};
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

bool real_word(const std::string& w, double& v) { return typed_real(w, v) == typed::ok; }

bool int_word(const std::string& w, int& v) { return typed_int(w, v) == typed::ok; }

mode_set empty_set(int n3) {
  mode_set s;
  s.freq.assign(static_cast<std::size_t>(n3), 0.0);
  s.modes.resize(n3, n3);
  return s;
}

// Nothing of a file whose modes are not those of this molecule is kept.
mode_set refused(int n3, std::string problem) {
  mode_set s = empty_set(n3);
  s.problem = std::move(problem);
  return s;
}

std::string atoms_text(int natoms) { return "a molecule of " + std::to_string(natoms) + " atoms"; }

// A fixed-layout record: `skip` columns, an integer of `lead` columns,
// `gap` columns, then n reals (the first of width w1, the others of width
// w), all of them present in the record.
bool read_row(std::string_view line, int skip, int lead, int gap, int n, int w1, int w, int d, int& index,
              double* v) {
  std::string fmt = "(" + (skip > 0 ? std::to_string(skip) + "x," : std::string()) + "i" + std::to_string(lead) +
                    (gap > 0 ? "," + std::to_string(gap) + "x" : std::string()) + ",f" + std::to_string(w1) + "." +
                    std::to_string(d);
  if (n > 1) fmt += "," + std::to_string(n - 1) + "f" + std::to_string(w) + "." + std::to_string(d);
  fmt += ")";
  std::vector<ftarget> targets{ftarget(&index)};
  for (int c = 0; c < n; ++c) targets.emplace_back(v + c);
  const std::string_view rec[] = {line};
  return fread(fmt, rec, targets, nullptr, strict_rules) == io_ok;
}

bool starts_frequencies(const std::vector<std::string>& w) { return !w.empty() && w[0].rfind("Frequencies", 0) == 0; }

}  // namespace

mode_file mode_file_type(std::string_view name) {
  if (name.find("qvk") != std::string_view::npos) return mode_file::qvk_report;
  if (name.find("tm") != std::string_view::npos) return mode_file::turbomole;
  return mode_file::gaussian;
}

mode_set read_gaussian_modes(const std::vector<std::string>& lines, int natoms) {
  const int n3 = 3 * natoms;
  mode_set s = empty_set(n3);
  int k = 0;  // modes stored
  std::size_t i = 0;
  while (i < lines.size()) {
    const auto w = words_of(lines[i]);
    ++i;
    if (!starts_frequencies(w)) continue;

    // Up to three wavenumbers behind "--" (or from column 17).
    const auto dash = lines[i - 1].find("--");
    const auto values = words_of(dash != std::string::npos ? std::string_view(lines[i - 1]).substr(dash + 2)
                                                           : columns_from(lines[i - 1], 17));
    std::vector<double> wn;
    for (const auto& v : values) {
      double x = 0.0;
      if (wn.size() == 3 || !real_word(v, x)) break;
      wn.push_back(x);
    }
    const int nb = static_cast<int>(wn.size());
    if (nb == 0) continue;

    // The rows of intensities and the like up to the "Atom" heading.
    std::size_t j = i;
    for (; j < lines.size(); ++j) {
      const auto h = words_of(lines[j]);
      if (starts_frequencies(h) || (!h.empty() && h[0] == "Atom")) break;
    }
    if (j == lines.size() || starts_frequencies(words_of(lines[j]))) {
      i = j;  // a block without vectors gives no modes
      continue;
    }
    if (k + nb > n3) {
      say(" ** remod: more than " + std::to_string(n3) + " modes; the others are not read");
      break;
    }
    for (int a = 1; a <= natoms; ++a) {
      const std::size_t row = j + static_cast<std::size_t>(a);
      if (row >= lines.size()) return refused(n3, "the modes end inside a block");
      const auto r = words_of(lines[row]);
      int atom = 0, z = 0;
      if (r.size() < 2 + 3 * static_cast<std::size_t>(nb) || !int_word(r[0], atom) || atom != a ||
          !int_word(r[1], z))
        return refused(n3, "the rows of the modes do not belong to " + atoms_text(natoms));
      for (int m = 0; m < nb; ++m)
        for (int c = 0; c < 3; ++c) {
          double x = 0.0;
          if (!real_word(r[2 + 3 * m + c], x)) return refused(n3, "a row of the modes holds no number");
          s.modes(k + m + 1, 3 * (a - 1) + c + 1) = x;
        }
    }
    // A further atom row: the file's molecule is larger.
    const std::size_t after = j + static_cast<std::size_t>(natoms) + 1;
    if (after < lines.size()) {
      const auto r = words_of(lines[after]);
      int a = 0, z = 0;
      if (r.size() >= 2 && int_word(r[0], a) && int_word(r[1], z) && a == natoms + 1)
        return refused(n3, "the rows of the modes do not belong to " + atoms_text(natoms));
    }
    for (int m = 0; m < nb; ++m) s.freq[static_cast<std::size_t>(k + m)] = wn[static_cast<std::size_t>(m)];
    k += nb;
    i = after;
  }
  s.count = k;
  return s;
}

mode_set getnctm(const std::vector<std::string>& lines, int natoms) {
  const int n3 = 3 * natoms;
  mode_set s = empty_set(n3);
  auto group = [&](std::string_view key) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (trim_both(lines[i]).rfind(key, 0) == 0) return i;
    return lines.size();
  };

  const std::size_t start = group("$vibrational normal modes");
  if (start == lines.size()) return s;
  const int per_row = (n3 + 4) / 5;  // lines per coordinate
  std::size_t at = start + 1;
  for (int r = 1; r <= n3; ++r) {
    for (int l = 1; l <= per_row; ++l, ++at) {
      if (at >= lines.size() || trim_both(lines[at]).rfind("$", 0) == 0)
        return refused(n3, "$vibrational normal modes ends before " + std::to_string(n3) + " coordinates");
      const int first = 5 * (l - 1) + 1, n = std::min(5, n3 - first + 1);
      // (i3,i2,5f15.10): coordinate, line, values; the last line of a
      // coordinate holds fewer values.
      int index = 0;
      double v[5] = {};
      if (!read_row(lines[at], 0, 3, 2, n, 15, 15, 10, index, v) || index != r)
        return refused(n3, "$vibrational normal modes does not belong to " + atoms_text(natoms));
      for (int c = 0; c < n; ++c) s.modes(first + c, r) = v[c];
    }
  }
  if (at < lines.size() && trim_both(lines[at]).rfind("$", 0) != 0)
    return refused(n3, "$vibrational normal modes does not belong to " + atoms_text(natoms));

  // Wavenumbers: mode number, the symmetry label (none for translations
  // and rotations), the wavenumber, ...
  for (std::size_t i = group("$vibrational spectrum") + 1; i < lines.size(); ++i) {
    const std::string_view t = trim_both(lines[i]);
    if (t.rfind("$", 0) == 0) break;
    if (t.empty() || t[0] == '#') continue;
    const auto w = words_of(t);
    int m = 0;
    double x = 0.0;
    if (w.size() < 2 || !int_word(w[0], m) || m < 1 || m > n3) continue;
    if (real_word(w[1], x) || (w.size() > 2 && real_word(w[2], x))) s.freq[static_cast<std::size_t>(m - 1)] = x;
  }
  s.count = n3;
  return s;
}

mode_set getncmop(const std::vector<std::string>& lines, const molecule_t& molecule) {
  const int natoms = static_cast<int>(molecule.size());
  const int n3 = 3 * natoms;
  mode_set s = empty_set(n3);
  const int nm = natoms < 2 ? 0 : n3 - (testlin(molecule) ? 5 : 6);
  auto heading = [](std::string_view l) {
    return l.find("root no. ") != std::string_view::npos || l.find("ROOT NO. ") != std::string_view::npos;
  };
  auto filler = [](std::string_view l) { return trim_both(l).empty() || trim_both(l) == "1"; };

  std::size_t i = 0;
  while (i < lines.size() && !heading(lines[i])) ++i;
  int k = 0;  // modes read
  while (i < lines.size() && k < nm) {
    // " root no." and the numbers of the block's modes.
    const std::string& h = lines[i];
    const auto numbers = words_of(std::string_view(h).substr(h.find("no.") + 3));
    int cols = 0;
    for (const auto& w : numbers) {
      int m = 0;
      if (!int_word(w, m) || m != k + cols + 1 || cols == 6) break;
      ++cols;
    }
    if (cols == 0) break;
    ++i;
    while (i < lines.size() && filler(lines[i])) ++i;
    if (i == lines.size()) break;
    const auto wn = words_of(lines[i]);
    if (wn.size() < static_cast<std::size_t>(cols)) return refused(n3, "a wavenumber line of the table is short");
    for (int c = 0; c < cols; ++c) {
      double x = 0.0;
      if (!real_word(wn[static_cast<std::size_t>(c)], x)) return refused(n3, "a wavenumber of the table is no number");
      s.freq[static_cast<std::size_t>(k + c)] = x;
    }
    ++i;
    // One row per coordinate: labels and atom number, then the modes.
    for (int r = 1; r <= n3; ++r) {
      while (i < lines.size() && filler(lines[i])) ++i;
      if (i == lines.size()) return refused(n3, "the table ends inside a block");
      int atom = 0;
      double v[6] = {};
      if (!read_row(lines[i], 6, 4, 0, cols, 10, 12, 5, atom, v) || atom != (r + 2) / 3)
        return refused(n3, "the rows of the table do not belong to " + atoms_text(natoms));
      for (int c = 0; c < cols; ++c) s.modes(k + c + 1, r) = v[c];
      ++i;
    }
    k += cols;
    // The next block's heading, behind empty lines and page breaks.
    while (i < lines.size() && filler(lines[i])) ++i;
    if (i == lines.size() || !heading(lines[i])) break;
  }
  s.count = std::min(k, nm);
  return s;
}

void nmod_m2c(dmatrix& normmod, int natoms, int nm, const std::vector<double>& mass) {
  for (int i = 1; i <= nm; ++i)
    for (int c = 1; c <= 3 * natoms; ++c) normmod(i, c) = normmod(i, c) / std::sqrt(mass[static_cast<std::size_t>((c + 2) / 3 - 1)]);
  normalise_modes(normmod, nm);
}

void normalise_modes(dmatrix& normmod, int nm) {
  const int n = normmod.extent(2);
  for (int i = 1; i <= nm; ++i) {
    double s = 0.0;
    for (int c = 1; c <= n; ++c) s += normmod(i, c) * normmod(i, c);
    double norm = std::sqrt(s);
    if (norm <= 1.0e-12) norm = 1.0;
    for (int c = 1; c <= n; ++c) normmod(i, c) = normmod(i, c) / norm;
  }
}

bool remod(control_rec& ctrl, const molecule_t& molecule, std::string_view name, int& mode_count, mode_file type) {
  namespace fs = std::filesystem;
  const std::string file(name);
  std::error_code ec;
  if (const int err = unreadable_reason(file); err != 0) {
    // There but not to be read (a named pipe, a directory): the reason, never "does not exist".
    say(err == ENOENT ? " The file " + file + " does not exist."
                      : " The file " + file + " cannot be read: " + input_reason(file, err) + ".");
    say();
    return false;
  }
  if (file == "g98.out") fs::copy_file(file, "g98.out.orig", fs::copy_options::overwrite_existing, ec);

  scan_rec scan;
  scan_open(scan, file);  // a file that cannot be read holds no modes
  const std::vector<std::string>& lines = scan.lines;
  const int natoms = static_cast<int>(molecule.size());
  mode_set s;
  std::string reader;
  switch (type) {
    case mode_file::gaussian:
      reader = "remod";
      s = read_gaussian_modes(lines, natoms);
      normalise_modes(s.modes, s.count);
      break;
    case mode_file::turbomole:
      reader = "getnctm";
      s = getnctm(lines, natoms);
      normalise_modes(s.modes, s.count);
      break;
    case mode_file::qvk_report: {
      reader = "getncmop";
      s = getncmop(lines, molecule);
      std::vector<double> mass;
      for (const auto& a : molecule) mass.push_back(a.mass);
      nmod_m2c(s.modes, natoms, s.count, mass);
      break;
    }
  }
  if (s.count == 0) {
    say("** " + reader + ": No normal modes found in file " + file +
        (s.problem.empty() ? std::string() : " (" + s.problem + ")"));
  }
  say();
  mode_count = s.count;
  ctrl.freqin = std::move(s.freq);
  ctrl.nmodein = std::move(s.modes);
  return true;
}

}  // namespace qvk
