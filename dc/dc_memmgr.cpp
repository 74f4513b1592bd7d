// The pool manager: chains of used blocks and free chunks threaded through
// the pool itself (word p the link, p+1 the size, p+2/p+3 the guard name).
#include "dc/dc_memmgr.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_units.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_limits.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

// Shared settings and totals of the pool. `flag` is read bit by bit: `flag % 2` is trace, `flag %
// 4 >= 2` is check and `flag % 8 >= 4` is nofree. memdmp and memck both recompute `inuse` from the
// used chain and raise `maxuse` to it.
struct memcmn_rec {
  int flag = 0;      // 1 trace, 2 check, 4 nofree
  int nlongr = 2;    // words per double
  int msgunit = 41;  // trace lines and the initialisation report
  int errunit = 6;   // warnings, dumps, damage reports
  long long inuse = 0;
  long long maxuse = 0;
  // Start words of up to 100 blocks, filled by record_block and scanned by scan. A slot holding 0
  // belongs to a freed block and is skipped.
  std::array<int, 100> memxad{};
};

// The one pool, mapped on the first call of P(). Word locations are 1-based, so word k is
// words()[k-1], and double r overlays words 2r-1 and 2r. Each chain head is a chunk's first word,
// and 0 ends a chain. `nlive` counts the blocks on the used chain, which memck checks. `nfill` is
// how many memxad slots have ever been filled.
struct pool_rec {
  double* store = nullptr;  // nwords / 2 doubles, zero-filled (a private anonymous mapping)
  int nwords = 0;           // the pool's size in words (even)
  memcmn_rec cmn;
  int freehead = 0, usedhead = 0;
  int nlive = 0;
  int nfill = 0;
  // Set by option 1024 and taken as msgunit by the next initialisation.
  int next_msgunit = 41;
};

// Four bytes per word, so 8 words are 32 bytes.
std::size_t bytes_of(long long words) { return static_cast<std::size_t>(words) * 4; }

// The first call maps pool_words zero-filled words. If the mapping fails, the process reports the
// limits in force and exits with status 1.
pool_rec& P() {
  static pool_rec p;
  if (p.store == nullptr) {
    void* m = ::mmap(nullptr, bytes_of(pool_words), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    p.store = m == MAP_FAILED ? nullptr : static_cast<double*>(m);
    if (p.store == nullptr) {
      const std::string limits = limits_in_force();
      say_fatal("memmgr: cannot reserve the pool of " + std::to_string(bytes_of(pool_words) >> 20) + " MB" +
                (limits.empty() ? std::string() : " under " + limits));
      std::exit(1);
    }
    p.nwords = pool_words;
  }
  return p;
}

// The largest pool: every location of both views is an int.
constexpr long long max_pool_words = 2LL * (INT_MAX / 2);

// The store enlarged to `words` (even, above its size) words, the new ones
// zero; false when the machine does not give the memory.  The mapping is
// moved, not copied: no word is touched, and the new ones take memory only
// once they are used.
bool enlarge_store(long long words) {
  auto& p = P();
  // MREMAP_MAYMOVE may move the mapping, so any pointer taken earlier from words(), s8 or s8p
  // points into the old store afterwards.
  void* m = ::mremap(p.store, bytes_of(p.nwords), bytes_of(words), MREMAP_MAYMOVE);
  if (m == MAP_FAILED) return false;
  p.store = static_cast<double*>(m);
  p.nwords = static_cast<int>(words);
  return true;
}

// The int view of the same memory that `store` holds as doubles.
std::int32_t* words() { return reinterpret_cast<std::int32_t*>(P().store); }

bool in_pool(long long k) { return k >= 1 && k <= P().nwords; }

// Checked access: a location outside 1..nwords raises errex. wv instead returns 0 for such a
// location.
int& w(long long k) {
  if (!in_pool(k)) errex("memmgr| pool location " + std::to_string(k) + " out of range");
  return words()[k - 1];
}

int wv(long long k) { return in_pool(k) ? words()[k - 1] : 0; }  // for dumps of damaged blocks

// Two words read as 8 bytes of text in memory order. set_text does the reverse, and guards and the
// "**free**" mark are stored this way.
std::string text_of(int a, int b) {
  char c[8];
  std::memcpy(c, &a, 4);
  std::memcpy(c + 4, &b, 4);
  return std::string(c, 8);
}

void set_text(long long k, const std::string& t8) {
  int a, b;
  std::memcpy(&a, t8.data(), 4);
  std::memcpy(&b, t8.data() + 4, 4);
  w(k) = a;
  w(k + 1) = b;
}

// The guard goes into words q+2 and q+3 of a block and again into its last two words. scan treats
// ">>" in bytes 7 and 8 as the sign of a valid guard.
std::string guard_of(std::string_view name) { return fixed_width(name, 6) + ">>"; }

std::string a8(std::string_view s) { return fixed_width(s, 8); }

std::ostream& msgu() { return unit(P().cmn.msgunit); }
std::ostream& erru() { return unit(P().cmn.errunit); }

// One record without its line end.
std::string field(std::string_view fmt, std::initializer_list<fitem> items) {
  // The line end is dropped so that several fields can be joined on one line, as memdb6 does.
  std::string s = fwrite(fmt, items);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void put(std::ostream& os, std::string_view fmt, std::initializer_list<fitem> items) { fput(os, fmt, items); }

// Used only in the corruption report; an option with no name there prints no action line.
const char* action_name(int option) {
  switch (option) {
    case 2: return "memget";
    case 4: return "memfre";
    case 8: return "memrep";
    case 16: return "memini";
    case 32: return "memmax";
    case 64: return "memclp";
    case 128: return "memgdw";
    case 256: return "memfdw";
    case 512: return "memchk";
    default: return nullptr;
  }
}

// Walks the free chain, then the used chain. It recomputes inuse from the used sizes and raises
// maxuse. A used block is marked OK when its leading guard words equal its two trailing words,
// which are read with wv because a damaged size may point outside the pool.
void memdmp(std::ostream& os) {
  auto& p = P();
  for (int q = p.freehead; q != 0; q = w(q)) {
    put(os, "(A,A,I12,A,I12,A,I12)", {"  memmgr", "| free   ", q, " L=", w(q + 1), " next:", w(q)});
  }
  p.cmn.inuse = 0;
  for (int q = p.usedhead; q != 0; q = w(q)) {
    const int L = w(q + 1);
    p.cmn.inuse += L;
    const bool ok = wv(q + 2) == wv(q + L - 2) && wv(q + 3) == wv(q + L - 1);
    put(os, "(A,A,I12,A,I12,A,A,A,A,A,I12)",
        {"  memmgr", "| in use ", q, " L=", L, " [", text_of(w(q + 2), w(q + 3)), "] ", ok ? "OK  " : "crap",
         " next:", w(q)});
  }
  p.cmn.maxuse = std::max(p.cmn.maxuse, p.cmn.inuse);
  put(os, "(A,A,I12,A,I12,A)",
      {"  memmgr", "|", p.cmn.inuse, " words currently allocated,  ", p.cmn.maxuse, " max use."});
}

// Prints four rows from `start`: six words in hex, then two rows of three doubles, then six words
// as decimals, then each word as 4 text bytes. The double rows read word pairs at offsets 0, 2, …,
// 10, so they cover twelve words, not six.
void memdb6(std::string_view text, long long start) {
  std::ostream& os = erru();
  put(os, "(A,A)", {"   memck|  dumping memory ", text});
  std::string line;
  for (int k = 0; k < 6; ++k) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%8X", static_cast<unsigned>(wv(start + k)));
    line += std::string("[") + hex + "]";
  }
  os << line << "\n";
  for (int r = 0; r < 2; ++r) {
    line.clear();
    for (int k = 0; k < 3; ++k) {
      const long long at = start + 2 * (3 * r + k);
      const int a = wv(at), b = wv(at + 1);
      double d;
      std::int32_t two[2] = {a, b};
      std::memcpy(&d, two, 8);
      line += field("(A,D18.10,A)", {"[", d, "]"});
    }
    os << line << "\n";
  }
  line.clear();
  for (int k = 0; k < 6; ++k) line += field("(A,I8,A)", {"[", wv(start + k), "]"});
  os << line << "\n";
  line.clear();
  for (int k = 0; k < 6; ++k) {
    const int v = wv(start + k);
    line += "[" + text_of(v, 0).substr(0, 4) + "]";
  }
  os << line << "\n";
}

[[noreturn]] void corrupted(int option, std::string_view name) {
  std::ostream& os = erru();
  os << "   memck| ******************************\n"
        "   memck| * memory structure corrupted *\n"
        "   memck| ******************************\n"
        "   memck| action in progress:\n";
  if (const char* a = action_name(option)) os << "          " << a << ": " << name << "\n";
  errex(" memmgr| memory structure corrupted");
}

// One pass over memxad; true when a block is damaged.
bool scan(bool verbose) {
  auto& p = P();
  bool damage = false;
  // Only the first nfill slots are looked at, and slots cleared by free_block (0) are skipped.
  for (int e = 0; e < p.nfill; ++e) {
    const int q = p.cmn.memxad[e];
    if (q <= 0) continue;
    const std::string g = text_of(wv(q + 2), wv(q + 3));
    if (verbose) put(erru(), "(A,I10,3X,A,A)", {"   memck|       @", q, g, " ..."});
    // A block without ">>" in its guard is not checked further, because its size word cannot be
    // trusted either.
    if (g.substr(6) != ">>") {
      damage = true;
      if (verbose) {
        put(erru(), "(A,I10,3X,A,A)", {"   memck| crap: @", q, g, " ..."});
        memdb6("6 words before start of array", q);
      }
      continue;
    }
    const long long L = wv(q + 1);
    // The size is checked (at least 6, tail inside the pool) before the trailing guard is read.
    const bool tail_ok = L >= 6 && in_pool(q + L - 1) && wv(q + 2) == wv(q + L - 2) && wv(q + 3) == wv(q + L - 1);
    if (!tail_ok) {
      damage = true;
      if (verbose) {
        put(erru(), "(A,I10,3X,A,A)", {"   memck|       @", q, g, " written beyond bounds ..."});
        memdb6("after end of array", q + L - 2);
      }
    }
    // A quiet scan stops at the first damage; the verbose repeat goes on and reports every damaged
    // block.
    if (damage && !verbose) return true;
  }
  return damage;
}

// Runs a quiet scan and, on damage, a verbose repeat before the fatal report. It then walks the
// used chain: each size must be at least 6 with a matching tail, and the number of blocks must
// equal nlive. The summed sizes become inuse.
void memck(int option, std::string_view name) {
  auto& p = P();
  if (scan(false)) {
    erru() << "   memck| repeating scan ...\n";
    scan(true);
    corrupted(option, name);
  }
  long long inuse = 0;
  int count = 0;
  for (int q = p.usedhead; q != 0;) {
    if (!in_pool(q + 1)) corrupted(option, name);
    const long long L = wv(q + 1);
    inuse += L;
    ++count;
    const bool ok = L >= 6 && in_pool(q + L - 1) && wv(q + 2) == wv(q + L - 2) && wv(q + 3) == wv(q + L - 1);
    if (!ok) {
      put(erru(), "(A,3I10,1X,A,A,A,A,A)",
          {"  memck |   ", q, wv(q), static_cast<int>(L), "[", text_of(wv(q + 2), wv(q + 3)), "] ...  [",
           text_of(wv(q + L - 2), wv(q + L - 1)), "]"});
      corrupted(option, name);
    }
    q = wv(q);
    if (count > p.nwords) corrupted(option, name);  // a chain that loops
  }
  p.cmn.inuse = inuse;
  p.cmn.maxuse = std::max(p.cmn.maxuse, inuse);
  if (count != p.nlive) corrupted(option, name);
}

// Removes chunk `q` from the free chain.
void free_unlink(int q) {
  auto& p = P();
  if (p.freehead == q) {
    p.freehead = w(q);
    return;
  }
  // A chunk that is not on the chain leaves the chain unchanged.
  for (int r = p.freehead; r != 0; r = w(r)) {
    if (w(r) == q) {
      w(r) = w(q);
      return;
    }
  }
}

// Fuses free chunks that touch. For each free chunk q, it looks for a free chunk r that ends
// exactly where q starts. Both are unlinked, r takes both sizes and goes back to the head, and the
// scan restarts. For example, r=101 with size 20 and q=121 become one chunk at 101. A zero size is
// fatal because it would make a chunk appear to touch itself.
void memgbc(bool trace) {
  auto& p = P();
restart:
  for (int q = p.freehead; q != 0; q = w(q)) {
    for (int r = p.freehead; r != 0; r = w(r)) {
      const int size = w(r + 1);
      if (size == 0) {
        put(erru(), "(A8,A,I10,A,I10,A)", {"memgbc", "| ", r, "@ [", 0, "] and "});
        errex(" memmgr: zero length memory chunk found.");
      }
      if (static_cast<long long>(r) + size == q) {
        if (trace) put(msgu(), "(A8,A,I10,A,I10,A,I10,A)", {"memgbc", "| ", r, "@ [", size, "] and ", q, "@ fused."});
        w(r + 1) = size + w(q + 1);
        free_unlink(r);
        free_unlink(q);
        w(r) = p.freehead;
        p.freehead = r;
        goto restart;
      }
    }
  }
}

// The first 100 blocks fill slots in order; later blocks reuse the first slot cleared by a free.
// When all 100 slots hold live blocks, the new block is not recorded, so scan skips it, but
// memck's chain walk still checks it.
void record_block(int q) {
  auto& p = P();
  if (p.nfill < 100) {
    p.cmn.memxad[p.nfill++] = q;
    return;
  }
  for (auto& e : p.cmn.memxad) {
    if (e == 0) {
      e = q;
      return;
    }
  }
}

// First fit on the free chain. The block layout is: word q the link, q+1 the size, q+2 and q+3 the
// guard, data from q+4, and the guard repeated in the last two words. Option 2 rounds n words up
// to even and adds 6, so n=5 gives 12. Option 128 takes nlongr words per double and adds 6, so n=5
// gives 16.
void get_block(int option, std::string_view name, const std::string& guard, int& loc, int n, bool trace) {
  auto& p = P();
  const char* tag = option == 2 ? "WD" : "DW";
  long long L = option == 2 ? 2 * ((static_cast<long long>(n) + 1) / 2) + 6
                            : static_cast<long long>(p.cmn.nlongr) * n + 6;
  L = 2 * ((L + 1) / 2);
  if (L < 0) errex("memmgr: number of words requested is negative");
  int prev = 0, q = p.freehead;
  while (q != 0 && wv(q + 1) < L) {
    prev = q;
    q = w(q);
  }
  if (q == 0) {
    put(msgu(), "(A,A,A8,I10,A)", {"  memmgr", "| allocation of ", a8(name), n, " failed."});
    memdmp(erru());
    errex("memmgr| all chunks too small - need more memory");
  }
  const int S = w(q + 1);
  const int oldlink = w(q);
  // A remainder under 8 words stays with the block, since a free chunk needs room for its header.
  // For example, S=20 and L=14 give L=20.
  if (S - L < 8) L = S;
  loc = q + 4;
  w(q) = p.usedhead;
  p.usedhead = q;
  ++p.nlive;
  w(q + 1) = static_cast<int>(L);
  // For doubles, loc becomes a double index; block q=101 has data word 105, which gives double 53
  // (words 105 and 106). This relies on chunks starting at odd words, which the odd first chunk
  // and the even sizes keep true.
  if (option == 128) loc = (loc - 1) / 2 + 1;
  set_text(q + 2, guard);
  w(q + L - 2) = w(q + 2);
  w(q + L - 1) = w(q + 3);
  record_block(q);
  if (trace) {
    put(msgu(), "(A,A,A,I10,1X,A,A,I10,A,I10,A,I10)",
        {"  memmgr", "| ", name, static_cast<int>(L), tag, " at", q, " L=", static_cast<int>(L), " array-adr =", loc});
  }
  int next = oldlink;
  // The remainder becomes a free chunk at q+L marked "**free**", and it takes q's place in the
  // free chain.
  if (L != S) {
    const long long r = q + L;
    w(r) = oldlink;
    w(r + 1) = static_cast<int>(S - L);
    set_text(r + 2, "**free**");
    next = static_cast<int>(r);
  }
  if (prev == 0) {
    p.freehead = next;
  } else {
    w(prev) = next;
  }
}

// For doubles, `data` undoes get_block's conversion (double 53 → word 105). memck always runs
// here, whatever the check flag. The block is found by walking the used chain for data-4. If it is
// not found, only a warning is printed. A name of eight asterisks skips the guard comparison. With
// nofree set, the block stays in use after the checks. Otherwise the block goes to the head of the
// free chain and is fused with its neighbours.
void free_block(int option, std::string_view name, const std::string& guard, int loc, bool trace) {
  auto& p = P();
  const char* tag = option == 4 ? "WD" : "DW";
  const long long data = option == 4 ? loc : 2LL * loc - 1;
  memck(option, name);
  int prev = 0, q = p.usedhead;
  while (q != 0 && q != data - 4) {
    prev = q;
    q = w(q);
  }
  if (q == 0) {
    put(erru(), "(A,A,A8,A,I12)", {"  memmgr", "| *WARNING* cannot free array ", a8(name), ", not found at", loc});
    return;
  }
  const std::string stored = text_of(w(q + 2), w(q + 3));
  if (name != "********" && stored != guard) {
    put(erru(), "(A,A,A,I10)", {"  memmgr| memfre | ", guard, " not found at address ", q});
    put(erru(), "(A,A)", {"        | found at specified address: ", stored});
    errex("memfre | memory structure dubious");
  }
  if (p.cmn.flag % 8 >= 4) {
    if (trace) put(msgu(), "(A,A,A)", {"  memmgr", "| ", "*W* memfre not executed because iprnof flag is set"});
    return;
  }
  for (int e = 0; e < p.nfill; ++e) {
    if (p.cmn.memxad[e] == q) p.cmn.memxad[e] = 0;
  }
  const int L = w(q + 1);
  if (trace) {
    put(msgu(), "(A,A,A,I10,A,A,A,I10)", {"  memmgr", "| ", name, L, " words allocated as ", tag, " now free at", q});
  }
  p.cmn.inuse -= L;
  if (prev == 0) {
    p.usedhead = w(q);
  } else {
    w(prev) = w(q);
  }
  --p.nlive;
  w(q) = p.freehead;
  p.freehead = q;
  memgbc(trace);
}

// Options follow a leading '*' on top of the starting flag of 3 (trace and check). c removes
// check, t removes trace and n adds nofree.
void initialise(std::string_view name, int loc, int n) {
  auto& p = P();
  p.freehead = loc;
  p.cmn.msgunit = p.next_msgunit;
  p.cmn.errunit = 6;
  p.cmn.flag = 3;
  std::ostream& mu = msgu();
  lput(mu, {"memory management with named blocks, guard words and first-fit chains"});
  lput(mu, {"written for qvkdc by the QVK developers"});
  lput(mu, {"memmgr version 4.0"});
  if (!name.empty() && name[0] == '*') {
    put(mu, "(A,A)", {"       | evaluating name string: ", name});
    for (std::size_t k = 1; k < name.size(); ++k) {
      switch (name[k]) {
        case 'c': case 'C': p.cmn.flag -= 2; break;
        case 'n': case 'N': p.cmn.flag += 4; break;
        case 't': case 'T': p.cmn.flag -= 1; break;
        case 'h': case 'H':
          erru() << " memmgr| options:\n"
                    "       | c  :  toggle check  flag (default: on)\n"
                    "       | n  :  toggle nofree flag (default: off)\n"
                    "       | t  :  toggle trace  flag (default: on)\n";
          break;
        default: break;
      }
    }
  }
  mu << (p.cmn.flag % 4 >= 2 ? " memmgr| *c : check on\n" : " memmgr| *c : check off\n");
  if (p.cmn.flag % 8 >= 4) mu << " memmgr| *n : nofree\n";
  mu << (p.cmn.flag % 2 == 1 ? " memmgr| *t : trace on\n" : " memmgr| *t : trace off\n");
  // The first chunk starts on an odd word; loc=100 gives 101, and the word skipped is taken from
  // its size.
  p.freehead = 2 * (p.freehead / 2) + 1;
  // A pool set up beyond the present store (tests) gets the store it names.
  if (const long long end = static_cast<long long>(loc) + n - 1; end > p.nwords) {
    if (end > max_pool_words || !enlarge_store(2 * ((end + 1) / 2)))
      errex("memmgr| all chunks too small - need more memory");
  }
  p.cmn.nlongr = 2;
  w(p.freehead) = 0;
  w(p.freehead + 1) = n - (p.freehead - loc);
  p.usedhead = 0;
  // Every chain, count and slot is reset, so blocks of an earlier pool are forgotten.
  p.nlive = 0;  // a second initialisation (tests) starts a fresh pool
  p.cmn.inuse = 0;
  p.cmn.maxuse = 0;
  p.nfill = 0;
  p.cmn.memxad.fill(0);
  memdmp(mu);
}

}  // namespace

// Dispatches on option. With the check flag set, or for option 512, memck runs before the action.
void memmgr(int option, std::string_view name, int& loc, int n) {
  auto& p = P();
  const std::string guard = guard_of(name);
  const bool trace = p.cmn.flag % 2 == 1;
  if (option == 512 || p.cmn.flag % 4 >= 2) memck(option, name);
  switch (option) {
    case 2:
    case 128: get_block(option, name, guard, loc, n, trace); break;
    case 4:
    case 256: free_block(option, name, guard, loc, trace); break;
    case 8:
      // Option 8 writes the report to the unit numbered by loc, not to msgunit.
      put(unit(loc), "(A,A,A)", {"  memmgr", "| memory allocation ", name});
      memdmp(unit(loc));
      break;
    case 16: initialise(name, loc, n); break;
    case 32: {
      int best = 0, size = -1;
      for (int q = p.freehead; q != 0; q = w(q)) {
        if (w(q + 1) > size) {
          size = w(q + 1);
          best = q;
        }
      }
      if (trace) put(msgu(), "(A,A,A,A,I10,A,I10,A)", {"  memmgr", "| ", name, " largest chunk at", best, " [", size < 0 ? 0 : size, "]"});
      // The largest free size less 16, so 1000 gives 984; an empty free chain gives -16.
      loc = (size < 0 ? 0 : size) - 16;
      break;
    }
    case 64: {
      const int q0 = loc - 4;
      int q = p.usedhead;
      while (q != 0 && q != q0) q = w(q);
      if (q == 0) break;
      const int L = w(q + 1);
      // The block is clipped to the size option 2 would give for n words. For example, L=40 and
      // n=9 give L2=16, and the remaining 24 words start at q+16. The remainder is linked just
      // after the free head, or becomes the head, and is not fused.
      const int L2 = 2 * ((n + 1) / 2) + 6;
      const int rest = L - L2;
      w(q + 1) = L2;
      w(q + L2 - 2) = w(q + 2);
      w(q + L2 - 1) = w(q + 3);
      if (trace) put(msgu(), "(A,A,I12,A,I12,I12)", {"  memmgr", "| clip   ", q, " L=", L2, rest});
      const int r = q + L2;
      w(r + 1) = rest;
      if (p.freehead == 0) {
        w(r) = 0;
        p.freehead = r;
      } else {
        w(r) = w(p.freehead);
        w(p.freehead) = r;
      }
      break;
    }
    case 512: break;
    case 1024: p.next_msgunit = n; break;
    default:
      put(msgu(), "(A,A,A8,1X,I3,I10)", {"  memmgr", "| called: ", a8(name), option, n});
      errex("memmgr| invalid memmgr option");
  }
}

int& is(int k) { return w(k); }

// Double index r runs from 1 to nwords/2 and is store[r-1].
double& s8(int r) {
  if (r < 1 || r > P().nwords / 2) errex("memmgr| pool location " + std::to_string(r) + " out of range");
  return P().store[r - 1];
}

// All n doubles from r must lie in the store, and n=0 is allowed. The pointer stays valid only
// until the store is enlarged.
double* s8p(int r, int n) {
  if (n < 0 || r < 1 || static_cast<long long>(r) + n - 1 > P().nwords / 2) {
    errex("memmgr| pool location " + std::to_string(r) + " out of range");
  }
  return P().store + (r - 1);
}

// loc is a block's data word. The size sits at loc-3 and the guard at loc-2 and loc-1; the n = L-6
// data words are followed by the guard copy. For example, L=12 puts the trailer at loc+6 and
// loc+7. A first guard word of 0 counts as damage.
void memchk(int loc, std::string_view text) {
  const int L = w(loc - 3);
  const int n = L - 6;
  const int g1 = w(loc - 2), g2 = w(loc - 1);
  const bool ok = g1 != 0 && in_pool(static_cast<long long>(loc) + n + 1) && g1 == wv(loc + n) && g2 == wv(loc + n + 1);
  put(unit(P().cmn.errunit), "(A,A,A,I10,A,A,A)",
      {"  memchk| ", text_of(g1, g2), "[", n, "]", ok ? "   OK: " : " crap: ", text});
  if (!ok) errex("memory structure destroyed");
}

// Gives the same sizes as get_block, with nlongr taken as 2. n=5 gives 12 for option 2 and 16
// otherwise.
long long block_words(int option, long long n) {
  const long long L = option == 2 ? 2 * ((n + 1) / 2) + 6 : 2 * n + 6;
  return 2 * ((L + 1) / 2);
}

int pool_size() { return P().nwords; }

// Grows the store to at least `words` words, rounded up to even and at least 8 more than before.
// The new words form one free chunk at the old end, which memgbc fuses with a free chunk ending
// there. That chunk starts on an odd word because nwords stays even.
void pool_fit(long long words, std::string_view what) {
  auto& p = P();
  if (words <= p.nwords) return;
  const long long old = p.nwords;
  long long target = 2 * ((words + 1) / 2);
  target = std::max(target, old + 8);  // a chunk of its own: link, size and a name
  if (target > max_pool_words || !enlarge_store(target)) {
    const std::string words_text = std::to_string(target) + " words";
    const std::string size = megabytes(static_cast<std::uint64_t>(bytes_of(target)));
    const std::string limits = limits_in_force();
    msgu() << "  memmgr| " << what << ": the pool cannot grow to " << words_text << "\n";
    erru() << "  memmgr| the pool cannot grow to " << words_text << " (" << size << ") for " << what
           << (limits.empty() ? "" : " under " + limits) << "\n";
    // The fixed text, and where a limit holds, the size and the limit.
    errex("memmgr| all chunks too small - need more memory" +
          (limits.empty() ? std::string() : " (" + size + " under " + limits + ")"));
  }
  // The new words: one free chunk at the old end, fused with its neighbour.
  const long long q = old + 1;
  w(q) = p.freehead;
  w(q + 1) = static_cast<int>(target - old);
  set_text(q + 2, "**free**");
  p.freehead = static_cast<int>(q);
  const bool trace = p.cmn.flag % 2 == 1;
  if (trace) msgu() << "  memmgr| " << what << ": pool grown to " << target << " words\n";
  memgbc(trace);
}

// A grown store is unmapped, and P() maps a fresh pool of pool_words. Otherwise the store is
// zeroed in place and kept. Either way every setting returns to its default, next_msgunit
// included.
void pool_reset() {
  auto& p = P();
  if (p.nwords != pool_words) {
    ::munmap(p.store, bytes_of(p.nwords));
    p.store = nullptr;
    p = pool_rec{};
    P();
    return;
  }
  std::memset(p.store, 0, sizeof(double) * (pool_words / 2));
  double* keep = p.store;
  p = pool_rec{};
  p.store = keep;
  p.nwords = pool_words;
}

}  // namespace qvk::dc
