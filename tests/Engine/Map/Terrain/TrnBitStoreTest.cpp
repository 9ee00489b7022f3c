/*
 * Checks the bit reader and writer against a plain model that picks single bits out of a byte
 * vector. Fixed cases pin down the bit order, the alignment and the behaviour at the end of the
 * data, then seeded random runs compare every step with the model. The writer's output is read
 * back through the same model and not through the reader, so a mistake shared by both classes
 * can't cancel out.
 */
#include "Engine/Map/Terrain/TrnBitStore.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Bit i of a byte string, most significant bit of each byte first; 0 past the end.
u32 BitAt(const std::vector<u8>& bytes, u64 i) {
    return i / 8 < bytes.size() ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
}

// Bits past the end come out as 0 in the low places, the way a read that straddles the end must
// return them.
u32 BitsAt(const std::vector<u8>& bytes, u64 at, u32 n) {
    u32 v = 0;
    for (u32 k = 0; k < n; ++k)
        v = v * 2 + BitAt(bytes, at + k);
    return v;
}

// The reads cut across bytes: A, then 5 and 0, then F and FF. After 24 bits no real bits remain,
// but the reader has overrun only once it reads further.
TEST(TrnBitReader, ReadsMostSignificantBitFirstThenZerosPastTheEnd) {
    const std::vector<u8> bytes = {0xA5, 0x0F, 0xFF};
    TrnBitReader          reader;
    reader.Init(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Read(4), 10u);
    EXPECT_EQ(reader.Read(8), 0x50u);
    EXPECT_EQ(reader.Read(12), 0xFFFu);
    EXPECT_FALSE(reader.HasRealBits());
    EXPECT_EQ(reader.BytesUsed(), 3u);
    EXPECT_FALSE(reader.Overran());
    EXPECT_EQ(reader.Read(4), 0u);
    EXPECT_FALSE(reader.HasRealBits());
    EXPECT_TRUE(reader.Overran());

    TrnBitReader empty;
    empty.Init(nullptr, 0);
    EXPECT_FALSE(empty.HasRealBits());
    EXPECT_EQ(empty.Read(31), 0u);
    // The position advances past the end too: 31 bits round up to 4 bytes.
    EXPECT_EQ(empty.BytesUsed(), 4u);
}

TEST(TrnBitReader, AlignMovesToTheNextByteBoundary) {
    const std::vector<u8> bytes = {0xE0, 0x81, 0x00};
    TrnBitReader          reader;
    reader.Init(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Read(3), 7u);
    reader.Align();  // skips 5 bits
    EXPECT_EQ(reader.BitsUsed(), 8u);
    reader.Align();  // at a boundary: nothing
    EXPECT_EQ(reader.BitsUsed(), 8u);
    EXPECT_EQ(reader.Read(8), 0x81u);
    EXPECT_EQ(reader.BytesUsed(), 2u);
}

// Random reads, skips and aligns over ranges of 0 to 20 bytes (every refill path, and the
// zeros past the end) against the bits of the bytes taken one at a time.
TEST(TrnBitReader, RandomReadsMatchTheBitsOfTheRange) {
    std::mt19937 rng(85);
    for (int round = 0; round < 400; ++round) {
        std::vector<u8> bytes(rng() % 21);
        for (u8& b : bytes)
            b = (u8)rng();
        TrnBitReader reader;
        reader.Init(bytes.data(), bytes.size());
        u64 at = 0;
        // Runs at least 40 bits beyond the data, so that reads both straddle the end and start
        // after it.
        while (at < bytes.size() * 8 + 40) {
            SCOPED_TRACE(testing::Message() << "round " << round << " bit " << at);
            const u32 op = rng() % 8;
            if (op == 0) {
                reader.Align();
                // Past the end an align leaves the position where it is, so the model moves only
                // while real bits remain.
                if (at < bytes.size() * 8)
                    at = (at + 7) & ~7ull;
            } else if (op == 1) {
                const u32 n = rng() % 32;
                reader.Skip(n);
                at += n;
            } else {
                const u32 n = 1 + rng() % 31;
                ASSERT_EQ(reader.Read(n), BitsAt(bytes, at, n));
                at += n;
            }
            ASSERT_EQ(reader.BitsUsed(), at);
            ASSERT_EQ(reader.HasRealBits(), at < bytes.size() * 8);
            ASSERT_EQ(reader.BytesUsed(), (at + 7) / 8);
        }
    }
}

TEST(TrnBitWriter, WritesWhatTheReaderReadsBack) {
    std::mt19937 rng(17);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::pair<u32, u32>> values(rng() % 60);
        u64                              bits = 0;
        for (auto& [n, v] : values) {
            n = rng() % 32;
            // A width of 0 needs its own case, since shifting a 32-bit value by 32 is undefined.
            v = n ? (u32)rng() >> (32 - n) : 0;
            bits += n;
        }
        // Four guard bytes follow the exact capacity given to the writer, and must still be 0xCC
        // afterwards.
        std::vector<u8> out((bits + 7) / 8 + 4, 0xCC);
        TrnBitWriter    writer;
        writer.Init(out.data(), (bits + 7) / 8);
        for (auto [n, v] : values)
            writer.Write(n, v);
        // Bits of an unfinished last byte are only sure to be in the buffer after the flush, so
        // the checks come after it.
        writer.Flush();
        ASSERT_EQ((u64)(writer.Cursor() - out.data()), (bits + 7) / 8);
        for (size_t i = (bits + 7) / 8; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCC) << "byte past the capacity written";

        u64 at = 0;
        for (auto [n, v] : values) {
            ASSERT_EQ(BitsAt(out, at, n), v);
            at += n;
        }
        for (; at % 8; ++at)
            ASSERT_EQ(BitAt(out, at), 0u) << "padding of the last byte";
    }
}

// Of the first 20 bits, 16 fit: AB and CD are stored and E is dropped. The second write leaves no
// trace, and the cursor stops at the capacity.
TEST(TrnBitWriter, DropsWhatDoesNotFitItsRoom) {
    u8           out[4] = {0, 0, 0xCC, 0xCC};
    TrnBitWriter writer;
    writer.Init(out, 2);
    writer.Write(20, 0xABCDE);
    writer.Write(20, 0x12345);
    writer.Flush();
    EXPECT_EQ(writer.Cursor(), out + 2);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
    EXPECT_EQ(out[2], 0xCC);
    EXPECT_EQ(out[3], 0xCC);
}

}  // namespace
