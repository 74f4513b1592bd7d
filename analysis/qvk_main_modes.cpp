// The normal-mode analysis, one irreducible representation at a time, and
// the assembly of the run's spectrum.  Per representation: an orthonormal
// basis of the range of its projection operator spans its symmetry-adapted
// coordinates; the mass-weighted Hessian block in that basis is
// diagonalised, the type of each mode is printed, translations and rotations
// are split off the basis and the reduced block is diagonalised again; the
// Cartesian dipole and polarizability derivatives, carried onto its modes,
// give the IR intensities and the Raman data of every laser frequency, and
// on request the optical-activity tables are printed; its modes are
// appended to global_spectrum.  The Hessian is never diagonalised as a
// whole.  In the intensities-only mode one pass under the label "  a  "
// takes the modes of qvk_control instead, with derivatives from the
// structures displaced along them.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/qvk_dipol.h"
#include "analysis/qvk_hessian.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_norm_modes.h"
#include "analysis/qvk_polar.h"
#include "analysis/qvk_spectrum.h"
#include "analysis/qvk_vroa.h"
#include "foundation/qvk_basis.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_lapack.h"
#include "symmetry/qvk_projection.h"

namespace qvk {

namespace {

// Diagonalises the exactly symmetric block hessian_p in place (eigenvectors
// in its columns, eigenvalues ascending into hessian_q).  False when the
// eigensolver fails.
bool diagonalise_block(dmatrix& hessian_p, std::vector<double>& hessian_q) {
  const int n = hessian_p.extent(1);
  hessian_q.assign(static_cast<std::size_t>(n), 0.0);
  return lapack::dsyevd('V', 'L', n, hessian_p.data(), n, hessian_q.data()) == 0;
}

// Entry v of the spectrum gets column v of norm_modes, the representation's
// label and degeneracy, and its number v within the representation.
void set_modes(spectrum_t& spectrum, const dmatrix& norm_modes, const std::string& label, int degen) {
  const int ncart = norm_modes.extent(1);
  for (int v = 1; v <= static_cast<int>(spectrum.size()); ++v) {
    auto& e = spectrum[static_cast<std::size_t>(v - 1)];
    e.norm_mode.assign(norm_modes.col(v), norm_modes.col(v) + ncart);
    e.irrep = label;
    e.degen = degen;
    e.irrep_no = v;
  }
}

// 1 / sum_k norm_mode(k)^2 / m(atom of k) [amu]; 0 for a zero vector.
double reduced_mass(const std::vector<double>& mode, const molecule_t& molecule) {
  double s = 0.0;
  for (std::size_t k = 0; k < mode.size(); ++k) s += mode[k] * mode[k] / molecule[k / 3].mass;
  return s > 0.0 ? 1.0 / s : 0.0;
}

// Appends the first m entries of `spectrum` behind the filled part of
// global_spectrum; more modes than it holds is fatal, in the report too.
void append_modes(qvk_run& r, spectrum_t& spectrum, int m) {
  if (r.nfilled + m > static_cast<int>(r.global_spectrum.size()))
    serror("qvk", 2,
           "Wrong number of normal modes.##The representations deliver more than the " +
               std::to_string(r.global_spectrum.size()) + " vibrations expected.",
           r.report);
  append_spectrum(r.global_spectrum, r.nfilled, spectrum, m);
}

// The Raman records every entry carries: one per laser frequency when Raman
// or optical-activity data are asked for, else one.
std::size_t raman_records(const qvk_run& r) {
  return r.raman_on || r.vroa_on ? static_cast<std::size_t>(r.ndynfreq) : 1;
}

// The Raman data of every laser frequency from the polarizability
// derivatives along the modes (polar_dq slice k for frequency k); without a
// list of frequencies the one static slice, at 514.5 nm.
void raman_intensities(const qvk_run& r, const dmatrix& polar_dq, spectrum_t& spectrum) {
  if (r.ctrl.dynfreq.empty()) {
    calc_raman_intensities(polar_dq, spectrum, r.ctrl.temp, r.ctrl.theta, 1, std::nullopt, 1);
    return;
  }
  for (int k = 1; k <= static_cast<int>(r.ctrl.dynfreq.size()); ++k)
    calc_raman_intensities(polar_dq, spectrum, r.ctrl.temp, r.ctrl.theta, k,
                           r.ctrl.dynfreq[static_cast<std::size_t>(k - 1)], k);
}

// Raman optical activity of one representation's n modes: the derivatives
// of the polarizability (polar_dq, one slice per laser frequency), of both
// G' and of A along the modes in atomic units, the banner and the tables
// of every laser frequency.  Full analysis: norm_modes (ncart x n, one mode
// per column) carries the Cartesian derivatives onto the modes;
// intensities-only mode: normmodes (one mode per row) and the displaced
// structures' data give them directly.  Nothing is stored.
void optical_activity(const qvk_run& r, const dmatrix& polar_dq, const spectrum_t& spectrum,
                      const dmatrix* norm_modes, const dmatrix* normmodes) {
  std::ostream& os = *r.report;
  const int n = static_cast<int>(spectrum.size());
  const bool static_variant = r.ctrl.dynfreq.empty();
  const int nf = static_variant ? 1 : static_cast<int>(r.ctrl.dynfreq.size());
  const int natoms = static_cast<int>(r.molecule.size());

  dmatrix polar9_dq;
  create_polar9_dq(polar_dq, polar9_dq);
  dmatrix gtenlao_dq(9, n, nf), gtenao_dq(9, n, nf), aten_dq(27, n, nf);
  for (int k = 1; k <= nf; ++k) {
    if (norm_modes) {
      create_aten_dq(r.gtenlao_dxyz, *norm_modes, r.molecule, gtenlao_dq, k);
      create_aten_dq(r.gtenao_dxyz, *norm_modes, r.molecule, gtenao_dq, k);
      create_aten_dq(r.aten_dxyz, *norm_modes, r.molecule, aten_dq, k);
    } else {
      create_aten_dq_intonly(gtenlao_dq, r.gtenlao, r.ctrl.nummodes, *normmodes, r.ctrl.cstep, r.ctrl.numderiv,
                             natoms, r.molecule, k);
      create_aten_dq_intonly(gtenao_dq, r.gtenao, r.ctrl.nummodes, *normmodes, r.ctrl.cstep, r.ctrl.numderiv,
                             natoms, r.molecule, k);
      create_aten_dq_intonly(aten_dq, r.aten, r.ctrl.nummodes, *normmodes, r.ctrl.cstep, r.ctrl.numderiv, natoms,
                             r.molecule, k);
    }
    scale_aten_dq(gtenlao_dq, static_variant, k);
    scale_aten_dq(gtenao_dq, static_variant, k);
    scale_aten_dq(aten_dq, static_variant, k);
  }

  fput(os, "(a)", {" "});
  fput(os, "(a)", {" Entering routines based on the DALTON program system (ABACUS) for VROA calcs:"});
  fput(os, "(a)", {" (the Raman optical activity invariants and tables follow the definitions of"});
  fput(os, "(a)", {"  the ROA code of the DALTON program; cite it with this work)"});
  fput(os, "(a)", {" "});

  std::vector<double> freqs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) freqs[static_cast<std::size_t>(i)] = spectrum[static_cast<std::size_t>(i)].wavenumber;
  static const std::vector<double> static_laser{0.0};  // [hartree]
  const std::vector<double>& laser = static_variant ? static_laser : r.ctrl.dynfreq;
  calcvroa(freqs, polar9_dq, gtenao_dq, gtenlao_dq, aten_dq, n, n, nf, nf, laser, os, r.ctrl.Atensor_0,
           r.ctrl.progno, r.ctrl.temp);
}

// One representation of the full analysis.
void analyse_irrep(qvk_run& r, int i) {
  std::ostream& os = *r.report;
  const int ncart = r.ncart;
  const std::string label = r.char_table.mulliken(i);
  const int degen = r.char_table.g(i);

  const double count = static_cast<double>(r.irreps(i)) * r.char_table.l(1, i);
  int nmode_irrep = static_cast<int>(count);
  if (nmode_irrep <= 0) return;
  if (nmode_irrep > ncart)
    serror("qvk", 2, "The representation " + label + " has more coordinates##than the molecule.", &os);

  // The symmetry-adapted coordinates: an orthonormal basis of the range of
  // the representation's projector.
  basis_rec c2p;
  if (!create_proj_basis(r.proj_op, i, nmode_irrep, c2p))
    serror("qvk", 2, "Could not calculate eigenvectors##of the projection operators.", &os);

  // The Hessian block in that basis, exactly symmetric; a copy stays for
  // the second pass.
  dmatrix hessian_p;
  basis_congruence(r.hessian_m, c2p, hessian_p);
  balance_hessian(hessian_p);
  const dmatrix block = hessian_p;

  // The second pass needs only the block and the translations and
  // rotations split off the basis, which are those of the molecule as the
  // type identification of the first pass centres it (transrot_modes
  // centres a copy once more).  Formed first from a copy centred the same
  // way, the second diagonalisation runs on a thread of its own beside the
  // first pass and its report, where the BLAS runs single-threaded for
  // blocks of this order (else, and for a molecule without mass, which the
  // identification stops, the passes run one after the other).
  transrot_split_rec split;
  auto make_split = [&](const molecule_t& centred) {
    dmatrix t, s;
    transrot_modes(centred, t);
    basis_project(c2p, t, s);
    split_transrot(s, "all", split);
  };
  double mass = 0.0;  // [amu]
  for (const auto& a : r.molecule) mass += a.mass;
  struct second_pass {
    dmatrix hessian;             // the reduced block; its eigenvectors after the pass
    std::vector<double> values;  // its eigenvalues
    bool ok = false;
    std::exception_ptr failure;  // what the thread threw
  } second;
  auto run_second = [&] {
    try {
      split_congruence(split, block, second.hessian);
      balance_hessian(second.hessian);
      second.ok = diagonalise_block(second.hessian, second.values);
    } catch (...) {
      second.failure = std::current_exception();
    }
  };
  const bool split_first = mass > 1e-10 && lapack::single_threaded(nmode_irrep);
  std::jthread second_thread;  // joined on every way out of this function
  if (split_first) {
    molecule_t centred = r.molecule;
    move_to_center_of_mass(centred);
    make_split(centred);
    if (nmode_irrep - split.nremove > 0) second_thread = std::jthread(run_second);
  }
  const bool ahead = second_thread.joinable();

  std::vector<double> hessian_q;
  dmatrix norm_modes;
  if (!diagonalise_block(hessian_p, hessian_q)) {
    if (ahead) second_thread.join();
    serror("qvk", 2, "Could not calculate eigenvectors##of the hessian.", &os);
  }
  basis_apply(c2p, hessian_p, norm_modes);
  {
    spectrum_t spectrum(static_cast<std::size_t>(nmode_irrep));
    calc_frequencies(hessian_q, spectrum, r.ctrl.freqscale);
    set_modes(spectrum, norm_modes, label, degen);
    get_translation_and_rotation(spectrum, r.molecule, -1, &os, r.linear());
    destroy_spectrum(spectrum);
  }
  lput(os);
  fput(os, "(a)", {" Translational and rotational modes are now projected off!"});
  fput(os, "(a)", {" Frequencies may slightly change but the resulting data are more accurate!"});

  // The translations and rotations inside the basis split off; the rest of
  // the block diagonalised again.
  if (ahead) {
    second_thread.join();
  } else {
    if (!split_first) make_split(r.molecule);
    if (nmode_irrep - split.nremove > 0) run_second();
  }
  if (second.failure) std::rethrow_exception(second.failure);
  nmode_irrep -= split.nremove;
  if (nmode_irrep == 0) return;
  if (!second.ok) serror("qvk", 2, "Could not calculate eigenvectors##of the symmetry adapted hessian.", &os);
  hessian_p = std::move(second.hessian);
  hessian_q = std::move(second.values);
  {
    dmatrix e;
    split_apply(split, hessian_p, e);
    basis_apply(c2p, e, norm_modes);
  }
  spectrum_t spectrum(static_cast<std::size_t>(nmode_irrep));
  calc_frequencies(hessian_q, spectrum, r.ctrl.freqscale);

  // Test runs of one-sided differences end each representation here.
  if (r.ctrl.dtype != "centr") return;

  // IR and Raman intensities along the modes.
  for (auto& e : spectrum) e.raman.assign(raman_records(r), raman_rec{});
  {
    dmatrix dipol_dq;
    create_dipol_dq(r.dipol_dxyz, norm_modes, r.molecule, dipol_dq);
    calc_ir_intensities(dipol_dq, spectrum);
  }
  dmatrix polar_dq;
  if (r.raman_on || r.vroa_on) {
    polar_dq.resize(6, nmode_irrep, r.ndynfreq);
    for (int k = 1; k <= r.ndynfreq; ++k) create_polar_dq(r.polar_dxyz, norm_modes, r.molecule, polar_dq, k);
    raman_intensities(r, polar_dq, spectrum);
  }
  if (r.vroa_on) optical_activity(r, polar_dq, spectrum, &norm_modes, nullptr);

  set_modes(spectrum, norm_modes, label, degen);
  for (auto& e : spectrum) {
    e.red_mass = reduced_mass(e.norm_mode, r.molecule);
    e.force_const = 0.0;
  }
  append_modes(r, spectrum, nmode_irrep);
}

// The one pass of the intensities-only mode: the modes of qvk_control,
// mass-weighted and normalised, with their given wavenumbers.
void intensities_only_pass(qvk_run& r) {
  const int ncart = r.ncart;
  const int nmodes = r.restart_ctrl.nummodes;
  const int natoms = static_cast<int>(r.molecule.size());
  spectrum_t spectrum(static_cast<std::size_t>(nmodes));

  // IR intensities from the dipoles of the structures displaced along
  // each mode.
  dmatrix dipol_dq(3, r.ctrl.nummodes);
  dmatrix normmodes(ncart, ncart);
  for (int j = 1; j <= ncart; ++j)
    for (int i = 1; i <= ncart; ++i) normmodes(i, j) = r.ctrl.nmodein(i, j);
  nmod_c2m(normmodes, natoms, r.molecule, r.ctrl.nummodes);
  create_dipol_dq_intonly(dipol_dq, r.dipols, r.ctrl.nummodes, normmodes, r.ctrl.cstep, r.ctrl.numderiv, natoms,
                          r.molecule);
  for (int v = 1; v <= nmodes; ++v) spectrum[static_cast<std::size_t>(v - 1)].wavenumber = r.ctrl.freqin[v - 1];
  std::vector<double>().swap(r.ctrl.freqin);
  std::vector<int>().swap(r.ctrl.selectmode);
  calc_ir_intensities(dipol_dq, spectrum);

  // Raman data from their polarizabilities, per laser frequency.
  for (auto& e : spectrum) e.raman.assign(raman_records(r), raman_rec{});
  dmatrix polar_dq;
  if (r.raman_on || r.vroa_on) {
    polar_dq.resize(6, nmodes, r.ndynfreq);
    for (int k = 1; k <= r.ndynfreq; ++k)
      create_polar_dq_intonly(polar_dq, r.pols, r.ctrl.nummodes, normmodes, r.ctrl.cstep, r.ctrl.numderiv, natoms,
                              r.molecule, k);
    raman_intensities(r, polar_dq, spectrum);
  }
  if (r.vroa_on) optical_activity(r, polar_dq, spectrum, nullptr, &normmodes);

  r.ctrl.nmodein = normmodes;
  for (int v = 1; v <= nmodes; ++v) {
    auto& e = spectrum[static_cast<std::size_t>(v - 1)];
    e.norm_mode.resize(static_cast<std::size_t>(ncart));
    for (int k = 1; k <= ncart; ++k) e.norm_mode[static_cast<std::size_t>(k - 1)] = r.ctrl.nmodein(v, k);
    e.irrep = r.char_table.mulliken(1);
    e.degen = r.char_table.g(1);
    e.irrep_no = v;
    e.red_mass = reduced_mass(e.norm_mode, r.molecule);
    e.force_const = 0.0;
  }
  append_modes(r, spectrum, nmodes);
}

}  // namespace

void mode_analysis(qvk_run& r) {
  const bool intonly = r.intensities_only();
  if (intonly) {
    // No symmetry: one representation holding every given mode.
    destroy_char_table(r.char_table);
    r.char_table.nirrep = 1;
    r.char_table.mulliken.resize(1);
    r.char_table.mulliken(1) = "  a  ";
    r.char_table.g.resize(1);
    r.char_table.g(1) = 1;
    r.global_spectrum.assign(static_cast<std::size_t>(r.restart_ctrl.nummodes), spectrum_rec{});
    for (auto& e : r.global_spectrum) e.degen = 1;
  } else {
    r.global_spectrum.assign(static_cast<std::size_t>(std::max(r.ncart - r.ntrarot, 0)), spectrum_rec{});
  }
  if (r.raman_on || r.vroa_on)
    for (auto& e : r.global_spectrum) e.raman.assign(static_cast<std::size_t>(r.ndynfreq), raman_rec{});
  r.nfilled = 0;

  const int nirrep = r.char_table.nirrep;
  for (int i = 1; i <= nirrep; ++i) {
    if (intonly)
      intensities_only_pass(r);
    else
      analyse_irrep(r, i);
  }
  destroy_proj_op(r.proj_op);  // no later stage reads it

  if (intonly) return;

  // Entries no representation filled.
  for (std::size_t v = static_cast<std::size_t>(r.nfilled); v < r.global_spectrum.size(); ++v) {
    auto& e = r.global_spectrum[v];
    e.norm_mode.assign(static_cast<std::size_t>(r.ncart), 0.0);
    e.wavenumber = 0.0;
    e.irrep = "ERR  ";
    e.degen = 0;
    e.irrep_no = 0;
    if (r.raman_on || r.vroa_on) e.raman.assign(static_cast<std::size_t>(r.ndynfreq), raman_rec{});
    e.red_mass = 0.0;
  }

  if (r.ctrl.dtype != "centr") {
    r.report->flush();
    std::cerr << "No intensities are computed in this testrun";
    qvk_stop(0);
  }
}

}  // namespace qvk
