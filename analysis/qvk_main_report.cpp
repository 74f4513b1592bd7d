// The report of a run and its end: the spectrum sorted and numbered per
// representation, the general molecular quantities with the zero-point
// energy, the wavenumbers and the normal modes, the warning of an
// unsymmetric Hessian, the release of the run's arrays and the framed line
// with the elapsed time that closes qvk.out.
#include <iostream>
#include <string>

#include "analysis/qvk_main.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_spectrum.h"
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
  r.end_time = secs();
  const std::string time_text = padded(ptime(r.end_time - r.start_time), 132);  // elapsed time in words
  const int n = llen(time_text);
  const std::string frame(static_cast<std::size_t>(n + 24), '*');
  lput(os);
  os << frame << '\n';
  os << "** time used in qvk: " << time_text.substr(0, static_cast<std::size_t>(n)) << " **\n";
  os << frame << '\n';
}

}  // namespace

void report_phase(qvk_run& r) {
  std::ostream& os = *r.report;
  spectrum_t& gs = r.global_spectrum;

  sort_spectrum(gs);
  assign_irrep_number(gs, r.char_table);

  if (!r.intensities_only()) {
    r.molekel.totmass = 0.0;
    for (const auto& a : r.molecule) r.molekel.totmass += a.mass;
    r.mass_kg = r.molekel.totmass * amu2kg;
    if (r.ctrl.print_zpe) general_quantities(r);

    const std::string sym = padded(r.ctrl.symmetry, 3);
    if (sym == "th " || sym == "o  " || sym == "i  " || sym == "ih ")
      serror("qvk", -1, "Note that the symmetry numbers have not been##sufficiently checked for this point group.",
             &os);
    if (testlin(r.molecule)) r.char_table.symnum = r.char_table.pgname.find('h') != std::string::npos ? 2 : 1;

    lput(os);
    os << " Frequencies and mass-weighted normal coordinates\n";
    os << " ------------------------------------------------\n";
    preig(os, static_cast<int>(gs.size()), gs, "eigenvalues  in  cm^-1");
    if (!gs.empty()) print_norm_modes(gs, r.molecule, &os);

    if (r.unsym_hessian) unsymmetric_hessian_warning(r);
    calc_mode_properties(r.molecule, gs);
  }

  // Release what the run made; the per-step data stay to the end of the process.
  destroy_spectrum(gs);
  spectrum_t().swap(gs);
  destroy_char_table(r.char_table);
  r.representation.clear();
  r.character.clear();
  r.irreps.clear();
  r.proj_op.clear();
  r.hessian_xyz.clear();
  r.hessian_m.clear();
  destroy_molecule(r.molecule);
  destroy_irred_atoms(r.atom_index, r.symm_index, r.irred_atom_index);
  destroy_control(r.ctrl);
  r.distortion.clear();

  timing_line(r);
  os.flush();
  unregister_report(r.report);
  r.report_file.close();
}

}  // namespace qvk
