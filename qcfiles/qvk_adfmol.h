// qvk_adfmol: the reference structure of an ADF calculation from "adf.in".
// read_adf_coord makes the write-protected backup "adf.in.bak" once (the
// user's original) and reads the structure from "adf.in" itself (rwadfmol),
// so the structure that check_adf_settings writes into adf.in for the single
// points is the one read back.  The analysis driver of qvk and the program
// selection of qvkdefine call it.  reorder_mol_adf and makeatomblocks regroup
// atoms by element.  check_adf_settings rewrites adf.in once before the
// single points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_prog_ctrl.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

// The atoms of "adf.in" (bohr), then bfile("adf.in"): an input that is
// refused gets no backup.  Fatal: no file
// (the message names it), or any fault rwadfmol reports.
void read_adf_coord(molecule_t& molecule);

// The unit of the atoms of an ADF input: the one decision of the readers of
// qvk and qvkdefine, the rewrite of adf.in and the slaves of qvkdc, taken
// from the Units block as ADF reads it.  ADF's input runs to its END INPUT
// line (the first whose first two words begin with END and INPUT, or whose
// first word begins with ENDINPUT, any letter case); the words of a Units
// block are separated by blanks, tabs, "," or "=", in any letter case:
//   Units                 the word alone on its line opens the block
//     length Bohr         the atoms are in bohr (length, Bohr; length=Bohr)
//     length Angstrom     the atoms are in Angstrom, as without the block
//     angle ...           passed over (QVK reads Cartesian atoms)
//   End                   the first word End closes it
// Blank lines and lines or rests of lines from a "!" on are passed over.
// Refused, with the line and what to write (`refusal`): a second Units
// block, words behind Units, any other line in the block, a length that is
// neither Bohr nor Angstrom or has words behind it, a block without End
// before the END INPUT line, and length Bohr in a block that stands after
// the Atoms block (ADF reads its whole input first and would follow it; QVK
// follows it only in front of the atoms).
struct adf_units_rec {
  bool bohr = false;   // the atoms are in bohr
  bool block = false;  // there is a Units block: lines first..last (from 0, Units to End)
  std::size_t first = 0, last = 0;
  unit_refusal_rec refusal;
};
adf_units_rec adf_units(const std::vector<std::string>& lines);

// The atoms of the first atoms block of `file`:
//   - in bohr or Angstrom as adf_units decides (Angstrom is converted with
//     ang2bohr); a declaration it refuses stops the program;
//   - the block starts at the first line whose first word is "Atoms",
//     "ATOMS" or "atoms" and ends at the next line whose first word is
//     "End", "END" or "end"; words are separated by blanks only;
//   - an atom line is symbol, x, y, z (further words ignored; the numbers
//     may carry an exponent); blank lines in the block are skipped.
// Symbols are element symbols in any case; "Q" and "X" are dummy atoms, "D"
// deuterium.  Fatal: no file, a symbol that names no element ("Not a valid
// element symbol:"), an atom line without three numbers, a block that the
// file ends inside, no atoms, a unit declaration that adf_units refuses.
void rwadfmol(molecule_t& molecule, std::string_view file = "adf.in.bak");

// Sorts the atoms into blocks of one element each: the element of atom 1
// first, then the elements in the order of their first appearance; atoms of
// one element keep their order (compared by symbol).  Level-0 message
// "Reordering atoms according to type".
void reorder_mol_adf(molecule_t& molecule);

// Regroups the lines strictly between line numbers `first` and `last`
// (counted from 1) so that the lines of one element stand together, the
// elements in the order of their first appearance in that range, the lines
// of one element in their order; `symbols` (one per line) is kept parallel.
// Lines outside the range stay.  The range must lie within the lines.
void makeatomblocks(std::vector<std::string>& lines, std::vector<std::string>& symbols, int first, int last);

// One step of makeatomblocks: appends to `order` the numbers (from 1) of the
// lines of element `symbol` in the range that are not yet `taken` (and marks
// them), and returns the symbol of the first line in the range still not
// taken (nothing when every line is taken).  `taken` has one entry per line.
std::optional<std::string> extractblock(const std::vector<std::string>& symbols, int first, int last,
                                       std::string_view symbol, std::vector<bool>& taken, std::vector<int>& order);

// Rewrites "adf.in" for the single points.  Before its END INPUT line (the
// last line whose first two words begin with END and INPUT, or whose first
// word begins with ENDINPUT) the input gets, in this order: the user's lines
// less their ATOMS and RESPONSE blocks and SYMMETRY and STOPAFTER lines (an
// INTEGRATION line raised to at least 6.0, an SCF block's CONVERGE criteria
// tightened to at most 1.0e-6, a Geometry block replaced by one iteration,
// OCCUPATIONS set to keep the orbitals), "SYMMETRY NOSYM", the atoms of
// `molecule` (in bohr when adf_units says so, else Angstrom),
// "STOPAFTER GGRADS", then what is missing: INTEGRATION, a RESPONSE block for
// Raman (adf_ctrl.ramanew > 0, with the laser frequencies of
// adf_ctrl.dynfreq), SCF, Geometry, OCCUPATIONS.  The END INPUT line and the
// lines after it follow unchanged.  Words compare in any case.  A changed
// integration grid or convergence is reported on standard output and
// confirmed with <return>.  The file is checked and built whole before it
// replaces the old one: no file, or no END INPUT line, is fatal and leaves
// "adf.in" as it was; so does a unit declaration that adf_units refuses.
void check_adf_settings(const prog_ctrl_rec& adf_ctrl, const molecule_t& molecule);

}  // namespace qvk
