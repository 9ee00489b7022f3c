// Helpers of the path map builder's tests: segments as the builder takes them, and the whole
// Bloated path data around built plane records.
#pragma once

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBsp.h"

#include "Base/Rtl/Array.h"

#include <utility>
#include <vector>

// A segment from its upper end (larger y, or equal y and larger x).
inline PathBspSegment Seg(double x0, double y0, double x1, double y1, u16 portal = 0xFFFF, i16 plane = 0) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return {{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, plane, portal};
}

template <class T>
void PathKitPut(std::vector<u8>* out, const T& value) {
    const u8* bytes = (const u8*)&value;
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

inline void PathKitRecord(std::vector<u8>* out, u8 tag, const std::vector<u8>& body) {
    out->push_back(tag);
    PathKitPut(out, (u32)body.size());
    out->insert(out->end(), body.begin(), body.end());
}

// The whole Bloated path around the planes' records.
inline std::vector<u8> PathKitWrap(u32 planes, const TArray<u8>& records) {
    std::vector<u8> out;
    PathKitPut(&out, PATH_HEADER_MAGIC);
    PathKitPut(&out, PATH_HEADER_VERSION);
    PathKitPut(&out, (u32)1);
    PathKitRecord(&out, PATH_TAG_START_POINTS, {});
    std::vector<u8> maps;
    PathKitPut(&maps, planes);
    maps.insert(maps.end(), records.Ptr(), records.Ptr() + records.Count());
    PathKitRecord(&out, PATH_TAG_MAPS, maps);
    PathKitRecord(&out, PATH_TAG_PROPS, {0, 0});
    PathKitRecord(&out, PATH_TAG_OBSTACLES, {0, 0, 0, 0, 0, 0});
    PathKitRecord(&out, PATH_TAG_CHECKSUM, {0, 0, 0, 0, 0});
    PathKitRecord(&out, PATH_TAG_END, {});
    return out;
}
