// Triangulation of adaptive chunks without cracks, and the decimate task that runs it.
//
// Inside every leaf box of a chunk's box map the surface is a tree of right triangles (the
// triangle tables of TrnTable.h); a triangle splits together with its base neighbour, so a box's
// triangulation has no T-junction inside. A vertex on a box's border must be a vertex of the
// boxes on the other side too: the corners of every leaf box, and every hypotenuse midpoint that
// a split puts on a box border, are required of the boxes across, inside the chunk at once and
// across chunk borders through the forced-split lists (values: the grid point 33 y + x in the
// neighbour's own grid) and the split notices that the decimate task delivers.
//
//   TrnDecimateStep         one step of the decimate task: triangulation (0), notices (1),
//                           index buffers (2), with their costs
//   TrnQuadIndices          the 6144 indices of the 1024 tile quads of a full-detail chunk
//   TrnEmitBoxTriangles     the indices of one leaf box's drawn triangles
//   CTrnChunk::Triangulate, QueueSplitNotices, SendSplits, BuildIndexBuffer (TrnChunk.h)
//
// The shared split array, the scratch lists and the index scratch are module-wide and serve one
// decimate at a time (game thread; a nested use asserts).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

constexpr u32 TRN_QUAD_INDEX_COUNT = 6144;
constexpr u32 TRN_FULL_INDEX_COUNT = 4096;  // the index count a full-detail chunk records

bool TrnDecimateStep(TrnTerrain* terrain, i64* units);
void TrnQuadIndices(u16* indices);
// Appends the box's triangles (three vertex-map indices each) at *cursor.
void TrnEmitBoxTriangles(const CTrnChunkBox& box, u32 node, u16** cursor);
