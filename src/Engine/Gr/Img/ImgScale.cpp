#include "Engine/Gr/Img/ImgScale.h"

#include "Engine/Gr/Img/ImgScaleKernel.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstddef>
#include <limits>

#if IMG_SCALE_HAS_SSE2
#include <emmintrin.h>
#endif

namespace {

// Keys' cubic convolution weights of the taps n - 1, n, n + 1, n + 2 for the fraction f
// between samples n and n + 1; they add up to 1.
float B0(float f, float s) { return -s * f * (1.0f - f) * (1.0f - f); }
float B1(float f, float s) { return 1.0f - (3.0f - s) * f * f + (2.0f - s) * f * f * f; }
float B2(float f, float s) { return s * f + (3.0f - 2.0f * s) * f * f - (2.0f - s) * f * f * f; }
float B3(float f, float s) { return -s * f * f * (1.0f - f); }

// The four source positions and weights of one destination column or row.
struct Taps {
    u32   index[4];
    float weight[4];
};

float Clamp255(float v) {
    return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
}

// Nearest integer, halves up: MathRoundU's answer for every v in [0, 255] without a call per
// channel. The double sum is exact except for values far below one half, which still give 0.
u32 RoundChannel(float v) {
    return (u32)((double)v + 0.5);
}

// True modulo: any tap index lands inside the row, even for a source one pixel wide.
u32 Wrap(i64 index, u32 size) {
    const i64 m = index % (i64)size;
    return (u32)(m < 0 ? m + size : m);
}

void GeneralTaps(Taps* taps, u32 destSize, u32 sourceSize, float sharpness) {
    const float recip = 1.0f / (float)destSize;
    const float scale = (float)sourceSize;
    for (u32 x = 0; x < destSize; ++x) {
        const float pos = ((float)x + 0.5f) * scale * recip - 0.5f;
        const int n = MathFloor(pos);
        const float f = pos - (float)n;
        for (u32 t = 0; t < 4; ++t)
            taps[x].index[t] = Wrap((i64)n - 1 + t, sourceSize);
        taps[x].weight[0] = B0(f, sharpness);
        taps[x].weight[1] = B1(f, sharpness);
        taps[x].weight[2] = B2(f, sharpness);
        taps[x].weight[3] = B3(f, sharpness);
    }
}

// Rounds the seven sums of one pixel into a pixel: colour straight where the result is
// opaque or invisible, alpha-weighted otherwise.
u32 FinishPixel(float alpha, float red, float green, float blue, float redA, float greenA, float blueA) {
    alpha = Clamp255(alpha);
    const u32 outA = RoundChannel(alpha);
    u32 outR, outG, outB;
    if (outA == 0 || outA == 255) {
        outR = RoundChannel(Clamp255(red));
        outG = RoundChannel(Clamp255(green));
        outB = RoundChannel(Clamp255(blue));
    } else {
        // Weighting by alpha keeps transparent neighbours from darkening the colour.
        outR = RoundChannel(Clamp255(redA / alpha));
        outG = RoundChannel(Clamp255(greenA / alpha));
        outB = RoundChannel(Clamp255(blueA / alpha));
    }
    return (outA << 24) | (outR << 16) | (outG << 8) | outB;
}

void CheckDims(const Coord2u* destDims, const Coord2u* sourceDims) {
    ASSERT(destDims->x && destDims->y);
    ASSERT(sourceDims->x && sourceDims->y);
}

// Rows outer, columns inner, single precision; the SSE2 twin keeps this order per channel.
[[gnu::always_inline]] inline u32 ScalePixelGeneric(const u32* const rows[4], const u32 columns[4],
                                                    const float rowWeights[4], const float columnWeights[4]) {
    float alpha = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
    float redA = 0.0f, greenA = 0.0f, blueA = 0.0f;
    for (u32 i = 0; i < 4; ++i) {
        const u32* row = rows[i];
        for (u32 j = 0; j < 4; ++j) {
            const float w = rowWeights[i] * columnWeights[j];
            const u32 p = row[columns[j]];
            const float a = (float)(p >> 24);
            const float r = (float)((p >> 16) & 0xFF);
            const float g = (float)((p >> 8) & 0xFF);
            const float b = (float)(p & 0xFF);
            const float wa = w * a;
            alpha += wa;
            red += w * r;
            green += w * g;
            blue += w * b;
            redA += wa * r;
            greenA += wa * g;
            blueA += wa * b;
        }
    }
    return FinishPixel(alpha, red, green, blue, redA, greenA, blueA);
}

#if IMG_SCALE_HAS_SSE2
// Lanes hold blue, green, red, alpha (the pixel's byte order); w * alpha in lane 3 is the
// scalar wa, so every lane adds exactly what the plain kernel adds.
[[gnu::always_inline]] inline u32 ScalePixelSse2(const u32* const rows[4], const u32 columns[4],
                                                 const float rowWeights[4], const float columnWeights[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128 sums = _mm_setzero_ps();
    __m128 weightedSums = _mm_setzero_ps();
    for (u32 i = 0; i < 4; ++i) {
        const u32* row = rows[i];
        const __m128 rowWeight = _mm_set1_ps(rowWeights[i]);
        for (u32 j = 0; j < 4; ++j) {
            const __m128 w = _mm_mul_ps(rowWeight, _mm_set1_ps(columnWeights[j]));
            __m128i bytes = _mm_cvtsi32_si128((int)row[columns[j]]);
            bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
            const __m128 v = _mm_cvtepi32_ps(bytes);
            const __m128 wv = _mm_mul_ps(w, v);
            sums = _mm_add_ps(sums, wv);
            const __m128 wa = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(3, 3, 3, 3));
            weightedSums = _mm_add_ps(weightedSums, _mm_mul_ps(wa, v));
        }
    }
    alignas(16) float s[4], ws[4];
    _mm_store_ps(s, sums);
    _mm_store_ps(ws, weightedSums);
    return FinishPixel(s[3], s[2], s[1], s[0], ws[2], ws[1], ws[0]);
}
#endif

// The kernel the scaler runs: SSE2 is part of every x86-64 processor.
[[gnu::always_inline]] inline u32 ScalePixel(const u32* const rows[4], const u32 columns[4],
                                             const float rowWeights[4], const float columnWeights[4]) {
#if IMG_SCALE_HAS_SSE2
    return ScalePixelSse2(rows, columns, rowWeights, columnWeights);
#else
    return ScalePixelGeneric(rows, columns, rowWeights, columnWeights);
#endif
}

}  // namespace

u32 ImgScalePixelGeneric(const u32* const rows[4], const u32 columns[4], const float rowWeights[4],
                         const float columnWeights[4]) {
    return ScalePixelGeneric(rows, columns, rowWeights, columnWeights);
}

#if IMG_SCALE_HAS_SSE2
u32 ImgScalePixelSse2(const u32* const rows[4], const u32 columns[4], const float rowWeights[4],
                      const float columnWeights[4]) {
    return ScalePixelSse2(rows, columns, rowWeights, columnWeights);
}
#endif

void ImgScaleGeneral(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                     float sharpness) {
    CheckDims(destDims, sourceDims);
    const u64 tapBytes = ((u64)destDims->x + destDims->y) * sizeof(Taps);
    ASSERT(tapBytes <= MAX_ALLOC);
    Taps* columns = static_cast<Taps*>(MemAlloc((u32)tapBytes, 0, __FILE__, __LINE__));
    Taps* rows = columns + destDims->x;
    GeneralTaps(columns, destDims->x, sourceDims->x, sharpness);
    GeneralTaps(rows, destDims->y, sourceDims->y, sharpness);

    for (u32 y = 0; y < destDims->y; ++y) {
        const u32* rowPtrs[4];
        for (u32 t = 0; t < 4; ++t)
            rowPtrs[t] = source + (size_t)rows[y].index[t] * sourceDims->x;
        u32* out = dest + (size_t)y * destDims->x;
        for (u32 x = 0; x < destDims->x; ++x)
            out[x] = ScalePixel(rowPtrs, columns[x].index, rows[y].weight, columns[x].weight);
    }
    MemFree(columns);
}

void ImgScaleHalf(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                  float sharpness) {
    CheckDims(destDims, sourceDims);
    ASSERT(MathIsPow2(destDims->x) && MathIsPow2(destDims->y));
    ASSERT(sourceDims->x == 2 * (u64)destDims->x && sourceDims->y == 2 * (u64)destDims->y);

    // The fixed weights must be the kernel's at f = 0.5; the kernel's own values are used so
    // that halving gives exactly what the general path gives.
    const float b03 = -sharpness * 0.125f;
    const float b12 = 0.5f + sharpness * 0.125f;
    const float tolerance = 4.0f * std::numeric_limits<float>::epsilon() * (1.0f + std::fabs(sharpness));
    ASSERT_MSG(std::fabs(b12 - B2(0.5f, sharpness)) <= tolerance, "b12 == B2(0.5f, sharpness)");
    ASSERT_MSG(std::fabs(b03 - B3(0.5f, sharpness)) <= tolerance, "b03 == B3(0.5f, sharpness)");
    const float weights[4] = {B0(0.5f, sharpness), B1(0.5f, sharpness), B2(0.5f, sharpness),
                              B3(0.5f, sharpness)};

    const u32 maskX = sourceDims->x - 1;
    const u32 maskY = sourceDims->y - 1;
    for (u32 y = 0; y < destDims->y; ++y) {
        const u32* rowPtrs[4];
        for (u32 t = 0; t < 4; ++t)
            rowPtrs[t] = source + (size_t)((2 * y - 1 + t) & maskY) * sourceDims->x;
        u32* out = dest + (size_t)y * destDims->x;
        for (u32 x = 0; x < destDims->x; ++x) {
            const u32 columns[4] = {(2 * x - 1) & maskX, 2 * x, (2 * x + 1) & maskX, (2 * x + 2) & maskX};
            out[x] = ScalePixel(rowPtrs, columns, weights, weights);
        }
    }
}

void ImgScaleLevel(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                   float sharpness) {
    CheckDims(destDims, sourceDims);
    const bool halving = MathIsPow2(destDims->x) && MathIsPow2(destDims->y) &&
                         sourceDims->x == 2 * (u64)destDims->x && sourceDims->y == 2 * (u64)destDims->y;
    if (halving)
        ImgScaleHalf(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
