// The terrain's block encoders against libsquish's decoder.
#include "Engine/Map/Terrain/TrnDxt.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

u32 Expand5(u32 v) { return v << 3 | v >> 2; }
u32 Expand6(u32 v) { return v << 2 | v >> 4; }
u32 Key(TrnDxtColor c) { return 3u * c.r + 5u * c.g + c.b; }

// libsquish's RGBA bytes of a DXT1 block.
void Decode1(const u8* block, u8 rgba[64]) { squish::Decompress(rgba, block, squish::kDxt1); }

TEST(TrnDxt, OneColourGivesEqualEndsAndIndicesZero) {
    for (const TrnDxtColor c : {TrnDxtColor{0, 0, 0}, TrnDxtColor{31, 63, 31}, TrnDxtColor{12, 40, 3}}) {
        TrnDxtColor texels[16];
        std::fill(texels, texels + 16, c);
        u8 block[8];
        TrnDxtEncodeColors(texels, block);
        EXPECT_EQ(TrnDxtGet16(block), TrnDxtPack565(c));
        EXPECT_EQ(TrnDxtGet16(block + 2), TrnDxtPack565(c));
        EXPECT_EQ(TrnDxtGet32(block + 4), 0u);
    }
}

// Every block, random or on a line: the texels of smallest and largest key decode exactly, and
// on a line (not nearly across the key's axis) every texel lies within one palette step of its
// decode.
TEST(TrnDxt, ExtremesExactAndLinesWithinAStep) {
    std::mt19937 rng(91);
    for (u32 round = 0; round < 20000; ++round) {
        TrnDxtColor texels[16];
        const bool  line = round & 1;
        TrnDxtColor a{(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
        TrnDxtColor b{(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
        if (round % 7 == 1) {  // short ranges: 1 to 8 key units apart
            const u32 db = 1 + (round / 7) % 3;
            b            = a;
            b.b          = (u8)(a.b < 28 ? a.b + db : a.b - db);
            if ((round / 21) % 2)
                b.g = (u8)(a.g < 63 ? a.g + 1 : a.g - 1);
        }
        for (u32 t = 0; t < 16; ++t) {
            if (line) {
                const u32 s = rng() % 4;  // the palette's four points between a and b
                texels[t]   = {(u8)(((3 - s) * a.r + s * b.r + 1) / 3), (u8)(((3 - s) * a.g + s * b.g + 1) / 3),
                               (u8)(((3 - s) * a.b + s * b.b + 1) / 3)};
            } else {
                texels[t] = {(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
            }
        }
        if (line) {
            texels[rng() % 16] = a;
            texels[rng() % 16] = b;
        }
        u8 block[8], rgba[64];
        TrnDxtEncodeColors(texels, block);
        ASSERT_GE(TrnDxtGet16(block), TrnDxtGet16(block + 2));  // four-colour mode (or one colour)
        Decode1(block, rgba);
        // Ties: the first texel of the smallest key and the last of the largest, column by column.
        u32 lo = 0, hi = 0;
        for (u32 n = 0; n < 16; ++n) {
            const u32 t = 4 * (n % 4) + n / 4;
            if (Key(texels[t]) < Key(texels[lo]))
                lo = t;
            if (Key(texels[t]) >= Key(texels[hi]))
                hi = t;
        }
        // With every key equal all texels take A.
        for (const u32 t : Key(texels[hi]) > Key(texels[lo]) ? std::vector<u32>{lo, hi} : std::vector<u32>{lo}) {
            EXPECT_EQ(rgba[4 * t], Expand5(texels[t].r)) << round;
            EXPECT_EQ(rgba[4 * t + 1], Expand6(texels[t].g)) << round;
            EXPECT_EQ(rgba[4 * t + 2], Expand5(texels[t].b)) << round;
        }
        // The key ranks texels along one fixed axis, and the 5:6:5 rounding of a texel on the line
        // moves its key by up to 9: lines nearly across the axis cannot be followed.
        const TrnDxtColor A = texels[lo], B = texels[hi];
        if (!line || Key(B) - Key(A) < 27)
            continue;
        // One palette step, plus one unit of the channel for the texel's own rounding onto 5:6:5.
        const int step[3] = {std::abs((int)Expand5(A.r) - (int)Expand5(B.r)) / 3 + 8,
                             std::abs((int)Expand6(A.g) - (int)Expand6(B.g)) / 3 + 4,
                             std::abs((int)Expand5(A.b) - (int)Expand5(B.b)) / 3 + 8};
        for (u32 t = 0; t < 16; ++t) {
            EXPECT_LE(std::abs((int)rgba[4 * t] - (int)Expand5(texels[t].r)), step[0]) << round;
            EXPECT_LE(std::abs((int)rgba[4 * t + 1] - (int)Expand6(texels[t].g)), step[1]) << round;
            EXPECT_LE(std::abs((int)rgba[4 * t + 2] - (int)Expand5(texels[t].b)), step[2]) << round;
        }
    }
}

TEST(TrnDxt, PaletteRoundsThirdsUp) {
    TrnDxtColor p[4];
    TrnDxtDecodePalette(TrnDxtPack565({31, 0, 1}), TrnDxtPack565({0, 63, 0}), p);
    EXPECT_EQ(p[2].r, 21);  // (62 + 0 + 1) / 3
    EXPECT_EQ(p[2].g, 21);  // (0 + 63 + 1) / 3
    EXPECT_EQ(p[2].b, 1);   // (2 + 0 + 1) / 3
    EXPECT_EQ(p[3].r, 10);
    EXPECT_EQ(p[3].g, 42);
    EXPECT_EQ(p[3].b, 0);
}

TEST(TrnDxt, LightRows) {
    u8 values[16], block[16];
    std::fill(values, values + 16, 200);
    TrnDxtEncodeLight(values, 0x1234, block);
    EXPECT_EQ(block[0], 55);
    EXPECT_EQ(block[1], 55);
    for (u32 i = 2; i < 8; ++i)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(TrnDxtGet16(block + 8), 0x1234);
    EXPECT_EQ(TrnDxtGet16(block + 10), 0x1234);
    EXPECT_EQ(TrnDxtGet32(block + 12), 0u);

    for (u32 i = 0; i < 16; ++i)
        values[i] = i % 3 ? 255 : 0;
    TrnDxtEncodeLight(values, 0, block);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    u64 bits = 0;
    for (u32 i = 0; i < 6; ++i)
        bits |= (u64)block[2 + i] << (8 * i);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((bits >> (3 * i)) & 7, values[i] ? 1u : 0u) << i;
}

// libsquish decodes every light block to 255 minus each value within (max - min) / 14 + 1.
TEST(TrnDxt, LightBlocksDecodeWithinHalfAStep) {
    std::mt19937 rng(220);
    for (u32 round = 0; round < 20000; ++round) {
        u8        values[16], block[16], rgba[64];
        const u32 lo = rng() % 256, span = rng() % (256 - lo);
        for (u8& v : values)
            v = (u8)(lo + (span ? rng() % (span + 1) : 0));
        TrnDxtEncodeLight(values, 0xFFFF, block);
        squish::Decompress(rgba, block, squish::kDxt5);
        const u32 mn = *std::min_element(values, values + 16), mx = *std::max_element(values, values + 16);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_LE(std::abs((int)rgba[4 * i + 3] - (255 - (int)values[i])), (int)((mx - mn) / 14 + 1)) << round;
    }
}

}  // namespace
