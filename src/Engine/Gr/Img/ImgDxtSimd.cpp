// SIMD twins of the DXT codec's inner loops: the encoder's nearest-entry search (SSE4.1 with
// four pixels per register, AVX2 with eight) and the decoder's palette look-up (SSSE3 byte
// shuffle). Each gives bit for bit what its portable twin gives; DxtIsaBest picks one.

#include "Engine/Gr/Img/ImgDxtKernel.h"

#include <immintrin.h>

#include <array>
#include <bit>

namespace {

// 16 index pairs (bit 0 of pixel j at bit j of lo, bit 1 at bit j of hi) to the 2-bit fields
// of a colour block.
inline u32 DxtInterleave(u32 lo, u32 hi) {
    auto spread = [](u32 x) {
        x = (x | (x << 8)) & 0x00FF00FFu;
        x = (x | (x << 4)) & 0x0F0F0F0Fu;
        x = (x | (x << 2)) & 0x33333333u;
        x = (x | (x << 1)) & 0x55555555u;
        return x;
    };
    return spread(lo) | (spread(hi) << 1);
}

// Shuffle control per index byte: pixel i of the four takes the four bytes of its entry.
constexpr std::array<std::array<u8, 16>, 256> DxtMakeShuffles() {
    std::array<std::array<u8, 16>, 256> table{};
    for (u32 b = 0; b < 256; ++b)
        for (u32 i = 0; i < 4; ++i)
            for (u32 m = 0; m < 4; ++m)
                table[b][4 * i + m] = (u8)(((b >> (2 * i)) & 3) * 4 + m);
    return table;
}
alignas(16) constexpr std::array<std::array<u8, 16>, 256> s_shuffles = DxtMakeShuffles();

}  // namespace

__attribute__((target("ssse3,sse4.1"))) void DxtAssignIndicesSse41(DxtAssignResult* out, const DxtBlockYcc* block,
                                                                   const DxtPaletteYcc* palette, u32 entries) {
    __m128i y[4], cb[4], cr[4], bestError[4], bestIndex[4], sel[4];
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    for (u32 q = 0; q < 4; ++q) {
        y[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(block->y + 4 * q));
        cb[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(block->cb + 4 * q));
        cr[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(block->cr + 4 * q));
        bestError[q] = _mm_set1_epi32(0x7FFFFFFF);
        bestIndex[q] = _mm_setzero_si128();
        __m128i bits = _mm_set1_epi32((int)((block->selected >> (4 * q)) & 0xF));
        sel[q] = _mm_cmpeq_epi32(_mm_and_si128(bits, laneBits), laneBits);
    }
    for (u32 k = 0; k < entries; ++k) {
        const __m128i py = _mm_set1_epi32(palette->y[k]);
        const __m128i pcb = _mm_set1_epi32(palette->cb[k]);
        const __m128i pcr = _mm_set1_epi32(palette->cr[k]);
        const __m128i index = _mm_set1_epi32((int)k);
        for (u32 q = 0; q < 4; ++q) {
            __m128i e = _mm_add_epi32(_mm_slli_epi32(_mm_abs_epi32(_mm_sub_epi32(y[q], py)), 1),
                                      _mm_add_epi32(_mm_abs_epi32(_mm_sub_epi32(cb[q], pcb)),
                                                    _mm_abs_epi32(_mm_sub_epi32(cr[q], pcr))));
            __m128i better = _mm_cmpgt_epi32(bestError[q], e);
            bestError[q] = _mm_min_epi32(bestError[q], e);
            bestIndex[q] = _mm_blendv_epi8(bestIndex[q], index, better);
        }
    }
    __m128i errorSum = _mm_setzero_si128();
    u32 lo = 0, hi = 0;
    u32 counts[4] = {0, 0, 0, 0};
    const __m128i three = _mm_set1_epi32(3);
    for (u32 q = 0; q < 4; ++q) {
        errorSum = _mm_add_epi32(errorSum, _mm_and_si128(bestError[q], sel[q]));
        __m128i idx = _mm_or_si128(_mm_and_si128(bestIndex[q], sel[q]), _mm_andnot_si128(sel[q], three));
        lo |= (u32)_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(idx, 31))) << (4 * q);
        hi |= (u32)_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(idx, 30))) << (4 * q);
        for (u32 k = 0; k < 4; ++k) {
            __m128i hit = _mm_and_si128(_mm_cmpeq_epi32(bestIndex[q], _mm_set1_epi32((int)k)), sel[q]);
            counts[k] += (u32)std::popcount((u32)_mm_movemask_ps(_mm_castsi128_ps(hit)));
        }
    }
    errorSum = _mm_add_epi32(errorSum, _mm_shuffle_epi32(errorSum, 0x4E));
    errorSum = _mm_add_epi32(errorSum, _mm_shuffle_epi32(errorSum, 0xB1));
    out->error = (u32)_mm_cvtsi128_si32(errorSum);
    out->indices = DxtInterleave(lo, hi);
    for (u32 k = 0; k < 4; ++k)
        out->counts[k] = counts[k];
}

__attribute__((target("avx2"))) void DxtAssignIndicesAvx2(DxtAssignResult* out, const DxtBlockYcc* block,
                                                          const DxtPaletteYcc* palette, u32 entries) {
    __m256i y[2], cb[2], cr[2], bestError[2], bestIndex[2], sel[2];
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    for (u32 h = 0; h < 2; ++h) {
        y[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->y + 8 * h));
        cb[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->cb + 8 * h));
        cr[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(block->cr + 8 * h));
        bestError[h] = _mm256_set1_epi32(0x7FFFFFFF);
        bestIndex[h] = _mm256_setzero_si256();
        __m256i bits = _mm256_set1_epi32((int)((block->selected >> (8 * h)) & 0xFF));
        sel[h] = _mm256_cmpeq_epi32(_mm256_and_si256(bits, laneBits), laneBits);
    }
    for (u32 k = 0; k < entries; ++k) {
        const __m256i py = _mm256_set1_epi32(palette->y[k]);
        const __m256i pcb = _mm256_set1_epi32(palette->cb[k]);
        const __m256i pcr = _mm256_set1_epi32(palette->cr[k]);
        const __m256i index = _mm256_set1_epi32((int)k);
        for (u32 h = 0; h < 2; ++h) {
            __m256i e = _mm256_add_epi32(_mm256_slli_epi32(_mm256_abs_epi32(_mm256_sub_epi32(y[h], py)), 1),
                                         _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(cb[h], pcb)),
                                                          _mm256_abs_epi32(_mm256_sub_epi32(cr[h], pcr))));
            __m256i better = _mm256_cmpgt_epi32(bestError[h], e);
            bestError[h] = _mm256_min_epi32(bestError[h], e);
            bestIndex[h] = _mm256_blendv_epi8(bestIndex[h], index, better);
        }
    }
    __m256i errorSum = _mm256_add_epi32(_mm256_and_si256(bestError[0], sel[0]), _mm256_and_si256(bestError[1], sel[1]));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(errorSum), _mm256_extracti128_si256(errorSum, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    out->error = (u32)_mm_cvtsi128_si32(sum);

    u32 lo = 0, hi = 0;
    u32 counts[4] = {0, 0, 0, 0};
    const __m256i three = _mm256_set1_epi32(3);
    for (u32 h = 0; h < 2; ++h) {
        __m256i idx = _mm256_or_si256(_mm256_and_si256(bestIndex[h], sel[h]), _mm256_andnot_si256(sel[h], three));
        lo |= (u32)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(idx, 31))) << (8 * h);
        hi |= (u32)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(idx, 30))) << (8 * h);
        for (u32 k = 0; k < 4; ++k) {
            __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(bestIndex[h], _mm256_set1_epi32((int)k)), sel[h]);
            counts[k] += (u32)std::popcount((u32)_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
        }
    }
    out->indices = DxtInterleave(lo, hi);
    for (u32 k = 0; k < 4; ++k)
        out->counts[k] = counts[k];
}

__attribute__((target("ssse3"))) void DxtDecodeColorSsse3(u32 pixels[16], const u32 palette[4], u32 indices) {
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette));
    for (u32 q = 0; q < 4; ++q) {
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(s_shuffles[(indices >> (8 * q)) & 0xFF].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * q), _mm_shuffle_epi8(entries, control));
    }
}
