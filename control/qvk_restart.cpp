// The restart file: writers (both header families), readers, step presets,
// status and backup.  The writers build the whole file in memory and write it
// to a temporary file beside the old one, which is renamed over it (qvk's
// form fatal on failure, qvkdc's form reporting it); the readers take the
// file in as whole lines and read every real with the number format of line
// 2, so the qvkdc form (255-column lines, directory paths, other block
// headers, a date line) reads like ours.  read_restart and read_restart_all
// share the header, flag and block readers.
#include "control/qvk_restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>

#include "control/qvk_restart_journal.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

constexpr std::string_view number_format = "(4d20.10)";  // every real of a file qvk writes
constexpr int max_units = 999;                            // unit numbers are written with I3
constexpr double stored_threshold = 1.0e-10;              // |value| above it: a result is stored

// The units of a file: atoms of 3 coordinates, or normal modes of one.
struct run_shape {
  int nvar = 0;      // Cartesian coordinates, 3 x atoms
  int nd = 0;        // displaced structures per coordinate
  int nummodes = 0;  // 0: Cartesian run
  int nunits = 0;    // atoms or modes
  int ncoord = 0;    // coordinates per unit: 3 or 1
  int nsteps = 0;    // steps of one unit: ncoord x nd
  int nflags = 0;    // steps in all
  std::string label;  // "atom" or "mode"
};

run_shape shape_of(int nvar, int nd, int nummodes) {
  run_shape sh;
  sh.nvar = nvar;
  sh.nd = nd;
  sh.nummodes = nummodes;
  if (nummodes == 0) {
    sh.nunits = nvar / 3;
    sh.ncoord = 3;
    sh.label = "atom";
    sh.nflags = nd * nvar;
  } else {
    sh.nunits = nummodes;
    sh.ncoord = 1;
    sh.label = "mode";
    sh.nflags = nd * nummodes;
  }
  sh.nsteps = sh.ncoord * nd;
  return sh;
}

// ---- writing -------------------------------------------------------------------

[[noreturn]] void unfit(std::string_view routine, std::string_view what) {
  serror(routine, 2, "The restart data do not fit the run:##" + std::string(what));
  qvk_stop(1);
}

// An array that is set must have the extents of the run (at least nf frequencies).
void require_extents(std::string_view routine, const dmatrix& a, std::string_view name, int n1, int n2, int n3,
                     int min_n4) {
  if (a.empty()) return;
  if (a.extent(1) != n1 || a.extent(2) != n2 || a.extent(3) != n3 || a.extent(4) < min_n4) {
    unfit(routine, std::string(name) + " (" + std::to_string(a.extent(1)) + ", " + std::to_string(a.extent(2)) +
                       ", " + std::to_string(a.extent(3)) + ", " + std::to_string(a.extent(4)) + "), needed (" +
                       std::to_string(n1) + ", " + std::to_string(n2) + ", " + std::to_string(n3) + ", " +
                       std::to_string(min_n4) + ")");
  }
}

// Where a composed file goes: a text held whole (qvk's form), or, with a
// writer, pieces of about a megabyte written as they fill (qvkdc's form,
// some hundred megabytes for a large molecule), whose `size` and `hash`
// (journal_hash) cover what has gone out.  Either way every byte is
// appended once.
struct restart_out {
  static constexpr std::size_t piece = 1 << 20;
  std::string text;
  atomic_writer* w = nullptr;
  std::uint64_t size = 0, hash = journal_hash_start;

  void put(std::string_view t) {
    text += t;
    if (w != nullptr && text.size() >= piece) flush();
  }
  void flush() {
    if (w == nullptr) return;
    hash = journal_hash(text, hash);
    size += text.size();
    w->write(text);
    text.clear();
  }
};

// The values of unit u at frequency f: for each coordinate of the unit, for
// each step, components 1 .. ncomp; zeros when the array is not set.
void put_values(restart_out& out, const dmatrix& a, int ncomp, const run_shape& sh, int u, int f, double scale) {
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(ncomp) * sh.nsteps);
  for (int c = (u - 1) * sh.ncoord + 1; c <= u * sh.ncoord; ++c)
    for (int st = 1; st <= sh.nd; ++st)
      for (int i = 1; i <= ncomp; ++i) v.push_back(a.empty() ? 0.0 : a(i, c, st, f) * scale);
  out.put(restart_values_text(v));
}

// One block header: a frequency form, or the free form (text and unit number).
struct block_head {
  std::string format;  // e.g. "(A22,I8,A13,D20.10)"; empty: free form
  std::string text;
};

std::string head_line(const block_head& h, int u, double omega) {
  if (h.format.empty()) return lwrite({fitem(h.text), fitem(u)});
  return fwrite(h.format, {fitem(h.text), fitem(u), fitem(" frequency = "), fitem(omega)});
}

struct family {
  bool dc = false;              // the form qvkdc writes
  std::vector<double> omega;    // laser frequency of each block; size nf
  bool with_list = false;       // frequency-form headers
  std::string title, dir1, dir2, date;
};

void compose(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
             const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
             const std::vector<std::string>& nvmach, const control_rec& ctrl, const family& fam,
             std::string_view routine, restart_out& s) {
  const int nd = 2 * ctrl.numderiv;
  if (ctrl.nvar <= 0 || ctrl.nvar % 3 != 0 || ctrl.numderiv < 1 || ctrl.nummodes < 0 || ctrl.nummodes > ctrl.nvar)
    unfit(routine, "nvar " + std::to_string(ctrl.nvar) + ", numderiv " + std::to_string(ctrl.numderiv) +
                       ", nummodes " + std::to_string(ctrl.nummodes));
  const run_shape sh = shape_of(ctrl.nvar, nd, ctrl.nummodes);
  if (sh.nunits > max_units)
    unfit(routine, std::to_string(sh.nunits) + " " + sh.label + "s (a restart file holds at most 999)");
  const int nf = static_cast<int>(fam.omega.size());
  const bool raman = ctrl.ramanew > 0, vroa = ctrl.vroaew > 0;
  require_extents(routine, gradients, "gradients", sh.nvar, sh.nvar, nd, 1);
  require_extents(routine, dipols, "dipols", 3, sh.nvar, nd, 1);
  if (raman || vroa) require_extents(routine, pols, "pols", 8, sh.nvar, nd, nf);
  if (vroa) {
    require_extents(routine, gtenlao, "gtenlao", 9, sh.nvar, nd, nf);
    require_extents(routine, gtenao, "gtenao", 9, sh.nvar, nd, nf);
    require_extents(routine, aten, "aten", 27, sh.nvar, nd, nf);
  }
  if (!istepfl.empty() && static_cast<int>(istepfl.size()) != sh.nflags)
    unfit(routine, "istepfl has " + std::to_string(istepfl.size()) + " flags, needed " + std::to_string(sh.nflags));
  if (!nvmach.empty() && static_cast<int>(nvmach.size()) != sh.nflags)
    unfit(routine, "nvmach has " + std::to_string(nvmach.size()) + " names, needed " + std::to_string(sh.nflags));

  s.put(fam.title + '\n');
  s.put(fam.dc ? fixed_width("(4D20.10)", 255) + '\n' : std::string(number_format) + '\n');
  const int inputpol = restart_inputpol(ctrl);
  s.put(fwrite("(7I5)", {fitem(fam.dc ? restart_version : ctrl.version), fitem(ctrl.progno), fitem(ctrl.calcno),
                         fitem(inputpol), fitem(sh.nvar), fitem(nd), fitem(ctrl.nummodes)}));
  s.put(fwrite(number_format, {fitem(ctrl.cstep)}));
  s.put(fam.dir1 + '\n');
  s.put(fam.dir2 + '\n');

  // flag section: unit number and flags (24I3), names (12A8)
  const std::string placeholder = fam.dc ? "--------" : "  ------";
  for (int u = 1; u <= sh.nunits; ++u) {
    std::vector<fitem> items{fitem(u)};
    std::vector<std::string> names;
    for (int k = (u - 1) * sh.nsteps; k < u * sh.nsteps; ++k) {
      items.emplace_back(istepfl.empty() ? 0 : istepfl[k]);
      names.push_back(nvmach.empty() ? placeholder : fixed_width(nvmach[k], 8));
    }
    s.put(fwrite("(24I3)", items));
    std::vector<fitem> nitems(names.begin(), names.end());
    s.put(fwrite("(12A8)", nitems));
  }

  for (int u = 1; u <= sh.nunits; ++u) {
    s.put(lwrite({fitem("dipoles " + sh.label), fitem(u)}));
    put_values(s, dipols, 3, sh, u, 1, 1.0);
  }
  if (sh.nummodes == 0) {
    for (int u = 1; u <= sh.nunits; ++u) {
      s.put(lwrite({fitem("gradients atom"), fitem(u)}));
      put_values(s, gradients, sh.nvar, sh, u, 1, 1.0);
    }
  }

  // polarizability and optical-activity sections
  auto section = [&](const dmatrix& a, int ncomp, const block_head& head, bool scale_by_omega) {
    for (int f = 1; f <= nf; ++f)
      for (int u = 1; u <= sh.nunits; ++u) {
        const double om = fam.omega[f - 1];
        s.put(head_line(head, u, om));
        put_values(s, a, ncomp, sh, u, f, scale_by_omega ? om : 1.0);
      }
  };
  const bool tm = ctrl.progno == 1;
  const std::string& lab = sh.label;
  const std::string lab2 = lab.substr(0, 2);
  auto free = [](std::string text) { return block_head{"", std::move(text)}; };
  if (raman) {
    section(pols, 8,
            fam.with_list ? block_head{"(A22,I8,A13,D20.10)", " polarizabilities " + lab}
                          : free("polarizabilities " + lab),
            false);
  }
  if (vroa) {
    if (fam.dc) {
      section(pols, 8, {"(A22,I8,A13,D20.10)", " polarizabilities " + lab}, false);
      section(gtenlao, 9,
              tm ? block_head{"(A26,I8,A13,D20.10)", " G tensors (length) " + lab}
                 : block_head{"(A22,I8,A13,D20.10)", " G tensors (LAO) " + lab},
              tm);
      section(gtenao, 9,
              tm ? block_head{"(A26,I8,A13,D20.10)", " G tensors (veloc.) " + lab}
                 : block_head{"(A22,I8,A13,D20.10)", " G tensors (AO) " + lab},
              tm);
      section(aten, 27, {"(A22,I8,A13,D20.10)", " A tensors " + lab}, false);
    } else if (fam.with_list) {
      section(pols, 8, {"(A22,I4,A18,D20.10)", " polarizabilities " + lab}, false);
      section(gtenlao, 9,
              tm ? block_head{"(A26,I4,A18,D20.10)", " G tensors (length repr.) "}
                 : block_head{"(A22,I4,A18,D20.10)", " G tensors (LAO) " + lab},
              false);
      // A block of zeros under Turbomole carries the older header text.
      section(gtenao, 9,
              tm ? block_head{"(A26,I4,A18,D20.10)", gtenao.empty() ? " G tensors (veloc.repr.)" + lab2
                                                                     : " G tensors (veloc. repr.) " + lab}
                 : block_head{"(A22,I4,A18,D20.10)", " G tensors (AO)  " + lab},
              false);
      section(aten, 27, {"(A16,I4,A18,D20.10)", " A tensors " + lab}, false);
    } else {
      section(pols, 8, free("polarizabilities " + lab), false);
      section(gtenlao, 9, free((tm ? "G tensors (length repr.) " : "G tensors (LAO) ") + lab), false);
      section(gtenao, 9, free((tm ? "G tensors (veloc. repr.)  " : "G tensors (AO)  ") + lab), false);
      section(aten, 27, free("A tensors " + lab), false);
    }
  }
  if (fam.dc) s.put(fixed_width(fam.date, 24) + '\n');
  s.flush();
}

int count_done(const std::vector<int>& istepfl) {
  int n = 0;
  for (int f : istepfl)
    if (f == 1) ++n;
  return n;
}

double percent(int done, int all) { return all > 0 ? 100.0 * done / all : 0.0; }

// The local time as ctime gives it, without its newline (24 characters).
std::string now_text() {
  const std::time_t t = std::time(nullptr);
  char buf[32] = {};
  std::tm tmv{};
  localtime_r(&t, &tmv);
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tmv);
  return buf;
}

// ---- reading -------------------------------------------------------------------

// The restart file as read: its lines, where the reading stands, and where
// the last read that failed stopped.  Every number is read under the layout
// rules: a line that ends inside a field, a value that is not finite, a
// field that is not leading blanks and one number (a stray blank, an
// inserted or lost character, overflow asterisks) or a character behind the
// last field of a line is an error, never a blank, a NaN or another number
// taken into the analysis.
struct restart_in {
  text_file tf;
  std::size_t pos = 0;  // next line (0-based)
  std::size_t fault_line = 0;  // line (from 1) of the last failure; lines + 1: the end of the file
  std::string fault_text;      // the value and what is wrong with it ("" when unknown)

  // Reads `targets` with `format` from the next lines; advances past the
  // records used.  False (with the fault noted) on an unreadable, cut or
  // non-finite field, the end of the file, or a number-format text that is
  // no format at all.
  bool read(std::string_view format, std::span<const ftarget> targets) {
    if (targets.empty()) return true;
    if (pos >= tf.lines.size()) return fail_at_end();
    std::size_t used = 0;
    read_fault fault;
    int st = io_error;
    try {
      st = fread(format, std::span<const std::string_view>(tf.lines).subspan(pos), targets, &used, layout_rules,
                 &fault);
    } catch (const std::invalid_argument&) {
      fault_line = 2;
      fault_text = "the number format \"" + std::string(format) + "\" of line 2 is no format";
      return false;
    }
    if (st == io_ok) {
      pos += used;
      return true;
    }
    if (st == io_end) return fail_at_end();
    fault_line = pos + fault.record + 1;
    fault_text = read_fault_text(st, fault);
    return false;
  }
  bool fail_at_end() {
    fault_line = tf.lines.size() + 1;
    fault_text.clear();
    return false;
  }
  // Skips one line (a block header); false at the end of the file.
  bool skip() {
    if (pos >= tf.lines.size()) return fail_at_end();
    ++pos;
    return true;
  }
  // Could the rest of the file, from the next line on, hold `nvalues`
  // values (of one column at least)?  A header whose counts no file of this
  // size can hold gets no storage.
  bool can_hold(double nvalues) {
    if (nvalues <= static_cast<double>(tf.bytes_from(pos))) return true;
    fault_line = tf.lines.size() + 1;
    fault_text = "the file is shorter than its header announces";
    return false;
  }
  // "(file NAME, line N)" and, on a row of its own, what is wrong there.
  std::string where() const {
    std::string w = "##(" + where_in_file(tf.file, fault_line, tf.lines.size()) + ")";
    if (!fault_text.empty()) w += "##" + fault_text;
    return w;
  }
};

// One data block: its header line (skipped), then the values of unit u at
// frequency f in the order coordinate, step, component.
bool read_block(restart_in& in, std::string_view format, dmatrix& a, int ncomp, const run_shape& sh, int u, int f) {
  if (!in.skip()) return false;
  std::vector<ftarget> targets;
  targets.reserve(static_cast<std::size_t>(ncomp) * sh.nsteps);
  for (int c = (u - 1) * sh.ncoord + 1; c <= u * sh.ncoord; ++c)
    for (int st = 1; st <= sh.nd; ++st)
      for (int i = 1; i <= ncomp; ++i) targets.emplace_back(&a(i, c, st, f));
  return in.read(format, targets);
}

bool any_stored(const dmatrix& a) {
  for (double v : a.vec())
    if (std::abs(v) > stored_threshold) return true;
  return false;
}

// Lines 1-3: title, number format and the seven counts; false (fault
// noted) when the file has fewer lines or line 3 does not read.
bool read_head_lines(restart_in& in, restart_head& h) {
  const std::vector<std::string_view>& lines = in.tf.lines;
  if (lines.size() < 3) return in.fail_at_end();
  h.title = std::string(trim_right(lines[0].substr(0, 132)));
  h.format = std::string(lines[1].substr(0, 9));
  in.pos = 2;
  const ftarget t[] = {&h.version, &h.progno, &h.calcno, &h.inputpol, &h.nvar, &h.nd, &h.nummodes};
  return in.read("(7I5)", t);
}

// Counts of line 3 that no file can hold (at least one atom and one step,
// an even number of steps, whole atoms, modes within the coordinates, at
// most 999 units): the reason, or "" when they fit.  The I5 fields keep
// every product of them in range.
std::string bad_counts(const restart_head& h) {
  if (h.nd % 2 != 0) return "odd number of steps for numerical derivative !";
  if (h.nvar % 3 != 0) return "nvar is not a multiple of 3 !";
  if (h.nvar <= 0 || h.nd <= 0 || h.nummodes < 0 || h.nummodes > h.nvar ||
      (h.nummodes == 0 ? h.nvar / 3 : h.nummodes) > max_units)
    return "a count of the header is out of range: " + std::to_string(h.nvar) + " coordinates, " +
           std::to_string(h.nd) + " steps, " + std::to_string(h.nummodes) + " modes";
  return {};
}

// Line 4, the step length, with the number format of line 2.
bool read_cstep(restart_in& in, restart_head& h) {
  in.pos = 3;
  const ftarget t[] = {ftarget(&h.cstep)};
  return in.read(h.format, t);
}

constexpr std::string_view flags_error = "Error while reading the step flags from restart";
constexpr std::string_view names_error = "Error while reading the node names from restart";

// The flag section after the directory lines: per unit its flag line(s)
// (24I3, the unit number first) and name line(s) (12A8).  False with the
// fault noted and `what` set to the message of the part that failed.
bool read_flags(restart_in& in, const run_shape& sh, std::vector<int>& istepfl, std::vector<std::string>& nvmach,
                std::string_view& what) {
  in.pos = std::min<std::size_t>(6, in.tf.lines.size());
  what = flags_error;
  // The section's lines: per unit its flag lines (24 fields) and name lines (12).
  const double need = static_cast<double>(sh.nunits) * ((sh.nsteps + 1 + 23) / 24 + (sh.nsteps + 11) / 12);
  if (static_cast<double>(in.tf.lines.size() - in.pos) < need) {
    in.fail_at_end();
    in.fault_text = "the file ends inside the flag section";
    return false;
  }
  istepfl.assign(sh.nflags, 0);
  nvmach.assign(sh.nflags, std::string());
  std::vector<ftarget> ft;
  std::vector<std::string> names(sh.nsteps);
  std::vector<ftarget> nt;
  for (auto& n : names) nt.emplace_back(&n, 8);
  for (int u = 1; u <= sh.nunits; ++u) {
    const int first = (u - 1) * sh.nsteps;
    int unitno = 0;
    ft.assign(1, ftarget(&unitno));
    for (int k = 0; k < sh.nsteps; ++k) ft.emplace_back(&istepfl[first + k]);
    what = flags_error;
    if (!in.read("(24I3)", ft)) return false;
    what = names_error;
    if (!in.read("(12A8)", nt)) return false;
    for (int k = 0; k < sh.nsteps; ++k) nvmach[first + k] = std::string(trim_right(names[k]));
  }
  return true;
}

// nfreq blocks per unit of `a`, frequency by frequency; an array left
// without storage (the file too short for it) is a fault where its first
// block would begin.
bool read_blocks(restart_in& in, std::string_view format, dmatrix& a, int ncomp, int nfreq, const run_shape& sh) {
  for (int f = 1; f <= nfreq; ++f)
    for (int u = 1; u <= sh.nunits; ++u) {
      if (a.empty()) {
        in.fail_at_end();
        in.fault_text = "the file is shorter than its header announces";
        return false;
      }
      if (!read_block(in, format, a, ncomp, sh, u, f)) return false;
    }
  return true;
}

}  // namespace

// ---- writers ---------------------------------------------------------------------

void write_restart(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
                   const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
                   const std::vector<std::string>& nvmach, const control_rec& ctrl, std::ostream* unit) {
  constexpr std::string_view routine = "write_restart";
  family fam;
  fam.title = fixed_width(ctrl.title, 132);
  fam.dir1 = "mydir";
  fam.dir2 = "tempdir";
  fam.with_list = !ctrl.dynfreq.empty();
  fam.omega = fam.with_list ? ctrl.dynfreq : std::vector<double>{0.0};
  restart_out out;
  compose(gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, ctrl, fam, routine, out);
  const std::string name(trim_both(ctrl.restartfile));
  write_file_replace(name, out.text, routine);
  remove_journal(name);

  if (unit) {
    const run_shape sh = shape_of(ctrl.nvar, 2 * ctrl.numderiv, ctrl.nummodes);
    *unit << '\n';
    fput(*unit, "('  Created new restart file : ',A)", {fitem(name)});
    *unit << '\n';
    fput(*unit, "(F8.2,A)", {fitem(percent(count_done(istepfl), sh.nflags)),
                             fitem(" % of all calculations have been done yet")});
    fput(*unit, "(A)", {fitem(" (or are redundant because of the molecular symmetry).")});
  }
}

bool write_restart_dc(const dmatrix& gradients, const dmatrix& dipols, const dmatrix& pols, const dmatrix& gtenlao,
                      const dmatrix& gtenao, const dmatrix& aten, const std::vector<int>& istepfl,
                      const std::vector<std::string>& nvmach, const control_rec& ctrl, const restart_dc_form& form,
                      restart_written* written) {
  constexpr std::string_view routine = "write_restart_dc";
  family fam;
  fam.dc = true;
  fam.with_list = true;
  fam.title = fixed_width(form.title, 255);
  fam.dir1 = form.mydir;
  fam.dir2 = form.tmpdir;
  fam.date = form.date.empty() ? now_text() : form.date;
  // Blocks per unit: the Raman count, the optical-activity count (1000 alone: one).
  const int nf = ctrl.ramanew > 0 ? ctrl.ramanew : (ctrl.vroaew > 0 ? ctrl.vroaew : 1);
  for (int f = 0; f < nf; ++f) fam.omega.push_back(f < static_cast<int>(form.omega.size()) ? form.omega[f] : 0.0);
  atomic_writer w(trim_both(ctrl.restartfile));
  restart_out out;
  out.w = &w;
  compose(gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, ctrl, fam, routine, out);
  if (!w.commit()) return false;  // errno: why
  if (w.dir_error() != 0) {
    errno = w.dir_error();  // in place, but the rename may not survive a crash
    return false;
  }
  if (written != nullptr) {
    struct stat st;
    written->size = out.size;
    written->hash = out.hash;
    written->regular = ::stat(w.target().c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  return true;
}

// ---- reader ----------------------------------------------------------------------

void read_restart(std::string_view name, control_rec& restart_ctrl, dmatrix& gradients, dmatrix& dipols,
                  dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten, std::vector<int>& istepfl,
                  std::vector<std::string>& nvmach, int& restart_status, bool raman_on, bool vroa_on,
                  std::ostream* unit, journal_note* journal_found) {
  constexpr std::string_view routine = "read_restart";
  if (journal_found != nullptr) *journal_found = journal_note{};
  const std::string file(trim_right(name));
  restart_ctrl.restartfile = file;
  std::error_code ec;
  if (file.empty() || !fs::exists(fs::path(file), ec)) {
    restart_status = restart_missing;
    return;
  }

  if (unit) {
    *unit << '\n' << " Restart file information" << '\n' << " ------------------------" << '\n';
    fput(*unit, "('   restart file name         :',1X,A)", {fitem(file)});
  }

  restart_in in;
  if (!text_open(in.tf, file)) {
    say_cannot_read(file, errno);
    serror(routine, 2, "Cannot read file: " + file);
    qvk_stop(1);
  }
  auto fail = [&](std::string_view text) {  // a fault of the header or the flags: fatal
    serror(routine, 2, std::string(text) + in.where());
    qvk_stop(1);
  };

  // Lines 1-3: title, number format, header.
  constexpr std::string_view basic = "Error while reading basic restart-file information";
  restart_head h;
  if (!read_head_lines(in, h)) fail(basic);
  restart_ctrl.title = h.title;
  const std::string& format = h.format;
  const int version = h.version, progno = h.progno, calcno = h.calcno, inputpol = h.inputpol, nvar = h.nvar,
            nd = h.nd, nummodes = h.nummodes;
  restart_ctrl.version = version;
  restart_ctrl.progno = progno;
  restart_ctrl.calcno = calcno;
  restart_ctrl.nvar = nvar;
  restart_ctrl.nummodes = nummodes;
  // The header's intensity mode, in the form check_ctrl compares.
  restart_ctrl.ramanew = inputpol > 0 && inputpol < 1000 ? inputpol : 0;
  restart_ctrl.vroaew = inputpol >= 1000 ? std::max(inputpol - 1000, 1) : 0;

  if (!raman_on && !vroa_on && inputpol > 0)
    serror(routine, 0, "inputpol.ne.0## in file restart, but Raman or VROA are switched off!", unit);
  if ((raman_on || vroa_on) && inputpol == 0)
    serror(routine, 1, "inputpol=0 in file restart, but Raman or VROA are switched on!", unit);
  in.fault_line = 3;
  in.fault_text.clear();
  if (nd % 2 != 0) serror(routine, 2, "odd number of steps for numerical derivative !" + in.where(), unit);
  if (nvar % 3 != 0) serror(routine, 2, "nvar is not a multiple of 3 !" + in.where(), unit);
  if (const std::string bad = bad_counts(h); !bad.empty()) {
    in.fault_text = bad;
    fail(basic);
  }
  restart_ctrl.numderiv = nd / 2;

  // Line 4: the step length.
  if (!read_cstep(in, h)) fail("Error while reading the step length from restart");
  const double cstep = h.cstep;
  restart_ctrl.cstep = cstep;

  // Flags and node names of every unit (lines 5 and 6 are skipped), and the changes of the file's journal.
  const run_shape sh = shape_of(nvar, nd, nummodes);
  {
    std::string_view what;
    if (!read_flags(in, sh, istepfl, nvmach, what)) fail(what);
  }
  journal_note journal;
  const std::vector<journal_change> changes = load_journal(file, in.tf.text, h, istepfl, journal);
  if (journal_found != nullptr) *journal_found = journal;
  journal_flags(changes, istepfl, nvmach);

  restart_status = check_restart_status(istepfl);
  if (restart_status != restart_running) {
    const int nf = restart_ctrl.dynfreq.empty() ? 1 : static_cast<int>(restart_ctrl.dynfreq.size());
    bool ok = true;
    auto block_error = [&](std::string_view text) {
      serror(routine, 1, std::string(text) + in.where());
      ok = false;
    };
    // Storage only for what the rest of the file can hold (one column per
    // value at least), so a damaged header cannot ask for gigabytes; an
    // array left without storage is reported where its block would begin.
    const double per_freq = static_cast<double>(nvar) * nd;  // values of one component over all steps
    if (in.can_hold(3.0 * per_freq)) dipols.resize(3, nvar, nd);
    if (in.can_hold(static_cast<double>(nvar) * per_freq)) gradients.resize(nvar, nvar, nd);

    auto count_differs = [&](int file_count) {
      if (!restart_ctrl.dynfreq.empty() && static_cast<int>(restart_ctrl.dynfreq.size()) != file_count) {
        serror(routine, 1, "No. of dyn. frequencies in restart differs##from that in qvk_control !");
        return true;
      }
      return false;
    };
    if (raman_on) {
      if (count_differs(inputpol))
        ok = false;
      else if (in.can_hold(8.0 * per_freq * nf))
        pols.resize(8, nvar, nd, nf);
    }
    if (vroa_on && ok) {
      // The optical-activity count is inputpol - 1000 (a Raman file gives no
      // match); 1000 alone is the form qvkdc writes for one static frequency.
      if (count_differs(inputpol >= 1000 ? std::max(inputpol - 1000, 1) : inputpol - 1000)) {
        ok = false;
      } else if (in.can_hold((8.0 + 9.0 + 9.0 + 27.0) * per_freq * nf)) {
        pols.resize(8, nvar, nd, nf);
        gtenlao.resize(9, nvar, nd, nf);
        gtenao.resize(9, nvar, nd, nf);
        aten.resize(27, nvar, nd, nf);
      }
    }

    auto blocks = [&](dmatrix& a, int ncomp, int nfreq, std::string_view text) {
      if (ok && !read_blocks(in, format, a, ncomp, nfreq, sh)) block_error(text);
    };
    blocks(dipols, 3, 1, "Error while reading dipole moments from restart");
    if (nummodes == 0) blocks(gradients, nvar, 1, "Error while reading gradients from restart");
    if (raman_on) blocks(pols, 8, nf, "Error while reading polarizabilities from restart");
    if (vroa_on) {
      blocks(pols, 8, nf, "Error while reading polarizabilities from restart");
      blocks(gtenlao, 9, nf, "Error while reading G/LAO tensors from restart");
      blocks(gtenao, 9, nf, "Error while reading G/AO tensors from restart");
      blocks(aten, 27, nf, "Error while reading A tensors from restart");
    }

    if (ok) journal_values(changes, h, gradients, dipols, pols, gtenlao, gtenao, aten);
    if (!ok) {
      restart_status = restart_corrupt;
    } else if (restart_status == restart_fresh) {
      bool stored = any_stored(dipols) || (nummodes == 0 && any_stored(gradients));
      if (raman_on) stored = stored || any_stored(pols);
      if (vroa_on)
        stored = stored || any_stored(pols) || any_stored(gtenlao) || any_stored(gtenao) || any_stored(aten);
      if (stored) restart_status = restart_running;
    }
  }

  if (unit) {
    std::ostream& os = *unit;
    fput(os, "('   title                     : ',A)", {fitem(trim_both(restart_ctrl.title))});
    fput(os, "('   program for single points : ',A)", {fitem(fixed_width(prog_type(progno), 10))});
    fput(os, "('   type of calculation       : ',A)", {fitem(fixed_width(calc_type(progno, calcno), 10))});
    fput(os, "('   file format version       :',F6.2)", {fitem(version * 0.01)});
    fput(os, "('   Number of atoms           :',I6)", {fitem(nvar / 3)});
    fput(os, "('   Number of steps           :',I6)", {fitem(nd)});
    fput(os, "('   distortion [bohr]         : ',F6.3)", {fitem(cstep)});
    if (inputpol > 0) os << "   Polarizabilities are available." << '\n';
    if (nummodes > 0) fput(os, "('   normal modes read in      :',I6)", {fitem(nummodes)});
    if (!journal.text.empty()) fput(os, "('   journal                   : ',A)", {fitem(journal.text)});
    os << '\n' << '\n';
    const bool counted = restart_status == restart_done || restart_status == restart_running;
    fput(os, "(F8.2,A)", {fitem(percent(counted ? count_done(istepfl) : 0, sh.nflags)),
                          fitem(" % of all calculations have been done yet")});
    fput(os, "(A)", {fitem("  (or are redundant because of the molecular symmetry).")});
  }
}

int read_restart_all(std::string_view name, int nf, bool raman, bool vroa, restart_head& head, dmatrix& gradients,
                     dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten,
                     std::vector<int>& istepfl, std::vector<std::string>& nvmach, std::string& fault,
                     journal_note* journal) {
  const std::string file(trim_right(name));
  head = restart_head{};
  fault.clear();
  if (journal != nullptr) *journal = journal_note{};
  restart_in in;
  if (file.empty() || !text_open(in.tf, file)) {
    // The system's reason ("Is a directory"), or the kind of a file that is
    // no regular file ("it is a named pipe, not a regular file").
    fault = input_reason(file, file.empty() ? ENOENT : errno);
    return restart_head_bad;
  }
  auto failed = [&](std::string_view text, int status) {
    fault = std::string(text) + in.where();
    return status;
  };
  constexpr std::string_view basic = "Error while reading basic restart-file information";
  if (!read_head_lines(in, head)) return failed(basic, restart_head_bad);
  in.fault_line = 3;
  in.fault_text = bad_counts(head);
  if (!in.fault_text.empty()) return failed(basic, restart_head_bad);
  if (!read_cstep(in, head)) return failed("Error while reading the step length from restart", restart_head_bad);

  const run_shape sh = shape_of(head.nvar, head.nd, head.nummodes);
  std::string_view what;
  if (!read_flags(in, sh, istepfl, nvmach, what)) return failed(what, restart_body_bad);
  journal_note note;
  std::optional<std::vector<journal_change>> stale;
  const std::vector<journal_change> changes = load_journal(file, in.tf.text, head, istepfl, note, &stale);
  if (journal != nullptr) *journal = note;
  journal_flags(changes, istepfl, nvmach);

  // Storage only for what the rest of the file can hold (one column per value at least).
  const int nvar = head.nvar, nd = head.nd;
  const double per_freq = static_cast<double>(nvar) * nd;
  nf = std::max(nf, 1);
  gradients.clear();
  dipols.clear();
  pols.clear();
  gtenlao.clear();
  gtenao.clear();
  aten.clear();
  if (in.can_hold(3.0 * per_freq)) dipols.resize(3, nvar, nd);
  if (head.nummodes == 0 && in.can_hold(static_cast<double>(nvar) * per_freq)) gradients.resize(nvar, nvar, nd);
  if ((raman || vroa) && in.can_hold(8.0 * per_freq * nf)) pols.resize(8, nvar, nd, nf);
  if (vroa && in.can_hold((8.0 + 9.0 + 9.0 + 27.0) * per_freq * nf)) {
    gtenlao.resize(9, nvar, nd, nf);
    gtenao.resize(9, nvar, nd, nf);
    aten.resize(27, nvar, nd, nf);
  }
  if (!read_blocks(in, head.format, dipols, 3, 1, sh))
    return failed("Error while reading dipole moments from restart", restart_body_bad);
  if (head.nummodes == 0 && !read_blocks(in, head.format, gradients, nvar, 1, sh))
    return failed("Error while reading gradients from restart", restart_body_bad);
  if ((raman || vroa) && !read_blocks(in, head.format, pols, 8, nf, sh))
    return failed("Error while reading polarizabilities from restart", restart_body_bad);
  if (vroa) {
    if (!read_blocks(in, head.format, gtenlao, 9, nf, sh))
      return failed("Error while reading G/LAO tensors from restart", restart_body_bad);
    if (!read_blocks(in, head.format, gtenao, 9, nf, sh))
      return failed("Error while reading G/AO tensors from restart", restart_body_bad);
    if (!read_blocks(in, head.format, aten, 27, nf, sh))
      return failed("Error while reading A tensors from restart", restart_body_bad);
  }
  journal_values(changes, head, gradients, dipols, pols, gtenlao, gtenao, aten);
  if (journal != nullptr && stale)
    journal->stands = journal_results_stand(*stale, head, istepfl, gradients, dipols, pols, gtenlao, gtenao, aten);
  return restart_all_read;
}

// ---- flags ---------------------------------------------------------------------------

int check_restart_status(const std::vector<int>& istepfl) {
  int ndone = 0, nrunning = 0;
  for (int f : istepfl) {
    if (f == 1) ++ndone;
    if (f == -1) ++nrunning;
  }
  if (ndone == static_cast<int>(istepfl.size())) return restart_done;
  return nrunning > 0 ? restart_running : restart_fresh;
}

void prepare_dummy_restart(const std::vector<int>& irred_atom_index, int nirred, const control_rec& ctrl,
                           std::vector<int>& istepfl) {
  constexpr std::string_view routine = "prepare_dummy_restart";
  const int nd = 2 * ctrl.numderiv;
  const int natoms = ctrl.nvar / 3;
  istepfl.assign(static_cast<std::size_t>(ctrl.nvar) * (nd > 0 ? nd : 0), 1);
  if (nirred < 0 || nirred > static_cast<int>(irred_atom_index.size())) {
    serror(routine, 2, "Number of symmetry-unique atoms out of range: " + std::to_string(nirred));
    qvk_stop(1);
  }
  for (int j = 0; j < nirred; ++j) {
    const int a = irred_atom_index[j];
    if (a < 1 || a > natoms) {
      serror(routine, 2, "Symmetry-unique atom " + std::to_string(a) + " is not an atom of the molecule (1 to " +
                             std::to_string(natoms) + ")");
      qvk_stop(1);
    }
    for (int k = (a - 1) * 3 * nd; k < a * 3 * nd; ++k) istepfl[k] = 0;
  }
}

void prepare_restartfb(std::vector<int>& istepfl, const control_rec& ctrl) {
  const std::string_view dtype = std::string_view(ctrl.dtype).substr(0, 5);
  const bool fward = dtype == "fward", bward = dtype == "bward";
  if (!fward && !bward) return;
  const int nd = 2 * ctrl.numderiv;
  for (int k = 1; k <= ctrl.nvar; ++k)
    for (int s = 1; s <= nd; ++s) {
      const bool negative = s > ctrl.numderiv;
      const std::size_t i = static_cast<std::size_t>(k - 1) * nd + (s - 1);
      if (i < istepfl.size() && (fward ? negative : !negative)) istepfl[i] = 1;
    }
}

// ---- backup --------------------------------------------------------------------------

namespace {

// The reasons of a failed link() that mean the file system has no hard
// links at all (FAT, some network and FUSE file systems), or forbids this
// one: only then is the old restart file renamed instead.
bool no_hard_links(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS; }

// The names of a backup besides name.k itself: its journal.  A number is
// free only when every one of them is.
const std::vector<std::string> backup_companions{".journal"};

}  // namespace

std::string backup_restart(std::string_view name, std::ostream* unit) {
  constexpr std::string_view routine = "backup_restart";
  std::ostream& os = unit ? *unit : std::cout;
  const std::string base(trim_both(name));
  if (base.empty() || !name_taken(base)) return {};

  // Every name of the backup is made new: the journal's copy first (made
  // whole under a free name, never through a link), then name.k.  A name
  // that was taken meanwhile sends the backup on to the next free number;
  // what this try made goes again.
  for (int k = free_number(base, backup_companions); k > 0; k = free_number(base, backup_companions, k + 1)) {
    const std::string candidate = numbered_name(base, k);
    const std::string journal = restart_journal_name(candidate);
    if (!copy_journal(base, candidate)) {
      if (errno == EEXIST) continue;
      write_failed(journal, errno);  // the old file and its journal stay in place
    }
    const bool made_journal = name_taken(journal);  // the name was free a moment ago
    auto drop_journal = [&] {
      if (made_journal && regular_or_free(journal)) ::unlink(journal.c_str());
    };
    // The backup is a second link to the old file, which keeps its own name
    // until write_restart replaces it whole: a new file that cannot be
    // written leaves the old one where every program looks for it.  A link
    // never takes a name that appeared meanwhile.  (A symbolic link is
    // moved itself: a rewrite would replace its target.)
    struct stat lst;
    const bool symlink = ::lstat(base.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    int rc = symlink ? -1 : ::link(base.c_str(), candidate.c_str());
    if (rc != 0 && !symlink && errno == EEXIST) {
      drop_journal();
      continue;
    }
    if (rc != 0 && !symlink && !no_hard_links(errno)) {
      // A full disk, a file system out of inodes, too many links, an I/O
      // error: the old file stays where it is, under its own name.
      const int err = errno;
      drop_journal();
      write_failed(candidate, base + " cannot be linked there (" + std::strerror(err) + ")");
    }
    if (rc != 0) {
      // A file system without hard links: renamed in place; RENAME_NOREPLACE
      // keeps a name that appeared meanwhile.
      rc = ::renameat2(AT_FDCWD, base.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && errno == EEXIST) {
        drop_journal();
        continue;
      }
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        std::error_code ec;  // a file system without the flag: the test above must do
        fs::rename(fs::path(base), fs::path(candidate), ec);
        rc = ec ? -1 : 0;
      }
      if (rc != 0) {
        drop_journal();
        serror(routine, 2, "error while moving " + base + " to " + candidate);
        qvk_stop(1);
      }
    }
    fput(os, "('  Moved old restart file to ',A)", {fitem(candidate)});
    return candidate;
  }
  serror(routine, 2,
         "error while moving " + base + ": no number from 1 to 999 is free for " + base + ".<k> and " + base +
             ".<k>.journal");
  qvk_stop(1);
}

}  // namespace qvk
