// The run-settings record: its life cycle (init_ctrl, destroy_control) and
// the hand-over of settings between ctrl and the record of the selected
// quantum-chemistry program.  The readers and writers of qvk_control are in
// qvk_control_read.cpp and qvk_control_write.cpp.
#include "control/qvk_control.h"

#include <utility>

#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_prog_ctrl.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

// Deep copy of one owned program record: a null handle stays null, a set one gets its own fresh
// record, so a copied control_rec never shares a record with its source.
template <class T>
std::unique_ptr<T> clone(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}

// A frequency list copied from `from` to `to`: a list that is not set changes
// nothing; otherwise the target becomes a fresh copy.
void copy_freq(const std::vector<double>& from, std::vector<double>& to) {
  if (!from.empty()) to = from;
}

}  // namespace

// The defaulted move operations hand the program records over to the target, leaving the source's
// handles null.
control_rec::control_rec() = default;
control_rec::~control_rec() = default;
control_rec::control_rec(control_rec&& other) noexcept = default;
control_rec& control_rec::operator=(control_rec&& other) noexcept = default;

// Lists every member by hand, cloning the five program records; a member added to control_rec but
// not listed here would be left at its zero default in every copy.
control_rec::control_rec(const control_rec& o)
    : title(o.title),
      tm_ctrl(clone(o.tm_ctrl)),
      dal_ctrl(clone(o.dal_ctrl)),
      adf_ctrl(clone(o.adf_ctrl)),
      gauss_ctrl(clone(o.gauss_ctrl)),
      molp_ctrl(clone(o.molp_ctrl)),
      ramanew(o.ramanew),
      vroaew(o.vroaew),
      sumdeg(o.sumdeg),
      maxsym(o.maxsym),
      version(o.version),
      nvar(o.nvar),
      progno(o.progno),
      calcno(o.calcno),
      numderiv(o.numderiv),
      cstep(o.cstep),
      freqscale(o.freqscale),
      symmetry(o.symmetry),
      isosym(o.isosym),
      dtype(o.dtype),
      restartfile(o.restartfile),
      choosenopt(o.choosenopt),
      controlfile(o.controlfile),
      rptype(o.rptype),
      vroaptype(o.vroaptype),
      peaktype(o.peaktype),
      dftfunc(o.dftfunc),
      minfreq(o.minfreq),
      maxfreq(o.maxfreq),
      width(o.width),
      theta(o.theta),
      npoint(o.npoint),
      temp(o.temp),
      press(o.press),
      energy(o.energy),
      spin(o.spin),
      print_gaussian(o.print_gaussian),
      print_mopac(o.print_mopac),
      print_mopxmol(o.print_mopxmol),
      print_xmol(o.print_xmol),
      print_symmetry(o.print_symmetry),
      print_irred_at(o.print_irred_at),
      print_irred_dist(o.print_irred_dist),
      print_cioslowski(o.print_cioslowski),
      print_force(o.print_force),
      print_hessian(o.print_hessian),
      print_dip(o.print_dip),
      print_pol(o.print_pol),
      print_gaten(o.print_gaten),
      print_rcs(o.print_rcs),
      print_vroa(o.print_vroa),
      print_gtenlao(o.print_gtenlao),
      print_gtenao(o.print_gtenao),
      print_aten(o.print_aten),
      print_transrot(o.print_transrot),
      print_zpe(o.print_zpe),
      tmpdirclean(o.tmpdirclean),
      logdirclean(o.logdirclean),
      print_thermo(o.print_thermo),
      xmolsc1(o.xmolsc1),
      dynfreq(o.dynfreq),
      selectmode(o.selectmode),
      nummodes(o.nummodes),
      disptype(o.disptype),
      lastqmatom(o.lastqmatom),
      irescp(o.irescp),
      irescp_text(o.irescp_text),
      freqin(o.freqin),
      nmodein(o.nmodein),
      para(o.para),
      Atensor_0(o.Atensor_0) {}

// Builds the full copy first and then moves it in, so if cloning a program record throws, *this
// keeps its old contents; the self-check skips that work for x = x.
control_rec& control_rec::operator=(const control_rec& other) {
  if (this != &other) {
    control_rec copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void init_ctrl(control_rec& ctrl) {
  ctrl.title = "qvk calculation";
  // The references and lists become not set (owning handles: what they held goes).
  ctrl.tm_ctrl.reset();
  ctrl.dal_ctrl.reset();
  ctrl.adf_ctrl.reset();
  ctrl.gauss_ctrl.reset();
  ctrl.molp_ctrl.reset();
  ctrl.ramanew = 0;
  ctrl.vroaew = 0;
  ctrl.sumdeg = true;
  ctrl.maxsym = true;
  // A fresh record claims the format this build writes (restart_version, 400), which check_ctrl
  // compares with the restart header.
  ctrl.version = restart_version;
  ctrl.progno = 1;
  ctrl.calcno = 1;
  // numderiv 1 with cstep 0.01 bohr selects the 3-point difference, matching dtype "centr" below.
  ctrl.numderiv = 1;
  ctrl.cstep = 0.01;
  ctrl.freqscale = 1.0;
  ctrl.symmetry = "c1";
  ctrl.isosym = "def";
  ctrl.dtype = "centr";
  ctrl.restartfile = "restart";
  ctrl.choosenopt.clear();
  ctrl.controlfile = "qvk_control";
  ctrl.rptype = "(ractivi)";
  ctrl.vroaptype = "(default)";
  ctrl.peaktype = "gauss";
  ctrl.dftfunc.clear();
  ctrl.minfreq = 200.0;
  ctrl.maxfreq = 3500.0;
  ctrl.width = 20.0;
  ctrl.theta = 90.0;
  ctrl.npoint = 2000;
  ctrl.temp = 298.15;
  ctrl.press = 101325.0;
  ctrl.energy = 0.0;
  ctrl.spin = 0.0;
  ctrl.print_gaussian = true;
  ctrl.print_mopac = false;
  ctrl.print_mopxmol = false;
  ctrl.print_xmol = false;
  ctrl.print_symmetry = false;
  ctrl.print_irred_at = false;
  ctrl.print_irred_dist = false;
  ctrl.print_cioslowski = true;
  ctrl.print_force = false;
  ctrl.print_hessian = false;
  ctrl.print_dip = false;
  ctrl.print_pol = false;
  ctrl.print_gaten = false;
  ctrl.print_rcs = false;
  ctrl.print_vroa = false;
  ctrl.print_transrot = true;
  ctrl.print_zpe = true;
  ctrl.tmpdirclean = false;
  ctrl.logdirclean = false;
  ctrl.print_thermo = true;
  ctrl.xmolsc1 = 2.0;
  ctrl.dynfreq.clear();
  ctrl.selectmode.clear();
  ctrl.nummodes = 0;
  ctrl.disptype = 1;
  ctrl.lastqmatom = 0;
  ctrl.irescp = 0;
  ctrl.irescp_text.clear();
  ctrl.freqin.clear();
  ctrl.nmodein.clear();
  ctrl.Atensor_0 = false;
  // nvar, print_gtenlao, print_gtenao, print_aten and para keep their values.
}

// Only the Turbomole and Dalton records are released; the ADF, Gaussian and Molpro records and all
// lists stay until the record itself is destroyed or reset by init_ctrl.
void destroy_control(control_rec& ctrl) {
  ctrl.tm_ctrl.reset();
  ctrl.dal_ctrl.reset();
}

int restart_inputpol(const control_rec& ctrl) {
  // Raman takes precedence: ramanew 3 with vroaew 2 gives 3; ramanew 0 with vroaew 2 gives 1002;
  // both 0 (or negative) give 0.
  if (ctrl.ramanew > 0) return ctrl.ramanew;
  if (ctrl.vroaew > 0) return 1000 + ctrl.vroaew;
  return 0;
}

// ---- hand-over -------------------------------------------------------------------

namespace {

// Gaussian, Molpro and ADF take the same settings.
void copy_ctrl_to_prog(const control_rec& ctrl, prog_ctrl_rec& prog) {
  // Counts below 1 become 0; the frequency list is handed over only when Raman intensities are
  // asked for, so the program record otherwise keeps whatever list it held.
  prog.ramanew = ctrl.ramanew < 1 ? 0 : ctrl.ramanew;
  if (ctrl.ramanew >= 1) copy_freq(ctrl.dynfreq, prog.dynfreq);
  prog.calcno = ctrl.calcno;
}

}  // namespace

// Each dereferences its program record without a check; the caller must have set gauss_ctrl,
// molp_ctrl or adf_ctrl beforehand.
void copy_ctrl_to_gauss(control_rec& ctrl) { copy_ctrl_to_prog(ctrl, *ctrl.gauss_ctrl); }
void copy_ctrl_to_molp(control_rec& ctrl) { copy_ctrl_to_prog(ctrl, *ctrl.molp_ctrl); }
void copy_ctrl_to_adf(control_rec& ctrl) { copy_ctrl_to_prog(ctrl, *ctrl.adf_ctrl); }

void copy_ctrl_to_dal(control_rec& ctrl) {
  dal_ctrl_rec& dal = *ctrl.dal_ctrl;
  dal.ramanew = ctrl.ramanew < 1 ? 0 : ctrl.ramanew;
  dal.vroaew = ctrl.vroaew < 1 ? 0 : ctrl.vroaew;
  // Frequencies go over when either Raman or optical-activity intensities are asked for.
  if (ctrl.ramanew >= 1 || ctrl.vroaew >= 1) copy_freq(ctrl.dynfreq, dal.dynfreq);
  dal.calcno = ctrl.calcno;
  // Cut to at most 7 characters: "b3lyp-gauss" becomes "b3lyp-g"; shorter names pass unchanged.
  dal.dftfunc = ctrl.dftfunc.substr(0, 7);
  dal.parallel = ctrl.para;
}

void copy_ctrl_to_tm(control_rec& ctrl) {
  tm_ctrl_rec& tm = *ctrl.tm_ctrl;
  // Turbomole receives the counts unclamped, and its frequency list is replaced whenever ctrl's
  // list is set, whatever the counts.
  tm.ramanew = ctrl.ramanew;
  tm.vroaew = ctrl.vroaew;
  copy_freq(ctrl.dynfreq, tm.dynfreq);
  tm.calcno = ctrl.calcno;
}

void copy_tm_to_ctrl(control_rec& ctrl) {
  const tm_ctrl_rec& tm = *ctrl.tm_ctrl;
  ctrl.ramanew = tm.ramanew;
  ctrl.vroaew = tm.vroaew;
  copy_freq(tm.dynfreq, ctrl.dynfreq);
  // A Turbomole symmetry of "c1" (after trailing blanks are removed) leaves ctrl.symmetry
  // untouched; any other, such as "d2h  ", is copied without its trailing blanks as "d2h".
  if (trim_right(tm.symmetry) != "c1") ctrl.symmetry = std::string(trim_right(tm.symmetry));
}

}  // namespace qvk
