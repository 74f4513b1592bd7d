// qvkdc: the distributed driver of the single points, one program in two
// roles.  Started by hand it finds no PVM parent and becomes the master
// (dc/master); the copies of itself that the master starts on the nodes find
// the master as their parent and become slaves (dc/slave).  No arguments,
// no environment variables: the master reads DCINPUT, USE_NODES and
// qvk_control in its working directory.
#include <exception>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_state.h"
#include "dc/master/master_start.h"
#include "dc/slave/slave_start.h"
#include "foundation/qvk_tools.h"
#include "foundation/secs.h"

int main() {
  using namespace qvk::dc;
  qvk::ignore_file_size_signal();  // the slaves too: they are this program
  try {
    const int tstart = qvk::secs();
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
