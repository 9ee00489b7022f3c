#include "Engine/Gr/GrCloud.h"

#include "Base/Os/OsRand.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/GrTestDevice.h"

#include <glm/gtx/spline.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

struct CloudVertex {
    float x, y, z;
    u32   color;
    float u, v;
};

std::mutex s_cloudLogLock;
u32        s_cloudErrors = 0;
void CloudErrorSink(u32 severity, const char16_t*) {
    std::lock_guard<std::mutex> lock(s_cloudLogLock);
    s_cloudErrors += severity == LOG_ERROR;
}

const float ZERO[2] = {0, 0};
const float ONE[2]  = {1, 1};

class GrCloudTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTransformResetForTest();
        OsRandSeed(1);
        LogSinkRegister(CloudErrorSink);
        std::lock_guard<std::mutex> lock(s_cloudLogLock);
        s_cloudErrors = 0;
    }
    void TearDown() override {
        LogSinkUnregister(CloudErrorSink);
        if (m_cloud)
            HandleClose(m_cloud);
        GrDeviceTest::TearDown();
    }
    // A cloud of particles of size 0 (its triangles' corners all at the particle) living `life`.
    void Make(float lifeMin, float lifeMax, u32 flags = 0, Vec3 acceleration = {0, 0, 0}, float drag = 0,
              float size = 0) {
        const Vec3  force    = {0, 0, 0};
        const float life[2]  = {lifeMin, lifeMax};
        m_cloud              = GrCloudCreate(0, size, &force, &acceleration, drag, life, 0, nullptr, flags);
    }
    u32 Emitter(float period, Vec3 velocity = {0, 0, 0}, u32 shape = GR_CLOUD_SPHERE, const float* radius = ZERO) {
        return GrCloudAddEmitter(m_cloud, period, shape, radius, &velocity, ZERO, ZERO, ZERO, ONE);
    }
    bool Update(float dt, u32 emitters = 1) {
        const u32 active[4] = {1, 1, 1, 1};
        return GrCloudUpdate(m_cloud, dt, nullptr, emitters, active);
    }
    void PlaceEmitter(u32 emitter, float x, float y, float z) {
        const Vec3 offset{x, y, z};
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
        GrCloudSetEmitterTransform(m_cloud, emitter);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    CIGrDynamic* Object() { return IGrDynamicFromHandle(m_cloud); }
    u32          Particles() { return Object()->GetVertexCount() / ((Object()->GetIndexCount() ? 4 : 3)); }
    std::vector<CloudVertex> Vertices(u32 flags = 0) {
        std::vector<CloudVertex> vertices(Object()->GetVertexCount());
        m_indices.assign(Object()->GetIndexCount(), 0);
        u32 result = 0;
        Object()->Fill((u32)vertices.size(), vertices.data(), Object()->GetFvf(), (u32)m_indices.size(), m_indices.data(),
                       nullptr, nullptr, &result, flags);
        EXPECT_EQ(1u, result);
        return vertices;
    }
    // The colour ramp's alpha runs from 0 at age 0 to 255 at the longest life: each particle's
    // ramp sample shows its age.
    void AgeRamp(float longest) {
        const float times[2]  = {0, longest};
        const u32   colors[2] = {0x00FFFFFF, 0xFFFFFFFF};
        GrCloudSetColorRamp(m_cloud, 2, times, colors);
    }
    std::vector<u32> Alphas() {
        std::vector<u32> out;
        const std::vector<CloudVertex> v = Vertices();
        for (size_t i = 0; i < v.size(); i += 3)
            out.push_back(v[i].color >> 24);
        return out;
    }

    HGrCloud         m_cloud = nullptr;
    std::vector<u16> m_indices;
};

// A new emitter spawns at once; with period 0.1 a step of 0.35 spawns four particles aged 0.35,
// 0.25, 0.15 and 0.05 and leaves 0.05, so 0.04 more spawns nothing and 0.02 more spawns one.
TEST_F(GrCloudTest, EmittersSpawnAtTheirPeriod) {
    Make(1, 1);
    EXPECT_EQ(265u, Object()->GetFvf());
    Emitter(0.1f);
    AgeRamp(1);  // 61 samples: 60 a second
    EXPECT_TRUE(Update(0.35f));
    // Sample k of 60 a second has alpha floor(255 k / 60).
    EXPECT_EQ((std::vector<u32>{89, 63, 38, 12}), Alphas());
    Update(0.04f);
    EXPECT_EQ(4u, Particles());
    Update(0.02f);
    EXPECT_EQ(5u, Particles());

    // dt 0 changes nothing but the particle counter.
    const std::vector<CloudVertex> before = Vertices();
    const u32 counted = GrPerfGetCounter(GR_COUNTER_CLOUD_PARTICLES, GR_PERIOD_CURRENT);
    EXPECT_TRUE(Update(0));
    EXPECT_EQ(counted + 5, GrPerfGetCounter(GR_COUNTER_CLOUD_PARTICLES, GR_PERIOD_CURRENT));
    const std::vector<CloudVertex> after = Vertices();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].color, after[i].color);
}

// A particle past its lifetime disappears and the last one takes its index; once the emitters
// stop, the cloud empties and reports the longest remaining life.
TEST_F(GrCloudTest, ParticlesDieAndTheLastTakesTheirPlace) {
    Make(0.3f, 0.3f);
    Emitter(0.1f);
    AgeRamp(0.3f);
    Update(0.25f);  // ages 0.25, 0.15, 0.05
    ASSERT_EQ(3u, Particles());
    Update(0.1f, 0);  // the first dies (0.35): the youngest takes its place
    const std::vector<u32> alphas = Alphas();
    ASSERT_EQ(2u, alphas.size());
    EXPECT_LT(alphas[0], alphas[1]);
    EXPECT_NEAR(0.15f, GrCloudStopEmitters(m_cloud), 1e-4);
    EXPECT_TRUE(Update(0.1f));
    EXPECT_FALSE(Update(0.1f));
}

// An emitter whose period is far longer than the particles' life still spawns at its first update
// and then once a period (skipping whole periods must not skip the one live particle).
TEST_F(GrCloudTest, LongPeriodsStillSpawn) {
    Make(1, 1);
    Emitter(10);
    Update(0.01f);
    EXPECT_EQ(1u, Particles());
    for (int i = 0; i < 9; ++i)
        Update(1);
    EXPECT_EQ(0u, Particles());  // the first lived 1 s
    Update(1);
    EXPECT_EQ(1u, Particles());  // the second, spawned at 10 s
}

// Skipping the periods of particles that would already be dead leaves less than a period over the
// longest life, however many periods the update's time holds: a period far below the time's
// precision (1e-30 of 0.03 s is more periods than 32 bits count) spawns once and the update ends.
TEST_F(GrCloudTest, PeriodsBelowTheTimesPrecisionAreSkippedWhole) {
    Make(1e-30f, 1e-30f);
    Emitter(1e-30f);
    Update(0.03f);
    EXPECT_LE(Particles(), 2u);
}

// A particle with drag k and acceleration a, stepped 1 ms for 2 s, lands within 0.5 % of
// x(T) = a T / k + (v0 - a / k)(1 - e^(-k T)) / k.
TEST_F(GrCloudTest, DragMatchesTheClosedForm) {
    const float k = 1.5f, a = 4, v0 = 7;
    Make(5, 5, 0, {a, 0, 0}, k);
    Emitter(100, {v0, 0, 0});  // one spawn, at once
    for (int i = 0; i < 2000; ++i)
        Update(0.001f);
    ASSERT_EQ(1u, Particles());
    const double T = 2, expected = a * T / k + (v0 - a / k) * (1 - std::exp(-k * T)) / k;
    EXPECT_NEAR(expected, Vertices()[0].x, expected * 0.005);
}

// The spawn points follow the cubic Hermite curve of the emitter's path: from the previous
// position and velocity (times dt) to the new position and velocity (times dt), as glm computes it.
TEST_F(GrCloudTest, SpawnsFollowTheEmitterPath) {
    Make(10, 10);
    Emitter(0.01f);
    PlaceEmitter(0, 0, 0, 0);
    Update(0.1f);
    PlaceEmitter(0, 1, 0, 0);
    Update(0.1f);
    const u32 before = Particles();
    PlaceEmitter(0, 3, 1, 0.5f);
    Update(0.1f);
    const std::vector<CloudVertex> v = Vertices();
    const glm::vec3 p0(1, 0, 0), t0(1, 0, 0), p1(3, 1, 0.5f), t1(2, 1, 0.5f);
    // The new particles lie at s0 + 0.1 j for one s0 in (0, 0.1]: found coarsely, then refined.
    auto worstAt = [&](double s0) {
        double worst = 0;
        for (u32 j = before; j < Particles(); ++j) {
            const glm::vec3 q = glm::hermite(p0, t0, p1, t1, (float)(s0 + 0.1 * (j - before)));
            worst = std::max(worst, (double)glm::length(q - glm::vec3(v[3 * j].x, v[3 * j].y, v[3 * j].z)));
        }
        return worst;
    };
    double best = 1e9, bestS0 = 0;
    for (int step = 1; step <= 1000; ++step)
        if (const double w = worstAt(step * 1e-4); w < best)
            best = w, bestS0 = step * 1e-4;
    const double coarse = bestS0;
    for (int step = -1000; step <= 1000; ++step)
        if (const double w = worstAt(coarse + step * 1e-7); w < best)
            best = w, bestS0 = coarse + step * 1e-7;
    EXPECT_EQ(10u, Particles() - before);
    EXPECT_LT(best, 1e-5) << bestS0;
}

// Obstacles: a kill plane removes a crossing particle at once; a stick plane leaves it at the
// contact with no velocity; a bounce plane sends it back.
TEST_F(GrCloudTest, ObstaclesKillStickAndBounce) {
    const struct {
        u32   type;
        u32   particles;
        float x;  // after the fall and a further second
    } rows[] = {{GR_CLOUD_OBSTACLE_KILL, 0, 0}, {GR_CLOUD_OBSTACLE_STICK, 1, 1}, {GR_CLOUD_OBSTACLE_BOUNCE, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        if (m_cloud)
            HandleClose(m_cloud);
        Make(5, 5);
        Emitter(100, {10, 0, 0});
        const float plane[1][4] = {{-1, 0, 0, 1}};  // free side x < 1
        const float friction    = 0;
        GrCloudSetObstacles(m_cloud, 1, plane, &row.type, &friction);
        Update(0.05f);  // at 0.5
        Update(0.1f);   // crosses x = 1
        Update(0.1f);
        ASSERT_EQ(row.particles, Particles());
        if (row.particles && row.type == GR_CLOUD_OBSTACLE_STICK) {
            EXPECT_NEAR(row.x, Vertices()[0].x, 1e-5);
        }
        if (row.particles && row.type == GR_CLOUD_OBSTACLE_BOUNCE) {
            EXPECT_LT(Vertices()[0].x, 1.0f);
        }
    }
}

// Quads need 4n vertices and 6n indices, triangles 3n and none; ramps sample 60 a second up to
// 256; a one-key colour ramp is constant; a texture sheet of no cells is ignored (one Error).
TEST_F(GrCloudTest, GeometryRampsAndSheets) {
    Make(2, 2, GR_CLOUD_QUAD_GEOMETRY, {0, 0, 0}, 0, 1);
    Emitter(0.5f);
    Update(1.2f);  // 3 particles
    EXPECT_EQ(12u, Object()->GetVertexCount());
    EXPECT_EQ(18u, Object()->GetIndexCount());
    const u32 one = 0x80402010;
    const float at = 0;
    GrCloudSetColorRamp(m_cloud, 1, &at, &one);
    std::vector<CloudVertex> v = Vertices();
    for (const CloudVertex& vertex : v)
        EXPECT_EQ(one, vertex.color);
    EXPECT_EQ((std::vector<u16>{0, 1, 3, 3, 1, 2}), std::vector<u16>(m_indices.begin(), m_indices.begin() + 6));
    EXPECT_EQ(0.0f, v[0].u);
    EXPECT_EQ(1.0f, v[2].v);
    // A quad of size 1 around its particle, in the camera's axes (identity: x right, y up).
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y - v[3].y, 1.0f);

    GrCloudSetTextureSheet(m_cloud, 0, 2, 0, 4, 1);
    {
        std::lock_guard<std::mutex> lock(s_cloudLogLock);
        EXPECT_EQ(1u, s_cloudErrors);
    }
    GrCloudSetTextureSheet(m_cloud, 2, 2, 1, 3, 0);  // frames 1, 2, 3: table entry firstFrame mod 3
    v = Vertices();
    EXPECT_FLOAT_EQ(0.0f, v[0].u);  // entry 1: cell 2, the left of the second row
    EXPECT_FLOAT_EQ(0.5f, v[0].v);

    // The ramp's samples: 60 a second of the longest life, at most 256 (10 s: 25.5 a second). A
    // ramp rising to full alpha in 1 s, read at the age 0.05: sample 3 of 60 a second (alpha
    // 12.75), sample 1 of 25.5 a second (alpha 10).
    for (const float life : {2.0f, 10.0f}) {
        SCOPED_TRACE(life);
        HandleClose(m_cloud);
        Make(life, life);
        Emitter(life);
        const float times[2]  = {0, 1};
        const u32   colors[2] = {0x00000000, 0xFF000000};
        GrCloudSetColorRamp(m_cloud, 2, times, colors);
        Update(0.05f);
        const std::vector<u32> alphas = Alphas();
        ASSERT_EQ(1u, alphas.size());
        if (life == 2.0f) {
            EXPECT_EQ(12u, alphas[0]);
        } else {
            EXPECT_NEAR(10.0, alphas[0], 1.0);
        }
    }
}

// The bound grows by one and a half particle sizes around the particles; a size (a model file's
// cloud scale or scale ramp) that grows it past the dynamic bound limit, or that is no number,
// leaves the bound empty as particles beyond the limit do, instead of a box whose extent the
// bound's sphere cannot hold.
TEST_F(GrCloudTest, ParticleSizesBeyondTheBoundLimitLeaveTheBoundEmpty) {
    const struct {
        float size;
        float radius;  // of the bound; 0: empty
    } rows[] = {{2, 3 * std::sqrt(3.0f)},
                {1e20f, 0},
                {std::numeric_limits<float>::infinity(), 0},
                {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        if (m_cloud)
            HandleClose(m_cloud);
        Make(5, 5, 0, {0, 0, 0}, 0, row.size);
        Emitter(100);
        EXPECT_TRUE(Update(0.01f));
        EXPECT_NEAR(row.radius, Object()->m_bound.sphereRadius, 0.05f);
    }
}

// A cloud holds at most 16,384 particles, whose quads' vertices 16-bit indices reach: an emitter
// whose life is 16,384 of its periods (what a model file may hold) keeps one more at the moment
// the oldest reaches its life as the newest is born, which would wrap the indices of its quad.
TEST_F(GrCloudTest, QuadsOfAFullCloudStayWithinSixteenBitIndices) {
    Make(0.25f, 0.25f, GR_CLOUD_QUAD_GEOMETRY);
    Emitter(0.25f / 16384);
    u32 seed = 1, most = 0;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        Update((float)((seed >> 16) % 1000) * 1e-4f + 1e-5f);
        if (Particles() <= most)
            continue;
        most = Particles();
        // The last quad's indices name its own four vertices.
        const std::vector<CloudVertex> v = Vertices();
        EXPECT_EQ(v.size() - 1, *std::max_element(m_indices.end() - 6, m_indices.end()));
    }
    EXPECT_EQ(16384u, most);
}

TEST_F(GrCloudTest, ShapesSpawnWithinTheirRadius) {
    Make(5, 5);
    const float radius[2] = {2, 3};
    for (u32 shape : {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_RECT, GR_CLOUD_SPHERE}) {
        SCOPED_TRACE(shape);
        if (m_cloud)
            HandleClose(m_cloud);
        Make(5, 5);
        Emitter(0.01f, {0, 0, 0}, shape, radius);
        Update(0.5f);
        for (const CloudVertex& v : Vertices()) {
            const float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (shape == GR_CLOUD_RECT) {
                EXPECT_LE(std::fabs(v.x), 3.0001f);
                EXPECT_LE(std::fabs(v.y), 2.0001f);
            } else {
                EXPECT_GE(r, 1.9999f);
                EXPECT_LE(r, 3.0001f);
            }
            if (shape == GR_CLOUD_RING || shape == GR_CLOUD_LINE || shape == GR_CLOUD_RECT) {
                EXPECT_EQ(0.0f, v.z);
            }
            if (shape == GR_CLOUD_LINE) {
                EXPECT_EQ(0.0f, v.y);
            }
        }
    }
}

}  // namespace

#include "GrModelKit.h"

namespace {

class GrCloudModelTest : public GrModelTest {
protected:
    void TearDown() override {
        if (m_cloud)
            HandleClose(m_cloud);
        if (m_box)
            HandleClose(m_box);
        GrModelTest::TearDown();
    }
    HGrCloud  m_cloud = nullptr;
    HGrGeoset m_box   = nullptr;
};

// A model emitter spawns at the vertices of its model's submodels, pushed out by the radius range
// on the side of each vertex's normal, in the model's world placement.
TEST_F(GrCloudModelTest, ModelEmittersSpawnAtTheModelsVertices) {
    OsRandSeed(1);
    const Vec3 lo = {-1, -1, -1}, hi = {1, 1, 1};
    m_box          = GrBuildBoxGeoset(&lo, &hi);
    HGrModel model = Model({m_box}, {Material(0, 0)});
    Place(model, 0, 100, 0, 0);

    const Vec3  zero     = {0, 0, 0};
    const float life[2]  = {5, 5};
    m_cloud              = GrCloudCreate(0, 0, &zero, &zero, 0, life, 0, nullptr, 0);
    const float radius[2] = {0.5f, 0.5f};
    GrCloudAddEmitter(m_cloud, 0.01f, GR_CLOUD_MODEL, radius, &zero, ZERO, ZERO, ZERO, ONE);
    const u32 submodel = 0;
    GrCloudSetEmitterModel(m_cloud, 0, model, 1, &submodel);
    const u32 active = 1;
    GrCloudUpdate(m_cloud, 0.2f, nullptr, 1, &active);

    CIGrDynamic*        cloud = IGrDynamicFromHandle(m_cloud);
    std::vector<CloudVertex> v(cloud->GetVertexCount());
    u32                 result = 0;
    cloud->Fill((u32)v.size(), v.data(), cloud->GetFvf(), 0, nullptr, nullptr, nullptr, &result, 0);
    ASSERT_EQ(60u, v.size());
    for (const CloudVertex& p : v) {
        // Half a unit from a corner, edge or face point of the box at x = 100, outwards.
        const float dx = std::fabs(p.x - 100), dy = std::fabs(p.y), dz = std::fabs(p.z);
        EXPECT_LE(std::max({dx, dy, dz}), 1.5001f);
        EXPECT_GT(std::max({dx, dy, dz}), 0.9f);
    }
    // Stopping releases the emitter and its model reference.
    EXPECT_GT(GrCloudStopEmitters(m_cloud), 0.0f);
}

}  // namespace
