#include "dc/dc_notify.h"

#include <algorithm>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_fsystem.h"
#include "dc/dc_message.h"
#include "dc/dc_protocol.h"
#include "dc/dc_state.h"
#include "dc/dc_text.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

void mnotify(notify_code code, int pid, int rc, std::string_view text) {
  const std::string date = fdate();
  const std::string t(text.substr(0, std::min<std::size_t>(text.size(), 255)));
  const int number = static_cast<int>(code);
  if (code == notify_code::started || code == notify_code::ended) {
    lput(logu(), {date, number, pid, rc, " mnotify", t});
    logu().flush();
  }
  if (ints.mastertid <= 0 || ints.mytid < 0) return;
  notify_rec n;
  n.tid = ints.mytid;
  n.pid = pid;
  n.rc = rc;
  n.code = number;
  n.length = static_cast<int>(t.size());
  n.text = t;
  if (send_notify(ints.mastertid, n) < 0) msg_perror("mnotify");
  ssys();
}

void ssys() {
  if (ints.mastertid <= 0 || ints.mytid < 0) return;
  int reason = 0;
  if (poll_shutdown_request(reason) == 1) slshutdown(reason, ints.mastertid, ints.mytid);
}

void slshutdown(int reason, int master, int own, int status, std::string_view why) {
  termpid(0);
  std::string text(why);
  if (!text.empty() && ints.stepnow > 0) text = "step " + std::to_string(ints.stepnow) + ": " + text;
  if (text.size() > 255) text.resize(255);
  if (!text.empty()) {
    lput(logu(), {" slshutdown| " + text});
    logu().flush();
  }
  if (master != no_parent && master > 0 && own >= 0) {
    // The words first: the master reads a task's notifications before its stop message.
    if (!text.empty()) {
      notify_rec n;
      n.tid = own;
      n.rc = reason;
      n.code = static_cast<int>(notify_code::reason);
      n.length = static_cast<int>(text.size());
      n.text = text;
      if (send_notify(master, n) < 0) msg_perror("[slshutdown] send reason");
    }
    if (send_stop(master, own, reason) < 0) msg_perror("[slshutdown] send stop msg");
  }
  termcomm(status);
}

std::string wait_words(int status) {
  if (status > 0 && (status & 0x7f) == 0) return "exit status " + std::to_string((status >> 8) & 0xff);
  if (status > 0 && (status & 0x7f) != 0x7f) return "signal " + std::to_string(status & 0x7f);
  return "status " + std::to_string(status);
}

}  // namespace qvk::dc
