// dc_memmgr: the memory pool `work` of a qvkdc process and its manager.
// The pool is 32-bit words (integer view `is`, 1-based), the same storage
// also seen as doubles (real view `s8`: value r is words 2r-1 and 2r).  A
// process starts with 5,000,000 words (2,500,000 doubles); a run whose
// blocks need more grows it (pool_fit) by their size before it takes
// them.  memmgr hands out named blocks first fit; each block carries
// its guard name (first six characters of the name + ">>") before and after
// its data, and with the check flag on (the default) every call verifies the
// whole structure; damage ends the process through errex.  The master keeps
// its result arrays, task and node records and token requests here, a slave
// its per-step arrays.  Every access through is/s8 is range checked.
#pragma once

#include <string>
#include <string_view>

namespace qvk::dc {

// The pool's size at the start of a process, and the room a run keeps
// beside its per-step blocks for its records (tasks, nodes, copy tokens).
constexpr int pool_words = 5000000;

// Options: 2 get n integer words (loc out: integer location of the data),
// 128 get n doubles (loc out: real location), 4 / 256 free the integer /
// real block at loc, 8 report both chains on unit loc, 16 initialise
// (loc: first word, n: words), 32 loc := largest free chunk - 16, 64 shrink
// the integer block at loc to n words, 512 check, 1024 n := message unit of
// the next initialisation.  Any other option is fatal.
void memmgr(int option, std::string_view name, int& loc, int n);

int& is(int k);       // word k of the pool, 1 <= k <= pool_size()
double& s8(int r);    // double r of the pool, 1 <= r <= pool_size() / 2
double* s8p(int r, int n);  // doubles r .. r+n-1, range checked once

// Words of the block that a request of n integer words (option 2) or of n
// doubles (option 128) takes: its data, its two guard names and its link
// and size words, made even.
long long block_words(int option, long long n);

// The pool's present size in words (pool_words until it grows).
int pool_size();

// The pool grown at its end to at least `words` words; nothing when it
// holds them already.  The new words are one free chunk, fused with a free
// chunk that ends where the pool ended.  Locations stay valid; a pointer
// from s8p or is does not survive a growth.  `what` names the need in the
// log.  A size the machine cannot give, or beyond what a location can
// address, is the fatal end "memmgr| all chunks too small - need more
// memory" after a line with the size asked for.
void pool_fit(long long words, std::string_view what);

// memchk: checks the block whose integer data location is loc; "OK" line or
// fatal "memory structure destroyed".  No operation of qvkdc calls it.
void memchk(int loc, std::string_view text);

// The pool zero-filled, of its start size, and the manager as at process
// start (tests).
void pool_reset();

}  // namespace qvk::dc
