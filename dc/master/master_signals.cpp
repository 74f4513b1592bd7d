// The master's stop signals: a handler that notes, and the stop of every
// slave that the passes do once they see the note.
#include "dc/master/master_signals.h"

#include <csignal>
#include <iostream>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_message.h"
#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/dc_sadmch.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "dc/master/master_sched.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

volatile std::sig_atomic_t noted = 0;  // the first stop signal, set by the handler alone

extern "C" void note_master_signal(int sig) {
  if (noted == 0) noted = sig;
}

// A task that may hold a step or be given one.
bool in_work(task_state s) {
  return s == task_state::rdy || s == task_state::run || s == task_state::chk || s == task_state::nans;
}

}  // namespace

void catch_master_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_master_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // A signal the master was started to ignore stays ignored: a run started
  // with nohup goes on when its terminal closes, a background job of a
  // script is not stopped by the ^C meant for the script.
  for (int sig : stop_signals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  // A file of the master that is a named pipe without a reader (its log,
  // the status table) is waited for only until a stop signal is noted.
  set_pipe_wait_stop([] { return noted != 0; });
  // SIGPIPE is ignored from the start (start_standard_streams): a message to
  // a daemon that has just gone fails as a send, and the master ends through
  // the loss of its daemon.
  // A master ended by a stop signal halts, at its end, the daemon it started
  // while no other task is joined to it (dc_comm).
  watch_stop_signal(master_signal);
}

int master_signal() { return noted; }

void stop_slaves() {
  const std::string text = "qvkdc ended by " + signal_words(master_signal()) + ": its slaves are told to stop";
  lput(std::cout, {"###### " + text});
  std::cout.flush();
  lput(unit(41), {" master| " + text});
  // Every slave hears the finish order first, so that their programs stop
  // side by side; then each is taken out in turn (a program still running is
  // stopped through dc_killtask as well, the step it holds is open again).
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (in_work(state_of(q)) && sw(q, sadm::tid) > 0) send_iwhat(sw(q, sadm::tid), -1);
  }
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    // Without the daemon no slave can be told anything; the passes end the run.
    if (msg_daemon_lost() != 0) break;
    if (in_work(state_of(q))) remnode(q, "stop signal", static_cast<int>(pending::term));
  }
}

}  // namespace qvk::dc
