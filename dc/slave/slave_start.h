// slave_start: a slave's life.  islave takes its directories from the
// master (initdir: log file and scratch directory), fetches qvk_control and
// the program inputs from the master's working directory (getfile, one
// digit of the ready code each), answers the start hand-shake, then runs one
// step for every order until the master says finish, and tidies up.
//
// qvk_control is read with rscontrol (settings, clean-up switches) and,
// once the atom count is known from the first program input (copyfiles),
// with rscontrol2 (the normal modes of a normal-mode run).  cslave runs one
// step: it takes the step's blocks from the pool and calls the step driver
// of progno (drivers.h), which receives the step order and sends the result.
#pragma once

#include <string>

#include "dc/dc_control.h"

namespace qvk::dc {

void islave();
std::string initdir();  // the slave log's file name
void getfile(const std::string& name, const std::string& mynode, const std::string& pnode, int& iready);
void copyfiles(int& iready, const std::string& mynode, const std::string& pnode);
// <name> -> <name>.ori in the scratch directory; a copy that fails (a full
// disk) ends the slave with the file and the reason.
void copy_ori(const std::string& name);
// Files of an earlier step from the archive ARPATH (chars.arpath), copied
// under a copy token (identification id) into the scratch directory.
// getarch: ARPATH/<name>.<number> -> <name>; 1 without an archive, else the
// copy's status (-1 when no token came), told to the master (notification
// 6); <name> takes the fetched file only when it came whole (a fetch that
// fails or is cut leaves <name> as it was).  getmos: <name> restored from
// <name>.ori first, then getarch.  A restore that cannot be written ends
// the slave with the file and the reason.
int getarch(const std::string& name, int number, int id);
void getmos(const std::string& name, int number, int id);
// cslave: one step (the order received): its blocks grad, co and ilab in
// the pool (grown first where they exceed it), the program's step driver,
// the blocks freed.
void cslave(const normmode_rec& nm);
// Words of a step's blocks for `natoms` atoms, as the pool counts them.
long long step_blocks_words(int natoms);

}  // namespace qvk::dc
