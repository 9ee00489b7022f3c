/*
 * Turns the body of a light chunk into graphics lights. The import checks the header and the size,
 * then, given a map rectangle, the partition cells the lights would take, and creates lights only
 * after these checks, so a refused chunk leaves the set as it was. Each record then adds one entry
 * to both arrays of the set, which keeps a light's stored values and its handle at the same index.
 * Freeing the set closes the handles before deleting it.
 */
#include "Engine/Map/MapLight.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Services/Partition.h"

#include <cstring>

namespace {

// The cells of the light zone's partition over the map that the records' ranges take together.
u64 LightFilings(const u8* records, u32 count, const float mapRect[4]) {
    CPartition grid;
    grid.Create(mapRect, MAP_LIGHT_CELL_TILES);
    u64 filings = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8*               p = records + MAP_LIGHT_RECORD_BYTES * i;
        const float             x = (float)(i32)MapReadU32(p), y = (float)(i32)MapReadU32(p + 4);
        const float             r = (float)MapReadU32(p + 16);
        // Height plays no part: the range is laid out as a square around x and y.
        const float             square[4] = {x - r, y - r, x + r, y + r};
        const PartitionCellRect cells     = grid.GetCellRect(square);
        // The far edges are exclusive: x 1 to 4 and y 2 to 4 count as 3 * 2 = 6 cells.
        filings += (u64)(cells.x1 - cells.x0) * (cells.y1 - cells.y0);
    }
    return filings;
}

}  // namespace

MapLight* MapLightCreate() {
    return new MapLight;
}

u32 MapLightImport(MapLight* light, u32 byteCount, const void* data, const float mapRect[4]) {
    ASSERT(light);
    if (!data || byteCount < 5)
        return 0;
    const u8* bytes = (const u8*)data;
    if (MapReadU32(bytes) != MAP_LIGHT_MAGIC || bytes[4] != MAP_LIGHT_VERSION || byteCount < 7)
        return 0;
    const u32 count = (u32)bytes[5] | (u32)bytes[6] << 8;
    // Two records need 7 + 48 = 55 bytes; bytes beyond the last record are ignored.
    if ((u64)byteCount < 7 + (u64)MAP_LIGHT_RECORD_BYTES * count)
        return 0;
    if (mapRect) {
        const u64 filings = LightFilings(bytes + 7, count, mapRect);
        if (filings > PARTITION_FILINGS_MAX) {
            LogMsg(LOG_ERROR, "Map lights: %u lights take %llu cells of the light zone's partition, more than %llu",
                   count, (unsigned long long)filings, (unsigned long long)PARTITION_FILINGS_MAX);
            return 0;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        const u8*      p = bytes + 7 + MAP_LIGHT_RECORD_BYTES * i;
        MapLightRecord record;
        for (u32 axis = 0; axis < 3; ++axis)
            record.position[axis] = (float)(i32)MapReadU32(p + 4 * axis);
        record.rangeStart = (float)MapReadU32(p + 12);
        record.rangeEnd   = (float)MapReadU32(p + 16);
        std::memcpy(record.color, p + 20, 3);
        // Code 0 gives -30, 128 gives 0 and 255 gives 29.765625.
        record.intensity = (float)p[23] * 0.234375f - 30.0f;
        light->lights.Add(record);

        HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, record.color, record.intensity);
        light->handles.Add(handle);
        GrLightSetColor(handle, record.color, record.intensity);
        const Vec3 position = {record.position[0], record.position[1], record.position[2]};
        GrLightSetPosition(handle, &position, false);
        GrLightSetRange(handle, record.rangeStart, record.rangeEnd);
    }
    return 1;
}

void MapLightFree(MapLight* light) {
    if (!light)
        return;
    for (HGrLight handle : light->handles)
        HandleClose(handle);
    delete light;
}
