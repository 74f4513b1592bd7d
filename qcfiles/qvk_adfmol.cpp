// qvk_adfmol: reader of the ADF input and the regrouping of atoms by element.

#include "qcfiles/qvk_adfmol.h"

#include <algorithm>
#include <string>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {
namespace {

// Exact, case-sensitive comparison with three spellings, so "Atoms" matches but "AToms" does not.
bool is_one_of(const std::string& word, std::string_view a, std::string_view b, std::string_view c) {
  return word == a || word == b || word == c;
}

// A prefix test: starts("ENDINPUT", "END") is true, while starts("EN", "END") is false because the
// shorter word cannot equal the text.
bool starts(std::string_view word, std::string_view text) { return word.substr(0, text.size()) == text; }

// The line that ends ADF's input (END INPUT, ENDINPUT, any case).
bool ends_input(const std::vector<std::string>& w) {
  std::string w1 = w[0], w2 = w[1];
  upper(w1);
  upper(w2);
  // Prefix tests, so "END INPUTS" and "endinput" both end the input; an END with no second word
  // leaves w2 empty and does not match the first test.
  return (starts(w1, "END") && starts(w2, "INPUT")) || starts(w1, "ENDINPUT");
}

// The words of a line of a Units block in upper case, separated by blanks,
// tabs, "," or "=", up to a "!".
std::vector<std::string> unit_words(std::string_view line) {
  // When there is no "!", find returns npos and the whole line stays.
  line = line.substr(0, line.find('!'));
  std::vector<std::string> w;
  for (std::size_t pos = 0; pos < line.size();) {
    // "\r" is a separator so that a CRLF line ending is not read as a word; "length=Bohr\r" gives
    // LENGTH and BOHR.
    const std::size_t b = line.find_first_not_of(" \t,=\r", pos);
    if (b == std::string_view::npos) break;
    pos = std::min(line.find_first_of(" \t,=\r", b), line.size());
    std::string word(line.substr(b, pos - b));
    upper(word);
    w.push_back(word);
  }
  return w;
}

std::string shown(std::string_view line) {
  std::string t(trim(line));
  for (char& c : t)
    if (c == '\t') c = ' ';
  // Long lines are cut to 57 characters plus "...", so a quoted line is at most 60 characters.
  return t.size() > 60 ? t.substr(0, 57) + "..." : t;
}

}  // namespace

adf_units_rec adf_units(const std::vector<std::string>& lines) {
  adf_units_rec u;
  // The refusal carries the line number counted from 1, and the record built so far is returned as
  // it stands.
  const auto refuse = [&u](std::size_t i, std::string text) {
    u.refusal = {i + 1, std::move(text)};
    return u;
  };
  bool atoms_seen = false, in_block = false, after_atoms = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The END INPUT test runs only outside a Units block; inside one, an END line closes the block
    // first.
    if (!in_block && ends_input(split(line, 10))) break;
    const std::vector<std::string> w = unit_words(line);
    if (in_block) {
      if (w.empty()) continue;
      // Only the exact word END closes the block; an ENDINPUT inside it falls through to the
      // length test and is refused.
      if (w[0] == "END") {
        in_block = false;
        u.last = i;
        continue;
      }
      if (w[0] == "ANGLE") continue;
      // Exactly two words are accepted, so "length Bohr extra" is refused.
      if (w[0] != "LENGTH" || w.size() != 2 || (w[1] != "BOHR" && w[1] != "ANGSTROM"))
        return refuse(i, "QVK does not follow \"" + shown(line) +
                             "\" in the Units block: write length Bohr or length Angstrom there, or remove the line");
      // The last length line decides, so a later "length Angstrom" sets bohr back to false.
      u.bohr = w[1] == "BOHR";
      // Angstrom after the atoms is accepted, because it matches the unit already assumed without
      // a block.
      if (u.bohr && after_atoms)
        return refuse(i, "QVK follows \"" + shown(line) +
                             "\" only in front of the Atoms block: move the Units block before the Atoms block");
      continue;
    }
    if (!w.empty() && w[0] == "UNITS") {
      if (u.block)
        return refuse(i, "a second Units block: QVK follows one; join them into the Units block of line " +
                             std::to_string(u.first + 1));
      if (w.size() > 1)
        return refuse(i, "QVK does not follow \"" + shown(line) +
                             "\": write Units alone on its line, then length Bohr, then End");
      u.block = in_block = true;
      u.first = i;
      // This records whether an Atoms line came before the block's opening line, not before its
      // length line.
      after_atoms = atoms_seen;
      continue;
    }
    const std::string first = split(line, 2)[0];
    // The first word is split at blanks only, so "Atoms," does not mark the atoms as seen.
    if (is_one_of(first, "Atoms", "ATOMS", "atoms")) atoms_seen = true;
  }
  // An unclosed block is reported at its Units line.
  if (in_block) return refuse(u.first, "the Units block is not closed by an End line: end it with End");
  return u;
}

void read_adf_coord(molecule_t& molecule) {
  // Read first: an input that is refused gets no backup, so the backup
  // made later is the one the user corrected.
  rwadfmol(molecule, "adf.in");
  bfile("adf.in");
}

void rwadfmol(molecule_t& molecule, std::string_view file) {
  constexpr std::string_view routine = "rwadfmol";
  molecule.clear();
  scan_rec scan;
  scan_require(scan, file, routine);
  const adf_units_rec units = adf_units(scan.lines);
  refuse_unit(scan, units.refusal, routine);

  bool in_block = false;
  while (scan_next(scan)) {
    if (is_one_of(split(scan.line, 2)[0], "Atoms", "ATOMS", "atoms")) {
      in_block = true;
      break;
    }
  }
  if (!in_block) require_atoms(molecule, scan, routine);

  // Kept so that an unclosed block is reported at its Atoms line, not at the end of the file.
  const int block_line = scan.lineno;
  bool ended = false;
  while (scan_next(scan)) {
    const auto w = split(scan.line, 10);
    if (is_one_of(w[0], "End", "END", "end")) {
      ended = true;
      break;
    }
    // The End test comes first, because an End line is not blank.
    if (is_blank(scan.line)) continue;
    std::array<double, 3> xyz{};
    // A missing coordinate word leaves the entry empty and is refused, like a word that is not a
    // number.
    for (int k = 0; k < 3; ++k) {
      if (w[k + 1].empty() || lread(w[k + 1], {&xyz[k]}, strict_rules) != io_ok)
        scan_fail(scan, routine, "Cannot read an element symbol and three coordinates from the line:##" + scan.line);
    }
    check_coordinates(scan, routine, {xyz[0], xyz[1], xyz[2]});
    molecule.push_back(make_atom(w[0], xyz, w[0], scan, routine));
  }
  if (!ended) {
    scan.lineno = block_line;
    scan_fail(scan, routine, "The atoms block is not closed by an End line");
  }
  require_atoms(molecule, scan, routine);
  // The conversion waits until all atoms are read, because the unit comes from the whole input.
  if (!units.bohr)
    for (atom_rec& atom : molecule)
      for (double& c : atom.cartcoord) c *= ang2bohr;
}

void reorder_mol_adf(molecule_t& molecule) {
  serror("reorder_mol_adf", 0, "Reordering atoms according to type");
  molecule_t sorted;
  sorted.reserve(molecule.size());
  std::vector<bool> taken(molecule.size(), false);
  for (std::size_t i = 0; i < molecule.size(); ++i) {
    // Example: C H C O H becomes C C H H O. Atoms before i are already placed, so the inner search
    // starts at i.
    if (taken[i]) continue;  // atom i is the first of an element not yet placed
    for (std::size_t j = i; j < molecule.size(); ++j) {
      if (!taken[j] && molecule[j].symbol == molecule[i].symbol) {
        sorted.push_back(molecule[j]);
        taken[j] = true;
      }
    }
  }
  molecule = std::move(sorted);
}

std::optional<std::string> extractblock(const std::vector<std::string>& symbols, int first, int last,
                                       std::string_view symbol, std::vector<bool>& taken, std::vector<int>& order) {
  for (int i = first + 1; i < last; ++i) {
    if (!taken[i - 1] && symbols[i - 1] == symbol) {
      taken[i - 1] = true;
      order.push_back(i);
    }
  }
  for (int i = first + 1; i < last; ++i)
    if (!taken[i - 1]) return symbols[i - 1];
  return std::nullopt;
}

void makeatomblocks(std::vector<std::string>& lines, std::vector<std::string>& symbols, int first, int last) {
  const int n = static_cast<int>(lines.size());
  // last may be n+1, because the range excludes last; it then still includes line n.
  if (static_cast<int>(symbols.size()) != n || first < 0 || last > n + 1 || first >= last) {
    serror("makeatomblocks", 2,
           "Line range " + std::to_string(first) + " to " + std::to_string(last) + " does not fit " +
               std::to_string(n) + " lines with " + std::to_string(symbols.size()) + " symbols");
    qvk_stop(1);
  }
  // With last-first below 2 no line lies strictly between them.
  if (last - first < 2) return;
  std::vector<bool> taken(n, false);
  std::vector<int> order;
  // Entry first is line first+1, the first line of the range.
  std::optional<std::string> next = symbols[first];  // the element of the first line of the range
  while (next) next = extractblock(symbols, first, last, *next, taken, order);
  // The lines are copied out first, because order refers to the old positions, which moves in
  // place would overwrite.
  std::vector<std::string> new_lines(order.size()), new_symbols(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    new_lines[k] = std::move(lines[order[k] - 1]);
    new_symbols[k] = symbols[order[k] - 1];
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Entry first+k is line first+k+1, so the regrouped lines fill exactly the range.
    lines[first + k] = std::move(new_lines[k]);
    symbols[first + k] = std::move(new_symbols[k]);
  }
}

}  // namespace qvk
