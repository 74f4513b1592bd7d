// getvroa: the optical-activity tensors of a single point [a.u.] per laser
// frequency: polarizability (8 slots as getpol.h), G' with London orbitals
// or length representation (gtenlao, 9 per set), G' with conventional
// orbitals or velocity representation (gtenao, 9 per set; component
// 3(a-1)+b is element (a, b)) and A (aten, 27 per set in Dalton's column
// blocks: row 1-3 of columns 1-4, of columns 5-8, then column 9).
// gettmvroa reads Turbomole's escf output (A stays zero), gdalvroascf a
// Dalton output; the Turbomole and Dalton step drivers call them when
// ints.ipol >= 1000 (n = ipol - 1000 sets, 1 for 1000, at most 10).  A pass
// that finds no set at all ends the slave through errex; otherwise the
// sets found per array are returned for the driver's check.
#pragma once

#include <span>
#include <string_view>

namespace qvk::dc {

struct vroa_sets_rec {
  int pol = 0, gtenlao = 0, gtenao = 0, aten = 0;
};

vroa_sets_rec gettmvroa(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                        std::span<double> aten, std::string_view file);
vroa_sets_rec gdalvroascf(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                          std::span<double> aten, std::string_view file);

}  // namespace qvk::dc
