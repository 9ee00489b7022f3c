/*
 * Checks CBitArray by running the same changes on a std::vector<bool> and comparing the two. The
 * comparison covers the stored word count, single bit reads and a walk over the set bits. It
 * relies on the array dropping trailing zero words, so Count() follows the highest set bit.
 * Smaller tests pin the search functions, byte input, merging and the asserts on bad runs.
 */
#include "Base/Rtl/BitArray.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The word count a trimmed array must have for the oracle's bits.
u32 TrimmedWords(const std::vector<bool>& bits) {
    // Scans down from the top, so the first set bit found decides the count. Bit 40 gives 40 / 32
    // + 1 = 2 words.
    for (u32 i = (u32)bits.size(); i--;)
        if (bits[i])
            return i / 32 + 1;
    return 0;
}

void ExpectSame(const CBitArray& array, const std::vector<bool>& bits) {
    ASSERT_EQ(array.Count(), TrimmedWords(bits));
    // The oracle may be longer than the stored words, so this also checks that bits beyond them
    // read as 0.
    for (u32 i = 0; i < bits.size(); ++i)
        ASSERT_EQ(array.TestBit(i), (u32)bits[i]) << i;
    // Walking with FindSet visits exactly the set bits, in order.
    std::vector<u32> walked, expected;
    // The next search starts one bit after the last hit, with a mask for the first word. After bit
    // 70 it is word 2 with the mask ~0u << 7. After bit 31 of a word the shift would be 32, which
    // is undefined, so the walk moves to the next word with a full mask.
    for (u32 i = array.FindSet(0, 0xFFFFFFFF); i != BITARRAY_NONE;
         i = (i & 31) == 31 ? array.FindSet((i >> 5) + 1, 0xFFFFFFFF) : array.FindSet(i >> 5, ~0u << ((i & 31) + 1)))
        walked.push_back(i);
    for (u32 i = 0; i < bits.size(); ++i)
        if (bits[i])
            expected.push_back(i);
    ASSERT_EQ(walked, expected);
}

}  // namespace

TEST(CBitArray, EmptyArrayHasNoBits) {
    CBitArray array;
    EXPECT_EQ(array.FindSet(0, 0xFFFFFFFF), BITARRAY_NONE);
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFFF), BITARRAY_NONE);  // nothing beyond the stored words
    EXPECT_EQ(array.TestBit(1000), 0u);
    EXPECT_EQ(array.Bytes(), 0u);
}

TEST(CBitArray, ClearingTheLastBitTrimsToNoWords) {
    CBitArray array;
    array.SetBits(40, 1, 1);
    EXPECT_EQ(array.Count(), 2u);
    EXPECT_EQ(array.Bytes(), 8u);
    EXPECT_EQ(array.FindSet(0, 0xFFFFFFFF), 40u);
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFFF), 0u);
    // Word 1 holds just bit 8 (bit 40 overall), so its first clear bit is 32.
    EXPECT_EQ(array.FindClear(1, 0xFFFFFFFF), 32u);
    array.SetBits(40, 1, 0);
    EXPECT_EQ(array.Count(), 0u);
}

TEST(CBitArray, RandomRunsMatchABoolVector) {
    std::mt19937 random(3);
    CBitArray array;
    std::vector<bool> bits(700);
    for (int step = 0; step < 3000; ++step) {
        u32 count = random() % 33;
        // The highest start is 667, so even a run of 32 ends at bit 698, inside the oracle.
        u32 first = random() % (u32)(bits.size() - 32);
        // A shift by 32 is undefined, so the full width skips the mask. Narrower values must be
        // masked, because SetBits asserts on bits above count.
        unsigned value = count == 32 ? (unsigned)random() : (unsigned)random() & ((1u << count) - 1);
        if (random() % 3 == 0)
            value = 0;  // clearing runs make the trimming matter
        array.SetBits(first, count, value);
        for (u32 i = 0; i < count; ++i)
            bits[first + i] = (value >> i) & 1;
        if (step % 100 == 0)
            ExpectSame(array, bits);
    }
    ExpectSame(array, bits);
}

TEST(CBitArray, FindClearStaysWithinTheStoredWords) {
    CBitArray array;
    array.SetBits(0, 32, 0xFFFFFFFF);
    array.SetBits(32, 5, 0x1F);
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFFF), 37u);
    array.SetBits(32, 32, 0xFFFFFFFF);
    // Both words are full now. The search gives no index rather than 64, the first bit past the
    // storage.
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFFF), BITARRAY_NONE);
    array.SetBits(3, 1, 0);
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFFF), 3u);
    EXPECT_EQ(array.FindClear(0, 0xFFFFFFF0), BITARRAY_NONE);  // the mask hides bit 3
}

TEST(CBitArray, SetBytesReplacesTheContents) {
    CBitArray array;
    // These bits lie beyond the new bytes and have to be gone after SetBytes.
    array.SetBits(200, 3, 7);
    // Sets bits 0, 23 and 41. Seven bytes do not fill the second word, whose missing byte must
    // read as zero.
    const u8 bytes[] = {0x01, 0x00, 0x80, 0x00, 0x00, 0x02, 0x00};
    array.SetBytes(bytes, sizeof(bytes));
    std::vector<bool> bits(256);
    for (u32 i = 0; i < sizeof(bytes) * 8; ++i)
        bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
    ExpectSame(array, bits);
    const u8 zeros[5] = {};
    array.SetBytes(zeros, sizeof(zeros));
    EXPECT_EQ(array.Count(), 0u);
}

TEST(CBitArray, OrMergesAndGrows) {
    CBitArray a, b;
    a.SetBits(3, 1, 1);
    b.SetBits(3, 1, 1);
    b.SetBits(70, 2, 3);
    // Bit 95 is the last of its word, which takes the walk in ExpectSame through its word change.
    b.SetBits(95, 1, 1);
    a.Or(b);
    std::vector<bool> bits(128);
    bits[3] = bits[70] = bits[71] = bits[95] = true;
    ExpectSame(a, bits);
    CBitArray empty;
    a.Or(empty);
    ExpectSame(a, bits);
}

TEST(CBitArrayDeathTest, SetBitsRejectsRunsThatDoNotFit) {
    CBitArray array;
    EXPECT_EXIT(array.SetBits(0, 33, 0), testing::ExitedWithCode(1), "count <= 8 \\* sizeof\\(unsigned\\)");
    // The value 8 needs four bits: 8 >> 3 leaves 1.
    EXPECT_EXIT(array.SetBits(0, 3, 8), testing::ExitedWithCode(1),
                "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
}
