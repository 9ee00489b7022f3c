// Image scaling: cubic resampling with wrap-around, the halving path and alpha-weighted colour.
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgScaleKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Keys' cubic convolution kernel in its usual piecewise form, a = -sharpness.
double KeysKernel(double x, double a) {
    // The kernel is even, 1 at distance 0, and 0 at distances 1 and 2, so a sample that falls on a
    // source pixel returns that pixel. With a = -1 it gives 0.625 at distance 0.5 and -0.125 at
    // 1.5.
    x = std::fabs(x);
    if (x <= 1.0)
        return (a + 2.0) * x * x * x - (a + 3.0) * x * x + 1.0;
    if (x < 2.0)
        return a * x * x * x - 5.0 * a * x * x + 8.0 * a * x - 4.0 * a;
    return 0.0;
}

int WrapIndex(long i, long size) {
    // The % operator keeps the sign of its left side, so -1 % 5 is -1; adding the size and
    // reducing again gives 4. Indices several sizes away work too, which sides of one or two
    // pixels need.
    return (int)(((i % size) + size) % size);
}

u32 RoundClamp(double v) {
    // Clamping comes before rounding, so the negative lobes of the kernel cannot reach the
    // unsigned cast as negative numbers.
    v = v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v;
    return (u32)std::lround(v);
}

// Reference scaler in double precision: tiled edges, and where the result is partly
// transparent, colour averaged with alpha weights.
std::vector<u32> ReferenceScale(const std::vector<u32>& src, Coord2u srcDims, Coord2u dstDims, double sharpness) {
    std::vector<u32> out(dstDims.x * dstDims.y);
    for (u32 y = 0; y < dstDims.y; ++y) {
        // Pixel centres are mapped, not corners. Halving puts output 0 at 0.5, midway between
        // source pixels 0 and 1; enlarging 3 to 8 puts it at -0.3125.
        const double py = (y + 0.5) * srcDims.y / dstDims.y - 0.5;
        // floor is needed for positions below zero: -0.3125 must give -1, where a plain cast would
        // give 0 and shift the four taps.
        const long ny = (long)std::floor(py);
        for (u32 x = 0; x < dstDims.x; ++x) {
            const double px = (x + 0.5) * srcDims.x / dstDims.x - 0.5;
            const long nx = (long)std::floor(px);
            double a = 0, r = 0, g = 0, b = 0, ra = 0, ga = 0, ba = 0;
            // Taps from ny - 1 to ny + 2 cover every source row closer than 2, beyond which the
            // kernel is zero. The weights of the four taps sum to 1, so no normalising follows.
            for (long ty = ny - 1; ty <= ny + 2; ++ty) {
                const double wy = KeysKernel(py - ty, -sharpness);
                for (long tx = nx - 1; tx <= nx + 2; ++tx) {
                    const double w = wy * KeysKernel(px - tx, -sharpness);
                    const u32 p = src[WrapIndex(ty, srcDims.y) * srcDims.x + WrapIndex(tx, srcDims.x)];
                    const double pa = p >> 24, pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
                    a += w * pa;
                    r += w * pr, g += w * pg, b += w * pb;
                    // These sums weigh colour by alpha as well, and are used only for partly
                    // transparent results.
                    ra += w * pa * pr, ga += w * pa * pg, ba += w * pa * pb;
                }
            }
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            const u32 alpha = RoundClamp(a);
            u32 rgb[3];
            // The choice is made on the rounded alpha. A value from 1 to 254 means that a is at
            // least 0.5, so the division below cannot meet zero. At 0 and 255 the plain colour
            // averages are kept.
            if (alpha == 0 || alpha == 255) {
                rgb[0] = RoundClamp(r), rgb[1] = RoundClamp(g), rgb[2] = RoundClamp(b);
            } else {
                rgb[0] = RoundClamp(ra / a), rgb[1] = RoundClamp(ga / a), rgb[2] = RoundClamp(ba / a);
            }
            out[y * dstDims.x + x] = (alpha << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        }
    }
    return out;
}

// Pixels with alphas that are mostly 0 or 255 and sometimes in between.
std::vector<u32> ScaleRandomImage(Coord2u dims, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> image(dims.x * dims.y);
    for (u32& p : image) {
        // About a quarter of the pixels get alpha 0, a quarter a random alpha and half 255.
        // Transparent pixels keep random colour, so a scaler that mixes them in wrongly shows up.
        const u32 pick = rng() % 4;
        const u32 alpha = pick == 0 ? 0 : pick == 1 ? rng() % 256 : 255;
        p = (alpha << 24) | (rng() & 0xFFFFFF);
    }
    return image;
}

std::vector<u32> Scale(const std::vector<u32>& src, Coord2u srcDims, Coord2u dstDims, float sharpness) {
    // The fill pattern makes a pixel that the scaler leaves unwritten stand out in the
    // comparisons.
    std::vector<u32> out(dstDims.x * dstDims.y, 0xDEADBEEF);
    ImgScaleLevel(out.data(), &dstDims, src.data(), &srcDims, sharpness);
    return out;
}

int MaxChannelDifference(u32 p, u32 q) {
    // Alpha is compared like the three colours, one byte per step.
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs((int)((p >> shift) & 0xFF) - (int)((q >> shift) & 0xFF)));
    return worst;
}

TEST(ImgScale, MatchesACubicReferenceWithWrappedEdgesWithinOne) {
    struct Row {
        Coord2u src, dst;
    };
    // The sizes mix exact halving, uneven ratios, and growing on one axis while shrinking on the
    // other. On sides of one pixel all four taps wrap to the same pixel.
    const Row rows[] = {
        {{6, 6}, {3, 3}},   {{5, 7}, {9, 4}},    {{1, 1}, {3, 2}},   {{1, 4}, {3, 2}},   {{3, 1}, {1, 5}},
        {{16, 16}, {8, 8}}, {{2, 2}, {1, 1}},    {{3, 3}, {8, 8}},   {{40, 30}, {17, 23}}, {{8, 4}, {4, 2}},
        {{2, 9}, {5, 3}},   {{64, 1}, {7, 1}},
    };
    u32 seed = 1;
    // Sharpness 0 makes the kernel zero from distance 1 on, so only the two nearest pixels of each
    // axis count.
    for (float sharpness : {0.5f, 1.0f, 0.0f}) {
        for (const Row& row : rows) {
            const std::vector<u32> src = ScaleRandomImage(row.src, seed++);
            const std::vector<u32> expected = ReferenceScale(src, row.src, row.dst, sharpness);
            const std::vector<u32> actual = Scale(src, row.src, row.dst, sharpness);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_LE(MaxChannelDifference(actual[i], expected[i]), 1)
                    << row.src.x << "x" << row.src.y << " -> " << row.dst.x << "x" << row.dst.y << " s=" << sharpness
                    << " pixel " << i << std::hex << " got 0x" << actual[i] << " want 0x" << expected[i];
        }
    }
}

// At equal sizes each sample position is a source pixel, where the kernel gives weight 1 and its
// neighbours 0 at any sharpness. The match is therefore exact, including the colour of transparent
// pixels.
TEST(ImgScale, SameSizeReturnsTheImageUnchanged) {
    for (Coord2u dims : {Coord2u{5, 3}, Coord2u{1, 1}, Coord2u{7, 1}, Coord2u{8, 8}}) {
        const std::vector<u32> src = ScaleRandomImage(dims, dims.x * 31 + dims.y);
        for (float sharpness : {0.0f, 0.5f, 1.0f, 2.0f})
            EXPECT_EQ(Scale(src, dims, dims, sharpness), src) << dims.x << "x" << dims.y << " s=" << sharpness;
    }
}

// When a side is halved, every sample lies midway between two pixels, so the same four weights,
// for distances 1.5, 0.5, 0.5 and 1.5, serve the whole image. Both paths are compared without
// tolerance, so a change to the arithmetic or rounding of one must be made in the other.
TEST(ImgScale, HalvingPathGivesExactlyTheGeneralResult) {
    struct Row {
        Coord2u src, dst;
    };
    const Row rows[] = {{{2, 2}, {1, 1}}, {{16, 8}, {8, 4}}, {{4, 32}, {2, 16}}, {{64, 64}, {32, 32}}};
    for (const Row& row : rows) {
        const std::vector<u32> src = ScaleRandomImage(row.src, row.src.x + 100 * row.src.y);
        for (float sharpness : {0.0f, 0.3f, 0.5f, 1.0f, 1.7f}) {
            std::vector<u32> half(row.dst.x * row.dst.y), general(row.dst.x * row.dst.y);
            ImgScaleHalf(half.data(), &row.dst, src.data(), &row.src, sharpness);
            ImgScaleGeneral(general.data(), &row.dst, src.data(), &row.src, sharpness);
            EXPECT_EQ(half, general) << row.src.x << "x" << row.src.y << " s=" << sharpness;
            // The public entry must give these pixels too, whichever path it takes.
            EXPECT_EQ(Scale(src, row.src, row.dst, sharpness), half);
        }
    }
}

// The weights sum to 1, so a flat image must come back as it was. Channels of 0xFF are the
// sensitive ones: a float sum just under 255 would become 254 if truncated.
TEST(ImgScale, HalvingOneOpaqueColourKeepsIt) {
    const Coord2u src = {4, 4}, dst = {2, 2};
    for (u32 colour : {0xFF123456u, 0xFFFFFFFFu, 0xFF000000u, 0xFF80FF01u}) {
        for (float sharpness : {0.0f, 0.5f, 1.0f, 2.0f}) {
            const std::vector<u32> out = Scale(std::vector<u32>(16, colour), src, dst, sharpness);
            EXPECT_EQ(out, std::vector<u32>(4, colour)) << std::hex << colour << " s=" << sharpness;
        }
    }
}

// Stripes two pixels wide: halving with sharpness 1 weighs a pair of equal pixels by 0.625
// each and its neighbours by -0.125, overshooting to 318.75 and -63.75, which clamp.
TEST(ImgScale, OvershootIsClampedToTheChannelRange) {
    const Coord2u src = {8, 2}, dst = {4, 1};
    std::vector<u32> stripes(16);
    // Both rows hold the same stripes, so only the horizontal weights matter. Output 0 reads
    // pixels 7 (wrapped), 0, 1 and 2: a black pair between two white neighbours, hence the
    // negative sum.
    for (u32 i = 0; i < 16; ++i)
        stripes[i] = (i % 4) >= 2 ? 0xFFFFFFFFu : 0xFF000000u;
    const std::vector<u32> expected = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    for (float sharpness : {1.0f, 2.0f})
        EXPECT_EQ(Scale(stripes, src, dst, sharpness), expected) << sharpness;
}

TEST(ImgScale, TransparentNeighboursDoNotDarkenTheColour) {
    const Coord2u src = {4, 4};
    std::vector<u32> image(16, 0x00000000u);
    // Pixel 5 is column 1, row 1: the only opaque pixel, red among transparent black. Halving at
    // sharpness 0.5 weighs it by 0.5625 on each axis, so output 0 gets alpha 81. A plain average
    // would cut red to 81 as well; the alpha-weighted one keeps 255.
    image[5] = 0xFFFF0000u;
    for (Coord2u dst : {Coord2u{2, 2}, Coord2u{3, 3}, Coord2u{8, 8}, Coord2u{5, 7}}) {
        u32 partial = 0;
        for (u32 p : Scale(image, src, dst, 0.5f)) {
            const u32 alpha = p >> 24;
            // Alphas 0 and 255 use the plain average, where red may well be darker.
            if (alpha == 0 || alpha == 255)
                continue;
            ++partial;
            EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << std::hex << p;
        }
        // Without this, an output with no partly transparent pixel would pass with nothing
        // checked.
        EXPECT_GT(partial, 0u) << dst.x << "x" << dst.y;
    }
}

#if IMG_SCALE_HAS_SSE2
// The SSE2 kernel must give exactly the plain kernel's pixels, overshoot and all.
TEST(ImgScale, Sse2KernelMatchesThePlainKernelBitForBit) {
    std::mt19937 rng(23);
    std::vector<u32> pixels(64);
    for (u32 round = 0; round < 20000; ++round) {
        for (u32& p : pixels) {
            const u32 pick = rng() % 4;
            p = ((pick == 0 ? 0u : pick == 1 ? rng() % 256 : 255u) << 24) | (rng() & 0xFFFFFF);
        }
        // Four rows of 16 pixels. The column picks below may repeat, as they do when a narrow
        // image wraps.
        const u32* rows[4] = {&pixels[0], &pixels[16], &pixels[32], &pixels[48]};
        u32 columns[4];
        float rowWeights[4], columnWeights[4];
        for (u32 t = 0; t < 4; ++t) {
            columns[t] = rng() % 16;
            // The weights are drawn freely and need not sum to 1, so sums run below 0 and far
            // above 255 and both kernels must clamp alike.
            rowWeights[t] = std::uniform_real_distribution<float>(-0.4f, 1.2f)(rng);
            columnWeights[t] = std::uniform_real_distribution<float>(-0.4f, 1.2f)(rng);
        }
        ASSERT_EQ(ImgScalePixelSse2(rows, columns, rowWeights, columnWeights),
                  ImgScalePixelGeneric(rows, columns, rowWeights, columnWeights))
            << "round " << round;
    }
}
#endif

}  // namespace
