// Terrain creation and destruction, and the stream routines of the bloat.
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLine.h"

#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnSplitPool.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <cmath>

bool TrnDimsValid(i64 x, i64 y) {
    // The 64-bit parameters let negative values and large 32-bit ones compare without wrapping.
    const auto ok = [](i64 d) { return d >= (i64)CHUNK_SIZE && d <= (i64)TRN_MAX_DIM && d % CHUNK_SIZE == 0; };
    return ok(x) && ok(y);
}

bool TrnCalcDims(const TrnRect& mapRect, TrnDims* dims, TrnRect* terrainRect) {
    ASSERT(dims && terrainRect);
    const float w = mapRect.x1 - mapRect.x0, h = mapRect.y1 - mapRect.y0;
    // Checked before any rounding: the unsigned rounding asserts on what it cannot hold.
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(mapRect.x0) || !std::isfinite(mapRect.y1) ||
        !(w >= 0) || !(h >= 0) || w / (float)XY_DIST >= (float)TRN_MAX_DIM + 0.5f ||
        h / (float)XY_DIST >= (float)TRN_MAX_DIM + 0.5f)
        return false;
    u32 d[2] = {MathRoundU(w / (float)XY_DIST), MathRoundU(h / (float)XY_DIST)};
    for (u32& v : d) {
        // Rounds up to whole chunks: 33 tiles become 64. Zero stays zero here and gets its two
        // chunks below.
        v = (v + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
        if (!v)
            v = 2 * CHUNK_SIZE;
        if (v > TRN_MAX_DIM)
            return false;
    }
    *dims        = {d[0], d[1]};
    // The west and north edges stay fixed, and the size change falls on the east and south. A map
    // 1000 units wide is 10 tiles, hence 32, and its terrain reaches 3072 units east of x0.
    terrainRect->x0 = mapRect.x0;
    terrainRect->y1 = mapRect.y1;
    terrainRect->x1 = mapRect.x0 + (float)(XY_DIST * d[0]);
    terrainRect->y0 = mapRect.y1 - (float)(XY_DIST * d[1]);
    return true;
}

TrnTerrain* TrnCreate(const TrnRect& mapRect, u32 flags) {
    TrnDims dims;
    TrnRect rect;
    if (!TrnCalcDims(mapRect, &dims, &rect)) {
        LogMsg(LOG_ERROR, "Terrain: map rectangle (%g, %g, %g, %g) cannot hold a terrain", mapRect.x0, mapRect.y0,
               mapRect.x1, mapRect.y1);
        return nullptr;
    }
    TrnTerrain* terrain = new TrnTerrain;
    TrnTerrainInit(terrain, dims, rect, flags);
    TrnPrefsApply(terrain);
    if (flags & TRN_CREATE_VARIANT)
        terrain->texMgr.SetMaterialVariant(terrain, 1);

    CTrnMapMgr& map = terrain->mapMgr;
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            map.Heights().At(x, y) = -100.0f;  // the edge row and column keep their 0
    map.UpdateAllBounds();

    // With id 0 on each tile, the one-entry type and surface lists below cover the whole grid.
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            map.TileIds().At(x, y) = 0;
    const u8  tileByte  = 0;
    const u32 tileValue = 0;
    map.SetTileBytes(1, &tileByte);
    map.SetTileValues(1, &tileValue);

    const CTrnTexMgr& tex = terrain->texMgr;
    // Flat ground has the normal (0, 0, 1), so its dot product with the light direction is just z.
    // With z 0.5, diffuse 1 and ambient 0.25 the result is 0.75, stored as 191.
    float             v   = tex.m_lightDir.z * tex.m_diffuse + tex.m_ambient;
    if (v > 1.0f)
        v = 1.0f;
    map.BuildDefaultShadows();
    // Both ends are clamped before the narrowing to a byte: 1.2 would give 306 and wrap to 50, and
    // a negative value cannot go through the unsigned rounding.
    const u8 intensity = (u8)MathRoundU(255.0f * (v > 0 ? v : 0.0f));
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            map.Intensity().At(x, y) = intensity;

    terrain->texMgr.SetTileTextures(terrain, 0, nullptr);
    return terrain;
}

namespace {

bool HadChunks(TrnTerrain* terrain) {
    const TrnChunkCoord grid = terrain->chunkMgr.GridDims();
    // Chunks may sit in the manager's free list instead of the grid, so an empty grid alone does
    // not prove that there were none.
    if (terrain->chunkMgr.FreeCount())
        return true;
    for (u32 y = 0; y < grid.y; ++y)
        for (u32 x = 0; x < grid.x; ++x)
            if (terrain->chunkMgr.GetChunkOrNull(x, y))
                return true;
    return false;
}

}  // namespace

void TrnDestroy(TrnTerrain* terrain) {
    ASSERT(terrain);
    // A terrain that never had chunks never used the shared split pool: one freed where it was
    // made (a failed import, a map bloat on another thread) leaves the pool to the game thread.
    const bool shared = HadChunks(terrain);
    // Queued tasks still work on the terrain, so they run before its memory goes. HadChunks is
    // asked earlier for the same reason: it reads the chunk manager.
    terrain->update.Flush(terrain);
    TrnTerrainFree(terrain);
    delete terrain;
    // These resets act on module-wide state, not on this terrain, which is why they can follow the
    // delete.
    if (shared) {
        TrnSplitPoolReset();
        TrnLineReset();
        TrnGeoReset();
    }
}

const u8* TrnReadByte(const u8** cursor, const u8* end) {
    // The returned pointer aims into the caller's data and is valid as long as that data is.
    if (*cursor >= end)
        return nullptr;
    return (*cursor)++;
}

u32 TrnBloatEnd(const u8** cursor, const u8* end, TArray<u8>* out) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, MS_CHUNK_TAG_END, nullptr))
        return 0;
    // Nothing is appended unless the Stripped end record was read. The Bloated record adds a
    // length field, here 0, to the tag.
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, out);
    return 1;
}
