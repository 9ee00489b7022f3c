#include "Engine/Map/Terrain/TrnSplitPool.h"

#include "Engine/Map/Terrain/TrnTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> Values(const TrnSplitList& list) {
    std::vector<u32> out;
    TrnSplitListForEach(list, [&out](u32 v) { out.push_back(v); });
    return out;
}

// Every test leaves the pool as only the scratch lists use it, with no blocks.
class TrnSplitPool : public ::testing::Test {
protected:
    void SetUp() override {
        TrnSplitPoolReset();
        const TrnTestSplitPoolStats s = TrnTestSplitPool();
        ASSERT_EQ(s.liveLists, 4u);
        ASSERT_EQ(s.blocks, 0u);
    }
    void TearDown() override { TrnSplitPoolReset(); }
};

TEST_F(TrnSplitPool, ListsShareBlocksOfThirtyTwoNodes) {
    TrnSplitList a, b;
    TrnSplitListInit(&a);
    TrnSplitListInit(&b);
    EXPECT_EQ(TrnTestSplitPool().liveLists, 6u);
    for (u32 i = 0; i < 20; ++i)
        TrnSplitListPush(&a, 100 + i);
    for (u32 i = 0; i < 12; ++i)
        TrnSplitListPush(&b, 200 + i);
    EXPECT_EQ(TrnTestSplitPool().blocks, 1u);
    EXPECT_EQ(TrnTestSplitPool().freeNodes, 0u);
    TrnSplitListPush(&b, 999);  // the 33rd node opens a second block
    EXPECT_EQ(TrnTestSplitPool().blocks, 2u);
    EXPECT_EQ(TrnTestSplitPool().freeNodes, 31u);
    EXPECT_EQ(a.count, 20u);
    EXPECT_EQ(b.count, 13u);
    std::vector<u32> expectA;
    for (u32 i = 20; i-- > 0;)
        expectA.push_back(100 + i);
    EXPECT_EQ(Values(a), expectA);
    EXPECT_EQ(Values(b).front(), 999u);
    EXPECT_TRUE(TrnSplitListContains(b, 205));
    EXPECT_FALSE(TrnSplitListContains(a, 205));

    // Cleared nodes are reused before the pool grows; the other list is untouched.
    TrnSplitListClear(&a);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(Values(a).empty());
    EXPECT_EQ(TrnTestSplitPool().freeNodes, 51u);
    for (u32 i = 0; i < 51; ++i)
        TrnSplitListPush(&a, i);
    EXPECT_EQ(TrnTestSplitPool().blocks, 2u);
    EXPECT_EQ(Values(b).size(), 13u);
    EXPECT_TRUE(TrnSplitListContains(b, 200));
    TrnSplitListFree(&a);
    TrnSplitListFree(&b);
    // The scratch lists still count: the blocks stay until the pool is reset.
    EXPECT_EQ(TrnTestSplitPool().liveLists, 4u);
    EXPECT_EQ(TrnTestSplitPool().blocks, 2u);
    EXPECT_EQ(TrnTestSplitPool().freeNodes, 64u);
}

TEST_F(TrnSplitPool, ResetEmptiesTheScratchListsAndKeepsBlocksInUse) {
    TrnSplitList* scratch = TrnSplitScratch();
    TrnSplitList  chunk;
    TrnSplitListInit(&chunk);
    TrnSplitListPush(&chunk, 7);
    TrnSplitListPush(&chunk, 8);
    // A chunk's list moves into the scratch record and back.
    TrnSplitListMove(&scratch[1], &chunk);
    EXPECT_EQ(chunk.count, 0u);
    EXPECT_EQ(Values(scratch[1]), (std::vector<u32>{8, 7}));
    TrnSplitListPush(&scratch[2], 5);
    TrnSplitListPush(&chunk, 9);

    // Another list still counts: the scratch lists are emptied, the blocks kept.
    TrnSplitPoolReset();
    for (u32 d = 0; d < 4; ++d)
        EXPECT_EQ(scratch[d].count, 0u);
    EXPECT_EQ(TrnTestSplitPool().blocks, 1u);
    EXPECT_EQ(Values(chunk), (std::vector<u32>{9}));
    TrnSplitListPush(&scratch[0], 3);
    EXPECT_EQ(Values(chunk), (std::vector<u32>{9}));

    TrnSplitListFree(&chunk);
    TrnSplitPoolReset();
    EXPECT_EQ(TrnTestSplitPool().blocks, 0u);
    EXPECT_EQ(TrnTestSplitPool().freeNodes, 0u);
    EXPECT_EQ(scratch[0].count, 0u);
    // The pool grows again after a reset.
    TrnSplitListPush(&scratch[3], 1);
    EXPECT_EQ(TrnTestSplitPool().blocks, 1u);
}

}  // namespace
