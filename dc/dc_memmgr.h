// dc_memmgr: the memory pool `work` of a qvkdc process and its manager.
// The pool is 5,000,000 32-bit words (integer view `is`, 1-based), the same
// storage also seen as 2,500,000 doubles (real view `s8`: value r is words
// 2r-1 and 2r).  memmgr hands out named blocks first fit; each block carries
// its guard name (first six characters of the name + ">>") before and after
// its data, and with the check flag on (the default) every call verifies the
// whole structure; damage ends the process through errex.  The master keeps
// its result arrays, task and node records and token requests here, a slave
// its per-step arrays.  Every access through is/s8 is range checked.
#pragma once

#include <string>
#include <string_view>

namespace qvk::dc {

constexpr int pool_words = 5000000;

// Options: 2 get n integer words (loc out: integer location of the data),
// 128 get n doubles (loc out: real location), 4 / 256 free the integer /
// real block at loc, 8 report both chains on unit loc, 16 initialise
// (loc: first word, n: words), 32 loc := largest free chunk - 16, 64 shrink
// the integer block at loc to n words, 512 check, 1024 n := message unit of
// the next initialisation.  Any other option is fatal.
void memmgr(int option, std::string_view name, int& loc, int n);

int& is(int k);       // word k of the pool, 1 <= k <= pool_words
double& s8(int r);    // double r of the pool, 1 <= r <= pool_words / 2
double* s8p(int r, int n);  // doubles r .. r+n-1, range checked once

// memchk: checks the block whose integer data location is loc; "OK" line or
// fatal "memory structure destroyed".  No operation of qvkdc calls it.
void memchk(int loc, std::string_view text);

// The pool zero-filled and the manager as at process start (tests).
void pool_reset();

}  // namespace qvk::dc
