// qvk_daltonroutines: the Raman and Raman optical activity (ROA) invariants of
// one normal mode, after the definitions of Dalton's ROA code, and the
// per-frequency ROA report built from them.
//   calcvroa (qvk_vroa) -> vibro1_mod -> alfmn, betaal, crossk, boltzk, betagm,
//   betaa, gmmn, raminn, depoln, deltaz, deltax, delta0, deltab, cid
// Everything is in atomic units (frequencies in hartree) until the tables
// convert it for printing.  The invariant functions are pure; their order
// of floating-point operations is fixed, so results agree to the last bit.
#pragma once

#include <iosfwd>
#include <span>
#include <vector>

#include "foundation/qvk_array.h"

namespace qvk {

// Tensors of one mode, first index fastest (a slice of a larger array will do):
//   alfa(3, 3)  polarizability derivative, element (i, j) = alfa[(i-1) + 3 (j-1)]
//   gm(3, 3)    G' derivative, laid out the same way
//   a(3, 3, 3)  A derivative, element (k, l, j) = a[(k-1) + 3 (l-1) + 9 (j-1)];
//               j pairs with the second index of alfa
using tensor2 = std::span<const double, 9>;
using tensor3 = std::span<const double, 27>;

// beta(G')^2 = 1/2 sum_ij (3 alfa_ij G'_ij - alfa_ii G'_jj)
double betagm(tensor2 alfa, tensor2 gm);
// beta(alfa)^2 = 1/2 sum_ij (3 alfa_ij alfa_ij - alfa_ii alfa_jj)
double betaal(tensor2 alfa);
// beta(A)^2 = 1/2 w0 sum_ijkl alfa_ij eps_ikl A_klj; w0 the laser frequency [hartree]
double betaa(tensor2 alfa, tensor3 a, double w0);
// mean polarizability a, mean G' g: the trace times 0.3333333333333333
double alfmn(tensor2 alfa);
double gmmn(tensor2 gm);
// Raman intensity parameters 45 a^2 + 7 b and 45 a^2 + 4 b (b = beta(alfa)^2)
double raminn(double a, double b);
double raminl(double a, double b);
// depolarization ratios 6 b / (45 a^2 + 7 b) and 3 b / (45 a^2 + 4 b); 0 when the
// denominator is not greater than 0
double depoln(double a, double b);
double depoll(double a, double b);
// Right-minus-left differences, times 4/c (bg = beta(G')^2, ba = beta(A)^2, a and
// g the means): right angle polarized "DELTApar" (6 bg - 2 ba), depolarized
// "DELTAperp" (7 bg + 45 a g + ba), forward "DELTA0" (4 bg + 180 a g - 4 ba),
// backward "DELTA180" (24 bg + 8 ba).
double deltaz(double bg, double ba);
double deltax(double bg, double ba, double a, double g);
double delta0(double bg, double ba, double a, double g);
double deltab(double bg, double ba);
// circular intensity difference d / (2 i); 0 when i is not greater than 0
double cid(double d, double i);
// Boltzmann factor 1 - exp(-w / (k T)) of a mode of w [hartree] at temp [K]
// (1/temp is formed first; at 298.15 K it is 0.0033540164346805303)
double boltzk(double w, double temp = 298.15);
// cross-section conversion factor w0 (w0 - w)^3 / (180 w c^3); no guard: w = 0
// gives an infinity (a NaN when w0 is 0 too)
double crossk(double w0, double w);

// The per-mode results of one laser frequency (entries 1..nmode, element [m-1]).
// vibro1_mod sizes and fills them; they hold the last frequency's values on return.
struct vroa_work {
  std::vector<double> almn, bal, conver, boltz;      // a, beta(alfa)^2, crossk, boltzk
  std::vector<double> bgml, bgmnl, ba;               // beta(G')^2 of both variants, beta(A)^2
  std::vector<double> gmmnl, gmmnnl;                 // g of both variants
  std::vector<double> rminn, dpoln;                  // 45 a^2 + 7 b, depolarization ratio
  std::vector<double> dzl, dznl, dxl, dxnl, d0l, d0nl, dbl, dbnl;  // R-L differences
  std::vector<double> czl, cznl, cxl, cxnl, c0l, c0nl, cbl, cbnl;  // CIDs
};

// Evaluates and prints the ROA tables of one set of modes, per laser frequency:
//   freq(nmode)             mode frequencies [hartree] (negative: imaginary)
//   roaafq(3, 3, nf, nm)    polarizability derivatives, element (i, j, f, m)
//   roagnq, roaglq          G' derivatives without ("nl") and with ("l") London
//                           orbitals (Turbomole: velocity and length form)
//   roaaq(9, 3, nf, nm)     A derivatives, element (i + 3 (j-1), k, f, m) = A(i, j, k)
//   frval(nf)               laser frequencies [hartree]
// nmode <= nm modes are evaluated and printed (rows numbered 1..nmode).
// atensor_0 sets every beta(A)^2 to 0; progno 1 selects the length/velocity
// headings.  temp [K] is the temperature of the Boltzmann factors.  After the
// last frequency (also for nf = 0) the closing line is written.
void vibro1_mod(int nf, std::span<const double> freq, const dmatrix& roaafq, const dmatrix& roagnq,
                const dmatrix& roaglq, const dmatrix& roaaq, int nmode, std::span<const double> frval,
                std::ostream& unit, vroa_work& work, bool atensor_0, int progno, double temp);

}  // namespace qvk
