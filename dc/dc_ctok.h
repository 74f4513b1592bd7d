// dc_ctok: copy tokens, which keep many slaves from copying large files at
// once.  A slave asks its master (notification 7), waits for the grant
// (tag_token, bounded), copies and gives the token back (notification 8).
// The master queues requests first come, first served ("ctok" blocks of its
// pool) and grants them from its scheduler while tokens are free.  It also
// records which task holds each granted token, so that a task that dies or
// is taken out of work gives back its tokens and loses its queued requests
// (ctok_drop_task), and a release without a token changes nothing.
#pragma once

#include "dc/dc_protocol.h"

namespace qvk::dc {

struct strctok_rec {
  int qhead = 0;  // oldest queued request (pool location), 0 when none
  int qtail = 0;  // newest queued request
  int nfree = 0;  // tokens the master may still grant
  int nwait = 0;  // queued requests
  int hhead = 0;  // granted tokens: chain of "ctok" blocks (next, tid, id)
  int nheld = 0;  // tokens granted and not given back
};
extern strctok_rec strctok;

constexpr double token_wait_limit = 600.0;  // [s] a slave's longest wait for a grant

constexpr int start_tokens = 4;  // copy tokens without a positive CHANNELS

void inictok();              // empty queue, start_tokens free tokens
void setmax_ctok(int n);     // CHANNELS

// Slave: request a token for identification id and wait for the grant;
// false (the request withdrawn) when none came within `limit` seconds.
bool reqctok(int id, double limit = token_wait_limit);
void relctok(int id);
// reqctok in parts, for a wait that must not hold up the slave's work:
// askctok requests and waits at most `limit` seconds (true: granted);
// without a grant the request stays queued at the master, takectok takes
// its grant later without waiting (1, 0 not yet), dropctok withdraws it
// after `waited` seconds.
bool askctok(int id, double limit);
int takectok();
void dropctok(int id, double waited);

// Master.
void areqctok(int tid, int id);
void arelctok(int tid, int id);
void grant_ctok();
void enq_ctok(int tid, int id);
void deq_ctok(int& tid, int& id);
void ctok_drop_task(int tid);
// Notification 7 or 8 of a task (n.src, the real sender): queue or release;
// true when the code was one of the two.
bool ctok_on_notify(const notify_rec& n);

}  // namespace qvk::dc
