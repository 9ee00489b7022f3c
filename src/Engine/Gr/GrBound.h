// Bounds: the extent of geometry as a sphere and an axis-aligned box around one centre, built
// from boxes, points or spheres and tested against frusta, boxes, rays and cones.
//
//   GrBound        centre, sphere radius, box half-extents (all zero: empty)
//   Building       GrBoundInit, GrBoundFromBox, GrBoundFromPoints, GrBoundFromSpheres
//   Tests          GrBoundPlaneDistance, GrBoundIntersectsBox, GrBoundTouchesCone,
//                  GrBoundRayDistance, GrBoundCullFrustum
//   Models         GrBoundModelsExtent
//
// After every construction except from spheres the radius plus 1 is at least one of the box
// extents (asserted). Square roots are the core library's table approximation (MathSqrt).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

struct GrBound {
    Vec3  center;
    float sphereRadius;
    Vec3  boxExtent;
};
static_assert(sizeof(GrBound) == 28);

// Culling flags of GrBoundCullFrustum's box refinement, one per plane A..E.
constexpr u32 GR_BOUND_CULL_PLANES = 5;

void GrBoundInit(GrBound* b);
void GrBoundFromBox(GrBound* b, const Vec3* min, const Vec3* max);
// Positions stride bytes apart; count 0 gives the empty bound.
void GrBoundFromPoints(GrBound* b, u32 count, const void* points, u32 stride);
// Spheres {x, y, z, r}; asserts "count". The bound is empty when the invariant does not hold.
void GrBoundFromSpheres(GrBound* b, u32 count, const float (*spheres)[4]);

float GrBoundPlaneDistance(const GrBound* b, const float plane[4]);  // centre . n + d
bool  GrBoundIntersectsBox(const GrBound* b, const Vec3* min, const Vec3* max);  // strict overlap on every axis
// v = centre - origin, t = max(0, v . dir), d = |v - t dir|: true when t slope + radius >= d.
// Slope 0 tests a ray.
bool  GrBoundTouchesCone(const GrBound* b, const Vec3* origin, const Vec3* unitDir, float slope);
// Distance along the ray to the sphere: +infinity for a miss, 0 from inside.
float GrBoundRayDistance(const GrBound* b, const Vec3* origin, const Vec3* unitDir);
// Culls against the five planes A..E of a transform state (A-D the sides, E the far plane, a
// point inside when n . p + d <= 0) and the occluders (five planes each; culled when the sphere
// lies wholly behind all five of one). Visible bounds get their sort depth in *outDistance.
// Asserts "minBoxDist <= m_sphereRadius".
bool  GrBoundCullFrustum(const GrBound* b, const float (*planes)[4], float depth, u32 occluderPlaneCount,
                         const float (*occluderPlanes)[4], float* outDistance);

// Over the transformed group spheres of the models' combiners (spheres of radius 0 left out): the
// largest distance in x and y from the point to a sphere's centre plus its radius (0 without a
// sphere), and the smallest centre z - r and largest centre z + r (+infinity, -infinity without
// one). Brings each model's combiner up to date.
void GrBoundModelsExtent(u32 modelCount, const HGrModel* models, const float point[2], float* outRadius,
                         float outZRange[2]);
