// Fuzz target of the master's run inputs: with an even parameter byte the
// input is DCINPUT, taken by readin and rdparm (every path checked, the
// directories tested); with an odd one it is USE_NODES, taken by rduse into
// the node and task records of a fresh pool.  The master's log (unit 41)
// goes nowhere.
#include <ostream>
#include <streambuf>

#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/master/master_input.h"
#include "dc/master/master_nodes.h"
#include "fuzz_common.h"

namespace {

struct null_buf : std::streambuf {
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  using namespace qvk::dc;
  fuzz::enter_private_dir();
  static null_buf nb;
  static std::ostream nowhere(&nb);
  set_unit(41, &nowhere);
  const fuzz::split_input in = fuzz::take_head(data, size);
  const bool nodes = (in.head & 1) != 0;
  fuzz::put(nodes ? "USE_NODES" : "DCINPUT", in.data, in.size);
  reset_state();
  flags.logunit = 41;
  if (nodes) {
    pool_reset();
    sadmch_reset();
    int loc = 1;
    memmgr(16, "init", loc, pool_words);
  }
  inictok();
  fuzz::survive([&] {
    if (nodes) {
      rduse();
    } else {
      rdparm();
    }
  });
  return 0;
}
