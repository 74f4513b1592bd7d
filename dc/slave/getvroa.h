// getvroa: optical-activity tensors [a.u.] per laser frequency: pol (8 a
// set), G' with London orbitals or length representation (gtenlao) and
// conventional or velocity (gtenao), 9 a set, element (a, b) at 3(a-1)+b,
// and A (aten, 27 a set in Dalton's column blocks).  The Turbomole and
// Dalton drivers call them for ipol >= 1000; a pass without any set ends
// the slave, otherwise the sets found per array go back to the driver.
#pragma once

#include <span>
#include <string_view>

#include "dc/slave/sendres.h"

namespace qvk::dc {

struct vroa_sets_rec {
  int pol = 0, gtenlao = 0, gtenao = 0, aten = 0;
};

vroa_sets_rec gettmvroa(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                        std::span<double> aten, std::string_view file);
vroa_sets_rec gdalvroascf(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                          std::span<double> aten, std::string_view file);

// note_sets for each of the four arrays a reader found.
void note_vroa_sets(step_record_rec& rec, const vroa_sets_rec& v, int expected, std::string_view source);

}  // namespace qvk::dc
