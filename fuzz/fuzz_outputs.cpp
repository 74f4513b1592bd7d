// Fuzz target of the output readers of a qvkdc slave: the first parameter
// byte picks the reader, the second the run (atoms 1 to 8, calculation
// type, frequency sets of a Raman or optical-activity run), the rest is the
// program output.  The result arrays have the room of the slave's result
// record (10 frequency sets).
#include <array>
#include <ostream>
#include <sstream>
#include <vector>

#include "dc/dc_state.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/gettm.h"
#include "dc/slave/getvroa.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvk;
  using namespace qvk::dc;
  fuzz::enter_private_dir();
  // Two parameter bytes are taken in turn: a.head picks the reader and in.head describes the run;
  // an empty or one-byte input leaves the missing bytes 0, so reader 0 runs with one atom.
  const fuzz::split_input a = fuzz::take_head(data, size);
  const fuzz::split_input in = fuzz::take_head(a.data, a.size);
  const int which = a.head % 28;
  const int natoms = 1 + in.head % 8;
  fuzz::put("out", in.data, in.size);
  reset_state();
  ints.natoms = natoms;
  ints.ngrad = 3 * natoms;
  // Bits 3-5 of the run byte give calcno 1 to 8; for example, in.head 42 gives 42 >> 3 = 5, so
  // calcno 6, and natoms 1 + 42 % 8 = 3.
  ints.calcno = 1 + (in.head >> 3) % 8;
  // The top two bits give 1 to 4 sets; a run byte of 0xC0 or more gives 4.
  const int sets = 1 + (in.head >> 6);  // 1 .. 4
  // Only readers 22 and 23 see ipol offset by 1000 (2 sets give 1002); every other reader sees the
  // set count alone.
  ints.ipol = which >= 22 ? 1000 + sets : sets;

  std::vector<double> grad(3 * static_cast<std::size_t>(natoms));
  std::array<double, 3> dip{};
  std::vector<double> pol(80), gl(90), ga(90), at(270);
  std::vector<double> wn(3 * static_cast<std::size_t>(natoms));
  double energy = 0.0;
  // Collects what gadfdip, gadfpol and ggausspol write; nothing reads it back.
  std::ostringstream log;
  fuzz::survive([&] {
    switch (which) {
      case 0: getgrad(natoms, energy, grad, "out"); break;
      case 1: gdalgrad(natoms, energy, grad, "out"); break;
      case 2: gdalgradscf(natoms, energy, grad, "out"); break;
      case 3: gadfgrad(natoms, grad, "out"); break;
      case 4: gadfenergy("out", energy); break;
      case 5: ggaussgrad(natoms, energy, dip, grad, "out"); break;
      case 6: gmolpgrad(natoms, energy, dip, grad, "out"); break;
      case 7: gadfmmgrad(natoms, 0, grad, "out"); break;
      case 8: getdip(dip, "out"); break;
      case 9: getdipmp2(dip, "out"); break;
      case 10: getdipcc2(dip, "out"); break;
      case 11: getexdip(dip, "out"); break;
      case 12: gdaldip(dip, "out"); break;
      case 13: gdaldipscf(dip, "out"); break;
      case 14: gadfdip2(dip, "out"); break;
      case 15: gadfdip(dip, "out", log); break;
      case 16: getpol(pol, "out"); break;
      case 17: gdalpol(pol, "out"); break;
      case 18: gdalpolscf(pol, "out"); break;
      case 19: gdalpoltdhf(pol, "out"); break;
      case 20: gadfpol(pol, "out", log); break;
      case 21: ggausspol(pol, "out", log); break;
      case 22: gettmvroa(pol, gl, ga, at, "out"); break;
      case 23: gdalvroascf(pol, gl, ga, at, "out"); break;
      case 24: getfrtm("out", natoms, wn); break;
      case 25: {
        dmatrix m;
        // Bit 0 also feeds natoms (in.head % 8), so getnctm only ever runs with an even atom
        // count.
        if (in.head & 1) {
          getnctm("out", natoms, m);
        } else {
          gethesstm("out", natoms, m);
        }
        break;
      }
      case 26: {
        std::vector<std::string> labels;
        getirrtm("out", natoms, labels);
        break;
      }
      // which is at most 27, so only reader 27 lands here, split by bit 0 as case 25 is.
      default:
        if (in.head & 1) {
          getescf("out", energy);
        } else {
          getonlye("out", energy);
        }
        break;
    }
  });
  // Always 0: a reader failure shows only as a crash, hang or sanitizer report.
  return 0;
}
