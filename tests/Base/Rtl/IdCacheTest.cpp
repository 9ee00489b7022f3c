/*
 * Checks a set of u32 ids kept in an open-addressed table: an id starts at slot id & mask and
 * moves on to the next free slot. Zero marks an empty slot and so cannot be an id. IdCacheAdd
 * works within the table it finds and asserts when that is full, while IdCacheAddMany makes room
 * before it stores, even with no earlier IdCacheInit. The tests read the table, mask and count
 * directly to pin down slot positions and sizes.
 */
#include "Base/Rtl/IdCache.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace {

TEST(IdCache, InitSizesToAPowerOfTwoOfTwiceTheExpected) {
    struct Row {
        u32 expected, slots;
    };
    // Twice the expected count is rounded up to a power of two: 3436 gives 6872, then 8192; 4
    // gives exactly 8; 5 gives 10, then 16. Zero still yields one slot.
    const Row rows[] = {{3436, 8192}, {4, 8}, {5, 16}, {0, 1}, {1, 2}, {512, 1024}};
    for (const Row& row : rows) {
        IdCache cache;
        IdCacheInit(&cache, row.expected);
        EXPECT_EQ(cache.m_table.Count(), row.slots) << row.expected;
        EXPECT_EQ(cache.m_mask, row.slots - 1);
        for (u32 slot : cache.m_table)
            ASSERT_EQ(slot, 0u);
    }
}

// An id's slot depends on the mask, so swapping the table under stored ids would lose them. Init
// therefore acts only while the count is zero.
TEST(IdCache, InitDoesNothingOnceIdsAreStored) {
    IdCache cache;
    IdCacheInit(&cache, 4);
    IdCacheAdd(&cache, 3);
    IdCacheInit(&cache, 1000);
    EXPECT_EQ(cache.m_table.Count(), 8u);
    EXPECT_TRUE(IdCacheContains(&cache, 3));
    IdCacheClear(&cache);
    IdCacheInit(&cache, 1000);  // empty again: resized
    EXPECT_EQ(cache.m_table.Count(), 2048u);
}

TEST(IdCache, AddingTwiceStoresOnce) {
    IdCache cache;
    IdCacheInit(&cache, 8);
    EXPECT_TRUE(IdCacheAdd(&cache, 77));
    EXPECT_EQ(cache.m_count, 1u);
    EXPECT_FALSE(IdCacheAdd(&cache, 77));
    EXPECT_EQ(cache.m_count, 1u);
    EXPECT_TRUE(IdCacheContains(&cache, 77));
    EXPECT_FALSE(IdCacheContains(&cache, 78));
}

TEST(IdCache, CollidingIdsTakeConsecutiveSlotsAndWrap) {
    IdCache cache;
    IdCacheInit(&cache, 4);  // 8 slots
    const u32 size = cache.m_table.Count();
    EXPECT_TRUE(IdCacheAdd(&cache, 5));
    // 5 + 8 = 13, and 13 & 7 is 5 again, so the second id moves on to slot 6.
    EXPECT_TRUE(IdCacheAdd(&cache, 5 + size));
    EXPECT_EQ(cache.m_table[5], 5u);
    EXPECT_EQ(cache.m_table[6], 5 + size);
    EXPECT_TRUE(IdCacheContains(&cache, 5));
    EXPECT_TRUE(IdCacheContains(&cache, 5 + size));
    EXPECT_FALSE(IdCacheContains(&cache, 5 + 2 * size));  // stops at the empty slot 7

    EXPECT_TRUE(IdCacheAdd(&cache, 7));
    // 15 & 7 is 7, which is taken, and the step after the last slot leads to 0.
    EXPECT_TRUE(IdCacheAdd(&cache, 7 + size));  // slot 7 taken: wraps to slot 0
    EXPECT_EQ(cache.m_table[0], 7 + size);
    EXPECT_TRUE(IdCacheContains(&cache, 7 + size));
}

// With ids 1 to 4 in 4 slots there is no empty slot to end a search, so it must stop on returning
// to where it began: id 5 starts at slot 1, goes round once and gives up.
TEST(IdCache, ContainsOnAFullTableStopsAtTheStart) {
    IdCache cache;
    IdCacheInit(&cache, 2);  // 4 slots
    for (u32 id : {1u, 2u, 3u, 4u})
        ASSERT_TRUE(IdCacheAdd(&cache, id));
    EXPECT_TRUE(IdCacheContains(&cache, 4));
    EXPECT_FALSE(IdCacheContains(&cache, 5));
    EXPECT_FALSE(IdCacheContains(&cache, 8));
}

TEST(IdCacheDeath, AddingToAFullTableAsserts) {
    IdCache cache;
    IdCacheInit(&cache, 2);
    for (u32 id : {1u, 2u, 3u, 4u})
        IdCacheAdd(&cache, id);
    // 9 & 3 is 1; the probe finds all four slots taken and comes back to its start, which trips
    // the assertion.
    EXPECT_EXIT(IdCacheAdd(&cache, 9), testing::ExitedWithCode(1), "index != start");
}

TEST(IdCache, ZeroIsNeverStored) {
    IdCache cache;
    IdCacheInit(&cache, 4);
    EXPECT_FALSE(IdCacheAdd(&cache, 0));
    EXPECT_EQ(cache.m_count, 0u);
    // A batch may contain zeros; they are skipped, and only 6 is stored.
    const u32 ids[] = {0, 6, 0};
    IdCacheAddMany(&cache, 3, ids);
    EXPECT_EQ(cache.m_count, 1u);
    EXPECT_FALSE(IdCacheContains(&cache, 0));
    EXPECT_TRUE(IdCacheContains(&cache, 6));
}

TEST(IdCache, EmptyCacheAnswersAtOnce) {
    // With no slots to index, the lookup has to answer before it touches the table.
    IdCache never;  // no table at all
    EXPECT_FALSE(IdCacheContains(&never, 1));
    IdCacheClear(&never);
    EXPECT_FALSE(IdCacheContains(&never, 1));
}

TEST(IdCache, ClearForgetsEveryIdAndKeepsTheSize) {
    IdCache cache;
    std::vector<u32> ids;
    for (u32 i = 1; i <= 100; ++i)
        ids.push_back(i * 2654435761u);
    IdCacheAddMany(&cache, (u32)ids.size(), ids.data());
    const u32 size = cache.m_table.Count();
    IdCacheClear(&cache);
    EXPECT_EQ(cache.m_count, 0u);
    EXPECT_EQ(cache.m_table.Count(), size);
    for (u32 id : ids)
        EXPECT_FALSE(IdCacheContains(&cache, id));
    EXPECT_TRUE(IdCacheAdd(&cache, ids[0]));
}

TEST(IdCache, AddManyGrowsBeforeTwoThirdsAndKeepsEveryId) {
    IdCache cache;
    IdCacheInit(&cache, 4);  // 8 slots
    const u32 first[] = {10, 11, 12, 13, 14};
    IdCacheAddMany(&cache, 5, first);  // 15 < 16: no growth
    EXPECT_EQ(cache.m_table.Count(), 8u);
    EXPECT_EQ(cache.m_count, 5u);
    const u32 more[] = {15};
    IdCacheAddMany(&cache, 1, more);  // 18 ≥ 16: rebuilt for 2·6 → 16 slots
    EXPECT_EQ(cache.m_table.Count(), 16u);
    EXPECT_EQ(cache.m_count, 6u);
    // The rebuild places ids anew: under mask 7, ids 10 to 14 began at slots 2 to 6; under mask 15
    // they begin at 10 to 14.
    for (u32 id = 10; id <= 15; ++id)
        EXPECT_TRUE(IdCacheContains(&cache, id)) << id;
}

TEST(IdCache, AddManyOnAnUninitialisedCacheAndDuplicates) {
    IdCache cache;
    const u32 ids[] = {9, 9, 4, 9, 4};
    IdCacheAddMany(&cache, 5, ids);
    EXPECT_EQ(cache.m_count, 2u);
    EXPECT_EQ(cache.m_table.Count(), 16u);  // sized for every id passed: 2·5 → 16
    EXPECT_TRUE(IdCacheContains(&cache, 9));
    EXPECT_TRUE(IdCacheContains(&cache, 4));
}

TEST(IdCache, AgreesWithUnorderedSetOnRandomIds) {
    std::mt19937 rng(30);
    for (int round = 0; round < 20; ++round) {
        IdCache cache;
        std::unordered_set<u32> oracle;
        // May ask for zero ids, giving a single slot, so the first batch often has to grow the
        // table.
        IdCacheInit(&cache, rng() % 64);
        // Ids from a small range collide and repeat; masks of the low bits make clusters.
        const u32 range = 1 + rng() % 5000;
        for (int batch = 0; batch < 50; ++batch) {
            std::vector<u32> ids(rng() % 40);
            // Shifting by up to 11 bits clears low bits, so many ids start probing at the same
            // slots. Some ids come out as zero, which the oracle leaves out.
            for (u32& id : ids)
                id = (rng() % range) << (rng() % 12);
            IdCacheAddMany(&cache, (u32)ids.size(), ids.data());
            for (u32 id : ids) {
                if (id)
                    oracle.insert(id);
            }
            ASSERT_EQ(cache.m_count, oracle.size());
            // Staying strictly below two thirds full means that an empty slot exists, so a search
            // for an absent id ends there.
            ASSERT_LT((u64)cache.m_count * 3, (u64)cache.m_table.Count() * 2);
        }
        for (u32 id : oracle)
            ASSERT_TRUE(IdCacheContains(&cache, id)) << id;
        for (int n = 0; n < 2000; ++n) {
            u32 id = (rng() % range) << (rng() % 12);
            // Many of these ids were not added; zero must be reported absent whatever the oracle
            // holds.
            ASSERT_EQ(IdCacheContains(&cache, id), id && oracle.count(id)) << id;
        }
    }
}

}  // namespace
