// rwdalmol: the Dalton molecule input molecule.mol in its fixed-column
// form (keyword BASIS, ATOMBASIS or INTGRL; header lines; the counts line
// with the number of atom types, the molecular charge and the generator
// field; per atom type a type line, its atom lines "label x y z" in bohr
// and, for INTGRL, its basis blocks).  rbdalmol counts the atoms and takes
// the charge (master job description, slave start-up); rwdalmol reads the
// reference structure (mode read: nuclear charges from the labels,
// coordinates [bohr]) and, in mode writ, copies the file with the
// coordinates of co on every atom line (every step set-up: molecule.mol.ori
// -> molecule.mol).  Boxes go to the process log; a fatal one ends the
// process.  Lines after the last atom type's part are neither read nor copied.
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
