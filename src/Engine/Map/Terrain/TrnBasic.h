// Small conversions between world space and the terrain's vertex grid, and the light map's
// opacity at a point. Vertex (i, j) lies at world (rect.x0 + 96 i, rect.y1 - 96 j), rows counted
// southward; valid vertices are 0..dims.x by 0..dims.y. Vertex rectangles {x0, y0, x1, y1} are
// exclusive at x1 and y1.
//
//   TrnQueryVertexRect      the vertices under a world rectangle {x0, y0, x1, y1} whose centre
//                           is snapped to the 96-unit grid, optionally widened to a power-of-two
//                           alignment (then clipped to dims), with the centre vertex and the
//                           snapped rectangle's vertex count; 1 when not empty
//   TrnQueryNearestVertex   the vertex nearest to a point within half a tile of the grid
//   TrnQueryAllVertices     {0, 0, dims.x + 1, dims.y + 1}
//   TrnQueryElementSize     0: a chunk (3072 x 3072), 1: a tile (96 x 96)
//   TrnGetLightMap          a duplicate of the light map of a tile's chunk, with its level
//   TrnQueryTextureOpaque   1 when the light map under the point has alpha 255 there
//
// The callers are the program's own: a world rectangle must overlap the terrain (its centre
// within half a tile of it) and be ordered, the alignment a power of two. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

struct TrnTerrain;

u32  TrnQueryVertexRect(const TrnTerrain* terrain, const float worldRect[4], u32 alignment, u32 vertexRect[4],
                        u32 centre[2], u32 count[2]);
u32  TrnQueryNearestVertex(const TrnTerrain* terrain, const float point[2], u32 coord[2]);
void TrnQueryAllVertices(u32 rect[4], const TrnTerrain* terrain);
void TrnQueryElementSize(float size[2], u32 element);
// Null (and level 0) when the chunk does not exist or has no light map; the caller closes it.
HGrTexture TrnGetLightMap(TrnTerrain* terrain, const u32 tile[2], u32* level);
u32        TrnQueryTextureOpaque(TrnTerrain* terrain, const float point[2]);
