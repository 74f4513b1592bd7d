// qvk_mopac: the MOPAC-style normal-mode file and its z-matrix step.  The
// file is built in memory and written in one checked step only when every
// part of it succeeded; error boxes go to the report unit, never into it.
// The z-matrix step works in a scratch directory of its own, made fresh
// (never through an existing name or link), runs the script there by its
// path, and removes the directory with all it holds.
#include "analysis/qvk_mopac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_guard.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"

namespace qvk {

namespace {

namespace fs = std::filesystem;

std::ostream& stream(std::ostream* out) { return out ? *out : std::cout; }

constexpr int modes_per_block = 6;
constexpr int rows_per_page = 40;
constexpr int page_break_above = 25;      // 3N above this: a page-break line between mode blocks
constexpr double wavenumber_shown = 1e-10;  // |first wavenumber| [cm^-1] from which the wavenumber lines appear
constexpr double coord_match = 1e-6;       // [bohr] largest difference for "coord" to count as the molecule
constexpr std::string_view script = "bas.bat";


// Is there a file, directory or link (dangling or not) of this name?
bool taken(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(name, ec));
}

// The first free name among base, base.1, ..., base.999.
std::string free_name(const std::string& base) {
  if (!taken(base)) return base;
  for (int k = 1; k <= 999; ++k) {
    const std::string name = base + "." + std::to_string(k);
    if (!taken(name)) return name;
  }
  return {};
}

// Does the Turbomole file "coord" hold exactly `molecule` (same atoms in the
// same order, no dummy atoms, coordinates within coord_match)?  Anything
// unreadable counts as "no".
bool coord_holds(const molecule_t& molecule) {
  std::istringstream in;
  if (read_input("coord", in) != 0) return false;
  std::string line;
  bool group = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "$coord") == 0) {
      group = true;
      break;
    }
  }
  if (!group) return false;
  std::size_t i = 0;
  bool closed = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '$') {
      closed = true;
      break;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    double x = 0.0, y = 0.0, z = 0.0;
    std::string sym;
    if (lread(line, {&x, &y, &z, &sym}, strict_rules) != io_ok) return false;
    upper(sym);
    if (i >= molecule.size() || sym != molecule[i].symbol) return false;
    const auto& c = molecule[i].cartcoord;
    if (!(std::abs(x - c[0]) <= coord_match && std::abs(y - c[1]) <= coord_match && std::abs(z - c[2]) <= coord_match))
      return false;
    ++i;
  }
  return closed && i == molecule.size();
}

// The molecule in the Turbomole coord layout, symbols in lower case as
// Turbomole writes them.
std::string coord_text(const molecule_t& molecule) {
  std::string text = "$coord\n";
  for (const atom_rec& a : molecule) {
    std::string sym = a.symbol;
    lower(sym);
    sym.resize(2, ' ');
    text += fwrite("(3F18.10,5X,A2)", {a.cartcoord[0], a.cartcoord[1], a.cartcoord[2], sym});
  }
  text += "$end\n";
  return text;
}

// The text of "coord" when it holds exactly `molecule`, else that of a
// coord file written from the molecule.
std::string coord_for_based(const molecule_t& molecule) {
  if (coord_holds(molecule)) {
    std::istringstream in;
    if (read_input("coord", in) == 0) return in.str();
  }
  return coord_text(molecule);
}

// A file that the run does not write must not stand from an earlier run
// beside its error box: only a regular file goes (a link, a device or a
// named pipe of that name is the user's and stays).
void remove_stale(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
}

}  // namespace

std::string mopac_scratch_name(const std::string& dir) {
  const std::string prefix = dir.empty() || dir == "." ? std::string() : dir + "/";
  const std::string name = free_name(prefix + "FOR005");
  return name.substr(std::min(name.size(), prefix.size()));
}

std::optional<std::string> mopac_zmat_row(int n, std::string_view line) {
  std::string text(line.substr(0, std::min<std::size_t>(line.size(), 78)));
  text.resize(78, ' ');
  std::string symbol, skip1, skip2;
  double datz[3] = {0.0, 0.0, 0.0};  // bond length [Angstrom], bond angle, twist angle [degrees]
  int dati[3] = {0, 0, 0};           // the optimisation flags; not used
  int datc[3] = {0, 0, 0};           // connectivity NA, NB, NC
  if (fread("(A2,A2,3(F14.8,I4),A2,3I4)", text,
            {ftarget(&symbol, 2), ftarget(&skip1, 2), &datz[0], &dati[0], &datz[1], &dati[1], &datz[2], &dati[2],
             ftarget(&skip2, 2), &datc[0], &datc[1], &datc[2]},
            finite_rules) != io_ok)
    return std::nullopt;
  std::string row;
  if (n == 1)
    row = fwrite("(I7,6X,A2)", {n, symbol});
  else if (n == 2)
    row = fwrite("(I7,6X,A2,1X,F14.5,A3,31X,I4)", {n, symbol, datz[0], "  *", datc[0]});
  else if (n == 3)
    row = fwrite("(I7,6X,A2,1X,2(F14.5,A3),14X,I4,I5)", {n, symbol, datz[0], "  *", datz[1], "  *", datc[0], datc[1]});
  else
    row = fwrite("(I7,6X,A2,1X,2(F14.5,A3),F11.5,A3,I4,2I5)",
                 {n, symbol, datz[0], "  *", datz[1], "  *", datz[2], "  *", datc[0], datc[1], datc[2]});
  row.pop_back();  // the record's newline
  row.resize(78, ' ');
  return row;
}

bool print_mopac_zmat(const molecule_t& molecule, std::ostream& section, std::ostream* out) {
  const std::string routine = "print_mopac_zmat";
  section << '\n';
  section << "    ATOM   CHEMICAL  BOND LENGTH    BOND ANGLE     TWIST ANGLE\n";
  section << "   NUMBER  SYMBOL    (ANGSTROMS)     (DEGREES)      (DEGREES)\n";
  section << "    (I)                  NA:I          NB:NA:I      NC:NB:NA:I     NA   NB   NC\n";
  section << '\n';

  // based works in a directory of qvk's own: its script, the coord file it
  // reads, the MOPAC file it writes and the files it leaves behind
  // (fort.41, TMP.LOG) never meet a file of the user's or one left by a
  // run that was stopped, and all of them go with the directory.
  // A stop signal while the directory stands (based running, or qvk at
  // work around it) ends based and then qvk, the directory removed.
  const stop_guard guard([](const std::string& signal) {
    return " qvk: stopped by " + signal + " while based ran; the analysis did not finish";
  });
  scratch_dir work(".", based_scratch);
  if (work.path().empty()) {
    serror(routine, 1, "Could not make a directory for based:##" + std::string(std::strerror(errno)), out);
    return false;
  }
  const std::string scratch = mopac_scratch_name(work.path());
  // based reads a Turbomole coord file: "coord" when it holds the analysed
  // molecule, else one written from it (another program, dummy atoms
  // removed, the molecule moved or turned), so the z-matrix belongs to the
  // geometry printed beside it.
  if (!write_new_file(work / "coord", coord_for_based(molecule))) {
    write_failed(work / "coord", errno);
  }
  const std::string text = "based << !\nre coord tm\nwr " + scratch + " mop\nx\n!\n";
  if (!write_new_file(work / script, text)) write_failed(work / script, errno);
  if (!add_owner_exec(work / script)) {
    serror(routine, 1, "Could generate bas.bat", out);
    return false;
  }

  serror(routine, -1, "Calling based to generate mopac z-matrix.");
  // What the script and based say on standard error goes into the report.
  const guarded_run ran =
      run_guarded({fs::absolute(work / script).string()}, work.path(), guarded_errors::capture);
  if (ran.stopped_by != 0)
    end_by_signal(ran.stopped_by, " qvk: stopped by " + signal_name(ran.stopped_by) +
                                      " while based ran; the analysis did not finish");
  if (ran.status != 0) {
    serror(routine, 1, "Could not execute based", out);
    report_captured(stream(out), "based", script, ran.errors);
    return false;
  }
  report_captured(stream(out), "based", script, ran.errors);
  serror(routine, -1, "Mopac z-matrix completed.");

  std::vector<std::string> lines;
  {
    std::istringstream in;
    read_input(work / scratch, in);
    std::string line;
    while (in && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  if (lines.empty()) {
    serror(routine, 1, "Empty mopac input file!", out);
    return false;
  }
  // Three header lines and one row per atom: a file cut short (based on a
  // full disk) never gives a z-matrix.
  if (lines.size() < 3 || lines.size() - 3 < molecule.size()) {
    serror(routine, 1, "Incomplete mopac input file " + scratch + "!", out);
    return false;
  }
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) - 2;  // atom number
    const std::optional<std::string> row = mopac_zmat_row(n, lines[i]);
    if (!row) {
      serror(routine, 1,
             "Could not read line " + std::to_string(i + 1) + " of the mopac input file " + scratch + ":##" + lines[i],
             out);
      return false;
    }
    section << *row << '\n';
  }
  if (!work.remove()) {
    serror(routine, 1, "Error while removing the directory " + work.path() + " of based", out);
    return false;
  }
  return true;
}

void print_mopac_molecule(const molecule_t& molecule, std::ostream* out) {
  std::ostream& os = stream(out);
  os << "  \n";
  os << "         ORIENTATION OF MOLECULE IN FORCE CALCULATION\n";
  os << "  \n";
  os << "    NO.       ATOM         X         Y         Z\n";
  os << "  \n";
  int i = 0;
  for (const atom_rec& a : molecule)
    fput(os, "(I6,I10,4X,3F10.4)",
         {++i, a.nucl_charge, a.cartcoord[0] * bohr2ang, a.cartcoord[1] * bohr2ang,
          a.cartcoord[2] * bohr2ang});
}

void print_mopac_norm_modes(const spectrum_t& spectrum, std::ostream* out) {
  std::ostream& os = stream(out);
  const int m = static_cast<int>(spectrum.size());
  if (m == 0) return;
  const int n = static_cast<int>(spectrum.front().norm_mode.size());  // 3N
  const bool wavenumbers = std::abs(spectrum.front().wavenumber) >= wavenumber_shown;
  auto component = [&](int mode, int r) {
    const std::vector<double>& v = spectrum[static_cast<std::size_t>(mode - 1)].norm_mode;
    return r <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(r - 1)] : 0.0;
  };

  int ka = 1, kc = modes_per_block;
  for (;;) {
    const int kb = std::min(kc, m);
    std::vector<fitem> items;
    for (int k = ka; k <= kb; ++k) items.emplace_back(k);
    fput(os, "(////,3X,' ROOT NO.',I5,9I12)", items);
    if (wavenumbers) {
      items.clear();
      for (int k = ka; k <= kb; ++k)
        items.emplace_back(spectrum[static_cast<std::size_t>(k - 1)].wavenumber);
      fput(os, "(/,8X,10F12.5)", items);
    }
    os << "  \n";
    int la = 1, lc = rows_per_page;
    for (;;) {
      const int lb = std::min(lc, n);
      for (int r = la; r <= lb; ++r) {
        items.clear();
        items.emplace_back(r);
        for (int k = ka; k <= kb; ++k) items.emplace_back(component(k, r));
        fput(os, "(6X,I4,F10.5,10F12.5)", items);
      }
      if (lb >= n) break;
      la = lc + 1;
      lc += rows_per_page;
      os << "1\n";
    }
    if (kb == m) break;
    ka = kc + 1;
    kc += modes_per_block;
    if (n > page_break_above) os << "1\n";
  }
}

bool print_mopac_frequencies(const molecule_t& molecule, const spectrum_t& spectrum, bool with_zmat,
                             std::string_view file, std::ostream* out) {
  constexpr std::string_view routine = "print_mopac_frequencies";
  const std::string name(file);
  for (const spectrum_rec& e : spectrum) {
    if (e.norm_mode.size() != spectrum.front().norm_mode.size()) {
      serror(routine, 1, "The normal-mode vectors differ in length.##No file " + name + " written.", out);
      remove_stale(name);
      return false;
    }
  }

  // Without `based` the file is all there but its z-matrix section: said
  // once, and the file is written.
  if (with_zmat && program_path("based").empty()) {
    serror(routine, 0, "based is not on the PATH: " + name + " is written without its z-matrix section.", out);
    with_zmat = false;
  }
  std::ostringstream text;
  text << "  MOPAC:  VERSION fudged MOPAC output for molden ...\n";
  if (with_zmat && !print_mopac_zmat(molecule, text, out)) {
    serror(routine, 1, "No z-matrix: file " + name + " not written.", out);
    remove_stale(name);
    return false;
  }
  print_mopac_molecule(molecule, &text);
  text << '\n';
  text << "           MASS-WEIGHTED COORDINATE ANALYSIS\n";
  print_mopac_norm_modes(spectrum, &text);
  text << '\n';
  write_file_or_end(name, text.str(), false);
  fput(stream(out), "(2A)", {"   Created mopac fake output file : ", name});
  return true;
}

}  // namespace qvk
