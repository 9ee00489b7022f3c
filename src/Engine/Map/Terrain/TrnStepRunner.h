// The weighted step tables of the terrain import and bloat, and the little-endian reads and
// writes of their records.
//
//   TrnRunSteps        runs steps 0..count-1, each inside a progress range of its weight
//   TrnGetU32, TrnGetF32, TrnPutU32, TrnPutF32
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Services/MsProgress.h"

#include <cstring>

inline u32 TrnGetU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

inline float TrnGetF32(const u8* p) {
    float v;
    const u32 bits = TrnGetU32(p);
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void TrnPutU32(TArray<u8>* out, u32 v) {
    const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    out->Append(b, 4);
}

inline void TrnPutF32(TArray<u8>* out, float v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    TrnPutU32(out, bits);
}

// Each step runs inside a pushed range of its weight; the range is popped (and its end reported)
// after the step, also after a failing one, which ends the run with false. A failing step leaves
// the tracker's stack as it found it.
template <typename Step>
bool TrnRunSteps(MsProgress* progress, const float* weights, u32 count, Step&& step) {
    for (u32 i = 0; i < count; ++i) {
        progress->Push(weights[i]);
        const bool ok = step(i);
        progress->Pop();
        if (!ok)
            return false;
    }
    return true;
}
