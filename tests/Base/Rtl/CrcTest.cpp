/*
 * Checks each CRC-32 kernel the processor can run against the standard check value, zlib and the
 * table kernel. Most tests loop over the list that Kernels() builds, so a kernel added there is
 * covered by those tests. Inputs vary in length, alignment and seed, and the chaining test feeds
 * one result in as the seed of the next piece.
 */
#include "Base/Rtl/Crc.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

using CrcKernel = u32 (*)(u32, const void*, u32);

struct KernelCase {
    const char* name;
    CrcKernel   kernel;
};

// The dispatching entry and each kernel this processor runs on its own, so that every kernel
// stays correct whichever one this machine dispatches to.
std::vector<KernelCase> Kernels() {
    std::vector<KernelCase> kernels = {{"CrcCompute", CrcCompute}, {"CrcComputeGeneric", CrcComputeGeneric}};
    // A kernel joins the list only when the processor reports support, as its instructions could
    // otherwise end the test run.
    if (CrcClmulSupported())
        kernels.push_back({"CrcComputeClmul", CrcComputeClmul});
    if (CrcClmulWideSupported())
        kernels.push_back({"CrcComputeClmulWide", CrcComputeClmulWide});
    return kernels;
}

// zlib takes the CRC so far as its first argument, as the kernels take their seed. The data
// pointer must not be null, because zlib then returns 0 whatever the seed.
u32 ZlibCrc(u32 seed, const u8* data, size_t bytes) {
    return (u32)crc32(seed, data, (uInt)bytes);
}

}  // namespace

TEST(Crc, CheckValueOfTheNineDigits) {
    for (const KernelCase& k : Kernels())
        EXPECT_EQ(k.kernel(0, "123456789", 9), 0xCBF43926u) << k.name;
}

// Chaining relies on this: an empty piece must leave the running CRC alone.
TEST(Crc, ZeroBytesReturnTheSeed) {
    for (const KernelCase& k : Kernels()) {
        EXPECT_EQ(k.kernel(0, nullptr, 0), 0u) << k.name;
        EXPECT_EQ(k.kernel(0xDEADBEEF, nullptr, 0), 0xDEADBEEFu) << k.name;
        EXPECT_EQ(k.kernel(0x12345678, "x", 0), 0x12345678u) << k.name;
    }
}

TEST(Crc, EqualsZlibForEveryLengthUpTo4096) {
    std::vector<u8> data = RandomBytes(4096 + 16, 1);
    for (const KernelCase& k : Kernels()) {
        for (u32 length = 0; length <= 4096; ++length) {
            u32 expected = ZlibCrc(0, data.data(), length);
            ASSERT_EQ(k.kernel(0, data.data(), length), expected) << k.name << " length " << length;
        }
    }
}

TEST(Crc, EqualsZlibAtEveryMisalignmentAndWithSeeds) {
    std::vector<u8> data = RandomBytes(70000, 2);
    std::mt19937 rng(3);
    for (const KernelCase& k : Kernels()) {
        for (u32 round = 0; round < 400; ++round) {
            u32 offset = round % 16;
            // The first 200 rounds keep to short inputs, the rest reach up to 65535 bytes; with
            // the largest offset of 15 that stays inside the 70000.
            u32 length = rng() % (round < 200 ? 512 : 65536);
            u32 seed = rng();
            ASSERT_EQ(k.kernel(seed, data.data() + offset, length), ZlibCrc(seed, data.data() + offset, length))
                << k.name << " offset " << offset << " length " << length << " seed " << seed;
        }
    }
}

TEST(Crc, ChainingSplitPiecesEqualsOneCall) {
    EXPECT_EQ(CrcCompute(CrcCompute(0, "1234", 4), "56789", 5), 0xCBF43926u);

    std::vector<u8> data = RandomBytes(100000, 4);
    u32 whole = ZlibCrc(0, data.data(), data.size());
    std::mt19937 rng(5);
    for (const KernelCase& k : Kernels()) {
        for (int round = 0; round < 20; ++round) {
            u32 crc = 0;
            size_t at = 0;
            while (at < data.size()) {
                // A piece can be empty, since the remainder can be 0; the loop then goes on with
                // the same position.
                size_t piece = std::min<size_t>(data.size() - at, rng() % (round < 10 ? 300 : 20000));
                crc = k.kernel(crc, data.data() + at, (u32)piece);
                at += piece;
            }
            ASSERT_EQ(crc, whole) << k.name << " round " << round;
        }
    }
}

TEST(Crc, EveryKernelAgreesWithTheTableKernelOnRandomData) {
    if (!CrcClmulSupported())
        GTEST_SKIP() << "no carry-less multiply on this processor";
    std::mt19937 rng(6);
    for (int round = 0; round < 300; ++round) {
        // The limit runs from 16 bytes to 1 MiB, as the shift goes from 4 to 20.
        u32 length = rng() % (1u << (4 + round % 17));
        // Seven spare bytes leave room for the largest offset and keep the pointer valid when
        // length is 0.
        std::vector<u8> data = RandomBytes(length + 7, (u32)round);
        u32 offset = rng() % 8;
        u32 seed = rng();
        const u32 expected = CrcComputeGeneric(seed, data.data() + offset, length);
        for (const KernelCase& k : Kernels())
            ASSERT_EQ(k.kernel(seed, data.data() + offset, length), expected)
                << k.name << " length " << length << " offset " << offset;
    }
}

TEST(CrcDeathTest, NullDataWithBytesAsserts) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), testing::ExitedWithCode(1), "data \\|\\| !bytes");
}
