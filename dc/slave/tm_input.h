// tm_input: the Turbomole inputs of a slave.  rcontrol takes the facts of
// control the driver needs.  For an open-shell dipole moloch runs once per
// spin on closed-shell rewrites: fudge_control (control, for one spin) and
// fudge_mos (mos from alpha or beta).  tm_restore_inputs, first in every
// open-shell step, puts the untouched control, alpha and beta back.
#pragma once

#include <string_view>

namespace qvk::dc {

// nexc, exspin, uhf := 0, then from the file; natoms changes only on a
// "natoms=" line.  A missing file gives the zeros.
void rcontrol(std::string_view file, int& nexc, int& exspin, int& uhf, int& natoms);
// dir/mos from dir/<name> with a closed-shell header; dir/control for one
// spin ("$alpha shells" or "$beta shells"), the previous one kept in
// dir/control.bu.  A missing input is logged and the files are left as they
// were; a file that cannot be written (control.bu, control, mos) ends the
// slave through errex with the file and the reason, so moloch never runs on
// an input cut short.
void fudge_mos(std::string_view dir, std::string_view name);
void fudge_control(std::string_view key, std::string_view dir);
// uhf 1: control, alpha and beta of dir restored byte for byte from their
// ".ori" copies, each copy made first where it does not exist yet.  A copy
// that cannot be made or put back is fatal.  uhf 0: nothing.
void tm_restore_inputs(std::string_view dir, int uhf);

}  // namespace qvk::dc
