// The decoder's transcribed tables: each Huffman code list is a complete prefix code over its
// pairs, the decoders built from them read every code back, and checksums guard the data against
// an accidental edit (a wrong entry shows in the oracle tests too).
#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include "Base/Rtl/Crc.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Checks the MP3 decoder's constant tables before any audio is involved. The first test unpacks
// each packed code word and proves the list of its slot complete and prefix-free. The second feeds
// the same words through the lookup table and tree in g_mp3, so it needs the Mp3Start call that
// runs before each test. The last pins the raw bytes with checksums.
class Mp3Tables : public ::testing::Test {
protected:
    void SetUp() override { Mp3Start(); }
};

// Gives the number of values x and y can each take in a slot, so a pair table holds the square of
// it: slot 7 gives 6, hence 36 codes. Zero marks a slot whose list must be empty.
u32 Dimension(u32 slot) {
    if (slot >= 32)
        return 16;  // count-1 tables: the four bits v, w, x, y in x
    static const u8 dims[16] = {0, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16};
    return slot < 16 ? dims[slot] : 16;
}

TEST_F(Mp3Tables, CodeListsAreCompletePrefixCodes) {
    for (u32 slot = 0; slot < MP3_HUFF_SLOTS; ++slot) {
        const Mp3HuffList& list = MP3_HUFF_LISTS[slot];
        const u32          dim  = Dimension(slot);
        if (!dim) {
            EXPECT_EQ(list.count, 0u) << slot;
            continue;
        }
        ASSERT_EQ(list.count, slot >= 32 ? 16u : dim * dim) << slot;
        u64                                       kraft = 0;
        std::set<std::pair<u32, u32>>             pairs;
        std::vector<std::pair<u32, u32>>          codes;  // (length, bits)
        for (u32 i = 0; i < list.count; ++i) {
            // A packed word holds x in the top four bits, y in the next four, the code length in
            // five and the code, right-aligned, in the low 19.
            const u32 w = list.codes[i], x = w >> 28, y = (w >> 24) & 15, len = (w >> 19) & 31, bits = w & 0x7FFFF;
            EXPECT_TRUE(len >= 1 && len <= 19 && bits < (1u << len)) << slot << " " << i;
            EXPECT_TRUE(pairs.insert({x, y}).second) << slot << " " << i;
            EXPECT_TRUE(slot >= 32 ? (x < 16 && y == 0) : (x < dim && y < dim)) << slot << " " << i;
            // A code of length len covers 2^(19 - len) of the 2^19 possible 19-bit strings, so
            // lengths 1, 2, 2 add up to 2^18 + 2^17 + 2^17 = 2^19, exactly full.
            kraft += 1ull << (19 - len);
            codes.push_back({len, bits});
        }
        EXPECT_EQ(kraft, 1ull << 19) << "table " << slot << " is not a complete code";
        for (const auto& a : codes)
            for (const auto& b : codes)
                if (&a != &b && a.first <= b.first) {
                    // Cuts the longer code to the shorter one's length: 0110 against 01 gives 0110
                    // >> 2 = 01, a clash. Equal lengths shift by zero, which catches duplicates.
                    EXPECT_NE(b.second >> (b.first - a.first), a.second) << "table " << slot << ": a prefix";
                }
    }
}

TEST_F(Mp3Tables, DecodersReadEveryCode) {
    std::mt19937 rng(3);
    for (u32 slot = 0; slot < MP3_HUFF_SLOTS; ++slot) {
        const Mp3HuffList& list = MP3_HUFF_LISTS[slot];
        if (!list.count)
            continue;
        const Mp3HuffCode* code = g_mp3.huff[slot].code;
        ASSERT_NE(code, nullptr) << slot;
        EXPECT_LE(code->nodes, MP3_HUFF_MAX_NODES);
        for (u32 i = 0; i < list.count; ++i) {
            const u32 w = list.codes[i], len = (w >> 19) & 31;
            // Left-aligns the code and fills the bits after it with noise, so a decoder that
            // depends on what follows a code fails.
            const u32 peek = ((w & 0x7FFFF) << (32 - len)) | (len < 32 ? (u32)rng() >> len : 0);
            const u32 entry = code->lut[peek >> 24];
            u32       x, y, used;
            if (!(entry & MP3_HUFF_LUT_NODE)) {
                used = entry >> 8;
                x    = (entry >> 4) & 15;
                y    = entry & 15;
            } else {
                u32 node = entry & (MP3_HUFF_MAX_NODES - 1);
                used     = 8;
                // A node with both children zero is a leaf. The lookup consumed eight bits, so the
                // walk starts at bit 23.
                while (code->tree[node].child[0] || code->tree[node].child[1])
                    node = code->tree[node].child[(peek >> (31 - used++)) & 1];
                x = code->tree[node].x;
                y = code->tree[node].y;
            }
            EXPECT_EQ(used, len) << slot << " " << i;
            EXPECT_EQ(x, w >> 28) << slot << " " << i;
            EXPECT_EQ(y, (w >> 24) & 15) << slot << " " << i;
        }
    }
}

TEST_F(Mp3Tables, ChecksumsOfTheTranscribedData) {
    // Each list's checksum seeds the next, so slot order counts too.
    u32 lists = 0;
    for (u32 slot = 0; slot < MP3_HUFF_SLOTS; ++slot)
        if (MP3_HUFF_LISTS[slot].count)
            lists = CrcCompute(lists, MP3_HUFF_LISTS[slot].codes, MP3_HUFF_LISTS[slot].count * 4);
    EXPECT_EQ(lists, 0xce8ba1a6u);
    EXPECT_EQ(CrcCompute(0, MP3_BANDS, sizeof(MP3_BANDS)), 0xe67a871fu);
    EXPECT_EQ(CrcCompute(0, MP3_SYNTH_WINDOW_HALF, sizeof(MP3_SYNTH_WINDOW_HALF)), 0x27d6b5a9u);
    EXPECT_EQ(CrcCompute(0, MP3_LSF_PARTS, sizeof(MP3_LSF_PARTS)), 0x6e76523fu);
    EXPECT_EQ(CrcCompute(CrcCompute(0, MP3_PRETAB, sizeof(MP3_PRETAB)), MP3_SLEN, sizeof(MP3_SLEN)), 0xf49e2512u);
    EXPECT_EQ(MP3_SYNTH_WINDOW_HALF[256], 75038);  // the window's peak, 1.144989014
}

}  // namespace
