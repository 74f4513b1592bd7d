// discoord: the arithmetic of one step.  The step set-up decodes the step
// number (cart_step; imode and ipre for normal modes: points +nd/2 .. +1,
// -1 .. -nd/2 per coordinate, x y z per atom) and moves the reference
// structure co [bohr] by m x cstep [bohr] along one coordinate or a stored
// mode.  displacecoord2 (a step scaled to an energy [hartree]) and its helpers
// have no caller: the set-up refuses $disptype 2.  nu [cm-1], masses [amu].
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "foundation/qvk_array.h"

namespace qvk::dc {

int imode(int s, int nd);  // mode (or coordinate) of step s
int ipre(int s, int nd);   // multiple m of step s; 0 for s = 0

struct cart_step_rec {
  int atom = 0;   // from 1
  int coord = 0;  // 1 x, 2 y, 3 z
  int m = 0;      // multiple of cstep
};
cart_step_rec cart_step(int s, int nd);

// co(coord, atom) += m cstep.  An atom outside the natoms of co is fatal.
void cart_displace(std::span<double> co, const cart_step_rec& st, double cstep);

// Normal modes as the run holds them: modes(k, i), mode index first
// (capacity 500 x 1500).  Mode numbers and 3 natoms beyond the matrix are fatal.
// co(i) += x modes(mode, i), i = 1 .. 3 natoms.
void modcoord(std::span<double> co, const dmatrix& modes, double x, int mode, int natoms);
// Displacement type 1: x = m cstep along the stored vector (neither
// normalised nor mass-weighted).
void displacecoord(const dmatrix& modes, std::span<double> co, int natoms, int mode, int m, double cstep);
// Displacement type 2: the Cartesian step dx = m dq / sqrt(mu) for the
// normal-coordinate amplitude dq = sqrt(2 E / qfc) of wavenumber nu; co
// moves by dx along the mode's normalised Cartesian vector.  Returns dx [bohr].
double displacecoord2(const dmatrix& modes, int natoms, std::span<double> co, std::span<const int> ilab, int mode,
                      double e, int m, double nu);

double calcqfc(double nu);               // force constant [hartree/(bohr^2 amu)] of nu (negative for nu < 0)
double getcstepq2(double e, double nu);  // sqrt(2 E / qfc)
double gredmass(std::span<const double> v, int natoms, std::span<const int> ilab);             // [amu]
double getcstep(std::span<const double> v, double dq, std::span<const int> ilab, int natoms);  // dq / sqrt(mu)
void nmod_c2m(std::span<double> v, int natoms, std::span<const int> ilab);                     // x sqrt(m), normalised
void nmod_m2c(std::span<double> v, int natoms, std::span<const int> ilab);                     // / sqrt(m), normalised

// Without a caller in qvkdc.
double getcstepq(std::span<const double> v, double dx, std::span<const int> ilab, int natoms);
std::string displacetype(int disptype, std::size_t len = 40);
double gsiredmass(std::span<const double> v, int natoms, std::span<const int> ilab);
void normalize(std::span<double> v);
void print_nmodes(const dmatrix& a, int natoms, std::ostream& os);
void hessianmw(dmatrix& h, int natoms, std::span<const int> ilab);
void hessianumw(dmatrix& h, int natoms, std::span<const int> ilab);
std::vector<double> calcfreq(const dmatrix& h, int natoms);  // [cm-1] of the diagonal
double fqfc(double nu);
double qfc2freq(double qfc);
// First and second derivatives of the Hessian along one coordinate from
// the nd Hessians planes(:, :, r) in step order; h [bohr].  Another nd stops.
void dhessdi(const dmatrix& planes, int nd, dmatrix& dh, double h);
void ddhessdii(const dmatrix& planes, int nd, const dmatrix& h0, dmatrix& d2h, double h);

}  // namespace qvk::dc
