// The pool manager against the layouts and rules of the pool: block sizes,
// locations in both views, chunk splitting and fusing, guard names, the
// structure check and the fatal ends with their texts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "dc/dc_test_util.h"

namespace {

using namespace qvk::dc;
using qvk::test::unit_capture;

class Pool : public qvk::test::FreshPoolTest {
 protected:
  static std::string words_text(int k) {
    char c[8];
    const int a = is(k), b = is(k + 1);
    std::memcpy(c, &a, 4);
    std::memcpy(c + 4, &b, 4);
    return std::string(c, 8);
  }
  static int get(int n, const char* name = "blk") {
    int loc = 0;
    memmgr(2, name, loc, n);
    return loc;
  }
};

TEST_F(Pool, FirstGetAndTheFreeChunkBehindIt) {
  unit_capture log(41);
  const int loc = get(10, "istepfl");
  EXPECT_EQ(loc, 5);                        // block at word 1, data at word 5
  const int L = 2 * ((10 + 1) / 2) + 6;     // 16 words
  EXPECT_EQ(is(2), L);
  EXPECT_EQ(words_text(3), "istepf>>");     // head guard: six characters + ">>"
  EXPECT_EQ(words_text(1 + L - 2), "istepf>>");  // tail guard
  EXPECT_EQ(is(1 + L + 1), pool_words - L);  // the free chunk behind it
  EXPECT_EQ(words_text(1 + L + 2), "**free**");
  EXPECT_NE(log.text().find("  memmgr| istepfl        16 WD at         1 L=        16 array-adr =         5\n"),
            std::string::npos)
      << log.text();
}

TEST_F(Pool, BlockSizesAndTheRealView) {
  // (request, words of the block)
  const std::pair<int, int> cases[] = {{0, 6}, {1, 8}, {2, 8}, {3, 10}, {10, 16}};
  int start = 1;
  for (const auto& [n, L] : cases) {
    const int loc = get(n);
    EXPECT_EQ(loc, start + 4) << n;
    EXPECT_EQ(is(start + 1), L) << n;
    start += L;
  }
  int r = 0;
  memmgr(128, "dipol", r, 3);
  EXPECT_EQ(2 * r - 1, start + 4);  // 8-byte values r .. r+2 fill the data area
  EXPECT_EQ(is(start + 1), 2 * 3 + 6);
  s8(r) = 1.5;
  s8(r + 2) = -2.25;
  double* p = s8p(r, 3);
  EXPECT_EQ(p[0], 1.5);
  EXPECT_EQ(p[2], -2.25);
  EXPECT_EQ(words_text(start + 2 * 3 + 4), "dipol >>");  // the tail guard is untouched
}

TEST_F(Pool, ASmallRestGoesWithTheBlock) {
  const int a = get(10, "a");   // 16 words at 1
  const int b = get(10, "b");   // 16 words at 17
  get(10, "c");                 // keeps b's chunk closed behind
  int la = a;
  memmgr(4, "a", la, 0);        // a 16-word chunk at 1
  (void)b;
  const int d = get(6, "d");    // 12 words wanted, 4 would be left: the block takes all 16
  EXPECT_EQ(d, 5);
  EXPECT_EQ(is(2), 16);
}

TEST_F(Pool, NeighboursFuseInEitherOrder) {
  for (int order = 0; order < 2; ++order) {
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    unit_capture log(41);
    int a = get(10, "a"), b = get(10, "b"), c = get(10, "c");
    get(10, "d");  // c's other neighbour stays in use
    (void)a;
    log.clear();
    if (order == 0) {
      memmgr(4, "b", b, 0);
      memmgr(4, "c", c, 0);
    } else {
      memmgr(4, "c", c, 0);
      memmgr(4, "b", b, 0);
    }
    const std::string t = log.text();
    std::size_t fused = 0;
    for (auto p = t.find("@ fused."); p != std::string::npos; p = t.find("@ fused.", p + 1)) ++fused;
    EXPECT_EQ(fused, 1u) << t;
    EXPECT_NE(t.find("  memgbc|         17@ [        16] and         33@ fused."), std::string::npos) << t;
  }
}

TEST_F(Pool, ABlockFreedBetweenTwoFreeChunksFusesWithBoth) {
  unit_capture log(41);
  int a = get(10, "a"), b = get(10, "b"), c = get(10, "c");
  get(10, "d");
  memmgr(4, "a", a, 0);
  memmgr(4, "c", c, 0);
  log.clear();
  memmgr(4, "b", b, 0);
  const std::string t = log.text();
  std::size_t fused = 0;
  for (auto p = t.find("@ fused."); p != std::string::npos; p = t.find("@ fused.", p + 1)) ++fused;
  EXPECT_EQ(fused, 2u) << t;
  EXPECT_EQ(get(40, "e"), 5);  // one chunk of 48 words from word 1 again
}

TEST_F(Pool, FreeingComparesSixCharactersOfTheName) {
  int loc = get(4, "gtenlao");
  memmgr(4, "gtenla_other", loc, 0);  // the seventh character on differs: same guard name
  unit_capture err(6);
  memmgr(4, "gtenlao", loc, 0);       // no longer allocated: a warning, nothing changes
  EXPECT_NE(err.text().find("  memmgr| *WARNING* cannot free array gtenlao , not found at           5"),
            std::string::npos)
      << err.text();
}

TEST_F(Pool, FatalEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct fatal_case {
    const char* what;
    void (*run)();
    const char* text;
  };
  const fatal_case cases[] = {
      {"other name", [] { int l = get(4, "dipol"); memmgr(4, "polar", l, 0); }, "memfre \\| memory structure dubious"},
      {"bad option", [] { int l = 0; memmgr(3, "x", l, 0); }, "memmgr\\| invalid memmgr option"},
      {"negative", [] { int l = 0; memmgr(2, "x", l, -20); }, "memmgr: number of words requested is negative"},
      {"too large", [] { int l = 0; memmgr(2, "x", l, pool_words); }, "memmgr\\| all chunks too small - need more memory"},
      // A pool beyond what a location addresses, and one the machine does
      // not give (the address space limited to 64 MB beyond its present
      // size): the size, and the limit that holds, named.
      {"beyond the locations", [] { pool_fit(1LL << 40, "x"); },
       "  memmgr\\| the pool cannot grow to 1099511627776 words \\(4194304 MB\\) for x\n.*"
       "memmgr\\| all chunks too small - need more memory"},
      {"more than the machine gives",
       [] {
         long pages = 0;
         std::ifstream("/proc/self/statm") >> pages;
         const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
         const rlimit lim{now + (64 << 20), now + (64 << 20)};
         setrlimit(RLIMIT_AS, &lim);
         pool_fit(pool_words + 100000000LL, "result blocks");
       },
       "  memmgr\\| the pool cannot grow to 105000000 words \\(401 MB\\) for result blocks under the "
       "address-space limit of [0-9]+ MB \\(ulimit -v\\)\n.*"
       "memmgr\\| all chunks too small - need more memory \\(401 MB under the address-space limit of [0-9]+ MB "
       "\\(ulimit -v\\)\\)"},
      {"beyond bounds", [] { int l = get(4, "grad"); is(l + 4) = 7; int m = 0; memmgr(2, "next", m, 1); },
       "written beyond bounds"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the notices on standard output become visible to the matcher
          c.run();
        },
        ::testing::ExitedWithCode(1), c.text)
        << c.what;
  }
}

// A run whose blocks exceed the start size: the pool grows at its end, the
// new words fuse with the free chunk there, a block as large as the whole
// start size fits, and what the pool held before is kept.
TEST_F(Pool, GrowsAtItsEnd) {
  const int a = get(10, "a");  // 16 words at 1, the free chunk at 17
  is(a) = 41;
  is(a + 9) = 42;
  unit_capture log(41);
  EXPECT_EQ(pool_size(), pool_words);
  pool_fit(pool_words - 2, "less");
  EXPECT_EQ(pool_size(), pool_words);
  pool_fit(pool_words + 1000, "big block");
  EXPECT_EQ(pool_size(), pool_words + 1000);
  EXPECT_EQ(is(18), pool_words + 1000 - 16);  // one free chunk from 17 to the new end
  EXPECT_NE(log.text().find("  memmgr| big block: pool grown to 5001000 words\n"), std::string::npos)
      << log.text();
  const int b = get(pool_words, "big");
  EXPECT_EQ(b, 21);
  is(b + pool_words - 1) = 7;  // the last word of its data
  int l = 0;
  memmgr(512, "check", l, 0);
  EXPECT_EQ(is(a), 41);
  EXPECT_EQ(is(a + 9), 42);
  EXPECT_EQ(is(b + pool_words - 1), 7);
  // The manager's sizes, as the run's sizing counts them.
  EXPECT_EQ(is(b - 3), block_words(2, pool_words));
  EXPECT_EQ(block_words(2, 0), 6);
  EXPECT_EQ(block_words(2, 3), 10);
  EXPECT_EQ(block_words(128, 3), 12);
}

TEST_F(Pool, TheCheckSeesBlocksBeyondTheTable) {
  // 120 live blocks: the first 100 are in the table, the rest only on the chain.
  int last = 0;
  for (int k = 0; k < 120; ++k) last = get(2, "many");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        is(last + 2) = 1;  // one word past the data of the newest block
        int l = 0;
        memmgr(512, "check", l, 0);
      },
      ::testing::ExitedWithCode(1), "memck \\|.*\\[many  >>\\] \\.\\.\\.  \\[");
}

}  // namespace
