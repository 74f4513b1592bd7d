// Shared fixtures of the plot and viewer-file tests: a water molecule with
// hand-made modes whose Cartesian forms are easy to derive by hand, a
// scoped environment variable, and the stand-in directory.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_molecule.h"

namespace qvk::viewer_test {

// O at the origin, H at (0, +-1.5, 1.0) bohr: 0.7938 / 0.5292 Angstrom.
// Masses 16 and 1 so that sqrt(m) is 4 and 1.
inline molecule_t water() {
  auto atom = [](const char* sym, int z, double mass, double y, double zc) {
    atom_rec a;
    a.symbol = sym;
    a.nucl_charge = z;
    a.mass = mass;
    a.cartcoord = {0.0, y, zc};
    return a;
  };
  return {atom("O", 8, 16.0, 0.0, 0.0), atom("H", 1, 1.0, 1.5, 1.0), atom("H", 1, 1.0, -1.5, 1.0)};
}

// Three modes, mass-weighted vectors L chosen so that L / sqrt(m) is, after
// normalisation:
//   mode 1: (0,0,0.1, 0,0.6,-0.2, 0,-0.6,-0.2) / 0.9
//   mode 2: (0,0,-0.6, 0,0.4,0.4, 0,-0.4,0.4)       (length 1 already)
//   mode 3: (0,0.6,0, 0,-0.4,0.4, 0,-0.4,-0.4)      (length 1 already)
inline spectrum_t water_modes(bool raman) {
  spectrum_t s(3);
  const double wn[3] = {1600.1234, 3650.5, 3750.25};
  const double rm[3] = {1.0823, 1.0452, 1.083};
  const double fc[3] = {1.6327, 8.2055, 8.9743};
  const double ir[3] = {70.1234, 2.5, 45.75};
  const double act[3] = {5.5, 60.25, 30.125};
  const double dep[3] = {0.6543, 0.1234, 0.75};
  const char* irr[3] = {"a1   ", "a1   ", "b2   "};
  s[0].norm_mode = {0, 0, 0.4, 0, 0.6, -0.2, 0, -0.6, -0.2};
  s[1].norm_mode = {0, 0, -2.4, 0, 0.4, 0.4, 0, -0.4, 0.4};
  s[2].norm_mode = {0, 2.4, 0, 0, -0.4, 0.4, 0, -0.4, -0.4};
  for (int m = 0; m < 3; ++m) {
    s[m].wavenumber = wn[m];
    s[m].red_mass = rm[m];
    s[m].force_const = fc[m];
    s[m].ir_int = ir[m];
    s[m].irrep = irr[m];
    s[m].degen = 1;
    s[m].irrep_no = m < 2 ? m + 1 : 1;
    if (raman) {
      s[m].raman.resize(1);
      s[m].raman[0].activity = act[m];
      s[m].raman[0].depol = dep[m];
    }
  }
  return s;
}

// Sets an environment variable for the life of the object, then restores it.
class scoped_env {
 public:
  scoped_env(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~scoped_env() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string standins() { return std::string(QVK_SOURCE_DIR) + "/testing/standins"; }

// PATH with the stand-ins in front.
inline std::string path_with_standins() {
  const char* p = ::getenv("PATH");
  return standins() + ":" + (p ? p : "/usr/bin:/bin");
}

}  // namespace qvk::viewer_test
