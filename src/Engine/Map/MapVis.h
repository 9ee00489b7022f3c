// The visibility grid: which cells of the world around the camera can be seen at all, for the
// normal view and for the view of the water's reflection.
//
//   MapVisUpdate            the per-frame update (MapUpdate): recasts when the camera leaves its
//                           cell, rises, or the water level changes
//   MapVisGetBits           a view's bits at a level of detail (consumers: terrain, props, zones,
//                           shores, the agent view)
//   MapVisClearLevels       every level of both views visible (the first update after a load)
//   MapVisReset             forgets the grid before a new map loads
//   MapVisSetHeightOffset   the height offset of the loaded map's vis data
//   MapVisGetHeightOffset
//   MapVisToggleVisData     the game view's diagnostic switch of the vis data
//
// The grid is MAP_CX x MAP_CY cells of 192 x 192 units (2 x 2 tiles), a window of 25 x 25
// terrain chunks with the camera's chunk in the middle; rows run from the north edge (larger y)
// southwards. Level L holds (MAP_CX >> L) x (MAP_CY >> L) cells, each covering 2^L x 2^L cells of
// level 0; in level L row r starts at word r x MapVisRowWords(L), cell column c is bit c & 31 of
// word c >> 5 of its row, a set bit means visible, and the bits past a row's last cell are 0.
//
// The state is process-wide: game thread only. The terrain's heights come through the map's
// feature table (MapTerrainProcs::getChunkHeights); without it the ground counts as flat at 0.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAP_CX                   = 400;
constexpr u32 MAP_CY                   = 400;
constexpr u32 MAP_CX_DWORDS            = (MAP_CX + 31) >> 5;  // 13
constexpr u32 MAP_VIS_LEVELS           = 5;
constexpr u32 MAP_VIS_VIEWS            = 2;    // 0 normal, 1 reflection
constexpr u32 MAP_CHUNK_SIZE           = 32;   // tiles a chunk side
constexpr u32 MAP_TILE_DIMS            = 96;   // world units a tile side
constexpr u32 MAP_VIS_CELL_DIMS        = 192;  // world units a cell side
constexpr u32 BLOCKS_PER_CHUNK_X       = 16;
constexpr u32 BLOCKS_PER_CHUNK_Y       = 16;
constexpr u32 CAMERA_CHUNK_X           = 12;
constexpr u32 CAMERA_CHUNK_Y           = 12;
constexpr u32 MAP_VIS_WINDOW_CHUNKS    = 25;
constexpr u32 MAP_VIS_CHUNK_SAMPLES    = MAP_CHUNK_SIZE + 1;  // 33 height samples a chunk side
constexpr float MAP_VIS_HEIGHT_OFFSET  = 240.0f;  // default lowering of every cell's top
constexpr float MAP_VIS_RISE           = 50.0f;   // a rise that recasts

constexpr u32 MapVisRowWords(u32 level) {
    return ((MAP_CX >> level) + 31) >> 5;
}

// changed: the height grid or the rays were recomputed; waterVisible: any cell of the coarsest
// level of the reflection view is visible. waterLevel is in z (minus the environment's water
// value). Needs a loaded map (its rectangle is a whole number of chunks).
void MapVisUpdate(float eyeX, float eyeY, float eyeZ, float waterLevel, u32* changed, u32* waterVisible);
// The first word of a view's level (view < MAP_VIS_VIEWS, level < MAP_VIS_LEVELS); end, when
// given, receives the word after the level's last.
const u32* MapVisGetBits(u32 view, u32 level, const u32** end);
void       MapVisClearLevels();
void       MapVisReset();
void       MapVisSetHeightOffset(float offset);
float      MapVisGetHeightOffset();
void       MapVisToggleVisData();
