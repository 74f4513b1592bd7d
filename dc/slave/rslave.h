// rslave: the frame of one step on a slave.  cslave gives the step its pool
// blocks and calls the program's driver (drivers.h); the driver begins with
// rslave (step order, settings, reference structure, displacement, program
// input), runs its programs in the scratch directory through xprog / xprogb,
// reads the results and ends with sendres (sendres.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dc/dc_control.h"
#include "dc/dc_fsystem.h"

namespace qvk::dc {

// The blocks cslave takes from the pool for one step.
struct step_blocks_rec {
  std::span<double> grad;  // 3 natoms: the step's gradient [hartree/bohr]
  std::span<double> co;    // 3 natoms: the displaced structure [bohr], x y z per atom
  std::span<int> ilab;     // natoms: nuclear charges
};

// What rslave hands the driver.
struct step_rec {
  int step = 0;      // step number (1 .. nsteps of the master)
  bool nice = true;  // programs run under "nice" (false with $qvkfast)
};

// Waits for the step order (only from the master; the master's end is
// fatal), re-reads chars.tmpdir/qvk_control (rscontrol), rebuilds the
// reference structure into b.co and b.ilab (Turbomole open shell: control,
// alpha and beta restored first), displaces it for the step (along the mode
// in a normal-mode run: only $disptype 1 is supported, 2 and 3 are refused)
// and writes the program input.  Each stage is logged.
step_rec rslave(const step_blocks_rec& b, const normmode_rec& nm);

// The command of a program of the step: "nice" (unless $qvkfast), the
// program path (chars.progdir + program: found on PATH when PROGDIR is
// empty), then args; no directory or output yet.
cmd_rec program_cmd(const step_rec& st, std::string_view program, std::vector<std::string> args = {});
// The same for a program given by its own path (an ADF job script or tool).
cmd_rec step_cmd(const step_rec& st, std::string path, std::vector<std::string> args = {});

// Runs c in the scratch directory with standard output into `output`
// (relative to it), under the progress probe, telling the master when the
// program starts and ends.  xprog returns 0 or, when the program fails, logs
// it and stops the slave with stop_failed (the stop message goes first);
// xprogb returns the wait status and goes on.
int xprog(cmd_rec c, std::string_view output);
int xprogb(cmd_rec c, std::string_view output);

// True when chars.tmpdir/control holds "$actual": Turbomole's flag of a
// module that did not end normally.  It is then removed with "actual -r"
// (PROGDIR../scripts/actual -r, or actual from PATH); when that fails the
// slave stops with stop_failed.  The caller decides what a found flag means.
bool actest(std::string_view name);

}  // namespace qvk::dc
