// Fuzz target of the structure readers of a qvkdc slave: the parameter byte
// picks the program, the rest is its input; the atom count comes from the
// count reader of the start-up and the structure from the reference reader
// of every step, into arrays of that room (as the slave's pool gives them);
// a Gaussian input also goes through the rewrite into the polarizability job.
#include <string>
#include <vector>

#include "dc/dc_state.h"
#include "dc/dc_tmfiles.h"
#include "dc/slave/rwadf.h"
#include "dc/slave/rwdalmol.h"
#include "dc/slave/rwgauss.h"
#include "dc/slave/rwmolp.h"
#include "dc/slave/tm_input.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  using namespace qvk::dc;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  const int which = in.head % 6;
  static const char* const names[] = {"control", "coord", "molecule.mol", "gaussian.com", "adf.in", "molpro.in"};
  fuzz::put(names[which], in.data, in.size);
  reset_state();
  fuzz::survive([&] {
    int natoms = 0, charge = 0;
    switch (which) {
      case 0: rcontrol("control", ints.nexc, ints.ispin, ints.iuhf, natoms); return;
      case 1: natoms = 1 + (in.head >> 3) % 8; break;
      case 2: rbdalmol(natoms, "molecule.mol", charge); break;
      case 3:
        // the polarizability job made from it (static, or at one or two frequencies)
        ints.ipol = 1 + (in.head >> 3) % 2;
        rname.omeg[0] = (in.head >> 4) % 2 == 0 ? 0.0 : 0.0773;
        rname.omeg[1] = 0.0856;
        wgausspol(".", "gaussian.com", "polar.com");
        rgauss("gaussian.com", natoms);
        break;
      case 4: radf("adf.in", natoms); break;
      default: rmolp("molpro.in", natoms); break;
    }
    if (natoms < 1 || natoms > 100000) return;  // the slave's pool refuses such a count
    std::vector<double> co(3 * static_cast<std::size_t>(natoms));
    std::vector<int> ilab(static_cast<std::size_t>(natoms));
    int n = natoms;
    switch (which) {
      case 1: rcoord("coord", n, co, ilab); break;
      case 2: rwdalmol(n, ilab, co, "molecule.mol", natoms, charge, dal_mode::read); break;
      case 3: rgausscoord("gaussian.com", n, co, ilab); break;
      case 4: radfcoord("adf.in", natoms, co, ilab); break;
      default: rmolpcoord("molpro.in", n, co, ilab); break;
    }
  });
  return 0;
}
