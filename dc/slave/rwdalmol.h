// rwdalmol: the Dalton molecule input molecule.mol in its fixed-column
// form (BASIS, ATOMBASIS or INTGRL; counts line; per atom type a type line,
// atom lines "label x y z" [bohr] and INTGRL basis blocks).  rbdalmol counts
// the atoms and takes the charge at start-up; rwdalmol reads the reference
// structure (read) and, every step, copies molecule.mol.ori to molecule.mol
// with the displaced coordinates (writ).  Boxes go to the process log.
#pragma once

#include <span>
#include <string_view>

namespace qvk::dc {

enum class dal_mode { read, writ, count };

// natoms: atoms read (unchanged when the file ends before its counts line);
// dim: room of ic (dim) and co (3 dim), and the most atom types.  In mode
// writ the copy goes to `out` (replaced as a whole).
void rwdalmol(int& natoms, std::span<int> ic, std::span<double> co, std::string_view in, int dim, int& charge,
              dal_mode mode, std::string_view out = {});
void rbdalmol(int& natoms, std::string_view in, int& charge);

}  // namespace qvk::dc
