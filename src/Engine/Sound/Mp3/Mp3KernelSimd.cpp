// The SSE2 and AVX2 forms of the four hot loops, and the choice of the set at start. Every form
// computes each value with the portable form's operations in its order (multiplies and adds,
// no fused multiply-add), so the sets decode to the same samples.
#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"
#include "Engine/Sound/Mp3/Mp3Test.h"

#include <immintrin.h>

namespace {

// Vector versions of the decoder's inner loops. The transform forms scale one row of precomputed
// weights by each nonzero input and sum the rows in registers, then hand the sums to
// Mp3OverlapAdd, Mp3ShortOverlapAdd or Mp3MatrixSpread, the same helpers the portable forms use.
// The windowing forms weigh 16 slots of synthesis state, then clamp, round and pack the sums for
// StorePcm. The weights live in g_mp3, so the tables have to be built before a kernel runs.
// Mp3KernelsChoose picks a set by processor, and Mp3TestUseKernels redirects g_mp3Kernels to a
// given one.
#define MP3_AVX2 __attribute__((target("avx2")))

// Clamps 4 sums to the 16-bit range and rounds them to nearest (even), as lrintf does.
inline __m128i RoundClip4(__m128 v) {
    // The clamp has to precede the conversion: a sum beyond the 32-bit range converts to
    // 0x80000000, which would later pack to -32768 even when the sum was positive.
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvtps_epi32(v);
}

// Writes 32 samples in order, leaving the places between them untouched. With stride 2 they land
// at pcm[0], pcm[2] up to pcm[62], so the other channel can fill the gaps in its own call.
inline void StorePcm(const __m128i* packed, i16* pcm, u32 stride) {
    if (stride == 1) {
        for (u32 i = 0; i < 4; ++i)
            _mm_storeu_si128((__m128i*)(pcm + 8 * i), packed[i]);
        return;
    }
    alignas(16) i16 tmp[32];
    for (u32 i = 0; i < 4; ++i)
        _mm_store_si128((__m128i*)(tmp + 8 * i), packed[i]);
    for (u32 j = 0; j < 32; ++j)
        pcm[j * stride] = tmp[j];
}

}  // namespace

void Mp3ImdctSse2(const f32* in, f32* overlap, f32* out, const f32* window) {
    __m128 acc[9];
    for (u32 v = 0; v < 9; ++v)
        acc[v] = _mm_setzero_ps();
    for (u32 k = 0; k < 18; ++k) {
        if (in[k] == 0.0f)
            continue;
        const __m128 x   = _mm_set1_ps(in[k]);
        const f32*   row = window + k * 40;
        // Nine vectors of four cover exactly the 36 outputs; the row's four padding values are not
        // read. Rows are 40 floats (160 bytes) apart, so each one starts on a 32-byte boundary and
        // aligned loads are valid here and in the AVX2 form.
        for (u32 v = 0; v < 9; ++v)
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(x, _mm_load_ps(row + 4 * v)));
    }
    alignas(16) f32 z[36];
    for (u32 v = 0; v < 9; ++v)
        _mm_store_ps(z + 4 * v, acc[v]);
    Mp3OverlapAdd(z, overlap, out);
}

// The target attribute lets this one function use AVX2 while the rest of the file keeps the
// build's baseline, so it may be called only after a processor check. It does not itself enable
// fused multiply-add, which would round differently from the other forms.
MP3_AVX2 void Mp3ImdctAvx2(const f32* in, f32* overlap, f32* out, const f32* window) {
    __m256 acc[5];
    for (u32 v = 0; v < 5; ++v)
        acc[v] = _mm256_setzero_ps();
    for (u32 k = 0; k < 18; ++k) {
        if (in[k] == 0.0f)
            continue;
        const __m256 x   = _mm256_set1_ps(in[k]);
        const f32*   row = window + k * 40;
        for (u32 v = 0; v < 5; ++v)
            acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(x, _mm256_load_ps(row + 8 * v)));
    }
    // Five vectors of eight give 40 values, so z needs room for the row's zero padding too;
    // Mp3OverlapAdd reads only the first 36.
    alignas(32) f32 z[40];
    for (u32 v = 0; v < 5; ++v)
        _mm256_store_ps(z + 8 * v, acc[v]);
    Mp3OverlapAdd(z, overlap, out);
}

void Mp3ImdctShortSse2(const f32* in, f32* overlap, f32* out) {
    alignas(16) f32 y[3][12];
    for (u32 w = 0; w < 3; ++w) {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
        for (u32 f = 0; f < 6; ++f) {
            // The three windows are interleaved: window 1, frequency 2 is in[3 * 2 + 1] = in[7].
            if (in[3 * f + w] == 0.0f)
                continue;
            const __m128 x   = _mm_set1_ps(in[3 * f + w]);
            const f32*   row = g_mp3.imdctShort[f];
            a0               = _mm_add_ps(a0, _mm_mul_ps(x, _mm_load_ps(row)));
            a1               = _mm_add_ps(a1, _mm_mul_ps(x, _mm_load_ps(row + 4)));
            a2               = _mm_add_ps(a2, _mm_mul_ps(x, _mm_load_ps(row + 8)));
        }
        _mm_store_ps(y[w], a0);
        _mm_store_ps(y[w] + 4, a1);
        _mm_store_ps(y[w] + 8, a2);
    }
    Mp3ShortOverlapAdd(y, overlap, out);
}

void Mp3MatrixSse2(const f32* in, f32* v) {
    __m128 acc[8];
    for (u32 i = 0; i < 8; ++i)
        acc[i] = _mm_setzero_ps();
    for (u32 k = 0; k < 32; ++k) {
        if (in[k] == 0.0f)
            continue;
        const __m128 s   = _mm_set1_ps(in[k]);
        const f32*   row = g_mp3.matrix[k];
        for (u32 i = 0; i < 8; ++i)
            acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(s, _mm_load_ps(row + 4 * i)));
    }
    alignas(16) f32 x[32];
    for (u32 i = 0; i < 8; ++i)
        _mm_store_ps(x + 4 * i, acc[i]);
    // x holds the 32 distinct DCT values; the spread derives all 64 values of the slot from them
    // by copying and negating.
    Mp3MatrixSpread(x, v);
}

MP3_AVX2 void Mp3MatrixAvx2(const f32* in, f32* v) {
    __m256 acc[4];
    for (u32 i = 0; i < 4; ++i)
        acc[i] = _mm256_setzero_ps();
    for (u32 k = 0; k < 32; ++k) {
        if (in[k] == 0.0f)
            continue;
        const __m256 s   = _mm256_set1_ps(in[k]);
        const f32*   row = g_mp3.matrix[k];
        for (u32 i = 0; i < 4; ++i)
            acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(s, _mm256_load_ps(row + 8 * i)));
    }
    alignas(32) f32 x[32];
    for (u32 i = 0; i < 4; ++i)
        _mm256_store_ps(x + 8 * i, acc[i]);
    Mp3MatrixSpread(x, v);
}

void Mp3WindowSse2(const f32* synth, u32 pos, i16* pcm, u32 stride) {
    __m128 acc[8];
    for (u32 i = 0; i < 8; ++i)
        acc[i] = _mm_setzero_ps();
    for (u32 r = 0; r < 16; ++r) {
        // The state is a ring of 16 slots, and the mask wraps the unsigned difference. With pos 2
        // and r 3, (2 - 3) & 15 is slot 15, and since r is odd its second half is read, at 15 * 64
        // + 32 = 992.
        const f32* src = synth + ((pos - r) & 15) * 64 + (r & 1) * 32;
        const f32* w   = g_mp3.synthWindow[r];
        for (u32 i = 0; i < 8; ++i)
            acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(_mm_load_ps(src + 4 * i), _mm_load_ps(w + 4 * i)));
    }
    __m128i packed[4];
    for (u32 i = 0; i < 4; ++i)
        packed[i] = _mm_packs_epi32(RoundClip4(acc[2 * i]), RoundClip4(acc[2 * i + 1]));
    StorePcm(packed, pcm, stride);
}

MP3_AVX2 void Mp3WindowAvx2(const f32* synth, u32 pos, i16* pcm, u32 stride) {
    __m256 acc[4];
    for (u32 i = 0; i < 4; ++i)
        acc[i] = _mm256_setzero_ps();
    for (u32 r = 0; r < 16; ++r) {
        const f32* src = synth + ((pos - r) & 15) * 64 + (r & 1) * 32;
        const f32* w   = g_mp3.synthWindow[r];
        for (u32 i = 0; i < 4; ++i)
            acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(_mm256_load_ps(src + 8 * i), _mm256_load_ps(w + 8 * i)));
    }
    const __m256 lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
    __m128i      packed[4];
    for (u32 i = 0; i < 4; ++i) {
        const __m256i n = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(acc[i], lo), hi));
        // Packing the two 128-bit halves keeps the samples in order; a 256-bit pack works per lane
        // and would interleave them.
        packed[i]       = _mm_packs_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
    }
    StorePcm(packed, pcm, stride);
}

const Mp3Kernels MP3_KERNELS_SSE2 = {"sse2", Mp3ImdctSse2, Mp3ImdctShortSse2, Mp3MatrixSse2, Mp3WindowSse2};
// The short IMDCT stays with SSE2 in this set: rows of g_mp3.imdctShort are 48 bytes apart, so
// only 16-byte alignment holds for each of them.
const Mp3Kernels MP3_KERNELS_AVX2 = {"avx2", Mp3ImdctAvx2, Mp3ImdctShortSse2, Mp3MatrixAvx2, Mp3WindowAvx2};

bool Mp3Avx2Supported() {
    // Fills the data that __builtin_cpu_supports reads, so the check also works if it is called
    // before static constructors have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const Mp3Kernels* Mp3KernelsChoose() {
    return Mp3Avx2Supported() ? &MP3_KERNELS_AVX2 : &MP3_KERNELS_SSE2;  // SSE2 is part of x86-64
}

bool Mp3TestUseKernels(Mp3KernelSet set) {
    // Stays null for a set the processor cannot run, and for a value outside the enum, so
    // g_mp3Kernels is then left as it was.
    const Mp3Kernels* kernels = nullptr;
    switch (set) {
    case Mp3KernelSet::Best: kernels = Mp3KernelsChoose(); break;
    case Mp3KernelSet::Generic: kernels = &MP3_KERNELS_GENERIC; break;
    case Mp3KernelSet::Sse2: kernels = &MP3_KERNELS_SSE2; break;
    case Mp3KernelSet::Avx2: kernels = Mp3Avx2Supported() ? &MP3_KERNELS_AVX2 : nullptr; break;
    }
    if (!kernels)
        return false;
    g_mp3Kernels = kernels;
    return true;
}
