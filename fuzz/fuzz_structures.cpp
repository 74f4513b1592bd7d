// Fuzz target of the structure and program-file readers that qvk and
// qvkdefine share: the parameter byte picks the reader, the rest is its
// file (Turbomole coord, control, basis and gradient; Gaussian (its route
// too), ADF and Molpro inputs; the Dalton molecule file).
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rbas.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_rgrad.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  const int which = in.head % 8;
  static const char* const names[] = {"coord", "control", "gaussian.com", "adf.in",
                                      "molpro.in", "molecule.mol", "basis", "gradient"};
  fuzz::put(names[which], in.data, in.size);
  fuzz::survive([&] {
    molecule_t molecule;
    switch (which) {
      case 0: read_tm_coord("coord", molecule); break;
      case 1: {
        tm_ctrl_rec tm;
        init_tm_ctrl(tm);
        read_tm_ctrl(tm);
        break;
      }
      case 2:
        gauss_route_has_force("gaussian.com");
        read_gauss_coord(molecule);
        break;
      case 3: read_adf_coord(molecule); break;
      case 4: read_molp_coord(molecule); break;
      case 5: read_dal_coord(molecule); break;
      case 6: {
        std::vector<basis_set_rec> basis;
        read_tm_bas(basis, "basis");
        break;
      }
      default: {
        double energy = 0.0;
        int status = 0;
        std::vector<double> grad(static_cast<std::size_t>(3 * (1 + (in.head >> 3) % 6)));
        read_gradient(energy, grad, status, "gradient");
        break;
      }
    }
  });
  return 0;
}
