/*
 * Checks two alpha operations on texture levels: reading the alpha of one texel from a DXT5 level,
 * and stretching half of the alpha range in place over the levels of an image. The inputs are
 * hand-made blocks with a chosen index per texel, or random bytes from a fixed seed. Results are
 * held against worked numbers, the block decoder of the same library and libsquish. Calls that
 * break a precondition must end the process with exit code 1.
 */
#include "Engine/Gr/Img/ImgSample.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A DXT5 block with the alpha endpoints a0, a1, every index `fill` and texel `at` index `k`.
std::vector<u8> AlphaBlock(u8 a0, u8 a1, u32 fill, u32 at, u32 k) {
    std::vector<u8> block(16, 0);
    block[0] = a0;
    block[1] = a1;
    // Sixteen indices of 3 bits fill 48 bits, texel 0 lowest, so texel 15 starts at bit 45.
    // Copying the low six bytes of the u64 relies on a little-endian host. The colour half, bytes
    // 8 to 15, stays zero.
    u64 bits = 0;
    for (u32 j = 0; j < 16; ++j)
        bits |= (u64)(j == at ? k : fill) << (3 * j);
    std::memcpy(&block[2], &bits, 6);
    return block;
}

u32 Sample(const std::vector<u8>& level, u32 w, u32 h, float u, float v) {
    const u32 dims[2] = {w, h};
    const float uv[2] = {u, v};
    return ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, uv);
}

u32 DecodedAlpha(const u8* block, u32 texel) {
    u32 pixels[16] = {};
    ImgDxtDecodeAlphaBlock(pixels, block);
    return pixels[texel] >> 24;
}

TEST(ImgSampleAlpha, InterpolationEdges) {
    // Eight-value block: (6 * 200 + 100 + 3) / 7.
    EXPECT_EQ(Sample(AlphaBlock(200, 100, 0, 0, 2), 4, 4, 0, 0), 186u);
    // Six-value block: the sampler rounds with 3 where the block decoder rounds with 2.
    const std::vector<u8> six = AlphaBlock(0, 2, 0, 0, 2);
    // Index 2 of 0 and 2: the sampler gets (4 * 0 + 2 + 3) / 5 = 1, the decoder (0 + 2 + 2) / 5 =
    // 0. With 0 and 255 below, 258 / 5 and 257 / 5 both truncate to 51.
    EXPECT_EQ(Sample(six, 4, 4, 0, 0), 1u);
    EXPECT_EQ(DecodedAlpha(six.data(), 0), 0u);
    const std::vector<u8> sixFull = AlphaBlock(0, 255, 0, 0, 2);
    EXPECT_EQ(Sample(sixFull, 4, 4, 0, 0), 51u);
    EXPECT_EQ(DecodedAlpha(sixFull.data(), 0), 51u);
    // Indices 6 and 7 of the six-value mode, and uv (1, 1) as the last texel.
    EXPECT_EQ(Sample(AlphaBlock(10, 20, 0, 15, 6), 4, 4, 1, 1), 0u);
    EXPECT_EQ(Sample(AlphaBlock(10, 20, 0, 15, 7), 4, 4, 1, 1), 255u);
    // 0.5 * 3 = 1.5 truncates to column and row 1, which is texel 5, so index 0 gives a0 = 10.
    EXPECT_EQ(Sample(AlphaBlock(10, 20, 0, 15, 7), 4, 4, 0.5f, 0.5f), 10u);

    // A 2 x 16 level sampled at (0, 1) reads texel (0, 15): the fourth block.
    std::vector<u8> tall(4 * 16, 0);
    // The level is one block wide and four high, so row 15 lies in the block at byte 48, as its
    // texel 12. Index 1 reads a1 directly.
    const std::vector<u8> last = AlphaBlock(0, 99, 0, 12, 1);
    std::memcpy(&tall[48], last.data(), 16);
    EXPECT_EQ(Sample(tall, 2, 16, 0, 1), 99u);
}

// libsquish decodes the same levels: the sampled texel agrees within 1 (the rounding above).
TEST(ImgSampleAlpha, AgreesWithSquishDecompress) {
    std::mt19937 rng(9);
    for (u32 round = 0; round < 200; ++round) {
        const u32 w = 1 + rng() % 40, h = 1 + rng() % 40;
        // Partial blocks are stored whole: a width of 5 takes 2 columns.
        const u32 columns = (w + 3) / 4, rows = (h + 3) / 4;
        std::vector<u8> level(16 * columns * rows);
        for (u8& b : level)
            b = (u8)rng();
        for (u32 i = 0; i < 20; ++i) {
            const float u = (float)(rng() % 1001) / 1000.0f, v = (float)(rng() % 1001) / 1000.0f;
            // The expected texel truncates (w - 1) * u, so u = 1 stays inside the level at w - 1.
            // The bytes are random, so picking a neighbouring texel would usually miss the
            // tolerance.
            const u32 x = (u32)((float)(w - 1) * u), y = (u32)((float)(h - 1) * v);
            u8 rgba[64];
            // One block is decoded at a time into 16 RGBA pixels of 4 bytes, where alpha is the
            // last byte of each.
            squish::Decompress(rgba, &level[16 * ((y / 4) * columns + x / 4)], squish::kDxt5);
            const int want = rgba[4 * ((x % 4) + 4 * (y % 4)) + 3];
            const int got = (int)Sample(level, w, h, u, v);
            ASSERT_LE(std::abs(got - want), 1) << w << "x" << h << " at " << x << "," << y;
        }
    }
}

// Each call breaks one rule: the format, a zero width, u above 1, a null level. The strings are
// regular expressions matched against what the dying process writes to stderr.
TEST(ImgSampleAlphaDeathTest, BrokenPreconditions) {
    const std::vector<u8> block(16, 0);
    const u32 dims[2] = {4, 4}, empty[2] = {0, 4};
    const float uv[2] = {0, 0}, outside[2] = {1.5f, 0};
    EXPECT_EXIT(ImgSampleAlpha(block.data(), GR_FORMAT_DXT3, dims, uv), testing::ExitedWithCode(1),
                "format == GR_FORMAT_DXT5");
    EXPECT_EXIT(ImgSampleAlpha(block.data(), GR_FORMAT_DXT5, empty, uv), testing::ExitedWithCode(1), "dims.x && dims.y");
    EXPECT_EXIT(ImgSampleAlpha(block.data(), GR_FORMAT_DXT5, dims, outside), testing::ExitedWithCode(1), "uv.x >= 0");
    EXPECT_EXIT(ImgSampleAlpha(nullptr, GR_FORMAT_DXT5, dims, uv), testing::ExitedWithCode(1), "bits");
}

TEST(ImgUnpack, ArgbHalves) {
    const u32 alphas[5] = {0, 64, 127, 128, 255};
    // The lower half maps a to min(2 * a, 255), the upper half to 2 * (a - 128) with 0 below 128.
    // So 127 becomes 254 in one and 0 in the other.
    const u32 lower[5] = {0, 128, 254, 255, 255}, upper[5] = {0, 0, 0, 0, 254};
    for (u32 half : {IMG_UNPACK_LOWER_HALF, IMG_UNPACK_UPPER_HALF}) {
        // Level 0 holds the five alphas, level 1 (2 x 1) the first two again.
        std::vector<u32> level0(5), level1(2);
        for (u32 i = 0; i < 5; ++i)
            level0[i] = (alphas[i] << 24) | 0x123456;
        level1[0] = level0[0];
        level1[1] = level0[1];
        void* bits[2] = {level0.data(), level1.data()};
        const u32 dims[2] = {5, 1};
        ImgUnpack(bits, GR_FORMAT_A8R8G8B8, dims, 2, half);
        const u32* want = half == IMG_UNPACK_LOWER_HALF ? lower : upper;
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(level0[i], (want[i] << 24) | 0x123456) << i;
        // Only the second pixel tells whether level 1 was processed, as alpha 0 maps to 0 in both
        // halves.
        EXPECT_EQ(level1[1], (want[1] << 24) | 0x123456);
        // No levels: nothing changes.
        const std::vector<u32> kept = level0;
        ImgUnpack(bits, GR_FORMAT_A8R8G8B8, dims, 0, half);
        EXPECT_EQ(level0, kept);
    }
}

TEST(ImgUnpack, Dxt5BlocksAreCodedAgain) {
    // Two alphas a block: the stretched values are coded exactly; the colour half stays.
    std::vector<u8> level(32);
    // Block 0 alternates alphas 40 and 100, block 1 alternates 40 and 200. The lower half turns
    // these into 80, 200 and a clamped 255, still at most two values a block, which the two
    // endpoints can hold exactly.
    for (u32 b = 0; b < 2; ++b) {
        u32 pixels[16];
        for (u32 j = 0; j < 16; ++j)
            pixels[j] = (j & 1 ? (b ? 200u : 100u) : 40u) << 24;
        ImgDxtEncodeAlphaBlock(&level[16 * b], pixels);
        for (u32 i = 8; i < 16; ++i)
            level[16 * b + i] = (u8)(0x30 + i);
    }
    // A block whose first alpha byte is 0 stays whatever its indices say.
    std::vector<u8> zero = AlphaBlock(0, 180, 1, 0, 1);
    // Every index is 1, so all texels decode to 180. Stretching would give 255 or 104, so an
    // unchanged block shows that it was skipped.
    const std::vector<u8> zeroBefore = zero;
    void* zeroBits[1] = {zero.data()};
    const u32 one[2] = {4, 4};
    ImgUnpack(zeroBits, GR_FORMAT_DXT5, one, 1, IMG_UNPACK_LOWER_HALF);
    ImgUnpack(zeroBits, GR_FORMAT_DXT5, one, 1, IMG_UNPACK_UPPER_HALF);
    EXPECT_EQ(zero, zeroBefore);

    const std::vector<u8> before = level;
    void* bits[1] = {level.data()};
    const u32 dims[2] = {8, 4};
    ImgUnpack(bits, GR_FORMAT_DXT5, dims, 1, IMG_UNPACK_LOWER_HALF);
    for (u32 b = 0; b < 2; ++b) {
        EXPECT_EQ(std::memcmp(&level[16 * b + 8], &before[16 * b + 8], 8), 0);
        for (u32 j = 0; j < 16; ++j) {
            const u32 a = DecodedAlpha(&before[16 * b], j);
            EXPECT_EQ(DecodedAlpha(&level[16 * b], j), a < 128 ? 2 * a : 255u) << b << ":" << j;
        }
    }
}

TEST(ImgUnpackDeathTest, OnlyArgbAndDxt5HaveKernels) {
    u8 block[8] = {};
    void* bits[1] = {block};
    const u32 dims[2] = {4, 4};
    EXPECT_EXIT(ImgUnpack(bits, GR_FORMAT_DXT1, dims, 1, IMG_UNPACK_LOWER_HALF), testing::ExitedWithCode(1), "unpack");
}

}  // namespace
