/*
 * Parses Dalton's fixed-column molecule input in a single pass that serves three modes. In read
 * mode it stores coordinates and charges, in writ mode it rebuilds the file with coordinates taken
 * from co, and in count mode it only tallies atoms and takes the molecular charge. rwdalmol and
 * rbdalmol check the spans and call pass with a set of names that label messages; the rb set also
 * makes count mode parse every atom line. In writ mode each line read is collected in
 * dal_reader::text and written to out at the end, even when the file ends early.
 */
#include "dc/slave/rwdalmol.h"

#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_rdalmol.h"

namespace qvk::dc {

namespace {

// Routine names used in messages for molecule-level, geometry and basis errors.
struct dal_names {
  const char* mol;
  const char* geo;
  const char* gto;
};
constexpr dal_names rw_names{"rdalmol", "rwdalgeo", "rwgtodal"};
constexpr dal_names rb_names{"rbdalmol", "rbdalgeo", "rbgtodal"};

enum class form { basis, atombasis, intgrl };

// The errex call lets the function keep its [[noreturn]] type.
[[noreturn]] void fatal(std::string_view routine, std::string_view text) {
  serror(routine, 2, text, logu());
  errex(text);  // not reached: serror ends the process
}

struct dal_reader {
  outscan s;
  bool writing = false;
  std::string text;  // the copy in mode writ

  bool next(std::string& line) { return s.next(line); }
  void copy(const std::string& line) {
    if (writing) text += trimmed_line(line) + "\n";
  }
};

void pass(int& natoms, std::span<int> ic, std::span<double> co, std::string_view in, int dim, int& charge,
          dal_mode mode, std::string_view out, const dal_names& names) {
  dal_reader r;
  r.writing = mode == dal_mode::writ;
  if (!scan_file(r.s, in)) fatal(names.mol, "Cannot read file " + std::string(in));
  // Every early return goes through finish, so in writ mode out receives whatever has been copied
  // so far.
  auto finish = [&]() {
    if (r.writing) write_or_stop(std::string(out), r.text, names.mol);
  };
  // Where the reading stands, for a message: the line last taken, or the
  // end of the file when the line asked for was not there.
  auto where = [&](bool at_end = false) {
    return "##(file " + std::string(in) +
           (at_end ? std::string(", at its end") : ", line " + std::to_string(r.s.pos)) + ")";
  };
  std::string line;
  if (!r.next(line)) return finish();
  form f;
  // The keyword in columns 1-5 or 1-6 fixes the form; any other first line is fatal.
  if (cols(line, 1, 5) == "BASIS") {
    f = form::basis;
  } else if (cols(line, 1, 6) == "ATOMBA") {
    f = form::atombasis;
  } else if (cols(line, 1, 6) == "INTGRL") {
    f = form::intgrl;
  } else {
    fatal(names.mol, "Error! Found wrong keyword: " + std::string(cols(line, 1, 6)));
  }
  r.copy(line);
  // BASIS is followed by three lines before the counts line, and the other forms by two; each of
  // them is copied unchanged.
  for (int k = 0; k < (f == form::basis ? 3 : 2); ++k) {
    if (!r.next(line)) return finish();
    r.copy(line);
  }
  if (!r.next(line)) return finish();
  std::string c1, gen, rest;
  int ntypes = 0, mcharge = 0;
  // The counts line holds a leading column, the number of atom types (I4), the molecular charge
  // (I3), the two-column field gen and the rest.
  if (fread("(BN,A1,I4,I3,A2,A)", line, {ftarget(&c1, 1), &ntypes, &mcharge, ftarget(&gen, 2), &rest}) != io_ok) {
    fatal(names.mol, "Cannot read the counts line \"" + line + "\" of " + std::string(in));
  }
  // The unit decision of qvk and qvkdefine: every step's input repeats the line.
  stop_on_refusal(in, dal_counts_refusal(line, r.s.pos), names.mol);
  // gen is padded to two columns, so the comparisons below see " 0", "0 " or "  " however short
  // the line is.
  gen.resize(2, ' ');
  // In writ mode a counts line whose gen is not 0 is re-formatted. The last character of fwrite's
  // result is popped because copy adds its own newline.
  if (r.writing && gen != " 0" && gen != "0 ") {
    line = fwrite("(A1,I4,I3,A2,A)", {c1, ntypes, mcharge, gen, trimmed_line(rest)});
    line.pop_back();
  }
  r.copy(line);
  natoms = 0;
  charge = mcharge;
  // natoms is reset only once the counts line has been read. No types leaves natoms at 0 and still
  // writes the copy.
  if (ntypes < 1) return finish();
  // rbdalmol passes 1 << 30 as dim, so neither this limit nor the atom limit binds there; its
  // empty spans are never indexed in count mode.
  if (ntypes > dim) fatal(names.geo, "More atom types than the " + std::to_string(dim) + " the arrays hold" + where());
  const std::string read_error = "Error while reading molecular structure input";
  for (int t = 1; t <= ntypes; ++t) {
    // A gen field other than blank or 0 is fatal at the first type.
    if (gen != " 0" && gen != "  " && gen != "0 ") fatal(names.geo, "Symmetry adapted input not yet possible");
    if (!r.next(line)) fatal(names.geo, read_error + where(true));
    std::string z;
    double zcharge = 0.0;
    int nat = 0, lam = 0;
    std::vector<int> nco;
    std::string type_rest;
    if (f == form::intgrl) {
      // An INTGRL type line holds up to 12 integers: the atom count, the shell count lam, then one
      // block count per shell. This is why lam may be at most 10.
      int v[12] = {};
      std::vector<ftarget> targets{ftarget(&z, 1), &zcharge};
      for (int& x : v) targets.emplace_back(&x);
      if (fread("(BN,A1,F9.0,12I5)", std::span<const std::string>(&line, 1), targets) != io_ok) {
        fatal(names.geo, read_error + where());
      }
      nat = v[0];
      lam = v[1];
      if (lam < 0 || lam > 10)
        fatal(names.geo, "An INTGRL type line holds at most ten shells, not " + std::to_string(lam));
      nco.assign(v + 2, v + 2 + lam);
      if (r.writing) {
        std::vector<fitem> items{z, zcharge, nat, lam};
        for (int x : nco) items.emplace_back(x);
        std::string w = fwrite("(A1,F9.0,12I5)", items);
        w.pop_back();
        r.copy(w);
      }
    } else {
      if (fread("(BN,A1,F9.0,I5,A)", line, {ftarget(&z, 1), &zcharge, &nat, &type_rest}) != io_ok) {
        fatal(names.geo, read_error + where());
      }
      if (r.writing) {
        std::string w = fwrite("(A1,F9.0,I5,A)", {z, zcharge, nat, type_rest});
        w.pop_back();
        r.copy(w);
      }
    }
    // A nonblank first column marks Z-matrix input, which is refused.
    z.resize(1, ' ');
    if (z != " ") {
      lput(logu(), {"zset =|" + z + "|"});
      fatal(names.geo, "Z-matrix input not yet implemented");
    }
    // Checked before the atoms are read, so ic and co are never indexed past dim atoms.
    if (nat < 0 || natoms + nat > dim) {
      fatal(names.geo, "More atoms than the " + std::to_string(dim) + " the arrays hold" + where());
    }
    for (int k = natoms + 1; k <= natoms + nat; ++k) {
      // Each atom takes a line: the end of the file before the count is
      // reached ends the reading here.
      if (!r.next(line)) fatal(names.geo, read_error + where(true));
      std::string label(cols(line, 1, 4));
      label.resize(4, ' ');
      // The label sits in columns 1-4 and the coordinates are free-format from column 5; the
      // charge comes from the first two label columns.
      const std::string_view coords = line.size() > 4 ? std::string_view(line).substr(4) : std::string_view{};
      const std::size_t c = 3 * static_cast<std::size_t>(k - 1);
      // Count mode with rb_names still parses the three coordinates, so a malformed atom line is
      // fatal at start-up. Count mode with rw_names neither parses nor writes atom lines.
      if (mode == dal_mode::read || &names == &rb_names) {
        double x[3] = {};
        if (lread(coords, {&x[0], &x[1], &x[2]}, strict_rules) != io_ok) fatal(names.geo, read_error + where());
        if (mode == dal_mode::read) {
          co[c] = x[0];
          co[c + 1] = x[1];
          co[c + 2] = x[2];
          ic[static_cast<std::size_t>(k - 1)] = label_charge(label.substr(0, 2), in, r.s.pos, names.geo);
        }
      } else if (mode == dal_mode::writ) {
        // In writ mode the coordinates are replaced with co's values and the label is kept; the
        // line is appended to text directly instead of through copy.
        std::string w = fwrite("(a4,3f20.12)", {label, co[c], co[c + 1], co[c + 2]});
        w.pop_back();
        r.text += w + "\n";
      }
    }
    natoms += nat;
    // Only the INTGRL form carries basis blocks after the atoms of a type.
    if (f != form::intgrl) continue;
    // The basis blocks of the type.
    bool free_format = false;
    bool ended = false;
    // Reaching the end of the file inside the basis blocks stops their reading without an error; a
    // following type then fails on its missing type line.
    for (int l = 0; l < lam && !ended; ++l) {
      for (int b = 0; b < nco[static_cast<std::size_t>(l)] && !ended; ++b) {
        if (!r.next(line)) {
          ended = true;
          break;
        }
        r.copy(line);
        std::string fc;
        int nprim = 0, ncontr = 0;
        if (fread("(BN,A1,I4,I5)", line, {ftarget(&fc, 1), &nprim, &ncontr}) != io_ok) {
          fatal(names.gto, "Cannot read the basis block header \"" + line + "\" of " + std::string(in));
        }
        fc.resize(1, ' ');
        if (ncontr == 0) fatal(names.gto, "No coefficients available");
        const bool is_free = fc == "F" || fc == "f";
        free_format = free_format || is_free;
        const int per_line = (fc == "H" || fc == "h") ? 4 : 8;
        // Free format takes one line per primitive. Otherwise, ncontr 10 with 8 per line gives 1 +
        // 9/7 = 2 lines, and with H (4 per line) gives 1 + 9/3 = 4 lines.
        const int lines = is_free ? 1 : 1 + (ncontr - 1) / (per_line - 1);
        for (int p = 0; p < nprim && !ended; ++p) {
          for (int k = 0; k < lines; ++k) {
            if (!r.next(line)) {
              ended = true;
              break;
            }
            r.copy(line);
          }
        }
      }
    }
    // A level-1 serror warns once for each type that used free format, and reading goes on.
    if (free_format) serror(names.gto, 1, "Using free input format may yield WRONG results !!!", logu());
  }
  finish();
}

}  // namespace

void rwdalmol(int& natoms, std::span<int> ic, std::span<double> co, std::string_view in, int dim, int& charge,
              dal_mode mode, std::string_view out) {
  // Read mode needs room for dim charges and 3 dim coordinates, writ mode only for the
  // coordinates; count mode checks nothing.
  if (mode == dal_mode::read) {
    need_room(ic.size(), static_cast<std::size_t>(std::max(dim, 0)), "rwdalmol");
    need_room(co.size(), 3 * static_cast<std::size_t>(std::max(dim, 0)), "rwdalmol");
  } else if (mode == dal_mode::writ) {
    need_room(co.size(), 3 * static_cast<std::size_t>(std::max(dim, 0)), "rwdalmol");
  }
  pass(natoms, ic, co, in, dim, charge, mode, out, rw_names);
}

void rbdalmol(int& natoms, std::string_view in, int& charge) {
  pass(natoms, {}, {}, in, 1 << 30, charge, dal_mode::count, {}, rb_names);
}

}  // namespace qvk::dc
