#include "Base/Os/OsRand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The runtime's documented first outputs after seed 1, and the same again after a reseed.
TEST(OsRand, SequenceOfTheRuntimeGenerator) {
    const std::vector<i32> expected = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int round = 0; round < 2; ++round) {
        OsRandSeed(1);
        std::vector<i32> got;
        for (size_t i = 0; i < expected.size(); ++i)
            got.push_back(OsRand());
        EXPECT_EQ(expected, got);
    }
    OsRandSeed(0);
    EXPECT_EQ(38, OsRand());
    i32 highest = 0;
    for (int i = 0; i < 100000; ++i)
        highest = std::max(highest, OsRand());
    EXPECT_EQ(OS_RAND_MAX, highest);
}

}  // namespace
