// master_signals: the master's stop signals.  SIGTERM (also the one a
// halting daemon sends), SIGHUP and SIGINT are only noted by their handler;
// the scheduler's passes look at the note (master_sched: parstuff; the wait
// of a start for its ready reply too) and end the run the way the operator's
// TERM of every slave would: stop_slaves takes each slave in work out (its
// program stopped, the step it holds open again), the end of the passes still
// stores a result that a slave sent before it learnt of the stop, shutdown
// waits for the slaves' ends, and the run closes with its usual lines (exit
// status 1 while a step is undone).  A further signal changes nothing.
#pragma once

#include <string>

namespace qvk::dc {

// The handlers of SIGTERM, SIGHUP and SIGINT for the master's life (a
// signal it was started to ignore stays ignored); SIGPIPE is ignored (a
// send to a daemon that has gone fails instead).
void catch_master_signals();
// The first stop signal noted, 0 while none came.
int master_signal();
// Takes every slave in work out, with the reason "stop signal" (code
// pending::term: its program stopped through dc_killtask, the slave told to
// finish, the step it holds open again; no failure counted), after a line
// naming the signal.  Stops at a daemon that cannot be reached any more
// (the passes end the run then).
void stop_slaves();

}  // namespace qvk::dc
