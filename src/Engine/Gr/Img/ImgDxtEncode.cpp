// DXT block encoder: endpoints estimated by a line fit in a luma/chroma space, then refined by
// single field steps; explicit and interpolated alpha coders; blocks of one colour or alpha.
//
// Other parts of the system rebuild texture levels with this encoder and compare bytes, so the
// arithmetic here is fixed: integer everywhere except the line fit, whose products are kept
// from being fused so that every build gives the same endpoints.

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Img/ImgTables.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Luma weights of BT.709 scaled so that each component of 8-bit RGB spans 0 .. 2^24 - 1.
inline i32 DxtY(i32 r, i32 g, i32 b) { return 13992 * r + 47053 * g + 4748 * b; }
inline i32 DxtCb(i32 r, i32 g, i32 b) { return 32897 * b - 25356 * g - 7540 * r + 8388480; }
inline i32 DxtCr(i32 r, i32 g, i32 b) { return 32897 * r - 29881 * g - 3015 * b + 8388480; }

inline u32 DxtClamp255(i64 v) { return v < 0 ? 0u : v > 255 ? 255u : (u32)v; }

// The inverse of the transform above (exact in all but a few corner triples); inputs may lie
// outside the 24-bit range after the line fit, results are clamped.
void DxtYccToRgb(u32 rgb[3], i64 y, i64 cb, i64 cr) {
    // >> on a negative i64 is a floor division by 2^32 with g++ and clang.
    rgb[0] = DxtClamp255(((65536 * y + 103197 * cr + 0x71A00000LL) >> 32) - 202);
    rgb[1] = DxtClamp255(((65536 * y - 12272 * cb - 30688 * cr + 0xE8400000LL) >> 32) + 83);
    rgb[2] = DxtClamp255(((65536 * y + 121613 * cb + 0x79B00000LL) >> 32) - 238);
}

// Keeps a product from being contracted with the following addition into one fused
// multiply-add, which rounds once instead of twice and would change the fitted endpoints.
inline double DxtNoFuse(double v) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__("" : "+x"(v));
#else
    volatile double keep = v;
    v = keep;
#endif
    return v;
}

struct DxtLine {
    double slope;
    double intercept;
};

// Least-squares lines of the two other components o[0], o[1] over the main component m across
// the n selected pixels. The sums of the components are integers, exact in any order; the
// sums of squares and products run in pixel order.
template <bool ALL>
void DxtFitLines(DxtLine lines[2], const i32* m, const i32* const o[2], u32 selected, u32 n) {
    auto take = [selected](u32 j) { return ALL || (selected & (1u << j)); };
    i64 sumM = 0, sumO[2] = {0, 0};
    for (u32 j = 0; j < 16; ++j) {
        if (take(j)) {
            sumM += m[j];
            sumO[0] += o[0][j];
            sumO[1] += o[1][j];
        }
    }
    const double meanM = (double)sumM / (double)n;
    double var = 0.0, cov[2] = {0.0, 0.0};
    for (u32 j = 0; j < 16; ++j) {
        if (!take(j))
            continue;
        double d = (double)m[j] - meanM;
        var += DxtNoFuse(d * d);
        cov[0] += DxtNoFuse(d * (double)o[0][j]);
        cov[1] += DxtNoFuse(d * (double)o[1][j]);
    }
    for (u32 i = 0; i < 2; ++i) {
        if (var < 1.0 || std::fabs(cov[i] / var) > 100.0) {
            lines[i] = {0.0, (double)sumO[i] / (double)n};
        } else {
            double slope = cov[i] / var;
            lines[i] = {slope, ((double)sumO[i] - DxtNoFuse(slope * (double)sumM)) / (double)n};
        }
    }
}

i64 DxtLineAt(const DxtLine& line, double m) {
    double v = DxtNoFuse(line.slope * m) + line.intercept;
    if (!(v > 0.0))
        return 0;
    if (v > 4294967295.0)
        return 4294967295LL;
    return (i64)v;
}

// Colour 0 from the low end rounded down, colour 1 from the high end rounded up to R5G6B5.
void DxtNarrowEndpoints(u32 endpoint[2], const i64 lowEnd[3], const i64 highEnd[3]) {
    u32 low[3], high[3];
    DxtYccToRgb(low, lowEnd[0], lowEnd[1], lowEnd[2]);
    DxtYccToRgb(high, highEnd[0], highEnd[1], highEnd[2]);
    endpoint[0] = ((31 * low[0] / 255) << 11) | ((63 * low[1] / 255) << 5) | (31 * low[2] / 255);
    endpoint[1] = (((31 * high[0] + 254) / 255) << 11) | (((63 * high[1] + 254) / 255) << 5) |
                  ((31 * high[2] + 254) / 255);
}

// First guess of the two endpoints: the ends of the fitted line along the component of
// widest spread. lo and hi: each component's least and greatest value over the selected pixels.
void DxtEstimateEndpoints(u32 endpoint[2], const DxtBlockYcc& block, u32 n, const i32 lo[3], const i32 hi[3]) {
    const i32* comp[3] = {block.y, block.cb, block.cr};
    i64 rangeY = hi[0] - lo[0], rangeCb = hi[1] - lo[1], rangeCr = hi[2] - lo[2];
    u32 main;
    if (rangeCr > 2 * rangeY && rangeCr > rangeCb)
        main = 2;
    else if (2 * rangeY < rangeCb)
        main = 1;
    else
        main = 0;

    const u32 other[2] = {main == 0 ? 1u : 0u, main == 2 ? 1u : 2u};
    const i32* const others[2] = {comp[other[0]], comp[other[1]]};
    DxtLine lines[2];
    if (block.selected == 0xFFFF)
        DxtFitLines<true>(lines, comp[main], others, block.selected, n);
    else
        DxtFitLines<false>(lines, comp[main], others, block.selected, n);

    i64 lowEnd[3], highEnd[3];
    lowEnd[main] = lo[main];
    highEnd[main] = hi[main];
    for (u32 i = 0; i < 2; ++i) {
        lowEnd[other[i]] = DxtLineAt(lines[i], (double)lo[main]);
        highEnd[other[i]] = DxtLineAt(lines[i], (double)hi[main]);
    }
    DxtNarrowEndpoints(endpoint, lowEnd, highEnd);
}

// The four palette colours of two endpoints and their Y, Cb, Cr.
void DxtBuildPalette(DxtPaletteYcc* palette, const u32 endpoint[2]) {
    DxtPaletteColours(palette->r, palette->g, palette->b, endpoint[0], endpoint[1]);
    for (u32 k = 0; k < 4; ++k) {
        const i32 r = palette->r[k], g = palette->g[k], b = palette->b[k];
        palette->y[k] = DxtY(r, g, b);
        palette->cb[k] = DxtCb(r, g, b);
        palette->cr[k] = DxtCr(r, g, b);
    }
}

inline i32 DxtAbs(i32 v) { return v < 0 ? -v : v; }

using DxtAssignFn = void (*)(DxtAssignResult*, DxtPaletteYcc*, const DxtBlockYcc*, const u32*, u32);

DxtAssignFn DxtAssignKernel(DxtIsa isa) {
    switch (isa) {
    case DXT_ISA_AVX2:  return DxtAssignIndicesAvx2;
    case DXT_ISA_SSE41: return DxtAssignIndicesSse41;
    default:            return DxtAssignIndicesGeneric;
    }
}

// Every pixel's pair of index bits: index where selected, 3 elsewhere.
inline u32 DxtUniformIndices(u32 selected, u32 index) {
    u32 pairs = selected;
    pairs = (pairs | (pairs << 8)) & 0x00FF00FFu;
    pairs = (pairs | (pairs << 4)) & 0x0F0F0F0Fu;
    pairs = (pairs | (pairs << 2)) & 0x33333333u;
    pairs = ((pairs | (pairs << 1)) & 0x55555555u) * 3;
    return ((index * 0x55555555u) & pairs) | ~pairs;
}

// A remembered one-colour block: key is its colour, bit 24 for the three-entry palette and
// bit 31 to mark the slot used.
struct DxtUniformMemo {
    u32 key;
    u32 endpoints;
    u32 index;
};
constexpr u32 DXT_UNIFORM_MEMO_BITS = 9;
thread_local DxtUniformMemo s_uniformMemo[1u << DXT_UNIFORM_MEMO_BITS];

// DxtAssignIndicesGeneric for a block whose n selected pixels all equal pixel `first`.
void DxtAssignUniform(DxtAssignResult* out, const DxtBlockYcc& block, u32 first, u32 n, const DxtPaletteYcc* palette,
                      u32 entries) {
    u32 bestIndex = 0;
    i32 bestError = 0x7FFFFFFF;
    const i32 y = block.y[first], cb = block.cb[first], cr = block.cr[first];
    for (u32 k = 0; k < entries; ++k) {
        i32 e = 2 * DxtAbs(y - palette->y[k]) + DxtAbs(cb - palette->cb[k]) + DxtAbs(cr - palette->cr[k]);
        if (e < bestError) {
            bestError = e;
            bestIndex = k;
        }
    }
    out->indices = DxtUniformIndices(block.selected, bestIndex);
    out->error = (u32)bestError * n;
    for (u32 k = 0; k < 4; ++k)
        out->counts[k] = k == bestIndex ? n : 0;
}

}  // namespace

void DxtBlockYccGeneric(DxtBlockYcc* block, i32 lo[3], i32 hi[3], const u32 pixels[16]) {
    // Unselected pixels count as the 24-bit range's far ends, which every selected value beats.
    for (u32 c = 0; c < 3; ++c) {
        lo[c] = 0x7FFFFFFF;
        hi[c] = -1;
    }
    for (u32 j = 0; j < 16; ++j) {
        const u32 p = pixels[j];
        const i32 r = (i32)((p >> 16) & 0xFF), g = (i32)((p >> 8) & 0xFF), b = (i32)(p & 0xFF);
        const i32 y = DxtY(r, g, b), cb = DxtCb(r, g, b), cr = DxtCr(r, g, b);
        block->y[j] = y;
        block->cb[j] = cb;
        block->cr[j] = cr;
        const bool take = (block->selected >> j) & 1;
        lo[0] = std::min(lo[0], take ? y : 0x7FFFFFFF);
        lo[1] = std::min(lo[1], take ? cb : 0x7FFFFFFF);
        lo[2] = std::min(lo[2], take ? cr : 0x7FFFFFFF);
        hi[0] = std::max(hi[0], take ? y : -1);
        hi[1] = std::max(hi[1], take ? cb : -1);
        hi[2] = std::max(hi[2], take ? cr : -1);
    }
}

void DxtSelectGeneric(DxtSelection* out, const u32 pixels[16], u32 threshold) {
    u32 selected = 0, n = 0;
    i32 sum[3] = {0, 0, 0};
    for (u32 j = 0; j < 16; ++j) {
        const u32 p = pixels[j];
        const u32 take = (p >> 24) >= threshold ? 1u : 0u;
        const i32 keep = -(i32)take;
        selected |= take << j;
        n += take;
        sum[0] += (i32)(p & 0xFF) & keep;
        sum[1] += (i32)((p >> 8) & 0xFF) & keep;
        sum[2] += (i32)((p >> 16) & 0xFF) & keep;
    }
    const u32 first = n ? (u32)std::countr_zero(selected) : 0;
    u32 differ = 0;
    for (u32 j = 0; j < 16; ++j)
        differ |= (pixels[j] ^ pixels[first]) & (0u - ((selected >> j) & 1)) & 0x00FFFFFFu;
    out->selected = selected;
    out->count = n;
    out->first = first;
    out->uniform = differ == 0;
    for (u32 c = 0; c < 3; ++c)
        out->sum[c] = sum[c];
}

namespace {

// The colour block of 16 pixels; pixels with alpha below threshold are left out (index 3).
void DxtEncodeColor(DxtIsa isa, u32 out[2], const u32 pixels[16], u32 threshold) {
    DxtSelection sel;
    if (isa != DXT_ISA_GENERIC)
        DxtSelectSse41(&sel, pixels, threshold);
    else
        DxtSelectGeneric(&sel, pixels, threshold);
    DxtBlockYcc block;
    block.selected = sel.selected;
    const u32 n = sel.count, first = sel.first;
    const bool uniform = sel.uniform;
    const i32* sum = sel.sum;
    bool transparent = n < 16;
    if (n == 0) {
        u32 p = pixels[0];
        u32 q = (g_imgPrecTable[IMG_PREC_DN_5_8 + ((p >> 16) & 0xFF)] << 11) |
                (g_imgPrecTable[IMG_PREC_DN_6_8 + ((p >> 8) & 0xFF)] << 5) |
                g_imgPrecTable[IMG_PREC_DN_5_8 + (p & 0xFF)];
        u32 c0 = q ? q - 1 : 0, c1 = q ? q : 1;
        out[0] = c0 | (c1 << 16);
        out[1] = 0xFFFFFFFFu;
        return;
    }

    // A block of one colour is settled by its colour and palette size alone (its error, residual
    // and their comparisons scale with the pixel count), and art repeats its flat colours, so
    // the refinement's outcome for one is remembered per thread.
    const u32 uniformKey = uniform ? (pixels[first] & 0x00FFFFFFu) | (transparent ? 0x81000000u : 0x80000000u) : 0;
    DxtUniformMemo* memo = nullptr;
    if (uniform) {
        memo = &s_uniformMemo[((uniformKey * 0x9E3779B1u) >> (32 - DXT_UNIFORM_MEMO_BITS))];
        if (memo->key == uniformKey) {
            out[0] = memo->endpoints;
            out[1] = DxtUniformIndices(block.selected, memo->index);
            return;
        }
    }

    u32 endpoint[2];
    if (uniform) {
        // One colour: the fitted line degenerates to the colour itself (zero spread, the mean
        // of equal integers is exact), so both ends are its components, and one pixel's
        // nearest entry answers for every selected pixel.
        u32 p = pixels[first];
        i32 r = (i32)((p >> 16) & 0xFF), g = (i32)((p >> 8) & 0xFF), b = (i32)(p & 0xFF);
        block.y[first] = DxtY(r, g, b);
        block.cb[first] = DxtCb(r, g, b);
        block.cr[first] = DxtCr(r, g, b);
        const i64 end[3] = {block.y[first], block.cb[first], block.cr[first]};
        DxtNarrowEndpoints(endpoint, end, end);
    } else {
        i32 lo[3], hi[3];
        if (isa == DXT_ISA_AVX2)
            DxtBlockYccAvx2(&block, lo, hi, pixels);
        else
            DxtBlockYccGeneric(&block, lo, hi, pixels);
        DxtEstimateEndpoints(endpoint, block, n, lo, hi);
    }
    if (endpoint[0] == endpoint[1]) {
        if ((endpoint[1] & 0x1F) == 0x1F)
            endpoint[0] -= 1;
        else
            endpoint[1] += 1;
    }
    if ((endpoint[0] > endpoint[1]) == transparent) {
        u32 swap = endpoint[0];
        endpoint[0] = endpoint[1];
        endpoint[1] = swap;
    }

    DxtAssignFn assign = DxtAssignKernel(isa);
    const u32 entries = transparent ? 3u : 4u;
    const u32 goodEnough = n * 524288u;
    // The pair lives in scalars: a store to one half of an array followed by a load of both
    // halves cannot be forwarded and stalls every step.
    if (!uniform && isa == DXT_ISA_AVX2) {
        DxtWalk walk;
        walk.end0 = endpoint[0];
        walk.end1 = endpoint[1];
        DxtWalkAvx2(&walk, &block, entries, transparent, sum, goodEnough);
        out[0] = walk.best0 | (walk.best1 << 16);
        out[1] = walk.bestIndices;
        return;
    }
    u32 end0 = endpoint[0], end1 = endpoint[1];
    u32 best0 = end0, best1 = end1;
    u32 bestIndices = 0;
    u32 bestError = 0xFFFFFFFFu;
    i32 bestResidual[3] = {0, 0, 0};
    // Pairs already tried: one met again cannot beat the best (the best error only falls), so
    // it counts as a failed step without being tried again.
    u32 tried[32];
    u32 triedCount = 0;
    u32 t = 0;
    for (;;) {
        ASSERT_MSG(end0 == end1 || (end0 > end1) == (!transparent), "(endpoint[0] > endpoint[1]) == (!transparent)");
        const u32 pair = end0 | (end1 << 16);
        bool seen = false;
        for (u32 i = 0; i < triedCount; ++i)
            seen |= tried[i] == pair;
        if (!seen) {
            if (triedCount < ARRAY_COUNT(tried))
                tried[triedCount++] = pair;
            const u32 trial[2] = {end0, end1};
            DxtPaletteYcc palette;
            DxtAssignResult result;
            if (uniform) {
                DxtBuildPalette(&palette, trial);
                DxtAssignUniform(&result, block, first, n, &palette, entries);
            } else {
                assign(&result, &palette, &block, trial, entries);
            }
            if (result.error < bestError) {
                best0 = end0;
                best1 = end1;
                bestIndices = result.indices;
                bestError = result.error;
                DxtResidual(bestResidual, result.counts, palette, sum);
                if (result.error < goodEnough)
                    break;
                if (t > 0)
                    --t;
            }
        }
        if (t == 6)
            break;
        DxtWalkStep(&end0, &end1, t, best0, best1, bestResidual, transparent);
        ++t;
    }
    out[0] = best0 | (best1 << 16);
    out[1] = bestIndices;
    if (memo) {
        memo->key = uniformKey;
        memo->endpoints = out[0];
        memo->index = (bestIndices >> (2 * first)) & 3;
    }
}

// Explicit alpha: one rounded nibble per pixel.
void DxtEncodeAlpha4(u32 out[2], const u32 pixels[16]) {
    out[0] = out[1] = 0;
    for (u32 j = 0; j < 16; ++j) {
        u32 nibble = (15 * (pixels[j] >> 24) + 128) / 255;
        out[j >> 3] |= nibble << (4 * (j & 7));
    }
}

// Interpolated alpha: eight evenly spread values when the alphas fill their range, else six
// values over the alphas strictly between 0 and 255, which keep their own exact codes.
void DxtEncodeAlpha8(u32 out[2], const u32 pixels[16]) {
    static constexpr u32 remapTable[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    static constexpr u32 s_sixRemap[6] = {0, 2, 3, 4, 5, 1};
    u32 minAll = 255, maxAll = 0, minInner = 255, maxInner = 0;
    for (u32 j = 0; j < 16; ++j) {
        u32 a = pixels[j] >> 24;
        minAll = a < minAll ? a : minAll;
        maxAll = a > maxAll ? a : maxAll;
        if (a != 0 && a < minInner)
            minInner = a;
        if (a != 255 && a > maxInner)
            maxInner = a;
    }
    u64 bits = 0;
    u32 alpha0, alpha1;
    if (maxInner > minInner && 5 * (maxAll - minAll) <= 7 * (maxInner - minInner)) {
        alpha0 = maxAll;
        alpha1 = minAll;
        u32 range = maxAll - minAll;
        u32 bias = range / 14;
        for (u32 j = 0; j < 16; ++j) {
            u32 a = pixels[j] >> 24;
            u32 index = ((a - minAll + bias) * 7) / range;
            ASSERT_MSG(index < ARRAY_COUNT(remapTable), "index < arrsize(remapTable)");
            bits |= (u64)remapTable[index] << (3 * j);
        }
    } else {
        u32 lo = minInner < 254 ? minInner : 254;
        u32 hi = maxInner > lo + 1 ? maxInner : lo + 1;
        alpha0 = lo;
        alpha1 = hi;
        u32 range = hi - lo;
        u32 bias = range / 10;
        for (u32 j = 0; j < 16; ++j) {
            u32 a = pixels[j] >> 24;
            u32 code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                u32 index = ((a - lo + bias) * 5) / range;
                ASSERT(index <= 5);
                code = s_sixRemap[index];
            }
            bits |= (u64)code << (3 * j);
        }
    }
    out[0] = alpha0 | (alpha1 << 8) | ((u32)(bits & 0xFFFF) << 16);
    out[1] = (u32)(bits >> 16);
}

}  // namespace

void DxtAssignIndicesGeneric(DxtAssignResult* out, DxtPaletteYcc* palette, const DxtBlockYcc* block,
                             const u32 endpoint[2], u32 entries) {
    DxtBuildPalette(palette, endpoint);
    u32 indices = 0, error = 0;
    u32 counts[4] = {0, 0, 0, 0};
    for (u32 j = 0; j < 16; ++j) {
        if (!(block->selected & (1u << j))) {
            indices |= 3u << (2 * j);
            continue;
        }
        u32 bestIndex = 0;
        i32 bestError = 0x7FFFFFFF;
        for (u32 k = 0; k < entries; ++k) {
            i32 e = 2 * DxtAbs(block->y[j] - palette->y[k]) + DxtAbs(block->cb[j] - palette->cb[k]) +
                    DxtAbs(block->cr[j] - palette->cr[k]);
            if (e < bestError) {
                bestError = e;
                bestIndex = k;
            }
        }
        indices |= bestIndex << (2 * j);
        error += (u32)bestError;
        ++counts[bestIndex];
    }
    out->indices = indices;
    out->error = error;
    for (u32 k = 0; k < 4; ++k)
        out->counts[k] = counts[k];
}

bool DxtIsaSupported(DxtIsa isa) {
    __builtin_cpu_init();  // may run before the runtime's own constructors
    switch (isa) {
    case DXT_ISA_GENERIC: return true;
    case DXT_ISA_SSE41:   return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case DXT_ISA_AVX2:    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    default:              return false;
    }
}

DxtIsa DxtIsaBest() {
    static const DxtIsa s_best = DxtIsaSupported(DXT_ISA_AVX2)    ? DXT_ISA_AVX2
                                 : DxtIsaSupported(DXT_ISA_SSE41) ? DXT_ISA_SSE41
                                                                  : DXT_ISA_GENERIC;
    return s_best;
}

void DxtEncodeBlockIsa(DxtIsa isa, u32* outWords, u32* outWordCount, u32 pixels[16], u32 alphaEnc, u32 colorMode) {
    ASSERT(alphaEnc <= DXT_ALPHA_ENC_INTERPOLATED);
    ASSERT(colorMode <= DXT_COLOR_NONE);
    *outWordCount = 0;
    if (colorMode == DXT_COLOR_SCALED) {
        for (u32 j = 0; j < 16; ++j) {
            u32 p = pixels[j];
            u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            u32 m = r > g ? r : g;
            m = m > b ? m : b;
            pixels[j] = (p & 0x00FFFFFFu) | (m << 24);
        }
    }
    if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT) {
        DxtEncodeAlpha4(outWords, pixels);
        *outWordCount = 2;
    } else if (alphaEnc == DXT_ALPHA_ENC_INTERPOLATED) {
        DxtEncodeAlpha8(outWords, pixels);
        *outWordCount = 2;
    }
    if (colorMode == DXT_COLOR_NONE)
        return;

    if (colorMode != DXT_COLOR_STRAIGHT) {
        // The colour is prepared against the alpha the block will decode to, not the input's.
        if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT)
            DxtDecodeAlpha4(pixels, outWords);
        else if (alphaEnc == DXT_ALPHA_ENC_INTERPOLATED)
            DxtDecodeAlpha8(pixels, outWords);
        for (u32 j = 0; j < 16; ++j) {
            u32 p = pixels[j];
            u32 a = p >> 24;
            u32 c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            if (colorMode == DXT_COLOR_PREMULTIPLIED) {
                for (u32& v : c)
                    v = (v * a + 128) / 255;
            } else if (a == 0) {
                pixels[j] = 0;
                continue;
            } else {
                for (u32& v : c) {
                    v = (v * 255 + a / 2) / a;
                    v = v > 255 ? 255 : v;
                }
            }
            pixels[j] = (a << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
        }
    }
    DxtEncodeColor(isa, outWords + *outWordCount, pixels, alphaEnc == DXT_ALPHA_ENC_1BIT ? 128u : 0u);
    *outWordCount += 2;
}

void ImgDxtEncodeBlock(u32* outWords, u32* outWordCount, u32 pixels[16], u32 alphaEnc, u32 colorMode) {
    DxtEncodeBlockIsa(DxtIsaBest(), outWords, outWordCount, pixels, alphaEnc, colorMode);
}

void ImgDxtEncodeAlphaBlock(void* block, const u32 pixels[16]) {
    u32 words[2];
    DxtEncodeAlpha8(words, pixels);
    __builtin_memcpy(block, words, sizeof(words));
}

void ImgDxtSolidAlphaBlock(u32 out[2], u32 alpha) {
    ASSERT(alpha <= 0xff);
    out[0] = alpha | (alpha << 8);  // equal endpoints: six-value mode, index 0 is alpha 0
    out[1] = 0;
}

void ImgDxtSolidColorBlock(u32 out[2], u32 argb, bool threeColorAllowed) {
    static constexpr u32 s_bits[3] = {5, 6, 5};  // red, green, blue
    u32 x[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
    u32 low[3], high[3], v[3], t[3];
    for (u32 c = 0; c < 3; ++c) {
        u32 bits = s_bits[c], top = (1u << bits) - 1;
        v[c] = (x[c] - (x[c] >> bits)) >> (8 - bits);
        u32 e = EQ_UP(8, bits, v[c]);
        t[c] = v[c] == top ? 0 : (x[c] - e) * 12 / (EQ_UP(8, bits, v[c] + 1) - e);
        if (t[c] < 2) {
            low[c] = high[c] = v[c];
        } else if (t[c] < 6) {
            low[c] = v[c];
            high[c] = v[c] + 1;
        } else if (t[c] < 10) {
            low[c] = v[c] + 1;
            high[c] = v[c];
        } else {
            low[c] = high[c] = v[c] + 1;
        }
    }
    u32 a = (low[0] << 11) | (low[1] << 5) | low[2];
    u32 b = (high[0] << 11) | (high[1] << 5) | high[2];
    u32 sum = 0, count = 0;
    for (u32 c = 0; c < 3; ++c) {
        if (low[c] == high[c])
            continue;
        sum += low[c] == v[c] ? t[c] : 12 - t[c];
        ++count;
    }
    u32 p = count ? (sum + count / 2) / count : 0;
    bool three = threeColorAllowed && (count == 0 || p == 5 || p == 6);
    if (count == 0 && !three) {
        if (b != 0xFFFF) {
            b += 1;
            p = 0;
        } else {
            a -= 1;
            p = 12;
        }
    }
    if (three != (b >= a)) {
        u32 swap = a;
        a = b;
        b = swap;
        p = 12 - p;
    }
    u32 index = three ? 2 : p < 2 ? 0 : p < 6 ? 2 : p < 10 ? 3 : 1;
    out[0] = a | (b << 16);
    out[1] = index * 0x55555555u;
}

void ImgDxtFillSolid(void* blocks, u32 argb, u32 blockCount) {
    ASSERT(blocks || !blockCount);
    const u32 r = ((argb >> 16) & 0xFF) * 31 + 127, g = ((argb >> 8) & 0xFF) * 63 + 127, b = (argb & 0xFF) * 31 + 127;
    const u32 color = (r / 255) << 11 | (g / 255) << 5 | b / 255;
    // Equal end colours (the three-colour mode) with index 0 everywhere: no entry is interpolated.
    const u8 block[8] = {(u8)color, (u8)(color >> 8), (u8)color, (u8)(color >> 8), 0, 0, 0, 0};
    u8* out = static_cast<u8*>(blocks);
    for (u32 i = 0; i < blockCount; ++i)
        std::memcpy(out + (size_t)i * sizeof block, block, sizeof block);
}

bool ImgDxtGetModes(u32 format, u32* alphaEnc, u32* colorMode) {
    struct Modes {
        u32 alphaEnc, colorMode;
    };
    static constexpr Modes s_modes[GR_FORMAT_DXTN - GR_FORMAT_DXT1 + 1] = {
        {DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT},                // DXT1
        {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_PREMULTIPLIED},       // DXT2
        {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT},            // DXT3
        {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_PREMULTIPLIED},   // DXT4
        {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT},        // DXT5
        {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_NONE},            // DXTA
        {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED},          // DXTL
        {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT},        // DXTN
    };
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
        return false;
    *alphaEnc = s_modes[format - GR_FORMAT_DXT1].alphaEnc;
    *colorMode = s_modes[format - GR_FORMAT_DXT1].colorMode;
    return true;
}
