// qvk_rbas: the basis sets of the Turbomole file "basis", for the Dalton
// molecule file that qvkdefine generates from Turbomole data.  read_tm_bas
// opens the file, get_no_bas counts the sets and getbas parses them; both
// scans leave a trace in the diagnostic file fort.43.  The Dalton job input
// writer is the caller; the Dalton molecule writer consumes the records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qcfiles/qvk_scan.h"

namespace qvk {

struct contraction_rec {
  std::vector<double> expo;  // exponents of the primitives, in file order
  std::vector<double> coef;  // contraction coefficients, in file order
};

struct shell_type_rec {
  std::vector<contraction_rec> con;  // the contracted functions of this type, in file order (possibly none)
  int lqn = 0;                       // shell type: 1 s, 2 p, 3 d, 4 f, 5 g, 6 h, 7 i
};

struct basis_set_rec {
  std::vector<shell_type_rec> basset;  // basset[l - 1] is shell type l, for l = 1 .. the highest type of the set
  std::string setname;                 // the whole name line ("h def-SV(P)")
  int charge = -1;                     // nuclear charge of the element of the name line; -1: no element
};

// One record per basis set of `file`, in file order.  Fatal: no such file,
// no basis set, contractions out of ascending order of shell type, the shell
// type "sp", a contraction without primitives, with unreadable ones or with
// more than the lines that follow its header (no count sizes an array beyond
// what the file holds), a set left unfinished, fewer sets parsed than
// counted ("natb.ne.noatyp").
void read_tm_bas(std::vector<basis_set_rec>& basis, std::string_view file = "basis");

// Counts the basis sets from the current position of `scan` (after "$basis",
// up to the first line beginning with "$").
void get_no_bas(int& count, scan_rec& scan);

// Fills `basis`, which has `count` records, from the current position of `scan`.
void getbas(std::vector<basis_set_rec>& basis, int count, scan_rec& scan);

}  // namespace qvk
