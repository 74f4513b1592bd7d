// qvk_spectrum, identification of translations and rotations: for every
// mode its net momentum (translational fraction) and the angular momentum
// it carries compared with a pure rotation about the same axis (rotational
// fraction).  The analysis driver prints the identification table per
// irreducible representation; the filtering form removes the modes found.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_lapack.h"
#include "foundation/qvk_tools.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

double dot3(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A dmatrix indexed from 1 is multiplied by a vec3 indexed from 0.
vec3 mat_vec(const dmatrix& m, const vec3& v) {
  vec3 r{};
  for (int i = 1; i <= 3; ++i) {
    double s = 0.0;
    for (int j = 1; j <= 3; ++j) s += m(i, j) * v[static_cast<std::size_t>(j - 1)];
    r[static_cast<std::size_t>(i - 1)] = s;
  }
  return r;
}

}  // namespace

void get_translation_and_rotation(spectrum_t& spectrum, molecule_t& molecule, int nexpected, std::ostream* out,
                                  std::optional<bool> linear_given) {
  std::ostream& os = out ? *out : std::cout;
  const bool table = nexpected == -1;
  const std::size_t nmodes = spectrum.size();
  const std::size_t natoms = molecule.size();
  // This marks the modes classified as vibrational. It is only read by the filtering form after
  // the loop.
  std::vector<bool> copy_mode(nmodes, false);

  // Centre of mass.
  double mtot = 0.0;  // [amu]
  vec3 mr{0.0, 0.0, 0.0};
  for (const auto& a : molecule) {
    mtot += a.mass;
    for (int c = 0; c < 3; ++c) mr[static_cast<std::size_t>(c)] += a.mass * a.cartcoord[static_cast<std::size_t>(c)];
  }
  // The negated test also stops on a NaN total mass, and it prevents the division by mtot below
  // and in the translational fraction.
  if (!(mtot > 1e-10)) serror("get_translation_and_rotation", 2, "Zero molecular mass detected !");
  vec3 mkoord{};
  for (int c = 0; c < 3; ++c) mkoord[static_cast<std::size_t>(c)] = mr[static_cast<std::size_t>(c)] / mtot;
  // The caller's molecule is shifted in place, so the centred coordinates remain after return. The
  // inertia tensor and the angular momenta need coordinates relative to the centre of mass.
  for (auto& a : molecule)
    for (int c = 0; c < 3; ++c) a.cartcoord[static_cast<std::size_t>(c)] -= mkoord[static_cast<std::size_t>(c)];

  // Inertia tensor.  Built in full for a linear molecule too: the tensor of a
  // linear molecule along z is diag(I_perp, I_perp, 0), and along any other
  // axis it still gives the angular momentum of a rotation perpendicular to
  // it, so the orientation does not change the classification.
  dmatrix i_matrix(3, 3);
  // Each atom adds m (r^2 delta_jg - r_j r_g) to element (j, g).
  for (const auto& a : molecule) {
    const vec3& r = a.cartcoord;
    const double r2 = dot3(r, r);
    for (int j = 1; j <= 3; ++j)
      for (int g = 1; g <= 3; ++g)
        i_matrix(j, g) += a.mass * (r2 * (j == g ? 1.0 : 0.0) - r[static_cast<std::size_t>(j - 1)] *
                                                                    r[static_cast<std::size_t>(g - 1)]);
  }
  // A value given by the caller overrides testlin.
  const bool linear = linear_given ? *linear_given : testlin(molecule);
  double i_perp = 0.0;  // [amu bohr^2], linear molecules
  dmatrix i_inverse;
  if (!linear) {
    if (!table) {
      os << '\n';
      fput(os, "('molecular weight:',F10.2,' g/mol')", {mtot});
      os << '\n' << "moments of inertia matrix\n" << std::string(25, '-') << '\n' << '\n';
      // Only the lower triangle is printed, since the tensor is symmetric.
      fput(os, "(3F14.5)", {i_matrix(1, 1)});
      fput(os, "(3F14.5)", {i_matrix(2, 1), i_matrix(2, 2)});
      fput(os, "(3F14.5)", {i_matrix(3, 1), i_matrix(3, 2), i_matrix(3, 3)});
      // dsyev overwrites its matrix with the eigenvectors, so it works on a copy and i_matrix
      // stays intact for the inverse and for a_d. The eigenvalues come back in ascending order.
      dmatrix i_eigvec = i_matrix;
      double i_eigval[3];
      if (lapack::dsyev('V', 'L', 3, i_eigvec.data(), 3, i_eigval) != 0)
        serror("get_translation_and_rotation", 2,
               "Could not calculate eigenvectors of the##moments of inertia matrix!");
      os << '\n' << "principal moments of inertia and eigenvectors\n" << std::string(45, '-') << '\n' << '\n';
      fput(os, "(3F14.5)", {i_eigval[0], i_eigval[1], i_eigval[2]});
      os << '\n';
      for (int a = 1; a <= 3; ++a) fput(os, "(3F14.5)", {i_eigvec(a, 1), i_eigvec(a, 2), i_eigvec(a, 3)});
    }
    inverse_matrix(i_matrix, i_inverse);
  } else {
    // For atoms on a line through the centre of mass, sum m r^2 is the moment about any axis
    // perpendicular to that line. This branch avoids inverting a tensor that has a zero moment.
    for (const auto& a : molecule) i_perp += a.mass * dot3(a.cartcoord, a.cartcoord);
  }

  os << '\n';
  if (table) {
    // The heading shows the first mode's label, or an empty string when there are no modes.
    const std::string irrep = nmodes > 0 ? spectrum[0].irrep : std::string();
    fput(os, "('   Type identification for irrep: ',A5)", {irrep});
    os << '\n'
       << "   type of mode | No. | wavenumber | trans. frac. | rot. frac. \n"
       << "   -------------|-----|------------|--------------|------------\n";
  }

  int nvib = 0, ntr = 0;
  for (std::size_t k = 0; k < nmodes; ++k) {
    const std::vector<double>& l = spectrum[k].norm_mode;
    if (l.size() < 3 * natoms) serror("get_translation_and_rotation", 2, "Normal mode shorter than 3 x the atoms.");
    vec3 p{0.0, 0.0, 0.0}, am{0.0, 0.0, 0.0};
    for (std::size_t n = 0; n < natoms; ++n) {
      // Multiplying the mass-weighted components by sqrt(m) makes p the total momentum sum m x and
      // am the angular momentum sum m r x x of the displacement x.
      const double sm = std::sqrt(molecule[n].mass);
      const vec3 ln{l[3 * n], l[3 * n + 1], l[3 * n + 2]};
      vec3 smr{};
      for (int c = 0; c < 3; ++c) {
        p[static_cast<std::size_t>(c)] += sm * ln[static_cast<std::size_t>(c)];
        smr[static_cast<std::size_t>(c)] = sm * molecule[n].cartcoord[static_cast<std::size_t>(c)];
      }
      const vec3 vec_product1 = vec_product(smr, ln);
      for (int c = 0; c < 3; ++c) am[static_cast<std::size_t>(c)] += vec_product1[static_cast<std::size_t>(c)];
    }
    // For a pure normalised translation, l_n = sqrt(m_n / M) e. This gives p = sqrt(M) e and
    // therefore t = 1.
    const double t = std::sqrt(dot3(p, p)) / std::sqrt(mtot);

    vec3 omega{};
    if (!linear) {
      // omega is the angular velocity that would produce am, that is, I^-1 L.
      omega = mat_vec(i_inverse, am);
    } else {
      for (int c = 0; c < 3; ++c) omega[static_cast<std::size_t>(c)] = am[static_cast<std::size_t>(c)] / i_perp;
    }
    double rho = 0.0;
    const double w2 = dot3(omega, omega);
    // When omega is below the threshold, the rotational fraction stays 0.
    if (w2 > 1e-5) {
      double i_w = 0.0;
      for (const auto& a : molecule) {
        const double wr = dot3(omega, a.cartcoord);
        // i_w is the moment of inertia about the axis of omega: sum m (r^2 - (omega.r)^2 /
        // omega^2).
        i_w += a.mass * (dot3(a.cartcoord, a.cartcoord) - wr * wr / w2);
      }
      // An axis that passes through every atom gives i_w near 0. Then omega_d becomes zero and the
      // warning branch below is taken.
      const double f = i_w > 1e-5 ? 1.0 / i_w : 0.0;
      vec3 omega_d{};
      // omega_d is scaled to length sqrt(1 / i_w), so the rotation about that axis has unit
      // mass-weighted norm. Its angular momentum a_d is the reference, and a mode equal to that
      // rotation gives rho = 1.
      const double scale = std::sqrt(f / w2);
      for (int c = 0; c < 3; ++c) omega_d[static_cast<std::size_t>(c)] = scale * omega[static_cast<std::size_t>(c)];
      const vec3 a_d = mat_vec(i_matrix, omega_d);
      const double ad2 = dot3(a_d, a_d);
      if (ad2 <= 1e-5) {
        rho = 0.0;
        serror("get_translation_and_rotation", 0,
               "angular momentum for pure rotational mode## < threshold. Set rotational fraction to 0.0d0.", &os);
      } else {
        rho = std::sqrt(dot3(am, am) / ad2);
      }
    }

    std::string type;
    int number;
    // A mode is vibrational only when both fractions are below 0.5. Vibrations and the other modes
    // are numbered with separate counters.
    if (t < 0.5 && rho < 0.5) {
      type = "vibrational";
      copy_mode[k] = true;
      number = ++nvib;
    } else {
      number = ++ntr;
      if (t >= 0.5 && rho >= 0.5)
        type = "rot+trans. ";
      else if (t >= 0.5)
        type = "translation";
      else
        type = "rotational ";
    }
    // Both fractions are printed as percentages.
    if (table)
      fput(os, "(4X,A11,A2,I4,A2,F11.2,A2,F13.2,A2,F11.2)",
           {type, " |", number, " |", spectrum[k].wavenumber, " |", 100.0 * t, " |", 100.0 * rho});
  }
  // The table form leaves the spectrum unchanged, but the molecule stays shifted to its centre of
  // mass.
  if (table) return;

  spectrum_t new_spectrum;
  new_spectrum.reserve(static_cast<std::size_t>(nvib));
  for (std::size_t k = 0; k < nmodes; ++k) {
    // The vibrational entries keep their order. The moved-from entries vanish when the spectrum is
    // replaced.
    if (copy_mode[k]) new_spectrum.push_back(std::move(spectrum[k]));
  }
  spectrum = std::move(new_spectrum);

  // ntr is compared with the expected count. For a nonlinear molecule of three atoms, 9 modes and
  // nexpected = 6 should leave 3 vibrations. The "should be" line of the next case prints nmodes -
  // nexpected.
  if (ntr == nexpected) {
    fput(os, "('omitted',I2,' translational and/or rotational modes')", {nexpected});
  } else if (ntr < nexpected) {
    os << ' ' << std::string(34, '*') << '\n' << " ERROR: Too many vibrational modes!\n";
    fput(os, "(' There are          ',I5)", {nvib});
    fput(os, "(' There should be    ',I5)", {static_cast<int>(nmodes) - nexpected});
    os << ' ' << std::string(34, '*') << '\n';
  } else {
    os << '\n' << ' ' << std::string(57, '*') << '\n' << " ERROR: Too many translational and rotational modes found! \n";
    fput(os, "(' There are          ',I5)", {ntr});
    fput(os, "(' There should be    ',I5)", {nexpected});
    os << ' ' << std::string(57, '*') << '\n';
  }
}

}  // namespace qvk
