// tm_input: the Turbomole inputs of a slave.  rcontrol takes the facts of
// a control file the driver needs (excited states, their spin, open
// shell, atom count).  For the dipole of an open-shell calculation the
// driver runs moloch once per spin on closed-shell copies: fudge_control
// rewrites dir/control for one spin ("$alpha shells" or "$beta shells",
// previous version kept in control.bu) and fudge_mos writes dir/mos from
// dir/alpha or dir/beta.  tm_restore_inputs, called first in every
// open-shell step, puts the untouched control, alpha and beta back (kept
// as <name>.ori), so no step starts from the previous step's rewrite.
#pragma once

#include <string_view>

namespace qvk::dc {

// nexc, exspin, uhf := 0, then from the file; natoms changes only on a
// "natoms=" line.  A missing file gives the zeros.
void rcontrol(std::string_view file, int& nexc, int& exspin, int& uhf, int& natoms);
// Problems are logged; the files are then left as they were.
void fudge_mos(std::string_view dir, std::string_view name);
void fudge_control(std::string_view key, std::string_view dir);
// uhf 1: control, alpha and beta of dir restored byte for byte from their
// ".ori" copies, each copy made first where it does not exist yet.  A copy
// that cannot be made or put back is fatal.  uhf 0: nothing.
void tm_restore_inputs(std::string_view dir, int uhf);

}  // namespace qvk::dc
