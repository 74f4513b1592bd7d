// dc_elements: qvkdc's element lookups.  The structure readers turn labels
// into nuclear charges (find_nucl_charge), the input writers charges into
// symbols (find_element), the displacement takes masses (find_mass).  The
// symbols and masses are those of the foundations; a label that is none of
// the 109 element symbols ends the process.  Symbols are 2 characters,
// upper case, blank-padded ("H ", "CL").
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qvk::dc {

// A digit 1-9 in the second column of `label` becomes a blank (in the
// caller's label); the upper-case copy is looked up; unknown: plain stop
// "Could not find element with Z > 109".
int find_nucl_charge(std::string& label);
// The same lookup without the stop: 0 for a label that names no element.
int lookup_nucl_charge(std::string& label);
std::string find_element(int z);  // "Q " below 1, blanks above 109
double find_mass(int z);          // [amu]; 0.0 outside 1..111

// Without a caller in qvkdc.
std::string felm(int z);                                  // foundations' rule, 110 "D "
std::string augnum2(std::string_view prefix, int number, std::size_t outlen = 255);  // prefix.number
void printdmat(const double* a, int rows, int cols, std::string_view title, std::string_view descriptor,
               std::ostream& os);

}  // namespace qvk::dc
