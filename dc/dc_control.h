// dc_control: qvkdc's reader of qvk_control, on the master (MYDIR's file,
// read by basic_input) and on every slave (its scratch copy, at start and
// before every step).  rscontrol takes the run settings into the process
// records (ints, rname, chars) and returns the clean-up switches to its
// caller; rscontrol2 takes the $nummodes block into a normal-mode table,
// after the atom count of the run (ints.natoms) is known.  A key counts only
// as a whole key; the first of the keys below that a line holds decides.
#pragma once

#include <string_view>
#include <vector>

#include "control/qvk_control.h"
#include "dc/dc_protocol.h"
#include "foundation/qvk_array.h"

namespace qvk::dc {

constexpr int mxomeg = 10;    // laser frequencies of a run
constexpr int mxmodes = max_dc_modes;        // normal modes of a normal-mode run (500; qvkdefine keeps to it)
constexpr int mxmatoms = max_dc_mode_atoms;  // atoms of a normal-mode run (500)

// The switches of qvk_control that only the caller keeps.
struct rsflags_rec {
  bool qvkfast = false;   // $qvkfast: programs run without "nice "
  int tempdirclean = 0;   // $tempdirclean: the slave's scratch directory goes at its end
  int logdirclean = 0;    // $logdirclean: the slave's log goes at its end
  tensor_sets_rec sets;   // the tensor sets of a result, from ints.ipol as read here
};

// Sets ints.progno, calcno (1 when absent), ipol (0; $ramanew n gives n,
// $vroaew n > 0 gives 1000 + n), nder ($numderiv n gives 2n; else kept),
// lastqmatom (kept when absent), restadf and chars.restadfname ($restadf and
// the line after it), ints.para ($para); rname.omeg (the frequency line after
// $ramanew or $vroaew [hartree]; kept when absent) and rname.cstep [bohr]
// ($cstep as written; 0.01 when absent).  A missing file gives the defaults,
// unless `required` (the master): then it ends the process.  A value that
// does not read, more than 10 frequencies, a $numderiv outside 1-3 or a step
// length that is not positive end the process ("error while reading
// qvk_control").
rsflags_rec rscontrol(std::string_view file, bool required = false);

// The normal modes of a normal-mode run.
struct normmode_rec {
  int nmodes = 0;            // modes of the $nummodes block
  int nmrun = 0;             // 1 when nmodes > 0: steps displace along modes
  std::vector<double> freq;  // wavenumber of each mode [cm-1]
  dmatrix vec;               // vec(m, 3(a-1)+k): component k of atom a in mode m (nmodes x 3 natoms)
};

// Reads the last $nummodes block of `file` (a missing file: no modes): per
// mode a line of the wavenumber and atom 1, then one line per further atom
// (ints.natoms atoms).  An end of the file inside a block ends the reading
// with what was read.  More than 500 modes, more than 500 atoms in a
// normal-mode run, or a count or value that does not read end the process
// before the table is made; every such stop names the file and the line.
normmode_rec rscontrol2(std::string_view file);

}  // namespace qvk::dc
