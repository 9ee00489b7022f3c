// SIMD twins of the busiest pixel kernels: packing A8R8G8B8 into 16-bit pixels, exchanging
// red and blue, and blending A8R8G8B8 onto itself, eight pixels a register (AVX2). Each gives bit for bit what its plain kernel
// gives; the registry picks them by a CPU check.

#include "Engine/Gr/Img/ImgBltPixel.h"

#include <immintrin.h>

namespace {

#define AVX2 __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// EQ_DN to Bits of 8-bit values held in 16-bit lanes: (a - (a >> Bits) + half) >> (8 - Bits).
template <int Bits>
AVX2_INLINE __m256i BltDn(__m256i a) {
    const __m256i rounded =
        _mm256_add_epi16(_mm256_sub_epi16(a, _mm256_srli_epi16(a, Bits)), _mm256_set1_epi16(1 << (7 - Bits)));
    return _mm256_srli_epi16(rounded, 8 - Bits);
}

AVX2_INLINE __m256i BltMask(int m) { return _mm256_set1_epi32(m); }

enum BltPack16 { PACK_4444, PACK_1555, PACK_X555, PACK_565 };

// Eight A8R8G8B8 pixels to eight 16-bit pixels in the low halves of the 32-bit lanes. Blue and
// red (and green and alpha) are narrowed side by side in the two 16-bit halves of a lane.
template <BltPack16 Kind>
AVX2_INLINE __m256i BltPackVector(__m256i p) {
    if constexpr (Kind == PACK_4444) {
        const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
        const __m256i rb = _mm256_and_si256(p, lowBytes);
        const __m256i ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), lowBytes);
        const __m256i rb4 = BltDn<4>(rb), ga4 = BltDn<4>(ga);
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(ga4, 4), BltMask(0xF000)),
                            _mm256_and_si256(_mm256_srli_epi32(rb4, 8), BltMask(0x0F00))),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(ga4, BltMask(0xF)), 4), _mm256_and_si256(rb4, BltMask(0xF))));
    } else {
        // EQ_DN to 5 bits is (a * 31 + 159) >> 8 and to 6 bits (a * 63 + 191) >> 8 for every byte
        // a. One byte multiply-add gives green's product in the low 16-bit lane of each pixel
        // and red's in the high one, another blue's in the low lane; the shifts by 8 fold into
        // the shifts that place the fields.
        constexpr int gw = Kind == PACK_565 ? 63 : 31, gc = Kind == PACK_565 ? 191 : 159;
        const __m256i gr = _mm256_add_epi16(_mm256_maddubs_epi16(p, _mm256_set1_epi32((31 << 16) | (gw << 8))),
                                            _mm256_set1_epi32((159 << 16) | gc));
        const __m256i b = _mm256_add_epi16(_mm256_maddubs_epi16(p, _mm256_set1_epi32(31)), _mm256_set1_epi32(159));
        const __m256i b5 = _mm256_srli_epi32(b, 8);
        if constexpr (Kind == PACK_565) {
            return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(gr, 13), BltMask(0xF800)),
                                                   _mm256_and_si256(_mm256_srli_epi32(gr, 3), BltMask(0x07E0))),
                                   b5);
        } else {
            __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(gr, 14), BltMask(0x7C00)),
                                                        _mm256_and_si256(_mm256_srli_epi32(gr, 3), BltMask(0x03E0))),
                                        b5);
            if constexpr (Kind == PACK_1555)
                v = _mm256_or_si256(v, _mm256_and_si256(_mm256_srli_epi32(p, 16), BltMask(0x8000)));
            return v;
        }
    }
}

template <BltPack16 Kind>
u32 BltPackScalar(u32 p) {
    if constexpr (Kind == PACK_4444)
        return ImgBltPack4444(p);
    else if constexpr (Kind == PACK_565)
        return ImgBltPack565(p);
    else if constexpr (Kind == PACK_1555)
        return ImgBltPack1555(p);
    else
        return ImgBltPack555(p);
}

template <BltPack16 Kind>
AVX2 void BltPack16Avx2(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims) {
    for (u32 y = 0; y < dims->y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        u32 x = 0;
        for (; x + 16 <= dims->x; x += 16) {
            const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
            const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 32));
            // Values below 65536 pack without saturating; the permute undoes the lane interleave.
            const __m256i packed = _mm256_packus_epi32(BltPackVector<Kind>(p0), BltPackVector<Kind>(p1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * x), _mm256_permute4x64_epi64(packed, 0xD8));
        }
        for (; x < dims->x; ++x)
            ImgBltStore16(d + 2 * x, BltPackScalar<Kind>(ImgBltLoad32(s + 4 * x)));
    }
}

}  // namespace

void ImgBltPack4444Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Avx2<PACK_4444>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPack1555Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Avx2<PACK_1555>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPackX555Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Avx2<PACK_X555>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPack565Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                       const Coord2u* dims) {
    BltPack16Avx2<PACK_565>(dest, destPitch, source, sourcePitch, dims);
}

AVX2 void ImgBltSwapRBFast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*,
                           i32 sourcePitch, const Coord2u* dims) {
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                          10, 9, 8, 11, 14, 13, 12, 15);
    // Packed rows in both images are one long row.
    Coord2u walk = *dims;
    if (destPitch == (i32)(4 * dims->x) && sourcePitch == destPitch) {
        walk = {dims->x * dims->y, 1};
    }
    for (u32 y = 0; y < walk.y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        u32 x = 0;
        for (; x + 32 <= walk.x; x += 32) {
            __m256i p[4];
            for (u32 k = 0; k < 4; ++k)
                p[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 32 * k));
            for (u32 k = 0; k < 4; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x + 32 * k), _mm256_shuffle_epi8(p[k], swap));
        }
        for (; x + 8 <= walk.x; x += 8) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_shuffle_epi8(p, swap));
        }
        for (; x < walk.x; ++x)
            ImgBltStore32(d + 4 * x, ImgBltSwapRB(ImgBltLoad32(s + 4 * x)));
    }
}

namespace {

// The alpha blend table in arithmetic. Row k holds (k v + 8) / 15 for k <= 7 and (k v + 6) / 15
// for k >= 8 (the rest of v after row 15 - k), so a channel blends as (w s + r) / 15 +
// ((15 - w) d + 14 - r) / 15 with r = 8 for w <= 7, else 6. The byte multiply-adds take the
// even bytes (blue, red) and the odd bytes (green, alpha) of eight pixels at once against
// weights placed in every other byte; the quotients stay below 256, where n * 4370 >> 16 is
// n / 15. The weight (15 a + 128) / 255 is ((15 a + 129) * 257) >> 16.
AVX2_INLINE __m256i BltBlendPart(__m256i pixels, __m256i weights, __m256i round) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(pixels, weights), round), _mm256_set1_epi16(4370));
}

AVX2_INLINE __m256i BltBlendVector(__m256i s, __m256i d) {
    const __m256i w = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), _mm256_set1_epi32(15)), _mm256_set1_epi32(129)),
        _mm256_set1_epi32(257));
    const __m256i iw = _mm256_sub_epi32(_mm256_set1_epi32(15), w);
    const __m256i wEven = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    const __m256i iEven = _mm256_or_si256(iw, _mm256_slli_epi32(iw, 16));
    const __m256i small = _mm256_cmpgt_epi32(_mm256_set1_epi32(8), w);
    const __m256i r = _mm256_sub_epi32(_mm256_set1_epi32(6), _mm256_add_epi32(small, small));
    const __m256i rs = _mm256_or_si256(r, _mm256_slli_epi32(r, 16));
    const __m256i rd = _mm256_sub_epi16(_mm256_set1_epi16(14), rs);
    const __m256i even = _mm256_add_epi16(BltBlendPart(s, wEven, rs), BltBlendPart(d, iEven, rd));
    const __m256i odd = _mm256_add_epi16(BltBlendPart(s, _mm256_slli_epi16(wEven, 8), rs),
                                         BltBlendPart(d, _mm256_slli_epi16(iEven, 8), rd));
    const __m256i colour = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
    return _mm256_blendv_epi8(colour, _mm256_max_epu8(s, d), _mm256_set1_epi32((int)0xFF000000u));
}

}  // namespace

AVX2 void ImgBltBlend8888Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*,
                              i32 sourcePitch, const Coord2u* dims) {
    Coord2u walk = *dims;
    if (destPitch == (i32)(4 * dims->x) && sourcePitch == destPitch)
        walk = {dims->x * dims->y, 1};
    for (u32 y = 0; y < walk.y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        u32 x = 0;
        for (; x + 16 <= walk.x; x += 16) {
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 32));
            const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
            const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), BltBlendVector(s0, d0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x + 32), BltBlendVector(s1, d1));
        }
        for (; x + 8 <= walk.x; x += 8) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), BltBlendVector(sv, dv));
        }
        for (; x < walk.x; ++x)
            ImgBltStore32(d + 4 * x, ImgBltBlendPixel(ImgBltLoad32(s + 4 * x), ImgBltLoad32(d + 4 * x)));
    }
}

AVX2 void ImgBltBlendBlockFast(u32 under[16], const u32 over[16], bool keepAlpha) {
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    for (u32 half = 0; half < 16; half += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + half));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over + half));
        __m256i blended = BltBlendVector(s, d);
        if (keepAlpha)
            blended = _mm256_blendv_epi8(blended, d, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(under + half), blended);
    }
}

bool ImgBltIsaSupported(ImgBltIsa isa) {
    __builtin_cpu_init();
    switch (isa) {
    case IMG_BLT_ISA_GENERIC: return true;
    case IMG_BLT_ISA_SSSE3:   return __builtin_cpu_supports("ssse3");
    case IMG_BLT_ISA_SSE41:   return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case IMG_BLT_ISA_AVX2:    return __builtin_cpu_supports("avx2");
    default:                  return false;
    }
}
