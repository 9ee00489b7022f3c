// The terrain layer of the terrain fuzz inputs. The first byte chooses: bit 0 the form (0
// Stripped, bloated here; 1 Bloated), bits 1 and 2 the map's size (1 or 2 chunks each way), bit 3
// the floor flag, bit 4 the shininess-name flag; the layer's bytes follow.
#pragma once

#include "Engine/Map/Terrain/TrnData.h"

#include <cstddef>
#include <cstdint>

struct TrnFuzzLayer {
    TrnRect    rect{};
    u32        flags = 0;
    const u8*  bytes = nullptr;
    u32        count = 0;
    TArray<u8> bloated;

    // False when the input holds no layer or the bloat refuses it.
    bool Read(const uint8_t* data, size_t size, MsProgress* progress) {
        if (!size)
            return false;
        const u8  mode = data[0];
        const u32 cx = 1 + ((mode >> 1) & 1), cy = 1 + ((mode >> 2) & 1);
        flags = ((mode & 8) ? TRN_CREATE_FLOOR : 0) | ((mode & 16) ? TRN_CREATE_SHINY_NAME : 0);
        rect  = {-3072.0f, -3072.0f * cy, -3072.0f + 3072.0f * cx, 0.0f};
        bytes = data + 1;
        count = (u32)(size - 1);
        if (!(mode & 1)) {
            if (!TrnDataBloat(rect, count, count ? bytes : nullptr, progress, &bloated))
                return false;
            bytes = bloated.Ptr();
            count = bloated.Count();
        }
        return count != 0;
    }
};
