// rbas: every basis set of the Turbomole file <dir>/basis into arrays of
// the sizes the caller gives (basis sets, l groups, contractions per l,
// primitives per contraction).  No step of qvkdc calls it: a slave only
// copies the basis file.  getnobas counts the sets, getbas fills them;
// the l index counts s, p, d, f, g, h, i from 1.  Every message goes to the
// process log; failures end the process through errex.
#pragma once

#include <string_view>
#include <vector>

#include "dc/slave/outscan.h"
#include "foundation/qvk_array.h"

namespace qvk::dc {

struct tm_basis_rec {
  int mxbas = 0, mxl = 0, mxcon = 0, mxprim = 0;  // dimensions given by the caller
  int nbas = 0;                                   // basis sets read
  std::vector<int> ibc;                           // (b) nuclear charge of the set's element
  std::vector<int> nlqz;                          // (b) highest l index used
  imatrix ncon;                                   // (l, b) contractions of that l
  imatrix lqn;                                    // (l, b) l itself for l = 1 .. nlqz(b)
  farray<int> nprim;                              // (c, l, b) primitives of contraction c
  dmatrix expo, coef;                             // (p, c, l, b) exponents and contraction coefficients
};

// The dimensions of `b` must be set; the arrays are sized and zeroed here.
void rbas(tm_basis_rec& b, std::string_view dir);
void testfile(std::string_view file);  // ends the process when the file is missing
int getnobas(outscan& s);
void getbas(tm_basis_rec& b, int count, outscan& s);

}  // namespace qvk::dc
