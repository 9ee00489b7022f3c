/*
 * Checks the bit reader and writer, which pack values from the least significant bit of each byte
 * upwards. Fixed bytes pin the bit order, the end of the data and the sticky error flag, and a
 * random round trip then ties the two classes together. The writer holds back a partial byte until
 * Flush, so the tests flush before they look at the array.
 */
#include "Base/Rtl/BitStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <vector>

TEST(BitStream, MaskHasTheLowCountBitsSet) {
    // The width 32 is the edge case, since shifting a 32-bit one by 32 is undefined.
    const std::pair<u32, u32> rows[] = {{0, 0}, {1, 1}, {5, 0x1F}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}};
    for (auto [count, mask] : rows)
        EXPECT_EQ(MathBitMaskCreate(count), mask) << count;
}

TEST(BitStream, ReaderTakesBitsLeastSignificantFirstAndFlagsTheEnd) {
    // 0xB5 is 10110101 in binary: the low three bits 101 are 5 and the remaining 10110 are 22.
    const u8   byte = 0xB5;
    CBitReader reader;
    reader.Init(&byte, 1);
    EXPECT_EQ(reader.Read(3), 5u);
    EXPECT_FALSE(reader.IsAtEnd());
    EXPECT_EQ(reader.BytesRead(), 1u);  // the byte sits in the rack
    EXPECT_EQ(reader.Read(5), 22u);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_FALSE(reader.m_error);
    // Reading no bits at the end is not an error. Asking for one bit is.
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.m_error);
}

TEST(BitStream, ReadPastTheEndGivesZeroHighBitsAndStaysFailed) {
    const u8   byte = 0xFF;
    CBitReader reader;
    reader.Init(&byte, 1);
    // Eight of the twelve bits exist. They are still returned, in the low places, along with the
    // error.
    EXPECT_EQ(reader.Read(12), 0xFFu);
    EXPECT_TRUE(reader.m_error);
    EXPECT_TRUE(reader.IsAtEnd());
    TArray<u8> none;
    reader.Init(none);  // Init clears the flag
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(reader.Read(32), 0u);
    EXPECT_TRUE(reader.m_error);

    // A reader that was never given data behaves like one with empty data.
    CBitReader empty;
    EXPECT_TRUE(empty.IsAtEnd());
    EXPECT_EQ(empty.Read(7), 0u);
    EXPECT_TRUE(empty.m_error);
}

TEST(BitStream, WriterPacksAndFlushesThePartialByte) {
    TArray<u8> bytes;
    CBitWriter writer;
    writer.Init(&bytes);
    // 5 | (22 << 3) is 0xB5, the byte the reader test takes apart.
    writer.Write(3, 5);
    writer.Write(5, 22);
    writer.Flush();
    ASSERT_EQ(bytes.Count(), 1u);
    EXPECT_EQ(bytes[0], 0xB5);
    writer.Write(1, 1);
    // These 32 bits start at bit 1 of the byte. The value's lowest bit joins the 1 before it to
    // make 0x03, and its highest bit lands alone in the fifth byte as 0x01.
    writer.Write(32, 0x80000001);
    writer.Flush();
    ASSERT_EQ(bytes.Count(), 6u);
    const u8 expected[] = {0xB5, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(bytes.Ptr(), expected, sizeof(expected)));
    writer.Flush();  // nothing left: no byte
    EXPECT_EQ(bytes.Count(), 6u);
}

TEST(BitStream, RandomWidthsRoundTrip) {
    std::mt19937 rng(1141);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::pair<u32, u32>> values(1 + rng() % 200);
        u64 totalBits = 0;
        for (auto& [bits, value] : values) {
            // Widths run from 0 to 32, both ends included.
            bits = rng() % 33;
            value = rng() & MathBitMaskCreate(bits);
            totalBits += bits;
        }
        TArray<u8> bytes;
        CBitWriter writer;
        writer.Init(&bytes);
        for (auto [bits, value] : values)
            writer.Write(bits, value);
        writer.Flush();
        ASSERT_EQ(bytes.Count(), (totalBits + 7) / 8);

        CBitReader reader;
        reader.Init(bytes);
        for (auto [bits, value] : values)
            ASSERT_EQ(reader.Read(bits), value) << bits;
        EXPECT_FALSE(reader.m_error);
        EXPECT_EQ(reader.BytesRead(), bytes.Count());
        // With 13 bits written this reads the 3 padding bits. With 16 it asks for 8 bits past the
        // end, which also gives 0 but sets the error flag.
        EXPECT_EQ(reader.Read(8 - totalBits % 8), 0u);  // the flushed padding is zero
        EXPECT_EQ(reader.m_error, totalBits % 8 == 0);
    }
}

TEST(BitStreamDeath, MisuseAsserts) {
    TArray<u8> bytes;
    CBitWriter writer;
    writer.Init(&bytes);
    // 16 needs five bits, and the writer asserts rather than cutting the value.
    EXPECT_EXIT(writer.Write(4, 16), testing::ExitedWithCode(1), "!\\(value & ~MathBitMaskCreate\\(bitCount\\)\\)");
    CBitWriter unbound;
    EXPECT_EXIT(unbound.Write(1, 1), testing::ExitedWithCode(1), "m_targetArray");
    CBitReader reader;
    EXPECT_EXIT(reader.Read(33), testing::ExitedWithCode(1), "bitCount <= 32");
}
