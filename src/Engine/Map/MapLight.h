// The map's placed point lights (the Light chunk): each stored record has its graphics light.
//
//   MapLightCreate   an empty set
//   MapLightImport   reads the chunk body and makes a point light per record; 1 or 0
//   MapLightFree     closes every light and frees the set
//
// Game thread only (graphics lights).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrLight.h"

constexpr u32 MAP_LIGHT_MAGIC       = 0x4554494C;  // "LITE"
constexpr u8  MAP_LIGHT_VERSION     = 2;
constexpr u32 MAP_LIGHT_RECORD_BYTES = 24;

struct MapLightRecord {
    float position[3];
    u8    color[3];  // in stored order
    float intensity;  // code x 0.234375 - 30
    float rangeStart, rangeEnd;
};

struct MapLight {
    TArray<MapLightRecord> lights{9};
    TArray<HGrLight>       handles{64};
};

// The light zone's partition over the map files an omni light in every cell (a chunk a side) its
// range covers: the lights of a Light chunk may take at most PARTITION_FILINGS_MAX filings
// together (1056 lights over the whole of the largest map).
constexpr u32 MAP_LIGHT_CELL_TILES = 32;

MapLight* MapLightCreate();
// 0 when the data is shorter than its header, has another magic or version, or holds fewer
// than its count of 24-byte records, or, with the map's rectangle {x0, y0, x1, y1} given, when
// the lights' ranges would take more than PARTITION_FILINGS_MAX cells of the light zone's
// partition over it (one Error line); then no light is made. Count 0 succeeds with no lights.
u32  MapLightImport(MapLight* light, u32 byteCount, const void* data, const float mapRect[4] = nullptr);
void MapLightFree(MapLight* light);
