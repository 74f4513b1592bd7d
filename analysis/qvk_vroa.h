// qvk_vroa: derivatives of the optical-activity tensors G' (9 components, two
// variants) and A (27 components) and their Raman optical activity report.
//   full analysis:      per tensor and laser frequency create_aten_dxyz; per
//                       irreducible representation create_aten_dq
//   intensities only:   per tensor and laser frequency create_aten_dq_intonly
//   then, per representation: create_polar9_dq, scale_aten_dq on each tensor,
//   calcvroa -> vibro1_mod (qvk_daltonroutines), which prints the tables.
// The builders never interpret components: the count comes from the first
// extent of the arrays, so one call serves G' and A alike; no unit factor.
// Every frequency-sliced array carries the laser frequency as its last index
// and the operations work on slice f (default 1), leaving the others alone.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

// pols(ncomp, n, nd, nf) [a.u.]: pols(c, k, s, f) component c at step s of
// coordinate k.  Slice f of the caller's polar_dxyz(ncomp, n, nf)
// [a.u./bohr] is zeroed and filled with the central differences (step
// distortion(k) [bohr]).  nd other than 2, 4, 6 is fatal.
void create_aten_dxyz(dmatrix& polar_dxyz, const dmatrix& pols, const dmatrix& distortion, int f = 1);

// Slice f of the caller's polar_dq(ncomp, nm, nf) [a.u./(bohr amu^1/2)] =
// sum_k polar_dxyz(c, k, f) norm_modes(k, m) / sqrt(mass of the atom of k);
// norm_modes(n, nm): the mass-weighted modes of one representation.
void create_aten_dq(const dmatrix& polar_dxyz, const dmatrix& norm_modes, const molecule_t& molecule,
                    dmatrix& polar_dq, int f = 1);

// Intensities-only mode: polar(ncomp, >= nm, nd, nf) the tensors of the
// structures displaced along each mode by `step` [bohr]; normmodes(3N, 3N)
// the mass-weighted modes, one per row.  Slice f of the caller's
// polar_dqi(ncomp, nm, nf) gets the central differences (numderiv 1, 2, 3;
// anything else is fatal) divided by the square root of each mode's
// reduced mass 1 / sum_k normmodes(m, k)^2 / mass(k).
void create_aten_dq_intonly(dmatrix& polar_dqi, const dmatrix& polar, int nm, const dmatrix& normmodes,
                            double step, int numderiv, int natoms, const molecule_t& molecule, int f = 1);

// "cartesian tensor derivatives", then (3D18.10) lines, ncomp values per coordinate.
void print_aten_dxyz(const dmatrix& polar_dxyz, std::string_view name, int f = 1);

// Not used by the analysis (G' is an axial tensor; these turn it as a polar
// one).  expand_gten rebuilds the columns of every atom B of slice f of
// gten_dxyz(9, n, nf) from its unique atom's: (M_s G M_s^T per column)
// R_s, s = symm_index(B).  symm_gten replaces slice f by the mean of
// those images over the operations, reporting ("average error = ") an
// operation that moves it by more than 0.001 on average.
void expand_gten(dmatrix& gten_dxyz, const representation_rec& representation, const imatrix& symm_index,
                 const char_table_rec& char_table, int f = 1);
void symm_gten(dmatrix& gten_dxyz, const representation_rec& representation, const char_table_rec& char_table, int f = 1);

// ---- along the modes, in atomic units ---------------------------------------------------
// polar9_dq(9, n, nf) [a.u.] from the packed polarizability derivatives
// polar_dq(6, n, nf) [Angstrom^2/amu^1/2]: components (1,2,3,2,4,5,3,5,6) of
// each mode as the full tensor row by row, times 0.08364070557633543.
// polar9_dq is (re)allocated here.
void create_polar9_dq(const dmatrix& polar_dq, dmatrix& polar9_dq);

// Slice f of a G' or A derivative array x_dq(ncomp, n, nf) to atomic units:
// divided by 42.69529809043858, or in the static variant (no laser
// frequency list) multiplied by 0.023421782836174777.  Call once per slice.
void scale_aten_dq(dmatrix& x_dq, bool static_variant, int f = 1);

// The arrangement of calcvroa: freq(nm2) [hartree] from freqs [cm^-1];
// roaafq, roagnq, roaglq (3, 3, nf, nm) from polar9_dq, gtenao_dq,
// gtenlao_dq (9, nm, nf); roaaq (9, 3, nf, nm), element (i + 3 (j-1), k, f, m)
// = A(i, j, k), from aten_dq (27, nm, nf) in the order the quantum-chemistry
// programs deliver it.
struct roa_tensors {
  std::vector<double> freq;
  dmatrix roaafq, roagnq, roaglq, roaaq;
};
roa_tensors arrange_roa_tensors(std::span<const double> freqs, const dmatrix& polar9_dq, const dmatrix& gtenao_dq,
                                const dmatrix& gtenlao_dq, const dmatrix& aten_dq, int nm, int nm2, int nf);

// The component c (1..27) of an A derivative that holds A(i, j, k).
int aten_component(int i, int j, int k);

// ROA evaluation of one irreducible representation: arranges the derivatives
// (arrange_roa_tensors) and prints the tables of every laser frequency
// (vibro1_mod).  freqs: wavenumbers [cm^-1] of the nm2 modes; derivative
// arrays in atomic units, (9 or 27, >= nm, >= nf); frval: the nf laser
// frequencies [hartree] ({0.0} in the static case); nf2 is not used.
// atensor_0: $Atensor_0; progno 1 gives the length/velocity headings;
// temp [K]: $temp, the temperature of the Boltzmann factors.  An A array
// without 27 components ends the program (" MIRACLE !!!").
void calcvroa(std::span<const double> freqs, const dmatrix& polar9_dq, const dmatrix& gtenao_dq,
              const dmatrix& gtenlao_dq, const dmatrix& aten_dq, int nm, int nm2, int nf, int nf2,
              std::span<const double> frval, std::ostream& unit, bool atensor_0, int progno, double temp);

}  // namespace qvk
