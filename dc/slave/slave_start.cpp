#include "dc/slave/slave_start.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <span>
#include <sstream>

#include "dc/dc_comm.h"
#include "dc/dc_control.h"
#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/slave/drivers.h"
#include "dc/slave/outscan.h"
#include "dc/slave/rwadf.h"
#include "dc/slave/rwdalmol.h"
#include "dc/slave/rwgauss.h"
#include "dc/slave/rwmolp.h"
#include "dc/slave/tm_input.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "foundation/secs.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

std::string scratch_root;  // the node's scratch root (spawn string 5)
new_entry_rec own_log;      // the slave's log file, as made
new_entry_rec own_scratch;  // its scratch directory, as made

// One spawn string from the master.
std::string getstr(std::string_view label, int n) {
  msg_info info;
  const int st = recv_from_master(tag_data, info);
  if (st == master_gone) errex("the master has ended");
  std::string text;
  if (st < 0 || msg_upkstr(text, n) < 0) {
    msg_perror(label);
    return {};
  }
  const auto i = text.find_last_not_of(' ');
  text.erase(i == std::string::npos ? 0 : i + 1);
  return text;
}

std::string padded(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

}  // namespace

std::string initdir() {
  chars.logdir = getstr("islave: logdir", 255);
  lput(logu(), {"islave: logdir=" + chars.logdir});
  const auto t = secs();  // the start second names the log and the scratch directory
  // The log and scratch roots may be shared with other users (as /tmp is):
  // the slave's log and scratch directory are new entries of its own, never
  // a name that exists (another's file, directory or link).
  const std::string logname = augnum(augnum(chars.logdir + "dclog.", t) + "_", ints.mytid);
  own_log = make_new_entry(logname, false);
  if (own_log.path.empty() || !open_unit_fd(flags.logunit, own_log.fd, own_log.path))
    errex("cannot open the slave log " + logname + ": " + std::strerror(own_log.err != 0 ? own_log.err : EIO));
  const std::string logfile = own_log.path;
  lput(logu(), {">>> qvkdc slave log file for tid ", ints.mytid});
  lput(logu(), {padded(std::string(qvk_version), 40)});
  for (const std::string& name : own_log.taken) lput(logu(), {"initdir| " + name + " exists: not used"});
  if (!own_log.taken.empty()) lput(logu(), {"initdir| this log is " + logfile});
  chars.progdir = getstr("islave: progdir", 255);
  chars.arpath = getstr("islave: arpath", 255);
  chars.masterid = getstr("islave: masterid", 255);
  scratch_root = getstr("islave: tmpnode", 255);
  chars.mydir = getstr("islave: mydir", 255);
  lput(logu(), {"islave: progdir=" + padded(chars.progdir, 255)});
  logu().flush();
  lput(logu(), {padded(fdate(), 40)});
  logu().flush();
  lput(logu(), {"TMPDIR=" + scratch_root});
  lput(logu(), {"LOGDIR=" + chars.logdir});
  if (!chars.progdir.empty()) lput(logu(), {"PROGDIR=" + chars.progdir});
  lput(logu(), {"MYDIR =" + chars.mydir});
  // The task id in the name keeps two slaves started on one node in the
  // same second apart; a name taken all the same (a run on another daemon,
  // whose task ids are the same) gives a suffix.
  const std::string dir = augnum(augnum(scratch_root + "/TMP", t) + "_", ints.mytid);
  lput(logu(), {"PE0 TID=", ints.mastertid});
  logu().flush();
  own_scratch = make_new_entry(dir, true);
  if (own_scratch.path.empty()) {
    std::cout << "** initdir: cannot make directory: " << dir << "\n";
    std::cout.flush();
    errex("cannot create directory on slave node: " + dir + ": " + std::strerror(own_scratch.err));
  }
  chars.tmpdir = own_scratch.path;
  if (!own_scratch.taken.empty()) lput(logu(), {"initdir| " + dir + " exists: this slave works in " + chars.tmpdir});
  return logfile;
}

std::string getfile(const std::string& name, const std::string& mynode, const std::string& pnode, int& iready) {
  const std::string dest = chars.tmpdir + "/" + name;
  std::string text, why;
  int st;
  if (mynode == pnode) {
    const std::string from = chars.mydir + "/" + name;
    text = "cp " + from + " " + chars.tmpdir;
    // The input takes its name only when whole: a copy cut short (a full
    // disk) leaves nothing under it.
    st = copy_whole(from, dest, false) ? 0 : 256;
    if (st != 0) why = input_reason(from, errno);
    lput(logu(), {"xeq[", st, "] " + text});
    logu().flush();
  } else {
    // scp's own words say why it failed; a fetch that stops moving data is ended.
    std::string err;
    cmd_rec c{{"scp", chars.masterid + ":" + chars.mydir + "/" + name, chars.tmpdir}, {}, {}};
    c.stall = copy_grace;
    c.connect = connect_allowance;  // a slow login is no stalled fetch
    c.err = &err;
    text = cmd_text(c);
    st = xeq(c);
    std::string last;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      const std::string_view t = trim_both(line);
      if (t.empty()) continue;
      last = std::string(t);
      lput(logu(), {"getfile| " + last});
    }
    if (st != 0) {
      std::error_code ec;
      std::filesystem::remove(dest, ec);  // a file cut short is no input
      why = last.empty() ? wait_words(st) : last;
    }
  }
  iready = iready * 10 + (st == 0 ? 1 : st > 0 ? 2 : 3);
  return st == 0 ? std::string() : name + " not fetched: " + why + " (" + text + ")";
}

int getarch(const std::string& name, int number, int id, double grace, double allowance) {
  if (chars.arpath.empty() || chars.arpath[0] == ' ') return 1;
  const std::string dest = chars.tmpdir + "/" + name;
  const std::string source = augnum(chars.arpath + "/" + name + ".", number);
  const std::string text = "scp " + source + " " + dest;
  if (!reqctok(id)) {
    lput(logu(), {"getarch| no copy token: " + text + " not run"});
    return -1;
  }
  // The working file takes the fetched one only when it is whole: a copy
  // that fails or is cut leaves it as it was.  Logged as the command it
  // stands for.
  int status;
  const auto colon = chars.arpath.find(':');
  if (colon == std::string::npos || chars.arpath.find('/') < colon) {
    status = copy_whole(source, dest, false) ? 0 : 256;  // a local archive: in-process
  } else {
    const std::string part = chars.tmpdir + "/." + name + ".fetch";  // the scratch directory is the slave's own
    // A fetch that reads nothing for the grace (an archive host that stopped
    // answering), once its login had its allowance, is ended like an archive
    // copy, and so is one that outlives the copies' limit: no fetch holds
    // the step for good.
    cmd_rec c{{"scp", source, part}, {}, {}};
    c.stall = grace;
    c.connect = allowance;
    c.limit = copy_limit;
    status = fsystem(c);
    std::error_code ec;
    if (status == 0) {
      std::filesystem::rename(part, dest, ec);
      if (ec) status = 256;
    }
    if (status != 0) std::filesystem::remove(part, ec);
  }
  lput(logu(), {"xeq[", status, "] " + text});
  logu().flush();
  mnotify(notify_code::copied, id, status, text);
  relctok(id);
  return status;
}

void getmos(const std::string& name, int number, int id) {
  const std::string path = chars.tmpdir + "/" + name;
  copy_or_stop(path + ".ori", path, "getmos");  // no program starts from orbitals cut short
  // A fetch that fails leaves the untouched orbitals in place.
  getarch(name, number, id);
}

void copy_ori(const std::string& name) {
  const std::string path = chars.tmpdir + "/" + name;
  copy_or_stop(path, path + ".ori", "copy_ori");  // every step rebuilds its input from this copy
}

std::string copyfiles(int& iready, const std::string& mynode, const std::string& pnode) {
  const std::string calc = calc_type(ints.progno, ints.calcno);
  // The first failure's words; an input not fetched is neither read nor
  // copied (the slave stops after its ready reply).
  std::string why;
  auto fetch = [&](const std::string& f) {
    const std::string w = getfile(f, mynode, pnode, iready);
    if (why.empty()) why = w;
    return w.empty();
  };
  switch (ints.progno) {
    case 1: {
      if (fetch("control")) {
        rcontrol(chars.tmpdir + "/control", ints.nexc, ints.ispin, ints.iuhf, ints.natoms);
        // The open-shell dipole runs rewrite control; every step starts from this copy.
        if (ints.iuhf == 1) copy_ori("control");
      }
      if (fetch("coord")) copy_ori("coord");
      if (calc.find("RI") != std::string::npos) ints.iaux = 1;
      for (const fetched_input& f : fetched_inputs(ints.progno, ints.calcno, ints.iuhf, ints.iaux))
        if (fetch(f.name) && f.original) copy_ori(f.name);
      break;
    }
    case 2: {
      if (fetch("molecule.mol")) {
        int charge = 0;
        rbdalmol(ints.natoms, chars.tmpdir + "/molecule.mol", charge);
        copy_ori("molecule.mol");
      }
      for (const fetched_input& f : fetched_inputs(ints.progno, ints.calcno, ints.iuhf, ints.iaux)) fetch(f.name);
      break;
    }
    case 3:
      if (fetch("gaussian.com")) {
        rgauss(chars.tmpdir + "/gaussian.com", ints.natoms);
        copy_ori("gaussian.com");
      }
      break;
    case 4:
      if (fetch("adf.in")) {
        radf(chars.tmpdir + "/adf.in", ints.natoms);
        copy_ori("adf.in");
      }
      break;
    case 5:
      if (fetch("molpro.in")) {
        rmolp(chars.tmpdir + "/molpro.in", ints.natoms);
        copy_ori("molpro.in");
      }
      break;
    default: errex("program type not implemented");
  }
  ints.ngrad = 3 * ints.natoms;
  logu().flush();
  return why;
}

long long step_blocks_words(int natoms) {
  const long long n = std::max(natoms, 0);
  return block_words(128, 3 * n) + block_words(128, 3 * n) + block_words(2, n);
}

void cslave(const normmode_rec& nm) {
  ints.ngrad = 3 * ints.natoms;
  const int n = std::max(ints.natoms, 0);
  // The slave keeps nothing else in its pool.
  pool_fit(step_blocks_words(n), "step blocks");
  int lgrad = 0, lco = 0, lilab = 0;
  memmgr(128, "grad", lgrad, ints.ngrad);
  memmgr(128, "co", lco, 3 * n);
  memmgr(2, "ilab", lilab, n);
  const std::size_t un = static_cast<std::size_t>(n);
  step_blocks_rec b;
  b.grad = std::span<double>(s8p(lgrad, 3 * n), 3 * un);
  b.co = std::span<double>(s8p(lco, 3 * n), 3 * un);
  b.ilab = std::span<int>(n > 0 ? &is(lilab) : nullptr, un);
  switch (ints.progno) {
    case 1: tmrslave(b, nm); break;
    case 2: daltonrslave(b, nm); break;
    case 3: g98rslave(b, nm); break;
    case 4: adfrslave(b, nm); break;
    case 5: molprslave(b, nm); break;
    default: lput(logu(), {"program mode currently not available"}); errex("program mode not available");
  }
  memmgr(256, "grad", lgrad, 0);
  memmgr(256, "co", lco, 0);
  memmgr(4, "ilab", lilab, 0);
}

void islave() {
  catch_stop_signals();
  ints.iuhf = 0;
  ints.iaux = 0;
  const std::string logfile = initdir();
  const std::string pnode = getstr("islave: pnode", 40);
  const std::string mynode = getstr("islave: mynode", 40);
  lput(logu(), {"MYNODE=" + mynode});
  lput(logu(), {"PNODE =" + pnode});
  int loc = 1;
  memmgr(1024, "memdbg", loc, flags.logunit);
  loc = 1;
  memmgr(16, "init", loc, pool_words);
  int iready = 0;
  lput(logu(), {"islave: waiting for <qvk_control>"});
  logu().flush();
  std::string why = getfile("qvk_control", mynode, pnode, iready);
  lput(logu(), {"return form getfile, info=", iready});
  if (!why.empty()) {
    // Without its settings the slave cannot go on: the master hears why.
    lput(logu(), {">>> " + why});
    lput(logu(), {">>> calling termcomm: iready=", iready});
    logu().flush();
    send_ready_reply(ints.mastertid, iready, version_400, why);
    termcomm(1);
  }
  const std::string control = chars.tmpdir + "/qvk_control";
  lput(logu(), {"islave:  reading <qvk_control> from", control});
  const rsflags_rec f = rscontrol(control);
  const bool tempdirclean = f.tempdirclean == 1;
  const bool logdirclean = f.logdirclean == 1;
  lput(logu(), {"islave: PROGNO = ", ints.progno});
  lput(logu(), {"islave: CALCNO = ", ints.calcno});
  logu().flush();
  why = copyfiles(iready, mynode, pnode);
  const normmode_rec nm = rscontrol2(control);
  ints.okok = nfex(ints.progno, ints.calcno, ints.iuhf);
  if (ints.okok < 1) errex("islave | invalid okok value");
  lput(logu(), {"okok: ", ints.okok});
  logu().flush();
  lput(logu(), {">>> input files copied, results is ", iready});
  logu().flush();
  if (iready != ints.okok && !why.empty()) lput(logu(), {">>> " + why});
  send_ready_reply(ints.mastertid, iready, version_400, iready != ints.okok ? why : std::string());
  if (iready != ints.okok) {
    lput(logu(), {">>> calling termcomm: iready=", iready});
    logu().flush();
    termcomm(1);
  }
  int iwhat = 0;
  while (iwhat > -1) {
    const int st = next_order(iwhat);
    if (st == master_gone) errex("the master has ended");
    if (st < 0) {
      msg_perror("islave: iwhat");
      errex("islave: no order from the master");
    }
    lput(logu(), {">>> iwhat =", iwhat});
    logu().flush();
    lput(logu(), {"islave: " + chars.tmpdir});
    if (iwhat == 1) cslave(nm);
    lput(logu(), {" back from cslave, iwhat = ", iwhat});
    logu().flush();
  }
  lput(logu(), {">>> finishing"});
  logu().flush();
  lput(logu(), {"slave tid ", ints.mytid, " stopping."});
  close_unit(flags.logunit);
  // Only what this slave made goes: its log, and its own directory under its
  // scratch root; a name that no longer holds it (replaced by anyone) stays.
  const auto left = [](const std::string& path) {
    lput(logu(), {"islave: " + path + " is not the one this slave made: left"});
  };
  if (logdirclean) {
    if (same_entry(logfile, own_log)) xeq_remove(logfile, false);
    else left(logfile);
  }
  if (tempdirclean && !scratch_root.empty() && chars.tmpdir.rfind(scratch_root + "/TMP", 0) == 0) {
    if (same_entry(chars.tmpdir, own_scratch)) xeq_remove(chars.tmpdir, true);
    else left(chars.tmpdir);
  }
}

}  // namespace qvk::dc
