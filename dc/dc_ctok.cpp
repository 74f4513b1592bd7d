/*
 * Hands out tokens from the master to slaves. On the master, waiting requests form a first-in
 * first-out queue (qhead/qtail) and granted tokens form a held list (hhead); both are chains of
 * three-int blocks in is() memory. ctok_on_notify routes request and release notices to areqctok
 * and arelctok, and grant_ctok then grants from the queue's head while nfree is above zero. A
 * slave asks with askctok or reqctok and gives a token back with relctok. A request that timed out
 * is withdrawn by the same release notice, which the master looks for in the queue when no token
 * is held.
 */
#include "dc/dc_ctok.h"

#include "dc/dc_comm.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_notify.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"

namespace qvk::dc {

strctok_rec strctok;

namespace {

// A block holds a link to the next block (0 ends a chain), the task id and the request id; the
// caller must free it again with free_block.
int new_block(int tid, int id) {
  int loc = 0;
  memmgr(2, "ctok", loc, 3);
  is(loc) = 0;
  is(loc + 1) = tid;
  is(loc + 2) = id;
  return loc;
}

void free_block(int loc) { memmgr(4, "ctok", loc, 3); }

// Removes from the chain at `head` the first block that `match` accepts;
// its location, or 0.  `tail` (when given) follows the removal.
template <class F>
int unlink_first(int& head, int* tail, F match) {
  int prev = 0;
  // prev trails b so the removed block can be bridged over. When the queue's last block is
  // removed, tail moves back to prev, which is 0 when that block was alone.
  for (int b = head; b != 0; prev = b, b = is(b)) {
    if (!match(is(b + 1), is(b + 2))) continue;
    if (prev == 0) {
      head = is(b);
    } else {
      is(prev) = is(b);
    }
    if (tail != nullptr && *tail == b) *tail = prev;
    return b;
  }
  return 0;
}

}  // namespace

void inictok() {
  strctok = strctok_rec{};
  // Only the count of free tokens is set here; setmax_ctok can replace it before any grant.
  strctok.nfree = start_tokens;
}

void setmax_ctok(int n) { strctok.nfree = n; }

namespace {

// The grant in the receive buffer: logged.
void took_grant(int st) {
  int n = 0;
  if (st < 0 || unpack_int(n) < 0) {
    msg_perror("PVMRECV reqctok");
  }
  lput(logu(), {" token received: ", n});
  logu().flush();
}

}  // namespace

bool askctok(int id, double limit) {
  lput(logu(), {"reqctok", id});
  logu().flush();
  // A grant left over from a withdrawn request would be taken for this one.
  msg_info stale;
  while (msg_nrecv(ints.mastertid, tag_token, stale) == 1) {
  }
  mnotify(notify_code::token_request, id, 0, "");
  logu().flush();
  msg_info info;
  const int st = recv_from_master(tag_token, info, limit);
  if (st == master_gone) errex("reqctok: the master has ended");
  // A status of 0 means no grant came within `limit`; reqctok then withdraws the request so the
  // master does not grant it later.
  if (st == 0) return false;
  took_grant(st);
  return true;
}

int takectok() {
  msg_info info;
  const int st = msg_nrecv(ints.mastertid, tag_token, info);
  if (st < 0) end_without_daemon(st);  // a failing receive: the daemon is gone
  if (st == 0) return 0;
  took_grant(st);
  return 1;
}

void dropctok(int id, double waited) {
  lput(logu(), {"reqctok: no token granted within", static_cast<int>(waited), "seconds, request withdrawn"});
  mnotify(notify_code::token_release, id, 0, "");
}

bool reqctok(int id, double limit) {
  if (askctok(id, limit)) return true;
  dropctok(id, limit);
  return false;
}

void relctok(int id) {
  mnotify(notify_code::token_release, id, 0, "");
  lput(logu(), {"relctok token released, pid=", id});
  logu().flush();
}

void areqctok(int tid, int id) {
  lput(logu(), {"areqctok ", tid, id, " waiting: ", strctok.nwait});
  enq_ctok(tid, id);
}

void enq_ctok(int tid, int id) {
  const int b = new_block(tid, id);
  ++strctok.nwait;
  if (strctok.qhead == 0) {
    strctok.qhead = strctok.qtail = b;
  } else {
    is(strctok.qtail) = b;
    strctok.qtail = b;
  }
}

// On an empty queue tid stays 0, which is what stops grant_ctok.
void deq_ctok(int& tid, int& id) {
  tid = 0;
  id = 0;
  if (strctok.qhead == 0) return;
  const int b = strctok.qhead;
  tid = is(b + 1);
  id = is(b + 2);
  strctok.qhead = is(b);
  if (strctok.qhead == 0) strctok.qtail = 0;
  --strctok.nwait;
  free_block(b);
}

void grant_ctok() {
  while (strctok.nfree > 0) {
    int tid = 0, id = 0;
    deq_ctok(tid, id);
    if (tid == 0) return;
    // The grant carries nfree before it is lowered: with 2 free tokens, the first grant sends 2
    // and the second sends 1.
    send_token_grant(tid, strctok.nfree);
    lput(logu(), {"grantctok ", tid, id, strctok.nfree});
    const int h = new_block(tid, id);
    is(h) = strctok.hhead;
    strctok.hhead = h;
    ++strctok.nheld;
    --strctok.nfree;
  }
}

void arelctok(int tid, int id) {
  lput(logu(), {"arelctok ", tid, id});
  int b = unlink_first(strctok.hhead, nullptr, [&](int t, int i) { return t == tid && i == id; });
  // When no held token has this id, a token of the same task is freed all the same.
  if (b == 0) b = unlink_first(strctok.hhead, nullptr, [&](int t, int) { return t == tid; });
  if (b != 0) {
    free_block(b);
    --strctok.nheld;
    ++strctok.nfree;
    return;
  }
  // No token held: a withdrawn request leaves the queue.
  b = unlink_first(strctok.qhead, &strctok.qtail, [&](int t, int i) { return t == tid && i == id; });
  if (b != 0) {
    free_block(b);
    --strctok.nwait;
    lput(logu(), {"arelctok request withdrawn"});
    return;
  }
  lput(logu(), {"arelctok no token held, nothing released"});
}

void ctok_drop_task(int tid) {
  // Repeats until no block of the task is left in either chain, so all its held tokens go back to
  // nfree and all its queued requests leave.
  for (int b; (b = unlink_first(strctok.hhead, nullptr, [&](int t, int) { return t == tid; })) != 0;) {
    free_block(b);
    --strctok.nheld;
    ++strctok.nfree;
    lput(logu(), {"ctok: token of task", tid, "taken back"});
  }
  for (int b; (b = unlink_first(strctok.qhead, &strctok.qtail, [&](int t, int) { return t == tid; })) != 0;) {
    free_block(b);
    --strctok.nwait;
    lput(logu(), {"ctok: request of task", tid, "dropped"});
  }
}

bool ctok_on_notify(const notify_rec& n) {
  if (n.kind() == notify_code::token_request) {
    areqctok(n.src, n.pid);
    return true;
  }
  if (n.kind() == notify_code::token_release) {
    arelctok(n.src, n.pid);
    return true;
  }
  return false;
}

}  // namespace qvk::dc
