// The step set-up of a slave and the runs of its programs.
#include "dc/slave/rslave.h"

#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_tmfiles.h"
#include "dc/dc_units.h"
#include "dc/slave/step_input.h"
#include "dc/slave/tm_input.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

// Kept from one step to the next: the displacement type of a normal-mode
// run (0 until read) and the molecular charge of a Dalton input.
int disptype = 0;
// read_reference sets this from the reference input and write_step_input uses it; it is kept from
// one step to the next.
int dal_charge = 0;

// The step order: task number and step, from the master only.
int receive_step() {
  msg_info info;
  const int st = recv_from_master(tag_data, info);
  // The master's end is checked apart from other failures, so the stop gives that reason.
  if (st == master_gone) errex("the master has ended");
  int jobno = 0, step = 0;
  // The task number is unpacked to keep the message order but is not used.
  if (st < 0 || unpack_int(jobno) < 0 || unpack_int(step) < 0) {
    msg_perror("rslave: step order");
    errex("rslave: no step order from the master");
  }
  return step;
}

// The program of a command for a stop reason: its name without the
// directory, behind "nice" when that leads.
std::string program_words(const cmd_rec& c) {
  // A leading "nice" is skipped. An empty argv, or one holding only "nice", gives "a program", and
  // {"nice", "/a/b/molpro"} gives "molpro".
  std::size_t k = !c.argv.empty() && c.argv[0] == "nice" ? 1 : 0;
  if (k >= c.argv.size()) return "a program";
  const std::string& p = c.argv[k];
  const std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

step_rec rslave(const step_blocks_rec& b, const normmode_rec& nm) {
  step_rec st;
  st.step = receive_step();
  ints.stepnow = st.step;
  std::ostream& log = logu();
  lput(log, {">>> slave calc on tid ", ints.mytid});
  lput(log, {"TID0=", ints.mastertid, " STEP ", st.step});
  const std::string dir = chars.tmpdir;
  const std::string control = dir + "/qvk_control";
  const rsflags_rec f = rscontrol(control);

  // Only progno 1 restores the Turbomole inputs, and it does so before the reference is read from
  // them.
  if (ints.progno == 1) tm_restore_inputs(dir, ints.iuhf);
  int natoms = ints.natoms;
  read_reference(ints.progno, dir, natoms, b.co, b.ilab, dal_charge);
  if (natoms != ints.natoms) {
    errex("rslave: " + std::to_string(natoms) + " atoms in the reference structure, " +
          std::to_string(ints.natoms) + " expected");
  }

  if (nm.nmrun == 1) {
    // The previous disptype is the default, so a control file without $disptype keeps the value of
    // the last step; only 1 passes the two checks.
    disptype = rkeyint(control, "$disptype", disptype);
    lput(log, {"disptype: ", disptype});
    if (!valdtype(disptype)) errex("disptype not valid");
    if (disptype != 1) {
      lput(log, {"rslave: $disptype " + std::to_string(disptype) +
                 " is not supported: only 1 (steps of $cstep bohr along the mode) is defined"});
      errex("disptype " + std::to_string(disptype) + " not supported");
    }
    // Normal-mode runs displace along nm.vec; other runs pass no mode.
    displace_step(st.step, ints.nder, rname.cstep, natoms, b.co, &nm.vec);
  } else {
    displace_step(st.step, ints.nder, rname.cstep, natoms, b.co, nullptr);
  }

  lput(log, {"progno : ", ints.progno});
  lput(log, {"calcno : ", ints.calcno});
  fput(log, "(2a)", {" program package for single points is: ", prog_type(ints.progno)});
  fput(log, "(2a)", {" type of calculation : ", calc_type(ints.progno, ints.calcno)});
  st.nice = !f.qvkfast;
  if (f.qvkfast) lput(log, {"** found $qvkfast flag: omitting command nice"});
  log.flush();
  // The step input is written after the displacement, so the program sees the displaced
  // coordinates.
  write_step_input(ints.progno, dir, natoms, b.co, b.ilab, dal_charge);
  log.flush();
  return st;
}

cmd_rec step_cmd(const step_rec& st, std::string path, std::vector<std::string> args) {
  cmd_rec c;
  // A step runs under nice unless $qvkfast was found.
  if (st.nice) c.argv.emplace_back("nice");
  c.argv.push_back(std::move(path));
  for (auto& a : args) c.argv.push_back(std::move(a));
  return c;
}

cmd_rec program_cmd(const step_rec& st, std::string_view program, std::vector<std::string> args) {
  // progdir and the program name are joined without adding a separator.
  return step_cmd(st, chars.progdir + std::string(program), std::move(args));
}

int xprogb(cmd_rec c, std::string_view output) {
  c.out = std::string(output);
  const int status = tmpxeq(c);
  // xprogb only logs a failure and hands the status back for the caller to judge.
  if (status != 0) {
    c.dir = chars.tmpdir;
    lput(logu(), {"ERROR: " + cmd_text(c) + " failed ", status});
    logu().flush();
  }
  return status;
}

int xprog(cmd_rec c, std::string_view output) {
  c.out = std::string(output);
  const int status = tmpxeq(c);
  if (status != 0) {
    c.dir = chars.tmpdir;
    lput(logu(), {cmd_text(c) + " failed; process shut down. mytid=", ints.mytid});
    logu().flush();
    // A failed program shuts the slave down, with a reason that names the program, its wait status
    // and its output file; otherwise the result is 0.
    slshutdown(stop_failed, ints.mastertid, ints.mytid, 1, program_words(c) + " failed (" + wait_words(status) +
                                                             (output.empty() ? "" : ", output " + std::string(output)) + ")");
  }
  return 0;
}

bool actest(std::string_view name) {
  // Without $actual in control nothing runs and the result is false.
  if (!findstr(chars.tmpdir + "/control", "$actual")) return false;
  lput(logu(), {"** actest: found $actual in control"});
  lput(logu(), {"**         program in trouble: " + std::string(name.substr(0, static_cast<std::size_t>(llen(name))))});
  logu().flush();
  cmd_rec c;
  // With no progdir, "actual" is run by name; otherwise the script is taken from progdir +
  // "../scripts/actual".
  c.argv = {chars.progdir.empty() ? std::string("actual") : chars.progdir + "../scripts/actual", "-r"};
  if (tmpxeq(c) != 0) {
    lput(logu(), {"** actest: could not execute actual -r"});
    logu().flush();
    slshutdown(stop_failed, ints.mastertid, ints.mytid, 1,
               "Turbomole's $actual flag was set after " + std::string(trim_right(name)) + " and \"actual -r\" failed");
  }
  return true;
}

}  // namespace qvk::dc
