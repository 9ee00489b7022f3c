#include "Engine/Map/MapVisData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MapVis.h"

#include <cmath>
#include <cstring>

namespace {

constexpr u32 RECORD_HEADER = 8;  // f32 base, f32 scale

// Walks one record's runs; visit(first, count, byte) is called for each stretch of entries.
// False when a byte lies outside [p, end) or the runs do not end at exactly 256 entries.
template <class Visit>
bool WalkRuns(const u8* p, const u8* end, Visit&& visit) {
    u32  entry = 0;
    int  prev  = -1;  // none
    while (entry < MAP_VIS_CHUNK_CELLS) {
        if (p >= end)
            return false;
        const u8 c = *p++;
        visit(entry, 1u, c);
        ++entry;
        if (c == prev) {
            if (p >= end)
                return false;
            const u32 k = *p++;
            if (entry + k > MAP_VIS_CHUNK_CELLS)
                return false;
            visit(entry, k, c);
            entry += k;
            prev = -1;
        } else {
            prev = c;
        }
    }
    return entry == MAP_VIS_CHUNK_CELLS;
}

bool HeightDataValid(const TArray<u8>& heights, u32 cx, u32 cy) {
    const u64 tableBytes = (u64)cx * cy * 4;
    if (tableBytes > heights.Count())
        return false;
    const u8* base = heights.Ptr();
    const u8* end  = base + heights.Count();
    for (u64 i = 0; i < (u64)cx * cy; ++i) {
        const u32 offset = MapReadU32(base + 4 * i);
        if (offset == MAP_VIS_NO_DATA)
            continue;
        if ((u64)offset + RECORD_HEADER > heights.Count())
            return false;
        if (!WalkRuns(base + offset + RECORD_HEADER, end, [](u32, u32, u8) {}))
            return false;
    }
    return true;
}

u32 ChunksAcross(float size) {
    const float chunks = std::ceil(size / (float)CHUNK_DIMS);
    return chunks > 0.0f ? (u32)chunks : 0u;
}

}  // namespace

MapVisData* MapVisDataImport(const MapParams* params, u32 byteCount, const void* data) {
    if (!data || byteCount < 16)
        return nullptr;
    const u8* bytes = (const u8*)data;
    if (MapReadU32(bytes) != MAP_VIS_DATA_MAGIC || MapReadU32(bytes + 4) != 0)
        return nullptr;
    const u32 n = MapReadU32(bytes + 12);
    if (n > byteCount - 16)
        return nullptr;
    // Every cell's top is lowered by the offset: one that is no number would leave no cell that a
    // ray could see, and the whole map would be hidden but the camera's own cell.
    const float offset = MapReadF32(bytes + 8);
    if (!std::isfinite(offset)) {
        LogMsg(LOG_ERROR, "Map vis data: a height offset that is no finite number");
        return nullptr;
    }

    // The parameters were checked at their load (whole chunks, at most 127 a side), and a
    // created map is whole chunks by construction.
    MapVisData* vis = new MapVisData;
    vis->cx         = ChunksAcross(params->x1 - params->x0);
    vis->cy         = ChunksAcross(params->y1 - params->y0);
    vis->heights.Append(bytes + 16, n);
    if (!HeightDataValid(vis->heights, vis->cx, vis->cy)) {
        LogMsg(LOG_ERROR, "Map vis data: broken height data (%u bytes for %u x %u chunks)", n, vis->cx, vis->cy);
        delete vis;
        return nullptr;
    }
    MapVisSetHeightOffset(offset);
    return vis;
}

void MapVisDataFree(MapVisData* visData) {
    delete visData;
}

void MapVisDataQuery(const MapVisData* visData, u32 x, u32 y, MapVisCell cells[MAP_VIS_CHUNK_CELLS]) {
    if (x >= visData->cx || y >= visData->cy)
        return;
    const u8* base   = visData->heights.Ptr();
    const u32 offset = MapReadU32(base + 4 * ((u64)y * visData->cx + x));
    if (offset == MAP_VIS_NO_DATA)
        return;
    ASSERT(offset < visData->heights.Count());
    const float baseHeight = MapReadF32(base + offset);
    const float scale      = MapReadF32(base + offset + 4);
    const bool  ok         = WalkRuns(base + offset + RECORD_HEADER, base + visData->heights.Count(),
                                      [&](u32 first, u32 count, u8 c) {
                                 if (!c)
                                     return;
                                 const float h = (float)c * scale + baseHeight;
                                 for (u32 i = first; i < first + count; ++i)
                                     if (cells[i].min > h)
                                         cells[i].min = h;
                             });
    ASSERT(ok);  // checked at import
}
