// The master's job description: qvk_control, the program input's atoms and
// structure, the job listing.
#include "dc/master/master_job.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "dc/dc_comm.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_tmfiles.h"
#include "dc/dc_units.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_molecule.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_adfmol.h"
#include "qcfiles/qvk_gaussmol.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_molpmol.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_tm_coord.h"

namespace qvk::dc {

job_rec job;

namespace {

constexpr int max_input_atoms = 10000;  // room of a first read of a structure

// The reference structure as read: charges and coordinates [bohr], atom by atom.
struct structure_rec {
  int natoms = 0;
  std::vector<int> ilab;
  std::vector<double> co;
};

std::string input_path(std::string_view name) { return chars.mydir + "/" + std::string(name); }

void require_input(const std::string& path) {
  const int err = unreadable_reason(path);
  if (err == 0) return;
  lput(std::cout, {"basic_input| cannot open " + path});
  // There but not to be read (a named pipe, a directory): the reason, never "missing".
  errex(err == ENOENT ? "program input missing: " + path : "cannot read " + path + ": " + input_reason(path, err));
}

// The facts of a Turbomole control file the driver needs: excited states,
// their spin, open shell, and the atom count of its "natoms=" line (kept
// when it has none).  The first test a line passes decides.
void tm_control_facts(const std::string& file, int& nexc, int& exspin, int& uhf, int& natoms) {
  nexc = exspin = uhf = 0;
  std::istringstream in;
  read_input(file, in);  // checked by require_input before
  std::string line;
  std::size_t lineno = 0;
  while (read_line(in, line)) {
    ++lineno;
    if (line.find("$soes") != std::string::npos) {
      if (!read_line(in, line)) break;
      ++lineno;
      const auto w = split(line, 12);
      int v = 0;
      if (lread(w[1], {ftarget(&v)}, strict_rules) != io_ok) break;
      nexc = v;
    } else if (line.find("$scfinstab") != std::string::npos) {
      if (line.find("rpas") != std::string::npos || line.find("ciss") != std::string::npos)
        exspin = 1;
      else if (line.find("rpat") != std::string::npos || line.find("cist") != std::string::npos)
        exspin = 3;
    } else if (line.find("$uhf") != std::string::npos) {
      uhf = 1;
    } else if (line.find("natoms=") != std::string::npos) {
      int count = 0;
      const std::vector<double> v = readl(20, line, count);
      // an atom count: a whole number that an int holds
      if (count > 0 && !(v[0] >= 0.0 && v[0] <= 1.0e6 && v[0] == std::floor(v[0]))) {
        errex(file + ", line " + std::to_string(lineno) +
              ": the atom count after \"natoms=\" is no whole number from 0 to 1000000");
      }
      natoms = count > 0 ? static_cast<int>(v[0]) : 0;
    }
  }
}

// Each slave writes its step's structure to coord beside control, where
// Turbomole reads it only when control names coord: atoms held in control's
// own "$coord" group, or in another file, are refused.
void require_coord_file(const std::string& control) {
  scan_rec scan;
  scan_require(scan, control, "basic_input");
  const tm_coord_rec src = tm_coord_of(scan, "basic_input");
  if (at_coord(src)) return;
  const std::string where = src.inline_group ? "the $coord group of control itself" : "\"" + src.file + "\"";
  refuse_unit(scan, static_cast<std::size_t>(src.lineno), "basic_input",
              "Turbomole reads the atoms from " + where +
                  ", but qvkdc writes each step's structure to coord: let qvkdefine prepare control (it puts the "
                  "atoms into coord), or write them into coord and \"$coord    file=coord\" into control");
}

structure_rec from_molecule(const molecule_t& m) {
  structure_rec s;
  s.natoms = static_cast<int>(m.size());
  for (const atom_rec& a : m) {
    s.ilab.push_back(a.nucl_charge);
    s.co.insert(s.co.end(), a.cartcoord.begin(), a.cartcoord.end());
  }
  return s;
}

// The atom count of the program input (ints.natoms; Turbomole also nexc,
// ispin, iuhf) and its reference structure with the structure's own count.
structure_rec program_input() {
  structure_rec s;
  switch (run_program()) {
    case program::turbomole: {
      const std::string control = input_path("control"), coord = input_path("coord");
      require_input(control);
      require_coord_file(control);
      tm_control_facts(control, ints.nexc, ints.ispin, ints.iuhf, ints.natoms);
      require_input(coord);
      s.ilab.assign(max_input_atoms, 0);
      s.co.assign(3 * max_input_atoms, 0.0);
      rcoord(coord, s.natoms, s.co, s.ilab);
      s.ilab.resize(static_cast<std::size_t>(s.natoms));
      s.co.resize(3 * static_cast<std::size_t>(s.natoms));
      return s;
    }
    case program::dalton: {
      const std::string mol = input_path("molecule.mol");
      require_input(mol);
      scan_rec scan;
      scan_require(scan, mol, "basic_input");
      int charge = 0;
      std::vector<int> ic;
      dmatrix co;
      rwdalmol(s.natoms, ic, co, scan, max_input_atoms, charge, "read", nullptr);
      for (int i = 1; i <= s.natoms; ++i) {
        s.ilab.push_back(ic[static_cast<std::size_t>(i - 1)]);
        for (int k = 1; k <= 3; ++k) s.co.push_back(co(k, i));
      }
      ints.natoms = s.natoms;
      return s;
    }
    case program::gaussian:
    case program::adf:
    case program::molpro: {
      const program p = run_program();
      const std::string file =
          input_path(p == program::gaussian ? "gaussian.com" : p == program::adf ? "adf.in" : "molpro.in");
      require_input(file);
      molecule_t m;
      if (p == program::gaussian) rwgaussmol(m, file);
      if (p == program::adf) rwadfmol(m, file);
      if (p == program::molpro) rwmolpmol(m, file);
      s = from_molecule(m);
      ints.natoms = s.natoms;
      return s;
    }
    default:
      lput(std::cout, {"program mode currently not available"});
      errex("program mode not available");
  }
}

// The inputs the slaves copy from MYDIR besides the ones read above (their
// copyfiles): one that is there but no regular file (a named pipe, a
// directory) is refused now, naming it, before any slave is started; each
// slave would refuse it in turn.  One that is missing stays the slaves' to
// report.
void refuse_unreadable_copies() {
  for (const fetched_input& f : fetched_inputs(ints.progno, ints.calcno, ints.iuhf, ints.iaux)) {
    const std::string path = input_path(f.name);
    if (const int err = unreadable_reason(path); err != 0 && err != ENOENT) {
      lput(std::cout, {"basic_input| cannot open " + path});
      errex("cannot read " + path + ": " + input_reason(path, err));
    }
  }
}

}  // namespace

void basic_input() {
  std::ostream& os = std::cout;
  job = job_rec{};
  job.switches = rscontrol(chars.mydir + "/qvk_control", true);
  const structure_rec s = program_input();

  ints.okok = nfex(ints.progno, ints.calcno, ints.iuhf);
  lput(unit(41), {"okok : ", ints.okok});
  unit(41).flush();
  if (ints.okok < 1) errex("basic_input | invalid okok value");
  refuse_unreadable_copies();

  const std::string rule = " " + std::string(53, '=') + " ";
  os << "\n" << rule << "\n" << " == QVKDC INPUT PARAMETERS FROM CONTROL AND RESTART == \n" << rule << "\n\n";

  job.modes = rscontrol2(chars.mydir + "/qvk_control");
  // Names of 10 characters, left-aligned in their A10 fields.
  const std::string prog = fixed_width(prog_type(ints.progno), 10);
  const std::string calc = fixed_width(calc_type(ints.progno, ints.calcno), 10);
  fput(os, "(' number of atoms             ',i5)", {ints.natoms});
  fput(os, "(' degrees of freedom (d.o.f.) ',i5)", {3 * ints.natoms});
  fput(os, "(' No. of steps per d.o.f.     ',i5)", {ints.nder});
  fput(os, "(' step sizes (bohr)',f16.5)", {rname.cstep});
  fput(os, "(' program for single points   ',a10)", {prog});
  fput(os, "(' type of calculations        ',a10)", {calc});
  fput(os, "(' no. of freq-dep tensor sets ',i5)", {ints.ipol});
  if (job.modes.nmrun == 1) {
    os << " intensities-only calculation requested\n";
    // Steps along the modes are defined for displacement type 1 only.
    const int d = rkeyint(chars.mydir + "/qvk_control", "$disptype", 0);
    if (d != 1) {
      lput(os, {"basic_input| $disptype ", d, ": only displacement type 1 (steps of $cstep bohr along the mode) is "
                                              "supported"});
      errex(valdtype(d) ? "disptype " + std::to_string(d) + " not supported" : std::string("disptype not valid"));
    }
  }
  if (job.switches.qvkfast) lput(os, {"Omitting command <nice> for single point calculations"});
  if (job.switches.tempdirclean) os << " remove directories for single point calculations\n";
  if (job.switches.logdirclean) os << " remove log files from slave processes\n";

  // The recommended range (0.01 and 0.05 pass).
  if (ints.icrapok == 0 && !(rname.cstep >= cstep_low && rname.cstep <= cstep_high)) {
    lput(os, {"The present parameter setting of QVKDC enforces"});
    lput(os, {"a cstep value 0.01 <= cstep <= 0.05."});
    lput(os, {"$cstep has been given as ", rname.cstep});
    lput(os, {"set CRAP_OK in the QVKDC input, if this is OK"});
    lput(os, {"note that this may give much less accurate results"});
    lput(os, {"for frequency and intensities."});
    errex("cstep outside recommended range");
  }

  if (s.natoms != ints.natoms) {
    lput(os, {"###### natoms from control and coord differ!"});
    errex("atom counts differ: " + std::to_string(ints.natoms) + " in the control file, " +
          std::to_string(s.natoms) + " in the structure");
  }
  if (ints.natoms < 1) errex("basic_input | no atoms in the program input");
  memmgr(2, "ilab", ints.ilabloc, ints.natoms);
  memmgr(128, "co", ints.coloc, 3 * ints.natoms);
  for (int i = 0; i < ints.natoms; ++i) is(ints.ilabloc + i) = s.ilab[static_cast<std::size_t>(i)];
  double* co = s8p(ints.coloc, 3 * ints.natoms);
  std::copy(s.co.begin(), s.co.end(), co);

  os << "\n        ORIENTATION OF MOLECULE IN FORCE CALCULATION\n\n"
     << "   NO.       ATOM         X         Y         Z\n\n";
  wcoo(os, ints.natoms, s.ilab, s.co);

  ints.ngrad = 3 * ints.natoms;
  ints.nsteps = job.modes.nmrun == 1 ? job.modes.nmodes * ints.nder : 3 * ints.natoms * ints.nder;
  os << "\n" << rule << "\n\n";
}

void wcoo(std::ostream& os, int natoms, std::span<const int> ilab, std::span<const double> co) {
  for (int i = 1; i <= natoms; ++i) {
    const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
    fput(os, "(i6,i10,4x,3f10.4)",
         {i, ilab[static_cast<std::size_t>(i - 1)], co[k] * bohr2ang, co[k + 1] * bohr2ang, co[k + 2] * bohr2ang});
  }
}

}  // namespace qvk::dc
