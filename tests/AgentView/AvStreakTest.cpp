// Streaks: segments added at the class's rate and faded at its fade rate, slots reused, the
// ribbon's vertices along the trail, creation refused without trail points or for classes and
// durations out of range, and the projectile's streak.
#include "AvTestKit.h"

#include "AgentView/AvProj.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"

#include "Const/Programmer/ConstProgrammerTest.h"
#include "Support/MapFiles.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace avtest;

class AvStreakTest : public AvTest {
protected:
    void TearDown() override {
        for (HStreak s : m_handles)
            AvStreakRelease(s);
        AvStreakShutdown();
        AvProjShutdown();
        ConstStreakSetForTest(nullptr, nullptr);
        Map().profile.clear();
        AvTest::TearDown();
    }
    HStreak Keep(HStreak s) {
        if (s)
            m_handles.push_back(s);
        return s;
    }
    // A model with the two trail points (or only an origin point, or none).
    HModel TrailModel(const char16_t* name, bool trail = true, bool origin = false) {
        std::vector<PointDesc> points;
        if (trail) {
            points.push_back({AV_STREAK_TRAIL_KEY, 0, 0, -10});
            points.push_back({AV_STREAK_TRAIL_KEY, 0, 0, 10});
        }
        if (origin)
            points.push_back({0, 0, 0, 0});
        return MakeModel(name, {{1, 0, 100000}}, {}, points);
    }
    // The ribbon's vertices as the back end would receive them.
    static std::vector<AvStreakVertex> Vertices(HStreak s) {
        AvStreakInfo info;
        AvStreakGetInfo(s, &info);
        CIGrDynamic* d = IGrDynamicFromHandle(info.dynaset);
        EXPECT_EQ(d->GetFvf(), AV_STREAK_FVF);
        std::vector<AvStreakVertex> out(d->GetVertexCount());
        u32 result = 1;
        d->Fill((u32)out.size(), out.data(), AV_STREAK_FVF, 0, nullptr, nullptr, nullptr, &result, 0);
        return out;
    }
    static u32 Alpha(const AvStreakVertex& v) { return v.color >> 24; }
    static AvStreakInfo Info(HStreak s) {
        AvStreakInfo info;
        AvStreakGetInfo(s, &info);
        return info;
    }
    bool Render(float seconds) {
        m_list.Clear();
        return AvStreakRenderAll(seconds, &m_list);
    }
    bool Listed(HGrModel model) const {
        for (u32 i = 0; i < m_list.Count(); ++i)
            if (m_list[i] == model)
                return true;
        return false;
    }

    std::vector<HStreak> m_handles;
    TArray<HGrModel>     m_list;
};

TEST_F(AvStreakTest, ClassOneMakesTwoHundredFiftySixSegmentsASecondEachFadingInATenth) {
    // Class 1 over 0.5 s: 128 segments / 0.5 s, alpha 32 faded at 320 a second.
    HStreak s = Keep(AvStreakCreate(1, TrailModel(u"trail1"), 0.5f, 0, false));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(AvStreakGetCount(), 1u);
    const float frame = 1.0f / 64;  // exact in binary: 4 segments and a fade step of 5 a frame
    for (u32 k = 1; k <= 32; ++k) {
        ASSERT_TRUE(Render(frame)) << k;
        const AvStreakInfo info = Info(s);
        EXPECT_EQ(info.created, 4 * k) << k;
        EXPECT_TRUE(Listed(info.model));
        const std::vector<AvStreakVertex> v = Vertices(s);
        ASSERT_EQ(v.size(), info.slots * AV_STREAK_SLOT_VERTICES);
        u32 most = 0;
        for (const AvStreakVertex& vertex : v)
            most = std::max(most, Alpha(vertex));
        EXPECT_EQ(most, 32u);
        if (k == 2) {
            // The second frame's segments start where the first frame's faded edge (27) left off.
            const AvStreakVertex* newest = &v[(u32)info.newest * AV_STREAK_SLOT_VERTICES];
            EXPECT_EQ(Alpha(newest[2]), 32u);
            EXPECT_EQ(Alpha(newest[5]), 32u);
            u32 alphas[4] = {};
            for (u32 slot = 0; slot < info.slots; ++slot)
                if (slot >= 4)  // the second frame's slots, oldest first
                    alphas[slot - 4] = Alpha(v[slot * AV_STREAK_SLOT_VERTICES + 2]);
            EXPECT_EQ(alphas[0], 28u);  // 27 + 0.25 x 5
            EXPECT_EQ(alphas[1], 30u);  // 28 + 0.5 x 4: each starts from the one before
            EXPECT_EQ(alphas[2], 32u);  // 31.5 from the second's 30
            EXPECT_EQ(alphas[3], 32u);
            EXPECT_EQ(Alpha(v[0]), 27u);  // the first frame's old edge
        }
    }
    const AvStreakInfo full = Info(s);
    EXPECT_EQ(full.created, 128u);
    // Faded slots were taken again before the set grew: 7 frames of 4 segments live at once.
    EXPECT_LE(full.slots, 32u);
    EXPECT_FLOAT_EQ(full.age, 0.5f);

    // No more segments; the newest fade from 32 to 0 within the next 0.1 s.
    ASSERT_TRUE(Render(0.09f));
    EXPECT_EQ(Info(s).created, 128u);
    EXPECT_EQ(AvStreakGetCount(), 1u);
    EXPECT_FALSE(Render(0.01f));
    EXPECT_EQ(AvStreakGetCount(), 0u);
    for (const AvStreakVertex& vertex : Vertices(s))
        EXPECT_EQ(Alpha(vertex), 0u);
}

TEST_F(AvStreakTest, RibbonFollowsTheTrailWithItsTextureAcrossAndAlong) {
    // A class of our own: 4 segments over 1 s, fade 1 s, alpha 100.
    std::vector<ConstStreak> rows(CONST_STREAK_ROWS);
    rows[1] = {4, 1.0f, 0, 0, 0, 0, 100};
    ConstStreakSetForTest(rows.data(), nullptr);
    HModel model = TrailModel(u"origin", false, true);
    const Vec3 p0{100, 0, 0}, p1{120, 0, 0}, p2{140, 0, 0};
    ModelSetPositionOnly(model, &p0);
    HStreak s = Keep(AvStreakCreate(1, model, 1.0f, 0, true));
    ASSERT_NE(s, nullptr);
    ModelSetPositionOnly(model, &p1);
    ASSERT_TRUE(Render(0.5f));
    ModelSetPositionOnly(model, &p2);
    ASSERT_TRUE(Render(0.5f));
    const std::vector<AvStreakVertex> v = Vertices(s);
    ASSERT_EQ(v.size(), 4 * AV_STREAK_SLOT_VERTICES);
    // Per segment: the new edge's x (A and B alike), its alphas, texture u of the new edge.
    // Segment 0 bends from the first edge (the older and latest points both) toward p1:
    // 100 + 20 x (w + x/2) at x = 0.5, w = 0.15625. Segments 2 and 3 run along a steady motion,
    // where the curve is the straight line. The second frame faded the first by 50.
    const struct {
        float x;
        u32   alpha;
        float oldX;
        u32   oldAlpha;
    } rowsOut[] = {
        {108.125f, 50, 100, 50},
        {120, 50, 108.125f, 50},
        {130, 75, 120, 50},
        {140, 100, 130, 75},
    };
    for (u32 slot = 0; slot < 4; ++slot) {
        const AvStreakVertex* q = &v[slot * AV_STREAK_SLOT_VERTICES];
        const auto&           r = rowsOut[slot];
        // (A0, B0, B1) and (A0, B1, A1)
        EXPECT_NEAR(q[5].position.x, r.x, 1e-3f) << slot;
        EXPECT_NEAR(q[2].position.x, r.x, 1e-3f) << slot;
        EXPECT_NEAR(q[0].position.x, r.oldX, 1e-3f) << slot;
        EXPECT_NEAR(q[1].position.x, r.oldX, 1e-3f) << slot;
        EXPECT_FLOAT_EQ(q[5].position.z, AV_STREAK_ORIGIN_HALF) << slot;
        EXPECT_FLOAT_EQ(q[2].position.z, -AV_STREAK_ORIGIN_HALF) << slot;
        EXPECT_EQ(Alpha(q[5]), r.alpha) << slot;
        EXPECT_EQ(Alpha(q[2]), r.alpha) << slot;
        EXPECT_EQ(Alpha(q[0]), r.oldAlpha) << slot;
        EXPECT_EQ(q[3].position.x, q[0].position.x);
        EXPECT_EQ(q[4].position.x, q[2].position.x);
        EXPECT_NEAR(q[0].u, 0.1f * (float)slot, 1e-6f);
        EXPECT_NEAR(q[5].u, 0.1f * (float)(slot + 1), 1e-6f);
        EXPECT_EQ(q[0].v, 0.0f);
        EXPECT_EQ(q[5].v, 0.0f);
        EXPECT_EQ(q[1].v, 1.0f);
        EXPECT_EQ(q[2].v, 1.0f);
        EXPECT_EQ(q[0].color & 0xFFFFFF, 0xFFFFFFu);
    }
    // The set's bound holds the whole ribbon, the first edge included.
    const GrBound& bound = IGrDynamicFromHandle(Info(s).dynaset)->m_bound;
    EXPECT_NEAR(bound.center.x, 120.0f, 1e-3f);
    EXPECT_NEAR(bound.boxExtent.x, 20.0f, 1e-3f);
    EXPECT_NEAR(bound.boxExtent.z, AV_STREAK_ORIGIN_HALF, 1e-3f);
}

TEST_F(AvStreakTest, CreationRefusals) {
    HModel trail = TrailModel(u"t"), origin = TrailModel(u"o", false, true), bare = TrailModel(u"b", false, false);
    const struct {
        u32         streakClass;
        HModel      model;
        float       duration;
        bool        allowOrigin;
        bool        made;
        const char* error;  // the Error line's text, null: none
    } rows[] = {
        {1, trail, 0.5f, false, true, nullptr},
        {1, origin, 0.5f, false, false, nullptr},  // no trail points, and the origin not allowed
        {1, origin, 0.5f, true, true, nullptr},
        {1, bare, 0.5f, true, false, nullptr},     // no origin point either
        {0, trail, 0.5f, false, false, nullptr},   // the empty class
        {1, nullptr, 0.5f, false, false, nullptr},
        {1, trail, 0.0f, false, false, nullptr},
        {1, trail, -1.0f, false, false, nullptr},
        {1, trail, 59.9f, false, true, nullptr},
        {1, trail, 60.0f, false, false, "streak duration 60 s refused"},
        {1, trail, HUGE_VALF, false, false, "streak duration inf s refused"},
        {1, trail, NAN, false, false, "streak duration nan s refused"},
        {STREAK_CLASSES, trail, 0.5f, false, false, "streak class 22 refused"},
    };
    for (const auto& row : rows) {
        MapLogCapture log;
        HStreak s = Keep(AvStreakCreate(row.streakClass, row.model, row.duration, 0, row.allowOrigin));
        EXPECT_EQ(s != nullptr, row.made) << row.streakClass << " " << row.duration;
        if (row.error)
            EXPECT_TRUE(log.Has(row.error)) << row.error;
        else
            EXPECT_TRUE(log.Take().empty()) << row.duration;
    }
    // Owned by the list alone: no handle, yet drawn.
    const u32 before = AvStreakGetCount();
    EXPECT_EQ(AvStreakCreate(1, trail, 0.5f, AV_STREAK_FLAG_LIST_ONLY, false), nullptr);
    EXPECT_EQ(AvStreakGetCount(), before + 1);
}

// A duration so short that the rate overflows (a projectile's flight of 1e-37 s from a server)
// lays its segments at its first time; its first update in a paused frame adds none.
TEST_F(AvStreakTest, ADurationTooShortForAFiniteRateLaysItsSegmentsAtOnce) {
    HStreak s = Keep(AvStreakCreate(1, TrailModel(u"brief"), 1e-37f, 0, false));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Render(0.0f));
    EXPECT_EQ(Info(s).created, 0u);
    EXPECT_TRUE(Render(1.0f / 64));
    EXPECT_EQ(Info(s).created, 128u);
}

TEST_F(AvStreakTest, ProjectileDragsItsStreakFromItsFirstUpdate) {
    HModel arrow = MakeModel(u"arrow", {{AV_PROJ_SEQ_FLIGHT, 0, 1000}}, {},
                             {{AV_STREAK_TRAIL_KEY, 0, 0, -10}, {AV_STREAK_TRAIL_KEY, 0, 0, 10}});
    MdlFromHandle(arrow)->m_skel->transforms[0].flags |= 2 << 8;  // the bone carries both points
    const f32 start[3] = {1000, 1000, -20}, end[3] = {1600, 1800, -20};
    Map().profile      = {{start[0], start[1], -20}, {end[0], end[1], -20}};
    CAvProjectile* plain = AvProjCreate(u"arrow", start, end, 1.0f, 0);
    CAvProjectile* trail = AvProjCreate(u"arrow", start, end, 1.0f, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(trail, nullptr);
    {
        MapLogCapture log;
        AvProjSetStreakClass(plain, STREAK_CLASSES);  // past the table: none, logged
        EXPECT_TRUE(log.Has("projectile streak class 22 refused"));
    }
    AvProjSetStreakClass(trail, 3);
    // Through the agent view's render pass: projectiles, then the streaks they started.
    u32 first = 0, count = 0;
    AvRender(0.0f, &m_list, &first, &count);
    EXPECT_EQ(AvStreakGetCount(), 1u);
    AvRender(0.0f, &m_list, &first, &count);  // a paused frame starts no second streak
    AvRender(0.25f, &m_list, &first, &count);
    EXPECT_EQ(AvStreakGetCount(), 1u);
    // The streak outlives the projectile until its segments fade (class 3: 0.3 s).
    AvRender(0.8f, &m_list, &first, &count);
    EXPECT_EQ(AvProjGetCount(), 0u);
    EXPECT_EQ(AvStreakGetCount(), 1u);
    AvRender(0.31f, &m_list, &first, &count);
    EXPECT_EQ(AvStreakGetCount(), 0u);
}

}  // namespace
