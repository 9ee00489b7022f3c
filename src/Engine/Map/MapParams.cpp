#include "Engine/Map/MapParams.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>

namespace {

// Whole chunks on both sides of the origin, at most MAP_PARAMS_MAX_CHUNKS a side: the
// visibility grid asserts the alignment, and the partitions over the map need fewer than 256
// cells a side, the agent views' of a quarter chunk the most (63 chunks: 252 cells). Edges within
// MAP_PARAMS_MAX_COORD of the origin: a map far out (3 x 2^37 is a whole chunk) would have the
// visibility grid number its cells past what an int holds.
bool RectangleUsable(const MapParams& p) {
    const float c[4] = {p.x0, p.y0, p.x1, p.y1};
    for (float v : c) {
        if (!std::isfinite(v) || std::fabs(v) > MAP_PARAMS_MAX_COORD)
            return false;
        if (std::fmod(v, (float)CHUNK_DIMS) != 0.0f)
            return false;
    }
    if (!(p.x0 < p.x1 && p.y0 < p.y1))
        return false;
    return (p.x1 - p.x0) / (float)CHUNK_DIMS <= (float)MAP_PARAMS_MAX_CHUNKS &&
           (p.y1 - p.y0) / (float)CHUNK_DIMS <= (float)MAP_PARAMS_MAX_CHUNKS;
}

}  // namespace

void MapParamsCreate(MapParams* params, const float size[2]) {
    ASSERT(size[0] >= 0.0f && size[1] >= 0.0f);
    struct {
        u32 x, y;
    } chunkDims = {MathRoundU(size[0] / (float)CHUNK_DIMS), MathRoundU(size[1] / (float)CHUNK_DIMS)};
    struct {
        float x, y;
    } dims = {size[0], size[1]};
    ASSERT(chunkDims.x * CHUNK_DIMS == dims.x);
    ASSERT(chunkDims.y * CHUNK_DIMS == dims.y);
    params->x0    = -(float)((chunkDims.x / 2) * CHUNK_DIMS);
    params->y0    = -(float)((chunkDims.y / 2) * CHUNK_DIMS);
    params->x1    = (float)((chunkDims.x - chunkDims.x / 2) * CHUNK_DIMS);
    params->y1    = (float)((chunkDims.y - chunkDims.y / 2) * CHUNK_DIMS);
    params->flags = 3u << MAP_PARAMS_VERSION_SHIFT;
    ModelSetMaterialMode(1);
    params->flags |= MAP_PARAMS_FLAG_NEW_MATERIALS;
    std::memset(params->mapGuid, 0, sizeof(params->mapGuid));
}

bool MapParamsLoad(MapParams* params, const char16_t* filename, u32 byteCount, const void* data) {
    ASSERT(filename && filename[0]);
    if (byteCount == 16 || byteCount < 5 || !data)
        return false;
    const u8* bytes = (const u8*)data;
    if (MapReadU32(bytes) != MAP_PARAMS_MAGIC || bytes[4] != MAP_PARAMS_FORMAT_VERSION)
        return false;
    if (byteCount < MAP_PARAMS_CHUNK_BYTES)
        return false;

    MapParams read;
    const u8* record = bytes + 5;
    read.x0    = MapReadF32(record + 0);
    read.y0    = MapReadF32(record + 4);
    read.x1    = MapReadF32(record + 8);
    read.y1    = MapReadF32(record + 12);
    read.flags = MapReadU32(record + 16);
    for (u32 i = 0; i < 4; ++i)
        read.mapGuid[i] = MapReadU32(record + 20 + 4 * i);
    if (!RectangleUsable(read)) {
        LogMsg(LOG_ERROR, "Map parameters: unusable map rectangle {%g, %g, %g, %g}", (double)read.x0,
               (double)read.y0, (double)read.x1, (double)read.y1);
        return false;
    }

    if (MapParamsVersion(read) == 0)
        read.flags |= 1u << MAP_PARAMS_VERSION_SHIFT;
    if (MapParamsVersion(read) >= 3)
        read.flags |= MAP_PARAMS_FLAG_NEW_MATERIALS;

    const u32 h = (StrHashI(filename + 1) * 2) ^ StrHashI(filename);
    for (u32& word : read.mapGuid)
        word ^= h;
    *params = read;
    return true;
}

void MapParamsApplyMaterialMode(const MapParams* params) {
    ModelSetMaterialMode(MapParamsVersion(*params) >= 3 ? 1 : 0);
}

void MapParamsResetMaterialMode() {
    ModelSetMaterialMode(0);
}
