// The Cartesian property derivatives of the full analysis (central
// differences only), made once after the Hessian and read by every
// representation of the loop: the dipole derivatives (completed from the
// symmetry-unique atoms and symmetrised), per laser frequency the
// polarizability derivatives (the same) and, for optical activity, the
// derivatives of G' (LAO), G' (AO) and A as the differences give them.
// On request the matrices are printed and the atomic polar tensor charges
// follow.
#include <cmath>
#include <string>
#include <string_view>

#include "analysis/qvk_cioslowski.h"
#include "analysis/qvk_dipol.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_polar.h"
#include "analysis/qvk_vroa.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_irred_dist.h"

namespace qvk {

namespace {

// Before a printed slice of the per-frequency branches: two empty lines, the
// heading with the laser wavelength (or "infinity" for a static field), an
// empty line.
void laser_slice_heading(std::ostream& os, std::string_view text, double omega) {
  lput(os);
  lput(os);
  if (std::abs(omega) <= 1.0e-6)
    fput(os, "(a)", {std::string(text) + " infinity"});
  else
    fput(os, "(a,f16.5)", {text, (1.0 / omega) * hartree_nm});
  lput(os);
}

// Slice f (ncomp x ncart) of a frequency-sliced derivative array.
void print_slice(std::ostream& os, const dmatrix& a, int f, std::string_view title) {
  printdmat(a.col(1, f), a.extent(1), a.extent(2), a.extent(1), &os, title);
}

}  // namespace

void property_derivatives(qvk_run& r) {
  std::ostream& os = *r.report;
  const int nstep = r.nd();
  const int nf = r.ndynfreq;
  const bool per_frequency = !r.ctrl.dynfreq.empty();

  // Dipole derivatives.
  if (r.ctrl.maxsym)
    create_red_dip(r.dipols, r.dist_index, r.dsymm_index, r.nirred, r.irred_atom_index, nstep, r.char_table);
  create_dipol_dxyz(r.dipol_dxyz, r.dipols, r.distortion);
  expand_dipol(r.dipol_dxyz, r.representation, r.symm_index, r.char_table);
  symm_dipol(r.dipol_dxyz, r.representation, r.char_table);
  if (r.ctrl.print_dip) printdmat(r.dipol_dxyz, &os, "gradient of dipole moments");

  // Polarizability derivatives, one slice per laser frequency.
  if (r.raman_on || r.vroa_on) {
    r.polar_dxyz.resize(6, r.ncart, nf);
    for (int f = 1; f <= nf; ++f) {
      if (r.ctrl.maxsym)
        create_red_pol(r.pols, r.dist_index, r.dsymm_index, r.nirred, r.irred_atom_index, nstep, r.char_table, f);
      create_polar_dxyz(r.polar_dxyz, r.pols, r.distortion, f);
      expand_polar(r.polar_dxyz, r.representation, r.symm_index, r.char_table, f);
      symm_polar(r.polar_dxyz, r.representation, r.char_table, f);
      if (r.ctrl.print_pol) {
        if (per_frequency)
          laser_slice_heading(os, " Dynamic polarizability derivatives for laser wavelength: ",
                              r.ctrl.dynfreq[static_cast<std::size_t>(f - 1)]);
        // Printed as the eight components of the restart data; the mean
        // and the anisotropy (rows 7 and 8) have no derivative here.
        dmatrix slice(8, r.ncart);
        for (int k = 1; k <= r.ncart; ++k)
          for (int c = 1; c <= 6; ++c) slice(c, k) = r.polar_dxyz(c, k, f);
        printdmat(slice, &os, "gradient of polarizability tensor");
      }
    }
  }

  // Optical-activity tensors: G' (LAO) for every frequency, then G' (AO),
  // then A.  They are used as the differences give them (a C1 analysis
  // computes every displaced structure); A is never rebuilt.
  if (r.vroa_on) {
    struct tensor {
      dmatrix& dxyz;
      dmatrix& data;
      int ncomp;
      bool rebuild;
      const char* heading;
      const char* title;
    };
    const tensor tensors[] = {
        {r.gtenlao_dxyz, r.gtenlao, 9, true, " Freq.-dependent G/LAO tensor derivatives for laser wavelength: ",
         "gradient of G/LAO tensor"},
        {r.gtenao_dxyz, r.gtenao, 9, true, " Freq.-dependent G/AO tensor derivatives for laser wavelength: ",
         "gradient of G/AO tensor"},
        {r.aten_dxyz, r.aten, 27, false, " Freq.-dependent A tensor derivatives for laser wavelength: ",
         "gradient of A tensor"},
    };
    for (const tensor& t : tensors) {
      t.dxyz.resize(t.ncomp, r.ncart, nf);
      for (int f = 1; f <= nf; ++f) {
        if (t.rebuild && r.ctrl.maxsym)
          create_red_gten(t.data, r.dist_index, r.dsymm_index, r.nirred, r.irred_atom_index, nstep, r.char_table, f);
        create_aten_dxyz(t.dxyz, t.data, r.distortion, f);
        if (r.ctrl.print_gaten) {
          if (per_frequency) laser_slice_heading(os, t.heading, r.ctrl.dynfreq[static_cast<std::size_t>(f - 1)]);
          print_slice(os, t.dxyz, f, t.title);
        }
      }
    }
  }

  // Atomic polar tensor charges.
  if (r.ctrl.print_cioslowski) {
    std::vector<double> charges;
    create_cioslowski(r.dipol_dxyz, charges);
    print_cioslowski(os, charges);
  }
}

}  // namespace qvk
