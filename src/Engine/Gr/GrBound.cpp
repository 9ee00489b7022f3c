// Bounds of geometry and their tests.
#include "Engine/Gr/GrBound.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMathPriv.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds a centre, box half-extents and a sphere radius from boxes, points or spheres, then tests
// them against planes, boxes, cones, rays and a frustum. The builders find the box first, take its
// middle as the centre and measure the radius from there, so sphere and box tests share one
// centre. The frustum test rejects by sphere first and looks at box corners just for the planes
// where the box could still lie outside. The tolerance is the slack the builders' checks allow
// between radius and extent.
constexpr float BOUND_TOLERANCE = 1.0f;


// The three tests are joined by "or", so in effect the smallest extent decides: radius 1 with
// extents 9, 9, 2 passes because 1 + 1 >= 2. A radius that is no number fails all three.
void CheckInvariant(const GrBound* b) {
    const float m_sphereRadius = b->sphereRadius;
    const Vec3& m_boxExtent    = b->boxExtent;
    ASSERT((m_sphereRadius + BOUND_TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + BOUND_TOLERANCE >= m_boxExtent.y) ||
           (m_sphereRadius + BOUND_TOLERANCE >= m_boxExtent.z));
}


// A true distance just when the plane's normal has unit length; the comparisons with a radius
// below depend on that.
float PlaneDistance(const Vec3& p, const float plane[4]) {
    return p.x * plane[0] + p.y * plane[1] + p.z * plane[2] + plane[3];
}

// The box corner nearest to the inside of the plane.
float NearCornerDistance(const GrBound* b, const float plane[4]) {
    const Vec3& c = b->center;
    const Vec3& e = b->boxExtent;
    // Taking the low side where the normal component is positive and the high side where it is
    // negative makes n . p + d as small as the box allows. If even this corner is above 0, the
    // whole box is outside. With centre x 5, extent 2 and plane x - 4, the corner is x = 3 and the
    // result -1, so the box still reaches inside.
    const Vec3  p = {plane[0] >= 0.0f ? c.x - e.x : c.x + e.x, plane[1] >= 0.0f ? c.y - e.y : c.y + e.y,
                     plane[2] >= 0.0f ? c.z - e.z : c.z + e.z};
    return PlaneDistance(p, plane);
}

}  // namespace

void GrBoundInit(GrBound* b) {
    *b = GrBound{};
}

void GrBoundFromBox(GrBound* b, const Vec3* min, const Vec3* max) {
    // Both corners are copied before b is written, so min and max may point into b itself.
    const Vec3 lo = *min, hi = *max;
    b->center       = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    b->boxExtent    = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // Half the box diagonal, so the sphere reaches the corners: (0,0,0) to (2,4,4) gives extents
    // 1, 2, 2 and a radius of about 3.
    b->sphereRadius = IGrTableSqrt(IGrVecDot(b->boxExtent, b->boxExtent));
    CheckInvariant(b);
}

void GrBoundFromPoints(GrBound* b, u32 count, const void* points, u32 stride) {
    if (!count) {
        GrBoundInit(b);
        return;
    }
    const auto at = [&](u32 i) {
        Vec3 p;
        // Copying the bytes lets a position sit at an unaligned address, and widening i before the
        // multiplication keeps large offsets from wrapping at 32 bits.
        std::memcpy(&p, static_cast<const u8*>(points) + (size_t)i * stride, sizeof(p));
        return p;
    };
    Vec3 lo = at(0), hi = lo;
    for (u32 i = 1; i < count; ++i) {
        const Vec3 p = at(i);
        // fmin and fmax return the other operand when one is no number, so such a coordinate drops
        // out of the box.
        lo           = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi           = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    b->center    = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    b->boxExtent = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // A second pass is needed because the centre is known only after the first. The farthest point
    // gives a tighter sphere than the box diagonal: (1,0,0), (-1,0,0), (0,1,0), (0,-1,0) give
    // radius 1, not 1.41.
    float farthest = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        const Vec3  p = at(i);
        const Vec3  v = {p.x - b->center.x, p.y - b->center.y, p.z - b->center.z};
        const float d = IGrVecDot(v, v);
        farthest      = d > farthest ? d : farthest;
    }
    b->sphereRadius = IGrTableSqrt(farthest);
    CheckInvariant(b);
}

void GrBoundFromSpheres(GrBound* b, u32 count, const float (*spheres)[4]) {
    ASSERT(count);
    Vec3 lo = {spheres[0][0] - spheres[0][3], spheres[0][1] - spheres[0][3], spheres[0][2] - spheres[0][3]};
    Vec3 hi = {spheres[0][0] + spheres[0][3], spheres[0][1] + spheres[0][3], spheres[0][2] + spheres[0][3]};
    for (u32 i = 1; i < count; ++i) {
        const float* s = spheres[i];
        lo = {std::fmin(lo.x, s[0] - s[3]), std::fmin(lo.y, s[1] - s[3]), std::fmin(lo.z, s[2] - s[3])};
        hi = {std::fmax(hi.x, s[0] + s[3]), std::fmax(hi.y, s[1] + s[3]), std::fmax(hi.z, s[2] + s[3])};
    }
    b->center       = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    b->boxExtent    = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // This sphere encloses the box around the input spheres, not just the spheres: a single one of
    // radius 1 gives extents 1, 1, 1 and a radius near 1.73.
    b->sphereRadius = IGrTableSqrt(IGrVecDot(b->boxExtent, b->boxExtent));
    const float r   = b->sphereRadius;
    const Vec3& e   = b->boxExtent;
    // An extent that is no number (every sphere's centre is none on that axis) makes the radius
    // no number, which the table square root takes for 0: no sphere holds that box either.
    const bool numbers = !std::isnan(e.x) && !std::isnan(e.y) && !std::isnan(e.z);
    if (!numbers || !((r + BOUND_TOLERANCE >= e.x) || (r + BOUND_TOLERANCE >= e.y) || (r + BOUND_TOLERANCE >= e.z)))
        GrBoundInit(b);
}

float GrBoundPlaneDistance(const GrBound* b, const float plane[4]) {
    return PlaneDistance(b->center, plane);
}

bool GrBoundIntersectsBox(const GrBound* b, const Vec3* min, const Vec3* max) {
    const float c[3]  = {b->center.x, b->center.y, b->center.z};
    const float e[3]  = {b->boxExtent.x, b->boxExtent.y, b->boxExtent.z};
    const float lo[3] = {min->x, min->y, min->z};
    const float hi[3] = {max->x, max->y, max->z};
    // The overlap interval must have positive length, so boxes that merely share a face do not
    // intersect, and neither does a bound with a zero extent, the empty one included.
    for (u32 i = 0; i < 3; ++i)
        if (!(std::fmax(c[i] - e[i], lo[i]) < std::fmin(c[i] + e[i], hi[i])))
            return false;
    return true;
}

bool GrBoundTouchesCone(const GrBound* b, const Vec3* origin, const Vec3* unitDir, float slope) {
    const Vec3  u = *unitDir;
    const Vec3  v = {b->center.x - origin->x, b->center.y - origin->y, b->center.z - origin->z};
    // Clamping at 0 puts the nearest axis point at the origin for a centre behind it, which leaves
    // a plain sphere test around the origin.
    const float t = std::fmax(0.0f, IGrVecDot(v, u));
    const Vec3  w = {v.x - t * u.x, v.y - t * u.y, v.z - t * u.z};
    const float reach = t * slope + b->sphereRadius;
    // The squares avoid a root; the sign test comes first because squaring would turn a negative
    // reach into a hit. Centre 10 ahead and 3 aside, slope 0.25, radius 1: reach 3.5, and 12.25 >=
    // 9 touches.
    return reach >= 0.0f && reach * reach >= IGrVecDot(w, w);
}

float GrBoundRayDistance(const GrBound* b, const Vec3* origin, const Vec3* unitDir) {
    const Vec3  u   = *unitDir;
    const Vec3  v   = {b->center.x - origin->x, b->center.y - origin->y, b->center.z - origin->z};
    const float t   = std::fmax(0.0f, IGrVecDot(v, u));
    const Vec3  w   = {v.x - t * u.x, v.y - t * u.y, v.z - t * u.z};
    const float rSq = b->sphereRadius * b->sphereRadius;
    const float dSq = IGrVecDot(w, w);
    // Leaving here on a miss also keeps the root below from getting a negative argument.
    if (rSq < dSq)
        return std::numeric_limits<float>::infinity();
    // Steps back from the closest approach by half the chord: centre 10 ahead and 3 aside with
    // radius 5 gives 10 - 4 = 6.
    return std::fmax(0.0f, t - IGrTableSqrt(rSq - dSq));
}

bool GrBoundCullFrustum(const GrBound* b, const float (*planes)[4], float depth, u32 occluderPlaneCount,
                        const float (*occluderPlanes)[4], float* outDistance) {
    *outDistance = 0.0f;
    const float radius     = b->sphereRadius;
    // A ball of this radius fits inside the box. With unit normals, a plane whose distance to the
    // centre is no more than this must cut or contain the box, so its corner test could not cull
    // and is not flagged.
    const float minBoxDist = std::fmin(b->boxExtent.x, std::fmin(b->boxExtent.y, b->boxExtent.z));
    const float m_sphereRadius = radius;
    ASSERT(minBoxDist <= m_sphereRadius);
    const float e = minBoxDist;

    const float oE = GrBoundPlaneDistance(b, planes[4]);
    // The near limit has no plane of its own: it lies depth inside plane E, hence the second
    // comparison.
    if (oE > radius || oE < -radius - depth)
        return false;
    u32 flags = e < oE ? 0x10u : 0u;

    const float oA = GrBoundPlaneDistance(b, planes[0]);
    if (oA > radius)
        return false;
    // C is tried only when the sphere lies wholly inside A. Skipping it otherwise can keep a bound
    // that C would reject, but cannot cull a visible one. B and D below work the same way.
    if (oA < -radius) {
        const float oC = GrBoundPlaneDistance(b, planes[2]);
        if (oC > radius)
            return false;
        if (oC > e)
            flags |= 0x4;
    } else if (e < oA) {
        flags |= 0x1;
    }

    const float oB = GrBoundPlaneDistance(b, planes[1]);
    if (oB > radius)
        return false;
    if (oB < -radius) {
        const float oD = GrBoundPlaneDistance(b, planes[3]);
        if (oD > radius)
            return false;
        if (oD > e)
            flags |= 0x8;
    } else if (e < oB) {
        flags |= 0x2;
    }

    // Bits 0x1..0x10 stand for the planes A, B, C, D, E in this order.
    for (u32 plane = 0; plane < GR_BOUND_CULL_PLANES; ++plane)
        if ((flags & (1u << plane)) && NearCornerDistance(b, planes[plane]) > 0.0f)
            return false;

    // Planes left over after the last full group of five are ignored.
    for (u32 first = 0; first + 5 <= occluderPlaneCount; first += 5) {
        bool behindAll = true;
        for (u32 i = 0; i < 5 && behindAll; ++i)
            behindAll = GrBoundPlaneDistance(b, occluderPlanes[first + i]) <= -radius;
        if (behindAll)
            return false;
    }

    // oE + depth - radius is how far the sphere's nearest point lies past the near limit; the
    // scaling maps 0..depth to 1/1024..1. Depth 100, radius 10 and oE -40 give 50, so about
    // 0.5005. A sphere crossing the near limit falls below 1/1024, as nothing clamps it.
    float distance = (oE + depth - radius) * 1023.0f / 1024.0f / depth + 1.0f / 1024.0f;
    if (std::isnan(distance))
        distance = 1.0f / 1024.0f;
    *outDistance = distance;
    return true;
}
