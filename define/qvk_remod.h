// qvk_remod: the normal modes of an earlier frequency calculation for the
// intensities-only mode.  The intensities-only menu (intonlymenu) calls
// remod with a file name; remod picks the reader by the file's type, and
// every mode it hands on (freqin, nmodein of ctrl) is a Cartesian
// displacement of length 1, so that qvkdc displaces by m x cstep along it.
//   Gaussian-format output ("Frequencies --" blocks)    read_gaussian_modes
//   Turbomole control file ($vibrational groups)        getnctm
//   qvk report (mass-weighted normal-mode table)        getncmop, nmod_m2c
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

enum class mode_file { gaussian, turbomole, qvk_report };

// "qvk" in the name: a qvk report; else "tm": a Turbomole control file; else
// a Gaussian-format output.
mode_file mode_file_type(std::string_view name);

// What a reader found: `count` modes (0: none), their wavenumbers
// freq(1..3N) [cm-1] and vectors modes(mode, coordinate), 3N x 3N, zero
// beyond the count; `problem`: why a file gave no modes (empty when it
// simply holds none).
struct mode_set {
  int count = 0;
  std::vector<double> freq;
  dmatrix modes;
  std::string problem;
};

// Gaussian-format output: per "Frequencies" line up to three modes, their
// vectors in the rows behind the "Atom" heading (atom number, atomic number,
// then x, y, z of each mode); at most 3N modes; rows that do not belong to
// `natoms` atoms give no modes.  Vectors as read.
mode_set read_gaussian_modes(const std::vector<std::string>& lines, int natoms);
// Turbomole control file: the 3N columns of "$vibrational normal modes"
// ((5x,5f15.10) rows, coordinate by coordinate), the wavenumbers of
// "$vibrational spectrum" (0 without that group).  Vectors as read.
mode_set getnctm(const std::vector<std::string>& lines, int natoms);
// qvk report: the normal-mode table behind the first " root no." heading
// (blocks of six modes, (10x,f10.5,5f12.5) rows), at most 3N - 6 modes (3N - 5
// for a linear molecule).  Vectors mass-weighted, as the report prints them.
mode_set getncmop(const std::vector<std::string>& lines, const molecule_t& molecule);

// Mass-weighted [sqrt(amu) x length] to Cartesian: each of the first nm
// modes divided by sqrt(mass) of the atom of each coordinate, then
// normalised.  mass: per atom [amu].
void nmod_m2c(dmatrix& normmod, int natoms, int nm, const std::vector<double>& mass);
// Each of the first nm modes scaled to length 1 (a zero mode stays zero).
void normalise_modes(dmatrix& normmod, int nm);

// Reads the modes of file `name` (type as above) into ctrl.freqin,
// ctrl.nmodein (3N entries each way) and mode_count, as Cartesian unit
// vectors, and says what it read.  A file that does not exist changes
// nothing and gives false.  The name "g98.out" is first copied to
// "g98.out.orig".
bool remod(control_rec& ctrl, const molecule_t& molecule, std::string_view name, int& mode_count, mode_file type);

}  // namespace qvk
