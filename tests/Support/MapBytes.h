// Little-endian byte builders for map chunk bodies.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>
#include <string>
#include <vector>

struct MapBytes {
    std::vector<u8> b;
    MapBytes& U8(u32 v) {
        b.push_back((u8)v);
        return *this;
    }
    MapBytes& U16(u32 v) { return U8(v).U8(v >> 8); }
    MapBytes& U32(u32 v) { return U16(v).U16(v >> 16); }
    MapBytes& F32(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    MapBytes& Bytes(const std::vector<u8>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    u32       Size() const { return (u32)b.size(); }
    const u8* Data() const { return b.data(); }
};
