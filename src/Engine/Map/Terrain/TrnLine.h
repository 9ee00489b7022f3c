// A straight segment laid onto the drawn terrain: the 3-D polyline that follows the chunks'
// current level-of-detail triangles, with a point wherever the segment crosses a triangle edge.
//
//   TrnQueryLine            from -> to onto the drawn mesh; 1 when the segment reached the
//                           terrain (else lineVertices gets the two ends at height 0)
//   TrnLineWalk             the raw polyline, chunk by chunk
//   TrnSegIntersect2d       two 2-D segments a + s da, b + t db: the ranges of s and t they share
//   TrnLineFindNode, TrnLineFindTriangle, TrnPointInTreeTriangle
//                           the drawn box and triangle under a chunk-local point (x east, y
//                           south, in world units)
//   TrnLineAppendThinned    copies points, dropping each one within 0.1 of the next in every
//                           coordinate
//   TrnLineReset            frees the module's line scratch array (terrain destruction)
//
// Chunks without a record add nothing. The scratch array and scratch stack 0 are shared: game
// thread only, no nesting.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Terrain/TrnChunkBox.h"

struct TrnTerrain;

u32  TrnQueryLine(TrnTerrain* terrain, const float2& from, const float2& to, TArray<Vec3>* lineVertices);
u32  TrnLineWalk(TrnTerrain* terrain, const float2& from, const float2& to, TArray<Vec3>* out);
u32  TrnSegIntersect2d(const float2& a, const float2& da, const float2& b, const float2& db, float rangeA[2],
                       float rangeB[2]);
u32  TrnLineFindNode(const CTrnChunkBox& box, const float2& local);
u32  TrnLineFindTriangle(const CTrnChunkBox& box, const float2& local, u32 node);
u32  TrnPointInTreeTriangle(u32 node, u32 tri, const float2& local);
void TrnLineAppendThinned(const Vec3* points, u32 count, TArray<Vec3>* out);
void TrnLineReset();
