// Contacts of rays, cones and cylinders with geometry sets. Positions are brought into a frame
// in which the ray runs along +z from the origin; triangles are rejected by outcodes and only
// those facing the ray are tested.
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

enum class Shape { Ray, Cone, Cylinder };

constexpr u8 OUT_LEFT   = 0x01;
constexpr u8 OUT_RIGHT  = 0x02;
constexpr u8 OUT_BELOW  = 0x04;
constexpr u8 OUT_ABOVE  = 0x08;
constexpr u8 OUT_BEHIND = 0x10;
constexpr u8 OUT_FAR    = 0x20;

// Scratch arrays of the game thread, grown to the largest set seen.
std::vector<Vec3> s_positions;
std::vector<u8>   s_codes;
std::vector<GrMatrix> s_combined;  // each group's matrix into ray space, for unsorted groups

u8 Outcode(Shape shape, const Vec3& p, float r, float far) {
    u8 code = 0;
    switch (shape) {
        case Shape::Ray:
            code = (p.x < 0 ? OUT_LEFT : OUT_RIGHT) | (p.y < 0 ? OUT_BELOW : OUT_ABOVE);
            break;
        case Shape::Cylinder:
            code = (p.x < -r ? OUT_LEFT : 0) | (p.x > r ? OUT_RIGHT : 0) | (p.y < -r ? OUT_BELOW : 0) |
                   (p.y > r ? OUT_ABOVE : 0);
            break;
        case Shape::Cone:
            if (p.z <= 0)
                return OUT_BEHIND | (p.x >= 0 ? OUT_RIGHT : OUT_LEFT) | (p.y >= 0 ? OUT_ABOVE : OUT_BELOW);
            {
                const float w = r * p.z;
                code = (p.x < -w ? OUT_LEFT : 0) | (p.x > w ? OUT_RIGHT : 0) | (p.y < -w ? OUT_BELOW : 0) |
                       (p.y > w ? OUT_ABOVE : 0);
            }
            break;
    }
    if (p.z < 0)
        code |= OUT_BEHIND;
    if (p.z > far)
        code |= OUT_FAR;
    return code;
}

bool ContactPointFinite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float Cross2(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

void RayTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float* dist) {
    if ((-a.y) * (b.x - a.x) - (b.y - a.y) * (-a.x) > 0 || (c.x - b.x) * (-b.y) - (c.y - b.y) * (-b.x) > 0 ||
        (a.x - c.x) * (-c.y) - (-c.x) * (a.y - c.y) > 0)
        return;
    const Vec3 cb = {c.x - b.x, c.y - b.y, c.z - b.z}, ab = {a.x - b.x, a.y - b.y, a.z - b.z};
    Vec3       n;
    MathCross(&n, &cb, &ab);
    float lengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
    if (!(lengthSq > 0.0f))
        return;  // a triangle without area (possible in model files) touches nothing
    const float k = MathRecipSqrt(&lengthSq);
    n             = {n.x * k, n.y * k, n.z * k};
    const float lo = std::fmin(a.z, std::fmin(b.z, c.z)), hi = std::fmax(a.z, std::fmax(b.z, c.z));
    float       z  = lo;
    if (n.z != 0.0f) {
        z = (n.x * a.x + n.y * a.y + n.z * a.z) / n.z;
        if (std::isnan(z))
            return;
        z = std::fmin(std::fmax(z, lo), hi);
    }
    if (z < 0.0f)
        return;  // the triangle's plane is crossed behind the origin, where the ray does not reach
    *dist = std::fmin(*dist, z);
}

// The cone is only its forward half (z >= 0).
bool Inside(Shape shape, const Vec3& p, float r) {
    const float radial = p.x * p.x + p.y * p.y;
    return shape == Shape::Cylinder ? radial <= r * r : p.z >= 0 && radial <= (r * p.z) * (r * p.z);
}

// The edge s + t e against the cylinder or cone; lowers *dist.
void EdgeContact(Shape shape, const Vec3& s, const Vec3& e, float r, float* dist) {
    float A, B, C;
    if (shape == Shape::Cylinder) {
        A = e.x * e.x + e.y * e.y;
        B = 2 * (s.x * e.x + s.y * e.y);
        C = s.x * s.x + s.y * s.y - r * r;
    } else {
        A = e.x * e.x + e.y * e.y - r * r * e.z * e.z;
        B = 2 * (s.x * e.x + s.y * e.y - r * r * e.z * s.z);
        C = s.x * s.x + s.y * s.y - r * r * s.z * s.z;
    }
    // The part of the segment inside the shape: f(t) = A t^2 + B t + C <= 0 within [0, 1], and
    // for the cone also z >= 0 (its forward half). Its nearest point is one end of the part.
    float lo = 0.0f, hi = 1.0f;
    if (shape == Shape::Cone && e.z != 0.0f) {
        const float zeroAt = -s.z / e.z;  // where z crosses 0
        if (e.z > 0)
            lo = std::fmax(lo, zeroAt);
        else
            hi = std::fmin(hi, zeroAt);
    } else if (shape == Shape::Cone && s.z < 0) {
        return;
    }
    if (lo > hi)
        return;
    const float disc = B * B - 4 * A * C;
    // Candidate parts of [lo, hi]: up to two when the inside lies outside the roots (A < 0).
    float parts[2][2];
    u32   partCount = 0;
    if (A == 0) {
        if (B == 0) {
            if (C > 0)
                return;
            parts[partCount][0] = lo, parts[partCount][1] = hi, ++partCount;
        } else {
            const float root = -C / B;
            if (B > 0)
                parts[partCount][0] = lo, parts[partCount][1] = std::fmin(hi, root), ++partCount;
            else
                parts[partCount][0] = std::fmax(lo, root), parts[partCount][1] = hi, ++partCount;
        }
    } else if (disc < 0) {
        if (A > 0)
            return;  // never inside
        parts[partCount][0] = lo, parts[partCount][1] = hi, ++partCount;  // always inside
    } else {
        const float q  = std::sqrt(disc);
        float       t1 = (-B - q) / (2 * A), t2 = (-B + q) / (2 * A);
        if (t1 > t2)
            std::swap(t1, t2);
        if (A > 0) {
            parts[partCount][0] = std::fmax(lo, t1), parts[partCount][1] = std::fmin(hi, t2), ++partCount;
        } else {
            parts[partCount][0] = lo, parts[partCount][1] = std::fmin(hi, t1), ++partCount;
            parts[partCount][0] = std::fmax(lo, t2), parts[partCount][1] = hi, ++partCount;
        }
    }
    for (u32 i = 0; i < partCount; ++i) {
        if (parts[i][0] > parts[i][1])
            continue;
        const float t = e.z < 0 ? parts[i][1] : parts[i][0];
        *dist         = std::fmin(*dist, s.z + t * e.z);
    }
}

void ShapeTriangle(Shape shape, const Vec3& a, const Vec3& b, const Vec3& c, float r, float* dist);

// The cylinder starts at the origin: a triangle reaching behind it is cut at z = 0 and the part
// ahead is tested (one or two triangles of the same winding), so no contact lies behind.
void CylinderTriangleAhead(const Vec3& a, const Vec3& b, const Vec3& c, float r, float* dist) {
    Vec3        poly[4];
    u32         count = 0;
    const Vec3* p[3]  = {&a, &b, &c};
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& s = *p[i];
        const Vec3& e = *p[(i + 1) % 3];
        if (s.z >= 0.0f)
            poly[count++] = s;
        if ((s.z < 0.0f && e.z > 0.0f) || (s.z > 0.0f && e.z < 0.0f)) {
            const float t = s.z / (s.z - e.z);
            poly[count++] = {s.x + t * (e.x - s.x), s.y + t * (e.y - s.y), 0.0f};
        }
    }
    if (count < 3)
        return;
    ShapeTriangle(Shape::Cylinder, poly[0], poly[1], poly[2], r, dist);
    if (count == 4)
        ShapeTriangle(Shape::Cylinder, poly[0], poly[2], poly[3], r, dist);
}

void ShapeTriangle(Shape shape, const Vec3& a, const Vec3& b, const Vec3& c, float r, float* dist) {
    const float minDist = std::fmin(a.z, std::fmin(b.z, c.z));
    if (shape == Shape::Cylinder && minDist < 0.0f) {
        CylinderTriangleAhead(a, b, c, r, dist);
        return;
    }
    if (*dist <= minDist)
        return;
    if (Inside(shape, a, r) && Inside(shape, b, r) && Inside(shape, c, r)) {
        *dist = minDist;
        return;
    }
    Plane plane;
    MathPlaneFromPoints(&plane, &a, &b, &c);
    const float nx = plane.nx, ny = plane.ny, nz = plane.nz, d = plane.d;
    if (nz != 0.0f) {
        float tx = 0, ty = 0, z;
        if (nx == 0.0f && ny == 0.0f) {
            z = -d * nz;
        } else {
            const float L = std::sqrt(nx * nx + ny * ny);
            if (shape == Shape::Cylinder) {
                tx = -nx * r / L;
                ty = -ny * r / L;
                z  = -(nx * tx + ny * ty + d) / nz;
            } else {
                // The cone meets the plane first at the vertex of their section nearest the
                // apex: downhill when the axis crosses the plane ahead (z0 >= 0); when it
                // crosses behind, uphill on a plane steeper than the cone, else never.
                const float z0 = -d / nz;
                const float k  = r * L / -nz;
                if (z0 >= 0) {
                    const float rho = r * z0 / (1 - r * L / nz);
                    tx              = -nx * rho / L;
                    ty              = -ny * rho / L;
                    z               = z0 + (L / nz) * rho;
                } else if (k > 1) {
                    z               = z0 / (1 - k);
                    const float rho = r * z;
                    tx              = nx * rho / L;
                    ty              = ny * rho / L;
                } else {
                    return;
                }
            }
        }
        if (*dist <= z)
            return;
        if (Cross2(b.x - a.x, b.y - a.y, tx - a.x, ty - a.y) <= 0 && Cross2(c.x - b.x, c.y - b.y, tx - b.x, ty - b.y) <= 0 &&
            Cross2(a.x - c.x, a.y - c.y, tx - c.x, ty - c.y) <= 0) {
            *dist = std::fmax(z, minDist);  // see below
            return;
        }
    }
    const Vec3* p[3] = {&a, &b, &c};
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& s = *p[i];
        const Vec3& t = *p[(i + 1) % 3];
        EdgeContact(shape, s, {t.x - s.x, t.y - s.y, t.z - s.z}, r, dist);
    }
    // No contact lies nearer than the triangle's nearest corner. Far from the origin (a model
    // file's positions may reach 1e18) the rounding of the plane and edge terms can put the
    // computed one before it, by more than any fixed tolerance: the corner bounds it.
    *dist = std::fmax(*dist, minDist);
}

// Brings the vertices in use into ray space; false when the outcodes rule out every triangle.
bool ContactPrepare(const CIGrGeosetData* geo, const GrMatrix* groupTransforms, const GrMatrix* single, const Vec3* origin,
             const Vec3* direction, Shape shape, float r, float far) {
    const Vec3 up = std::fabs(direction->y) > std::fabs(direction->x) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    GrMatrix   frame;
    GrMatrixLookAtFrame(&frame, origin, direction, &up);
    if (s_positions.size() < geo->vertexCount) {
        s_positions.resize(geo->vertexCount);
        s_codes.resize(geo->vertexCount);
    }
    u8  all    = 0xFF;
    u32 vertex = 0;
    if (!geo->groupsSorted && !single && geo->groupCount == geo->groupVertexCount.Count()) {
        // Vertices not sorted by group (a model file's): each is placed by the group it names
        // (every one of the set's groups is in use).
        s_combined.resize(geo->groupCount);
        for (u32 group = 0; group < geo->groupCount; ++group)
            GrMatrixMultiply(&s_combined[group], &frame, &groupTransforms[group]);
        const u8* in = geo->Vertices();
        for (; vertex < geo->vertexCount; ++vertex, in += geo->stride) {
            const u32 group = geo->GroupOf(vertex);
            Vec3      p;
            std::memcpy(&p, in, sizeof(p));
            GrMatrixTransformPoint(&s_combined[group], &s_positions[vertex], &p);
            s_codes[vertex] = Outcode(shape, s_positions[vertex], r, far);
            all &= s_codes[vertex];
        }
        return vertex && !all;
    }
    for (u32 group = 0; group < geo->groupCount && vertex < geo->vertexCount; ++group) {
        GrMatrix combined;
        GrMatrixMultiply(&combined, &frame, single ? single : &groupTransforms[group]);
        const u32 left  = geo->vertexCount - vertex;
        const u32 count = geo->groupVertexCount[group] < left ? geo->groupVertexCount[group] : left;
        const u8* in    = geo->Vertices() + (size_t)vertex * geo->stride;
        for (u32 i = 0; i < count; ++i, ++vertex, in += geo->stride) {
            Vec3 p;
            std::memcpy(&p, in, sizeof(p));
            GrMatrixTransformPoint(&combined, &s_positions[vertex], &p);
            s_codes[vertex] = Outcode(shape, s_positions[vertex], r, far);
            all &= s_codes[vertex];
        }
    }
    return vertex && !all;
}

// Runs the test over every facing triangle. With collect the stored positions of every
// triangle touched are appended and *dist is left alone.
int Intersect(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const GrMatrix* single, const Vec3* origin,
              const Vec3* direction, Shape shape, float r, float* dist, TArray<Vec3>* collect) {
    const CIGrGeosetData* geo   = geoset->m_data;
    const float           start = collect ? IGR_INF : *dist;
    if (!geo->IndexCount() || !ContactPrepare(geo, groupTransforms, single, origin, direction, shape, r, start))
        return 0;
    const u16*  indices = geo->Indices();
    const u32   used    = geo->vertexCount;
    const Vec3* pos     = s_positions.data();
    for (u32 i = 0; i + 3 <= geo->IndexCount(); i += 3) {
        const u32 i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        if (i0 >= used || i1 >= used || i2 >= used)
            continue;  // beyond the vertices in use
        if (s_codes[i0] & s_codes[i1] & s_codes[i2] & 0x3F)
            continue;
        const Vec3 &a = pos[i0], &b = pos[i1], &c = pos[i2];
        if ((a.y - b.y) * (c.x - b.x) - (a.x - b.x) * (c.y - b.y) > 0)
            continue;  // facing away
        if (!ContactPointFinite(a) || !ContactPointFinite(b) || !ContactPointFinite(c))
            continue;  // a damaged file's position that is no number touches nothing
        float  triangle = IGR_INF;
        float* target   = collect ? &triangle : dist;
        if (shape == Shape::Ray || r == 0.0f)
            RayTriangle(a, b, c, target);
        else
            ShapeTriangle(shape, a, b, c, r, target);
        if (collect && triangle < IGR_INF) {
            for (u32 k : {i0, i1, i2}) {
                Vec3 p;
                std::memcpy(&p, geo->Vertices() + (size_t)k * geo->stride, sizeof(p));
                collect->Add(p);
            }
        }
    }
    return collect ? 0 : *dist != start;
}

}  // namespace

void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float radius,
                              TArray<Vec3>* out) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    float       unused = IGR_INF;
    Intersect(ptr, nullptr, GrTransformGetTop(GR_TRANSFORM_WORLD), origin, direction,
              radius != 0.0f ? Shape::Cylinder : Shape::Ray, radius, &unused, out);
}

int GrGeosetIntersectCone(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float r, float* dist) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    return Intersect(ptr, nullptr, GrTransformGetTop(GR_TRANSFORM_WORLD), origin, direction,
                     r != 0.0f ? Shape::Cone : Shape::Ray, r, dist, nullptr);
}

int GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float r, float* dist) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    return Intersect(ptr, nullptr, GrTransformGetTop(GR_TRANSFORM_WORLD), origin, direction,
                     r != 0.0f ? Shape::Cylinder : Shape::Ray, r, dist, nullptr);
}

int IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Vec3* origin,
                       const Vec3* direction, float r, float* dist) {
    return Intersect(geoset, groupTransforms, nullptr, origin, direction, r != 0.0f ? Shape::Cone : Shape::Ray, r,
                     dist, nullptr);
}
