// Fuzz target of qvk's control-file reader: the input is "qvk_control",
// read by read_control and, for a normal-mode run, read_control2 with the
// mode lists sized as qvk sizes them for a molecule of 1 to 8 atoms (the
// parameter byte).  A Turbomole control file that the run reads with
// $progno 1 stands beside it.
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  const int natoms = 1 + in.head % 8;
  static const bool ready = [] {
    fuzz::put("control", "$title\nwater\n$symmetry c1\n$coord    file=coord\n$end\n");
    fuzz::put("coord",
              "$coord\n    0.0000000000      0.0000000000     -0.1241349000      o\n"
              "    0.0000000000      1.4314220000      0.9850753000      h\n"
              "    0.0000000000     -1.4314220000      0.9850753000      h\n$end\n");
    return true;
  }();
  (void)ready;
  fuzz::put("qvk_control", in.data, in.size);

  fuzz::survive([&] {
    control_rec ctrl;
    init_ctrl(ctrl);
    std::vector<int> selatom;
    std::vector<double> massatom;
    read_control(ctrl, selatom, massatom);
    const int ncart = 3 * natoms;
    if (ctrl.nmodein.empty()) ctrl.nmodein.resize(static_cast<std::size_t>(ncart), ncart);
    ctrl.freqin.assign(static_cast<std::size_t>(3 * ncart), 0.0);
    ctrl.selectmode.assign(static_cast<std::size_t>(3 * ncart), 0);
    read_control2(ctrl, natoms);
    destroy_control(ctrl);
  });
  return 0;
}
