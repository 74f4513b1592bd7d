// The master's pool fits its run.  The words of the result blocks, derived
// by hand from the block layout (n doubles: 2n + 6 words; n integers: n made
// even + 6 words) for runs of 3, 150 and 300 atoms; then the blocks of runs
// larger than the pool's start size of 5,000,000 words taken in a fresh
// pool, which grows by them and keeps its start room for the records of a
// run with the largest count of slaves.
#include <gtest/gtest.h>

#include <string>

#include "dc/dc_sadmch.h"
#include "dc/dc_test_util.h"
#include "dc/master/master_job.h"
#include "dc/master/master_restart.h"

namespace {

using namespace qvk::dc;

struct size_case {
  int natoms, nder;
  long long words;  // hand-derived
};

// Per run: per = nder x 3 natoms steps in the blocks, nsteps = per.
// dipol 3 per, polar 80 per, gtenlao and gtenao 90 per each, aten 270 per,
// grad 3 natoms x per, nvmach per doubles; istepfl per integers.
const size_case sizes[] = {
    // per 18: 114 + 2886 + 3246 + 3246 + 9726 + 330 + 42 + 24
    {3, 2, 19614},
    // per 1800: 10806 + 288006 + 324006 + 324006 + 972006 + 3240006 + 3606 + 1806
    {300, 2, 5164248},
    // per 2700: 16206 + 432006 + 486006 + 486006 + 1458006 + 2430006 + 5406 + 2706
    {150, 6, 5316348},
};

TEST(PoolSize, ResultBlockWordsByHand) {
  for (const auto& c : sizes) {
    const int ngrad = 3 * c.natoms;
    EXPECT_EQ(result_blocks_words(c.nder, ngrad, c.nder * ngrad), c.words) << c.natoms << " atoms, nder " << c.nder;
  }
}

class LargeRun : public qvk::test::FreshPoolTest {};

// 300 atoms at 3 points and 150 atoms at 7 points: both need more than the
// start size for their blocks alone.  The node and task records made before
// the blocks stay, the blocks are taken with the pool grown by their words,
// the last value of every block can be written and read, and the room for
// 1000 more task records is still there.
TEST_F(LargeRun, TakesItsResultBlocks) {
  for (const auto& c : sizes) {
    SCOPED_TRACE(std::to_string(c.natoms) + " atoms, nder " + std::to_string(c.nder));
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    qvk::test::unit_capture log(41);
    const int node = sadmch_new(ints.nodehead, "node1", "LINUX64");
    ints.natoms = c.natoms;
    ints.ngrad = 3 * c.natoms;
    ints.nder = c.nder;
    ints.nsteps = c.nder * ints.ngrad;
    job = job_rec{};
    result_blocks_new();
    EXPECT_EQ(pool_size(), pool_words + c.words);
    EXPECT_EQ(sadmch_gname(node, 5), "node1");
    // The last step's entries of the blocks, cleared, through the pool's views.
    const int last = ints.nsteps;
    load_flag(last, 1);
    EXPECT_EQ(step_flag(last), 1);
    EXPECT_EQ(step_node(last), std::string(no_node));
    EXPECT_EQ(stored_dipole(last, 3), 0.0);
    EXPECT_EQ(stored_gradient(last, ints.ngrad), 0.0);
    EXPECT_EQ(stored_aten(last, 10, 27), 0.0);
    for (int k = 0; k < 1000; ++k) sadmch_new(ints.taskhead, "node1", " ");
    int largest = 0;
    memmgr(32, "room", largest, 0);
    EXPECT_GT(largest, pool_words - 100000);
    result_blocks_free();
  }
}

}  // namespace
