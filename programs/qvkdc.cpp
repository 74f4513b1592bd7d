// qvkdc: the distributed driver of the single points, one program in two
// roles.  Started by hand it finds no PVM parent and becomes the master
// (dc/master); the copies of itself that the master starts on the nodes find
// the master as their parent and become slaves (dc/slave).  No arguments,
// no environment variables: the master reads DCINPUT, USE_NODES and
// qvk_control in its working directory.
#include <cstdint>
#include <exception>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_state.h"
#include "dc/master/master_start.h"
#include "dc/slave/slave_start.h"
#include "dc/dc_units.h"
#include "foundation/qvk_stdio.h"
#include "foundation/secs.h"

int main() {
  using namespace qvk::dc;
  // Before PVM is joined: its connection must never take the number of a
  // closed standard stream (the slaves too: they are this program).
  qvk::start_standard_streams(standard_stream_lost);
  try {
    const std::int64_t tstart = qvk::mono_secs();  // the time used is a duration
    ints.nodehead = 0;
    ints.iuhf = 0;
    ints.taskhead = 0;
    ints.ipol = 0;
    ints.ninprec = 0;
    ints.nder = 2;
    iniparam();
    inictok();
    if (inicomm()) {
      flags.logunit = 43;
      islave();
      termcomm(0);
    }
    qvkdc_master(tstart);
  } catch (const std::exception& e) {
    errex(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    errex("unexpected failure");
  }
}
