// Simple shapes as geometry sets: box, quad, closed cylinder ("ring") and disc, all in
// position, normal and one texture-coordinate set.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/Model/GrModel.h"

#include "Base/Os/Err.h"

#include <cmath>
#include <vector>

namespace {

// Generates vertices and 16-bit triangle indices for simple shapes and turns them into geometry
// sets, or into models with a given material. Each builder fills two local arrays and passes them
// to one shared creation step; the model builders check the material, call the geometry builder
// and wrap its result. Vertices are repeated wherever faces need different normals or texture
// coordinates. Triangles are wound so that the cross product of their edges follows the stored
// normal, provided the input ranges run from low to high.
constexpr u32   SHAPE_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);

struct ShapeVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The vertices are handed over as raw memory described by SHAPE_FVF, so the struct must match that
// format's stride exactly.
static_assert(sizeof(ShapeVertex) == GrFvfGetStride(SHAPE_FVF));

HGrGeoset BuildGeoset(std::vector<ShapeVertex>& vertices, std::vector<u16>& indices) {
    return GrGeosetCreate((u32)vertices.size(), SHAPE_FVF, vertices.data(), (u32)indices.size(), indices.data(), 0);
}

}  // namespace

HGrGeoset GrBuildBoxGeoset(const Vec3* minPoint, const Vec3* maxPoint) {
    const Vec3 lo = *minPoint, hi = *maxPoint;
    ASSERT_MSG(hi.x >= lo.x, "maxPoint.x >= minPoint.x");
    ASSERT_MSG(hi.y >= lo.y, "maxPoint.y >= minPoint.y");
    ASSERT_MSG(hi.z >= lo.z, "maxPoint.z >= minPoint.z");
    const float cx = (lo.x + hi.x) * 0.5f, cy = (lo.y + hi.y) * 0.5f;
    // There are 26 vertices: a centre and four corners for each z face, then four for each of the
    // four sides, so corners can carry a separate normal per face. Around the sides u advances by
    // a quarter per face and ends at 1 on the -x face; reusing the corner with u = 0 there would
    // run the texture backwards.
    std::vector<ShapeVertex> v = {
        {cx, cy, lo.z, 0, 0, -1, 0, 0},          {lo.x, lo.y, lo.z, 0, 0, -1, 0, 0.25f},
        {hi.x, lo.y, lo.z, 0, 0, -1, 0.25f, 0.25f}, {hi.x, hi.y, lo.z, 0, 0, -1, 0.5f, 0.25f},
        {lo.x, hi.y, lo.z, 0, 0, -1, 0.75f, 0.25f}, {cx, cy, hi.z, 0, 0, 1, 0, 1},
        {lo.x, lo.y, hi.z, 0, 0, 1, 0, 0.75f},     {hi.x, lo.y, hi.z, 0, 0, 1, 0.25f, 0.75f},
        {hi.x, hi.y, hi.z, 0, 0, 1, 0.5f, 0.75f},  {lo.x, hi.y, hi.z, 0, 0, 1, 0.75f, 0.75f},
        {lo.x, lo.y, lo.z, 0, -1, 0, 0, 0.25f},    {hi.x, lo.y, lo.z, 0, -1, 0, 0.25f, 0.25f},
        {lo.x, lo.y, hi.z, 0, -1, 0, 0, 0.75f},    {hi.x, lo.y, hi.z, 0, -1, 0, 0.25f, 0.75f},
        {hi.x, lo.y, lo.z, 1, 0, 0, 0.25f, 0.25f}, {hi.x, hi.y, lo.z, 1, 0, 0, 0.5f, 0.25f},
        {hi.x, lo.y, hi.z, 1, 0, 0, 0.25f, 0.75f}, {hi.x, hi.y, hi.z, 1, 0, 0, 0.5f, 0.75f},
        {hi.x, hi.y, lo.z, 0, 1, 0, 0.5f, 0.25f},  {lo.x, hi.y, lo.z, 0, 1, 0, 0.75f, 0.25f},
        {hi.x, hi.y, hi.z, 0, 1, 0, 0.5f, 0.75f},  {lo.x, hi.y, hi.z, 0, 1, 0, 0.75f, 0.75f},
        {lo.x, hi.y, lo.z, -1, 0, 0, 0.75f, 0.25f}, {lo.x, lo.y, lo.z, -1, 0, 0, 1, 0.25f},
        {lo.x, hi.y, hi.z, -1, 0, 0, 0.75f, 0.75f}, {lo.x, lo.y, hi.z, -1, 0, 0, 1, 0.75f},
    };
    // The z faces are fans of four triangles around vertices 0 and 5; each side is two triangles,
    // which makes 16 in all. Reordering the vertices means renumbering these.
    std::vector<u16> i = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                          10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return BuildGeoset(v, i);
}

HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, u32 texCoordMode) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // Mode 1 maps the quad to 0..1 with v running against y, so y0 gets v = 1. Any other value
    // gives -1..1 with v running along y.
    const bool  unit = texCoordMode == 1;
    std::vector<ShapeVertex> v = {
        {x0, y0, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 1.0f : -1.0f},
        {x0, y1, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 0.0f : 1.0f},
        {x1, y0, z, 0, 0, -1, unit ? 1.0f : 1.0f, unit ? 1.0f : -1.0f},
        {x1, y1, z, 0, 0, -1, unit ? 1.0f : 1.0f, unit ? 0.0f : 1.0f},
    };
    std::vector<u16> i = {0, 1, 2, 2, 1, 3};
    return BuildGeoset(v, i);
}

HGrGeoset IGrBuildDiscGeoset(const float center[3], float radius, u32 rings, u32 texCoordMode) {
    ASSERT(rings >= 3);
    const bool               unit = texCoordMode == 1;
    std::vector<ShapeVertex> v;
    v.reserve(rings + 1);
    v.push_back({center[0], center[1], center[2], 0, 0, -1, unit ? 0.5f : 0.0f, unit ? 0.5f : 0.0f});
    // Here rings is the number of points on the rim. Indices are 16 bits wide and the last one
    // equals rings, so it must not exceed 65535.
    const float step  = IGR_TWO_PI / (float)rings;
    float       theta = 0.0f;
    for (u32 k = 0; k < rings; ++k, theta += step) {
        const float c = std::cos(theta), s = std::sin(theta);
        v.push_back({center[0] + c * radius, center[1] + s * radius, center[2], 0, 0, -1,
                     unit ? 0.5f + 0.5f * c : c, unit ? 0.5f - 0.5f * s : s});
    }
    std::vector<u16> i;
    i.reserve(3 * rings);
    for (u32 k = 0; k < rings; ++k) {
        i.push_back(0);
        // The remainder joins the last triangle back to the first rim vertex: with 4 rim points, k
        // = 3 gives 0, 1, 4. The later rim point comes first so that the face looks along -z, as
        // its normal does.
        i.push_back((u16)((k + 1) % rings + 1));
        i.push_back((u16)(k + 1));
    }
    return BuildGeoset(v, i);
}

HGrGeoset GrBuildRingGeoset(const float position[3], float radius, const float heightRange[2], u32 rings) {
    ASSERT(rings >= 3);
    const u32   n = rings;
    const float z0 = heightRange[0], z1 = heightRange[1];
    // The angle of the rim above the middle of the cylinder, seen from its centre, sets v as a
    // latitude. A half height equal to the radius gives a quarter of pi, so v is 0.75 at the top
    // and 0.25 at the bottom.
    const float phi     = std::atan2(std::fabs(z1 - z0) / 2, radius);
    const float vTop    = 0.5f + phi / 3.14159265f;
    const float vBottom = 0.5f - phi / 3.14159265f;
    // One column more than there are segments: the last repeats the first position but has u = 1
    // instead of 0, so the texture does not run backwards across the seam.
    std::vector<float> cosines(n + 1), sines(n + 1);
    const float        step  = IGR_TWO_PI / (float)n;
    float              theta = 0.0f;
    for (u32 k = 0; k <= n; ++k, theta += step) {
        const float a = k == n ? 0.0f : theta;  // the seam closes exactly
        cosines[k]    = std::cos(a);
        sines[k]      = std::sin(a);
    }
    const float px = position[0], py = position[1];
    std::vector<ShapeVertex> v;
    // Order matters to the indices below: top centre 0, top rim from 1, bottom centre n + 2,
    // bottom rim from n + 3, sides from 2n + 4. With n = 4 those are 0, 1, 6, 7 and 12, with 22
    // vertices in all. The highest index, 4n + 5, has to fit in 16 bits, so n can be at most
    // 16382.
    v.reserve(4 * n + 6);
    v.push_back({px, py, z1, 0, 0, 1, 0.5f, 1});
    for (u32 k = 0; k <= n; ++k)
        v.push_back({px + cosines[k] * radius, py + sines[k] * radius, z1, 0, 0, 1, (float)k / (float)n, vTop});
    v.push_back({px, py, z0, 0, 0, -1, 0.5f, 0});
    for (u32 k = 0; k <= n; ++k)
        v.push_back({px + cosines[k] * radius, py + sines[k] * radius, z0, 0, 0, -1, (float)k / (float)n, vBottom});
    for (u32 k = 0; k <= n; ++k) {
        const float x = px + cosines[k] * radius, y = py + sines[k] * radius, u = (float)k / (float)n;
        v.push_back({x, y, z1, cosines[k], sines[k], 0, u, vTop});
        v.push_back({x, y, z0, cosines[k], sines[k], 0, u, vBottom});
    }
    std::vector<u16> i;
    i.reserve(12 * n);
    for (u32 k = 0; k < n; ++k)
        i.insert(i.end(), {0, (u16)(k + 1), (u16)(k + 2)});
    for (u32 k = 0; k < n; ++k)
        i.insert(i.end(), {(u16)(n + 2), (u16)(n + 4 + k), (u16)(n + 3 + k)});
    for (u32 k = 0; k < n; ++k) {
        // Side vertices alternate top and bottom, so s is the top of column k and s + 2 the top of
        // the next one.
        const u16 s = (u16)(2 * n + 4 + 2 * k);
        i.insert(i.end(), {s, (u16)(s + 1), (u16)(s + 2), (u16)(s + 2), (u16)(s + 1), (u16)(s + 3)});
    }
    return BuildGeoset(v, i);
}

// ---- Models of the shapes -------------------------------------------------------------------------

namespace {

// A one-submodel model of the shape; the model holds the only reference to the geometry.
HGrModel ShapeModel(HGrGeoset geoset, HGrMaterial material) {
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The local handle may be closed only after the model has been created from it.
    HandleClose(geoset);
    return model;
}

void CheckMaterial(HGrMaterial material) {
    ASSERT_MSG(material, "materialPtr");  // a handle of another kind fails its key check
}

}  // namespace

HGrModel GrBuildQuadModel(const float rect[4], float z, u32 texCoordMode, HGrMaterial material) {
    // Checking first catches a null material before there is a geometry handle to give back.
    CheckMaterial(material);
    return ShapeModel(GrBuildQuadGeoset(rect, z, texCoordMode), material);
}

HGrModel GrBuildDiscModel(const float center[3], float radius, u32 rings, u32 texCoordMode, HGrMaterial material) {
    ASSERT_MSG(rings >= 3, "rings >= 3");
    CheckMaterial(material);
    return ShapeModel(IGrBuildDiscGeoset(center, radius, rings, texCoordMode), material);
}

HGrModel GrBuildRingModel(const float position[3], float radius, const float heightRange[2], u32 rings,
                          HGrMaterial material) {
    // The ring count is checked later, inside GrBuildRingGeoset.
    CheckMaterial(material);
    return ShapeModel(GrBuildRingGeoset(position, radius, heightRange, rings), material);
}
