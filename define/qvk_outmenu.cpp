// outmenu: the last menu of the mode chain: the optional parts of the
// report and the extra files of qvk (on/off switches of ctrl), the options
// of choose_nodes, and a write-protected copy of the Turbomole orbitals.
// "all" shows every switch, "all off" the reduced set again.  Lines are
// taken as typed.
#include <iostream>

#include "define/qvk_define.h"
#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "define/qvk_prepdc.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// One switch: command word, the keyword its line shows, the description.
struct out_switch {
  // The word typed to toggle the switch; sw_vroa has none and is absent from command_order, so its
  // flag is only shown.
  std::string_view command;
  std::string_view keyword;
  std::string_view description;
  // Pointer to member, so one table entry reads and sets the flag of whichever record it is
  // applied to.
  bool control_rec::*flag;
};

constexpr out_switch sw_iat{"iat", "iat", "information about symmetry redundant atoms", &control_rec::print_irred_at};
constexpr out_switch sw_idt{"idt", "idt", "information about symmetry redundant distortions",
                            &control_rec::print_irred_dist};
constexpr out_switch sw_hess{"hess", "hess", "output of cartesian hessian", &control_rec::print_hessian};
constexpr out_switch sw_sumdeg{"sumdeg", "sumdeg", "sum intensities for degenerate modes", &control_rec::sumdeg};
constexpr out_switch sw_rcs{"rcs", "rcs", "output of raman cross sections", &control_rec::print_rcs};
constexpr out_switch sw_vroa{"", "vroa", "output of VROA data", &control_rec::print_vroa};
constexpr out_switch sw_aten0{"0Aten", "0Aten", "A-tensor values are zero in output", &control_rec::Atensor_0};
constexpr out_switch sw_gau{"gau", "gau", "gaussian fake output", &control_rec::print_gaussian};
constexpr out_switch sw_mopac{"mopac", "mopac", "mopac fake output", &control_rec::print_mopac};
constexpr out_switch sw_moxmol{"moxmol", "moxmol", "mopac fake output readable by xmol", &control_rec::print_mopxmol};
constexpr out_switch sw_xmol{"xmol", "xmol", "output of xmol XYZ input file", &control_rec::print_xmol};
constexpr out_switch sw_sym{"sym", "sym", "general symmetry informations", &control_rec::print_symmetry};
constexpr out_switch sw_cio{"cio", "cio", "cioslowski charge decomposition", &control_rec::print_cioslowski};
constexpr out_switch sw_zpe{"zpe", "zpe", "zeropoint energy output", &control_rec::print_zpe};
constexpr out_switch sw_thermo{"thermo", "thermo", "detailed thermodynamic output", &control_rec::print_thermo};
constexpr out_switch sw_trm{"trm", "trm", "translational and rotational contributions output",
                            &control_rec::print_transrot};
constexpr out_switch sw_force{"force", "force", "output of force constant matrix", &control_rec::print_force};
constexpr out_switch sw_dip{"dip", "dip", "output of cartesian dipol derivates", &control_rec::print_dip};
constexpr out_switch sw_tmpcl{"tmpcl", "tmpcl", "removal of temporary directories for single point calculations",
                              &control_rec::tmpdirclean};
constexpr out_switch sw_logcl{"logcl", "logcl", "removal of logfiles for slave processes", &control_rec::logdirclean};
constexpr out_switch sw_pol{"pol", "pol", "output of cartesian polarizability derivates", &control_rec::print_pol};

// The order in which a typed line is tested.
constexpr const out_switch* command_order[] = {&sw_sym,   &sw_aten0, &sw_iat,    &sw_idt,    &sw_cio,  &sw_force, &sw_hess,
                                               &sw_dip,   &sw_sumdeg, &sw_pol,   &sw_rcs,    &sw_trm,  &sw_zpe,   &sw_thermo,
                                               &sw_gau,   &sw_xmol,  &sw_tmpcl,  &sw_logcl,  &sw_mopac, &sw_moxmol};

void show(const control_rec& c, const out_switch& s) {
  switchbox(std::cout, c.*s.flag, s.keyword, s.description);
}

// all selects the full page; rcs appears only with Raman on, vroa and 0Aten only with VROA on,
// moxmol only while mopac is on.
void page(const control_rec& c, bool all) {
  const bool raman = c.ramanew > 0, vroa = c.vroaew > 0;
  say();
  say(" Output options and DCINPUT menu");
  say();
  say(" You may choose one of the following commands:");
  show(c, sw_iat);
  show(c, sw_idt);
  show(c, sw_hess);
  show(c, sw_sumdeg);
  if (raman) show(c, sw_rcs);
  if (vroa) {
    show(c, sw_vroa);
    show(c, sw_aten0);
  }
  show(c, sw_gau);
  show(c, sw_mopac);
  if (c.print_mopac) show(c, sw_moxmol);
  show(c, sw_xmol);
  if (all) {
    for (const out_switch* s : {&sw_sym, &sw_cio, &sw_zpe, &sw_thermo, &sw_trm, &sw_force, &sw_dip, &sw_tmpcl,
                                &sw_logcl})
      show(c, *s);
    if (raman) show(c, sw_pol);
    if (vroa) {
      show(c, sw_pol);
      // Shown only: no command changes them.
      switchbox(std::cout, c.print_gtenlao, "gten/lao ", "output of cartesian G tensor (LAO) derivatives");
      switchbox(std::cout, c.print_gtenao, "gten/ao ", "output of cartesian G tensor (AO) derivatives");
      switchbox(std::cout, c.print_aten, "Aten", "output of cartesian A tensor derivates");
    }
    say("   cnop <OPT> : set options for choose_nodes call;");
    say("                current setting: " + trimmed(c.choosenopt));
  }
  say("   bak        : create backup copy of original mos file");
  say(all ? "   all off    : show reduced set of options" : "   all        : show all options");
  say("   &          : go back to last menu");
  say("   >return<   : quit menu");
  say();
}

}  // namespace

// Each entry sets print_rcs and print_vroa again whenever their intensities are on, so switching
// them off lasts only until the menu is next entered.
void outmenu(control_rec& ctrl, bool& back) {
  back = false;
  bool all = false;
  if (ctrl.ramanew > 0) ctrl.print_rcs = true;
  if (ctrl.vroaew > 0) ctrl.print_vroa = true;
  for (;;) {
    page(ctrl, all);
    // The line is not left-adjusted, so a command counts only when typed from the first column.
    const std::string line = read_answer();
    const out_switch* hit = nullptr;
    for (const out_switch* s : command_order)
      if (word_is(line, s->command)) {
        hit = s;
        break;
      }
    if (hit) {
      // getswitch reads the on/off setting from the rest of the line into the matched flag.
      getswitch(line, ctrl.*hit->flag);
    } else if (word_is(line, "bak")) {
      // Backs up the Turbomole mos file under another name.
      bfile("mos");
    } else if (word_is(line, "cnop")) {
      const std::string options = trimmed(columns_from(line, 5));
      // choosenopt_refusal gives an empty string for acceptable options and otherwise the reason,
      // which is shown while the old choosenopt is kept.
      if (const std::string why = choosenopt_refusal(options); why.empty())
        ctrl.choosenopt = options;
      else
        say_apart(" cnop refused: " + why + "! Try again!");
    } else if (word_is(line, "werhatsgemacht")) {
      pr_qvkdefhead();
    } else if (word_is(line, "all off")) {
      all = false;
    } else if (word_is(line, "all")) {
      all = true;
    } else if (!line.empty() && line[0] == '&') {
      back = true;
      return;
    } else if (is_blank_line(line)) {
      return;
    } else {
      say(" Unknown command");
    }
  }
}

}  // namespace qvk
