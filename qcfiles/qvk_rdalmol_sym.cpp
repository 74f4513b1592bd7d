// qvk_rdalmol_sym: the point-group check of the Dalton molecule input for
// qvkdefine: the group of the structure as given and after re-orientation;
// a structure that had to be turned is written back into "molecule.mol"
// (the user's original stays in its backup).
#include <filesystem>
#include <iostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_rdalmol.h"
#include "symmetry/qvk_pointgroup.h"

namespace fs = std::filesystem;

namespace qvk {

void checkdalgeo(molecule_t& molecule, std::string& symmetry, const tm_ctrl_rec* tm_ctrl) {
  constexpr double tol = 0.001;  // [bohr]
  std::string g1, g2;
  get_point_grp(molecule, tol, atom_equal, g1);
  const molecule_t given = molecule;
  get_rpoint_grp(molecule, tol, atom_equal, g2);
  g1 = fixed_width(g1, 3);
  g2 = fixed_width(g2, 3);
  std::cout << "\n Automatic point-group check yields: " << g2 << '\n';
  if (g2 == g1) {
    // The structure stays exactly the one of "molecule.mol" (the search may
    // have moved it to its centre of mass).
    molecule = given;
    symmetry = std::string(trim(g1));
    return;
  }
  std::cout << '\n';
  if (tm_ctrl) bfile(tm_ctrl->coordfile);
  serror("qvk_define", 0, "Note that a coordinate transformation##was necessary to verify this point group.");
  symmetry = std::string(trim(g2));

  // The new orientation goes into "molecule.mol", so qvk and the single
  // points read this structure.  The user's original stays in the backup.
  std::error_code ec;
  if (!fs::exists("molecule.mol.bak", ec)) bfile("molecule.mol");
  rewrite_dal_mol(molecule, "checkdalgeo");
}

}  // namespace qvk
