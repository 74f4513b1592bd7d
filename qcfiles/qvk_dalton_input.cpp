// The Dalton job inputs of the single points: "molecule.dal" from the
// calculation type and intensity mode, the SOPPA response job
// "molecule.dal.B", and the CASSCF values of an MCSCF run (readcasin takes
// them from an earlier input, casinput lets the user change them).  Every
// input is built whole in memory, ends in "*END OF INPUT" and replaces the
// old file in one rename.
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace fs = std::filesystem;

namespace qvk {

namespace {

// One line from standard input; the end of the input ends the dialogue.
std::string reply(std::string_view routine) {
  // Reads one reply of at most answer_width characters; if standard input ends before a reply
  // arrives, the program stops with status 1 instead of looping on an empty answer.
  std::string line;
  if (!read_line(std::cin, line, answer_width)) {
    serror(routine, 2, "End of input while waiting for an answer on standard input");
    qvk_stop(1);
  }
  return line;
}

// The lines of one input file under construction.
struct lines_rec {
  // The whole file text is collected here and written only once it is complete. Each add ends its
  // line with a newline.
  std::string text;
  void add(std::string_view line) {
    text += line;
    text += '\n';
  }
  void add_i2(int value) { text += fwrite("(I2)", {value}); }
};

// The number of frequencies (I2) and the frequencies (10F18.10); without a
// list, `none` lines stand in their place.
void frequency_block(lines_rec& in, const std::vector<double>& dynfreq, std::initializer_list<std::string_view> none) {
  // With no frequencies, the `none` lines are written instead: ".POLARI" in the property blocks,
  // or "1" and "0.0d0" (one static frequency) in the CC block.
  if (dynfreq.empty()) {
    for (std::string_view line : none) in.add(line);
    return;
  }
  // The count comes first and the values follow. For example, three frequencies give a count of 3
  // and then the three values in the 10F18.10 layout.
  in.add_i2(static_cast<int>(dynfreq.size()));
  std::vector<fitem> values(dynfreq.begin(), dynfreq.end());
  in.text += fwrite("(10F18.10)", values);
}

// The static frequency alone: "      0.0000000000".
std::string zero_frequency() { return fwrite("(F18.10)", {0.0}); }

}  // namespace

void readcasin(int& hfoc, int& mult, int& inac, int& ocas, int& ecas, int& stno) {
  scan_rec scan;
  // If neither file can be opened, every argument keeps the value it came in with.
  if (!scan_open(scan, "molecule.dal") && !scan_open(scan, "molecule.dal.bak")) return;

  // The first integer of the next line, which is consumed; false when there
  // is none (reading then stops).
  const auto value = [&scan](int& target) {
    // The integer is taken from the line after the keyword line, and that line is consumed. A
    // keyword with no readable integer on the next line ends the scan, so any later keywords are
    // not read.
    if (!scan_next(scan)) return false;
    int v = 0;
    if (lread(scan.line, {&v}) != io_ok) return false;
    target = v;
    return true;
  };
  // Keywords are tested in a fixed order, and only the first match on a line counts. Reading ends
  // at "*END OF INPUT" or at the end of the file.
  while (scan_next(scan)) {
    const std::string_view line = scan.line;
    bool ok = true;
    if (line.find(".STATE") != std::string_view::npos) {
      ok = value(stno);
      // For example, ".STATE" followed by 2 gives stno 1. write_dal_ctrl writes stno+1, so a later
      // read gives back the same value.
      if (ok) --stno;  // the input holds the state counted from 1
    } else if (line.find(".SPIN MULTIPLICITY") != std::string_view::npos) {
      ok = value(mult);
    } else if (line.find(".INACTIVE") != std::string_view::npos) {
      ok = value(inac);
    } else if (line.find(".CAS SPACE") != std::string_view::npos) {
      ok = value(ocas);
    } else if (line.find(".ELECTRONS") != std::string_view::npos) {
      ok = value(ecas);
    } else if (line.find(".HF OCC") != std::string_view::npos) {
      ok = value(hfoc);
    } else if (line.find("*END OF INPUT") != std::string_view::npos) {
      break;
    }
    if (!ok) break;
  }
}

void casinput(int& hfoc, int& mult, int& inac, int& ocas, int& ecas, int& stno) {
  std::ostream& os = std::cout;
  // The menu is shown again after every reply. Only an empty or all-blank reply leaves the loop.
  for (;;) {
    os << "\n\n";
    os << " Additional input is necessary for CASSCF calculations.\n";
    os << " Syntax: parameter <parameter_value>\n\n";
    os << " Please enter the following parameters:\n\n";
    os << "    parameter: meaning                  : current setting\n";
    os << "    " << std::string(53, '-') << '\n';
    fput(os, "(A42,I3)", {"    hfoc     : no. of occ. HF orbitals  : ", hfoc});
    fput(os, "(A42,I3)", {"    inac     : no. of inactive orbitals : ", inac});
    fput(os, "(A42,I3)", {"    ocas     : no. of orbitals in CAS   : ", ocas});
    fput(os, "(A42,I3)", {"    ecas     : no. of electrons in CAS  : ", ecas});
    fput(os, "(A42,I3)", {"    mult     : spin multiplicity        : ", mult});
    fput(os, "(A42,I3)", {"    stno     : no. of state to be calc. : ", stno});
    os << "               (0=ground, n=nth excited state)\n\n";
    os << "    >return< : quit this menu\n\n";
    os.flush();

    // Only the first 80 characters count, and leading blanks are removed so the four-letter key
    // starts the line.
    std::string line = reply("casinput").substr(0, 80);
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return;
    line.erase(0, first);

    int v = INT_MIN;  // stays when no integer is read
    // The value is read from the fifth column on, after the key. A reply with no integer changes
    // nothing and the menu is shown again. An integer after an unknown key is also dropped,
    // because no branch matches it.
    if (lread(columns_from(line, 5), {&v}) != io_ok || v == INT_MIN) continue;
    const std::string key = line.substr(0, 4);
    if (key == "hfoc")
      hfoc = v;
    else if (key == "mult")
      mult = v;
    else if (key == "inac")
      inac = v;
    else if (key == "ocas")
      ocas = v;
    else if (key == "ecas")
      ecas = v;
    else if (key == "stno")
      stno = v;
  }
}

void write_dal_ctrl(dal_ctrl_rec& dal, const molecule_t& molecule) {
  std::ostream& os = std::cout;
  const std::string eq39(39, '=');
  os << "\n " << eq39 << "\n === CREATING DALTON INPUT FILES ... ===\n " << eq39 << "\n\n";

  // With no user Dalton input, molecule.mol is generated from the molecule and the "basis" file.
  // The old molecule.dal is set aside with rmfile, as wdalton does for molecule.mol. Otherwise the
  // user's two files get backups through bfile.
  if (!dal.daltoninput) {
    const int natoms = static_cast<int>(molecule.size());
    std::vector<int> ic(molecule.size());
    dmatrix co(3, natoms);
    // co is indexed from 1: column i holds the x, y and z of atom i.
    for (int i = 1; i <= natoms; ++i) {
      const atom_rec& atom = molecule[static_cast<std::size_t>(i - 1)];
      ic[static_cast<std::size_t>(i - 1)] = atom.nucl_charge;
      for (int c = 1; c <= 3; ++c) co(c, i) = atom.cartcoord[static_cast<std::size_t>(c - 1)];
    }
    std::vector<basis_set_rec> basis;
    read_tm_bas(basis, "basis");
    wdalton(natoms, co, ic, basis);
    rmfile("molecule.dal", 1);
  } else {
    bfile("molecule.dal");
    bfile("molecule.mol");
  }

  // MP2/SOPPA: "molecule.dal" is the MP2 job; the response job follows in
  // "molecule.dal.B".
  const bool soppa = dal.calcno == 8;
  // A SOPPA run (calcno 8) builds its molecule.dal as a calcno 2 job. Its response part goes only
  // into molecule.dal.B, which is why the CCLR block below tests !soppa.
  const int calcno = soppa ? 2 : dal.calcno;
  const bool R = dal.ramanew > 0;
  const bool V = dal.vroaew > 0;
  const bool D = dal.direct;
  const std::vector<double>& freq = dal.dynfreq;

  lines_rec in;
  in.add("**DALTON INPUT");
  // With the V flag, a WALK run whose .MAX IT is 0 takes the place of ".RUN WAVE FUNCTION".
  if (V) {
    in.add(".WALK");
    in.add(".MAX IT");
    in.add(" 0     ");
  } else {
    in.add(".RUN WAVE FUNCTION");
  }
  if (D) in.add(".DIRECT");
  if (dal.parallel) in.add(".PARALLEL");

  // Calcno 1, 6 and 9 share the property path. 9 adds .DFT, 6 adds .MCSCF, and any other value
  // uses plain .HF.
  if (calcno == 1 || calcno == 6 || calcno == 9) {
    if (V) {
      for (const char* l : {"*WALK", ".NUMERI", ".PRINT", " 1 ", ".DISPLA", " 0.001", "**START", ".VROA"}) in.add(l);
    } else {
      in.add(".RUN PROPERTIES");
      in.add("**PROPERTIES");
    }
    in.add(".MOLGRA");
    // R and V can each add their own *ABALNR frequency block. Without frequencies, each adds only
    // ".POLARI".
    if (R) {
      if (!freq.empty()) {
        in.add("*ABALNR");
        in.add(".ALFA  ");
        in.add(".FREQUE");
      }
      frequency_block(in, freq, {".POLARI"});
    }
    if (V) {
      if (!freq.empty()) {
        in.add("*ABALNR");
        in.add(".FREQUE");
      }
      frequency_block(in, freq, {".POLARI"});
    }
    if (!D) {
      in.add("**INTEGRALS");
      in.add(".NOSUP");
    }
    in.add("**WAVE FUNCTIONS");
    if (calcno == 9) {
      in.add(".DFT");
      // The functional name is fitted to seven columns.
      in.add(fixed_width(dal.dftfunc, 7));
    } else {
      in.add(".HF");
    }
    if (calcno == 6) {
      // The values from an earlier input are read first and the menu comes second, so the user's
      // changes override what was read.
      readcasin(dal.hfoc, dal.mult, dal.inac, dal.ocas, dal.ecas, dal.stno);
      casinput(dal.hfoc, dal.mult, dal.inac, dal.ocas, dal.ecas, dal.stno);
      for (const char* l : {".MCSCF", "*OPTIMIZATION", ".MAX MACRO ITERATIONS", "40", ".MAX MICRO ITERATIONS", "30"})
        in.add(l);
      // The ground state (0) gets no .STATE line. For example, stno 1 is written as state 2.
      if (dal.stno != 0) {
        in.add(".STATE");
        in.add_i2(dal.stno + 1);
      }
      in.add("*HF INPUT");
      if (V) {
        in.add(".THRESH ");
        in.add("1.0D-8 ");
      }
      in.add(".HF OCCUPATION");
      in.add_i2(dal.hfoc);
      in.add("*CONFIGURATION INPUT");
      in.add(".SYMMETRY");
      in.add("1");
      in.add(".SPIN MULTIPLICITY");
      in.add_i2(dal.mult);
      in.add(".INACTIVE");
      in.add_i2(dal.inac);
      in.add(".CAS SPACE");
      in.add_i2(dal.ocas);
      in.add(".ELECTRONS");
      in.add_i2(dal.ecas);
    }
  } else if (calcno >= 2 && calcno <= 5) {
    // The trimmed name of the calculation type becomes the CC method keyword with a leading ".".
    const std::string name(trim(calc_type(dal.progno, calcno)));
    for (const char* l : {"**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM"}) in.add(l);
    if (!D) in.add(".NOSUP");
    for (const char* l : {"**WAVE FUNCTIONS", ".CC", "*CC INPUT"}) in.add(l);
    in.add("." + name);
    in.add("*CCFOP");
    in.add(".DIPMOM");
    if (R && !soppa) {
      in.add("*CCLR");
      in.add(".DIPOLE");
      in.add(".FREQUE");
      frequency_block(in, freq, {"1", "0.0d0"});
    }
    in.add("*DERIVATIVES");
  } else if (calcno == 7) {
    // Calcno 7 runs response only when R is set.
    if (R) in.add(".RUN RESPONSE");
    in.add(".RUN PROPERTIES");
    in.add("**PROPERTIES");
    in.add(".MOLGRA");
    if (R) {
      for (const char* l : {"**RESPONSE", "*LINEAR", ".DIPLEN", ".FREQUE"}) in.add(l);
      // Without frequencies, one static frequency of 0.0 is asked for.
      if (freq.empty()) {
        in.add("1");
        in.text += zero_frequency();
      } else {
        frequency_block(in, freq, {});
      }
    }
    in.add("**WAVE FUNCTIONS");
    in.add(".HF");
  }
  // Every branch ends with these lines. A calcno outside all the handled ranges still gets the
  // header and this trailer.
  in.add("*ORBITAL INPUT");
  in.add(".NOSUPSYM");
  in.add("*END OF INPUT");
  write_file_replace("molecule.dal", in.text, "write_dal_ctrl");

  // The second SOPPA job reuses the HF and MP2 wave function. It adds SOPPA linear response only
  // when R is set.
  if (soppa) {
    lines_rec b;
    for (const char* l : {"**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE"}) b.add(l);
    if (R) {
      for (const char* l : {"**RESPONSE", ".SOPPA", "*LINEAR", ".DIPLEN", ".FREQUE"}) b.add(l);
      if (freq.empty()) {
        b.add("1");
        b.text += zero_frequency();
      } else {
        frequency_block(b, freq, {});
      }
    }
    for (const char* l : {"**WAVE FUNCTIONS", ".HF", ".MP2", "*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"}) b.add(l);
    write_file_replace("molecule.dal.B", b.text, "write_dal_ctrl");
  }

  const std::string eq38(38, '=');
  os << "\n " << eq38 << "\n === CREATED ALL DALTON INPUT FILES ===\n === (press <return> to continue)   ===\n " << eq38
     << "\n\n";
  os.flush();
  // The program waits for <return>. If standard input ends here, reply stops the program.
  reply("write_dal_ctrl");
}

}  // namespace qvk
