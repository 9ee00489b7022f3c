#include "Base/Rtl/HashKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

// Values computed outside the program (a short script over the same table) and frozen here:
// stored hashes must not change between builds.
TEST(BlockHash, MatchesFrozenValues) {
    struct Row {
        const char* text;
        u32 hash;
    };
    const Row rows[] = {
        {"", 0x325D1EAE},
        {"a", 0xB0C65496},
        {"abc", 0xFE473A0C},
        {"The quick brown fox jumps over the lazy dog", 0x239F5A78},
    };
    for (const Row& row : rows) {
        const u32 length = (u32)std::strlen(row.text);
        EXPECT_EQ(BlockHash(row.text, length), row.hash) << row.text;
        // Continued over the rest from any split point, the hash is the whole text's.
        for (u32 split = 0; split <= length; ++split)
            EXPECT_EQ(BlockHashMore(BlockHash(row.text, split), row.text + split, length - split), row.hash) << split;
    }
    EXPECT_EQ(BlockHash(nullptr, 0), HASH_KEY_SEED);
}

TEST(HashKey, FixedWidthKeysHashTheirLittleEndianBytes) {
    const u32 one = 1, beef = 0xDEADBEEF;
    const u64 wide = 0x0123456789ABCDEFull;
    u8 block[16];
    for (u8 i = 0; i < 16; ++i)
        block[i] = i;
    EXPECT_EQ(HashKey32(&one), 0x19FFF614u);
    EXPECT_EQ(HashKey32(&beef), 0x6D612BC1u);
    EXPECT_EQ(HashKey64(&wide), 0xB834DB29u);
    EXPECT_EQ(HashKey128(block), 0x5F781EFBu);
    EXPECT_EQ(HashKey128(block), BlockHash(block, 16));
}

TEST(HashKey, TableValuesAreDistinct) {
    std::set<u32> values(HASH_KEY_TABLE, HASH_KEY_TABLE + 256);
    EXPECT_EQ(values.size(), 256u);
}

// Hash tables take the low bits of the hash as the slot: sequential ids must spread evenly.
TEST(HashKey, SequentialIdsSpreadOverLowBits) {
    const u32 slots = 1024, keys = 64 * 1024;
    std::vector<u32> histogram(slots);
    for (u32 id = 0; id < keys; ++id)
        ++histogram[HashKey32(&id) & (slots - 1)];
    double expected = (double)keys / slots, chiSquare = 0;
    for (u32 count : histogram)
        chiSquare += (count - expected) * (count - expected) / expected;
    // 1023 degrees of freedom: the 99.9% point is about 1170.
    EXPECT_LT(chiSquare, 1170.0);
}
