/*
 * Holds the four run-state records; reset_state restores their start values and iniparam zeroes
 * omeg.
 */
#include "dc/dc_state.h"

namespace qvk::dc {

ints_rec ints;
chars_rec chars;
flags_rec flags;
rname_rec rname;

void reset_state() {
  ints = {};
  chars = {};
  flags = {};
  rname = {};
}

void iniparam() { rname.omeg.fill(0.0); }

}  // namespace qvk::dc
