// dc_notify: what a slave tells its master besides results.  mnotify sends
// a notification (tag 5) and then looks for a shutdown request; ssys is that
// look; slshutdown stops the slave's running program, sends the stop message
// (tag 4) with its reason and ends the process.  A process without a master
// (the master itself, or a test without PVM) only logs codes 1 and 2.
#pragma once

#include <string>
#include <string_view>

#include "dc/dc_protocol.h"

namespace qvk::dc {

void mnotify(notify_code code, int pid, int rc, std::string_view text);
void ssys();
// Stops the running program, sends `why` (when not empty; "step N: " put in
// front while a step is under way, at most 255 characters) and then the stop
// message with `reason` to the master, and ends the process.
[[noreturn]] void slshutdown(int reason, int master, int own, int status = 1, std::string_view why = {});
// The wait status of a program as words: "exit status 1", "signal 9".
std::string wait_words(int status);

}  // namespace qvk::dc
