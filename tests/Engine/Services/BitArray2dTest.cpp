/*
 * Checks that the rows of a bit array share one length, keep their words when they grow, and can
 * be fetched by index or walked with a cursor. Grow takes the highest word index needed, and
 * AddRows the number of rows wanted after the first. A smaller request to either changes nothing.
 */
#include "Engine/Services/BitArray2d.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> Words(const TArray<u32>& row) {
    return std::vector<u32>(row.Ptr(), row.Ptr() + row.Count());
}

TEST(BitArray2d, AddedRowsTakeTheFirstRowsLengthAndGrowTogether) {
    CBitArray2d array;
    // Word index 3 must exist, so the row gets four words; rows added later take that length but
    // start zeroed.
    array.Grow(3);
    array.GetRow(0)[1] = 0xDEADBEEF;
    array.AddRows(2);
    ASSERT_EQ(array.RowCount(), 3u);
    EXPECT_EQ(Words(array.GetRow(0)), (std::vector<u32>{0, 0xDEADBEEF, 0, 0}));
    EXPECT_EQ(Words(array.GetRow(1)), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(Words(array.GetRow(2)), (std::vector<u32>{0, 0, 0, 0}));

    array.GetRow(2)[3] = 7;
    array.Grow(9);
    for (u32 row = 0; row < 3; ++row)
        EXPECT_EQ(array.GetRow(row).Count(), 10u) << row;
    EXPECT_EQ(array.GetRow(0)[1], 0xDEADBEEFu);
    EXPECT_EQ(array.GetRow(2)[3], 7u);
    for (u32 row = 0; row < 3; ++row)
        for (u32 word = 4; word < 10; ++word)
            EXPECT_EQ(array.GetRow(row)[word], 0u) << row << " " << word;

    // Rows that already follow are kept; a smaller Grow shrinks nothing.
    array.AddRows(1);
    array.Grow(2);
    EXPECT_EQ(array.RowCount(), 3u);
    EXPECT_EQ(array.GetRow(2).Count(), 10u);
    EXPECT_EQ(array.GetRow(2)[3], 7u);
}

TEST(BitArray2d, NextRowWalksAllRowsThenStartsOver) {
    CBitArray2d array;
    array.Grow(0);
    array.AddRows(2);
    for (u32 row = 0; row < 3; ++row)
        array.GetRow(row)[0] = 100 + row;
    CBitArray2d* cursor = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<u32> seen;
        // A null cursor starts at row 0; the call that returns null also clears the cursor, so the
        // second pass needs no reset.
        while (TArray<u32>* words = array.NextRow(&cursor))
            seen.push_back((*words)[0]);
        EXPECT_EQ(seen, (std::vector<u32>{100, 101, 102})) << pass;
        EXPECT_EQ(cursor, nullptr);
    }
}

TEST(BitArray2dDeathTest, AMissingRowIsFatal) {
    CBitArray2d array;
    // Leaves rows 0 and 1, so index 2 is the first one missing.
    array.AddRows(1);
    EXPECT_DEATH(array.GetRow(2), "array");
}

}  // namespace
