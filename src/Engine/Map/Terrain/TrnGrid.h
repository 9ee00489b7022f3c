// Terrain grid terms shared by the terrain's records and codecs.
//
//   CHUNK_SIZE, CHUNK_SIZE_LOG2   a chunk is 32 x 32 tiles
//   XY_DIST, TRN_TILE_SIDE        a tile is 96 world units square
//   TrnDims                       a terrain's size in tiles
//
// Chunk order lays a per-tile map out chunk by chunk: chunk rows from the lowest y, in each the
// chunks from the lowest x, and inside a chunk its 32 rows of 32 values, each from the lowest x.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHUNK_SIZE_LOG2 = 5;
constexpr u32 CHUNK_SIZE      = 1u << CHUNK_SIZE_LOG2;
constexpr u32 XY_DIST         = 96;
constexpr float TRN_TILE_SIDE = (float)XY_DIST;

struct TrnDims {
    u32 x;  // tiles along x
    u32 y;  // tiles along y
};

// Index in chunk order of the tile (x, y) of a terrain dims.x tiles wide (a multiple of 32).
inline u32 TrnChunkOrderIndex(u32 dimsX, u32 x, u32 y) {
    const u32 chunkTiles = CHUNK_SIZE * CHUNK_SIZE;
    const u32 chunk      = (y >> CHUNK_SIZE_LOG2) * (dimsX >> CHUNK_SIZE_LOG2) + (x >> CHUNK_SIZE_LOG2);
    return chunk * chunkTiles + (y & (CHUNK_SIZE - 1)) * CHUNK_SIZE + (x & (CHUNK_SIZE - 1));
}
