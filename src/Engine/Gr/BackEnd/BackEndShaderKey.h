// The key of a vertex shader in both render back ends' shader caches: a compiled shader's id, or,
// for a generated shader, the generator's flags, the vertex format and the texture-coordinate
// generation words.
//
//   BackEndVertexKey   the key with its hash and equality (generation words up to the count)
#pragma once

#include "Base/Os/Types.h"

#include <cstring>

constexpr u32 BACKEND_KEY_TEXGENS = 8;

struct BackEndVertexKey {
    u32 flags       = 0;
    u32 fvf         = 0;
    u32 shaderId    = 0xFFFFFFFF;
    u32 texGenCount = 0;
    u32 texGen[BACKEND_KEY_TEXGENS]{};

    u32 Hash() const {
        u32 h = shaderId ^ fvf ^ flags;
        for (u32 i = 0; i < texGenCount; ++i)
            h ^= texGen[i];
        return h;
    }
    bool operator==(const BackEndVertexKey& other) const {
        return flags == other.flags && fvf == other.fvf && shaderId == other.shaderId &&
               texGenCount == other.texGenCount && std::memcmp(texGen, other.texGen, texGenCount * sizeof(u32)) == 0;
    }
};
