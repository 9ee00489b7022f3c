// SIMD twins of the busiest pixel kernels: packing A8R8G8B8 into 16-bit pixels and exchanging
// red and blue, four pixels a register (SSSE3). Each gives bit for bit what its plain kernel
// gives; the registry picks them by a CPU check.

#include "Engine/Gr/Img/ImgBltPixel.h"

#include <immintrin.h>

namespace {

#define SSSE3 __attribute__((target("ssse3")))
#define SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// EQ_DN to Bits of 8-bit values in 32-bit lanes: (a - (a >> Bits) + half) >> (8 - Bits).
template <int Bits>
SSSE3_INLINE __m128i BltDn(__m128i a) {
    const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(a, _mm_srli_epi32(a, Bits)), _mm_set1_epi32(1 << (7 - Bits)));
    return _mm_srli_epi32(rounded, 8 - Bits);
}

template <int Shift>
SSSE3_INLINE __m128i BltChannel(__m128i p) {
    return _mm_and_si128(_mm_srli_epi32(p, Shift), _mm_set1_epi32(0xFF));
}

enum BltPack16 { PACK_4444, PACK_1555, PACK_X555, PACK_565 };

template <BltPack16 Kind>
SSSE3_INLINE __m128i BltPackVector(__m128i p) {
    const __m128i r = BltChannel<16>(p), g = BltChannel<8>(p), b = BltChannel<0>(p);
    if constexpr (Kind == PACK_4444) {
        const __m128i a = _mm_srli_epi32(p, 24);
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(BltDn<4>(a), 12), _mm_slli_epi32(BltDn<4>(r), 8)),
                            _mm_or_si128(_mm_slli_epi32(BltDn<4>(g), 4), BltDn<4>(b)));
    } else if constexpr (Kind == PACK_565) {
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(BltDn<5>(r), 11), _mm_slli_epi32(BltDn<6>(g), 5)), BltDn<5>(b));
    } else {
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(BltDn<5>(r), 10), _mm_slli_epi32(BltDn<5>(g), 5)), BltDn<5>(b));
        if constexpr (Kind == PACK_1555)
            v = _mm_or_si128(v, _mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0x8000)));
        return v;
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
SSSE3 void BltPack16Ssse3(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims) {
    // Low halves of the eight 32-bit lanes of two registers into one register of u16.
    const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (u32 y = 0; y < dims->y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        u32 x = 0;
        for (; x + 8 <= dims->x; x += 8) {
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
            const __m128i v0 = _mm_shuffle_epi8(BltPackVector<Kind>(p0), low16);
            const __m128i v1 = _mm_shuffle_epi8(BltPackVector<Kind>(p1), low16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), _mm_unpacklo_epi64(v0, v1));
        }
        for (; x < dims->x; ++x)
            ImgBltStore16(d + 2 * x, BltPackScalar<Kind>(ImgBltLoad32(s + 4 * x)));
    }
}

}  // namespace

void ImgBltPack4444Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Ssse3<PACK_4444>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPack1555Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Ssse3<PACK_1555>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPackX555Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                        const Coord2u* dims) {
    BltPack16Ssse3<PACK_X555>(dest, destPitch, source, sourcePitch, dims);
}
void ImgBltPack565Fast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                       const Coord2u* dims) {
    BltPack16Ssse3<PACK_565>(dest, destPitch, source, sourcePitch, dims);
}

SSSE3 void ImgBltSwapRBFast(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*,
                            i32 sourcePitch, const Coord2u* dims) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    for (u32 y = 0; y < dims->y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        u32 x = 0;
        for (; x + 8 <= dims->x; x += 8) {
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_shuffle_epi8(p0, swap));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), _mm_shuffle_epi8(p1, swap));
        }
        for (; x < dims->x; ++x)
            ImgBltStore32(d + 4 * x, ImgBltSwapRB(ImgBltLoad32(s + 4 * x)));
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
