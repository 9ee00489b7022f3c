// Reference generators written from their published definitions, for checking ours.
#pragma once

#include <cstdint>

// The multiply-with-carry pair: z = 36969 (z & 65535) + (z >> 16),
// w = 18000 (w & 65535) + (w >> 16), output (z << 16) + w.
struct MwcReference {
    uint32_t z, w;
    uint32_t Next() {
        z = 36969 * (z & 65535) + (z >> 16);
        w = 18000 * (w & 65535) + (w >> 16);
        return (z << 16) + w;
    }
};
