// Small vectors, rectangles and planes, and the geometry routines over them.
//
//   Types       float2 {x, y}; Vec3 (also float3) {x, y, z}; float4, the rectangle
//               {x0, y0, x1, y1} with (x0, y0) its lower-left corner; Plane {nx, ny, nz, d};
//               Circle {cx, cy, r}
//   Vectors     MathSub, MathCross, Vec2Lerp, MathMinF, MathMaxF
//   Normalising MathNormalize, MathNormalize2d, MathNormalizeInPlace, MathNormalize2dInPlace
//               (exact square root); MathNormalizeFast, MathNormalizeFast2d (table 1/sqrt)
//   Rectangles  MathRectIntersect, MathRectIsValid
//   Segments    MathClosestPointOnSegment, MathSegmentDistSq2d, MathSegmentDistSqT2d
//   Crossings   MathIntersectLines2d, MathSegmentsCross2d, MathIntersectRayCircle2d,
//               MathSegmentTouchesCircle2d
//   Planes      MathPlaneFromPoints
//
// The 2-D routines read x and y only. Output pointers may alias the inputs.
#pragma once

#include "Base/Os/Types.h"

struct float2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};
using float3 = Vec3;

// A rectangle in the interface's convention: y grows upwards, (x0, y0) is the lower left.
struct float4 {
    float x0, y0, x1, y1;
};

// The points p with nx·p.x + ny·p.y + nz·p.z + d = 0.
struct Plane {
    float nx, ny, nz, d;
};

struct Circle {
    float cx, cy, r;
};

static_assert(sizeof(float2) == 8 && sizeof(Vec3) == 12 && sizeof(float4) == 16);
static_assert(sizeof(Plane) == 16 && sizeof(Circle) == 12);

// ---- Vectors ---------------------------------------------------------------------------

inline float MathMinF(const float* a, const float* b) { return *b < *a ? *b : *a; }  // the smaller; *a on a tie
inline float MathMaxF(const float* a, const float* b) { return *b > *a ? *b : *a; }  // the larger; *a on a tie

// dst := a − b; returns dst.
inline Vec3* MathSub(Vec3* dst, const Vec3* a, const Vec3* b) {
    *dst = {a->x - b->x, a->y - b->y, a->z - b->z};
    return dst;
}

// dst := a × b; returns dst.
inline Vec3* MathCross(Vec3* dst, const Vec3* a, const Vec3* b) {
    *dst = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return dst;
}

// out := a + (b − a)·t per component; returns out.
inline float2* Vec2Lerp(float2* out, const float2* a, const float2* b, float t) {
    *out = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t};
    return out;
}

// ---- Normalising -----------------------------------------------------------------------

Vec3*   MathNormalize(Vec3* dst, const Vec3* src);         // dst := src / |src|; zero for a zero src; returns dst
float2* MathNormalize2d(float2* dst, const float2* src);   // dst := src / |src|; zero for a zero src; returns dst
void    MathNormalizeInPlace(Vec3* v);                     // v := v / |v|; a zero v stays as it is
void    MathNormalize2dInPlace(float2* v);                 // v := v / |v|; a zero v stays as it is
Vec3*   MathNormalizeFast(Vec3* dst, const Vec3* src);     // src times MathRecipSqrt(|src|²) (about 0.4 % off); zero stays zero
float2* MathNormalizeFast2d(float2* dst, const float2* src);  // the same in 2-D

// ---- Rectangles ------------------------------------------------------------------------

// out := {max x0, max y0, min x1, min y1}; not valid when a and b do not overlap. Returns out.
inline float4* MathRectIntersect(float4* out, const float4* a, const float4* b) {
    *out = {MathMaxF(&a->x0, &b->x0), MathMaxF(&a->y0, &b->y0), MathMinF(&a->x1, &b->x1),
            MathMinF(&a->y1, &b->y1)};
    return out;
}

inline bool MathRectIsValid(const float4* rect) { return rect->x1 >= rect->x0 && rect->y1 >= rect->y0; }  // no negative extent
inline bool MathRectIsValid(const float4& rect) { return MathRectIsValid(&rect); }

// ---- Segments --------------------------------------------------------------------------

// The point of segment a-b nearest to p (3-D); a zero-length segment gives a.
void MathClosestPointOnSegment(Vec3* out, const Vec3* p, const Vec3* a, const Vec3* b);

// Squared distance from p to segment a-b; a zero-length segment counts as the point a.
float MathSegmentDistSq2d(const float2* p, const float2* a, const float2* b);
// The same, also giving the nearest point's position t along a-b, clamped to [0, 1].
float MathSegmentDistSqT2d(const float2* p, const float2* a, const float2* b, float* t);

// ---- Crossings -------------------------------------------------------------------------

// Lines pA + tA·dA and pB + tB·dB: false when dA × dB = 0 (outputs untouched), else true with
// the crossing's parameters.
bool MathIntersectLines2d(const float2* pA, const float2* dA, const float2* pB, const float2* dB,
                          float* tA, float* tB);
// True when segments pA + t·dA and pB + t·dB cross at t in [0, 1] on both (ends included);
// false for parallel directions.
bool MathSegmentsCross2d(const float2* pA, const float2* dA, const float2* pB, const float2* dB);
// Solves |p + t·d − c| = r: false when d is zero or the line misses; else t1 ≤ t2.
bool MathIntersectRayCircle2d(const Circle* circle, const float2* p, const float2* d, float* t1,
                              float* t2);
// As MathIntersectRayCircle2d, true only when t1 or t2 lies in [0, 1] or the segment
// p to p + d lies inside the circle.
bool MathSegmentTouchesCircle2d(const Circle* circle, const float2* p, const float2* d, float* t1,
                                float* t2);

// ---- Planes ----------------------------------------------------------------------------

// n := normalised (p2 − p1) × (p0 − p1), d := −n·p0; collinear points give the zero plane.
void MathPlaneFromPoints(Plane* out, const Vec3* p0, const Vec3* p1, const Vec3* p2);
