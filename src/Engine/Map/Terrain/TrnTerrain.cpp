/*
 * Fills and tears down a terrain record and reads its tile map for callers. TrnTerrainInit comes
 * first: it prepares the shared tables and scratch, creates the managers and leaves the record
 * unowned, so the thread that makes a terrain need not be the one that later claims it through
 * TrnCheckTerrain. The tile-map readers assert their arguments but do not look at the owner.
 */
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Engine/Map/Terrain/TrnTable.h"

#include "Base/Os/Err.h"

#include <cstring>
#include <thread>

void TrnCheckTerrain(const TrnTerrain* terrainPtr, bool claim) {
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
#ifndef NDEBUG
    auto&           owner = const_cast<TrnTerrain*>(terrainPtr)->owner;
    const auto      me    = std::this_thread::get_id();
    std::thread::id held{};
    // A failed exchange writes the current owner into held, so the assert passes when this thread
    // already owns the terrain. Without claim, an empty owner also passes and stays empty.
    if (claim ? !owner.compare_exchange_strong(held, me) : (held = owner.load()) != std::thread::id{})
        ASSERT_MSG(held == me, "Terrain belongs to the game thread");
#else
    (void)claim;
#endif
}

void TrnTerrainInit(TrnTerrain* terrain, const TrnDims& dims, const TrnRect& rect, u32 flags) {
    ASSERT(terrain);
    ASSERT(dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0);
    ASSERT(dims.x >= CHUNK_SIZE && dims.y >= CHUNK_SIZE && dims.x <= TRN_MAX_DIM && dims.y <= TRN_MAX_DIM);
    TrnTablesInit();
    TrnSplitScratch();  // the shared scratch lists exist before any chunk's
    terrain->type      = TERRAIN_TYPE_CLIENT;
    terrain->dims      = dims;
    terrain->chunks[0] = dims.x / CHUNK_SIZE;
    terrain->chunks[1] = dims.y / CHUNK_SIZE;
    terrain->flags     = flags;
    terrain->rect      = rect;
    terrain->mapMgr.Create(dims);
    terrain->showBorders = 0;
    terrain->chunkMgr.Create(dims);
    terrain->taskMgr.Clear();
    // A fresh manager drops the settings and textures of an earlier use of the record.
    terrain->texMgr = CTrnTexMgr();
    terrain->update.Init();
    terrain->owner = std::thread::id{};
}

void TrnTerrainFree(TrnTerrain* terrain) {
    // Checked without claiming, so a terrain that was never claimed can be freed by the thread
    // that made it. The parts then go in the reverse order of their creation.
    TrnCheckTerrain(terrain, false);
    terrain->update.Free();
    terrain->taskMgr.Clear();
    terrain->chunkMgr.Destroy();
    terrain->mapMgr.Destroy();
    // Makes the type assert in TrnCheckTerrain fail for a freed record.
    terrain->type = 0xFFFFFFFFu;
}

// ---- The tile map through the record ----

namespace {

void CheckGridRect(const TrnTerrain* terrain, const TrnChunkRect& rect) {
    ASSERT(terrain);
    // 32 tiles have 33 grid lines, so x1 may reach 33. Equal ends pass too, giving an empty
    // rectangle.
    ASSERT(rect.x1 <= terrain->dims.x + 1);
    ASSERT(rect.y1 <= terrain->dims.y + 1);
    ASSERT(rect.x0 <= rect.x1);
    ASSERT(rect.y0 <= rect.y1);
}

}  // namespace

void TrnMapBeginHeights(CTrnMapCursor<float>* cursor, const TrnTerrain* terrain, const TrnChunkRect& rect) {
    CheckGridRect(terrain, rect);
    cursor->Begin(terrain->mapMgr.Heights(), rect.x0, rect.y0, rect.x1, rect.y1);
}

void TrnMapBeginTileIds(CTrnMapCursor<u8>* cursor, const TrnTerrain* terrain, const TrnChunkRect& rect) {
    CheckGridRect(terrain, rect);
    cursor->Begin(terrain->mapMgr.TileIds(), rect.x0, rect.y0, rect.x1, rect.y1);
}

u32 TrnMapGetTileValue(const TrnTerrain* terrain, u32 x, u32 y) {
    ASSERT(terrain);
    const u32 tileId = terrain->mapMgr.TileIds().At(x, y);
    ASSERT(tileId < terrain->mapMgr.GetTileCount());
    return terrain->mapMgr.GetTileValue(tileId);
}

const u32* TrnMapGetTileValues(const TrnTerrain* terrain, u32* count) {
    ASSERT(terrain);
    ASSERT(count);
    // The tile count, never past the value table (its record may be the shorter).
    const u32 tiles  = terrain->mapMgr.GetTileCount();
    const u32 values = terrain->mapMgr.TileValueCount();
    *count           = tiles < values ? tiles : values;
    return terrain->mapMgr.TileValues();
}

TrnDims TrnMapCopyHeights(const TrnTerrain* terrain, TArray<float>* out) {
    ASSERT(terrain && out);
    std::vector<float> copy;
    terrain->mapMgr.CopyHeights(&copy);
    out->SetCount((u32)copy.size());
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (!copy.empty())
        std::memcpy(out->Ptr(), copy.data(), copy.size() * sizeof(float));
    return terrain->dims;
}
