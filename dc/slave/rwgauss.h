// rwgauss: the Gaussian input of a slave.  gaussian.com is counted
// (rgauss) and read as the reference structure [bohr] (rgausscoord); wgauss
// writes the step's force.com with the displaced atoms in Angstrom and
// wgausspol turns force.com.<s> into the polarizability job polar.com.  The
// head ends with the second line blank in columns 1-10, counted again from
// 0 after every line with "#" there.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

// Index (from 0) of the charge and multiplicity line; -1 when the file ends first.
int gauss_charge_line(const std::vector<std::string>& lines);

void rgauss(std::string_view file, int& natoms);  // 0 for a missing file
// natoms on entry: the room of co and ilab; on return the atoms read.  A
// Units keyword of the route that qvk and qvkdefine refuse
// (gauss_units_refusal) ends the slave.
void rgausscoord(std::string_view file, int& natoms, std::span<double> co, std::span<int> ilab);
// dir/gaussian.com -> dir/force.com.  The log stream is not used.
void wgauss(std::string_view dir, int natoms, std::span<const int> ilab, std::span<const double> co);
// dir/<in> -> dir/<out> with the polarizability route (ints.ipol, rname.omeg):
// the keyword Force of the route (qvk_gaussroute), with its options, is
// replaced; every other line is copied without trailing blanks.
void wgausspol(std::string_view dir, std::string_view in, std::string_view out);

}  // namespace qvk::dc
