// Visibility height data of the VisData chunk: per terrain chunk, the lowest heights of its
// 16 x 16 cells, run-coded, which the visibility grid merges into its cells.
//
//   MapVisDataImport   checks the chunk whole and keeps its height data; null for a broken chunk
//   MapVisDataFree     null is ignored
//   MapVisDataQuery    lowers the min of a chunk's 256 cell entries to its stored heights
//
// Map files are downloaded data: every offset and run is checked at import, so a query stays
// inside the kept bytes.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/MapParams.h"

constexpr u32 MAP_VIS_DATA_MAGIC   = 0x44534956;  // "VISD"
constexpr u32 MAP_VIS_CHUNK_CELLS  = 256;         // 16 x 16 per terrain chunk
constexpr u32 MAP_VIS_NO_DATA      = 0xFFFFFFFF;

struct MapVisData {
    u32        cx = 0, cy = 0;  // terrain chunks across and down
    TArray<u8> heights;         // offset table (cx x cy u32), then the chunk records
};

struct MapVisCell {
    float min, max;
};

// Null when the chunk is shorter than 16 bytes, has another magic or a non-zero second word,
// lacks its N bytes of height data, or the height data is broken: the offset table does not
// fit, a record's base and scale do not fit, or its runs do not end at exactly 256 entries
// inside the data. On success the height offset goes to the visibility grid.
MapVisData* MapVisDataImport(const MapParams* params, u32 byteCount, const void* data);
void        MapVisDataFree(MapVisData* visData);
void        MapVisDataQuery(const MapVisData* visData, u32 x, u32 y, MapVisCell cells[MAP_VIS_CHUNK_CELLS]);
