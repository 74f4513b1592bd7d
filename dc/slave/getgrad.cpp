/*
 * Reads the final energy and Cartesian gradient, and for Gaussian and Molpro also the dipole, from
 * program output text. Each reader zeroes its outputs and opens the file through open_output,
 * returning 0 when that fails. It scans lines with outscan, logs the values, and returns a bit set
 * of q_energy, q_gradient and q_dipole for what it read in full. read_block is the shared reader
 * that stores natoms rows of three numbers atom-major. Most readers keep scanning past a match, so
 * the last occurrence wins. gadfgrad needs the atom order table first and rewinds after reading
 * it.
 */
#include "dc/slave/getgrad.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_notify.h"
#include "dc/dc_print.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/slave/outscan.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

void zero_grad(int natoms, std::span<double> grad, std::string_view who) {
  // A negative natoms clears nothing.
  const std::size_t n = 3 * static_cast<std::size_t>(std::max(natoms, 0));
  zero_results(grad, n, n, who);
}

// natoms lines, atom i from words first .. first + 2 (times `sign`); false
// when the file ends first.
bool read_block(outscan& s, int natoms, std::span<double> grad, int first, double sign) {
  std::string line;
  for (int i = 0; i < natoms; ++i) {
    if (!s.next(line)) return false;
    const auto w = words(line);
    // Values are stored atom-major as grad[3i + c]; sign = -1 turns a force table into gradient
    // components.
    for (int c = 0; c < 3; ++c) grad[static_cast<std::size_t>(3 * i + c)] = sign * word_real(w, first + c);
  }
  return true;
}

// After an energy line of Dalton: the "Molecular gradient" block.
bool dalton_gradient(outscan& s, int natoms, std::span<double> grad) {
  std::string line;
  // Gradient rows start two lines after the heading, with values in words 2..4.
  return s.seek("Molecular gradient", line) && s.skip(2) && read_block(s, natoms, grad, 2, 1.0);
}

void log_energy(double energy, std::string_view title) { prmat(logu(), &energy, 1, 1, title); }

}  // namespace

unsigned getgrad(int natoms, double& energy, std::span<double> grad, std::string_view file) {
  energy = 0.0;
  zero_grad(natoms, grad, "getgrad");
  outscan s;
  if (!open_output(s, file)) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    const auto w = words(line);
    if (w[0] != "cycle") continue;
    // The energy is in word 8 when word 3 contains ex, otherwise in word 7.
    energy = contains(w[3], "ex") ? word_real(w, 8) : word_real(w, 7);
    found = q_energy;
    // The natoms lines after the cycle line are skipped before the gradient rows. found is reset
    // at each cycle, so the gradient bit reflects the last cycle only.
    if (s.skip(natoms) && read_block(s, natoms, grad, 1, 1.0)) found |= q_gradient;
  }
  log_energy(energy, "getgrad: SCF energy");
  log_gradient(grad.data(), natoms, "getgrad: gradient");
  logu().flush();
  return found;
}

unsigned gdalgrad(int natoms, double& energy, std::span<double> grad, std::string_view file) {
  energy = 0.0;
  zero_grad(natoms, grad, "gdalgrad");
  outscan s;
  if (!open_output(s, file)) return 0;
  const int calcno = ints.calcno;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    const auto w = words(line);
    // calcno 4 takes the final HF line; CC2 and CCSD totals always count, and MP2 only for calcno
    // 2 or 8.
    const bool hf = calcno == 4 && contains(line, "Final    HF energy:");
    const bool corr = w[0] == "Total" && w[2] == "energy:" &&
                      (w[1] == "CC2" || w[1] == "CCSD" || (w[1] == "MP2" && (calcno == 2 || calcno == 8)));
    if (!hf && !corr) continue;
    energy = word_real(w, 4);
    found = q_energy;
    // Each accepted energy line restarts found, so the last energy together with its following
    // gradient block wins.
    if (dalton_gradient(s, natoms, grad)) found |= q_gradient;
  }
  log_energy(energy, "getgrad: Total energy");
  log_gradient(grad.data(), natoms, "getgrad: gradient");
  logu().flush();
  return found;
}

unsigned gdalgradscf(int natoms, double& energy, std::span<double> grad, std::string_view file) {
  energy = 0.0;
  zero_grad(natoms, grad, "gdalgradscf");
  outscan s;
  if (!open_output(s, file)) return 0;
  const bool mcscf = ints.calcno == 6;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    std::string_view field;
    if (mcscf) {
      if (!contains(line, "Final MCSCF energy:")) continue;
      // For calcno 6 the value comes from columns 25..128 of the MCSCF line; otherwise the label
      // must lie in columns 4..19 and the value in columns 23..40.
      field = cols(line, 25, 128);
    } else {
      if (!contains(cols(line, 4, 19), "Total energy")) continue;
      field = cols(line, 23, 40);
    }
    double e = 0.0;
    // An unparsable value clears found, but a gradient block read after it is still flagged.
    found = free_real(field, e) ? q_energy : 0u;
    energy = e;
    if (dalton_gradient(s, natoms, grad)) found |= q_gradient;
  }
  log_energy(energy, "getgrad: Total energy");
  log_gradient(grad.data(), natoms, "getgrad: gradient");
  logu().flush();
  return found;
}

unsigned gadfgrad(int natoms, std::span<double> grad, std::string_view file) {
  constexpr int mxatoms = 50000;
  // The order table holds 2 natoms entries, and these must fit within mxatoms.
  if (2 * natoms > mxatoms) {
    lput(logu(), {" ** gadfgrad: number of atoms higher"});
    lput(logu(), {" ** than mxatoms "});
    lput(logu(), {" ** mxatoms = ", mxatoms});
    lput(logu(), {});
    logu().flush();
    errex("gadfgrad: more atoms than the ADF order table holds");
  }
  zero_grad(natoms, grad, "gadfgrad");
  outscan s;
  const std::string name(file.substr(0, static_cast<std::size_t>(slen(file))));
  if (!open_output(s, file, {.lines = {"gadfgrad: reading gradient from file " + name}, .flush = true})) return 0;
  // iorder[k] is the atom that the k-th gradient row belongs to; it is filled only from the order
  // table.
  std::vector<int> iorder(static_cast<std::size_t>(std::max(natoms, 0)), 0);
  bool order_known = false;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    lput(logu(), {"rec: " + line});
    const auto w = words(line);
    // Gradient blocks are read only after the order table; the line after Gradients is logged and
    // skipped.
    if (order_known && w[0] == "Gradients") {
      std::string rec;
      s.next(rec);
      lput(logu(), {"Gradient rec: " + rec});
      bool complete = true;
      for (int k = 0; k < natoms; ++k) {
        if (!s.next(rec)) {
          complete = false;
          break;
        }
        const auto g = words(rec);
        const int a = iorder[static_cast<std::size_t>(k)];
        for (int c = 0; c < 3; ++c) grad[static_cast<std::size_t>(3 * (a - 1) + c)] = word_real(g, c + 1);
        lput(logu(), {"block 91", a});
      }
      // Each block overwrites found, so the last block decides.
      found = complete ? q_gradient : 0u;
    } else if (!order_known && w[0] == "atom" && w[1] == "order" && w[2] == "index") {
      lput(logu(), {"ORDER FOUND"});
      order_known = true;
      std::string rec;
      s.next(rec);
      lput(logu(), {"rec = " + rec});
      // The table holds 2 natoms integers, eight per I10 line: natoms = 5 gives n2 = 10, nlines =
      // 2, and ml = 2 entries on the last line.
      const int n2 = 2 * natoms;
      const int nlines = (n2 + 7) / 8;
      const int ml = n2 % 8 == 0 ? 8 : n2 % 8;
      lput(logu(), {"irorder =", nlines});
      lput(logu(), {"ml =", ml});
      std::vector<int> table(static_cast<std::size_t>(n2), 0);
      for (int j = 0; j < nlines; ++j) {
        if (!s.next(rec)) errex("gadfgrad: the atom order table of " + std::string(file) + " ends early");
        const int m = j == nlines - 1 ? ml : 8;
        std::vector<int> v(8, 0);
        std::vector<ftarget> t;
        for (int e = 0; e < m; ++e) t.emplace_back(&v[static_cast<std::size_t>(e)]);
        // Only the m targets of this line are read, so a short last line is accepted.
        if (fread("(8I10)", std::span<const std::string>(&rec, 1), t) != io_ok) {
          errex("gadfgrad: cannot read the atom order line \"" + rec + "\" of " + std::string(file));
        }
        std::vector<fitem> pairs{"j, iorder"};
        for (int e = 0; e < m; ++e) {
          table[static_cast<std::size_t>(8 * j + e)] = v[static_cast<std::size_t>(e)];
          pairs.emplace_back(8 * j + e + 1);
          pairs.emplace_back(v[static_cast<std::size_t>(e)]);
        }
        lput(logu(), pairs);
      }
      std::vector<bool> taken(static_cast<std::size_t>(natoms) + 1, false);
      for (int k = 0; k < natoms; ++k) {
        // iorder comes from the second half of the table, entries natoms + 1 .. 2 natoms; each
        // must be a distinct atom number.
        const int a = table[static_cast<std::size_t>(natoms + k)];
        if (a < 1 || a > natoms) {
          errex("gadfgrad: atom order entry " + std::to_string(a) + " outside 1.." + std::to_string(natoms) + " in " +
                std::string(file));
        }
        // a permutation: an atom met twice would leave another without its gradient
        if (taken[static_cast<std::size_t>(a)]) {
          errex("gadfgrad: atom order entry " + std::to_string(a) + " appears twice in " + std::string(file));
        }
        taken[static_cast<std::size_t>(a)] = true;
        iorder[static_cast<std::size_t>(k)] = a;
        lput(logu(), {a});
      }
      // Rescanning from the start lets a Gradients block that came before the table be read;
      // order_known keeps the table from being read again.
      s.rewind();
    }
  }
  std::vector<fitem> all;
  for (int i = 0; i < 3 * natoms; ++i) all.emplace_back(grad[static_cast<std::size_t>(i)]);
  lput(logu(), all);
  log_gradient(grad.data(), natoms, "gadfgrad: gradient");
  logu().flush();
  return found;
}

unsigned gadfenergy(std::string_view file, double& energy) {
  energy = 0.0;
  outscan s;
  unsigned found = 0;
  if (open_output(s, file, {.lines = {" * gadfenergy: trying to read energy from " + std::string(file)}})) {
    std::string line;
    while (s.next(line)) {
      const auto w = split(line, 10, 128);
      // A Total Bonding line gives the value from column 30 on, and a Bond Energy heading gives it
      // two lines further on; whichever comes first ends the scan.
      if (w[0] == "Total" && w[1] == "Bonding") {
        found = free_real(cols(line, 30, 128), energy) ? q_energy : 0u;
        break;
      }
      if (w[0] == "Bond" && w[1] == "Energy") {
        std::string value;
        if (s.next(value) && s.next(value)) found = free_real(value, energy) ? q_energy : 0u;
        break;
      }
    }
  }
  lput(logu(), {" * gadfenergy: escf = ", energy});
  logu().flush();
  return found;
}

namespace {

// The opening of the Gaussian and Molpro readers, which take gradient,
// dipole and energy from one output.
output_head three_quantities(std::string_view who, std::string_view file) {
  const std::string tag = " * " + std::string(who) + ": ";
  return {.lines = {tag + "trying to read gradients, dipoles ",
                    "               and energies from file " + std::string(file)},
          .flush = true,
          .cannot_read = tag + "cannot read "};
}

void problem(std::string_view text) {
  lput(logu(), {text});
  // The problem is only logged and notified; the caller goes on with what was read.
  mnotify(notify_code::progress, ints.mytid, 7, "problem occured");
}

void log_results(double energy, std::span<double, 3> dip, std::span<double> grad, int natoms) {
  log_energy(energy, "getgrad: SCF energy");
  log_gradient(grad.data(), natoms, "getgrad: gradient");
  prmat(logu(), dip.data(), 1, 3, "getgrad: dipole moment");
  logu().flush();
}

}  // namespace

unsigned ggaussgrad(int natoms, double& energy, std::span<double, 3> dip, std::span<double> grad,
                    std::string_view file) {
  zero_grad(natoms, grad, "ggaussgrad");
  zero_results(dip, 3, 3, "ggaussgrad");
  energy = 0.0;
  outscan s;
  if (!open_output(s, file, three_quantities("ggaussgrad", file))) return 0;
  unsigned found = 0;
  bool normal_end = false;
  std::string line;
  while (s.next(line)) {
    const auto w = words(line);
    if (w[0] == "Center" && w[2] == "Forces") {
      // Clearing the bit before reading means an incomplete later Forces block is not reported as
      // a gradient.
      found &= ~q_gradient;
      if (s.skip(2) && read_block(s, natoms, grad, 3, -1.0)) found |= q_gradient;
    } else if (w[0] == "SCF" && w[1] == "Done:") {
      // The energy comes from word 5 of the SCF Done line; the last such line wins.
      energy = word_real(w, 5);
      found |= q_energy;
    } else if (w[0] == "Dipole" && w[1] == "moment") {
      found &= ~q_dipole;
      std::string next;
      if (s.next(next)) {
        const auto d = words(next);
        // The line after the heading carries x, y and z in words 2, 4 and 6, converted from Debye.
        for (int c = 0; c < 3; ++c) dip[static_cast<std::size_t>(c)] = debye2au * word_real(d, 2 + 2 * c);
        found |= q_dipole;
      }
    } else if (w[0] == "Normal" && w[1] == "termination") {
      normal_end = true;
    }
  }
  // Without a Normal termination line, the values read are still returned, along with a
  // notification.
  if (!normal_end) {
    problem("g98rslave: problem found in                        calculation of gradients - qvkdc will continue anyway");
  }
  log_results(energy, dip, grad, natoms);
  return found;
}

unsigned gmolpgrad(int natoms, double& energy, std::span<double, 3> dip, std::span<double> grad,
                   std::string_view file) {
  zero_grad(natoms, grad, "gmolpgrad");
  zero_results(dip, 3, 3, "gmolpgrad");
  energy = 0.0;
  outscan s;
  if (!open_output(s, file, three_quantities("gmolpgrad", file))) return 0;
  unsigned found = 0;
  bool normal_end = false;
  std::string line;
  while (s.next(line)) {
    if (contains(line, "MC") && contains(line, "GRADIENT")) {
      found &= ~q_gradient;
      std::string g;
      bool first = false;
      while (s.next(g)) {
        // Gradient rows begin at the first later line containing 1, taken as atom 1, with values
        // in words 2..4.
        if (contains(g, "1")) {
          first = true;
          break;
        }
      }
      if (!first) continue;
      bool complete = true;
      for (int i = 0; i < natoms; ++i) {
        if (i > 0 && !s.next(g)) {
          complete = false;
          break;
        }
        const auto w = words(g);
        for (int c = 0; c < 3; ++c) grad[static_cast<std::size_t>(3 * i + c)] = word_real(w, 2 + c);
        if (i == 0) {
          lput(logu(), {"1.gradient x ", grad[0]});
        } else {
          lput(logu(), {3 * i + 1, "gradient x ", grad[static_cast<std::size_t>(3 * i)]});
          lput(logu(), {3 * i + 2, "gradient y ", grad[static_cast<std::size_t>(3 * i + 1)]});
        }
      }
      if (complete) found |= q_gradient;
    } else if (contains(line, "MC") && contains(line, "STATE") && contains(line, "ENERGY")) {
      energy = word_real(words(line), 5);
      found |= q_energy;
    } else if (contains(line, "MC") && contains(line, "STATE") && contains(line, "DIPOLE")) {
      const auto w = words(line);
      // The dipole is taken from words 6..8 without unit conversion.
      for (int c = 0; c < 3; ++c) dip[static_cast<std::size_t>(c)] = word_real(w, 6 + c);
      found |= q_dipole;
    } else if (contains(line, "Variable") && contains(line, "released")) {
      // A Variable ... released line counts as the normal end of the run.
      normal_end = true;
    }
  }
  if (!normal_end) {
    problem("molprslave: problem found in                       calculation of gradients - qvkdc will continue anyway");
  }
  log_results(energy, dip, grad, natoms);
  return found;
}

unsigned gadfmmgrad(int natoms, int nskip, std::span<double> grad, std::string_view file) {
  zero_grad(natoms, grad, "gadfmmgrad");
  outscan s;
  if (!open_output(s, file, {.lines = {"gadfmmgrad: reading gradient from file " + std::string(file)}})) return 0;
  unsigned found = 0;
  std::string line;
  while (s.next(line)) {
    if (!contains(line, "Gradients")) continue;
    // After 3 + nskip lines, natoms - nskip rows fill grad from the start using words 5..7. natoms
    // = 10 and nskip = 2 read 8 atoms into grad[0..23] and leave grad[24..29] at zero. Only the
    // first Gradients line counts.
    if (s.skip(3 + std::max(nskip, 0)) && read_block(s, natoms - std::max(nskip, 0), grad, 5, 1.0)) found = q_gradient;
    break;
  }
  log_gradient(grad.data(), natoms, "gadfmmgrad: gradient");
  logu().flush();
  return found;
}

}  // namespace qvk::dc
