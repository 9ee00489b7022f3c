// The terrain of a loaded map: one record with its size, its rectangle, the tile map, the chunk
// manager, the task queues, the texture manager and the update state.
//
//   TrnTerrain            the record
//   TrnTerrainInit        fills a record for its dims, rectangle and creation flags and makes
//                         its managers (no chunk exists until the first camera)
//   TrnTerrainFree        frees the update's buffers and destroys the task, chunk and tile-map
//                         managers (the record itself stays with its owner)
//   TrnCheckTerrain       the entry points' check of the record (and, in debug builds, of the
//                         calling thread: the first per-frame call claims the terrain for its
//                         thread, and every later call must come from it)
//   TrnMapBeginHeights, TrnMapBeginTileIds, TrnMapGetTileValue, TrnMapGetTileValues,
//   TrnMapCopyHeights     the tile map read through the record
//
// The update and its steps share module-wide scratch (split-node pool, scratch stacks) and run on
// the game thread only. A terrain may be made and filled on another thread (the map's bloat and
// import keep no module-wide state); the first per-frame call claims it for the calling thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnGrid.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"
#include "Engine/Map/Terrain/TrnTaskMgr.h"
#include "Engine/Map/Terrain/TrnTexMgr.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

#include <atomic>
#include <thread>

constexpr u32 TERRAIN_TYPE_CLIENT = 0;
constexpr u32 TRN_MAX_DIM         = 4096;

struct TrnTerrain {
    u32          type;
    TrnDims      dims;          // tiles
    u32          chunks[2];     // dims / 32
    u32          flags;         // creation flags
    TrnRect      rect;          // world units
    CTrnMapMgr   mapMgr;
    u32          showBorders;   // draw the chunk fences
    CTrnChunkMgr chunkMgr;
    CTrnTaskMgr  taskMgr;
    CTrnTexMgr   texMgr;
    CTrnUpdate   update;
    std::atomic<std::thread::id> owner;  // the thread of the per-frame calls (none until the first)
};

// dims: multiples of 32 from 32 to 4096; rect.x1 = x0 + 96 dims.x, rect.y0 = y1 - 96 dims.y.
void TrnTerrainInit(TrnTerrain* terrain, const TrnDims& dims, const TrnRect& rect, u32 flags);
void TrnTerrainFree(TrnTerrain* terrain);

// Asserts "terrainPtr" and the client type; debug builds also claim the terrain for the calling
// thread (claim) or only check that no other thread has claimed it.
void TrnCheckTerrain(const TrnTerrain* terrain, bool claim = true);

// Cursors on a rectangle of grid points (up to dims + 1) of the heights or the tile ids.
void TrnMapBeginHeights(CTrnMapCursor<float>* cursor, const TrnTerrain* terrain, const TrnChunkRect& rect);
void TrnMapBeginTileIds(CTrnMapCursor<u8>* cursor, const TrnTerrain* terrain, const TrnChunkRect& rect);
// The tile value of the tile id at a grid point; asserts that the id is below the tile count.
u32        TrnMapGetTileValue(const TrnTerrain* terrain, u32 x, u32 y);
const u32* TrnMapGetTileValues(const TrnTerrain* terrain, u32* count);
// The dims.x * dims.y samples of x < dims.x, y < dims.y row by row; returns the dims.
TrnDims    TrnMapCopyHeights(const TrnTerrain* terrain, TArray<float>* out);
