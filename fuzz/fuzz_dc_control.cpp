// Fuzz target of qvkdc's control-file reader: the input is "qvk_control",
// read by rscontrol as the master reads it (required) and by rscontrol2 for
// a run of 1 to 8 atoms (the parameter byte).
#include "dc/dc_control.h"
#include "dc/dc_state.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  using namespace qvk::dc;
  fuzz::enter_private_dir();
  const fuzz::split_input in = fuzz::take_head(data, size);
  fuzz::put("qvk_control", in.data, in.size);
  reset_state();
  iniparam();
  fuzz::survive([&] {
    rscontrol("qvk_control", true);
    ints.natoms = 1 + in.head % 8;
    rscontrol2("qvk_control");
  });
  return 0;
}
