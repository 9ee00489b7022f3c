// Ground queries: rows of hand-made height fields, the altitude against a dense sampling of the
// disc by a standard-library Python oracle, and segment and ray hits against Embree's nearest
// hit on the same triangles.
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnData.h"

#include "Support/EmbreeMesh.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>

namespace {

// A terrain of cx x cy chunks with its north-west corner at (0, 96 * 32 * cy): tile (X, Y) spans
// x from 96 X, y down from the north edge.
class Ground {
public:
    Ground(u32 cx, u32 cy, u32 flags = 0) {
        m_terrain = TrnCreate({0, 0, 3072.0f * cx, 3072.0f * cy}, flags);
        EXPECT_NE(m_terrain, nullptr);
    }
    ~Ground() { TrnDestroy(m_terrain); }
    template <typename F>
    void Fill(F&& height) {
        for (u32 y = 0; y <= m_terrain->dims.y; ++y)
            for (u32 x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr.Heights().At(x, y) = height(x, y);
        m_terrain->mapMgr.UpdateAllBounds();
    }
    float North() const { return m_terrain->rect.y1; }
    // World point of tile (X, Y) at offsets fx east and fy south of its north-west corner.
    float2 At(u32 X, u32 Y, float fx, float fy) const { return {96.0f * X + fx, North() - 96.0f * Y - fy}; }
    TrnTerrain* operator->() { return m_terrain; }
    TrnTerrain* m_terrain;
};

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 0.006f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(TrnQueryAltitude, Rows) {
    Ground flat(2, 2);  // TrnCreate's ground: -100, the east and south edge samples 0
    float  altitude = 7;
    Vec3   normal;
    // Off the terrain: nothing, also with the floor.
    EXPECT_EQ(TrnQueryAltitude(flat.m_terrain, {-500, 100, 50}, &altitude, &normal), 0u);
    EXPECT_EQ(altitude, 0.0f);
    Ground floored(2, 2, TRN_CREATE_FLOOR);
    altitude = 7;
    EXPECT_EQ(TrnQueryAltitude(floored.m_terrain, {100, 7000, 50}, &altitude, nullptr), 0u);
    EXPECT_EQ(altitude, 0.0f);
    // Flat ground at -100.
    EXPECT_EQ(TrnQueryAltitude(flat.m_terrain, {1000, 1000, 200}, &altitude, &normal), 1u);
    EXPECT_EQ(altitude, -100.0f);
    ExpectVec(normal, 0, 0, -1);
    // Ground below the floor at 40: the floor answers.
    floored.Fill([](u32, u32) { return 40.0f; });
    normal = {1, 1, 1};
    EXPECT_EQ(TrnQueryAltitude(floored.m_terrain, {1000, 1000, 30}, &altitude, &normal), 1u);
    EXPECT_EQ(altitude, 0.0f);
    ExpectVec(normal, 0, 0, -1, 0);

    // A slope rising eastward (heights falling by 10 a tile).
    Ground slope(1, 1);
    slope.Fill([](u32 x, u32) { return -10.0f * x; });
    const float2 c = slope.At(10, 10, 20, 20);  // well inside triangle (A, B, C)
    EXPECT_EQ(TrnQueryAltitude(slope.m_terrain, {c.x, c.y, 10}, &altitude, &normal), 1u);
    // The plane's highest rim point, 10 units east of the centre.
    EXPECT_NEAR(altitude, -10.0f * (10 + 30.0f / 96), 1e-3f);
    ExpectVec(normal, -0.104f, 0, -0.995f);
    // Radius 0 acts as 1.
    float a0, a1;
    TrnQueryAltitude(slope.m_terrain, {c.x, c.y, 0}, &a0, nullptr);
    TrnQueryAltitude(slope.m_terrain, {c.x, c.y, 1}, &a1, nullptr);
    EXPECT_EQ(a0, a1);
    EXPECT_NEAR(a0, -10.0f * (10 + 21.0f / 96), 1e-3f);

    // A ridge along x = 96 k, higher to the north: the rim crossing north of the centre.
    Ground ridge(1, 1);
    ridge.Fill([](u32 x, u32 y) { return 20.0f * std::abs((float)x - 12) + 3.0f * y; });
    const float2 r = ridge.At(12, 5, 0, 48);
    EXPECT_EQ(TrnQueryAltitude(ridge.m_terrain, {r.x, r.y, 30}, &altitude, nullptr), 1u);
    EXPECT_NEAR(altitude, 3.0f * 5 + 3.0f * (48 - 30) / 96, 1e-3f);
}

TEST(TrnQueryAltitude, NoLowerThanADenseSamplingOfTheDisc) {
    std::mt19937                          rng(17);
    std::uniform_real_distribution<float> h(-80, 80);
    Ground                                ground(1, 1);
    std::vector<float>                    heights(33 * 33);
    for (float& v : heights)
        v = std::round(h(rng));
    ground.Fill([&](u32 x, u32 y) { return heights[33 * y + x]; });
    std::vector<TrnCircle> circles;
    std::uniform_real_distribution<float> place(300, 2772), radius(0, 250);
    for (u32 i = 0; i < 16; ++i)
        // Eighths print exactly (at ten digits), so the oracle sees the same circles.
        circles.push_back({std::round(8 * place(rng)) / 8, std::round(8 * place(rng)) / 8,
                           i < 2 ? 0.5f * i : std::round(8 * radius(rng)) / 8});

    std::ostringstream script;
    script << std::setprecision(10) << "import math\nH = [";
    for (float v : heights)
        script << v << ",";
    script << "]\nN = " << ground.North() << "\nC = [";
    for (const TrnCircle& c : circles)
        script << "(" << c.x << "," << c.y << "," << c.radius << "),";
    script << R"PY(]
def z(x, y):
    fx, gy = x / 96.0, (N - y) / 96.0
    X, Y = min(int(math.floor(fx)), 31), min(int(math.floor(gy)), 31)
    u, v = fx - X, gy - Y
    a, b, c, d = H[33 * Y + X], H[33 * Y + X + 1], H[33 * (Y + 1) + X], H[33 * (Y + 1) + X + 1]
    if u + v <= 1:
        return a + u * (b - a) + v * (c - a)
    return d + (1 - u) * (c - d) + (1 - v) * (b - d)
# A piecewise-linear surface is highest over a disc at a grid point inside it or on the rim: the
# grid points inside, and the rim at 8192 angles.
for cx, cy, r in C:
    r = max(r, 1.0)
    best = z(cx, cy)
    for k in range(8192):
        t = 2 * math.pi * k / 8192
        best = min(best, z(cx + r * math.cos(t), cy + r * math.sin(t)))
    for Y in range(33):
        for X in range(33):
            x, y = 96.0 * X, N - 96.0 * Y
            if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
                best = min(best, H[33 * Y + X])
    print(repr(best))
)PY";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    ASSERT_EQ(lines.size(), circles.size());
    for (size_t i = 0; i < circles.size(); ++i) {
        const float sampled = std::stof(lines[i]);
        float       altitude;
        ASSERT_EQ(TrnQueryAltitude(ground.m_terrain, circles[i], &altitude, nullptr), 1u);
        EXPECT_LE(altitude, sampled + 1e-3f) << i << " circle " << circles[i].x << ", " << circles[i].y << ", " << circles[i].radius;
        EXPECT_GE(altitude, sampled - 0.5f) << i;
        // The drawn mesh of a terrain without chunks is the full-resolution one.
        float rendered;
        EXPECT_EQ(TrnQueryRenderedAltitude(ground.m_terrain, circles[i], &rendered), 1u);
        EXPECT_EQ(rendered, altitude) << i;
    }
}

TEST(TrnQueryAltitude, RenderedOnTheDrawnMesh) {
    // A peak at grid point (10, 10) of flat ground. A chunk record draws its level-of-detail mesh;
    // with the camera above the peak the chunk is drawn at full detail and shows it.
    Ground ground(2, 2);
    ground.Fill([](u32 x, u32 y) { return x == 10 && y == 10 ? -500.0f : -100.0f; });
    const float2    p      = ground.At(10, 10, 0, 0);
    const TrnCircle circle = {p.x, p.y, 50};
    float           full, drawn;
    EXPECT_EQ(TrnQueryAltitude(ground.m_terrain, circle, &full, nullptr), 1u);
    EXPECT_EQ(full, -500.0f);
    EXPECT_EQ(TrnQueryRenderedAltitude(ground.m_terrain, circle, &drawn), 1u);  // no chunk yet: full detail
    EXPECT_EQ(drawn, -500.0f);
    TrnUpdate(ground.m_terrain, {p.x, p.y, -1000}, nullptr, 0);
    ASSERT_NE(ground->chunkMgr.GetChunk({0, 0}), nullptr);
    EXPECT_EQ(TrnQueryRenderedAltitude(ground.m_terrain, circle, &drawn), 1u);
    EXPECT_EQ(drawn, -500.0f);
    EXPECT_TRUE(ground->chunkMgr.GetChunk({0, 0})->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    // Off the terrain: nothing.
    EXPECT_EQ(TrnQueryRenderedAltitude(ground.m_terrain, {-900, p.y, 50}, &drawn), 0u);
    EXPECT_EQ(drawn, 0.0f);
}

TEST(TrnQueryNormal, Rows) {
    Ground slope(1, 1);
    slope.Fill([](u32 x, u32) { return -10.0f * x; });
    Vec3 n;
    for (float radius : {0.0f, 50.0f, 300.0f}) {
        TrnQueryNormal(slope.m_terrain, {1500, 1500, radius}, &n);
        ExpectVec(n, -0.104f, 0, -0.995f);
    }
    TrnQueryPointNormal(slope.m_terrain, slope.At(4, 4, 10, 70), &n);
    ExpectVec(n, -0.104f, 0, -0.995f);

    // One tile whose south-east corner is raised: the centre lies on (A, B, C), (90, 90) on (B, D, C).
    Ground tile(1, 1);
    tile.Fill([](u32 x, u32 y) { return x == 6 && y == 6 ? 500.0f : 0.0f; });
    TrnQueryPointNormal(tile.m_terrain, tile.At(5, 5, 48, 48), &n);
    ExpectVec(n, 0, 0, -1);
    TrnQueryPointNormal(tile.m_terrain, tile.At(5, 5, 90, 90), &n);
    EXPECT_GT(n.x, 0.5f);  // leaning toward the lower south-east corner
    EXPECT_LT(n.y, -0.5f);

    // Points and circles off the terrain (agents may stand 1,024 units off the map); on the east
    // and south edges a point has no tile, but a circle reaches the terrain.
    for (const float2 p : {float2{-1000, 1500}, float2{1500, 4072}, float2{4072, -1000}, float2{3072, 1500},
                           float2{1500, 0}, float2{NAN, 10}}) {
        const bool edge = p.x == 3072.0f || p.y == 0.0f;
        n               = {5, 5, 5};
        TrnQueryPointNormal(slope.m_terrain, p, &n);
        ExpectVec(n, 0, 0, -1, 0);
        n = {5, 5, 5};
        TrnQueryNormal(slope.m_terrain, {p.x, p.y, 200}, &n);
        if (edge)
            ExpectVec(n, -0.104f, 0, -0.995f);
        else
            ExpectVec(n, 0, 0, -1, 0);
        float altitude = 3;
        EXPECT_EQ(TrnQueryAltitude(slope.m_terrain, {p.x, p.y, 20}, &altitude, &n), edge ? 1u : 0u);
    }
}

TEST(TrnQueryIntersect, Rows) {
    Ground flat(10, 2);  // -100 everywhere but the east and south edge samples
    float  t = 5;
    // Going up never hits.
    EXPECT_EQ(TrnQueryIntersectSegment(flat.m_terrain, {500, 3000, 1000}, {600, 3100, -1000}, &t), 0u);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(TrnQueryIntersectSegment(flat.m_terrain, {500, 3000, -300}, {700, 3100, 100}, &t), 1u);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    // A segment off the terrain leaves the output alone.
    t = 5;
    EXPECT_EQ(TrnQueryIntersectSegment(flat.m_terrain, {-500, 3000, -300}, {-700, 3100, 100}, &t), 0u);
    EXPECT_EQ(t, 5.0f);
    // A ray of 100,000 is cut to 40,000: a hit half way is 20,000 away.
    float distance = 100000;
    EXPECT_EQ(TrnQueryIntersectRay(flat.m_terrain, {1000, 3000, -100 - 0.8f * 20000}, {0.6f, 0, 0.8f}, &distance), 1u);
    EXPECT_NEAR(distance, 20000, 0.5f);
    distance = 1000;
    EXPECT_EQ(TrnQueryIntersectRay(flat.m_terrain, {1000, 3000, -5000}, {0.6f, 0, 0.8f}, &distance), 0u);
    EXPECT_EQ(distance, 1000.0f);

    // With the floor, ground below 0 everywhere: a falling segment meets the floor.
    Ground floored(2, 2, TRN_CREATE_FLOOR);
    floored.Fill([](u32, u32) { return 50.0f; });
    EXPECT_EQ(TrnQueryIntersectSegment(floored.m_terrain, {500, 3000, -100}, {600, 3000, 300}, &t), 1u);
    EXPECT_NEAR(t, 0.25f, 1e-5f);
    // A floor hit off the terrain does not count.
    EXPECT_EQ(TrnQueryIntersectSegment(floored.m_terrain, {-300, 3000, -100}, {100, 3000, 300}, &t), 0u);
}

TEST(TrnQueryIntersect, AgreesWithEmbree) {
    std::mt19937                          rng(23);
    std::uniform_real_distribution<float> h(-400, 400);
    Ground                                ground(2, 1);
    ground.Fill([&](u32, u32) { return std::round(h(rng)); });
    const TrnTerrain* terrain = ground.m_terrain;

    vytest::EmbreeMesh mesh;
    const u32          W = terrain->dims.x, H = terrain->dims.y;
    for (u32 y = 0; y <= H; ++y)
        for (u32 x = 0; x <= W; ++x)
            mesh.vertices.push_back({96.0f * x, ground.North() - 96.0f * y, terrain->mapMgr.Heights().At(x, y)});
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            const u16 a = (u16)((W + 1) * y + x), b = (u16)(a + 1), c = (u16)(a + W + 1), d = (u16)(c + 1);
            for (u16 i : {a, b, c, b, d, c})
                mesh.indices.push_back(i);
        }
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene  scene  = vytest::EmbreeScene(device, mesh);

    std::uniform_real_distribution<float> px(-500, 6644), py(-500, 3572), pz(-2000, -500), drop(500, 3000),
        step(-2000, 2000);
    u32 hits = 0, firstTriangleRule = 0, disagreements = 0;
    for (u32 i = 0; i < 3000; ++i) {
        const Vec3 p0 = {px(rng), py(rng), pz(rng)};
        const Vec3 p1 = {p0.x + step(rng), p0.y + step(rng), p0.z + drop(rng) + 1500};
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit ray{};
        ray.ray.org_x = p0.x;
        ray.ray.org_y = p0.y;
        ray.ray.org_z = p0.z;
        ray.ray.dir_x = p1.x - p0.x;
        ray.ray.dir_y = p1.y - p0.y;
        ray.ray.dir_z = p1.z - p0.z;
        ray.ray.tnear = 0;
        ray.ray.tfar  = 1;
        ray.ray.mask  = 0xFFFFFFFF;
        ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &ray);
        const bool embree = ray.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        float      t      = -1;
        const bool ours   = TrnQueryIntersectSegment(terrain, p0, p1, &t) != 0;
        if (ours != embree) {
            ++disagreements;  // a segment grazing a tile edge within rounding
            continue;
        }
        if (!ours)
            continue;
        ++hits;
        if (std::abs(t - ray.ray.tfar) < 1e-4f)
            continue;
        // Within one tile the first triangle's hit is taken even when the second lies earlier.
        const auto tileOf = [&](float f) {
            const float x = p0.x + f * (p1.x - p0.x), y = p0.y + f * (p1.y - p0.y);
            return std::make_pair((int)std::floor(x / 96), (int)std::floor((ground.North() - y) / 96));
        };
        EXPECT_EQ(tileOf(t), tileOf(ray.ray.tfar)) << i << " t " << t << " embree " << ray.ray.tfar;
        EXPECT_EQ(ray.hit.primID % 2, 1u) << i;  // Embree's hit is on the second triangle
        EXPECT_GT(t, ray.ray.tfar) << i;
        ++firstTriangleRule;
    }
    EXPECT_LE(disagreements, 3u);
    EXPECT_GT(hits, 1000u);
    EXPECT_LT(firstTriangleRule, hits / 10);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

}  // namespace
