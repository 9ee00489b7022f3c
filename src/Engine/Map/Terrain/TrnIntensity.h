// Terrain intensity: how strongly the sun lights the ground of each tile, one byte a tile.
//
//   TrnIntensityOfTile        one tile from its height and its four neighbours' heights
//   TrnIntensityComputeRect   a rectangle of tiles of a row-major height grid
//   TrnIntensityCompute       the whole map, heights and bytes in chunk order
//   TrnIntensityRelight       the light task: a rectangle of the tile map's intensity bytes
//
// A tile's normal is the sum of the unit normals of the four triangles around it (its own
// height and those of its west, north, east and south neighbours, 96 units away), scaled to
// unit length; all normalising uses the table reciprocal square root (MathRecipSqrt). With d the
// cosine between that normal and the light direction (clamped to 0..1), the byte is
// round(255 * (1 - (1 - d)^4)). Heights grow downward; the light direction is (cos a, 0, sin a)
// for the sun's elevation a. A neighbour outside the grid takes the tile's own height.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Terrain/TrnGrid.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"

// Intensity of a tile of height h; north is y - 1, south y + 1. lightDir.y must be 0.
u8 TrnIntensityOfTile(const Vec3& lightDir, float h, float north, float west, float east, float south);

// Computes the tiles x0 <= x < x1, y0 <= y < y1 of a row-major grid of width x height heights
// into out (row-major, outStride bytes a row, indexed like the grid). Neighbours come from the
// grid wherever it has them, so a rectangle gives the same bytes as the whole grid does there.
void TrnIntensityComputeRect(const Vec3& lightDir, const float* grid, u32 width, u32 height, u32 x0, u32 y0, u32 x1,
                             u32 y1, u8* out, u32 outStride);

// Appends the intensity of every tile of a dims terrain to output, in chunk order, from the
// dims.x * dims.y little-endian f32 heights in chunk order at heights (any alignment).
void TrnIntensityCompute(const TrnDims& dims, const Vec3& lightDir, const u8* heights, TArray<u8>* output);

// Recomputes the intensity bytes of the grid points x0 <= x < x1, y0 <= y < y1 (clipped to the
// map's dims + 1) from the map's heights. Neighbours come from the height array wherever it has
// them, so a chunk relit on its own gets the bytes that the whole map gives there.
void TrnIntensityRelight(const Vec3& lightDir, CTrnMapMgr* map, u32 x0, u32 y0, u32 x1, u32 y1);
