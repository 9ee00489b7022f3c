// Private to the DXT codec and its tests: the block in the encoder's error space, the index
// assignment kernels (portable, SSE4.1, AVX2) and the block decoders behind the public calls.
//
//   DxtSelection, DxtSelect*       which pixels a colour block is fitted to
//   DxtBlockYcc, DxtPaletteYcc     a block's selected pixels and a palette in Y, Cb, Cr
//   DxtBlockYccGeneric/Avx2        a block's pixels into that space with their ranges
//   DxtAssignIndicesGeneric/Sse41/Avx2   nearest palette entry per pixel; the refinement's inner loop
//   DxtDecodeAlpha4/8              alpha block values into the pixels' alpha bytes
//   DxtDecodeColorGeneric/Ssse3    palette look-up of a colour block's 16 pixels
//   DxtIsa, DxtIsaBest             which kernel set this processor runs
//   DxtEncodeBlockIsa, DxtDecodeBlockIsa   the codec with an explicit kernel set (tests compare them)
#pragma once

#include "Base/Os/Types.h"

// Kernel sets, each usable only when the processor has its instructions.
enum DxtIsa : u32 {
    DXT_ISA_GENERIC = 0,
    DXT_ISA_SSE41   = 1,  // SSSE3 + SSE4.1
    DXT_ISA_AVX2    = 2,
    DXT_ISAS        = 3,
};

// The selected pixels of a block in the encoder's space, all 16 lanes filled (unselected
// lanes hold any value and are masked out by `selected`).
struct alignas(32) DxtBlockYcc {
    i32 y[16];
    i32 cb[16];
    i32 cr[16];
    u32 selected;  // bit j: pixel j takes part
};

// Four palette entries: 8-bit channels and their Y, Cb, Cr.
struct DxtPaletteYcc {
    i32 y[4];
    i32 cb[4];
    i32 cr[4];
    i32 r[4];
    i32 g[4];
    i32 b[4];
};

// The pixels a colour block is fitted to: alpha at least the threshold.
struct DxtSelection {
    u32  selected;  // bit j: pixel j
    u32  count;     // selected pixels
    u32  first;     // lowest selected pixel (0 when none)
    bool uniform;   // every selected pixel has the colour of pixel `first`
    i32  sum[3];    // blue, green, red summed over the selected pixels
};

void DxtSelectGeneric(DxtSelection* out, const u32 pixels[16], u32 threshold);
void DxtSelectSse41(DxtSelection* out, const u32 pixels[16], u32 threshold);

// Fills block->y, cb, cr with all 16 pixels in the encoder's space and lo, hi with each
// component's least and greatest value over the pixels selected by block->selected (no
// selected pixel: lo 0x7FFFFFFF, hi -1).
void DxtBlockYccGeneric(DxtBlockYcc* block, i32 lo[3], i32 hi[3], const u32 pixels[16]);
void DxtBlockYccAvx2(DxtBlockYcc* block, i32 lo[3], i32 hi[3], const u32 pixels[16]);

// Result of one index assignment.
struct DxtAssignResult {
    u32 indices;    // 2 bits per pixel; unselected pixels 3
    u32 error;      // sum over selected pixels of 2|dY| + |dCb| + |dCr|
    u32 counts[4];  // selected pixels per entry
};

// The four palette colours (8-bit channels) of endpoints c0, c1 as R5G6B5 words: the widened
// endpoints, then two thirds (c0 > c1) or twice their rounded mean.
inline void DxtPaletteColours(i32 r[4], i32 g[4], i32 b[4], u32 c0, u32 c1) {
    r[0] = (i32)(((c0 >> 11) << 3) | (c0 >> 13));
    g[0] = (i32)((((c0 >> 5) & 0x3F) << 2) | ((c0 >> 9) & 0x3));
    b[0] = (i32)(((c0 & 0x1F) << 3) | ((c0 >> 2) & 0x7));
    r[1] = (i32)(((c1 >> 11) << 3) | (c1 >> 13));
    g[1] = (i32)((((c1 >> 5) & 0x3F) << 2) | ((c1 >> 9) & 0x3));
    b[1] = (i32)(((c1 & 0x1F) << 3) | ((c1 >> 2) & 0x7));
    if (c0 > c1) {
        r[2] = (2 * r[0] + r[1] + 1) / 3;
        g[2] = (2 * g[0] + g[1] + 1) / 3;
        b[2] = (2 * b[0] + b[1] + 1) / 3;
        r[3] = (r[0] + 2 * r[1] + 1) / 3;
        g[3] = (g[0] + 2 * g[1] + 1) / 3;
        b[3] = (b[0] + 2 * b[1] + 1) / 3;
    } else {
        r[2] = r[3] = (r[0] + r[1] + 1) >> 1;
        g[2] = g[3] = (g[0] + g[1] + 1) >> 1;
        b[2] = b[3] = (b[0] + b[1] + 1) >> 1;
    }
}

// Builds the palette of endpoint[0], endpoint[1] into *palette (r, g, b always; y, cb, cr
// as each kernel needs) and gives every selected pixel the entry of least error among the
// first `entries` (3 or 4); ties go to the lower index.
void DxtAssignIndicesGeneric(DxtAssignResult* out, DxtPaletteYcc* palette, const DxtBlockYcc* block,
                             const u32 endpoint[2], u32 entries);
void DxtAssignIndicesSse41(DxtAssignResult* out, DxtPaletteYcc* palette, const DxtBlockYcc* block,
                           const u32 endpoint[2], u32 entries);
void DxtAssignIndicesAvx2(DxtAssignResult* out, DxtPaletteYcc* palette, const DxtBlockYcc* block,
                          const u32 endpoint[2], u32 entries);

// Per channel (blue, green, red) field step and mask of an R5G6B5 word.
inline constexpr u32 DXT_FIELD_STEP[3] = {0x1, 0x20, 0x800};
inline constexpr u32 DXT_FIELD_MASK[3] = {0x1F, 0x7E0, 0xF800};

// The refinement's residual: what the selected pixels sum to per channel (sum) minus what the
// palette entries they were given sum to. Shared by every kernel set's walk.
inline void DxtResidual(i32 residual[3], const u32 counts[4], const DxtPaletteYcc& palette, const i32 sum[3]) {
    i32 used[3] = {0, 0, 0};
    for (u32 k = 0; k < 4; ++k) {
        i32 c = (i32)counts[k];
        used[0] += c * palette.b[k];
        used[1] += c * palette.g[k];
        used[2] += c * palette.r[k];
    }
    for (u32 c = 0; c < 3; ++c)
        residual[c] = sum[c] - used[c];
}

// Step t (0..5) of the refinement walk: field t >> 1 of endpoint t & 1 of the best pair moves one
// step towards the residual; the pair is ordered for the block's palette mode.
inline void DxtWalkStep(u32* end0, u32* end1, u32 t, u32 best0, u32 best1, const i32 residual[3], bool transparent) {
    const u32 channel = t >> 1;
    const u32 w = t & 1 ? best1 : best0;
    const u32 moved = residual[channel] > 0 ? w + DXT_FIELD_STEP[channel] : w - DXT_FIELD_STEP[channel];
    const u32 stepped = (w & ~DXT_FIELD_MASK[channel]) | (moved & DXT_FIELD_MASK[channel]);
    *end0 = t & 1 ? best0 : stepped;
    *end1 = t & 1 ? stepped : best1;
    if (*end0 != *end1 && (*end0 > *end1) == transparent) {
        const u32 swap = *end0;
        *end0 = *end1;
        *end1 = swap;
    }
}

// The colour encoder's endpoint refinement: from the pair end0, end1 (ordered for the palette
// size) to the best pair found and its indices.
struct DxtWalk {
    u32 end0, end1;
    u32 best0, best1, bestIndices;
};
// The walk with the AVX2 search for a block of several colours; sum: blue, green, red summed
// over the selected pixels; goodEnough: the error that ends the walk.
void DxtWalkAvx2(DxtWalk* walk, const DxtBlockYcc* block, u32 entries, bool transparent, const i32 sum[3],
                 u32 goodEnough);

// Replace the alpha bytes of 16 pixels by an explicit (4-bit) or interpolated alpha block's
// values; red, green and blue stay.
void DxtDecodeAlpha4(u32 pixels[16], const void* block);
void DxtDecodeAlpha8(u32 pixels[16], const void* block);

// The eight values of an interpolated alpha block with endpoints a0, a1.
void DxtAlpha8Values(u32 values[8], u32 a0, u32 a1);

// pixels[j] = palette[index j] (the four palette entries as A8R8G8B8 words).
void DxtDecodeColorGeneric(u32 pixels[16], const u32 palette[4], u32 indices);
// The same, with the alpha block of a 16-byte block (alphaEnc 2 or 3; any other alphaEnc
// leaves the palette's alpha) ORed into the top bytes, whose palette alpha must be 0.
void DxtDecodeColorSsse3(u32 pixels[16], const u32 palette[4], u32 indices, const void* alphaBlock, u32 alphaEnc);

bool   DxtIsaSupported(DxtIsa isa);  // whether this processor runs the kernel set
DxtIsa DxtIsaBest();                 // the fastest supported set (settled once)

// The public codec calls with a given kernel set; precondition DxtIsaSupported(isa).
void DxtEncodeBlockIsa(DxtIsa isa, u32* outWords, u32* outWordCount, u32 pixels[16], u32 alphaEnc, u32 colorMode);
void DxtDecodeBlockIsa(DxtIsa isa, u32 pixels[16], const void* block, u32 alphaEnc, u32 colorMode);
