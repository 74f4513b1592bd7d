// qvk_rdalmol: reader and rewriter of the Dalton molecule input, its
// symmetry flag test, and the settings of the Dalton job input.  The
// point-group check of qvkdefine (checkdalgeo) is in qvk_rdalmol_sym: the
// readers alone (qvkdc) need no symmetry code.
#include "qcfiles/qvk_rdalmol.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

enum class form { basis, atombasis, intgrl };

constexpr int max_nco = 10;  // block counts that fit an INTGRL type line

// State of one pass of rwdalmol, shared by its two steps.
struct pass_rec {
  scan_rec& in;
  std::ostream* out;  // the copy ("writ" mode), else null
  form f = form::basis;
  std::string gen;    // generator field of the counts line (2 characters)
  int capacity = 0;

  // Trailing blanks are cut; a blank line keeps one blank (as llen counts it).
  void copy(std::string_view line) const {
    if (!out) return;
    const std::string_view kept = trim_right(line);
    *out << (kept.empty() ? std::string_view(" ") : kept) << '\n';
  }
};

// Columns first..last, filled with blanks to their full width.
std::string field(std::string_view line, int first, int last) {
  return fixed_width(columns(line, first, last), static_cast<std::size_t>(last - first + 1));
}

[[noreturn]] void structure_error(const scan_rec& in) {
  scan_fail(in, "rwdalgeo", "Error while reading molecular structure input");
}

// One atom-type block: the type line and its atom lines, atoms numbered
// from natoms + 1.  Gives the type's number of atoms, and lam and nco of an
// INTGRL type.
int rwdalgeo(pass_rec& p, int natoms, std::vector<int>& ic, dmatrix& co, int& lam, std::vector<int>& nco) {
  if (p.gen != " 0" && p.gen != "  " && p.gen != "0 ") {
    serror("rwdalgeo", 2, "Symmetry adapted input not yet possible");
    qvk_stop(1);
  }
  if (!scan_next(p.in)) structure_error(p.in);
  const std::string type_line = p.in.line;

  std::string col1;
  double charge = 0.0;
  int count = 0;
  std::string text;  // the 40 characters of an ATOMBASIS type line
  int rc = io_ok;
  lam = 0;
  nco.assign(max_nco, 0);
  // Molecule files are written by hand: their fields keep Fortran's padding,
  // but a number that is not finite is refused.
  if (p.f == form::atombasis) {
    rc = fread("(A1,F9.0,I5,A40)", type_line, {ftarget(&col1, 1), &charge, &count, ftarget(&text, 40)}, finite_rules);
  } else if (p.f == form::basis) {
    rc = fread("(A1,F9.0,I5)", type_line, {ftarget(&col1, 1), &charge, &count}, finite_rules);
  } else {
    // The block counts are read as far as lam goes; what stands behind them is ignored.
    rc = fread("(A1,F9.0,2I5)", type_line, {ftarget(&col1, 1), &charge, &count, &lam}, finite_rules);
    if (rc == io_ok && lam < 0) structure_error(p.in);
    if (rc == io_ok && lam > max_nco)
      scan_fail(p.in, "rwdalgeo", "More than " + std::to_string(max_nco) + " shell types on an atom-type line");
    const std::string_view counts = columns(type_line, 21, 20 + 5 * lam);
    for (int l = 0; l < lam && rc == io_ok; ++l)
      rc = fread("(I5)", columns(counts, 5 * l + 1, 5 * l + 5), {&nco[static_cast<std::size_t>(l)]});
  }
  if (rc != io_ok || count < 0) structure_error(p.in);
  if (natoms + count > p.capacity)
    scan_fail(p.in, "rwdalgeo", "More than " + std::to_string(p.capacity) + " atoms in the molecule input");
  for (int l = 0; l < lam; ++l)
    if (nco[static_cast<std::size_t>(l)] < 0) structure_error(p.in);

  if (p.out) {
    if (p.f == form::atombasis) {
      *p.out << fwrite("(A1,F9.0,I5,A)", {col1, charge, count, fixed_width(text, 40)});
    } else if (p.f == form::basis) {
      *p.out << fwrite("(A1,F9.0,I5)", {col1, charge, count});
    } else {
      std::vector<fitem> items{col1, charge, count, lam};
      for (int l = 0; l < lam; ++l) items.emplace_back(nco[static_cast<std::size_t>(l)]);
      *p.out << fwrite("(A1,F9.0,12I5)", items);
    }
  }
  if (col1 != " ") {
    serror("rwdalgeo", 2, "Z-matrix input not yet implemented");
    qvk_stop(1);
  }

  // The label is always the element of the type's charge.
  const std::string label = fixed_width(find_element(static_cast<int>(std::lround(charge))), 2) + "  ";
  for (int i = natoms + 1; i <= natoms + count; ++i) {
    if (!scan_next(p.in)) structure_error(p.in);
    if (p.out) {
      *p.out << fwrite("(A4,3F20.12)", {label, co(1, i), co(2, i), co(3, i)});
    } else {
      double x = 0.0, y = 0.0, z = 0.0;
      if (lread(columns_from(p.in.line, 5), {&x, &y, &z}, strict_rules) != io_ok) structure_error(p.in);
      check_coordinates(p.in, "rwdalgeo", {x, y, z});
      co(1, i) = x;
      co(2, i) = y;
      co(3, i) = z;
      ic[static_cast<std::size_t>(i - 1)] = static_cast<int>(charge);  // the fraction dropped
    }
  }
  return count;
}

// One INTGRL basis block, copied as it stands.  The end of the file inside
// it ends the block without a message.
void rwgtodal(pass_rec& p, int lam, const std::vector<int>& nco) {
  for (int l = 0; l < lam; ++l) {
    for (int k = 0; k < nco[static_cast<std::size_t>(l)]; ++k) {
      if (!scan_next(p.in)) return;
      p.copy(p.in.line);
      std::string letter;
      int nprim = 0, ncon = 0;
      if (fread("(A1,I4,I5)", p.in.line, {ftarget(&letter, 1), &nprim, &ncon}) != io_ok || nprim < 0)
        scan_fail(p.in, "rwgtodal", "Cannot read the block header (format letter, primitives, contracted functions)");
      if (ncon <= 0) {
        serror("rwgtodal", 2, "No coefficients available");
        qvk_stop(1);
      }
      const bool free_format = letter == "F" || letter == "f";
      const int e = (letter == "H" || letter == "h") ? 4 : 8;  // values on the first line of a primitive
      for (int i = 0; i < nprim; ++i) {
        if (!scan_next(p.in)) return;
        p.copy(p.in.line);
        if (free_format) {
          serror("rwgtodal", 1, "Using free input format may yield WRONG results !!!");
          continue;
        }
        for (int c = 0; c < (ncon - 1) / (e - 1); ++c) {
          if (!scan_next(p.in)) return;
          p.copy(p.in.line);
        }
      }
    }
  }
}

}  // namespace

unit_refusal_rec dal_counts_refusal(std::string_view line, std::size_t lineno) {
  const auto refusal = [lineno](std::string_view word) {
    const std::string w(word.substr(0, 60));
    return unit_refusal_rec{lineno, "QVK reads the atoms in bohr and does not follow \"" + w +
                                        "\" on the counts line: write them in bohr and remove \"" + w + "\""};
  };
  std::string lower(line);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (const auto at = lower.find("angstrom"); at != std::string::npos) return refusal(line.substr(at, 8));
  const std::string gen = field(line, 9, 10);
  if (gen != " 0" && gen != "0 " && gen != "  ") return {};  // generators: refused when the atom types are read
  const std::string_view rest = columns_from(line, 11);
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t b = rest.find_first_not_of(" \t", pos);
    if (b == std::string_view::npos) break;
    pos = std::min(rest.find_first_of(" \t", b), rest.size());
    if (!real_syntax(rest.substr(b, pos - b))) return refusal(rest.substr(b, pos - b));
  }
  return {};
}

void rwdalmol(int& natoms, std::vector<int>& ic, dmatrix& co, scan_rec& in, int capacity, int& charge,
              std::string_view mode, std::ostream* out) {
  natoms = 0;
  charge = 0;
  const bool writ = mode == "writ";
  if (!writ) {
    ic.assign(static_cast<std::size_t>(capacity), 0);
    co.resize(3, capacity);
  }
  pass_rec p{in, writ ? out : nullptr, form::basis, "  ", capacity};

  if (!scan_next(in)) return;
  int nheader = 2;
  if (columns(in.line, 1, 5) == "BASIS") {
    p.f = form::basis;
    nheader = 3;
  } else if (columns(in.line, 1, 6) == "ATOMBA") {
    p.f = form::atombasis;
  } else if (columns(in.line, 1, 6) == "INTGRL") {
    p.f = form::intgrl;
  } else {
    serror("rdalmol", 2, "Error! Found wrong keyword: " + std::string(columns(in.line, 1, 6)) + "##(" + scan_where(in) + ")");
    qvk_stop(1);
  }
  p.copy(in.line);
  for (int h = 0; h < nheader; ++h) {
    if (!scan_next(in)) return;
    p.copy(in.line);
  }

  // Counts line (A1,I4,I3,A2,A).
  if (!scan_next(in)) return;
  std::string line = in.line;
  int ntypes = 0;
  if (fread("(1X,I4,I3)", line, {&ntypes, &charge}) != io_ok || ntypes < 0)
    scan_fail(in, "rdalmol", "Cannot read the number of atom types and the molecular charge from the line:##" + line);
  if (ntypes > capacity)
    scan_fail(in, "rdalmol", "More than " + std::to_string(capacity) + " atom types in the molecule input");
  refuse_unit(in, dal_counts_refusal(line, static_cast<std::size_t>(in.lineno)), "rdalmol");
  p.gen = field(line, 9, 10);
  if (p.gen == "  ") {
    serror("rdalmol", 0, "Displaced geometries must be calculated in C1 !##Setting symmetry to C1 !");
    p.gen = " 0";
    line = fwrite("(A1,I4,I3,A2,A)", {field(line, 1, 1), ntypes, charge, p.gen,
                                      trim_right(columns_from(line, 11))});
    line.pop_back();  // the newline of the record
  }
  p.copy(line);

  int lam = 0;
  std::vector<int> nco;
  for (int t = 1; t <= ntypes; ++t) {
    natoms += rwdalgeo(p, natoms, ic, co, lam, nco);
    if (p.f == form::intgrl) rwgtodal(p, lam, nco);
  }
}

void read_dal_coord(molecule_t& molecule) {
  constexpr std::string_view routine = "read_dal_coord";
  constexpr int capacity = 1000;  // atoms of one Dalton input
  molecule.clear();
  scan_rec scan;
  scan_require(scan, "molecule.mol", routine);
  int natoms = 0, charge = 0;
  std::vector<int> ic;
  dmatrix co;
  rwdalmol(natoms, ic, co, scan, capacity, charge, "read", nullptr);
  for (int i = 1; i <= natoms; ++i) {
    atom_rec atom;
    atom.isomass = false;
    atom.cartcoord = {co(1, i), co(2, i), co(3, i)};
    atom.nucl_charge = ic[static_cast<std::size_t>(i - 1)];
    atom.symbol = std::string(trim(find_element(atom.nucl_charge)));
    atom.mass = atom.symbol == "D" ? fiso_mass(1, 2) : find_mass(atom.nucl_charge);
    molecule.push_back(atom);
  }
  require_atoms(molecule, scan, routine);
  // Read first: an input that is refused gets no backup, so the backup
  // made later is the one the user corrected.
  bfile("molecule.mol");
}

void test_dal_sym(int& status) {
  status = 0;
  bfile("molecule.mol");
  scan_rec scan;
  if (!scan_open(scan, "molecule.mol") || scan.lines.empty()) return;
  const std::string_view key = columns(scan.lines[0], 1, 6);
  const std::size_t counts = (key == "ATOMBA" || key == "INTGRL") ? 4 : 5;
  if (scan.lines.size() < counts) return;
  // Free format: the values may go on into the following lines.
  std::string text;
  for (std::size_t k = counts - 1; k < scan.lines.size(); ++k) text += scan.lines[k] + "\n";
  constexpr int unset = -2147483647;  // a value not reached (a "/" ends the list early)
  int v[3] = {unset, unset, unset};
  if (lread(text, {&v[0], &v[1], &v[2]}) != io_ok) return;
  if (v[0] != unset && v[1] != unset && v[2] == 0) status = -1;
}

void rewrite_dal_mol(const molecule_t& molecule, std::string_view routine) {
  const int n = static_cast<int>(molecule.size());
  std::vector<int> ic(molecule.size());
  dmatrix co(3, n);
  for (int i = 1; i <= n; ++i) {
    const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
    ic[static_cast<std::size_t>(i - 1)] = atom.nucl_charge;
    for (int c = 1; c <= 3; ++c) co(c, i) = atom.cartcoord[static_cast<std::size_t>(c - 1)];
  }
  scan_rec scan;
  scan_require(scan, "molecule.mol", routine);
  std::ostringstream out;
  int natoms = 0, charge = 0;
  rwdalmol(natoms, ic, co, scan, n, charge, "writ", &out);
  if (natoms != n) {
    serror(routine, 2,
           "molecule.mol holds " + std::to_string(natoms) + " atoms, the structure " + std::to_string(n) +
               "##(molecule.mol is left as it was)");
    qvk_stop(1);
  }
  write_file_replace("molecule.mol", out.str(), routine);
}

void read_dal_ctrl(dal_ctrl_rec& dal_ctrl, int& calcno) {
  scan_rec scan;
  if (!scan_open(scan, trim(dal_ctrl.inpfile))) return;
  const auto has = [&scan](std::string_view text) { return scan.line.find(text) != std::string::npos; };
  bool wave = false;
  while (scan_next(scan)) {
    if (has(".DIRECT")) {
      dal_ctrl.direct = true;
    } else if (has("**WAVE")) {
      wave = true;
      break;
    }
  }
  if (!wave) return;
  int code = 0;
  while (scan_next(scan)) {
    if (code == 0 && has(".HF"))
      code = 1;
    else if (code == 0 && has(".MP2"))
      code = 2;
    else if (has(".CC2"))
      code = 3;
    else if (has(".CCSD"))
      code = 5;
    else if (has(".CCS"))
      code = 4;
    else if (has(".MCSCF"))
      code = 6;
  }
  if (code != 0) {
    dal_ctrl.calcno = code;
    calcno = code;
  }
}

void wcoord(std::string_view file, int natoms, const dmatrix& co, const std::vector<int>& ic) {
  std::string text = "$coord\n";
  for (int i = 1; i <= natoms; ++i)
    text += fwrite("(3F18.10,5X,A2)",
                   {co(1, i), co(2, i), co(3, i), fixed_width(find_element(ic[static_cast<std::size_t>(i - 1)]), 2)});
  text += "$end\n";
  write_file_replace(std::string(file), text, "wcoord");
}

}  // namespace qvk
