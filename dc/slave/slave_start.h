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
#include "dc/dc_fsystem.h"

namespace qvk::dc {

void islave();
std::string initdir();  // the slave log's file name
// Fetches MYDIR/<name> into the scratch directory (cp on the master's node,
// else scp from the master's host, ended when it stops moving data once its
// login had connect_allowance) and
// appends its digit to the ready code.  The file takes its name only when
// whole.  Empty when fetched, else why not: the system's reason (or scp's
// words) and the command, which the ready reply carries to the master.
std::string getfile(const std::string& name, const std::string& mynode, const std::string& pnode, int& iready);
// The program inputs, one getfile each; the first failure's words (empty
// when every input came).  An input not fetched is neither read nor copied.
std::string copyfiles(int& iready, const std::string& mynode, const std::string& pnode);
// <name> -> <name>.ori in the scratch directory; a copy that fails (a full
// disk) ends the slave with the file and the reason.
void copy_ori(const std::string& name);
// Files of an earlier step from the archive ARPATH (chars.arpath), copied
// under a copy token (identification id) into the scratch directory.
// getarch: ARPATH/<name>.<number> -> <name>; 1 without an archive, else the
// copy's status (-1 when no token came), told to the master (notification
// 6); <name> takes the fetched file only when it came whole (a fetch that
// fails or is cut leaves <name> as it was).  A fetch from another host
// that reads nothing for `grace` seconds once its login had `allowance`
// seconds (a host that never answers: at the allowance's end), or runs past
// copy_limit, is ended with a log line and fails: the step goes on.
// getmos: <name> restored from <name>.ori first, then getarch.  A restore
// that cannot be written ends the slave with the file and the reason.
int getarch(const std::string& name, int number, int id, double grace = copy_grace,
            double allowance = connect_allowance);
void getmos(const std::string& name, int number, int id);
// cslave: one step (the order received): its blocks grad, co and ilab in
// the pool (grown first where they exceed it), the program's step driver,
// the blocks freed.
void cslave(const normmode_rec& nm);
// Words of a step's blocks for `natoms` atoms, as the pool counts them.
long long step_blocks_words(int natoms);

}  // namespace qvk::dc
