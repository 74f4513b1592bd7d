// The report of a run and its end: the spectrum sorted and numbered per
// representation; the IR table and the Raman tables of every laser
// frequency, once more summed over degenerate modes; the general molecular
// quantities with the zero-point energy, the ideal-gas thermochemistry, the
// wavenumbers and the normal modes, the warning of an unsymmetric Hessian
// (these of the full analysis only); the viewer files and the spectrum
// plots; the release of the run's arrays and the framed line with the
// elapsed time that closes qvk.out.
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/qvk_gaussian.h"
#include "analysis/qvk_gnuplot.h"
#include "analysis/qvk_main.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_mopac.h"
#include "analysis/qvk_spectrum.h"
#include "analysis/qvk_thermo.h"
#include "analysis/qvk_xmol.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/secs.h"
#include "symmetry/qvk_irred_atoms.h"

namespace qvk {

namespace {

void general_quantities(qvk_run& r) {
  std::ostream& os = *r.report;
  zeropoint_energy(r.global_spectrum, r.zpe);
  lput(os);
  os << " General molecular quantities\n";
  os << " ----------------------------\n";
  fput(os, "('   Zero point energy (ZPE) [kJ/mol]   :',F10.1)", {r.zpe});
  fput(os, "('   Molecular mass [amu]               :',F10.1)", {r.molekel.totmass});
  os << "   Principal momenta and eigenvectors :\n";
  lput(os);
  const auto& p = r.molekel.p_inertia;
  fput(os, "(3F15.5)", {p[0], p[1], p[2]});
  lput(os);
  const auto& ax = r.molekel.p_axes;  // ax[i][k]: component i of axis k
  for (std::size_t j = 0; j < 3; ++j) fput(os, "(3F15.5)", {ax[0][j], ax[1][j], ax[2][j]});
}

void unsymmetric_hessian_warning(const qvk_run& r) {
  std::ostream& os = *r.report;
  const std::string stars(57, '*');
  lput(os, {stars});
  os << std::string(21, ' ') << "W A R N I N G\n";
  lput(os, {stars});
  lput(os, {"Calculation is not valid due to an unsymmetric hessian."});
  lput(os, {"Decide whether the data obtained here are sufficiently"});
  lput(os, {"accurate for further use. In case of doubt, restart the"});
  lput(os, {"calculation with the new restart file. The original one"});
  if (r.dummies_present)
    lput(os, {"(" + r.ctrl.restartfile + ") is unchanged: with dummy atoms no new one is written."});
  else
    lput(os, {"was saved as " + r.restart_backup + "."});
  lput(os, {stars});
}

void timing_line(qvk_run& r) {
  std::ostream& os = *r.report;
  r.end_time = mono_secs();
  // The elapsed time in words.
  const std::string time_text = padded(ptime(static_cast<int>(r.end_time - r.start_time)), 132);
  const int n = llen(time_text);
  const std::string frame(static_cast<std::size_t>(n + 24), '*');
  lput(os);
  os << frame << '\n';
  os << "** time used in qvk: " << time_text.substr(0, static_cast<std::size_t>(n)) << " **\n";
  os << frame << '\n';
}

// The Raman tables of laser frequency k (1 without a list): relative
// values, activities and, with $print_rcs, the cross sections.
void raman_tables(const qvk_run& r, spectrum_t& spectrum, int k, bool static_laser) {
  get_relcross(spectrum, k);
  print_raman(spectrum, k, r.report);
  if (r.ctrl.print_rcs) print_rcs(spectrum, k, static_laser, r.ctrl.theta, r.report);
}

// The IR table and the Raman tables of every laser frequency, each after
// the heading that names its wavelength.
void intensity_tables(qvk_run& r) {
  std::ostream& os = *r.report;
  spectrum_t& gs = r.global_spectrum;
  get_relir(gs);
  print_ir(gs, &os);

  if (!r.raman_on && !r.vroa_on) return;
  if (r.ctrl.dynfreq.empty()) {  // static polarizabilities: no heading
    raman_tables(r, gs, 1, true);
    return;
  }
  for (int k = 1; k <= r.ndynfreq; ++k) {
    const bool static_laser =
        print_laser_heading(r.ctrl.dynfreq[static_cast<std::size_t>(k - 1)], &os, 1e-6, true);
    os << std::string(80, '=') << '\n';
    lput(os);
    raman_tables(r, gs, k, static_laser);
  }
}

// The same tables with one line per set of degenerate modes.
void summed_tables(qvk_run& r) {
  std::ostream& os = *r.report;
  const std::string hashes(152, '#');
  lput(os);
  os << hashes << '\n';
  fput(os, "(3(/),a)", {" Intensities summed over degenerate modes"});
  fput(os, "(a,2(/))", {" " + std::string(40, '-')});

  spectrum_t sum_spectrum;
  // The Raman data of optical-activity runs are summed as well: their
  // summed Raman tables read them.
  sum_degen(r.global_spectrum, sum_spectrum, r.raman_on || r.vroa_on);
  get_relir(sum_spectrum);
  print_ir(sum_spectrum, &os);

  if ((r.raman_on || r.vroa_on) && r.ctrl.dynfreq.empty()) {
    raman_tables(r, sum_spectrum, 1, true);
  } else if (r.vroa_on) {
    serror("qvk", 1, "No intensity summation over degenerate modes ##available for VROA at the moment!.", &os);
  } else if (r.raman_on) {
    for (int k = 1; k <= r.ndynfreq; ++k) {
      const bool static_laser =
          print_laser_heading(r.ctrl.dynfreq[static_cast<std::size_t>(k - 1)], &os, 1e-10, false);
      lput(os);
      raman_tables(r, sum_spectrum, k, static_laser);
    }
  }

  spectrum_t().swap(sum_spectrum);
  lput(os);
  lput(os);
  os << hashes << '\n';
  lput(os);
  lput(os);
}

// Ideal-gas thermochemistry from the wavenumbers of every entry.
void thermochemistry(qvk_run& r) {
  std::vector<double> freqs;
  freqs.reserve(r.global_spectrum.size());
  for (const auto& e : r.global_spectrum) freqs.push_back(e.wavenumber);
  get_tdvalues(r.zpe, r.ctrl.energy, freqs, r.ctrl.temp, r.ctrl.press, *r.report, r.mass_kg, r.molekel.p_inertia,
               r.char_table.symnum, r.linear(), r.ctrl.spin);
}

// The files for normal-mode viewers, in this order: the MOPAC-style file
// (mass-weighted modes), the Gaussian-style file (which turns the modes
// into Cartesian unit vectors) and the XYZ animation.  A file whose content
// cannot be made has had its error box and the run goes on; a file that
// cannot be written ends the run.
void viewer_files(qvk_run& r) {
  std::ostream& os = *r.report;
  spectrum_t& gs = r.global_spectrum;
  lput(os);
  os << " Generate fake outputs for normal mode presentation\n";
  os << " " << std::string(50, '-') << '\n';
  if ((r.raman_on || r.vroa_on) && !r.ctrl.dynfreq.empty() && r.ndynfreq >= 2)
    serror("qvk", -1, "Files for normal mode presentation contain##Raman data only for the first selected frequency.",
           &os);
  if (r.ctrl.print_mopac) print_mopac_frequencies(r.molecule, gs, r.ctrl.print_mopxmol, "mopac.out", &os);
  if (r.ctrl.print_gaussian) print_gaussian_frequencies(r.molecule, gs, "g98.out", r.raman_on, &os);
  if (r.ctrl.print_xmol) print_xmol_norm(r.molecule, gs, "xmol.XYZ.out", r.ctrl.xmolsc1, &os);
}

}  // namespace

void report_phase(qvk_run& r) {
  std::ostream& os = *r.report;
  spectrum_t& gs = r.global_spectrum;

  sort_spectrum(gs);
  // The spectrum is final: the pictures are made while the report is written.
  start_plots(r.plots, r.ctrl, gs, 1);
  assign_irrep_number(gs, r.char_table);
  intensity_tables(r);
  if (r.ctrl.sumdeg) summed_tables(r);

  if (!r.intensities_only()) {
    r.molekel.totmass = 0.0;
    for (const auto& a : r.molecule) r.molekel.totmass += a.mass;
    r.mass_kg = r.molekel.totmass * amu2kg;
    if (r.ctrl.print_zpe) general_quantities(r);

    const std::string sym = padded(r.ctrl.symmetry, 3);
    if (sym == "th " || sym == "o  " || sym == "i  " || sym == "ih ")
      serror("qvk", -1, "Note that the symmetry numbers have not been##sufficiently checked for this point group.",
             &os);
    // An isotopomer counts the rotations of its own point group.
    if (r.isotopomer_symnum > 0) r.char_table.symnum = r.isotopomer_symnum;
    const std::string& group = r.isotopomer_symnum > 0 ? r.isotopomer_group : r.char_table.pgname;
    // The linear rotor of a linear molecule (qvk_run::linear, also one a
    // little off its line) takes the number of the straight molecule in the
    // group: 2 where the group holds "h" (for a linear molecule it then holds
    // the inversion), else 1.
    if (r.linear()) r.char_table.symnum = group.find('h') != std::string::npos ? 2 : 1;
    if (r.ctrl.print_thermo) thermochemistry(r);

    lput(os);
    os << " Frequencies and mass-weighted normal coordinates\n";
    os << " ------------------------------------------------\n";
    preig(os, static_cast<int>(gs.size()), gs, "eigenvalues  in  cm^-1");
    if (!gs.empty()) print_norm_modes(gs, r.molecule, &os);

    if (r.unsym_hessian) unsymmetric_hessian_warning(r);
    calc_mode_properties(r.molecule, gs);
  }

  if (r.ctrl.print_mopac || r.ctrl.print_gaussian || r.ctrl.print_xmol) viewer_files(r);
  finish_plots(r.plots, &os);

  // Release what the run made; the per-step data stay to the end of the process.
  destroy_spectrum(gs);
  spectrum_t().swap(gs);
  destroy_char_table(r.char_table);
  destroy_representation(r.representation);
  r.character.clear();
  r.irreps.clear();
  destroy_proj_op(r.proj_op);
  r.hessian_xyz.clear();
  r.hessian_m.clear();
  destroy_molecule(r.molecule);
  destroy_irred_atoms(r.atom_index, r.symm_index, r.irred_atom_index);
  destroy_control(r.ctrl);
  r.distortion.clear();
  r.dipol_dxyz.clear();
  r.gtenlao_dxyz.clear();
  r.gtenao_dxyz.clear();
  r.aten_dxyz.clear();

  timing_line(r);
  unregister_report(r.report);
  // The report is complete: it replaces the one of an earlier run.
  if (!r.report_file.commit()) write_failed("qvk.out", errno);
}

}  // namespace qvk
