// Queries on the drawn mesh: the line laid onto the drawn triangles and the rendered altitude
// against Embree's vertical hits on the installed geometry sets, and the overlay geometry rows.
#include "Engine/Map/Terrain/TrnLine.h"

#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "TrnMeshKit.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <random>
#include <string>

namespace {

// The drawn triangles in an Embree scene, both faces; Top gives the highest surface under a point
// (the smallest z) or +infinity. Embree finds the triangle; the height is that triangle's plane at
// the point in double precision, since the hit distance of a ray from far above carries an error
// of a few of its float steps (about 0.0005 each at 4,000 units), which differs between Embree's
// kernels for different processors.
class DrawnScene {
public:
    explicit DrawnScene(const DrawnMesh& mesh) : m_mesh(mesh) {
        m_device       = rtcNewDevice(nullptr);
        m_scene        = rtcNewScene(m_device);
        RTCGeometry g  = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto*       v  = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                     3 * sizeof(float), mesh.verts.size()));
        for (const Vec3& p : mesh.verts) {
            *v++ = p.x;
            *v++ = p.y;
            *v++ = p.z;
        }
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(unsigned), mesh.tris.size() / 3));
        for (u32 i : mesh.tris)
            *t++ = i;
        rtcCommitGeometry(g);
        rtcAttachGeometry(m_scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(m_scene);
    }
    ~DrawnScene() {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }
    float Top(float x, float y) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit hit{};
        hit.ray.org_x  = x;
        hit.ray.org_y  = y;
        hit.ray.org_z  = -4000;
        hit.ray.dir_z  = 1;
        hit.ray.tfar   = 8000;
        hit.ray.mask   = 0xFFFFFFFF;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &context, &hit);
        if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            return INFINITY;
        const u32*  tri = &m_mesh.tris[3 * hit.hit.primID];
        const Vec3 &a = m_mesh.verts[tri[0]], &b = m_mesh.verts[tri[1]], &c = m_mesh.verts[tri[2]];
        // The plane through a, b, c: n . (p - a) = 0 solved for z.
        const double ux = (double)b.x - a.x, uy = (double)b.y - a.y, uz = (double)b.z - a.z;
        const double vx = (double)c.x - a.x, vy = (double)c.y - a.y, vz = (double)c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (std::fabs(nz) < 1e-9 * (std::fabs(nx) + std::fabs(ny)))
            return -4000 + hit.ray.tfar;  // a wall: its hit is as good as the plane
        return (float)(a.z - (nx * ((double)x - a.x) + ny * ((double)y - a.y)) / nz);
    }

private:
    const DrawnMesh& m_mesh;
    RTCDevice m_device;
    RTCScene  m_scene;
};

// Rolling ground with a ridge: slopes below about 0.6 units a unit.
void Rolling(LodGround* g, u32 seed) {
    std::mt19937                          rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    const float a = 200 + 200 * u(rng), b = 100 * u(rng), p = u(rng) * 6;
    g->Fill([&](u32 x, u32 y) {
        return a * std::sin(0.05f * x + p) * std::cos(0.07f * y) + b * std::sin(0.31f * (x + y)) -
               (x == 40 ? 150.0f : 0.0f);
    });
}

TEST(TrnQueryLine, ThePolylineLiesOnTheDrawnTriangles) {
    for (u32 quality : {0u, 2u}) {
        LodGround g(3, 3, quality);
        Rolling(&g, 3 + quality);
        g.Settle({4600, 4600, -800});
        const DrawnMesh  mesh = DrawnTerrain(g);
        ASSERT_GT(mesh.tris.size(), 0u);
        const DrawnScene scene(mesh);
        std::mt19937     rng(11);
        std::uniform_real_distribution<float> u(-1000, 10216);
        u32 points = 0;
        for (int i = 0; i < 60; ++i) {
            const float2 from = {u(rng), u(rng)}, to = {u(rng), u(rng)};
            TArray<Vec3> line;
            const u32    hit = TrnQueryLine(g.m_terrain, from, to, &line);
            ASSERT_GE(line.Count(), 2u);
            if (!hit)
                continue;
            // The first point has the rendered altitude (unless the thinning kept the crossing on
            // the chunk border beside it); every later one lies on the drawn surface and on the
            // segment.
            float first;
            TrnQueryRenderedAltitude(g.m_terrain, {line[0].x, line[0].y, 0}, &first);
            EXPECT_TRUE(line[0].z == first || std::fabs(line[0].z - scene.Top(line[0].x, line[0].y)) < 1e-3f) << i;
            const float dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
            for (u32 k = 1; k < line.Count(); ++k) {
                const Vec3& p = line[k];
                EXPECT_NEAR(p.z, scene.Top(p.x, p.y), 1e-3f) << i << " point " << k << " at " << p.x << ", " << p.y;
                EXPECT_LT(std::fabs((p.x - from.x) * dy - (p.y - from.y) * dx) / len, 0.02f) << i;
                ++points;
            }
            // Ordered along the segment.
            for (u32 k = 1; k < line.Count(); ++k)
                EXPECT_GE((line[k].x - line[k - 1].x) * dx + (line[k].y - line[k - 1].y) * dy, -1e-2f * len);
        }
        EXPECT_GT(points, 500u);
    }
}

TEST(TrnQueryLine, Rows) {
    LodGround g(2, 2, 0);
    Rolling(&g, 5);
    g.Settle({3000, 3000, -500});
    TArray<Vec3> line;
    // Missing the terrain: the two ends at height 0.
    EXPECT_EQ(TrnQueryLine(g.m_terrain, {-500, 100}, {-100, 9000}, &line), 0u);
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, -500.0f);
    EXPECT_EQ(line[1].y, 9000.0f);
    EXPECT_EQ(line[1].z, 0.0f);
    // A segment of length 2: the start and one more point.
    line.Clear();
    EXPECT_EQ(TrnQueryLine(g.m_terrain, {1000.3f, 1000.4f}, {1002.3f, 1000.4f}, &line), 1u);
    EXPECT_EQ(line.Count(), 2u);
    // The same into an array that has no storage yet, as a caller's first query gives.
    TArray<Vec3> fresh;
    EXPECT_EQ(TrnQueryLine(g.m_terrain, {1000.3f, 1000.4f}, {1002.3f, 1000.4f}, &fresh), 1u);
    EXPECT_EQ(fresh.Count(), 2u);
    // Starting outside, the line begins where it enters the terrain.
    line.Clear();
    EXPECT_EQ(TrnQueryLine(g.m_terrain, {-300, 2000}, {500, 2000}, &line), 1u);
    EXPECT_EQ(line[0].x, 0.0f);
    EXPECT_EQ(line[line.Count() - 1].x, 500.0f);
    // Thinning: runs closer than 0.1 keep their last point.
    const Vec3   pts[5] = {{0, 0, 0}, {0.05f, 0, 0}, {1, 0, 0}, {1, 0.05f, 0.05f}, {2, 0, 0}};
    TArray<Vec3> thin;
    TrnLineAppendThinned(pts, 5, &thin);
    ASSERT_EQ(thin.Count(), 3u);
    EXPECT_EQ(thin[0].x, 0.05f);
    EXPECT_EQ(thin[1].y, 0.05f);
    EXPECT_EQ(thin[2].x, 2.0f);
    // Parallel segments on one line share the overlap of their ranges.
    float ra[2], rb[2];
    EXPECT_EQ(TrnSegIntersect2d({0, 0}, {10, 0}, {5, 0}, {10, 0}, ra, rb), 1u);
    EXPECT_FLOAT_EQ(ra[0], 0.5f);
    EXPECT_FLOAT_EQ(ra[1], 1.0f);
    EXPECT_FLOAT_EQ(rb[0], 0.0f);
    EXPECT_FLOAT_EQ(rb[1], 0.5f);
    EXPECT_EQ(TrnSegIntersect2d({0, 0}, {10, 0}, {5, 1}, {10, 0}, ra, rb), 0u);
    EXPECT_EQ(TrnSegIntersect2d({0, 0}, {10, 10}, {0, 10}, {10, -10}, ra, rb), 1u);
    EXPECT_FLOAT_EQ(ra[0], 0.5f);
}

TEST(TrnQueryRenderedAltitude, AtLeastAsHighAsTheDrawnSurfaceUnderTheDisc) {
    LodGround g(3, 3, 0);
    Rolling(&g, 9);
    g.Settle({1500, 7000, -600});
    const DrawnMesh  mesh = DrawnTerrain(g);
    const DrawnScene scene(mesh);
    std::mt19937     rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    for (int c = 0; c < 6; ++c) {
        const TrnCircle circle = {300 + 8600 * u(rng), 300 + 8600 * u(rng), 10 + 60 * u(rng)};
        float           top    = INFINITY;
        for (int k = 0; k < 10000; ++k) {
            const float r = circle.radius * std::sqrt(u(rng)) * 0.99999f, a = 6.2831853f * u(rng);
            top           = std::min(top, scene.Top(circle.x + r * std::cos(a), circle.y + r * std::sin(a)));
        }
        float altitude;
        ASSERT_EQ(TrnQueryRenderedAltitude(g.m_terrain, circle, &altitude), 1u);
        EXPECT_LE(altitude, top + 1e-3f) << c;
        EXPECT_GE(altitude, top - 0.5f) << c;
    }
}

// ---- Overlay geometry ----

std::mutex               s_logLock;
std::vector<std::string> s_lineErrors;
void Collect(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s += (char)*p;
    std::lock_guard<std::mutex> lock(s_logLock);
    s_lineErrors.push_back(s);
}

TEST(TrnQueryGeo, Rows) {
    LodGround g(4, 2, 2);
    Rolling(&g, 1);
    g.Settle({3072, 3072, -200});  // four full-detail chunks meet under the camera
    HGrGeoset geoset = nullptr;
    u32       hash = 0, changed = 0;
    // The same circle twice: the second call keeps the set.
    TrnQueryGeoCircle(g.m_terrain, {5000, 2000, 300}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(geoset, nullptr);
    const HGrGeoset first = geoset;
    TrnQueryGeoCircle(g.m_terrain, {5000, 2000, 300}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(geoset, first);
    // Radius 0, and circles off the terrain: the empty result, the held set closed.
    for (const TrnCircle c : {TrnCircle{5000, 2000, 0}, TrnCircle{-400, 2000, 300}, TrnCircle{1e9f, 2000, 300}}) {
        u32 before = 0, after = 0, chunks = 0;
        HandleGetStats(&before, &chunks);
        TrnQueryGeoCircle(g.m_terrain, c, &geoset, &hash, &changed);
        HandleGetStats(&after, &chunks);
        EXPECT_EQ(geoset, nullptr);
        EXPECT_EQ(hash, 0u);
        EXPECT_EQ(changed, 1u);
        EXPECT_EQ(after + (before != after ? 1 : 0), before);
    }

    // A chunk without a record beside a drawn one: every vertex a grid point of the terrain.
    g->update.ReleaseRect(g.m_terrain, {3, 0, 4, 1});
    TrnQueryGeoCircle(g.m_terrain, {9216, 1500, 400}, &geoset, &hash, &changed);
    ASSERT_NE(geoset, nullptr);
    const u32   id = IGrGeosetGetId(IGrGeosetFromHandle(geoset));
    u32         count, fvf;
    const void* data;
    DdiGeosetGetVertices(id, &count, &data, &fvf);
    const Vec3* v = static_cast<const Vec3*>(data);
    bool        west = false, east = false;
    for (u32 i = 0; i < count; ++i) {
        const float X = v[i].x / 96, Y = (g->rect.y1 - v[i].y) / 96;
        ASSERT_EQ(X, std::floor(X));
        ASSERT_EQ(Y, std::floor(Y));
        EXPECT_EQ(v[i].z, g->mapMgr.Heights().At((u32)X, (u32)Y));
        west |= X < 96;
        east |= X > 96;
    }
    EXPECT_TRUE(west && east);

    // Quads: a small one inside a triangle finds it in either order (its first corner lies in
    // the triangle); a large counter-clockwise one finds triangles by its edges only, never
    // those wholly inside it.
    const float2 cw[4]  = {{9000, 5000}, {9001, 5000}, {9001, 4999}, {9000, 4999}};
    const float2 ccw[4] = {cw[3], cw[2], cw[1], cw[0]};
    TrnQueryGeoQuad(g.m_terrain, cw, &geoset, &hash, &changed);
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), 3u);
    TrnQueryGeoQuad(g.m_terrain, ccw, &geoset, &hash, &changed);
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), 3u);
    const float2 big[4] = {{2000, 2000}, {2000, 4000}, {4000, 4000}, {4000, 2000}};  // clockwise
    const float2 gib[4] = {big[3], big[2], big[1], big[0]};
    TrnQueryGeoQuad(g.m_terrain, big, &geoset, &hash, &changed);
    const u32 cwCount = IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset));
    TrnQueryGeoQuad(g.m_terrain, gib, &geoset, &hash, &changed);
    ASSERT_NE(geoset, nullptr);
    EXPECT_LT(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), cwCount);

    // A full-detail circle collecting 16,384 vertices or more: the empty result and an Error line.
    LogSinkRegister(Collect);
    TrnQueryGeoCircle(g.m_terrain, {3072, 3072, 2950}, &geoset, &hash, &changed);
    LogSinkUnregister(Collect);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(changed, 1u);
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        ASSERT_EQ(s_lineErrors.size(), 1u);
        EXPECT_NE(s_lineErrors[0].find("vertices"), std::string::npos);
    }
}

}  // namespace
