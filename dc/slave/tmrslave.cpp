// The Turbomole step driver.  Until it is built, a step order for Turbomole ends the
// slave through the error exit (the master then hears the stop message).
#include "dc/dc_comm.h"
#include "dc/dc_units.h"
#include "dc/slave/drivers.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

void tmrslave(const step_blocks_rec&, const normmode_rec&) {
  lput(logu(), {"program mode currently not available"});
  errex("program mode not available");
}

}  // namespace qvk::dc
