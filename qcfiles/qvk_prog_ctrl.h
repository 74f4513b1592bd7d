// prog_ctrl_rec: the settings record shared in layout by ADF (adf_ctrl),
// Gaussian (gauss_ctrl) and Molpro (molp_ctrl).  Each program's unit gives a
// fresh record its defaults (init_adf_ctrl in qvk_adf, init_gauss_ctrl in
// qvk_gauss, init_molp_ctrl in qvk_molp); the hand-over from the run
// settings and the input rewriters fill and read it.
#pragma once

#include <string>
#include <vector>

namespace qvk {

struct prog_ctrl_rec {
  std::vector<double> dynfreq;  // laser frequencies [hartree], as handed over; empty: not set
  std::string molfile;          // name of the program's input file
  std::string inpfile;          // name of the program's input file (the same file)
  int progno = 0;               // program number: 3 Gaussian, 4 ADF, 5 Molpro
  int calcno = 0;               // calculation type (the program's row of the calculation-type table)
  int ramanew = 0;              // number of Raman excitation frequencies
};

}  // namespace qvk
