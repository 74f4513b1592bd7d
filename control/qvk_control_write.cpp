// The writer of qvk_control.  qvkdefine calls it once, after every option is
// set; qvk, qvkdefine and qvkdc read the file back.  The whole file is built
// in memory and replaces the old one through a temporary file beside it, so
// a failed write leaves the old file as it was.
#include <cmath>
#include <iostream>
#include <string>

#include "control/qvk_control.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

// The field of each typed real, in the order of ctrl_field.
constexpr std::string_view fields[] = {"F12.8", "F10.2", "F10.2", "F10.2", "F24.12",
                                       "F10.2", "F10.3", "F10.2", "F16.8", "F24.16"};

// The field is spliced between head and tail. The head "(A,10" gives a format of the form
// "(A,10Fw.d)".
std::string format_of(std::string_view head, ctrl_field f, std::string_view tail = ")") {
  return std::string(head) + std::string(field_of(f)) + std::string(tail);
}

// The laser frequencies as one record of up to ten fields behind `lead`.
std::string freq_line(std::string_view lead, const std::vector<double>& f) {
  std::vector<fitem> items{fitem(lead)};
  for (double x : f) items.emplace_back(x);
  return fwrite(format_of("(A,10", ctrl_field::dynfreq), items);
}

}  // namespace

// The enum's underlying value is the index into fields.
std::string_view field_of(ctrl_field f) { return fields[static_cast<std::size_t>(f)]; }

// A field too narrow for the value is written as asterisks, so their presence means the value
// cannot be stored. For example, 12345678.9 needs 11 columns in F10.2. On success, *back gets the
// value as it will read back: 0.123 in F10.2 returns 0.12.
bool control_fits(ctrl_field f, double v, double* back) {
  if (!std::isfinite(v)) return false;
  const std::string text = fwrite(format_of("(", f), {v});
  if (text.find('*') != std::string::npos) return false;
  if (back) *back = string2real(text);
  return true;
}

// Every record is appended to `s`, and the file is written only at the end. nmodes is the number
// of entries to take from the normal-mode lists.
void write_control(const control_rec& ctrl, const molecule_t& molecule, std::ostream* out, int nmodes) {
  constexpr std::string_view routine = "write_control";
  const int natoms = static_cast<int>(molecule.size());
  std::string s;
  // put appends one formatted record. onoff writes the key followed by "on" or "off", so every
  // print switch appears either way.
  auto put = [&s](const std::string& format, std::initializer_list<fitem> items = {}) { s += fwrite(format, items); };
  auto onoff = [&put](std::string_view key, bool on) { put("(A,1X,A)", {key, on ? "on" : "off"}); };

  put("('$qvk_control')");
  put("('$title')");
  put("(A)", {trim_right(ctrl.title)});
  put("('$progno ',I10)", {ctrl.progno});
  put("('$calcno ',I10)", {ctrl.calcno});
  // Eight decimals: a step of 0.0125 bohr reads back as it was.
  put(format_of("('$cstep    ',", ctrl_field::cstep), {ctrl.cstep});
  put("('$numderiv    ',I7)", {ctrl.numderiv});
  put("('$symmetry ',A3)", {fixed_width(ctrl.symmetry, 3)});
  // isosym is omitted while it holds "def", and dtype while it holds "centr".
  if (trim_right(ctrl.isosym) != "def") put("('$isosym ',A3)", {fixed_width(ctrl.isosym, 3)});
  if (trim_right(ctrl.dtype) != "centr") put("('$dtype ',A5)", {fixed_width(ctrl.dtype, 5)});
  put("('$rptype ',A9)", {fixed_width(ctrl.rptype, 9)});
  put("('$vroaptype ',A9)", {fixed_width(ctrl.vroaptype, 9)});
  put("('$peaktype ',A7)", {fixed_width(ctrl.peaktype, 7)});
  put("('$restart =',A)", {trim_right(ctrl.restartfile)});
  put(format_of("('$minfreq ',", ctrl_field::minfreq), {ctrl.minfreq});
  put(format_of("('$maxfreq ',", ctrl_field::maxfreq), {ctrl.maxfreq});
  put(format_of("('$width   ',", ctrl_field::width), {ctrl.width});
  put(format_of("('$freqscale ',", ctrl_field::freqscale), {ctrl.freqscale});
  // xmolsc1 is written only when xmol output is on.
  if (ctrl.print_xmol) put("('$xmolsc1 ',F14.6)", {ctrl.xmolsc1});
  put("('$npoint  ',I7)", {ctrl.npoint});
  put(format_of("('$temp    ',", ctrl_field::temp), {ctrl.temp});
  put(format_of("('$theta   ',", ctrl_field::theta), {ctrl.theta});
  put(format_of("('$press   ',", ctrl_field::press), {ctrl.press});

  onoff("$print_gaussian", ctrl.print_gaussian);
  onoff("$print_mopac", ctrl.print_mopac);
  onoff("$print_mopxmol", ctrl.print_mopxmol);
  onoff("$print_xmol", ctrl.print_xmol);
  onoff("$print_symmetry", ctrl.print_symmetry);
  onoff("$print_irred_at", ctrl.print_irred_at);
  onoff("$print_irred_dist", ctrl.print_irred_dist);
  onoff("$print_cioslowski", ctrl.print_cioslowski);
  onoff("$print_force", ctrl.print_force);
  onoff("$print_hessian", ctrl.print_hessian);
  onoff("$print_dip", ctrl.print_dip);
  onoff("$maxsym", ctrl.maxsym);
  onoff("$sumdeg", ctrl.sumdeg);
  onoff("$print_pol", ctrl.print_pol);
  onoff("$print_gaten", ctrl.print_gaten);
  onoff("$print_rcs", ctrl.print_rcs);
  onoff("$print_vroa", ctrl.print_vroa);
  onoff("$Atensor_0", ctrl.Atensor_0);
  onoff("$print_transrot", ctrl.print_transrot);
  onoff("$print_zpe", ctrl.print_zpe);
  onoff("$print_thermo", ctrl.print_thermo);
  // The clean-up switches of qvkdc: the bare key when on, under the names qvkdc reads.
  if (ctrl.tmpdirclean) s += "$tempdirclean\n";
  if (ctrl.logdirclean) s += "$logdirclean\n";

  // Laser frequencies: a list left in the record without any intensity
  // count is not written.
  const bool freqs = !ctrl.dynfreq.empty() && !(ctrl.ramanew == 0 && ctrl.vroaew == 0);
  if (ctrl.vroaew == 0) {
    put("('$ramanew ',I10)", {ctrl.ramanew});
    if (freqs) s += freq_line("   ", ctrl.dynfreq);
  }
  if (ctrl.ramanew == 0) {
    put("('$vroaew ',I10)", {ctrl.vroaew});
    if (freqs) {
      s += freq_line("   ", ctrl.dynfreq);
    } else if (ctrl.vroaew == 1) {
      // vroaew 1 without a list gets a single static frequency of zero.
      s += "     0.0D0\n";
    }
  }
  if ((ctrl.ramanew > 0 || ctrl.vroaew > 0) && !ctrl.dynfreq.empty()) s += freq_line("$dynfreq ", ctrl.dynfreq);
  if (ctrl.dal_ctrl && ctrl.dal_ctrl->dalmw > 0) put("('$dalmw ',I10)", {ctrl.dal_ctrl->dalmw});

  put("('$total electronic energy ',F20.10)", {ctrl.energy});
  put("('$total spin ',F20.10)", {ctrl.spin});
  for (int i = 1; i <= natoms; ++i) {
    const atom_rec& a = molecule[i - 1];
    // Atoms are numbered from 1, and only those flagged isomass get a $changemass line.
    if (a.isomass) put(format_of("('$changemass',1X,I5,", ctrl_field::mass), {i, a.mass});
  }

  put("('$nummodes',I4)", {ctrl.nummodes});
  if (ctrl.nummodes != 0) {
    const int nc = 3 * natoms;
    // The sizes are checked before any indexing. nmodein is indexed (mode, coordinate), so it must
    // hold nmodes rows and 3 x natoms columns. A shortfall is reported and stops the program.
    if (nmodes < 0 || static_cast<std::size_t>(nmodes) > ctrl.selectmode.size() ||
        static_cast<std::size_t>(nmodes) > ctrl.freqin.size() || nmodes > ctrl.nmodein.extent(1) ||
        (nmodes > 0 && nc > ctrl.nmodein.extent(2))) {
      serror(routine, 2,
             "The normal-mode lists hold fewer than " + std::to_string(nmodes) + " modes of " +
                 std::to_string(natoms) + " atoms");
      qvk_stop(1);
    }
    // Only modes with selectmode 1 are written. The first line holds the frequency and atom 1's
    // three coordinates; each further atom gets its own line, indented 11 columns to sit under
    // them. Three atoms give three lines per mode.
    for (int k = 1; k <= nmodes; ++k) {
      if (ctrl.selectmode[k - 1] != 1) continue;
      put("(F11.5,3F11.5)", {ctrl.freqin[k - 1], ctrl.nmodein(k, 1), ctrl.nmodein(k, 2), ctrl.nmodein(k, 3)});
      for (int a = 2; a <= natoms; ++a)
        put("(11X,3F11.5)", {ctrl.nmodein(k, 3 * a - 2), ctrl.nmodein(k, 3 * a - 1), ctrl.nmodein(k, 3 * a)});
    }
    put("('$disptype ',I4)", {ctrl.disptype});
  }
  // lastqmatom is written only when it differs from the atom count.
  if (ctrl.lastqmatom != natoms) put("('$lastqmatom ',I3)", {ctrl.lastqmatom});
  if (ctrl.irescp != 0) {
    put("('$irescp ',I3)", {ctrl.irescp});
    put("(A)", {trim_both(ctrl.irescp_text)});
  }
  if (ctrl.para) s += "$para\n";
  s += "$end\n";

  write_file_replace(std::string(trim(ctrl.controlfile)), s, routine);

  // The announcement follows the write, so it appears only after write_file_replace has returned.
  std::ostream& os = out ? *out : std::cout;
  fput(os, "(/,'  Created new qvk control file : ',A)", {trim(ctrl.controlfile)});
}

}  // namespace qvk
