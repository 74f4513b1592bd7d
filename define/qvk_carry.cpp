// The restart decision, the new step flags and the carry-over of earlier
// results.
#include "define/qvk_carry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>

#include "control/qvk_prepared.h"
#include "control/qvk_restart.h"
#include "define/qvk_define_io.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_irred_dist.h"

namespace qvk {

namespace {

constexpr double cstep_match = 1.0e-6;  // [bohr] step lengths closer than this are equal

// One answer of a y/n question: an empty line, or exactly "*", "y" or "n"
// in column 1; anything else repeats the question (nothing = repeat).
bool accepted(const std::string& line, char& answer) {
  const std::string t = right_trimmed(line);
  if (t.empty()) {
    answer = ' ';
    return true;
  }
  if (t.size() == 1 && (t[0] == '*' || t[0] == 'y' || t[0] == 'n')) {
    answer = t[0];
    return true;
  }
  return false;
}

// `keep`: why the old file cannot be kept ("" when it can): an answer "n"
// (or the default) is then not taken, the reason is shown and the question
// asked again.
bool ask_new_file(int status, const std::string& keep) {
  for (;;) {
    say();
    if (status == restart_done) {
      say(" Found restart file of a finished calculation");
    } else if (status == restart_running) {
      say(" Found restart file of a running or aborted calculation");
    } else {
      serror(define_routine, 1,
             " Old restart file seems to be corrupt. ##Maybe you tried to calculate Raman intensities ##but restart "
             "file is not prepared for Raman.");
    }
    say();
    say(" Would you like to write a new restart file? (y/n)");
    say(" (A backup of the existing restart file will be created.)");
    say();
    say(" Note: it is always necessary to write a new restart");
    say("       file in order to prepare a QVKDC run with");
    say("       new settings !");
    say();
    say(" Default: n");
    say();
    char a = ' ';
    if (!accepted(read_answer(), a)) continue;
    if (a == 'y') return true;
    if (keep.empty()) return false;
    serror(define_routine, 1,
           "The old restart file cannot be kept: qvkdc and qvk would refuse it##with the new settings. " + keep +
               "##Answer y to write a new restart file.");
  }
}

bool ask_carry_over() {
  for (;;) {
    say();
    say();
    say(" Would you like to use data from old restart file ? (y/n)");
    say();
    say(" Default: y");
    say();
    char a = ' ';
    if (accepted(read_answer(), a)) return a != 'n';
  }
}

// The step of a coordinate with displacement label L for n steps per
// direction (1 .. 2n), or 0 when there is none.
int step_of_label(int label, int n) {
  if (label > 0) return label <= n ? n - label + 1 : 0;
  return -label <= n ? n - label : 0;
}

int label_of_step(int s, int n) { return s <= n ? n - s + 1 : n - s; }

// A step length as the messages show it (F12.6, without the blanks).
std::string bohr(double v) {
  std::string s = fwrite("(F12.6)", {v});
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return trimmed(s);
}

// Exchanges the run's step data with the record's.
void swap_data(step_data& d, define_run& r) {
  d.istepfl.swap(r.istepfl);
  d.nvmach.swap(r.nvmach);
  std::swap(d.gradients, r.gradients);
  std::swap(d.dipols, r.dipols);
  std::swap(d.pols, r.pols);
  std::swap(d.gtenlao, r.gtenlao);
  std::swap(d.gtenao, r.gtenao);
  std::swap(d.aten, r.aten);
}

step_data take(define_run& r) {
  step_data d;
  swap_data(d, r);
  return d;
}

void release(define_run& r) { take(r); }

// The journal of the restart file `restart` that a new file is about to
// replace (and write_restart then removes), when it may hold results the
// new file drops: one qvkdefine did not apply (no journal of QVK, one of
// another version of the file, or one beside no file at all) or applied
// only in part (damaged).  It went with the backup `backup` of the old
// file (backup_restart copies it), else it is kept now under a free name
// of its own, never over a file or through a link.  The line that names
// where it went, or "" (none, nothing of it needed, or no regular file,
// which stays where it is).
std::string keep_unapplied_journal(const std::string& restart, const journal_note& note, const std::string& backup) {
  const std::string journal = restart_journal_name(restart);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const bool damaged = note.state == journal_applied && note.damaged > 0;
  if (note.state == journal_applied && !damaged) return {};
  const std::string said =
      note.state == journal_none ? journal_without_restart(restart) : note.text;
  if (!backup.empty()) {
    const std::string with_backup = restart_journal_name(backup);
    return name_taken(with_backup) ? said + "; kept as " + with_backup : std::string();
  }
  const std::string kind = damaged ? "damaged" : "unused";
  const std::string kept = keep_journal(restart, kind);
  if (kept.empty()) write_failed(restart_journal_kept_name(restart, kind), errno);  // the old files stay as they are
  return said + "; kept as " + kept;
}

void give(step_data d, define_run& r) {
  release(r);
  swap_data(d, r);
}

}  // namespace

bool real_node(const std::string& name) {
  const std::string t = trimmed(name);
  return !t.empty() && t.find_first_not_of('-') != std::string::npos;
}

std::string carry_refusal(const control_rec& old_hdr, int status, bool results_read, const control_rec& ctrl) {
  if (status == restart_corrupt) return "The old restart file is corrupt.";
  if (!results_read) return "Steps of the old restart file are still handed out,##so its results were not read.";
  if (old_hdr.nvar != ctrl.nvar)
    return "It holds " + std::to_string(old_hdr.nvar / 3) + " atoms, the molecule " + std::to_string(ctrl.nvar / 3) +
           ".";
  if (std::fabs(old_hdr.cstep - ctrl.cstep) > cstep_match)
    return "Its step length is " + bohr(old_hdr.cstep) + " bohr, the new one " + bohr(ctrl.cstep) + " bohr.";
  if (old_hdr.progno != ctrl.progno)
    return "It was written for " + prog_type(old_hdr.progno) + ", the new run uses " + prog_type(ctrl.progno) + ".";
  if (old_hdr.nummodes != 0 || ctrl.nummodes != 0) return "Steps along normal modes are not carried over.";
  if (ctrl.ramanew > 0 && old_hdr.ramanew != ctrl.ramanew)
    return "It holds Raman data for " + std::to_string(old_hdr.ramanew) + " laser frequencies,##the new run asks for " +
           std::to_string(ctrl.ramanew) + ".";
  if (ctrl.vroaew > 0 && old_hdr.vroaew != ctrl.vroaew)
    return "It holds optical-activity data for " + std::to_string(old_hdr.vroaew) +
           " laser frequencies,##the new run asks for " + std::to_string(ctrl.vroaew) + ".";
  return {};
}

std::string keep_refusal(const control_rec& file_hdr, const control_rec& run, int nvar) {
  if (file_hdr.nvar != nvar)
    return "It holds " + std::to_string(file_hdr.nvar / 3) + " atoms, the molecule " + std::to_string(nvar / 3) + ".";
  if (file_hdr.numderiv != run.numderiv)
    return "It holds " + std::to_string(2 * file_hdr.numderiv) + " points per coordinate, the new settings " +
           std::to_string(2 * run.numderiv) + ".";
  if (!(std::fabs(file_hdr.cstep - run.cstep) <= cstep_match))
    return "Its step length is " + bohr(file_hdr.cstep) + " bohr, the new one " + bohr(run.cstep) + " bohr.";
  if (file_hdr.progno != run.progno)
    return "It was written for " + prog_type(file_hdr.progno) + ", the new run uses " + prog_type(run.progno) + ".";
  if (file_hdr.calcno != run.calcno)
    return "It was written for calculation type " + std::to_string(file_hdr.calcno) + ", the new run uses " +
           std::to_string(run.calcno) + ".";
  if (file_hdr.nummodes != run.nummodes)
    return "It holds steps along " + std::to_string(file_hdr.nummodes) + " normal modes, the new settings " +
           std::to_string(run.nummodes) + ".";
  const int file_pol = restart_inputpol(file_hdr), run_pol = restart_inputpol(run);
  if (file_pol != run_pol) {
    const auto words = [](int pol) {
      if (pol == 0) return std::string("no Raman or optical-activity data");
      const int n = pol >= 1000 ? std::max(pol - 1000, 1) : pol;
      return (pol >= 1000 ? "optical-activity data for " : "Raman data for ") + std::to_string(n) +
             " laser frequencies";
    };
    return "It holds " + words(file_pol) + ",##the new settings ask for " + words(run_pol) + ".";
  }
  if (run_pol > 0) {
    const int nf = run_pol >= 1000 ? std::max(run_pol - 1000, 1) : run_pol;
    std::vector<double> omega = run.dynfreq;
    omega.resize(static_cast<std::size_t>(nf), 0.0);
    const int nunits = file_hdr.nummodes > 0 ? file_hdr.nummodes : file_hdr.nvar / 3;
    if (const auto m = restart_laser_mismatch(run.restartfile, nunits, omega))
      return "Its laser frequency " + std::to_string(m->f) + " is " + trimmed(fwrite("(D20.10)", {m->file})) +
             " hartree,##the new one " + trimmed(fwrite("(D20.10)", {m->run})) + " hartree.";
  }
  return {};
}

step_data carry_over(const step_data& old, int numderiv_old, const std::vector<int>& preset, int nvar,
                     int numderiv_new, bool raman, bool vroa, int nfreq) {
  const int nd_o = 2 * numderiv_old, nd_n = 2 * numderiv_new;
  step_data nw;
  nw.istepfl = preset;
  nw.nvmach.assign(preset.size(), "  ------");  // as the restart writer shows a step without a node
  nw.dipols.resize(3, nvar, nd_n);
  nw.gradients.resize(nvar, nvar, nd_n);
  if (raman || vroa) nw.pols.resize(8, nvar, nd_n, nfreq);
  if (vroa) {
    nw.gtenlao.resize(9, nvar, nd_n, nfreq);
    nw.gtenao.resize(9, nvar, nd_n, nfreq);
    nw.aten.resize(27, nvar, nd_n, nfreq);
  }

  // Results, step by step at equal labels.
  auto copy = [&](const dmatrix& from, dmatrix& to, int s_new, int s_old) {
    if (from.empty() || to.empty()) return;
    const int ncomp = to.extent(1);
    const int nf = std::min(to.extent(4), from.extent(4));
    for (int f = 1; f <= nf; ++f)
      for (int k = 1; k <= nvar; ++k)
        for (int i = 1; i <= ncomp; ++i) to(i, k, s_new, f) = from(i, k, s_old, f);
  };
  for (int s = 1; s <= nd_n; ++s) {
    const int t = step_of_label(label_of_step(s, numderiv_new), numderiv_old);
    if (t == 0) continue;
    copy(old.dipols, nw.dipols, s, t);
    copy(old.gradients, nw.gradients, s, t);
    copy(old.pols, nw.pols, s, t);
    copy(old.gtenlao, nw.gtenlao, s, t);
    copy(old.gtenao, nw.gtenao, s, t);
    copy(old.aten, nw.aten, s, t);
  }

  // Flags and node names of the coordinate's step with the same label.
  for (std::size_t i = 0; i < nw.istepfl.size(); ++i) {
    const int k = static_cast<int>(i) / nd_n;  // coordinate, from 0
    const int s = static_cast<int>(i) % nd_n + 1;
    const int t = step_of_label(label_of_step(s, numderiv_new), numderiv_old);
    if (t == 0) continue;
    const std::size_t j = static_cast<std::size_t>(k) * nd_o + (t - 1);
    if (j >= old.istepfl.size()) continue;
    const int flag = old.istepfl[j];
    const std::string name = j < old.nvmach.size() ? old.nvmach[j] : std::string();
    if (flag == 1 && !real_node(name)) continue;
    nw.istepfl[i] = flag;
    if (!name.empty()) nw.nvmach[i] = name;
  }
  return nw;
}

void restart_stage(define_run& r) {
  control_rec& c = r.ctrl;
  const bool raman = c.ramanew > 0, vroa = c.vroaew > 0;

  r.restart_ctrl = control_rec();
  if (!c.dynfreq.empty()) r.restart_ctrl.dynfreq.assign(c.dynfreq.size(), 0.0);
  int status = restart_missing;
  journal_note journal;
  read_restart(c.restartfile, r.restart_ctrl, r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.istepfl,
               r.nvmach, status, raman, vroa, &std::cout, &journal);
  if (status != restart_missing && r.restart_ctrl.numderiv != r.old_numderiv) {
    serror(define_routine, 0, "Numderiv values different in control and restart");
    r.old_numderiv = r.restart_ctrl.numderiv;
  }
  destroy_control(r.restart_ctrl);

  const bool old_file = status == restart_done || status == restart_running || status == restart_corrupt;
  std::string backup;
  if (old_file) {
    const std::string keep = keep_refusal(r.restart_ctrl, c, 3 * static_cast<int>(r.molecule.size()));
    if (!ask_new_file(status, keep)) {
      release(r);  // the old file stays as it is
      return;
    }
    backup = backup_restart(c.restartfile, &std::cout);
  }

  // New step flags.
  c.nvar = 3 * static_cast<int>(r.molecule.size());
  const int nd = 2 * c.numderiv;
  step_data old;
  if (old_file) old = take(r);
  release(r);
  prepare_dummy_restart(r.irred_atom_index.vec(), r.nirred, c, r.istepfl);
  // A run along normal modes computes every step of every selected mode.
  if (c.nummodes > 0) r.istepfl.assign(static_cast<std::size_t>(nd) * c.nummodes, 0);
  if (c.dtype == "fward" || c.dtype == "bward") {
    serror(define_routine, -1, "Note that $maxsym will be turned off##since special type of derivatives has been chosen");
    c.maxsym = false;
    prepare_restartfb(r.istepfl, c);
  } else if (c.maxsym && c.nummodes == 0) {
    prepare_restart2(nd, r.istepfl, r.irred_dist_index, c.nvar / 3, r.nirred_dist);
  }

  // Carry-over, when the number of points per coordinate changed.
  bool carry = false;
  if (old_file && r.old_numderiv != c.numderiv) {
    const std::string why = carry_refusal(r.restart_ctrl, status, !old.dipols.empty(), c);
    if (why.empty()) {
      carry = ask_carry_over();
    } else {
      serror(define_routine, 0, "The results of the old restart file are not carried over:##" + why);
    }
  }
  if (carry) {
    const int nf = c.dynfreq.empty() ? 1 : static_cast<int>(c.dynfreq.size());
    give(carry_over(old, r.old_numderiv, r.istepfl, c.nvar, c.numderiv, raman, vroa, nf), r);
  }

  begin_changes();
  r.journal_kept = keep_unapplied_journal(trimmed(c.restartfile), journal, backup);
  write_restart(r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.istepfl, r.nvmach, c, &std::cout);
  release(r);
}

}  // namespace qvk
