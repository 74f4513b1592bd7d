// exmenu: the excited states of a Turbomole EGRAD run (tm_ctrl): how many
// the response calculation treats (soes), which one the frequency run
// follows (exopt), their spin and the treatment (RPA or CIS).  Lines are
// taken as typed.
#include <iostream>

#include "define/qvk_checks.h"
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// Exspin 1 reads as singlet and 3 as triplet; any other value is shown as "[ERROR]".
std::string spin_text(int exspin) { return exspin == 1 ? "singlet" : exspin == 3 ? "triplet" : "[ERROR]"; }

void page(const tm_ctrl_rec& tm, bool dft) {
  // An exopt of 0 stands for the last treated state, the same rule exmenu applies on leaving. For
  // example, exopt 0 with soes 3 shows 3.
  const int shown = tm.exopt != 0 ? tm.exopt : tm.soes;
  say();
  say("Excited state calculation menu");
  say();
  say(" Current settings: ");
  fput(std::cout, "(1x,a,i7)", {" No. of excited states to be optimized : ", tm.soes});
  fput(std::cout, "(1x,a,i7)", {" State no. to be calculated in QVK     : ", shown});
  fput(std::cout, "(1x,2a)", {" Spin state of excited states          : ", spin_text(tm.exspin)});
  if (!dft) fput(std::cout, "(1x,2a)", {" Type of excited state calculation     : ", tm.extype});
  say();
  say(" You may choose one of the following commands:");
  say("   sps <s/t> : set spin state to <singlet/triplet>");
  say("   eno <int> : set no. of state to be calculated in QVK");
  say("   nex <int> : no. of excited states to be optimized");
  if (!dft) say("   ext <type>: type of calculation (rpa/cis)");
  say("   d         : default settings (ground state calculation)");
  say("   >return<  : quit menu");
  say();
}

// The state number behind a command: no number counts as 0; false (after
// the message) when the word typed is no number.
bool state_number(std::string_view line, int& n) {
  // The argument starts at column 4, so "eno 2" yields "2". A bare "eno" is typed::missing, which
  // leaves n at 0 and returns true.
  const std::string_view arg = argument_after(line, 3);
  n = 0;
  if (typed_int(arg, n) != typed::bad) return true;
  not_a_number(arg);
  return false;
}

}  // namespace

void exmenu(control_rec& ctrl) {
  if (!ctrl.tm_ctrl) serror(define_routine, 2, "The excited-state menu needs the Turbomole settings");
  tm_ctrl_rec& tm = *ctrl.tm_ctrl;

  // Density-functional runs have no CIS.
  const bool dft = rkeywd(tm.controlfile, "$dft");
  // Forcing "rpa" here keeps an earlier "cis" from surviving in a DFT run, where the ext command
  // is neither offered nor accepted.
  if (dft) tm.extype = "rpa";
  limit_scftol(tm);

  for (;;) {
    page(tm, dft);
    const std::string line = read_answer();
    int n = 0;
    if (word_is(line, "sps")) {
      // Only the first letter after the blanks counts, so "sps triplet" sets 3 and "sps s" sets 1.
      const std::string_view rest = trim_both(columns_from(line, 4));
      if (!rest.empty() && rest[0] == 's')
        tm.exspin = 1;
      else if (!rest.empty() && rest[0] == 't')
        tm.exspin = 3;
      else
        say(" No such spinstate !");
    } else if (!dft && word_is(line, "ext")) {
      // The first three letters of the first word after column 4 decide, so "ext cisd" is taken as
      // "cis".
      std::string type = first_word(columns_from(line, 5)).substr(0, 3);
      if (type != "rpa" && type != "cis") {
        say();
        say(" No such exited state calculation type,");
        say(" using RPA instead !");
        say();
        type = "rpa";
      }
      tm.extype = type;
    } else if (word_is(line, "nex")) {
      // When state_number fails, the message is already shown and soes and exopt stay as they
      // were.
      if (state_number(line, n)) {
        if (n > 0) {
          tm.soes = n;
        } else {
          say_apart(" No excited states will be calculated !");
          tm.soes = 0;
          tm.exopt = 0;
        }
      }
    } else if (word_is(line, "eno")) {
      if (state_number(line, n)) {
        if (n <= 0) {
          tm.exopt = 0;
        } else if (n > tm.soes) {
          say_apart(" Not so many excited states in this calculation !");
          tm.exopt = 0;
        } else {
          tm.exopt = n;
        }
      }
    } else if (!line.empty() && line[0] == 'd') {
      say_apart(" Ground state calculation chosen");
      tm.soes = 0;
      tm.exopt = 0;
    } else if (is_blank_line(line)) {
      break;
    } else {
      say(" Unknown command");
    }
  }
  // With soes 0 this leaves exopt at 0, which means a ground-state calculation.
  if (tm.exopt == 0) tm.exopt = tm.soes;
}

}  // namespace qvk
