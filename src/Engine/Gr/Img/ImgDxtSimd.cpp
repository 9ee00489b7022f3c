// SIMD twins of the DXT codec's inner loops: the encoder's pixel selection, luma/chroma
// conversion (AVX2), nearest-entry search (SSE4.1 with four pixels per register, AVX2 with
// eight) and endpoint walk (AVX2), and the decoder's palette and alpha look-ups (SSSE3 byte
// shuffles). Each gives bit for bit what its portable twin gives;
// DxtIsaBest picks one.

#include "Engine/Gr/Img/ImgDxtKernel.h"

#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Os/Err.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>

namespace {

// 16 index pairs (bit 0 of pixel j at bit j of lo, bit 1 at bit j of hi) to the 2-bit fields
// of a colour block.
inline u32 DxtInterleave(u32 lo, u32 hi) {
    // Moves bit j of a 16-bit value to bit 2j by halving the group size each round (8, 4, 2, 1).
    // Bits above 15 have to be clear on entry, or the first mask would mix them into the result.
    auto spread = [](u32 x) {
        x = (x | (x << 8)) & 0x00FF00FFu;
        x = (x | (x << 4)) & 0x0F0F0F0Fu;
        x = (x | (x << 2)) & 0x33333333u;
        x = (x | (x << 1)) & 0x55555555u;
        return x;
    };
    // Pixel 1 with index 2 has only bit 1 of hi set; it spreads to bit 2 and shifts to bit 3,
    // which is value 2 in the field at bits 2 and 3.
    return spread(lo) | (spread(hi) << 1);
}

// Shuffle control per index byte: pixel i of the four takes the four bytes of its entry.
constexpr std::array<std::array<u8, 16>, 256> DxtMakeShuffles() {
    // Row b serves one byte of a colour block's indices, so four pixels are looked up at once. Row
    // 0xE4 holds indices 0, 1, 2, 3 and is the identity shuffle; row 0x02 gives pixel 0 the bytes
    // 8 to 11 (entry 2) and the other three pixels bytes 0 to 3.
    std::array<std::array<u8, 16>, 256> table{};
    for (u32 b = 0; b < 256; ++b)
        for (u32 i = 0; i < 4; ++i)
            for (u32 m = 0; m < 4; ++m)
                table[b][4 * i + m] = (u8)(((b >> (2 * i)) & 3) * 4 + m);
    return table;
}
// The alignment is needed by the aligned load in DxtDecodeColorSsse3; each row is 16 bytes long,
// so every row start keeps it.
alignas(16) constexpr std::array<std::array<u8, 16>, 256> s_shuffles = DxtMakeShuffles();

}  // namespace

namespace {

// Index bit planes (bit j of lo / hi: bit 0 / 1 of pixel j's index) to the assignment result;
// unselected pixels take index 3.
inline void DxtFinishPlanes(DxtAssignResult* out, u32 lo, u32 hi, u32 selected, u32 error) {
    // The searches leave arbitrary bits in unselected lanes, so both planes are forced to 1 there.
    // The 0xFFFF keeps the upper half clear, as DxtInterleave needs.
    lo = (lo & selected) | (~selected & 0xFFFF);
    hi = (hi & selected) | (~selected & 0xFFFF);
    // Masking with selected keeps the forced 3s out of the counts, which DxtResidual multiplies by
    // the palette colours.
    const u32 c3 = (u32)std::popcount(lo & hi & selected);
    const u32 c2 = (u32)std::popcount(~lo & hi & selected);
    const u32 c1 = (u32)std::popcount(lo & ~hi & selected);
    // Entry 0 gets the remainder, so the four counts add up to the number of selected pixels.
    out->counts[0] = (u32)std::popcount(selected) - c1 - c2 - c3;
    out->counts[1] = c1;
    out->counts[2] = c2;
    out->counts[3] = c3;
    out->indices = DxtInterleave(lo, hi);
    out->error = error;
}

// The palette's four entries, stored for the caller and returned as doubled Y, Cb and Cr with
// one entry per lane. Both search kernels inline it (AVX2 includes SSE4.1).
struct DxtPaletteLanes {
    __m128i y2, cb, cr;
};

// Writes only r, g and b of *palette, which DxtResidual reads later. The Y, Cb and Cr values exist
// only in the returned registers, so a caller must not read them from *palette.
__attribute__((target("ssse3,sse4.1"), always_inline)) inline DxtPaletteLanes
DxtPaletteYccSse41(DxtPaletteYcc* palette, const u32 endpoint[2]) {
    i32 pr[4], pg[4], pb[4];
    DxtPaletteColours(pr, pg, pb, endpoint[0], endpoint[1]);
    const __m128i r = _mm_setr_epi32(pr[0], pr[1], pr[2], pr[3]);
    const __m128i g = _mm_setr_epi32(pg[0], pg[1], pg[2], pg[3]);
    const __m128i b = _mm_setr_epi32(pb[0], pb[1], pb[2], pb[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(palette->r), r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(palette->g), g);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(palette->b), b);
    // The bias is 128 * 65535 and lifts Cb and Cr to 0..16777215. Pure blue gives 255 * 32897 +
    // 8388480 = 16777215 for Cb, and pure yellow gives 8388480 - 255 * (25356 + 7540) = 0.
    const __m128i bias = _mm_set1_epi32(8388480);
    // Doubling Y here and in the block gives the 2|dY| term without a multiply per pixel. The
    // weights add up to 65793, so white reaches 16777215, or 33554430 doubled, well inside a
    // signed lane.
    const __m128i y2 = _mm_slli_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, _mm_set1_epi32(13992)), _mm_mullo_epi32(g, _mm_set1_epi32(47053))),
                      _mm_mullo_epi32(b, _mm_set1_epi32(4748))),
        1);
    const __m128i cb = _mm_add_epi32(
        _mm_sub_epi32(_mm_sub_epi32(_mm_mullo_epi32(b, _mm_set1_epi32(32897)), _mm_mullo_epi32(g, _mm_set1_epi32(25356))),
                      _mm_mullo_epi32(r, _mm_set1_epi32(7540))),
        bias);
    const __m128i cr = _mm_add_epi32(
        _mm_sub_epi32(_mm_sub_epi32(_mm_mullo_epi32(r, _mm_set1_epi32(32897)), _mm_mullo_epi32(g, _mm_set1_epi32(29881))),
                      _mm_mullo_epi32(b, _mm_set1_epi32(3015))),
        bias);
    return {y2, cb, cr};
}

}  // namespace

// Works in two passes, because the reference colour for the uniform test is that of the first
// selected pixel, known only once all four groups have been compared with the threshold.
__attribute__((target("ssse3,sse4.1"))) void DxtSelectSse41(DxtSelection* out, const u32 pixels[16], u32 threshold) {
    __m128i p[4], take[4];
    // The compare is a strict signed "greater than", so "at least threshold" becomes "greater than
    // threshold - 1". With threshold 128, alpha 127 fails and 128 passes; threshold 0 gives -1 and
    // selects every pixel. Alpha is shifted down to 0..255 first, so the sign does not interfere.
    const __m128i below = _mm_set1_epi32((int)threshold - 1);
    u32 selected = 0;
    for (u32 q = 0; q < 4; ++q) {
        p[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * q));
        take[q] = _mm_cmpgt_epi32(_mm_srli_epi32(p[q], 24), below);
        selected |= (u32)_mm_movemask_ps(_mm_castsi128_ps(take[q])) << (4 * q);
    }
    const u32 n = (u32)std::popcount(selected);
    // countr_zero of 0 is 32, which would index past the 16 pixels in the next line, so an empty
    // selection falls back to pixel 0.
    const u32 first = n ? (u32)std::countr_zero(selected) : 0;
    const __m128i colour = _mm_set1_epi32((int)(pixels[first] & 0x00FFFFFFu));
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    // With nothing selected, every mask is zero, so differ and sums stay zero and the block is
    // reported as uniform with zero sums.
    __m128i differ = zero, sums = zero;  // sums: 16-bit lanes b, g, r, a, b, g, r, a
    for (u32 q = 0; q < 4; ++q) {
        const __m128i kept = _mm_and_si128(p[q], take[q]);
        // Alpha is removed before the comparison, so selected pixels that differ only in alpha
        // still count as uniform.
        differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(_mm_and_si128(p[q], rgbMask), colour), take[q]));
        // Widening bytes to 16 bits leaves ample room: 16 pixels of 255 add up to 4080. Unselected
        // pixels were zeroed in kept and add nothing.
        sums = _mm_add_epi16(sums, _mm_add_epi16(_mm_unpacklo_epi8(kept, zero), _mm_unpackhi_epi8(kept, zero)));
    }
    // Adds the upper b, g, r, a group to the lower one; only the low four lanes are meaningful
    // afterwards.
    sums = _mm_add_epi16(sums, _mm_unpackhi_epi64(sums, sums));
    out->selected = selected;
    out->count = n;
    out->first = first;
    out->uniform = _mm_testz_si128(differ, differ);
    out->sum[0] = _mm_extract_epi16(sums, 0);
    out->sum[1] = _mm_extract_epi16(sums, 1);
    out->sum[2] = _mm_extract_epi16(sums, 2);
}

// The palette is built in registers and its Y, Cb, Cr computed four entries per register. Each entry's
// comparison mask moves the pixels it wins into the index bit planes, so no per-lane index
// vectors are kept.
__attribute__((target("ssse3,sse4.1"))) void DxtAssignIndicesSse41(DxtAssignResult* out, DxtPaletteYcc* palette,
                                                                   const DxtBlockYcc* block, const u32 endpoint[2],
                                                                   u32 entries) {
    const DxtPaletteLanes lanes = DxtPaletteYccSse41(palette, endpoint);
    const __m128i py2 = lanes.y2, pcb = lanes.cb, pcr = lanes.cr;

    __m128i y2[4], cb[4], cr[4], best[4];
    for (u32 q = 0; q < 4; ++q) {
        // The aligned loads rely on DxtBlockYcc's alignas(32). Y is doubled once here instead of
        // once per palette entry.
        y2[q] = _mm_slli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block->y + 4 * q)), 1);
        cb[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(block->cb + 4 * q));
        cr[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(block->cr + 4 * q));
    }
// One pixel's error is at most 33554430 + 2 * 16777215 = 67108860, so 16 of them stay below 2^30
// and neither the signed compares nor the final sum can overflow.
#define DXT_ERROR_SSE(q, ey, ecb, ecr)                                                                          \
    _mm_add_epi32(_mm_abs_epi32(_mm_sub_epi32(y2[q], ey)),                                                      \
                  _mm_add_epi32(_mm_abs_epi32(_mm_sub_epi32(cb[q], ecb)), _mm_abs_epi32(_mm_sub_epi32(cr[q], ecr))))
// A macro because the shuffle control must be a compile-time constant: k * 0x55 repeats the 2-bit
// lane number four times, so k = 2 gives 0xAA and entry 2 in all lanes. The strict compare leaves
// ties with the earlier entry. Pixels won have both plane bits replaced: for k = 2 their lo bit is
// cleared and their hi bit set. It uses best, lo and hi of the enclosing function.
#define DXT_ENTRY_SSE(k)                                                                                        \
    {                                                                                                           \
        const __m128i ey = _mm_shuffle_epi32(py2, (k) * 0x55);                                                  \
        const __m128i ecb = _mm_shuffle_epi32(pcb, (k) * 0x55);                                                 \
        const __m128i ecr = _mm_shuffle_epi32(pcr, (k) * 0x55);                                                 \
        u32 won = 0;                                                                                            \
        for (u32 q = 0; q < 4; ++q) {                                                                           \
            __m128i e = DXT_ERROR_SSE(q, ey, ecb, ecr);                                                         \
            won |= (u32)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(best[q], e))) << (4 * q);             \
            best[q] = _mm_min_epi32(best[q], e);                                                                \
        }                                                                                                       \
        lo = (lo & ~won) | (((k) & 1) ? won : 0);                                                               \
        hi = (hi & ~won) | (((k) & 2) ? won : 0);                                                               \
    }
    {
        // Entry 0 seeds the best errors without a compare, which matches the index planes starting
        // at zero.
        const __m128i ey = _mm_shuffle_epi32(py2, 0), ecb = _mm_shuffle_epi32(pcb, 0), ecr = _mm_shuffle_epi32(pcr, 0);
        for (u32 q = 0; q < 4; ++q)
            best[q] = DXT_ERROR_SSE(q, ey, ecb, ecr);
    }
    u32 lo = 0, hi = 0;
    // With equal endpoints all entries are the same colour, so no later entry wins a strict
    // compare and every selected pixel keeps index 0.
    DXT_ENTRY_SSE(1)
    DXT_ENTRY_SSE(2)
    if (entries == 4)
        DXT_ENTRY_SSE(3)
#undef DXT_ENTRY_SSE
#undef DXT_ERROR_SSE

    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    // The search ran over all 16 lanes; the error of unselected pixels is dropped only here, by
    // expanding each selection bit to a full lane mask.
    __m128i sum = _mm_setzero_si128();
    for (u32 q = 0; q < 4; ++q) {
        // With selected = 0x0020, group 1 gets bits = 2, so only its lane 1, pixel 5, passes the
        // compare.
        __m128i bits = _mm_set1_epi32((int)((block->selected >> (4 * q)) & 0xF));
        __m128i sel = _mm_cmpeq_epi32(_mm_and_si128(bits, laneBits), laneBits);
        sum = _mm_add_epi32(sum, _mm_and_si128(best[q], sel));
    }
    // Horizontal sum: 0x4E swaps the 64-bit halves, then 0xB1 swaps neighbouring lanes, after
    // which every lane holds the total.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    DxtFinishPlanes(out, lo, hi, block->selected, (u32)_mm_cvtsi128_si32(sum));
}

namespace {

// A block's pixels in AVX2 registers: doubled Y, Cb, Cr and the selected lanes, eight per half.
struct DxtBlockLanes {
    // Loaded once per block, so that the walk can search many endpoint pairs without touching the
    // block's memory again. A sel lane is all ones for a selected pixel and zero otherwise.
    __m256i y2[2], cb[2], cr[2], sel[2];
};

__attribute__((target("avx2"), always_inline)) inline void DxtLoadBlockAvx2(DxtBlockLanes* lanes,
                                                                            const DxtBlockYcc* block) {
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    for (u32 h = 0; h < 2; ++h) {
        // Aligned loads of 32 bytes; they fault on a DxtBlockYcc that was placed without its
        // declared alignment.
        lanes->y2[h] = _mm256_slli_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(block->y + 8 * h)), 1);
        lanes->cb[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->cb + 8 * h));
        lanes->cr[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->cr + 8 * h));
        // With selected = 0x0300, the second half gets bits = 3, so lanes 0 and 1 (pixels 8 and 9)
        // become all ones.
        const __m256i bits = _mm256_set1_epi32((int)((block->selected >> (8 * h)) & 0xFF));
        lanes->sel[h] = _mm256_cmpeq_epi32(_mm256_and_si256(bits, laneBits), laneBits);
    }
}

// The AVX2 nearest-entry search: index bit planes into *outLo, *outHi (unselected lanes any
// value) and the error over the selected pixels.
__attribute__((target("avx2"), always_inline)) inline u32 DxtSearchAvx2(u32* outLo, u32* outHi, DxtPaletteYcc* palette,
                                                                        const DxtBlockLanes& b, const u32 endpoint[2],
                                                                        u32 entries) {
    const DxtPaletteLanes lanes = DxtPaletteYccSse41(palette, endpoint);
    // The casts leave the upper 128 bits undefined. Only lanes 0 to 3 hold palette entries, so
    // entries must not exceed 4.
    const __m256i ally = _mm256_castsi128_si256(lanes.y2), allcb = _mm256_castsi128_si256(lanes.cb),
                  allcr = _mm256_castsi128_si256(lanes.cr);
    __m256i best[2];
#define DXT_ERROR_AVX2(h, ey, ecb, ecr)                                                                         \
    _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(b.y2[h], ey)),                                           \
                     _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(b.cb[h], ecb)),                         \
                                      _mm256_abs_epi32(_mm256_sub_epi32(b.cr[h], ecr))))
    // Lane k of the palette registers in every lane; the upper lanes are never picked.
    {
        // Entry 0 sets the starting errors, and lo = hi = 0 below records index 0 for all pixels.
        const __m256i pick = _mm256_setzero_si256();
        const __m256i ey = _mm256_permutevar8x32_epi32(ally, pick);
        const __m256i ecb = _mm256_permutevar8x32_epi32(allcb, pick);
        const __m256i ecr = _mm256_permutevar8x32_epi32(allcr, pick);
        best[0] = DXT_ERROR_AVX2(0, ey, ecb, ecr);
        best[1] = DXT_ERROR_AVX2(1, ey, ecb, ecr);
    }
    u32 lo = 0, hi = 0;
    // The permute takes its lane number from a register, so unlike the SSE4.1 search this can be
    // an ordinary loop.
    for (u32 k = 1; k < entries; ++k) {
        const __m256i pick = _mm256_set1_epi32((int)k);
        const __m256i ey = _mm256_permutevar8x32_epi32(ally, pick);
        const __m256i ecb = _mm256_permutevar8x32_epi32(allcb, pick);
        const __m256i ecr = _mm256_permutevar8x32_epi32(allcr, pick);
        u32 won = 0;
        for (u32 h = 0; h < 2; ++h) {
            __m256i e = DXT_ERROR_AVX2(h, ey, ecb, ecr);
            // Strict compare, so a tie stays with the lower index as in the other kernels. The
            // second half's eight results go to bits 8 to 15.
            won |= (u32)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(best[h], e))) << (8 * h);
            best[h] = _mm256_min_epi32(best[h], e);
        }
        // Every pixel won by entry k has both its plane bits overwritten; a pixel moving from
        // entry 1 to entry 2 loses its lo bit and gains its hi bit.
        lo = (lo & ~won) | ((k & 1) ? won : 0);
        hi = (hi & ~won) | ((k & 2) ? won : 0);
    }
#undef DXT_ERROR_AVX2
    // Unselected lanes took part in the search but are masked to zero before the two halves are
    // added.
    const __m256i sum = _mm256_add_epi32(_mm256_and_si256(best[0], b.sel[0]), _mm256_and_si256(best[1], b.sel[1]));
    __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
    s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0xB1));
    *outLo = lo;
    *outHi = hi;
    return (u32)_mm_cvtsi128_si32(s4);
}

}  // namespace

// The popcnt target lets the bit counts of the inlined DxtFinishPlanes use the processor's
// instruction.
__attribute__((target("avx2,popcnt"))) void DxtAssignIndicesAvx2(DxtAssignResult* out, DxtPaletteYcc* palette,
                                                                 const DxtBlockYcc* block, const u32 endpoint[2],
                                                                 u32 entries) {
    DxtBlockLanes lanes;
    DxtLoadBlockAvx2(&lanes, block);
    u32 lo, hi;
    const u32 error = DxtSearchAvx2(&lo, &hi, palette, lanes, endpoint, entries);
    DxtFinishPlanes(out, lo, hi, block->selected, error);
}

// DxtEncodeColor's walk (the same steps in the same order) with the search inlined and the
// block kept in registers.
__attribute__((target("avx2,popcnt"))) void DxtWalkAvx2(DxtWalk* walk, const DxtBlockYcc* block, u32 entries,
                                                        bool transparent, const i32 sum[3], u32 goodEnough) {
    // Greedy search: each trial changes one colour field of one endpoint of the best pair so far.
    // An improvement becomes the new best and the same field is tried again; a failure moves on to
    // the next of the six fields. The walk does not return to earlier fields.
    DxtBlockLanes lanes;
    DxtLoadBlockAvx2(&lanes, block);
    const u32 selected = block->selected;
    u32 end0 = walk->end0, end1 = walk->end1;
    u32 best0 = end0, best1 = end1;
    u32 bestIndices = 0;
    // Real errors stay below 2^30, so the starting pair always beats this value. That sets the
    // best indices and the residual before the first DxtWalkStep reads them.
    u32 bestError = 0xFFFFFFFFu;
    i32 bestResidual[3] = {0, 0, 0};
    // Pairs already tried, compared sixteen at once without branches (the walk's length is
    // unpredictable); beyond sixteen a pair is tried again, which changes nothing but time.
    alignas(32) u32 tried[16] = {};
    u32 triedCount = 0;
    u32 t = 0;
    for (;;) {
        // The order of the endpoints chooses the palette in DxtPaletteColours: thirds when the
        // first is greater, the mean otherwise. A wrongly ordered pair would be searched against
        // the wrong palette.
        ASSERT_MSG(end0 == end1 || (end0 > end1) == (!transparent), "(endpoint[0] > endpoint[1]) == (!transparent)");
        // Both endpoints are 16-bit words, so the packed key is unique for each ordered pair.
        const u32 pair = end0 | (end1 << 16);
        const __m256i probe = _mm256_set1_epi32((int)pair);
        const u32 hits =
            (u32)_mm256_movemask_ps(_mm256_castsi256_ps(
                _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(tried)), probe))) |
            ((u32)_mm256_movemask_ps(_mm256_castsi256_ps(
                 _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(tried + 8)), probe)))
             << 8);
        // Unused slots hold 0, which is also the key of an all-black pair. Masking to the first
        // triedCount bits ignores them: with three pairs stored, only hits in bits 0 to 2 count.
        // At 16 the mask is 0xFFFF.
        const bool seen = (hits & ((1u << triedCount) - 1)) != 0;
        if (!seen) {
            if (triedCount < ARRAY_COUNT(tried))
                tried[triedCount++] = pair;
            const u32 trial[2] = {end0, end1};
            DxtPaletteYcc palette;
            u32 lo, hi;
            const u32 error = DxtSearchAvx2(&lo, &hi, &palette, lanes, trial, entries);
            // The strict compare means that a pair tried again cannot win. Each step back of t
            // therefore comes with a real drop in error, so the walk ends.
            if (error < bestError) {
                DxtAssignResult result;
                // Counts and packed indices are worked out only for a pair that improves the
                // error; failed trials skip that cost.
                DxtFinishPlanes(&result, lo, hi, selected, error);
                best0 = end0;
                best1 = end1;
                bestIndices = result.indices;
                bestError = error;
                // Needs the palette and counts of this same trial. Its sign sets the direction of
                // the following steps: a positive red residual means the selected pixels hold more
                // red than their entries, so red is stepped up.
                DxtResidual(bestResidual, result.counts, palette, sum);
                if (error < goodEnough)
                    break;
                // t was advanced after the step that led here, so going back by one repeats the
                // same field from the new best pair. The starting pair arrives with t = 0, where a
                // decrement would wrap the unsigned value.
                if (t > 0)
                    --t;
            }
        }
        // Tested after the trial, so the result of step 5 is still judged; if it improved, t is
        // back at 5 and the walk goes on.
        if (t == 6)
            break;
        // Steps from the best pair and not from the last trial, which discards a failed step. For
        // example, t = 3 moves green of endpoint 1. The call also reorders the pair, which keeps
        // the assertion at the top of the loop true.
        DxtWalkStep(&end0, &end1, t, best0, best1, bestResidual, transparent);
        ++t;
    }
    walk->best0 = best0;
    walk->best1 = best1;
    walk->bestIndices = bestIndices;
}

// block->selected must be set before the call, since the ranges depend on it. The pixels may be
// unaligned, but the block needs its 32-byte alignment.
__attribute__((target("avx2"))) void DxtBlockYccAvx2(DxtBlockYcc* block, i32 lo[3], i32 hi[3],
                                                     const u32 pixels[16]) {
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i bias = _mm256_set1_epi32(8388480);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i low[3], high[3];
    for (u32 c = 0; c < 3; ++c) {
        // These starting values are neutral for min and max, because all three components lie in
        // 0..16777215. They remain as the result when no pixel is selected.
        low[c] = _mm256_set1_epi32(0x7FFFFFFF);
        high[c] = _mm256_set1_epi32(-1);
    }
    for (u32 h = 0; h < 2; ++h) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8 * h));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byteMask);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask);
        const __m256i b = _mm256_and_si256(p, byteMask);
        // The same weights as in DxtPaletteYccSse41; block and palette must share one space or
        // their differences would mean nothing. Y is stored undoubled, and the searches double it
        // on loading.
        const __m256i y = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(13992)), _mm256_mullo_epi32(g, _mm256_set1_epi32(47053))),
            _mm256_mullo_epi32(b, _mm256_set1_epi32(4748)));
        const __m256i cb = _mm256_add_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(32897)),
                                              _mm256_mullo_epi32(g, _mm256_set1_epi32(25356))),
                             _mm256_mullo_epi32(r, _mm256_set1_epi32(7540))),
            bias);
        // For a grey pixel the weights leave 32897 - 29881 - 3015 = 1, so Cr is the bias plus the
        // grey level; Cb works out the same way.
        const __m256i cr = _mm256_add_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(32897)),
                                              _mm256_mullo_epi32(g, _mm256_set1_epi32(29881))),
                             _mm256_mullo_epi32(b, _mm256_set1_epi32(3015))),
            bias);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block->y + 8 * h), y);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block->cb + 8 * h), cb);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block->cr + 8 * h), cr);
        const __m256i bits = _mm256_set1_epi32((int)((block->selected >> (8 * h)) & 0xFF));
        const __m256i sel = _mm256_cmpeq_epi32(_mm256_and_si256(bits, laneBits), laneBits);
        const __m256i v[3] = {y, cb, cr};
        for (u32 c = 0; c < 3; ++c) {
            // Unselected lanes are replaced by the neutral value and so cannot move the range. The
            // mask is uniform within a 32-bit lane, so the byte blend picks whole values.
            low[c] = _mm256_min_epi32(low[c], _mm256_blendv_epi8(_mm256_set1_epi32(0x7FFFFFFF), v[c], sel));
            high[c] = _mm256_max_epi32(high[c], _mm256_blendv_epi8(_mm256_set1_epi32(-1), v[c], sel));
        }
    }
    for (u32 c = 0; c < 3; ++c) {
        // Folds eight lanes to one in three halvings: 256 to 128 bits, then the 64-bit halves,
        // then neighbouring lanes.
        __m128i l = _mm_min_epi32(_mm256_castsi256_si128(low[c]), _mm256_extracti128_si256(low[c], 1));
        l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0x4E));
        l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0xB1));
        __m128i u = _mm_max_epi32(_mm256_castsi256_si128(high[c]), _mm256_extracti128_si256(high[c], 1));
        u = _mm_max_epi32(u, _mm_shuffle_epi32(u, 0x4E));
        u = _mm_max_epi32(u, _mm_shuffle_epi32(u, 0xB1));
        lo[c] = _mm_cvtsi128_si32(l);
        hi[c] = _mm_cvtsi128_si32(u);
    }
}

namespace {

// Eight 3-bit fields (24 bits) into the low 3 bits of eight bytes.
inline u64 DxtSpread3(u64 v) {
    // Splits 24 bits into 12 per 32-bit half, then 6 per 16 bits, then 3 per byte. Fields 1, 2, 3
    // packed as 0xD1 become 0x30011 after the second step and 0x030201 after the third. Bits above
    // 23 are dropped by the first masks.
    v = (v & 0xFFF) | ((v & 0xFFF000) << 20);
    v = (v & 0x0000003F0000003Full) | ((v & 0x00000FC000000FC0ull) << 10);
    v = (v & 0x0007000700070007ull) | ((v & 0x0038003800380038ull) << 5);
    return v;
}

}  // namespace

__attribute__((target("ssse3"))) void DxtDecodeColorSsse3(u32 pixels[16], const u32 palette[4], u32 indices,
                                                          const void* alphaBlock, u32 alphaEnc) {
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette));
    // Stays zero for the other alpha encodings, so the final OR leaves the palette's own alpha in
    // place and alphaBlock is not read.
    __m128i alphaTop[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT || alphaEnc == DXT_ALPHA_ENC_INTERPOLATED) {
        const u8* a = static_cast<const u8*>(alphaBlock);
        u64 raw;
        // Copying avoids any alignment demand on the block. On x86 its first byte lands in the
        // lowest bits, where pixel 0's value is.
        std::memcpy(&raw, a, 8);
        __m128i alpha;  // one byte per pixel
        if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT) {
            const __m128i nibbles = _mm_cvtsi64_si128((long long)raw);
            const __m128i low = _mm_and_si128(nibbles, _mm_set1_epi8(0x0F));
            // The shift works on 16-bit lanes and drags bits in from the neighbouring byte; the
            // mask removes them.
            const __m128i high = _mm_and_si128(_mm_srli_epi16(nibbles, 4), _mm_set1_epi8(0x0F));
            // Low nibbles belong to even pixels and high nibbles to odd ones, so interleaving
            // restores pixel order.
            const __m128i n = _mm_unpacklo_epi8(low, high);
            // Nibble 0xA becomes 0xAA, so 0 maps to 0 and 15 to 255. Each byte is at most 15
            // before the shift, so nothing spills into its neighbour.
            alpha = _mm_or_si128(_mm_slli_epi16(n, 4), n);  // nibble * 17
        } else {
            u32 values[8];
            DxtAlpha8Values(values, a[0], a[1]);
            // Packs the eight values one per byte to serve as a shuffle table; a value above 255
            // would spill into the next slot.
            u64 table = 0;
            for (u32 k = 0; k < 8; ++k)
                table |= (u64)values[k] << (8 * k);
            // Skips the two endpoint bytes, leaving 48 bits: 16 pixels of 3 bits each.
            const u64 bits = raw >> 16;
            // The intrinsic takes the upper half first, so pixels 8 to 15 come before pixels 0 to
            // 7 in the argument list.
            const __m128i index = _mm_set_epi64x((long long)DxtSpread3(bits >> 24), (long long)DxtSpread3(bits & 0xFFFFFF));
            // Index bytes are 0 to 7, so they reach only the eight table bytes and do not set the
            // top bit, which would make the shuffle return zero.
            alpha = _mm_shuffle_epi8(_mm_cvtsi64_si128((long long)table), index);
        }
        const __m128i zero = _mm_setzero_si128();
        // With zero as the first operand, each unpack puts the alpha in the upper part of a wider
        // lane: 0xAA becomes 0xAA00, then 0xAA000000, the top byte of an A8R8G8B8 word.
        const __m128i low16 = _mm_unpacklo_epi8(zero, alpha), high16 = _mm_unpackhi_epi8(zero, alpha);
        alphaTop[0] = _mm_unpacklo_epi16(zero, low16);
        alphaTop[1] = _mm_unpackhi_epi16(zero, low16);
        alphaTop[2] = _mm_unpacklo_epi16(zero, high16);
        alphaTop[3] = _mm_unpackhi_epi16(zero, high16);
    }
    for (u32 q = 0; q < 4; ++q) {
        // Byte q of indices holds the four 2-bit fields of pixels 4q to 4q + 3 and selects the row
        // that copies their palette entries.
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(s_shuffles[(indices >> (8 * q)) & 0xFF].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * q),
                         _mm_or_si128(_mm_shuffle_epi8(entries, control), alphaTop[q]));
    }
}
