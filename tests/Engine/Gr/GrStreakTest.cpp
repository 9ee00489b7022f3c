#include "Engine/Gr/GrStreak.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"

#include "Support/GrTestDevice.h"

#include <glm/gtx/spline.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct StreakVertex {
    float x, y, z;
    u32   color;
    float u, v;
};

class GrStreakTest : public GrDeviceTest {
protected:
    void TearDown() override {
        if (m_streak)
            HandleClose(m_streak);
        GrDeviceTest::TearDown();
    }
    CIGrDynamic* Object() { return IGrDynamicFromHandle(m_streak); }
    void Update(u32 emitter, float dt, Vec3 a, Vec3 b, Vec3 velA = {0, 0, 0}, Vec3 velB = {0, 0, 0}) {
        GrStreakUpdateEmitter(m_streak, emitter, dt, &a, &velA, &b, &velB);
    }
    std::vector<StreakVertex> Vertices(u32 flags = 0) {
        std::vector<StreakVertex> vertices(Object()->GetVertexCount());
        m_indices.assign(Object()->GetIndexCount(), 0);
        u32 result = 9;
        Object()->Fill((u32)vertices.size(), vertices.data(), Object()->GetFvf(), (u32)m_indices.size(), m_indices.data(),
                       nullptr, nullptr, &result, flags);
        EXPECT_EQ(0u, result);
        return vertices;
    }

    HGrStreak        m_streak = nullptr;
    std::vector<u16> m_indices;
};

TEST_F(GrStreakTest, DropsAtThePeriodAndSkipsWholePeriods) {
    m_streak = GrStreakCreate(0);
    EXPECT_EQ(0x109u, Object()->GetFvf());
    const u32 emitter = GrStreakAddEmitter(m_streak, 1, 0.25f, 1, GR_STREAK_ABSOLUTE_U);

    // The first update leaves the position-marking node alone: one node, two vertices, no triangle.
    Update(emitter, 0, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(2u, Object()->GetVertexCount());
    EXPECT_EQ(0u, Object()->GetIndexCount());

    // dt 0 drops nothing and moves nothing; the newest marker is replaced from two nodes on.
    Update(emitter, 0, {1, 0, 0}, {1, 1, 0});
    Update(emitter, 0, {2, 0, 0}, {2, 1, 0});
    std::vector<StreakVertex> v = Vertices();
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(0.0f, v[0].x);
    EXPECT_EQ(2.0f, v[2].x);

    // 10 s at once: 36 periods skipped, 4 nodes dropped (stamps 0.25 .. 1), then the marker.
    Update(emitter, 10, {3, 0, 0}, {3, 1, 0});
    v = Vertices();
    ASSERT_EQ(12u, v.size());
    const float stamps[] = {0, 0.25f, 0.5f, 0.75f, 1, 1};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(stamps[i], v[2 * i].u) << i;
        EXPECT_EQ(0.0f, v[2 * i].v);
        EXPECT_EQ(1.0f, v[2 * i + 1].v);
    }
    EXPECT_EQ(30u, m_indices.size());
    EXPECT_EQ(0.0f, v[0].x);  // the first marker, at life 0, stays the oldest node
}

// Skipping the periods of nodes that would already be dead leaves about a period over the life,
// however many periods the step holds: a period far below the step's precision (1e-30 of 0.03 s,
// or 1e-5 of a move of 100,000 units, more periods than 32 bits count) drops no more nodes than
// the ring holds.
TEST_F(GrStreakTest, PeriodsBelowTheStepsPrecisionAreSkippedWhole) {
    const struct {
        float life, period, step;
        u32   flags;
    } rows[] = {
        {1e-30f, 1e-30f, 0.03f, 0},
        {0.04f, 1e-5f, 1e5f, GR_STREAK_BY_DISTANCE},
        {1, 0.25f, 10, 0},
    };
    for (const auto& row : rows) {
        m_streak = GrStreakCreate(0);
        const u32 emitter = GrStreakAddEmitter(m_streak, row.life, row.period, 1, row.flags);
        Update(emitter, 0.01f, {0, 0, 0}, {0, 1, 0});
        Update(emitter, row.step, {row.step, 0, 0}, {row.step, 1, 0});
        EXPECT_LE(Object()->GetVertexCount() / 2, (u32)std::ceil(row.life / row.period) + 3) << row.period;
        HandleClose(m_streak);
        m_streak = nullptr;
    }
}

TEST_F(GrStreakTest, ByDistanceAtRestDropsNothing) {
    m_streak = GrStreakCreate(0);
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, GR_STREAK_BY_DISTANCE);
    for (int i = 0; i < 50; ++i)
        Update(0, 1, {5, 5, 5}, {5, 6, 5});
    EXPECT_EQ(4u, Object()->GetVertexCount());  // the first marker and the newest
    // Moving 1 unit with a period of 0.25 units drops four nodes.
    Update(0, 1, {6, 5, 5}, {6, 6, 5});
    EXPECT_EQ(12u, Object()->GetVertexCount());
}

// A move by distance that is no finite length (an end at a position that is no number, or a jump
// between finite ends whose length overflows) starts the trail again at the new ends, as the first
// update does: the trail fills and drops as before once the ends move on, and no node's life
// becomes a number that is none.
TEST_F(GrStreakTest, ByDistanceAMoveOfNoFiniteLengthStartsTheTrailAgain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec3 away;  // where the first end goes for one update
        Vec3 back;  // and then
    } rows[] = {{{nan, 0, 0}, {5, 5, 5}}, {{3e38f, 0, 0}, {5, 5, 5}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.away.x);
        m_streak = GrStreakCreate(0);
        GrStreakAddEmitter(m_streak, 1, 0.25f, 1, GR_STREAK_BY_DISTANCE);
        Update(0, 1, {5, 5, 5}, {5, 6, 5});
        Update(0, 1, {5.5f, 5, 5}, {5.5f, 6, 5});  // two nodes dropped
        ASSERT_EQ(8u, Object()->GetVertexCount());
        Update(0, 1, row.away, {5, 6, 5});
        Update(0, 1, row.back, {5, 6, 5});
        EXPECT_EQ(2u, Object()->GetVertexCount());  // the marker at the new ends
        for (const StreakVertex& v : Vertices())
            EXPECT_EQ(0xFF000000u, v.color & 0xFF000000u);
        // Moving 1 unit with a period of 0.25 units drops four nodes.
        const Vec3 on = {row.back.x + 1, row.back.y, row.back.z};
        Update(0, 1, on, {5, 6, 5});
        EXPECT_EQ(12u, Object()->GetVertexCount());
        HandleClose(m_streak);
        m_streak = nullptr;
    }
}

// Dropped nodes lie on the curve through the previous, current and new end points: glm's cubic
// Hermite from C to N with tangents (N - P) / 2 and 1.25 N - 1.5 C + 0.25 P.
TEST_F(GrStreakTest, DroppedNodesFollowTheHermiteCurve) {
    m_streak = GrStreakCreate(0);
    GrStreakAddEmitter(m_streak, 10, 0.1f, 10, GR_STREAK_ABSOLUTE_U);  // u is the stamp
    const glm::vec3 p(0, 0, 0), c(4, 1, 0), n(5, 7, 3);
    Update(0, 0.05f, {p.x, p.y, p.z}, {0, 0, 0});
    Update(0, 0.05f, {c.x, c.y, c.z}, {0, 0, 0});
    Update(0, 0.95f, {n.x, n.y, n.z}, {0, 0, 0});
    const std::vector<StreakVertex> v = Vertices();
    u32 checked = 0;
    for (u32 i = 0; i + 1 < v.size() / 2; ++i) {
        // Nodes of the last update have stamps above 0.1 (the clock before it).
        const float stamp = v[2 * i].u;
        if (stamp <= 0.1001f)
            continue;
        const float     s = (stamp - 0.1f) / 0.95f;
        const glm::vec3 expected = glm::hermite(c, (n - p) * 0.5f, n, 1.25f * n - 1.5f * c + 0.25f * p, s);
        EXPECT_NEAR(expected.x, v[2 * i].x, 1e-5) << s;
        EXPECT_NEAR(expected.y, v[2 * i].y, 1e-5) << s;
        EXPECT_NEAR(expected.z, v[2 * i].z, 1e-5) << s;
        ++checked;
    }
    EXPECT_EQ(9u, checked);
}

// Colour: alpha fades with life unless opaque; u runs from 1 at the emitter back along the trail;
// half colour halves every channel. Indices: a strip per emitter, the bases running on.
TEST_F(GrStreakTest, FillColoursTextureAndIndices) {
    m_streak = GrStreakCreate(3);
    GrStreakAddEmitter(m_streak, 1, 0.5f, 2, 0);
    GrStreakAddEmitter(m_streak, 1, 0.5f, 2, GR_STREAK_OPAQUE);
    const u32 color = 0x80402010;
    GrStreakSetEmitterColor(m_streak, 0, &color);
    GrStreakSetEmitterColor(m_streak, 1, &color);
    for (u32 e = 0; e < 2; ++e) {
        Update(e, 0, {0, 0, 0}, {0, 1, 0});
        Update(e, 0.5f, {1, 0, 0}, {1, 1, 0}, {0, 0, 2}, {0, 0, 2});
    }
    std::vector<StreakVertex> v = Vertices();
    ASSERT_EQ(12u, v.size());  // per emitter: the first marker (life 0.5), one dropped node, the marker
    EXPECT_EQ(0x40402010u, v[0].color);  // life 0.5 of alpha 0x80
    EXPECT_EQ(0x80402010u, v[2].color);
    EXPECT_EQ(0x80402010u, v[4].color);
    EXPECT_EQ(0xFF402010u, v[6].color);
    EXPECT_FLOAT_EQ(0.0f, v[0].u);  // (stamp 0 - now 0.5) / 1 * 2 + 1
    EXPECT_FLOAT_EQ(1.0f, v[4].u);
    EXPECT_FLOAT_EQ(0.0f, v[0].z);  // the first marker drifted with no velocity
    EXPECT_EQ((std::vector<u16>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 6, 8, 9, 6, 9, 7, 8, 10, 11, 8, 11, 9}), m_indices);
    v = Vertices(GR_MATERIAL_HALF_COLOR);
    EXPECT_EQ(0x40201008u, v[2].color);
    EXPECT_EQ(0x7F201008u, v[6].color);

    GrStreakUpdateBounds(m_streak);
    EXPECT_GT(Object()->m_bound.sphereRadius, 0.0f);
}

// Any sequence of frame times, tiny, huge or zero, by time or by distance, fits the ring of
// ceil(lifeTime / dropPeriod) + 3 nodes (appending to a full ring is an assertion).
TEST_F(GrStreakTest, RandomFrameTimesNeverOverfillTheRing) {
    m_streak = GrStreakCreate(0);
    std::mt19937                          random(3);
    std::uniform_real_distribution<float> unit(0, 1);
    const float                           lives[]   = {1, 0.3f, 2.5f, 0.05f};
    const float                           periods[] = {0.25f, 0.1f, 0.7f, 0.01f, 0.33f};
    const u32                             emitters  = 8;
    for (u32 e = 0; e < emitters; ++e)
        GrStreakAddEmitter(m_streak, lives[e % 4], periods[e % 5], 1, (e & 1) ? GR_STREAK_BY_DISTANCE : 0);
    Vec3 a = {0, 0, 0};
    for (u32 sequence = 0; sequence < 100000; ++sequence) {
        const u32 e = sequence % emitters;
        for (u32 step = 0; step < 8; ++step) {
            float       dt;
            const float pick = unit(random);
            if (pick < 0.1f)
                dt = 0;
            else if (pick < 0.2f)
                dt = 1e-7f * unit(random);
            else if (pick < 0.3f)
                dt = 100 * unit(random);
            else
                dt = 0.1f * unit(random);
            a.x += dt * (unit(random) - 0.3f);
            a.y += dt * unit(random);
            Update(e, dt, a, {a.x, a.y + 1, a.z});
        }
    }
    EXPECT_GT(Object()->GetVertexCount(), 0u);
}

}  // namespace
