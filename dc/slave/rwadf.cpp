/*
 * Reads and writes ADF keyword input for one slave step. A scan of a file (outscan) feeds
 * atoms_of, which takes the adf_units decision and collects the non-blank lines of the first ATOMS
 * block; radf counts those lines and radfcoord parses them into bohr coordinates and nuclear
 * charges. wadf rebuilds adf.in around the displaced structure as adfslave.in.
 * copy_without_geometry, used by wadfdip and wadfpol, reads that adfslave.in, so wadf must have
 * written it first. Keyword tests accept only three spellings of a word (as written, upper,
 * lower), except in wadf, which upper-cases the first word.
 */
#include "dc/slave/rwadf.h"

#include <filesystem>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_adfmol.h"

namespace qvk::dc {

namespace {

// Only the three spellings given match; a mixed form such as "aToms" matches none of them.
bool one_of(const std::string& w, std::string_view a, std::string_view b, std::string_view c) {
  return w == a || w == b || w == c;
}

std::vector<std::string> adf_words(const std::string& line) { return split(line, 10, 132); }

bool is_end(const std::string& line) { return one_of(adf_words(line)[0], "End", "END", "end"); }

// Used by wadf, where any mix of upper and lower case matches a keyword, unlike the three fixed
// spellings that one_of accepts.
std::string upper_word(const std::string& line) {
  std::string w = adf_words(line)[0];
  upper(w);
  return w;
}

// Keeps the first llen(text) characters as a std::string, for building paths.
std::string used(std::string_view text) { return std::string(text.substr(0, static_cast<std::size_t>(llen(text)))); }

// The atom lines of the first ATOMS block (exact keyword forms), blank
// lines left out, and whether the input's Units block makes them bohr (the
// decision of qvk and qvkdefine; one they refuse ends the slave).
struct adf_atoms {
  std::vector<std::pair<std::size_t, std::string>> lines;  // line number (from 1), line
  // Set from adf_units: true keeps coordinates as read, and false makes radfcoord scale them from
  // Angstrom.
  bool bohr = false;
  // False when no ATOMS line was found; lines is then empty.
  bool block = false;
};

// The Units decision is taken before the ATOMS search, and a refusal ends the slave, so this
// happens even for a file without atoms. The scan starts after the ATOMS line and stops at the
// first End line; a file that runs out first is fatal.
adf_atoms atoms_of(const outscan& s, std::string_view who) {
  adf_atoms a;
  const adf_units_rec units = adf_units(s.lines);
  stop_on_refusal(s.file, units.refusal, who);
  a.bohr = units.bohr;
  std::size_t i = 0;
  for (; i < s.lines.size(); ++i) {
    if (one_of(adf_words(s.lines[i])[0], "Atoms", "ATOMS", "atoms")) {
      a.block = true;
      break;
    }
  }
  if (!a.block) return a;
  for (++i; i < s.lines.size(); ++i) {
    if (is_end(s.lines[i])) return a;
    // Stores i + 1 so that messages give line numbers counted from 1.
    if (!blank(s.lines[i])) a.lines.emplace_back(i + 1, s.lines[i]);
  }
  errex(std::string(who) + ": the ATOMS block of " + s.file + " has no end line");
}

void make_executable(const std::string& file) { add_owner_exec(file); }

// Copies dir/adfslave.in to dir/name without its GEOMETRY block; `insert`
// goes where the block stood.
void copy_without_geometry(std::string_view dir, std::string_view name, const std::string& insert, std::ostream& out) {
  const std::string d = used(dir);
  outscan s;
  if (!scan_file(s, d + "/adfslave.in")) errex("wadfdip: cannot read " + d + "/adfslave.in");
  std::string text;
  bool in_geometry = false;
  for (const auto& line : s.lines) {
    // Every GEOMETRY block is dropped through its End line and replaced by insert, not only the
    // first one; other lines pass through trimmed_line.
    if (!in_geometry && one_of(adf_words(line)[0], "Geometry", "GEOMETRY", "geometry")) {
      in_geometry = true;
      text += insert;
      continue;
    }
    if (in_geometry) {
      if (is_end(line)) in_geometry = false;
      continue;
    }
    text += trimmed_line(line) + "\n";
  }
  const std::string file = d + "/" + used(name);
  write_or_stop(file, text, "wadfdip");
  // out is only flushed, since the text goes to the file; the file is then made executable for its
  // owner.
  out.flush();
  make_executable(file);
}

}  // namespace

// natoms is zeroed first. An unreadable file is fatal, and a file without an ATOMS block gives 0.
void radf(std::string_view file, int& natoms) {
  natoms = 0;
  outscan s;
  if (!scan_file(s, file)) errex("radf: cannot read " + std::string(file));
  natoms = static_cast<int>(atoms_of(s, "radf").lines.size());
}

int radfcoord(std::string_view file, int natoms, std::span<double> co, std::span<int> ic) {
  outscan s;
  if (!scan_file(s, file)) errex("radfcoord: cannot read " + std::string(file));
  const adf_atoms a = atoms_of(s, "radfcoord");
  // The atom lines must fit within natoms and within both spans (three doubles and one int per
  // atom); any shortfall is fatal before anything is stored.
  if (a.lines.size() > static_cast<std::size_t>(std::max(natoms, 0)) || ic.size() < a.lines.size() ||
      co.size() < 3 * a.lines.size()) {
    errex("radfcoord: more atoms in " + std::string(file) + " than the " + std::to_string(natoms) + " expected");
  }
  std::size_t k = 0;
  for (const auto& [lineno, line] : a.lines) {
    std::string label;
    double x[3] = {};
    if (lread(line, {ftarget(&label, 2), &x[0], &x[1], &x[2]}, strict_rules) != io_ok) {
      errex("radfcoord: cannot read a symbol and three coordinates from line " + std::to_string(lineno) + " of " +
            std::string(file));
    }
    // Angstrom input is scaled to bohr, so 1.0 becomes about 1.8897; under a bohr Units block the
    // values are kept as read.
    for (int c = 0; c < 3; ++c) co[3 * k + static_cast<std::size_t>(c)] = a.bohr ? x[c] : x[c] * ang2bohr;
    ic[k] = label_charge(label, file, lineno, "radfcoord");
    ++k;
  }
  return static_cast<int>(k);
}

void wadf(std::string_view dir, int natoms, std::span<const int> ic, std::span<const double> co) {
  const std::string d = used(dir);
  const std::string in = d + "/adf.in";
  const std::string out = d + "/adfslave.in";
  need_room(ic.size(), static_cast<std::size_t>(natoms), "wadf");
  need_room(co.size(), 3 * static_cast<std::size_t>(natoms), "wadf");
  lput(logu(), {"wadf: NATOMS = ", natoms});
  logu().flush();
  outscan s;
  if (!scan_file(s, in)) errex("wadf: cannot read " + in);
  // The atoms go out in Angstrom: the Units block that the reference was
  // read with (the same decision) stays behind.
  const adf_units_rec units = adf_units(s.lines);
  stop_on_refusal(in, units.refusal, "wadf");
  std::vector<std::string> before, after;
  bool atoms_seen = false, symmetry = false;
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    std::string line = s.lines[i];
    // Each line the outer loop visits is echoed to the log. Lines inside the old ATOMS block, and
    // those of a Units block after its first line, are skipped without an echo.
    lput(logu(), {line});
    const std::string w = upper_word(line);
    // dest is chosen before the ATOMS test. The ATOMS line and everything before it go to before,
    // and everything after its End line goes to after.
    std::vector<std::string>& dest = atoms_seen ? after : before;
    if (w == "ATOMS" && !atoms_seen) {
      before.push_back(line);
      // Skips to the End line; the continue below then steps past it, so neither the old atoms nor
      // their End line are kept.
      for (++i; i < s.lines.size() && !is_end(s.lines[i]); ++i) {
      }
      if (i >= s.lines.size()) errex("wadf: the ATOMS block of " + in + " has no end line");
      atoms_seen = true;
      continue;
    }
    if (units.block && i == units.first) {
      // Jumps to the last line of the Units block; the loop's ++i then leaves that line out as
      // well.
      i = units.last;
      continue;
    }
    // Every SYMMETRY line, in any case, is replaced by SYMMETRY NOSYM. If there is none, a NOSYM
    // line is added after the new atoms.
    if (w == "SYMMETRY") {
      line = "SYMMETRY NOSYM";
      symmetry = true;
    }
    dest.push_back(line);
  }
  logu().flush();
  if (!atoms_seen) errex("wadf: " + in + " holds no ATOMS block");
  std::string text;
  for (const auto& l : before) text += trimmed_line(l) + "\n";
  // Each new atom line takes its element symbol from the nuclear charge and its coordinates from
  // bohr converted to Angstrom, so 1.8897 bohr gives about 1.0.
  for (int a = 0; a < natoms; ++a) {
    const std::size_t k = 3 * static_cast<std::size_t>(a);
    text += fwrite("(2X,A2,2X,3F18.12)", {find_element(ic[static_cast<std::size_t>(a)]), co[k] * bohr2ang,
                                          co[k + 1] * bohr2ang, co[k + 2] * bohr2ang});
  }
  text += "End\n";
  if (!symmetry) text += "\nSYMMETRY NOSYM\n\n";
  for (const auto& l : after) text += trimmed_line(l) + "\n";
  write_or_stop(out, text, "wadf");
  make_executable(out);
}

// An empty dir, or a path that is not a directory, does nothing. Matches are all collected before
// any removal, so the directory is not changed while it is being iterated; iteration errors go to
// ec.
void rm_adf_tapes(std::string_view dir) {
  namespace fs = std::filesystem;
  const std::string d = used(dir);
  std::error_code ec;
  if (d.empty() || !fs::is_directory(d, ec)) return;
  std::vector<std::string> gone;
  for (const auto& e : fs::directory_iterator(d, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "TAPE21" || name.starts_with("t21")) gone.push_back(e.path().string());
  }
  for (const auto& p : gone) xeq_remove(p, false);
}

// Finds the QMMM line, then the MM_CONNECTION_TABLE line after it, then counts table rows up to
// Subend. The first row whose third word is MM or LI gives the number of rows before it: the rows
// QM, QM, MM give 2. An unreadable file, a missing table or a table without an MM/LI row gives 0.
int gadflastqm(std::string_view file) {
  outscan s;
  if (!scan_file(s, file)) return 0;
  int last = 0;
  bool qmmm = false, table = false;
  int count = 0;
  for (const auto& line : s.lines) {
    const auto w = adf_words(line);
    if (!qmmm) {
      qmmm = one_of(w[0], "QMMM", "qmmm", "Qmmm");
      continue;
    }
    if (!table) {
      table = one_of(w[0], "MM_CONNECTION_TABLE", "mm_connection_table", "Mm_connection_table");
      continue;
    }
    if (one_of(w[0], "Subend", "SUBEND", "subend")) break;
    ++count;
    if (one_of(w[2], "MM", "mm", "Mm") || one_of(w[2], "LI", "li", "Li")) {
      last = count - 1;
      break;
    }
  }
  return last;
}

// The GEOMETRY block of adfslave.in is dropped and nothing is put in its place.
void wadfdip(std::string_view dir, std::string_view name, std::ostream& out) {
  copy_without_geometry(dir, name, "", out);
}

void wadfpol(std::string_view dir, std::string_view name, std::ostream& out) {
  std::string block = "Response\n  allcomponents\n";
  const int ipol = ints.ipol;
  // The nfreq line is written only for 1 to 10 frequencies whose first value is nonzero; for
  // example, ipol 3 gives frqbeg omeg[0] and frqend omeg[2]. Otherwise the block holds only
  // allcomponents.
  if (ipol >= 1 && ipol <= 10 && rname.omeg[0] != 0.0) {
    block += fwrite("(A,I3,A,F16.8,A,F16.8,A)", {" nfreq ", ipol, " frqbeg ", rname.omeg[0], " frqend ",
                                                 rname.omeg[static_cast<std::size_t>(ipol - 1)], " hartree"});
  }
  block += "End\n";
  copy_without_geometry(dir, name, block, out);
}

}  // namespace qvk::dc
