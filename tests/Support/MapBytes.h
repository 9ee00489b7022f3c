// Little-endian byte builders for map chunk bodies, and the records that carry them.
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

namespace map_bytes {

// The value's bytes as they lie in memory (little-endian on this machine).
template <typename T>
void Put(std::vector<u8>* out, const T& value) {
    const u8* p = (const u8*)&value;
    out->insert(out->end(), p, p + sizeof value);
}

// A tagged record: the tag byte, the body's size (u32) and the body.
inline void Record(std::vector<u8>* out, u8 tag, const std::vector<u8>& body) {
    out->push_back(tag);
    Put(out, (u32)body.size());
    out->insert(out->end(), body.begin(), body.end());
}

}  // namespace map_bytes
