// A chunk's level of detail: the roughness of its quadtree nodes, its detail class and texture
// level from the camera, and which boxes of its quadtree are split.
//
//   TrnChunkComputeErrorField   the 341 roughness bytes of a chunk (on its first build)
//   TrnNodeRoughness            one node's roughness: how far its samples leave the two
//                               triangles of its corners (0..255)
//   TrnSetLodScale              the global LOD scale (scales below 0.1 act as 0.1); with a
//                               terrain, its next run re-evaluates
//   TrnClassifyChunk            full detail or adaptive, and the texture level 0..3; result bits
//                               TRN_CLASSIFY_GEOMETRY, TRN_CLASSIFY_TEXTURE
//   TrnLodMeasure               the camera distance measure of a chunk corner
//   CTrnChunk::EvaluateBoxes, CTrnChunk::Predecimate (TrnChunk.h) are defined here
//
// The box traversal uses one static stack: game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

constexpr u32 TRN_CLASSIFY_GEOMETRY = 0x1;
constexpr u32 TRN_CLASSIFY_TEXTURE  = 0x2;
constexpr u32 TRN_MERGE_ERROR_STEP  = 6;   // a child this much smoother than its parent keeps it split
constexpr u32 TRN_SPLIT_ERROR       = 40;  // a box rougher than this splits at its allowed size

void  TrnChunkComputeErrorField(const TrnTerrain* terrain, TrnChunkCoord coord);
// Node with its first tile at (x0, y0) of the terrain and side s tiles.
u8    TrnNodeRoughness(const CTrnMapArray<float>& heights, u32 x0, u32 y0, u32 s);

void  TrnSetLodScale(TrnTerrain* terrain, float scale);
float TrnGetLodScale();  // the reciprocal of the scale given (1 at start)
u32   TrnClassifyChunk(CTrnChunk* chunk, TrnTerrain* terrain, const Vec3& camera);
float TrnLodMeasure(const Vec3& camera, const Vec3& corner);
