/*
 * Turns a step number into a displaced geometry, and supplies the mass-weighting, reduced-mass,
 * force-constant and finite-difference helpers around it. imode and ipre, or cart_step, decode
 * step s into a mode or an atom and coordinate, plus a signed multiple m. cart_displace, modcoord
 * or displacecoord then add m times cstep to co. displacecoord2 chains calcqfc, getcstepq2,
 * nmod_c2m, getcstep and nmod_m2c to turn an energy into a Cartesian step length. dhessdi and
 * ddhessdii combine nd Hessians, taken in that step order, into central-difference derivatives.
 */
#include "dc/slave/discoord.h"

#include <cmath>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_elements.h"
#include "dc/dc_units.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

namespace {

// Mass of atom a (from 1) [amu].
double mass_of(std::span<const int> ilab, int a) {
  if (a < 1 || static_cast<std::size_t>(a) > ilab.size())
    errex("discoord: atom " + std::to_string(a) + " without a label");
  return find_mass(ilab[static_cast<std::size_t>(a - 1)]);
}

void check_vector(std::span<const double> v, int natoms, std::string_view who) {
  if (natoms < 0 || v.size() < 3 * static_cast<std::size_t>(natoms)) {
    errex(std::string(who) + ": a vector of " + std::to_string(v.size()) + " components for " + std::to_string(natoms) +
          " atoms");
  }
}

void check_mode(const dmatrix& modes, int mode, int natoms, std::string_view who) {
  // modes(mode, i) is read for i up to 3 natoms, so both the mode row and that many columns must
  // exist.
  if (mode < 1 || mode > modes.extent(1) || 3 * natoms > modes.extent(2)) {
    errex(std::string(who) + ": mode " + std::to_string(mode) + " of " + std::to_string(natoms) +
          " atoms lies outside the normal modes held (" + std::to_string(modes.extent(1)) + " x " +
          std::to_string(modes.extent(2)) + ")");
  }
}

void mass_scale(std::span<double> v, int natoms, std::span<const int> ilab, bool to_mass_weighted) {
  check_vector(v, natoms, "nmod");
  const std::size_t n = 3 * static_cast<std::size_t>(natoms);
  for (std::size_t i = 0; i < n; ++i) {
    // Component i belongs to atom i / 3 + 1: i = 0..2 is atom 1 and i = 3 is atom 2.
    const double sm = std::sqrt(mass_of(ilab, static_cast<int>(i / 3) + 1));
    v[i] = to_mass_weighted ? v[i] * sm : v[i] / sm;
  }
  // Renormalising makes both conversions return a unit vector, so only the direction carries over,
  // not the length.
  normalize(v.first(n));
}

double freq_of(double f, double hii) {
  // The sign follows hii. For hii >= 0 the wavenumber is sqrt(f) / (2 pi c); otherwise sqrt(-f) is
  // taken and the result is made negative.
  return hii >= 0.0 ? std::sqrt(f) * inv_two_pi * inv_c_cm : -std::sqrt(-f) * inv_two_pi * inv_c_cm;
}

[[noreturn]] void bad_nd(int nd) {
  std::string line = lwrite({"ERROR! naus = ", nd, " is not implemented !"});
  line.pop_back();
  dc_stop(line);
}

}  // namespace

int imode(int s, int nd) { return (s + nd - 1) / nd; }

int ipre(int s, int nd) {
  if (s == 0) return 0;
  // r = s - (imode - 1) nd is the position 1..nd within the mode. With nd = 4, r = 1..4 gives b =
  // 2, 1, 0, -1; the non-positive values are shifted down by one, giving m = 2, 1, -1, -2, so zero
  // is skipped.
  const int b = nd / 2 - (s - (imode(s, nd) - 1) * nd) + 1;
  return b > 0 ? b : b - 1;
}

cart_step_rec cart_step(int s, int nd) {
  cart_step_rec st;
  const int per_atom = 3 * nd;
  // Each atom owns 3 nd consecutive steps. With nd = 2, s = 7 gives atom 7 / 6 + 1 = 2, and s = 12
  // gives 12 / 6 + 0 = 2.
  st.atom = s / per_atom + ((s > 0 && s % per_atom == 0) ? 0 : 1);
  const int l = s - per_atom * (st.atom - 1);
  st.coord = l / nd + (l % nd == 0 ? 0 : 1);
  const int r = l % nd == 0 ? nd : l % nd;
  // Same mapping as ipre within a coordinate: with nd = 2, r = 1 gives m = 1 and r = 2 gives 0,
  // shifted to -1.
  st.m = nd / 2 - r + 1;
  if (st.m <= 0) st.m -= 1;
  return st;
}

void cart_displace(std::span<double> co, const cart_step_rec& st, double cstep) {
  const std::size_t k = 3 * static_cast<std::size_t>(st.atom - 1) + static_cast<std::size_t>(st.coord - 1);
  if (st.atom < 1 || st.coord < 1 || st.coord > 3 || k >= co.size()) {
    errex("rslave: step of atom " + std::to_string(st.atom) + ", coordinate " + std::to_string(st.coord) +
          " outside the " + std::to_string(co.size() / 3) + " atoms");
  }
  co[k] += st.m * cstep;
}

void modcoord(std::span<double> co, const dmatrix& modes, double x, int mode, int natoms) {
  check_mode(modes, mode, natoms, "modcoord");
  check_vector(co, natoms, "modcoord");
  for (int i = 1; i <= 3 * natoms; ++i) co[static_cast<std::size_t>(i - 1)] += x * modes(mode, i);
}

void displacecoord(const dmatrix& modes, std::span<double> co, int natoms, int mode, int m, double cstep) {
  modcoord(co, modes, m * cstep, mode, natoms);
}

double displacecoord2(const dmatrix& modes, int natoms, std::span<double> co, std::span<const int> ilab, int mode,
                      double e, int m, double nu) {
  check_mode(modes, mode, natoms, "displacecoord2");
  check_vector(co, natoms, "displacecoord2");
  const double qfc = calcqfc(nu);
  lput(logu(), {"** displacecoord2: vibf,qfc = ", nu, qfc});
  const double dq = getcstepq2(e, nu);
  lput(logu(), {"** displacecoord2: cstepq = ", dq});
  std::vector<double> v(3 * static_cast<std::size_t>(natoms));
  for (int i = 1; i <= 3 * natoms; ++i) v[static_cast<std::size_t>(i - 1)] = modes(mode, i);
  // The mode is mass-weighted and normalised first, so gredmass works on a unit mass-weighted
  // vector.
  nmod_c2m(v, natoms, ilab);
  // dx = dq / sqrt(mu), where dq = sqrt(2 e / qfc); the signed multiple m then picks the side and
  // the distance of the point.
  double dx = getcstep(v, dq, ilab, natoms);
  dx = m * dx;
  lput(logu(), {"** displacecoord2: cstep = ", dx});
  // Converting back to Cartesian and renormalising means co moves by exactly |dx| along a unit
  // direction.
  nmod_m2c(v, natoms, ilab);
  for (std::size_t i = 0; i < v.size(); ++i) co[i] += dx * v[i];
  return dx;
}

double calcqfc(double nu) {
  // The angular frequency is 2 pi c nu and its square is the curvature; the sign of nu is put back
  // afterwards because squaring loses it.
  const double w = nu * c_cm * two_pi;
  double qfc = w * w;
  if (nu < 0.0) qfc = -qfc;
  return qfc * s2_to_hessian;
}

double getcstepq2(double e, double nu) { return std::sqrt(2.0 * e / calcqfc(nu)); }

double gredmass(std::span<const double> v, int natoms, std::span<const int> ilab) {
  check_vector(v, natoms, "gredmass");
  double sum = 0.0;
  for (int i = 1; i <= 3 * natoms; ++i) {
    const double vi = v[static_cast<std::size_t>(i - 1)];
    // (i + 2) / 3 maps components 1..3 to atom 1 and 4..6 to atom 2. mu = 1 / sum v_i^2 / m; one
    // atom of mass 16 with v = (1, 0, 0) gives mu = 16.
    sum += vi * vi / mass_of(ilab, (i + 2) / 3);
  }
  return 1.0 / sum;
}

double getcstep(std::span<const double> v, double dq, std::span<const int> ilab, int natoms) {
  return dq / std::sqrt(gredmass(v, natoms, ilab));
}

void nmod_c2m(std::span<double> v, int natoms, std::span<const int> ilab) { mass_scale(v, natoms, ilab, true); }
void nmod_m2c(std::span<double> v, int natoms, std::span<const int> ilab) { mass_scale(v, natoms, ilab, false); }

double getcstepq(std::span<const double> v, double dx, std::span<const int> ilab, int natoms) {
  return dx * std::sqrt(gredmass(v, natoms, ilab));
}

std::string displacetype(int disptype, std::size_t len) {
  std::string t = disptype == 1   ? "displacement in units of length"
                  : disptype == 2 ? "displacement in units of energy"
                                  : "ERROR! No such disptype !";
  t.resize(40, ' ');
  t.resize(std::min<std::size_t>(len, 40));
  return t;
}

double gsiredmass(std::span<const double> v, int natoms, std::span<const int> ilab) {
  check_vector(v, natoms, "gsiredmass");
  double sum = 0.0;
  for (int i = 1; i <= 3 * natoms; ++i) {
    // Unlike gredmass, each component is divided by the mass before squaring, so the sum is of
    // (v_i / m)^2.
    const double q = v[static_cast<std::size_t>(i - 1)] / mass_of(ilab, (i + 2) / 3);
    sum += q * q;
  }
  return 1.0 / sum;
}

void normalize(std::span<double> v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  double n = std::sqrt(s);
  // A norm at or below 1e-12 is treated as 1, so a near-zero vector is left as it is.
  if (n <= 1e-12) n = 1.0;
  for (double& x : v) x = x / n;
}

void print_nmodes(const dmatrix& a, int natoms, std::ostream& os) {
  const int n = 3 * natoms;
  for (int i = 1; i <= n; ++i) {
    // Each row prints in blocks of five columns, each line led by the row and block numbers; n = 7
    // gives block 1 (columns 1..5) and block 2 (columns 6..7).
    for (int b = 1, j0 = 1; j0 <= n; ++b, j0 += 5) {
      std::vector<fitem> items{i, b};
      for (int j = j0; j <= std::min(n, j0 + 4); ++j) items.emplace_back(a(i, j));
      fput(os, "(i2,i3,5f15.10)", items);
    }
  }
}

void hessianmw(dmatrix& h, int natoms, std::span<const int> ilab) {
  for (int i = 1; i <= 3 * natoms; ++i) {
    for (int j = 1; j <= i; ++j) {
      // Only h(j, i) with j <= i is read and then mirrored, so the upper triangle is the input and
      // the result is symmetric whatever the lower triangle held.
      h(j, i) = h(j, i) / (std::sqrt(mass_of(ilab, (i + 2) / 3)) * std::sqrt(mass_of(ilab, (j + 2) / 3)));
      h(i, j) = h(j, i);
    }
  }
}

void hessianumw(dmatrix& h, int natoms, std::span<const int> ilab) {
  for (int i = 1; i <= 3 * natoms; ++i) {
    for (int j = 1; j <= i; ++j) {
      h(j, i) = h(j, i) * (std::sqrt(mass_of(ilab, (i + 2) / 3)) * std::sqrt(mass_of(ilab, (j + 2) / 3)));
      h(i, j) = h(j, i);
    }
  }
}

std::vector<double> calcfreq(const dmatrix& h, int natoms) {
  std::vector<double> freq(3 * static_cast<std::size_t>(natoms));
  for (int i = 1; i <= 3 * natoms; ++i) freq[static_cast<std::size_t>(i - 1)] = freq_of(h(i, i) * hessian2s2, h(i, i));
  return freq;
}

double fqfc(double nu) { return calcqfc(nu); }

double qfc2freq(double qfc) { return freq_of(qfc * hessian2s2, qfc); }

void dhessdi(const dmatrix& planes, int nd, dmatrix& dh, double h) {
  const int n = planes.extent(1);
  if (nd != 2 && nd != 4 && nd != 6) bad_nd(nd);
  if (planes.extent(3) < nd) errex("dhessdi: fewer Hessians than points");
  dh.resize(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      auto H = [&](int r) { return planes(i, j, r); };
      if (nd == 2) {
        // Planes follow ipre's step order. For nd = 2, H(1) is at +h and H(2) at -h, giving (f(+h)
        // - f(-h)) / 2h.
        dh(i, j) = (H(1) - H(2)) / (2.0 * h);
      } else if (nd == 4) {
        // For nd = 4, H(1..4) sit at +2h, +h, -h, -2h; this is (f(-2h) - 8 f(-h) + 8 f(+h) -
        // f(+2h)) / 12h.
        dh(i, j) = (2.0 * H(4) - 16.0 * H(3) + 16.0 * H(2) - 2.0 * H(1)) / (24.0 * h);
      } else {
        dh(i, j) =
            (12.0 * H(1) - 108.0 * H(2) + 540.0 * H(3) - 540.0 * H(4) + 108.0 * H(5) - 12.0 * H(6)) / (720.0 * h);
      }
    }
  }
}

void ddhessdii(const dmatrix& planes, int nd, const dmatrix& h0, dmatrix& d2h, double h) {
  const int n = planes.extent(1);
  if (nd != 2 && nd != 4 && nd != 6) bad_nd(nd);
  if (planes.extent(3) < nd) errex("ddhessdii: fewer Hessians than points");
  d2h.resize(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      auto H = [&](int r) { return planes(i, j, r); };
      const double z = h0(i, j);
      if (nd == 2) {
        d2h(i, j) = (H(1) + H(2) - 2.0 * z) / (h * h);
      } else if (nd == 4) {
        // H(2) and H(3) are at +h and -h, H(1) and H(4) at +2h and -2h, and z at the centre: (16
        // f(+-h) - f(+-2h) - 30 f(0)) / 12h^2.
        d2h(i, j) = (16.0 * H(2) + 16.0 * H(3) - H(1) - H(4) - 30.0 * z) / (12.0 * h * h);
      } else {
        d2h(i, j) = (4.0 * H(1) - 54.0 * H(2) + 540.0 * H(3) - 980.0 * z + 540.0 * H(4) - 54.0 * H(5) + 4.0 * H(6)) /
                    (360.0 * h * h);
      }
    }
  }
}

}  // namespace qvk::dc
