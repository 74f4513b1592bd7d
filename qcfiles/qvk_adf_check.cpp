// check_adf_settings: the one rewrite of the ADF input before the single
// points.  Every line of "adf.in" goes through a fixed series of tests (the
// first that matches decides whether it stays, is replaced or is dropped
// with its block); the system's blocks are then placed before the END INPUT
// line, and the whole file replaces the old one in one rename.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

constexpr std::string_view routine = "check_adf_settings";
constexpr double min_integration = 6.0;
constexpr double max_converge = 1.0e-6;

bool starts(std::string_view word, std::string_view text) { return word.substr(0, text.size()) == text; }

// The first and second words of a line, in upper case, and all ten as written.
struct words_rec {
  std::vector<std::string> w;
  std::string w1, w2;
  explicit words_rec(std::string_view line) : w(split(line, 10)), w1(w[0]), w2(w[1]) {
    upper(w1);
    upper(w2);
  }
};

// An integration value in F3.1; a value that does not fit (10.0 and more,
// or below 0) takes the narrowest F field that holds it.
std::string integration_value(double v) {
  for (int w = 3;; ++w) {
    std::string s = fwrite("(F" + std::to_string(w) + ".1)", {v});
    s.pop_back();
    if (s.find('*') == std::string::npos) return s;
  }
}

std::string integration_line(std::string_view head, double v1, double v2) {
  return std::string(head) + integration_value(v1) + "  " + integration_value(v2) + "  ";
}

// A criterion of the CONVERGE line; a missing or unreadable word counts as tight.
double criterion(const std::string& word) {
  double v = 0.0;
  if (word.empty() || lread(word, {&v}, strict_rules) != io_ok) return 0.0;
  return v;
}

std::string pad6(const std::string& word) { return word.size() < 6 ? fixed_width(word, 6) : word; }

}  // namespace

void check_adf_settings(const prog_ctrl_rec& adf_ctrl, const molecule_t& molecule) {
  scan_rec scan;
  scan_require(scan, "adf.in", routine);
  const std::vector<std::string>& lines = scan.lines;
  const std::size_t n = lines.size();

  // The END INPUT line: the last line whose first word begins with END and
  // whose second begins with INPUT, or whose first begins with ENDINPUT.
  // The lines after it are the rest of the job script and stay as they are.
  const auto is_end_input = [](const words_rec& wd) {
    return (starts(wd.w1, "END") && starts(wd.w2, "INPUT")) || starts(wd.w1, "ENDINPUT");
  };
  std::size_t e = n;
  for (std::size_t i = n; i-- > 0;) {
    if (is_end_input(words_rec(lines[i]))) {
      e = i;
      break;
    }
  }
  // Checked before anything is written: without the END INPUT line there is
  // no place for the system's blocks, and the user's file stays whole.
  if (e == n) {
    serror(routine, 2, "END INPUT not found in adf.in##(adf.in is left as it was)");
    qvk_stop(1);
  }

  // The atoms go back in the unit the input declares, as every reader takes it.
  const adf_units_rec units = adf_units(lines);
  refuse_unit(scan, units.refusal, routine);
  const bool bohr = units.bohr;

  double int1 = 0.0, int2 = 0.0;  // the integration values
  bool int_found = false, int_changed = false, scf_found = false, conv_changed = false, geo_found = false,
       occ_found = false;
  std::vector<std::string> kept;  // the lines before the END INPUT line, as they stay

  // Index of the first line after `i` whose first word (upper case) begins
  // with END; e when there is none before the END INPUT line.
  const auto block_end = [&](std::size_t i) {
    for (std::size_t j = i + 1; j < e; ++j)
      if (starts(words_rec(lines[j]).w1, "END")) return j;
    return e;
  };

  for (std::size_t i = 0; i < e; ++i) {
    const std::string& line = lines[i];
    const words_rec wd(line);
    if (is_end_input(wd)) {
      kept.push_back(line);  // an earlier END INPUT line
    } else if (starts(wd.w1, "INTEGRATION")) {
      // A missing value counts as 0 (raised to the minimum below); a word
      // that is no number is refused, never read as another number.
      const auto value = [&](const std::string& word) {
        double v = 0.0;
        if (!word.empty() && !whole_real(word, v)) {
          scan.lineno = static_cast<int>(i + 1);
          scan_fail(scan, routine, "The integration value \"" + word + "\" is not a number");
        }
        return v;
      };
      int1 = value(wd.w[1]);
      int2 = value(wd.w[2]);
      if (int1 < min_integration) {
        int1 = min_integration;
        int_changed = true;
      } else if (int2 < min_integration) {
        int2 = min_integration;
        int_changed = true;
      }
      kept.push_back(integration_line("INTEGRATION ", int1, int2));
      int_found = true;
    } else if (starts(wd.w1, "SCF")) {
      scf_found = true;
      kept.push_back(line);
      std::size_t j = i + 1;
      for (; j < e; ++j) {
        const words_rec bw(lines[j]);
        if (starts(bw.w1, "CONVERGE")) {
          std::string c1 = bw.w[1], c2 = bw.w[2];
          if (criterion(c1) > max_converge) {
            c1 = "1.0e-6";
            conv_changed = true;
          } else if (criterion(c2) > max_converge) {
            c2 = "1.0e-6";
            conv_changed = true;
          }
          kept.push_back(" converge   " + pad6(c1) + "  " + pad6(c2));
        } else {
          kept.push_back(lines[j]);
        }
        if (starts(bw.w1, "END")) break;
      }
      i = j;
    } else if (starts(wd.w1, "GEOMETRY")) {
      // Ended only by END, end or End as written.
      std::size_t j = i + 1;
      for (; j < e; ++j) {
        const std::string first = split(lines[j], 2)[0];
        if (starts(first, "END") || starts(first, "end") || starts(first, "End")) break;
      }
      if (j < e) {
        for (const char* l : {"Geometry", "  GO", "  iterations 1", "End"}) kept.push_back(l);
        geo_found = true;
      } else {
        kept.push_back(line);  // not closed: a Geometry block is added below
      }
      i = j;
    } else if (wd.w1 == "OCCUPATIONS") {
      kept.push_back("OCCUPATIONS  KEEPORBITALS=1000000 SMEARQ=0.0d0");
      occ_found = true;
    } else if (starts(wd.w1, "ATOMS") || starts(wd.w1, "RESPONSE")) {
      i = block_end(i);
    } else if (starts(wd.w1, "SYMMETRY") || starts(wd.w1, "STOPAFTER")) {
      // dropped
    } else {
      kept.push_back(line);
    }
  }

  std::string out;
  const auto put = [&out](std::string_view l) {  // one line; a record's newline is not part of it
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    out += trim_right(l);
    out += '\n';
  };
  // A line of the user's file is held as far as its last non-blank; a blank
  // one keeps one blank.
  const auto put_held = [&out, &put](std::string_view l) {
    if (is_blank(l))
      out += " \n";
    else
      put(l);
  };
  std::size_t before = kept.size();  // less the blank lines directly before END INPUT
  while (before > 0 && is_blank(kept[before - 1])) --before;
  for (std::size_t k = 0; k < before; ++k) put_held(kept[k]);

  for (const char* l : {"", "SYMMETRY NOSYM", "", "ATOMS"}) put(l);
  const double unit = bohr ? 1.0 : bohr2ang;
  for (const atom_rec& atom : molecule)
    put(fwrite("(1X,A2,4X,3(F20.14,2X))", {fixed_width(atom.symbol, 2), atom.cartcoord[0] * unit,
                                           atom.cartcoord[1] * unit, atom.cartcoord[2] * unit}));
  for (const char* l : {"END", "", "STOPAFTER GGRADS", ""}) put(l);
  if (!int_found) {
    int1 = int2 = min_integration;
    int_changed = true;
    put(integration_line("INTEGRATION ", int1, int2));
  }
  if (adf_ctrl.ramanew > 0) {
    for (const char* l : {"", "RESPONSE", "  ALLCOMPONENTS"}) put(l);
    if (!adf_ctrl.dynfreq.empty()) {
      const auto [lo, hi] = std::minmax_element(adf_ctrl.dynfreq.begin(), adf_ctrl.dynfreq.end());
      put(fwrite("(A,I5)", {"  NFREQ ", adf_ctrl.dynfreq.size()}));
      put(fwrite("(A,F24.16)", {"  FRQBEG ", *lo}));
      put(fwrite("(A,F24.16)", {"  FRQEND ", *hi}));
      put("  HARTREE");
    }
    for (const char* l : {"END", ""}) put(l);
  }
  if (!scf_found) {
    for (const char* l : {"", "SCF", "  converge 1.0e-6 1.0e-6", "End", ""}) put(l);
    conv_changed = true;
  }
  if (!geo_found)
    for (const char* l : {"", "Geometry", "  GO", "  iterations 1", "End", ""}) put(l);
  if (!occ_found)
    for (const char* l : {"", "OCCUPATIONS KEEPORBITALS=1000000 SMEARQ=0.0d0", ""}) put(l);
  for (std::size_t k = e; k < n; ++k) put_held(lines[k]);

  write_file_replace("adf.in", out, routine);  // a job script: the rewritten file keeps its modes

  std::ostream& os = std::cout;
  const std::string stars = " " + std::string(54, '*');
  if (int_changed) {
    os << '\n' << stars << '\n';
    os << "  WARNING: The integration grid found in adf.in \n";
    os << "  is not sufficiently fine. It has been changed to\n";
    os << trim_right(integration_line("  INTEGRATION ", int1, int2)) << '\n';  // trailing 2X writes nothing
    os << stars << "\n\n";
  }
  if (conv_changed) {
    os << '\n' << stars << '\n';
    os << "  WARNING: The scf convergence criteria found in adf.in\n";
    os << "  are too loose. They have been changed to \n";
    os << "  converge 1.0e-6 1.0e-6 \n";
    os << stars << "\n\n";
  }
  if (int_changed || conv_changed) {
    os << "  It is recommended to redo a geometry optimization \n";
    os << "  using the new input-settings \n\n";
    os << "  Please type <Enter> to confirm\n\n";
    os.flush();
    std::string reply;
    if (!read_line(std::cin, reply, answer_width)) {
      serror(routine, 2, "End of input while waiting for an answer on standard input");
      qvk_stop(1);
    }
  }
}

}  // namespace qvk
