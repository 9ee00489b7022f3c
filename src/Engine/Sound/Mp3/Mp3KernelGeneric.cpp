// The portable forms of the four hot loops, and the choice of the set in use. Each SIMD form does
// the same operations in the same order per value (no fused multiply-add), so all sets decode
// to the same samples.
#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include <cmath>

namespace {

inline i16 RoundClip(f32 v) {
    if (v > 32767.0f)
        v = 32767.0f;
    if (v < -32768.0f)
        v = -32768.0f;
    return (i16)std::lrintf(v);
}

}  // namespace

void Mp3ImdctGeneric(const f32* in, f32* overlap, f32* out, const f32* window) {
    f32 z[40] = {};
    for (u32 k = 0; k < 18; ++k) {
        const f32 x = in[k];
        if (x == 0.0f)
            continue;  // adds nothing: every form skips it, so all stay equal
        const f32* row = window + k * 40;
        for (u32 i = 0; i < 36; ++i)
            z[i] += x * row[i];
    }
    Mp3OverlapAdd(z, overlap, out);
}

void Mp3ImdctShortGeneric(const f32* in, f32* overlap, f32* out) {
    f32 y[3][12] = {};
    for (u32 w = 0; w < 3; ++w)
        for (u32 f = 0; f < 6; ++f) {
            const f32 x = in[3 * f + w];
            if (x == 0.0f)
                continue;
            const f32* row = g_mp3.imdctShort[f];
            for (u32 i = 0; i < 12; ++i)
                y[w][i] += x * row[i];
        }
    Mp3ShortOverlapAdd(y, overlap, out);
}

void Mp3MatrixGeneric(const f32* in, f32* v) {
    f32 x[32] = {};
    for (u32 k = 0; k < 32; ++k) {
        const f32 s = in[k];
        if (s == 0.0f)
            continue;
        const f32* row = g_mp3.matrix[k];
        for (u32 m = 0; m < 32; ++m)
            x[m] += s * row[m];
    }
    Mp3MatrixSpread(x, v);
}

// The 64 values of a slot from the DCT's 32: V[i] = X(16 + i) folded by the cosine's symmetries.
void Mp3MatrixSpread(const f32* x, f32* v) {
    for (u32 j = 0; j < 16; ++j) {
        v[j]      = x[16 + j];
        v[32 + j] = -x[16 - j];
    }
    v[16] = 0.0f;
    for (u32 j = 17; j < 32; ++j)
        v[j] = -x[48 - j];
    for (u32 j = 16; j < 32; ++j)
        v[32 + j] = -x[j - 16];
}

void Mp3WindowGeneric(const f32* synth, u32 pos, i16* pcm, u32 stride) {
    f32 acc[32] = {};
    for (u32 r = 0; r < 16; ++r) {
        const f32* src = synth + ((pos - r) & 15) * 64 + (r & 1) * 32;
        const f32* w   = g_mp3.synthWindow[r];
        for (u32 j = 0; j < 32; ++j)
            acc[j] += src[j] * w[j];
    }
    for (u32 j = 0; j < 32; ++j)
        pcm[j * stride] = RoundClip(acc[j]);
}

const Mp3Kernels  MP3_KERNELS_GENERIC = {"generic", Mp3ImdctGeneric, Mp3ImdctShortGeneric, Mp3MatrixGeneric,
                                         Mp3WindowGeneric};
const Mp3Kernels* g_mp3Kernels        = &MP3_KERNELS_GENERIC;
