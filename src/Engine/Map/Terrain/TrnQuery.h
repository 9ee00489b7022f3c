// Ground queries of a terrain, answered from the full-resolution height samples (and, for the
// rendered altitude, from the triangles each chunk draws). Heights grow downward: the smallest
// height is the highest ground and flat ground's normal is (0, 0, -1). Tile (X, Y), rows counted
// south from the north edge, is split along its north-east to south-west diagonal into the
// triangles (A, B, C) and (B, D, C) of its corners A north-west, B north-east, C south-west and
// D south-east.
//
//   TrnQueryAltitude          highest ground under a disc, with its averaged normal
//   TrnQueryRenderedAltitude  the same on the drawn mesh
//   TrnQueryNormal            smoothed sample normals weighted over a disc
//   TrnQueryPointNormal       the normal of the triangle under a point
//   TrnQueryIntersectSegment  first downward hit of a segment (fraction along it)
//   TrnQueryIntersectRay      the same for a ray of at most 40,000 units (distance)
//   TrnCircleTileRect, TrnAltitudeTriangle, TrnAltitudeEdge, TrnPlaneCirclePeak,
//   TrnTriangleNormal, TrnSegPlane   the pieces the queries are built from
//
// With creation flag TRN_CREATE_FLOOR the terrain has a floor at height 0: ground below it
// answers 0 with the normal (0, 0, -1), and a falling segment meets the floor over the terrain.
// Positions come from outside (agents up to 1,024 units off the map): a circle or point off the
// terrain, or one that is not finite, finds nothing and its normal is (0, 0, -1). Game thread
// only; only the rendered altitude touches shared state (scratch stacks 0 and 1, the chunk's
// pending level of detail).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

struct TrnCircle {
    float x, y, radius;
};

constexpr u32   TRN_ALTITUDE_WANTED = 0x1;
constexpr u32   TRN_NORMAL_WANTED   = 0x2;
constexpr float TRN_MAX_RAY         = 40000.0f;

u32  TrnQueryAltitude(const TrnTerrain* terrain, const TrnCircle& circle, float* altitude, Vec3* normal);
u32  TrnQueryRenderedAltitude(TrnTerrain* terrain, const TrnCircle& circle, float* altitude);
void TrnQueryNormal(const TrnTerrain* terrain, const TrnCircle& circle, Vec3* normal);
void TrnQueryPointNormal(const TrnTerrain* terrain, const float2& point, Vec3* normal);
u32  TrnQueryIntersectSegment(const TrnTerrain* terrain, const Vec3& p0, const Vec3& p1, float* fraction);
u32  TrnQueryIntersectRay(const TrnTerrain* terrain, const Vec3& origin, const Vec3& direction, float* distance);

// The tiles and chunks under the circle's square; 0 when it misses the terrain rectangle.
u32 TrnCircleTileRect(const TrnTerrain* terrain, const TrnCircle& circle, TrnChunkRect* tiles, TrnChunkRect* chunks);
// Vertices relative to the circle's centre (z absolute); 1 when the triangle touches the
// circle. Candidates for the altitude: the rim crossings of the edges, every vertex inside the
// circle, the plane's highest rim point when it lies on the triangle.
u32 TrnAltitudeTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, float radius, u32 flags, float* altitude,
                        Vec3* normal);
u32 TrnAltitudeEdge(const Vec3& start, const Vec3& delta, float radius, float* best);
// The rim point of the circle (centre at the origin) where the plane {n, d} is highest.
void TrnPlaneCirclePeak(const float plane[4], float radius, Vec3* out);
void TrnTriangleNormal(Vec3* out, const Vec3& p0, const Vec3& p1, const Vec3& p2);
// 1 when the segment meets the plane from the side it faces at a fraction >= minimum.
u32 TrnSegPlane(const float plane[4], const Vec3& p0, const Vec3& p1, const Vec3& direction, float minimum,
                float* fraction);
