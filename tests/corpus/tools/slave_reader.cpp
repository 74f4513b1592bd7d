// slave_reader READER FILE: one output reader of a qvkdc slave called on
// FILE as a step driver calls it for water (3 atoms, calculation type 1,
// one frequency set; "getpol3" asks for three), the quantities it reads noted
// and required, so a file without them ends the process as a slave's step
// ends: the reason on standard output (the process log of a slave without
// its log file), exit status 1.  Exit 0: the file was accepted; 2: usage.
// The input readers of a slave's start (rcontrol, rmolp, rbdalmol,
// rscontrol2 for 3 atoms, getbas) are called the same way.
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "dc/dc_control.h"
#include "dc/dc_state.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/rbas.h"
#include "dc/slave/rwdalmol.h"
#include "dc/slave/rwmolp.h"
#include "dc/slave/sendres.h"
#include "dc/slave/tm_input.h"

int main(int argc, char** argv) {
  using namespace qvk::dc;
  if (argc != 3) {
    std::cerr << "usage: slave_reader READER FILE\n";
    return 2;
  }
  const std::string reader = argv[1], file = argv[2];
  reset_state();
  iniparam();
  ints.natoms = 3;
  ints.ngrad = 9;
  ints.calcno = reader == "gdaldip" ? 2 : 1;
  ints.ipol = reader == "getpol3" ? 3 : 1;
  step_record_rec rec;
  clear_step_record(rec, 7, ints.natoms);
  step_results_rec& r = rec.r;
  std::array<double, 3> dip{};
  unsigned needs = 0;
  auto got = [&](unsigned q, unsigned mask) {
    note_read(rec, q, (mask & q) != 0, file);
    needs |= q;
  };
  if (reader == "getgrad") {
    const unsigned m = getgrad(3, r.energy, r.grad, file);
    got(q_energy, m);
    got(q_gradient, m);
  } else if (reader == "ggaussgrad" || reader == "gmolpgrad") {
    const unsigned m = reader == "ggaussgrad" ? ggaussgrad(3, r.energy, dip, r.grad, file)
                                              : gmolpgrad(3, r.energy, dip, r.grad, file);
    got(q_energy, m);
    got(q_gradient, m);
    got(q_dipole, m);
  } else if (reader == "gadfgrad") {
    got(q_gradient, gadfgrad(3, r.grad, file));
  } else if (reader == "getdip" || reader == "gdaldip" || reader == "gadfdip2" || reader == "getdipmp2" ||
             reader == "getexdip") {
    unsigned m = 0;
    if (reader == "getdip") m = getdip(dip, file);
    if (reader == "gdaldip") m = gdaldip(dip, file);
    if (reader == "gadfdip2") m = gadfdip2(dip, file);
    if (reader == "getdipmp2") m = getdipmp2(dip, file);
    if (reader == "getexdip") m = getexdip(dip, file);
    got(q_dipole, m);
  } else if (reader == "getpol" || reader == "getpol3") {
    note_sets(rec, q_pol, getpol(r.pol, file), ints.ipol, file);
    needs |= q_pol;
  } else if (reader == "rcontrol") {
    int natoms = 0;
    rcontrol(file, ints.nexc, ints.ispin, ints.iuhf, natoms);
  } else if (reader == "rmolp") {
    int natoms = 0;
    rmolp(file, natoms);
  } else if (reader == "rbdalmol") {
    int natoms = 0, charge = 0;
    rbdalmol(natoms, file, charge);
  } else if (reader == "rscontrol2") {
    rscontrol2(file);
  } else if (reader == "getbas") {
    // The arrays as a caller might size them: 10 sets of s to i, 20
    // contractions of 30 primitives.
    tm_basis_rec b;
    b.mxbas = 10;
    b.mxl = 7;
    b.mxcon = 20;
    b.mxprim = 30;
    outscan s;
    scan_file(s, file);
    const int count = getnobas(s);
    s.rewind();
    getbas(b, count, s);
  } else {
    std::cerr << "slave_reader: unknown reader " << reader << "\n";
    return 2;
  }
  require_read(rec, needs);
  std::cout << "slave_reader: " << file << " accepted\n";
  return 0;
}
