// The four hot loops of Layer III decoding, each with a portable form and SIMD forms named
// alike; Mp3Start chooses one set by a processor check (Mp3KernelsChoose), the tests compare
// them. Private to the module.
//
//   Mp3Imdct*       long-block IMDCT with its window and overlap-add for one subband
//   Mp3ImdctShort*  the three 12-point IMDCTs of a short-block subband with window and overlap-add
//   Mp3Matrix*      the 32-point matrixing of one time slot into the synthesis state
//   Mp3Window*      windowing of the synthesis state into 32 rounded, clipped 16-bit samples
#pragma once

#include "Base/Os/Types.h"

// in: 18 spectral values; overlap: 18 values, replaced; out: 18 samples at a stride of 32;
// window: the block type's matrix (g_mp3.imdctLong[type]).
using Mp3ImdctProc = void (*)(const f32* in, f32* overlap, f32* out, const f32* window);
// in: 18 reordered values (window w at 3f + w); overlap and out as above.
using Mp3ImdctShortProc = void (*)(const f32* in, f32* overlap, f32* out);
// in: 32 subband samples; v: the 64 values of this slot (the even-lag half, then the odd-lag half).
using Mp3MatrixProc = void (*)(const f32* in, f32* v);
// synth: 16 slots of 64 values, newest at slot pos; pcm: 32 samples at the given stride.
using Mp3WindowProc = void (*)(const f32* synth, u32 pos, i16* pcm, u32 stride);

struct Mp3Kernels {
    const char*       name;
    Mp3ImdctProc      imdct;
    Mp3ImdctShortProc imdctShort;
    Mp3MatrixProc     matrix;
    Mp3WindowProc     window;
};

void Mp3ImdctGeneric(const f32* in, f32* overlap, f32* out, const f32* window);
void Mp3ImdctSse2(const f32* in, f32* overlap, f32* out, const f32* window);
void Mp3ImdctAvx2(const f32* in, f32* overlap, f32* out, const f32* window);  // needs AVX2
void Mp3ImdctShortGeneric(const f32* in, f32* overlap, f32* out);
void Mp3ImdctShortSse2(const f32* in, f32* overlap, f32* out);
void Mp3MatrixGeneric(const f32* in, f32* v);
void Mp3MatrixSse2(const f32* in, f32* v);
void Mp3MatrixAvx2(const f32* in, f32* v);  // needs AVX2
void Mp3MatrixSpread(const f32* x, f32* v);  // the slot's 64 values from the 32 of the DCT
void Mp3WindowGeneric(const f32* synth, u32 pos, i16* pcm, u32 stride);
void Mp3WindowSse2(const f32* synth, u32 pos, i16* pcm, u32 stride);
void Mp3WindowAvx2(const f32* synth, u32 pos, i16* pcm, u32 stride);  // needs AVX2

extern const Mp3Kernels MP3_KERNELS_GENERIC;
extern const Mp3Kernels MP3_KERNELS_SSE2;
extern const Mp3Kernels MP3_KERNELS_AVX2;
extern const Mp3Kernels* g_mp3Kernels;  // the set in use

// The overlap-add every IMDCT form ends with: a long block's 36 values z, or the 12 of each of a
// short block's three windows y, into 18 samples at a stride of 32 and the next overlap.
inline void Mp3OverlapAdd(const f32* z, f32* overlap, f32* out) {
    for (u32 t = 0; t < 18; ++t) {
        out[t * 32] = z[t] + overlap[t];
        overlap[t]  = z[18 + t];
    }
}

inline void Mp3ShortOverlapAdd(const f32 (*y)[12], f32* overlap, f32* out) {
    for (u32 t = 0; t < 6; ++t) {
        out[t * 32]        = overlap[t];
        out[(t + 6) * 32]  = y[0][t] + overlap[t + 6];
        out[(t + 12) * 32] = y[0][t + 6] + y[1][t] + overlap[t + 12];
    }
    for (u32 t = 0; t < 6; ++t) {
        overlap[t]      = y[1][t + 6] + y[2][t];
        overlap[t + 6]  = y[2][t + 6];
        overlap[t + 12] = 0.0f;
    }
}

bool              Mp3Avx2Supported();  // the processor runs the AVX2 forms
const Mp3Kernels* Mp3KernelsChoose();  // the fastest set this processor runs
