// What the map core's own files share: the little-endian reads of the map data's fields.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>

// The u32 stored little-endian at p.
inline u32 MapReadU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// The float stored little-endian at p.
inline float MapReadF32(const u8* p) {
    const u32 bits = MapReadU32(p);
    float     value;
    std::memcpy(&value, &bits, 4);
    return value;
}
