// Packing and unpacking of every message of the master-slave protocol.
#include "dc/dc_protocol.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

#include "dc/dc_fsystem.h"
#include "dc/dc_notify.h"
#include "dc/dc_state.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

constexpr int bad_param = -2;  // PVM's PvmBadParam

// First negative status of a chain of calls.
struct status_chain {
  int st = 0;
  // Every call in a chain is still made; only the first failure is kept. Statuses 0, -2, -5 leave
  // -2.
  status_chain& operator<<(int s) {
    if (st >= 0 && s < 0) st = s;
    return *this;
  }
};

// A message of whole numbers, each packed as an item of its own, sent with `tag`.
int send_ints(int tid, int tag, std::initializer_list<int> values) {
  // The message is sent only if the init and every pack succeeded; otherwise the first failure is
  // returned unsent.
  status_chain c;
  c << msg_initsend();
  // Each value is its own item, because receivers such as recv_stop unpack one int per call.
  for (int v : values) c << msg_pkint(&v, 1);
  if (c.st < 0) return c.st;
  return msg_send(tid, tag);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int pputstr(std::string_view label, std::string_view text, int tid, int n) {
  // Packing runs only after a successful init, and the first failure is printed under the label.
  int st = msg_initsend();
  if (st >= 0) st = msg_pkstr(text, n);
  if (st < 0) {
    msg_perror(label);
    return st;
  }
  st = msg_send(tid, tag_data);
  if (st < 0) msg_perror(label);
  return st;
}

int pgetstr(std::string_view label, std::string& text, int tid, int n) {
  msg_info info;
  int st = msg_recv(tid, tag_data, info);
  // The text is unpacked only after a positive receive status; on failure the caller gets an empty
  // text.
  if (st > 0) st = msg_upkstr(text, n);
  if (st < 0) {
    text.clear();
    msg_perror(label);
    return st;
  }
  // Trailing blanks of the fixed-width text are dropped, and success returns 0 rather than the
  // receive status.
  text = std::string(trim_right(text));
  return 0;
}

int send_iwhat(int tid, int iwhat) { return send_ints(tid, tag_data, {iwhat}); }

int send_step_order(int tid, int jobno, int step) { return send_ints(tid, tag_data, {jobno, step}); }

int send_ready_reply(int tid, int iready, int ivers, std::string_view why) {
  int st = msg_initsend();
  if (st >= 0) {
    st = msg_pkint(&iready, 1);
    if (st < 0) msg_perror("pack iready");
  }
  if (st >= 0) {
    st = msg_pkint(&ivers, 1);
    if (st < 0) msg_perror("pack ivers");
  }
  // The reason is optional: an empty why adds nothing, so the reply holds just two ints.
  if (st >= 0 && !why.empty()) {
    int length = static_cast<int>(std::min<std::size_t>(why.size(), 255));
    st = msg_pkint(&length, 1);
    if (st >= 0) st = msg_pkstr(why, length);
    if (st < 0) msg_perror("pack why");
  }
  if (st < 0) return st;
  st = msg_send(tid, tag_data);
  if (st < 0) msg_perror("send iready");
  return st;
}

// Only a failure to unpack iready is an error. A reply without ivers gives 0 and success, and a
// missing or out-of-range length leaves why empty.
int unpack_ready_reply(int& iready, int& ivers, std::string& why) {
  ivers = 0;
  why.clear();
  const int st = msg_upkint(&iready, 1);
  if (st < 0) return st;
  if (msg_upkint(&ivers, 1) < 0) {
    ivers = 0;
    return 0;
  }
  int length = 0;
  if (msg_upkint(&length, 1) < 0 || length <= 0 || length > 255 || msg_upkstr(why, length) < 0) why.clear();
  return 0;
}

int unpack_int(int& v) { return msg_upkint(&v, 1); }

// Examples: 3 gives 3, 1000 gives 1, 1002 gives 2, and 0 or negative gives 0.
int nfreq_sets(int ipol) {
  if (ipol >= 1000) return ipol == 1000 ? 1 : ipol - 1000;
  return ipol > 0 ? ipol : 0;
}

bool roa_mode(int ipol) { return ipol >= 1000; }

tensor_sets_rec tensor_sets(int ipol) { return {nfreq_sets(ipol), roa_mode(ipol)}; }

// Sizes are checked before anything is packed. With ipol 1002 (n 2), pol needs 16 values, each G'
// array 18 and aten 54. The item order must match unpack_step_results exactly.
int send_step_results(int tid, const step_results_rec& r, int ngrad, int ipol) {
  const int n = nfreq_sets(ipol);
  const auto too_short = [](const std::vector<double>& v, int k) { return static_cast<int>(v.size()) < k; };
  if (ngrad < 0 || n > 10 || too_short(r.grad, ngrad) || too_short(r.pol, 8 * n)) return bad_param;
  if (roa_mode(ipol) && (too_short(r.gtenlao, 9 * n) || too_short(r.gtenao, 9 * n) || too_short(r.aten, 27 * n))) {
    return bad_param;
  }
  status_chain c;
  c << msg_initsend() << msg_pkint(&r.iterations, 1) << msg_pkdouble(&r.cpu, 1) << msg_pkdouble(&r.wall, 1)
    << msg_pkdouble(&r.gcpu, 1) << msg_pkdouble(&r.gwall, 1) << msg_pkdouble(&r.energy, 1)
    << msg_pkdouble(r.dipole, 3) << msg_pkdouble(r.grad.data(), ngrad);
  if (n > 0) c << msg_pkdouble(r.pol.data(), 8 * n);
  if (roa_mode(ipol)) {
    c << msg_pkdouble(r.gtenlao.data(), 9 * n) << msg_pkdouble(r.gtenao.data(), 9 * n)
      << msg_pkdouble(r.aten.data(), 27 * n);
  }
  if (c.st < 0) return c.st;
  return msg_send(tid, tag_data);
}

// The vectors are sized first so that each data() points at enough storage; arrays the mode does
// not call for stay empty.
int unpack_step_results(step_results_rec& r, int ngrad, tensor_sets_rec sets) {
  const int n = sets.n;
  if (ngrad < 0 || n > 10) return bad_param;
  r.grad.assign(static_cast<std::size_t>(ngrad), 0.0);
  r.pol.assign(static_cast<std::size_t>(8 * n), 0.0);
  const std::size_t roa = sets.roa ? static_cast<std::size_t>(n) : 0;
  r.gtenlao.assign(9 * roa, 0.0);
  r.gtenao.assign(9 * roa, 0.0);
  r.aten.assign(27 * roa, 0.0);
  status_chain c;
  c << msg_upkint(&r.iterations, 1) << msg_upkdouble(&r.cpu, 1) << msg_upkdouble(&r.wall, 1)
    << msg_upkdouble(&r.gcpu, 1) << msg_upkdouble(&r.gwall, 1) << msg_upkdouble(&r.energy, 1)
    << msg_upkdouble(r.dipole, 3) << msg_upkdouble(r.grad.data(), ngrad);
  if (n > 0) c << msg_upkdouble(r.pol.data(), 8 * n);
  if (roa > 0) {
    c << msg_upkdouble(r.gtenlao.data(), 9 * n) << msg_upkdouble(r.gtenao.data(), 9 * n)
      << msg_upkdouble(r.aten.data(), 27 * n);
  }
  return c.st;
}

int send_notify(int tid, const notify_rec& n) {
  // The packed length is the smaller of the declared length and the text size, clamped to 0..255.
  // Length 300 with a 10-character text packs 10.
  const int length = std::clamp(std::min(n.length, static_cast<int>(n.text.size())), 0, 255);
  int head[5] = {n.tid, n.pid, n.rc, n.code, length};
  status_chain c;
  c << msg_initsend() << msg_pkint(head, 5) << msg_pkstr(n.text, length);
  if (c.st < 0) return c.st;
  return msg_send(tid, tag_notify);
}

// Non-blocking. src comes from the receive info, so a sender cannot claim another tid through the
// payload.
int recv_notify(notify_rec& n, int from) {
  msg_info info;
  const int st = msg_nrecv(from, tag_notify, info);
  if (st <= 0) return st;
  n.src = info.src;
  int head[5] = {0, 0, 0, 0, 0};
  if (msg_upkint(head, 5) < 0) return bad_msg;
  // A length outside 0..255 is rejected; the message has already been taken and is lost.
  if (head[4] < 0 || head[4] > 255) return bad_msg;
  n.tid = head[0];
  n.pid = head[1];
  n.rc = head[2];
  n.code = head[3];
  n.length = head[4];
  if (msg_upkstr(n.text, n.length) < 0) return bad_msg;
  return 1;
}

int send_stop(int tid, int own, int reason) { return send_ints(tid, tag_stop, {own, reason}); }

int recv_stop(stop_rec& s) {
  msg_info info;
  const int st = msg_nrecv(-1, tag_stop, info);
  if (st <= 0) return st;
  s.src = info.src;
  int v[2] = {0, 0};
  // Two single-int unpacks, matching the separate items send_ints packs.
  if (msg_upkint(&v[0], 1) < 0 || msg_upkint(&v[1], 1) < 0) return bad_msg;
  s.tid = v[0];
  s.reason = v[1];
  return 1;
}

int send_token_grant(int tid, int nfree) { return send_ints(tid, tag_token, {nfree}); }

int send_shutdown_request(int tid, int reason) { return send_ints(tid, tag_shutdown, {reason}); }

int poll_shutdown_request(int& reason) {
  msg_info info;
  // Only the master's requests are looked at; others stay queued.
  const int st = msg_nrecv(ints.mastertid, tag_shutdown, info);
  if (st <= 0) return st;
  return msg_upkint(&reason, 1) < 0 ? bad_msg : 1;
}

// Loops so that messages from anything other than a daemon, or ones that fail to unpack, are
// dropped and the next one tried. Returns 0 once none is pending.
int recv_task_exit(int& tid) {
  msg_info info;
  for (;;) {
    const int st = msg_nrecv(-1, tag_task_exit, info);
    if (st <= 0) return st;
    if (!is_daemon_tid(info.src)) continue;  // only the daemon tells of an exit
    if (msg_upkint(&tid, 1) < 0) continue;
    return 1;
  }
}

int recv_from_master(int tag, msg_info& info, double limit) {
  const auto t0 = std::chrono::steady_clock::now();
  const int master = ints.mastertid;
  for (;;) {
    // false: this loop watches the master's exit itself, so stop_point leaves exit notices for it.
    stop_point(false);
    probe_tick();
    double slice = std::min(1.0, probe_wait());
    // The wait slice is at most 1 s and at most the probe's wait. With limit 2.5 and 2.2 s gone,
    // it is at most 0.3 s.
    if (limit > 0) slice = std::min(slice, std::max(0.0, limit - seconds_since(t0)));
    // On the in-memory machine nothing can arrive while waiting, so the receive does not block;
    // otherwise it is a timed receive.
    int st = memvm_active() ? msg_nrecv(master, tag, info) : msg_trecv(master, tag, slice, info);
    if (st < 0 && !memvm_active()) end_without_daemon(st);  // a failing receive: the daemon is gone
    if (st != 0) return st;
    int dead = 0;
    // Exit notices of other tasks are drained and dropped.
    while ((st = recv_task_exit(dead)) == 1) {
      if (dead == master) return master_gone;
    }
    if (st < 0 && !memvm_active()) end_without_daemon(st);
    // A master that is no longer alive ends the wait even without an exit notice.
    if (!msg_task_alive(master)) return master_gone;
    if (limit > 0 && seconds_since(t0) >= limit) return 0;
    // When the in-memory machine can run nothing more, one last receive is tried before giving up.
    if (memvm_active() && !memvm_run_idle()) {
      st = msg_nrecv(master, tag, info);
      if (st != 0) return st;
      return limit > 0 ? 0 : -14;  // nothing can come any more: the limit, or PvmSysErr
    }
  }
}

}  // namespace qvk::dc
