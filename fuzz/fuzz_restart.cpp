// Fuzz target of the restart reader: the input (after one parameter byte)
// is the file "restart", read as qvk reads it (read_restart: the run's
// intensity mode and laser-frequency count from the parameter byte) and as
// qvkdc loads it (read_restart_all: every block, faults returned).
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  const bool raman = (in.head & 1) != 0;
  const bool vroa = !raman && (in.head & 2) != 0;
  const int nf = 1 + (in.head >> 2) % 3;
  const bool with_list = (in.head & 0x10) != 0;
  fuzz::put("restart", in.data, in.size);

  fuzz::survive([&] {
    control_rec ctrl;
    init_ctrl(ctrl);
    if (with_list) ctrl.dynfreq.assign(static_cast<std::size_t>(nf), 0.0);
    dmatrix g, dp, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    int status = 0;
    read_restart("restart", ctrl, g, dp, p, gl, ga, a, flags, names, status, raman, vroa, nullptr);
    destroy_control(ctrl);
  });
  fuzz::survive([&] {
    restart_head head;
    dmatrix g, dp, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    std::string fault;
    read_restart_all("restart", nf, raman, vroa, head, g, dp, p, gl, ga, a, flags, names, fault);
  });
  return 0;
}
