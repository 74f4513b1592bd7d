// getpol: the polarizabilities of a single point [a.u.], one reader per
// output layout, 8 slots per frequency set (xx, xy, xz, yy, yz, zz and two
// values some layouts print), set j for the j-th frequency of omeg: getpol
// (Turbomole escf, old and current layout by the escf version), gdalpol
// (Dalton response table), gdalpolscf (Dalton static or frequency blocks),
// gdalpoltdhf (Dalton @XDIPLEN lines), gadfpol (ADF, axes in the printed
// order), ggausspol (Gaussian, static or frequency-dependent).  The step
// driver calls one when 1 <= ints.ipol <= 10; each zeroes the sets it
// serves, returns the number of sets found, and (all but ggausspol) ends
// the slave through errex when that number differs from ipol.  Missing
// files read as empty.  The record holds 10 sets; more ipol is fatal.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace qvk::dc {

int getpol(std::span<double> pol, std::string_view file);
int gdalpol(std::span<double> pol, std::string_view file);
int gdalpolscf(std::span<double> pol, std::string_view file);
int gdalpoltdhf(std::span<double> pol, std::string_view file);
int gadfpol(std::span<double> pol, std::string_view file, std::ostream& log);
// No count check: the driver compares the sets found with ipol.
int ggausspol(std::span<double> pol, std::string_view file, std::ostream& log);

// Frequency sets a reader serves: ipol 1..10 (polarizability readers) or,
// in optical-activity mode, ipol - 1000 (1 for 1000).  Beyond 10 is fatal.
int pol_sets(std::string_view who);

}  // namespace qvk::dc
