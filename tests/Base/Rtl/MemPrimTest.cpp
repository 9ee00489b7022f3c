/*
 * Tests the memory primitives for comparing, moving, filling and copying, plus untagged
 * allocation. Results are checked against the C library or hand-built buffers, with bytes next to
 * the target range watched for stray writes. Zero-length calls with null pointers must be
 * accepted.
 */
#include "Base/Rtl/MemPrim.h"

#include "Base/Os/Mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// memcmp promises only the sign of its result, while MemCmp is expected to return exactly -1, 0 or
// 1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

// 0x80 must rank above 0x7F; as signed bytes it would be -128 and rank below.
TEST(MemCmp, ComparesBytesAsUnsigned) {
    const u8 a[] = {0x00, 0x80};
    const u8 b[] = {0x00, 0x7F};
    EXPECT_EQ(MemCmp(a, b, 2), 1);
    EXPECT_EQ(MemCmp(b, a, 2), -1);
    EXPECT_EQ(MemCmp(a, b, 1), 0);
    EXPECT_EQ(MemCmp(nullptr, nullptr, 0), 0);
}

TEST(MemCmp, FirstDifferenceDecidesAtEveryPositionAndLength) {
    // Equal runs are compared a word at a time: a difference in any byte of a word, or in the
    // tail after the last whole word, must still be found and ranked by the first one.
    std::mt19937 rng(11);
    for (u32 length = 1; length <= 40; ++length) {
        for (u32 at = 0; at < length; ++at) {
            // Three leading bytes shift the compared data off word alignment.
            std::vector<u8> a(length + 3), b;
            for (u8& v : a)
                v = (u8)rng();
            b = a;
            // The XOR operand is 1 to 255, never 0, so the byte is certain to change.
            b[at + 3] = (u8)(a[at + 3] ^ (1 + rng() % 255));
            if (at + 1 < length)
                b[length + 2] = (u8)~a[length + 2];  // a later difference must not count
            int expected = Sign(std::memcmp(a.data() + 3, b.data() + 3, length));
            ASSERT_EQ(MemCmp(a.data() + 3, b.data() + 3, length), expected) << length << " " << at;
            ASSERT_EQ(MemCmp(b.data() + 3, a.data() + 3, length), -expected);
            ASSERT_EQ(MemCmp(a.data() + 3, a.data() + 3, length), 0);
        }
    }
}

TEST(MemMove, OverlappingRangesInBothDirections) {
    // Each shift is smaller than the 30 bytes moved, so source and destination always overlap, and
    // every target stays inside the 80-byte buffer.
    for (int shift : {-9, -4, -1, 1, 3, 8, 17}) {
        std::vector<u8> buf(80), expected;
        for (u32 i = 0; i < buf.size(); ++i)
            buf[i] = (u8)i;
        u32 from = 20, to = (u32)(20 + shift), bytes = 30;
        expected = buf;
        // Going through a separate copy keeps the expected result independent of overlap.
        std::vector<u8> copy(expected.begin() + from, expected.begin() + from + bytes);
        std::copy(copy.begin(), copy.end(), expected.begin() + to);
        MemMove(buf.data() + to, buf.data() + from, bytes);
        EXPECT_EQ(buf, expected) << "shift " << shift;
    }
    MemMove(nullptr, nullptr, 0);
}

TEST(MemSet, FillsExactlyTheRange) {
    u8 buf[16];
    std::memset(buf, 0x11, sizeof(buf));
    // Fills bytes 2 to 6 and zeroes 9 to 12; the 0x11 bytes around them reveal an overrun.
    MemSet(buf + 2, 0xAB, 5);
    MemZero(buf + 9, 4);
    const u8 expected[16] = {0x11, 0x11, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0x11,
                             0x11, 0,    0,    0,    0,    0x11, 0x11, 0x11};
    EXPECT_EQ(std::memcmp(buf, expected, 16), 0);
    MemZero(nullptr, 0);
}

TEST(MemCopy32, CopiesWholeWords) {
    u32 src[5] = {1, 0xFFFFFFFF, 3, 4, 5};
    // The sixth word is a guard: the count is in words, so 5 must leave it at 9.
    u32 dst[6] = {9, 9, 9, 9, 9, 9};
    MemCopy32(dst, src, 5);
    EXPECT_EQ(std::memcmp(dst, src, sizeof(src)), 0);
    EXPECT_EQ(dst[5], 9u);
    MemCopy32(nullptr, nullptr, 0);
}

TEST(MemAllocUntagged, BlockHoldsTheBytesAskedFor) {
    auto* block = (u8*)MemAllocUntagged(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(MemSize(block), 1000u);
    std::memset(block, 0x5A, 1000);
    MemFreeUntagged(block);
    MemFreeUntagged(nullptr);
}

TEST(MemPrimDeathTest, OverlappingWordCopyAsserts) {
    u32 words[8] = {};
    // Words 1 to 4 would be written from words 0 to 3, sharing three of them.
    EXPECT_EXIT(MemCopy32(words + 1, words, 4), testing::ExitedWithCode(1), "dst \\+ count <= src");
}
