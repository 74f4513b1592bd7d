// The master's start and end sequence, the hosts of the virtual machine and
// the start of a slave with its hand-shake.
#include "dc/master/master_start.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "control/qvk_prepared.h"
#include "dc/dc_comm.h"
#include "dc/dc_ctok.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_notify.h"
#include "dc/dc_print.h"
#include "dc/dc_protocol.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_restart.h"
#include "dc/master/master_sched.h"
#include "dc/master/master_signals.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_stdio.h"
#include "foundation/qvk_tools.h"
#include "foundation/secs.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

std::string self_path() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "qvkdc";
  return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

std::vector<std::string> closing;  // the lines that end an unfinished run, after the run-time frame

std::string working_dir() {
  std::error_code ec;
  const auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

}  // namespace

void take_run_lock() {
  const dir_lock lock = take_dir_lock("qvkdc");
  if (lock.state == dir_lock::taken) {
    if (lock.err != 0)
      lput(std::cout, {"######## the lock file " + std::string(run_lock_name) + " cannot be written; the run goes on"});
    return;
  }
  const std::string words = lock_words(lock);
  lput(std::cout, {"######## " + words});
  // A file system without locks: the run goes on unguarded, and says so.
  if (lock.state == dir_lock::unsupported) return;
  if (lock.state == dir_lock::held)
    lput(std::cout, {"######## only one of qvkdefine, qvkdc and qvk may work in a directory at a time; "
                     "this one does nothing"});
  say_fatal(words);
  errex(lock.state == dir_lock::held ? "the run directory is in use" : "cannot lock the run directory");
}

void refuse_unfinished_preparation() {
  if (!preparation_unfinished()) return;
  const std::string why = unfinished_refusal();
  lput(std::cout, {"######## " + why});
  std::cout.flush();
  say_fatal(why);  // the one line on standard error; errex adds none
  errex("the preparation did not finish");
}

void check_mydir() {
  struct stat a{}, b{};
  if (::stat(chars.mydir.c_str(), &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return;
  lput(std::cout, {"######## MYDIR of DCINPUT is " + chars.mydir});
  lput(std::cout, {"######## but qvkdc runs in  " + working_dir()});
  lput(std::cout, {"######## qvkdc works only in MYDIR: start it there, or correct MYDIR in DCINPUT"});
  lput(std::cout, {"######## (a copied run directory keeps the MYDIR of the one it was copied from)"});
  errex("MYDIR is not the directory qvkdc runs in");
}

void remove_leftovers() {
  for (const std::string& name : remove_atomic_temps(chars.mydir, {"restart", "restart.journal", "TMPdcstat"})) {
    const std::string text = "removed " + name + ", left by a rewrite that an earlier run did not finish";
    lput(unit(41), {" master| " + text});
    lput(std::cout, {"######## " + text});
  }
}

void qvkdc_master(std::int64_t tstart) {
  // SIGTERM, SIGHUP and SIGINT end the run after its slaves (master_signals),
  // unless qvkdc was started to ignore them.
  catch_master_signals();
  // Before the first log line: a second master must not empty the log of the first.
  take_run_lock();
  flags.logunit = 41;
  lput(logu(), {"starting qvkdc log ..."});
  // A standard stream lost before the master knew its role.
  if (standard_stream_error() != 0) standard_stream_lost(failed_standard_stream(), standard_stream_error());
  refuse_unfinished_preparation();
  int loc = 1;
  memmgr(1024, "memdbg", loc, flags.logunit);
  loc = 1;
  memmgr(16, "init", loc, pool_words);
  imaster(std::cout);
  nodeini();
  rdparm();
  check_mydir();
  remove_leftovers();
  if (!rduse()) {
    // There but not to be read (a directory, no permission): the system's reason.
    const int err = unreadable_reason("USE_NODES");
    if (err != 0 && err != ENOENT) errex("cannot read USE_NODES: " + input_reason("USE_NODES", err));
    errex(rduse_refused() > 0 ? "USE_NODES refused" : "no nodes present in USE_NODES");
  }
  basic_input();
  int status = master();
  shutdown();
  const std::string text = ptime(static_cast<int>(mono_secs() - tstart));
  const std::size_t n = static_cast<std::size_t>(llen(text));
  lput(std::cout, {});
  std::cout << std::string(n + 26, '*') << "\n";
  std::cout << "** time used in qvkdc: " << text.substr(0, n) << " **\n";
  std::cout << std::string(n + 26, '*') << "\n";
  for (const std::string& line : closing) {
    lput(std::cout, {line});
    lput(unit(41), {" master| " + line});
  }
  // A file of the master that could not be written (its log, the status
  // table) fails the run, whatever became of the steps.
  flush_units();
  // Why the run ends with status 1, for its one line on standard error.
  std::string why = closing.empty() ? std::string() : closing.back().substr(closing.back().find_first_not_of("# "));
  if (const write_trouble& t = unwritten(); !t.file.empty()) {
    const std::string text = "cannot write " + t.file + ": " + t.reason;
    lput(std::cout, {"###### " + text});
    lput(unit(41), {" master| ###### " + text});
    flush_units();
    why += (why.empty() ? "" : "; ") + text;
    status = 1;
  }
  if (status != 0) say_fatal(why);
  termcomm(status);
}

// One node record per host, the master's host (host 1) last; tid holds the
// host's position in the configuration.
void nodeini() {
  int st = 0;
  const std::vector<host_rec> hosts = msg_config(st);
  chars.masternode.clear();
  if (st < 0 || hosts.empty()) errex("no nodes found to work on");
  chars.masternode = hosts[0].name.substr(0, 40);
  chars.masterid = chars.masternode;
  lput(std::cout, {"master node is ", chars.masternode});
  std::ostream& log = unit(41);
  lput(log, {"nodeini| master node is ", chars.masternode});
  lput(log, {"       | ", static_cast<int>(hosts.size()), " node(s) in virtual machine"});
  const int n = static_cast<int>(hosts.size());
  for (int k = 1; k <= n; ++k) {
    const int h = k < n ? k : 0;  // hosts 2..n, then 1
    const int rec = sadmch_new(ints.nodehead, hosts[static_cast<std::size_t>(h)].name, hosts[static_cast<std::size_t>(h)].arch);
    sw(rec, sadm::tid) = h + 1;
    lput(log, {"nodeini| virtual node ", hosts[static_cast<std::size_t>(h)].name});
  }
  log << "       | ###### nodes in virtual machine ######\n";
  for (int q = ints.nodehead; q != 0; q = sw(q, sadm::next)) sadmch_dmp(log, q);
  log.flush();
}

void spawn(int task, std::ostream& report) {
  if (task == 0) errex("stale pointer in spawn");
  if (state_of(task) != task_state::wait) return;
  if (command_of(task) == pending::shut) {
    // Shut before its start: out as done, like a slave shut after its step.
    set_state(task, task_state::done, "shut before its start");
    set_command(task, pending::none);
    return;
  }
  if (command_of(task) != pending::none) {
    set_state(task, task_state::removed, "a command before its start");
    return;
  }
  std::ostream& log = unit(41);
  const std::string name40 = sadmch_gname(task);
  const std::string name(trim_right(name40));
  const std::string tmpnode = readv("TMPDIR(" + name + ")", chars.tmpdir);
  const std::string lognode = node_logdir(name);
  const std::string dcpath = readv("DCPATH(" + name + ")", chars.dcpath);
  sadmch_spmsg(task, "spawn wait");
  set_state(task, task_state::unf, "start begun");
  lput(log, {"@spawn@ spawning qvkdc process #", sw(task, sadm::jobno), " on ", name});
  if (sadmch_fname(ints.nodehead, name40) != 0) {
    lput(log, {"@spawn@ OK, already in VM"});
  } else {
    lput(log, {"@spawn@ adding ", name, " to VM"});
    if (msg_addhost(name) < 0) {
      lput(std::cout, {name + ": cannot add node to virtual machine"});
      set_state(task, task_state::pvme, "its node cannot be added");
      return;
    }
    const int limit = listed_limit(name);  // the node list's factor, or 1
    sw(sadmch_new(ints.nodehead, name, " "), sadm::mxlo) = limit > 0 ? limit : 150;
  }
  lput(log, {"@spawn@ ", dcpath});
  lput(std::cout, {"qvkdc: ", dcpath});
  const int tid = msg_spawn(dcpath, name);
  const int info = tid < 0 ? tid : 1;
  lput(log, {"@spawn@ return: tid=", tid, " info=", info});
  log.flush();
  if (tid < 0) {
    lput(std::cout, {"*Error* pvmfspawn ", name});
    lput(std::cout, {"*Error* newtid=", tid, " info=", info});
    sadmch_spmsg(task, "comm problems");
    msg_perror("spawn");
    return;
  }
  sw(task, sadm::tid) = tid;
  msg_notify_exit(tid, tag_task_exit);
  pputstr("spawn: logdir", lognode, tid, 255);
  pputstr("spawn: progdir", chars.progdir, tid, 255);
  pputstr("spawn: arpath", chars.arpath, tid, 255);
  pputstr("spawn: masterid", chars.masterid, tid, 255);
  pputstr("spawn: tmpnode", tmpnode, tid, 255);
  pputstr("spawn: mydir", chars.mydir, tid, 255);
  pputstr("spawn: masternode", chars.masternode, tid, 40);
  pputstr("spawn: myname", name, tid, 40);
  lput(log, {"@spawn@ waiting for answer from ", tid});
  log.flush();
  // The ready reply, waited for as long as the slave lives, at most the
  // silence limit; a slave that ends or stays silent is not accepted.  A
  // slave that cannot start (its log or scratch directory cannot be made, a
  // fatal error) sends its reason and a stop message instead, and ends.
  int iready = 0, ivers = 0;
  std::string fetch_words;  // a ready reply's reason: why an input was not fetched
  bool answered = false, stopped = false;
  int reason = 0;
  const auto reply = [tid](int src, int tag) { return src == tid && (tag == tag_data || tag == tag_stop); };
  const auto take = [&](const msg_info& m) {
    if (m.tag == tag_data) {
      answered = unpack_ready_reply(iready, ivers, fetch_words) == 0;
    } else {
      int v[2] = {0, 0};
      stopped = true;
      if (msg_upkint(&v[0], 1) >= 0 && msg_upkint(&v[1], 1) >= 0) reason = v[1];
    }
  };
  bool silent = true, signalled = false;
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(silence_limit)) {
    msg_info m;
    const int st = msg_trecv_pick(reply, 1.0, m);
    if (st == 1) {
      take(m);
      silent = false;
      break;
    }
    if (master_signal() != 0) {  // the master is stopping: no more waiting
      signalled = true;
      silent = false;
      break;
    }
    if (st < 0 || !msg_task_alive(tid)) {
      // What the slave sent before it ended.
      if (msg_nrecv_pick(reply, m) == 1) take(m);
      silent = false;
      break;
    }
  }
  std::string words;  // the slave's own reason
  if (stopped) {
    notify_rec n;
    while (recv_notify(n, tid) == 1)
      if (n.kind() == notify_code::reason) words = n.text;
  }
  if (!answered) {
    lput(log, {"@spawn@ no ready reply from ", tid});
    if (msg_task_alive(tid)) msg_kill(tid);
  }
  lput(report, {name40, tid, iready, ivers});
  report.flush();
  if (answered && iready == ints.okok) {
    set_state(task, task_state::rdy, "ready");
  } else {
    // The screen says why, as for a slave taken out of work.
    const int term = static_cast<int>(pending::term);
    if (stopped) {
      out_of_work_lines(task, "start failed", reason, words);
    } else if (answered) {
      out_of_work_lines(task, "start failed: ready code " + std::to_string(iready) + ", expected " +
                                  std::to_string(ints.okok) + " (an input not fetched)", term, fetch_words);
    } else if (signalled) {
      out_of_work_lines(task, "start given up: qvkdc is stopping", term);
    } else if (silent) {
      out_of_work_lines(task, "start failed: no ready reply within " + std::to_string(silence_limit) + " s", term);
    } else {
      out_of_work_lines(task, "start failed: the slave ended without a ready reply", term);
    }
    std::cout.flush();
  }
  log.flush();
}

// The result blocks, an earlier run's restart file and the scheduler.
int master() {
  result_blocks_new();
  restart_end_at_exit();
  int nfinished = 0;
  rrestart(nfinished);
  lput(unit(41), {" master| <restart> read"});
  steps_load();
  run_begun();  // from here a daemon the master started stays
  if (nfinished < ints.nsteps) parstuff();
  if (steps_undone() > 0) {
    lput(std::cout, {});
    lput(std::cout, {"CAUTION: NOT ALL CALCULATIONS DONE"});
    if (const int sig = master_signal(); sig != 0) {
      // Not a want of nodes: the run was stopped.
      lput(std::cout, {"(qvkdc was stopped by " + signal_words(sig) + ")"});
    } else {
      lput(std::cout, {"(maybe there are no nodes present"});
      lput(std::cout, {"in the parallel virtual machine)"});
    }
    lput(std::cout, {});
  }
  closing = unfinished_lines();
  restart_end();
  result_blocks_free();
  unit(41).flush();
  return closing.empty() ? 0 : 1;
}

void shutdown() {
  fsys();
  std::ostream& log = unit(41);
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const task_state s = state_of(q);
    if (s == task_state::dead || s == task_state::done) continue;
    const int tid = sw(q, sadm::tid);
    if (tid > 0) {
      lput(log, {"shutdow| sending finish signal to tid ", tid});
      send_iwhat(tid, -1);
    }
    if (const int node = node_record(q); node != 0 && sw(node, sadm::ndone) > 0 && ints.nsteps > 0) {
      fput(std::cout, "('% work done on node ',a20,F10.2)",
           {sadmch_gname(q, 20), 100.0 * sw(node, sadm::ndone) / ints.nsteps});
    }
  }
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const int tpid = sw(q, sadm::tpid);
    if (tpid <= 0) continue;
    lput(std::cout, {sw(q, sadm::stpa), sw(q, sadm::tid), tpid, " still running on ", sadmch_gname(q)});
    kill_program(q, tpid);
  }
  // Every slave leaves before the master does: those told to finish now and
  // those taken out of work before, which may still be stopping their
  // programs (at most 15 s; one still there then is ended through its daemon).
  std::vector<int> left;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    const int tid = sw(q, sadm::tid);
    if (tid > 0 && std::find(left.begin(), left.end(), tid) == left.end() && msg_task_alive(tid)) left.push_back(tid);
  }
  const auto t0 = std::chrono::steady_clock::now();
  while (!left.empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(15)) {
    int dead = 0;
    while (recv_task_exit(dead) == 1) std::erase(left, dead);
    std::erase_if(left, [](int t) { return !msg_task_alive(t); });
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int tid : left) {
    lput(log, {"shutdow| tid ", tid, " has not ended: stopped through its daemon"});
    msg_kill(tid);
  }
  log.flush();
}

int kill_program(int task, int tpid) {
  cmd_rec c{{"dc_killtask", std::string(trim_right(sadmch_gname(task))), std::to_string(tpid), "TMP_dc_killtask"},
            {},
            {}};
  // A dc_killtask that hangs (its remote shell to a node that does not
  // answer) would hold the master, and every slave's result, for ever.
  c.limit = killtask_limit;
  const int status = xeq(c);
  if (status == stopped_at_limit) {
    lput(std::cout, {"######## dc_killtask for process " + std::to_string(tpid) + " on " +
                     std::string(trim_right(sadmch_gname(task))) + " has not ended within " +
                     std::to_string(static_cast<int>(killtask_limit)) + " s: stopped"});
  }
  return status;
}

}  // namespace qvk::dc
