#include "Base/Rtl/Spare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Block sizes as seen from outside: a fresh block hands out its elements from the highest
// address down, one stride apart, so a new block shows as a break in that descent.
std::vector<u32> BlockRuns(CSpare* spare, u32 elemSize, u32 stride, u32 calls) {
    std::vector<u32> runs;
    u8* previous = nullptr;
    for (u32 i = 0; i < calls; ++i) {
        u8* element = (u8*)spare->New(elemSize, "SpareTest");
        if (previous && element == previous - stride)
            ++runs.back();
        else
            runs.push_back(1);
        previous = element;
    }
    return runs;
}

struct GrowthRow {
    u32 elemSize;
    u32 stride;  // bytes between neighbouring elements
    std::vector<u32> blocks;
};

}  // namespace

TEST(Spare, BlocksDoubleFromTheFirstSizeUpToTheLimit) {
    const GrowthRow rows[] = {
        {16, 16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048, 2048}},
        {100000, 100000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        // Not a power of two: both bounds are integer quotients.
        {12, 12, {21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}},
        // Elements below pointer size are widened so the free list fits; the counts keep
        // following the requested size.
        {4, 8, {64, 128, 256, 512, 1024, 2048, 4096, 8192, 8192}},
        // The 512-element floor of the limit applies to large elements.
        {1000, 1000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const GrowthRow& row : rows) {
        SCOPED_TRACE(row.elemSize);
        CSpare spare;
        u32 calls = 0;
        for (u32 n : row.blocks)
            calls += n;
        EXPECT_EQ(BlockRuns(&spare, row.elemSize, row.stride, calls), row.blocks);
    }
}

TEST(Spare, FirstElementOfABlockIsTheHighestAndEveryByteIsUsable) {
    CSpare spare;
    std::vector<u8*> elements;
    for (u32 i = 0; i < 16; ++i)
        elements.push_back((u8*)spare.New(16, "SpareTest"));
    for (u32 i = 1; i < 16; ++i)
        EXPECT_EQ(elements[i], elements[0] - 16 * i);

    // Whole elements belong to the caller (the sanitizer reports any overlap with the
    // block header or beyond the block).
    for (u32 i = 0; i < 16; ++i)
        std::memset(elements[i], (int)i, 16);
    for (u32 i = 0; i < 16; ++i)
        for (u32 b = 0; b < 16; ++b)
            ASSERT_EQ(elements[i][b], i);
}

TEST(Spare, DeletedElementsAreReusedLastInFirstOut) {
    CSpare spare;
    void* a = spare.New(24, "SpareTest");
    void* b = spare.New(24, "SpareTest");
    void* c = spare.New(24, "SpareTest");
    spare.Delete(a);
    spare.Delete(c);
    EXPECT_EQ(spare.New(24, "SpareTest"), c);
    EXPECT_EQ(spare.New(24, "SpareTest"), a);
    EXPECT_NE(spare.New(24, "SpareTest"), b);
}

TEST(Spare, DeletedElementIsReusedBeforeTheBlockGrows) {
    CSpare spare;
    std::vector<void*> elements;
    for (u32 i = 0; i < 16; ++i)
        elements.push_back(spare.New(16, "SpareTest"));
    spare.Delete(elements[5]);
    EXPECT_EQ(spare.New(16, "SpareTest"), elements[5]);
    // The pool is full again: the next element opens a block of 32.
    EXPECT_EQ(BlockRuns(&spare, 16, 16, 32), std::vector<u32>{32});
}

TEST(Spare, ClearStartsGrowthAnew) {
    CSpare spare;
    BlockRuns(&spare, 16, 16, 16 + 32 + 64);
    spare.Clear();
    EXPECT_EQ(BlockRuns(&spare, 16, 16, 16 + 32), (std::vector<u32>{16, 32}));
    spare.Clear();
    spare.Clear();  // an empty pool clears to itself
    EXPECT_EQ(BlockRuns(&spare, 16, 16, 16), std::vector<u32>{16});
}
