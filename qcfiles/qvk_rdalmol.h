// qvk_rdalmol: the Dalton molecule input "molecule.mol" (forms BASIS,
// ATOMBASIS and INTGRL) and the settings taken from the job input.
// read_dal_coord gives the analysis driver of qvk and the program selection
// of qvkdefine the reference structure; test_dal_sym and checkdalgeo test
// the symmetry of the input before the single points, checkdalgeo writing a
// re-oriented structure back into "molecule.mol"; read_dal_ctrl takes the
// method and the integral-direct switch from "molecule.dal".  rwdalmol is
// the one pass over the layout that reads and rewrites the file.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

// The atoms of "molecule.mol" itself, so a structure that checkdalgeo
// wrote there is the one read, then bfile("molecule.mol") (the user's
// original is kept once, write-protected; an input that is refused gets no
// backup).  Charges and elements come from the type lines, coordinates are
// bohr as they stand.  Fatal: no file, any fault rwdalmol reports, no atoms.
void read_dal_coord(molecule_t& molecule);

// One pass over a Dalton molecule input, `in` positioned before its first
// line.  Mode "read": natoms, ic(i) (the type's charge without its fraction)
// and co(1..3, i) [bohr] of the atoms in file order, co and ic sized to
// `capacity`.  Mode "writ": the file is copied to `out` (lines without
// trailing blanks) up to the last atom-type block, each type line rewritten
// in its layout and each atom line as (A4,3F20.12) with the element symbol
// and co(1..3, i); a blank generator field becomes " 0".  `charge` is the
// molecular charge of the counts line.  A file that ends before its counts
// line gives no atoms.  Fatal (level 2): an unknown keyword on line 1
// ("Error! Found wrong keyword: "), a counts line that does not read or
// that dal_counts_refusal refuses,
// generators other than " 0", "0 " or blank ("Symmetry adapted input not yet
// possible"), a type line with column 1 not blank ("Z-matrix input not yet
// implemented"), a type or atom line that is missing or does not read ("Error
// while reading molecular structure input"), a basis block of 0 contracted
// functions ("No coefficients available"), more atoms or types than
// `capacity`, more than 10 shell types on a type line.
void rwdalmol(int& natoms, std::vector<int>& ic, dmatrix& co, scan_rec& in, int capacity, int& charge,
              std::string_view mode, std::ostream* out);

// The unit check of the counts line of a molecule input, the one decision
// of the readers of qvk, qvkdefine and the qvkdc slaves.  QVK reads the
// atoms in bohr; Dalton would take them in Angstrom where the line says so,
// and the step inputs of qvkdc repeat the line.  Refused: the word
// Angstrom anywhere on the line (any letter case), and, where the generator
// field (columns 9-10) is " 0", "0 " or blank, every word behind the counts
// fields (from column 11 on) that is not a number, such as "A" or "Angs"
// (a number there, as an integral threshold 1.00D-15, says nothing of the
// unit).  `lineno` is the line's number in its file (from 1).
unit_refusal_rec dal_counts_refusal(std::string_view line, std::size_t lineno);

// -1 when the counts line of "molecule.mol" (line 4 for ATOMBASIS and
// INTGRL, else line 5) reads as three integers in free format, the third 0;
// else 0 (also without the file).  Makes the backup of the file first.
void test_dal_sym(int& status);

// The point group of `molecule` (tolerance 0.001 bohr, atom_equal): in the
// given orientation and after the search over orientations; prints
// " Automatic point-group check yields: " and the group.  Equal: `symmetry`
// is that group and `molecule` stays as it was given.  The search found a
// higher group: `symmetry` is that group, `molecule` keeps the new
// orientation, the warning "Note that a coordinate transformation##was
// necessary to verify this point group." is given (after bfile of the coord
// file when `tm_ctrl` is given), and "molecule.mol" is rewritten with the
// new coordinates (rwdalmol "writ"); its atoms must be those of `molecule`.
// `symmetry` is lower case without trailing blanks ("c2v", "cs").
void checkdalgeo(molecule_t& molecule, std::string& symmetry, const tm_ctrl_rec* tm_ctrl);

// "molecule.mol" rewritten (rwdalmol "writ") with the coordinates of
// `molecule` [bohr], whose atoms must be those of the file in its order;
// messages carry `routine`.  Fatal: no file, an atom count that differs
// (the file is then left as it was), a failed write.
void rewrite_dal_mol(const molecule_t& molecule, std::string_view routine);

// Reads the job input named by dal_ctrl.inpfile: a ".DIRECT" line before the
// first "**WAVE" line sets dal_ctrl.direct; after it the method lines decide
// (".HF" 1 and ".MP2" 2 only as the first method found, then ".CC2" 3,
// ".CCSD" 5, ".CCS" 4, ".MCSCF" 6, a later one replacing an earlier one).
// A method found becomes dal_ctrl.calcno and `calcno` (the run's calculation
// number); otherwise both stay.  No file: nothing changes.
void read_dal_ctrl(dal_ctrl_rec& dal_ctrl, int& calcno);

// A Turbomole coord file: "$coord", (3F18.10,5X,A2) per atom (co(1..3, i)
// [bohr] and the element symbol of ic(i)), "$end".  Replaces `file`.
void wcoord(std::string_view file, int natoms, const dmatrix& co, const std::vector<int>& ic);

}  // namespace qvk
