// intonlymenu: the intensities-only mode: normal modes read from a file
// (remod), listed with their selection flags, selected and de-selected by
// lists such as "1,4-7,20"; nummodes counts the selected ones, which
// write_control turns into the $nummodes block.  The hidden "dtype" keeps
// the one displacement type qvkdc defines (1), and the menu is left only
// with what qvkdc runs (at most 500 modes of at most 500 atoms).  The line
// is left-adjusted and right-trimmed.
#include <algorithm>
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_laser.h"
#include "define/qvk_menus.h"
#include "define/qvk_remod.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// The file of the last "re" or "d", for a later "re" without a name.
std::string mode_file_name;

void page(const control_rec& c, bool on, int mode_count, bool modes_read) {
  say();
  say();
  say();
  say(" Intensities only menu");
  say(" Read in selected normal modes and calculate IR-intensities");
  switchbox(std::cout, on, "int   ", "Intensites only calculation");
  if (c.nummodes == 0)
    say("                (Current setting: no intensities only calculation)");
  else
    say(" (Current setting: intensities only calculation)");
  if (on) {
    if (modes_read) {
      say();
      say(" The following normal modes have been read in ");
      say(" (intensities will be calculated for the modes marked by 1):");
      say();
      for (int i = 1; i <= mode_count; ++i)
        fput(std::cout, "(2x,a,i4,a,f10.2,i4)",
             {" mode no. ", i, ", wavenumber:", c.freqin[static_cast<std::size_t>(i - 1)],
              c.selectmode[static_cast<std::size_t>(i - 1)]});
      say();
      say(" You may choose one of the following commands:");
    }
    say("   re  <file> : read normal modes from file <file>");
    say("   mode <list>: select modes in <list> for intensity calculation");
    say(" - mode <list>: de-select modes <list> for intensity calculation");
    say("                <list> can be e.g. 1,4-7,20");
    say("   all        : select all modes");
    say(" - all        : de-select all modes");
  }
  say("   d          : default settings");
  say("                (read and select all modes from g98.out)");
  say("   &          : go back to last menu");
  say("   >return<   : quit menu");
  say();
}

void read_modes(control_rec& c, const molecule_t& molecule, int& mode_count, bool& modes_read) {
  say();
  say(" Normal modes will be read from file " + mode_file_name);
  say();
  if (!remod(c, molecule, mode_file_name, mode_count, mode_file_type(mode_file_name))) return;
  std::fill_n(c.selectmode.begin(), mode_count, 1);
  modes_read = true;
}

// "dtype <n>": qvkdc displaces along a mode by the fixed step cstep only
// (displacement type 1); any other type is refused and 1 stays.
void set_disptype(std::string_view arg, int& disptype) {
  int d = 1;
  switch (typed_int(arg, d)) {
    case typed::bad: not_a_number(arg); break;
    case typed::ok:
      if (d != 1)
        say_apart(" dtype " + std::to_string(d) +
                  " refused: qvkdc moves the atoms along a mode by the fixed step cstep only (dtype 1)!");
      break;
    case typed::missing: break;
  }
  disptype = 1;
}

// Leaving the menu: qvkdc takes at most 500 modes of at most 500 atoms; more
// keeps the menu open with a message.
bool runs_in_dc(int nummodes, int natoms) {
  if (nummodes > max_dc_modes) {
    say_apart(" " + std::to_string(nummodes) + " modes selected: qvkdc computes at most " +
              std::to_string(max_dc_modes) + "! De-select some!");
    return false;
  }
  if (nummodes > 0 && natoms > max_dc_mode_atoms) {
    say_apart(" qvkdc displaces along normal modes of at most " + std::to_string(max_dc_mode_atoms) +
              " atoms! Switch the intensities only calculation off (int off)!");
    return false;
  }
  return true;
}

}  // namespace

void str2select(std::string_view list, std::vector<int>& select, int value) {
  const int n = static_cast<int>(select.size());
  std::vector<std::string> ignored;
  std::size_t start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    const std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!is_blank_line(item)) {
      // A range a-b, or a single number; only the first number of each part counts.
      const auto dash = item.find('-');
      int a = 0, b = 0;
      const bool ok = dash == std::string_view::npos
                          ? typed_int(item, a) == typed::ok && (b = a, true)
                          : typed_int(item.substr(0, dash), a) == typed::ok &&
                                typed_int(item.substr(dash + 1), b) == typed::ok;
      if (!ok) {
        ignored.push_back(std::string(trim_both(item)));
      } else if (a <= b) {
        if (a < 1 || b > n) ignored.push_back(std::string(trim_both(item)));
        for (int m = std::max(a, 1); m <= std::min(b, n); ++m) select[static_cast<std::size_t>(m - 1)] = value;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (const auto& item : ignored)
    say(" Mode " + item + " ignored: modes are numbered 1 to " + std::to_string(n));
}

void intonlymenu(int natoms, control_rec& ctrl, bool& back, int& mode_count, bool& modes_read,
                 const molecule_t& molecule) {
  const int n3 = 3 * natoms;
  bool on = ctrl.nummodes > 0;
  back = false;
  mode_count = std::min(std::max(ctrl.nummodes, mode_count), n3);
  if (ctrl.selectmode.size() < static_cast<std::size_t>(n3)) ctrl.selectmode.resize(static_cast<std::size_t>(n3), 0);
  if (ctrl.freqin.size() < static_cast<std::size_t>(n3)) ctrl.freqin.resize(static_cast<std::size_t>(n3), 0.0);
  if (ctrl.nmodein.extent(1) != n3 || ctrl.nmodein.extent(2) != n3) ctrl.nmodein.resize(n3, n3);

  for (;;) {
    page(ctrl, on, mode_count, modes_read);
    const std::string line = right_trimmed(left_adjusted(read_answer()));
    bool quit = false;
    if (word_is(line, "int")) {
      getswitch(line, on);
      if (!on) {
        ctrl.nummodes = 0;
        mode_count = 0;
      }
    } else if (word_is(line, "mode")) {
      str2select(columns_from(line, 5), ctrl.selectmode, 1);
    } else if (word_is(line, "- mode")) {
      str2select(split(line, 10)[2], ctrl.selectmode, 0);
    } else if (word_is(line, "all")) {
      std::fill_n(ctrl.selectmode.begin(), mode_count, 1);
    } else if (word_is(line, "- all")) {
      std::fill_n(ctrl.selectmode.begin(), mode_count, 0);
    } else if (word_is(line, "re")) {
      const auto w = split(line, 3);
      if (!w[1].empty()) mode_file_name = w[1];
      if (mode_file_name.empty()) {
        say_apart(" No file name given for re! Try again!");
      } else {
        read_modes(ctrl, molecule, mode_count, modes_read);
      }
    } else if (line.empty()) {
      quit = true;
    } else if (word_is(line, "dtype")) {
      set_disptype(argument_after(line, 5), ctrl.disptype);
    } else if (line == "d") {
      mode_file_name = "g98.out";
      read_modes(ctrl, molecule, mode_count, modes_read);
      on = true;
      ctrl.disptype = 1;
    } else if (line[0] == '&') {
      back = true;
      return;
    } else {
      say();
      say(" Unknown command");
    }
    ctrl.nummodes = static_cast<int>(std::count(ctrl.selectmode.begin(), ctrl.selectmode.begin() + mode_count, 1));
    if (quit && runs_in_dc(ctrl.nummodes, natoms)) return;
  }
}

}  // namespace qvk
