#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstddef>
#include <limits>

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

// One destination pixel from 4 x 4 taps, rows outer and columns inner, in single precision.
u32 ScalePixel(const u32* const rows[4], const u32 columns[4], const float rowWeights[4],
               const float columnWeights[4]) {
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
    alpha = Clamp255(alpha);
    const u32 outA = MathRoundU(alpha);
    u32 outR, outG, outB;
    if (outA == 0 || outA == 255) {
        outR = MathRoundU(Clamp255(red));
        outG = MathRoundU(Clamp255(green));
        outB = MathRoundU(Clamp255(blue));
    } else {
        // Weighting by alpha keeps transparent neighbours from darkening the colour.
        outR = MathRoundU(Clamp255(redA / alpha));
        outG = MathRoundU(Clamp255(greenA / alpha));
        outB = MathRoundU(Clamp255(blueA / alpha));
    }
    return (outA << 24) | (outR << 16) | (outG << 8) | outB;
}

void CheckDims(const Coord2u* destDims, const Coord2u* sourceDims) {
    ASSERT(destDims->x && destDims->y);
    ASSERT(sourceDims->x && sourceDims->y);
}

}  // namespace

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
