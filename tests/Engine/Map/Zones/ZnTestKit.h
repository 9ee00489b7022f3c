// What the zones' tests share: byte buffers, the test map's rectangle, zone sets that destroy
// themselves, and names as plain text.
#pragma once

#include "Engine/Map/Zones/Zones.h"

#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<u8>;

inline const f32 MAP_RECT[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

struct ZonesDeleter {
    void operator()(Zones* zones) const { ZnDestroy(zones); }
};
using ZonesPtr = std::unique_ptr<Zones, ZonesDeleter>;

// A name of ASCII characters as narrow text.
inline std::string Narrow(const char16_t* s) {
    std::string out;
    while (*s)
        out.push_back((char)*s++);
    return out;
}
