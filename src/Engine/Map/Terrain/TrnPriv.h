// Small helpers the terrain's own files share.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnGrid.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

// The shift from template vertex coordinates to the grid of a box `size` tiles wide.
inline u32 TrnBoxShift(u32 size) { return CHUNK_SIZE_LOG2 - MathHighBitPos(size); }

// The height at grid point (x, y) of the terrain.
inline float TrnHeightAt(const TrnTerrain* t, u32 x, u32 y) { return t->mapMgr.Heights().At(x, y); }

// The bits of mip level `level` of an image made by GrImageAlloc (its table of level pointers).
inline u8* TrnMipLevel(void* bits, u32 level) { return static_cast<u8*>(static_cast<void**>(bits)[level]); }

// Takes `cost` from the work units left; false, taking nothing, when fewer are left.
inline bool TrnCharge(i64* units, u32 cost) {
    if (*units < (i64)cost)
        return false;
    *units -= cost;
    return true;
}
