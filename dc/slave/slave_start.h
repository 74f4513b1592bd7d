// slave_start: a slave's life.  islave takes its directories from the
// master (initdir: log file and scratch directory), fetches qvk_control and
// the program inputs from the master's working directory (getfile, one
// digit of the ready code each), answers the start hand-shake, then runs one
// step for every order until the master says finish, and tidies up.
//
// The seam for the step drivers: cslave() is where a step order goes; the
// step set-up, the program drivers and the result message of each program
// come in there.  rscontrol here takes only what the start-up needs from
// qvk_control (program, calculation, the clean-up flags); copyfiles fetches
// every input file of the program and takes the atom count (natoms, ngrad)
// from the first one.
#pragma once

#include <string>

namespace qvk::dc {

void islave();
std::string initdir();  // the slave log's file name
void getfile(const std::string& name, const std::string& mynode, const std::string& pnode, int& iready);
void copyfiles(int& iready, const std::string& mynode, const std::string& pnode);
void copy_ori(const std::string& name);
void cslave();

}  // namespace qvk::dc
