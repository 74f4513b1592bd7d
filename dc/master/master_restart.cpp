// The master's result blocks and the restart file of a running qvkdc.
#include "dc/master/master_restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"
#include "dc/dc_comm.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_input.h"
#include "dc/master/master_job.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

constexpr int nfreq = 10;  // frequency rows of polar, gtenlao, gtenao, aten (mxomeg)
constexpr int npol = 8, ngten = 9, naten = 27;

// The journal is folded into restart (restart rewritten whole, the journal
// begun again) when a change's record has made it reach 1/fold_fraction of
// restart's size: a change costs its record and, spread over the changes
// between two rewrites, about fold_fraction times its record.  A restart
// file smaller than fold_fraction results' records (a few atoms) is
// rewritten at every result stored.
constexpr std::uint64_t fold_fraction = 64;

// The journal beside restart while the run keeps one.
struct journal_state {
  int fd = -1;                     // open for appending; -1: none open
  std::string name;                // its file
  std::uint64_t bytes = 0;         // its size
  std::uint64_t restart_bytes = 0; // restart's size at its last rewrite
  int changes = 0;                 // records since that rewrite
  std::uint64_t id = 0;            // its identity, made when it was begun
  int number = 0;                  // the number of its last record (its first is 1)
  int values = 0;                  // values of a stored step's record
  bool whole = false;              // restart rewritten whole at every change (no journal can be kept)
  bool failed = false;             // a write failed: the master ends, nothing more is written
  int unwritten = 0;               // errno of a rewrite of restart that failed at a change, for restart_check
};
journal_state jr;

void journal_close() {
  if (jr.fd >= 0) ::close(jr.fd);
  jr.fd = -1;
  jr.bytes = 0;
  jr.changes = 0;
}

// One line on the screen and in the master log.
void say(const std::string& text) {
  lput(unit(41), {" master| " + text});
  lput(std::cout, {"######## " + text});
}

// Coordinates of the run: normal modes, or the Cartesian coordinates.
int ncoord() { return job.modes.nmrun == 1 ? job.modes.nmodes : ints.ngrad; }

void check_step(int step) {
  if (ints.locistepfl == 0) errex("master_restart: no result blocks");
  if (step < 1 || step > ints.nsteps) errex("step " + std::to_string(step) + " out of range 1-" + std::to_string(ints.nsteps));
}

// Real locations of one step's values.
int dipol_at(int step, int k) { return ints.locdipol + (k - 1) + 3 * (step - 1); }
int grad_at(int step, int k) { return ints.locgrad + (k - 1) + ints.ngrad * (step - 1); }
// polar, gtenlao, gtenao, aten: (frequency 1-10, component, point, coordinate)
int tensor_at(int loc, int ncomp, int step, int f, int k) { return loc + (f - 1) + nfreq * ((k - 1) + ncomp * (step - 1)); }

void set_name(int step, std::string_view name) {
  std::memcpy(s8p(ints.locnvmach + step - 1, 1), fixed_width(name, 8).data(), 8);
}

double stored_tensor(int loc, int ncomp, int step, int f, int k) {
  check_step(step);
  if (f < 1 || f > nfreq || k < 1 || k > ncomp) errex("master_restart: component out of range");
  return s8(tensor_at(loc, ncomp, step, f, k));
}

// The laser frequency sets of a result and the modes of the file, as read
// from qvk_control once (job.switches.sets).
int nsets() { return job.switches.sets.n; }
bool raman_mode() { return job.switches.sets.raman(); }
bool roa_run() { return job.switches.sets.roa; }

// The run as the restart writer sees it.
control_rec run_ctrl() {
  control_rec c;
  c.progno = ints.progno;
  c.calcno = ints.calcno;
  c.ramanew = raman_mode() ? ints.ipol : 0;
  c.vroaew = roa_run() ? ints.ipol - 1000 : 0;
  c.nvar = ints.ngrad;
  c.numderiv = ints.nder / 2;
  c.nummodes = job.modes.nmrun == 1 ? job.modes.nmodes : 0;
  c.cstep = rname.cstep;
  c.restartfile = chars.restartfile;
  return c;
}

// The values of step s as restart holds them and a stored step's record
// gives them: dipole, gradient (Cartesian runs), per frequency the
// polarizabilities, then G' (LAO), G' (AO) and A per frequency, the G' of
// Turbomole times the laser frequency.
std::vector<double> step_file_values(int step) {
  const control_rec c = run_ctrl();
  const bool raman = c.ramanew > 0, oa = c.vroaew > 0;
  const int nf = raman ? c.ramanew : oa ? c.vroaew : 0;
  std::vector<double> v;
  for (int k = 1; k <= 3; ++k) v.push_back(s8(dipol_at(step, k)));
  if (job.modes.nmrun != 1)
    for (int k = 1; k <= ints.ngrad; ++k) v.push_back(s8(grad_at(step, k)));
  for (int f = 1; f <= nf; ++f)
    for (int k = 1; k <= npol; ++k) v.push_back(s8(tensor_at(ints.locpolar, npol, step, f, k)));
  if (!oa) return v;
  // The factor of G' in the file, as write_restart_dc applies it.
  const auto scale = [&c](int f) {
    return c.progno != 1 ? 1.0 : f <= nsets() ? rname.omeg[static_cast<std::size_t>(f - 1)] : 0.0;
  };
  for (int loc : {ints.locgtenlao, ints.locgtenao})
    for (int f = 1; f <= nf; ++f)
      for (int k = 1; k <= ngten; ++k) v.push_back(s8(tensor_at(loc, ngten, step, f, k)) * scale(f));
  for (int f = 1; f <= nf; ++f)
    for (int k = 1; k <= naten; ++k) v.push_back(s8(tensor_at(ints.locaten, naten, step, f, k)));
  return v;
}

// The blocks in the arrays of the restart unit (extents of the analysis:
// dipols (3, nvar, nd), gradients (nvar, nvar, nd), pols (8, nvar, nd, nf), ...).
struct image_rec {
  dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
  std::vector<int> istepfl;
  std::vector<std::string> nvmach;
};

void to_image(image_rec& im) {
  const int nvar = ints.ngrad, nd = ints.nder, nc = ncoord(), nf = nsets();
  const bool cart = job.modes.nmrun != 1, pol = nsets() > 0, oa = roa_run();
  im.dipols.resize(3, nvar, nd);
  if (cart) im.gradients.resize(nvar, nvar, nd); else im.gradients.clear();
  if (pol) im.pols.resize(npol, nvar, nd, nf); else im.pols.clear();
  if (oa) {
    im.gtenlao.resize(ngten, nvar, nd, nf);
    im.gtenao.resize(ngten, nvar, nd, nf);
    im.aten.resize(naten, nvar, nd, nf);
  } else {
    im.gtenlao.clear();
    im.gtenao.clear();
    im.aten.clear();
  }
  im.istepfl.resize(static_cast<std::size_t>(ints.nsteps));
  im.nvmach.resize(static_cast<std::size_t>(ints.nsteps));
  const double* d = s8p(ints.locdipol, 3 * ints.nsteps);
  const double* g = cart ? s8p(ints.locgrad, ints.ngrad * ints.nsteps) : nullptr;
  for (int c = 1; c <= nc; ++c)
    for (int p = 1; p <= nd; ++p) {
      const int s = (c - 1) * nd + p;
      for (int k = 1; k <= 3; ++k) im.dipols(k, c, p) = d[dipol_at(s, k) - ints.locdipol];
      if (cart) std::copy_n(g + (grad_at(s, 1) - ints.locgrad), nvar, im.gradients.col(c, p));
      for (int f = 1; f <= (pol ? nf : 0); ++f) {
        for (int k = 1; k <= npol; ++k) im.pols(k, c, p, f) = s8(tensor_at(ints.locpolar, npol, s, f, k));
        if (!oa) continue;
        for (int k = 1; k <= ngten; ++k) {
          im.gtenlao(k, c, p, f) = s8(tensor_at(ints.locgtenlao, ngten, s, f, k));
          im.gtenao(k, c, p, f) = s8(tensor_at(ints.locgtenao, ngten, s, f, k));
        }
        for (int k = 1; k <= naten; ++k) im.aten(k, c, p, f) = s8(tensor_at(ints.locaten, naten, s, f, k));
      }
    }
  for (int s = 1; s <= ints.nsteps; ++s) {
    im.istepfl[static_cast<std::size_t>(s - 1)] = step_flag(s);
    im.nvmach[static_cast<std::size_t>(s - 1)] = step_node(s);
  }
}

// The file's values into the blocks; Turbomole G' divided by its frequency.
void from_image(const image_rec& im) {
  const int nd = ints.nder, nc = ncoord(), nf = nsets();
  const bool cart = job.modes.nmrun != 1, pol = nsets() > 0, oa = roa_run();
  for (int c = 1; c <= nc; ++c)
    for (int p = 1; p <= nd; ++p) {
      const int s = (c - 1) * nd + p;
      for (int k = 1; k <= 3; ++k) s8(dipol_at(s, k)) = im.dipols(k, c, p);
      if (cart) std::copy_n(im.gradients.col(c, p), ints.ngrad, s8p(grad_at(s, 1), ints.ngrad));
      for (int f = 1; f <= (pol ? nf : 0); ++f) {
        for (int k = 1; k <= npol; ++k) s8(tensor_at(ints.locpolar, npol, s, f, k)) = im.pols(k, c, p, f);
        if (!oa) continue;
        const double om = rname.omeg[static_cast<std::size_t>(f - 1)];
        const double scale = run_program() == program::turbomole && om != 0.0 ? om : 1.0;
        for (int k = 1; k <= ngten; ++k) {
          s8(tensor_at(ints.locgtenlao, ngten, s, f, k)) = im.gtenlao(k, c, p, f) / scale;
          s8(tensor_at(ints.locgtenao, ngten, s, f, k)) = im.gtenao(k, c, p, f) / scale;
        }
        for (int k = 1; k <= naten; ++k) s8(tensor_at(ints.locaten, naten, s, f, k)) = im.aten(k, c, p, f);
      }
    }
  for (int s = 1; s <= ints.nsteps; ++s) {
    load_flag(s, im.istepfl[static_cast<std::size_t>(s - 1)]);
    set_name(s, im.nvmach[static_cast<std::size_t>(s - 1)]);
  }
}

// The three lines of a failed check, then the end of the master.
[[noreturn]] void incompatible(std::initializer_list<std::vector<fitem>> lines) {
  for (const auto& l : lines) lput(std::cout, l);
  errex("incompatible restart file");
}

// The rows of a reader's fault text ("##" separates them).
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t k = 0;
  for (std::size_t j = text.find("##"); ; j = text.find("##", k)) {
    const std::string row = text.substr(k, j == std::string::npos ? std::string::npos : j - k);
    if (!row.empty()) out.push_back(row);
    if (j == std::string::npos) break;
    k = j + 2;
  }
  return out;
}

[[noreturn]] void unreadable(std::string_view what, const std::string& fault) {
  lput(std::cout, {"****** restart file " + std::string(what) + ":"});
  for (const std::string& row : rows_of(fault)) lput(std::cout, {"****** " + row});
  lput(std::cout, {"****** file " + chars.restartfile});
  // The line on standard error names the file and the reader's first reason.
  const std::vector<std::string> rows = rows_of(fault);
  errex("restart file " + chars.restartfile + " " + std::string(what) + (rows.empty() ? "" : ": " + rows.front()));
}

void remove_journal_file() {
  const std::string name = restart_journal_name(chars.restartfile);
  if (regular_or_free(name)) ::unlink(name.c_str());
}

// The run directory that cannot be synced once the journal is begun anew
// in it: neither the journal's name nor restart's rewrite may survive a
// crash, so no record may be appended and shown as stored.  Said, and the
// master ends, as when restart cannot be renamed.
[[noreturn]] void journal_unsynced(int err) {
  jr.failed = true;
  const std::string text = "wrestart| cannot sync the directory of the restart journal " + jr.name + ": " +
                           std::strerror(err);
  lput(unit(41), {text});
  unit(41).flush();
  lput(std::cout, {text});
  errex("cannot sync the directory of " + jr.name + ": " + std::strerror(err));
}

// A rewrite of restart that failed: said, and the master ends.
[[noreturn]] void restart_unwritten(int err) {
  jr.failed = true;
  const std::string text =
      "wrestart| cannot write the restart file " + chars.restartfile + ": " + std::strerror(err != 0 ? err : EIO);
  lput(unit(41), {text});
  unit(41).flush();
  lput(std::cout, {text});
  errex("cannot write restart file");
}

// The journal begun anew beside the restart file just written (`w`);
// nothing when none can be kept, which is said once: restart is then
// rewritten whole at every change.
void journal_begin(const restart_written& w) {
  journal_close();
  jr.name = restart_journal_name(chars.restartfile);
  jr.restart_bytes = w.size;
  if (jr.whole) return;
  if (!w.regular || !regular_or_free(jr.name)) {
    jr.whole = true;
    const std::string whole = "restart is rewritten whole after every change";
    say(!w.regular ? chars.restartfile + " is no regular file: " + whole
                   : jr.name + " is no regular file: no journal is kept, " + whole);
    return;
  }
  control_rec c = run_ctrl();
  restart_head h;
  h.inputpol = restart_inputpol(c);
  h.nvar = c.nvar;
  h.nummodes = c.nummodes;
  jr.values = journal_values_per_step(h);
  jr.id = new_journal_id();
  const journal_rec head = journal_head(jr.id, w.size, w.hash, jr.values);
  atomic_writer out(jr.name);
  out.write(head.text);
  if (out.commit() && out.dir_error() != 0) journal_unsynced(out.dir_error());
  if (out.error() == 0) jr.fd = ::open(jr.name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (jr.fd < 0) {
    // restart is whole and holds every change: the next change rewrites it again.
    say("cannot begin the journal " + jr.name + " (" + std::strerror(out.error() != 0 ? out.error() : errno) +
        "): restart is rewritten whole");
    return;
  }
  jr.bytes = head.text.size();
  jr.number = 1;
}

// restart rewritten whole from the blocks; false (errno: why) when it
// could not be, the old file untouched.
bool rewrite_file(restart_written& w) {
  image_rec im;
  to_image(im);
  restart_dc_form form;
  form.title = chars.runtitle;
  form.mydir = chars.mydir;
  form.tmpdir = chars.tmpdir;
  for (int f = 0; f < nsets(); ++f) form.omega.push_back(rname.omeg[static_cast<std::size_t>(f)]);
  form.date = fdate();
  errno = 0;
  return write_restart_dc(im.gradients, im.dipols, im.pols, im.gtenlao, im.gtenao, im.aten, im.istepfl, im.nvmach,
                          run_ctrl(), form, &w);
}

// restart rewritten whole, its journal begun anew; false (errno: why) when
// it could not be, the old file and journal untouched.
bool rewrite_kept() {
  restart_written w;
  if (!rewrite_file(w)) return false;
  journal_begin(w);
  return true;
}

// The same; a failure ends the master.
void rewrite() {
  if (!rewrite_kept()) restart_unwritten(errno);
}

// A record appended to the open journal and synced; false when it cannot
// be: the record is taken back (the journal cut to its last whole record)
// and the journal closed, restart to be rewritten whole instead.
bool append_record(const journal_rec& rec) {
  if (write_all(jr.fd, rec.text) && ::fdatasync(jr.fd) == 0) {
    jr.bytes += rec.text.size();
    ++jr.number;
    ++jr.changes;
    return true;
  }
  const int err = errno;
  const bool cut_back = ::ftruncate(jr.fd, static_cast<off_t>(jr.bytes)) == 0;
  lput(unit(41), {"wrestart| cannot write the restart journal " + jr.name + ": " + std::strerror(err) +
                      (cut_back ? "" : " (its last record may be cut)") + "; restart is rewritten whole"});
  journal_close();
  return false;
}

// One change of a step, kept on the disk before the master goes on: its
// record appended to the journal and synced; then, when the journal has
// reached 1/fold_fraction of restart (or none is open), restart rewritten
// whole with the change and the journal begun anew (the fold).  The record
// is synced before the fold begins, so that at every instant of it restart
// and its journal hold the change: the old file with the journal that
// holds the record until the rename, the new file after it.  A record that
// cannot be written is taken back and restart rewritten whole instead.
// True when the change is kept (in the journal or in restart); a rewrite
// that fails is noted for restart_check, which ends the master.
bool record_change(const journal_rec& rec) {
  const bool in_journal = jr.fd >= 0 && append_record(rec);
  if (in_journal && jr.bytes < jr.restart_bytes / fold_fraction) return true;
  if (rewrite_kept()) return true;
  jr.unwritten = errno != 0 ? errno : EIO;
  return in_journal;
}

// A change whose rewrite of restart failed ends the master at once.
void record_or_end(const journal_rec& rec) {
  record_change(rec);
  restart_check();
}

}  // namespace

long long result_blocks_words(int nder, int ngrad, int nsteps) {
  const long long per = static_cast<long long>(nder) * ngrad;  // steps the blocks hold
  long long words = 0;
  for (long long n : {3 * per, nfreq * npol * per, nfreq * ngten * per, nfreq * ngten * per, nfreq * naten * per,
                      ngrad * per, static_cast<long long>(nsteps)})
    words += block_words(128, n);
  return words + block_words(2, nsteps);
}

void result_blocks_new() {
  journal_close();
  jr = journal_state{};
  pool_fit(static_cast<long long>(pool_words) + result_blocks_words(ints.nder, ints.ngrad, ints.nsteps),
           "result blocks");
  const int per = ints.nder * ints.ngrad;  // steps the blocks hold
  memmgr(128, "dipol", ints.locdipol, 3 * per);
  memmgr(128, "polar", ints.locpolar, nfreq * npol * per);
  memmgr(128, "gtenlao", ints.locgtenlao, nfreq * ngten * per);
  memmgr(128, "gtenao", ints.locgtenao, nfreq * ngten * per);
  memmgr(128, "aten", ints.locaten, nfreq * naten * per);
  memmgr(128, "grad", ints.locgrad, ints.ngrad * per);
  memmgr(2, "istepfl", ints.locistepfl, ints.nsteps);
  memmgr(128, "nvmach", ints.locnvmach, ints.nsteps);
  // The pool does not clear a new block.
  std::fill_n(s8p(ints.locdipol, 3 * per), 3 * per, 0.0);
  std::fill_n(s8p(ints.locpolar, nfreq * npol * per), nfreq * npol * per, 0.0);
  std::fill_n(s8p(ints.locgtenlao, nfreq * ngten * per), nfreq * ngten * per, 0.0);
  std::fill_n(s8p(ints.locgtenao, nfreq * ngten * per), nfreq * ngten * per, 0.0);
  std::fill_n(s8p(ints.locaten, nfreq * naten * per), nfreq * naten * per, 0.0);
  std::fill_n(s8p(ints.locgrad, ints.ngrad * per), ints.ngrad * per, 0.0);
  for (int s = 1; s <= ints.nsteps; ++s) {
    is(ints.locistepfl + s - 1) = 0;
    set_name(s, no_node);
  }
}

void result_blocks_free() {
  journal_close();
  if (ints.locistepfl == 0) return;
  memmgr(256, "dipol", ints.locdipol, 0);
  memmgr(256, "polar", ints.locpolar, 0);
  memmgr(256, "gtenlao", ints.locgtenlao, 0);
  memmgr(256, "gtenao", ints.locgtenao, 0);
  memmgr(256, "aten", ints.locaten, 0);
  memmgr(256, "grad", ints.locgrad, 0);
  memmgr(4, "istepfl", ints.locistepfl, 0);
  memmgr(256, "nvmach", ints.locnvmach, 0);
  ints.locdipol = ints.locpolar = ints.locgtenlao = ints.locgtenao = ints.locaten = ints.locgrad = 0;
  ints.locistepfl = ints.locnvmach = 0;
}

int step_flag(int step) {
  check_step(step);
  return is(ints.locistepfl + step - 1);
}

void load_flag(int step, int flag) {
  check_step(step);
  is(ints.locistepfl + step - 1) = flag;
}

std::string step_node(int step) {
  check_step(step);
  std::string t(8, ' ');
  std::memcpy(t.data(), s8p(ints.locnvmach + step - 1, 1), 8);
  return t;
}

std::string delp(std::string_view name) {
  std::string t = fixed_width(name, 8);
  const auto dot = t.find('.');
  if (dot != std::string::npos) std::fill(t.begin() + static_cast<std::ptrdiff_t>(dot), t.end(), ' ');
  return t;
}

void mark_handed_out(int step, std::string_view node) {
  load_flag(step, -1);
  set_name(step, delp(node));
  record_or_end(journal_handed_out(jr.id, jr.number + 1, step, step_node(step)));
}

bool store_result(int step, const step_results_rec& r) {
  check_step(step);
  const int nf = nsets();
  const auto short_of = [](const std::vector<double>& v, int n) { return static_cast<int>(v.size()) < n; };
  if (short_of(r.grad, ints.ngrad) || short_of(r.pol, npol * nf) ||
      (roa_run() && (short_of(r.gtenlao, ngten * nf) || short_of(r.gtenao, ngten * nf) ||
                               short_of(r.aten, naten * nf))))
    errex("store_result: the result of step " + std::to_string(step) + " has too few values");
  for (int k = 1; k <= 3; ++k) s8(dipol_at(step, k)) = r.dipole[k - 1];
  std::copy_n(r.grad.begin(), ints.ngrad, s8p(grad_at(step, 1), ints.ngrad));
  for (int f = 1; f <= nf; ++f) {
    for (int k = 1; k <= npol; ++k) s8(tensor_at(ints.locpolar, npol, step, f, k)) = r.pol[static_cast<std::size_t>(npol * (f - 1) + k - 1)];
    if (!roa_run()) continue;
    for (int k = 1; k <= ngten; ++k) {
      s8(tensor_at(ints.locgtenlao, ngten, step, f, k)) = r.gtenlao[static_cast<std::size_t>(ngten * (f - 1) + k - 1)];
      s8(tensor_at(ints.locgtenao, ngten, step, f, k)) = r.gtenao[static_cast<std::size_t>(ngten * (f - 1) + k - 1)];
    }
    for (int k = 1; k <= naten; ++k)
      s8(tensor_at(ints.locaten, naten, step, f, k)) = r.aten[static_cast<std::size_t>(naten * (f - 1) + k - 1)];
  }
  load_flag(step, 1);
  return record_change(journal_stored(jr.id, jr.number + 1, step, step_file_values(step)));
}

void restart_check() {
  if (jr.unwritten != 0) restart_unwritten(jr.unwritten);
}

void mark_open(int step) {
  if (step_flag(step) != -1) errex("step " + std::to_string(step) + " is not handed out: it cannot be reopened");
  load_flag(step, 0);
  record_or_end(journal_reopened(jr.id, jr.number + 1, step));
}

double stored_dipole(int step, int k) {
  check_step(step);
  return s8(dipol_at(step, k));
}
double stored_gradient(int step, int k) {
  check_step(step);
  return s8(grad_at(step, k));
}
double stored_polar(int step, int f, int k) { return stored_tensor(ints.locpolar, npol, step, f, k); }
double stored_gtenlao(int step, int f, int k) { return stored_tensor(ints.locgtenlao, ngten, step, f, k); }
double stored_gtenao(int step, int f, int k) { return stored_tensor(ints.locgtenao, ngten, step, f, k); }
double stored_aten(int step, int f, int k) { return stored_tensor(ints.locaten, naten, step, f, k); }

void wrestart() { rewrite(); }

void restart_end() {
  if (jr.fd < 0) return;
  const bool changed = jr.changes > 0;
  journal_close();
  restart_written w;
  if (changed && !rewrite_file(w)) {
    // The run still ends as it would; restart and its journal keep every
    // change, and the exit status is 1 with the file named.
    const int err = errno;
    jr.failed = true;
    lput(unit(41), {"wrestart| cannot write the restart file " + chars.restartfile + ": " + std::strerror(err) +
                        "; " + jr.name + " keeps every change"});
    file_unwritten(chars.restartfile, err);
    return;
  }
  remove_journal_file();
}

namespace {

// The journal that is not applied kept whole under a free name of `kind`
// (keep_journal) and said in `text`, ended with where it went; when it
// cannot be kept the master ends (errex `why`), the files as they were
// (`left` says which).
void keep_unapplied(const std::string& text, const std::string& kind, const std::string& left,
                    const std::string& why) {
  const std::string kept = keep_journal(chars.restartfile, kind);
  if (kept.empty()) {
    const int err = errno;
    say(text);
    say("it cannot be kept as " + restart_journal_kept_name(chars.restartfile, kind) + ": " + std::strerror(err) +
        " (" + left + ")");
    errex(why);
  }
  say(text + "; kept as " + kept);
}

void end_of_process() {
  // A pool found damaged ends the process here (errex), restart and its
  // journal left as they are; every reader applies the journal.
  if (jr.failed || jr.fd < 0) return;
  int loc = 0;
  memmgr(512, "check", loc, 0);
  restart_end();
}

}  // namespace

void restart_end_at_exit() {
  static bool registered = false;
  if (!registered) std::atexit(end_of_process);
  registered = true;
}

void rrestart(int& nfinished) {
  nfinished = 0;
  std::error_code ec;
  if (!std::filesystem::exists(chars.restartfile, ec)) {
    // A journal beside no restart (restart moved away, or a user's file of
    // that name) is never applied, and the journal this run begins would
    // replace it: it is kept first.  A name that is no regular file holds
    // no journal (journal_begin keeps none there).
    const std::string journal = restart_journal_name(chars.restartfile);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      keep_unapplied(journal_without_restart(chars.restartfile), "unused",
                     "it is left as it is", "restart journal beside no restart file cannot be kept");
      remove_journal_file();
    }
    return;
  }
  image_rec im;
  restart_head h;
  std::string fault;
  journal_note journal;
  const int st = read_restart_all(chars.restartfile, nsets(), raman_mode(), roa_run(), h, im.gradients, im.dipols,
                                  im.pols, im.gtenlao, im.gtenao, im.aten, im.istepfl, im.nvmach, fault, &journal);
  if (st == restart_head_bad) unreadable("cannot be read", fault);
  const std::string changed = "****** <control> file has been changed:";
  if (h.version < 170)
    incompatible({{"****** incompatible versions "},
                  {"****** version on restart file :", h.version},
                  {"****** current program version :", restart_version}});
  if (h.calcno != ints.calcno)
    incompatible({{changed}, {"****** calculation type on restart file :", h.calcno}, {"****** current program mode :", ints.calcno}});
  if (h.progno != ints.progno)
    incompatible({{changed}, {"****** program no. on restart file :", h.progno}, {"****** current program mode :", ints.progno}});
  if (h.inputpol != ints.ipol)
    incompatible({{changed},
                  {"****** ipol on restart file :", h.inputpol},
                  {"****** current program ipol from qvk_control:", ints.ipol}});
  if (h.nd != ints.nder)
    incompatible({{changed},
                  {"****** restart file is using ", h.nd, " point formula"},
                  {"****** current program is using ", ints.nder, " point formula"}});
  if (std::abs(h.cstep - rname.cstep) > 1.0e-6)
    incompatible({{"****** cstep has been changed:"},
                  {"****** cstep on restart file     :", h.cstep},
                  {"****** current program cstepmode :", rname.cstep}});
  if (h.nvar != ints.ngrad)
    incompatible({{"****** structure has been changed:"},
                  {"****** coordinates on restart file :", h.nvar},
                  {"****** current program coordinates :", ints.ngrad}});
  const int nmodes = job.modes.nmrun == 1 ? job.modes.nmodes : 0;
  if (h.nummodes != nmodes)
    incompatible({{changed},
                  {"****** normal modes on restart file :", h.nummodes},
                  {"****** current program nummodes from qvk_control:", nmodes}});
  if (nsets() > 0) check_restart_frequencies(nmodes > 0 ? nmodes : ints.ngrad / 3);
  if (st == restart_body_bad) unreadable("is incomplete or damaged", fault);

  if (journal.state == journal_unusable && journal.error != EISDIR && journal.error != EINVAL) {
    // A journal that cannot be read may hold results that restart lacks:
    // nothing may replace it (a directory or a named pipe under the name
    // holds none, and restart is then rewritten whole at every change).
    say(journal.text);
    say("it may hold results that restart lacks: make it readable (it is left as it is) and start qvkdc again");
    errex("restart journal " + journal.file + " cannot be read: " + std::strerror(journal.error));
  }
  if (journal.state == journal_unreadable) {
    say(journal.text);
    say("move it away (it is left as it is) and start qvkdc again");
    errex("unknown restart journal");
  }
  // Damage is no cut end, and a journal of another version of restart may
  // hold results that restart lacks (a restart copied over it, a backup
  // put back): the journal is kept whole under a name of its own before
  // the fold or the removal below.  Only a journal of another version
  // whose every result stands in restart with the same values (a master
  // killed between the rename of its rewritten restart and the start of
  // the new journal) holds nothing worth keeping.
  const bool damaged = journal.state == journal_applied && journal.damaged > 0;
  const bool unused = journal.state == journal_stale && !journal.stands;
  if (damaged || unused) {
    keep_unapplied(journal.text, damaged ? "damaged" : "unused", "restart and its journal are left as they are",
                   damaged ? "damaged restart journal" : "restart journal of another restart file cannot be kept");
  } else if (journal.state == journal_stale) {
    say(journal.text + "; every result in it stands in " + chars.restartfile + ", and it is removed");
  } else if (journal.state != journal_none) {
    say(journal.text);
  }

  from_image(im);
  for (int s = 1; s <= ints.nsteps; ++s) {
    if (step_flag(s) == -1) load_flag(s, 0);
    if (step_flag(s) == 1) ++nfinished;
  }
  lput(std::cout, {"% done yet", ints.nsteps > 0 ? 100.0 * nfinished / ints.nsteps : 0.0});
  // A journal an earlier master left: restart rewritten with its changes,
  // the journal begun anew; one without changes, or of another restart
  // file (kept above where it may hold results), goes.
  if (journal.state == journal_applied && journal.records > 0) {
    rewrite();
  } else if (journal.state != journal_none) {
    remove_journal_file();
  }
}

}  // namespace qvk::dc
