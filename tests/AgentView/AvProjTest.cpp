// Projectile flights: the plain arc over flat ground, arcs raised over the terrain between the
// ends, short flights that ignore it, refused arcs and ends, and flight times from the server.
#include "AvTestKit.h"

#include "AgentView/AvProj.h"
#include "AgentView/AvSound.h"

#include "Support/MapFiles.h"

#include <random>

namespace {

using namespace avtest;

struct ImpactRecord {
    HModel model;
    u32    index;
    Vec3   position;
};
std::vector<ImpactRecord>& Impacts() {
    static std::vector<ImpactRecord> s_impacts;
    return s_impacts;
}

class AvProjTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Impacts().clear();
        AvSoundSetModelSoundHookForTest([](HModel model, u32 index, const Vec3* position, bool) {
            Impacts().push_back({model, index, *position});
        });
    }
    void TearDown() override {
        AvProjShutdown();
        AvSoundSetModelSoundHookForTest(nullptr);
        Map().profile.clear();
        AvTest::TearDown();
    }
    // A flight from start to end over the given profile heights, evenly spaced between the ends
    // (the first and last at the ends).
    static AvProjFlight Flight(Vec3 start, Vec3 end, float T) { return {start, end, T, 0, 0, 0, 0}; }
    static void Profile(const Vec3& start, const Vec3& end, const std::vector<float>& heights) {
        Map().profile.clear();
        for (size_t i = 0; i < heights.size(); ++i) {
            const float f = heights.size() > 1 ? (float)i / (float)(heights.size() - 1) : 1.0f;
            Map().profile.push_back(
                {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f, heights[i]});
        }
    }
};

TEST_F(AvProjTest, ArcOverFlatGroundRisesHalfAGravityQuarter) {
    // T = 1 over flat ground: g = 720, vz = -720 + dz, the apex 180 above the chord at 0.5.
    const struct {
        float dz;
    } rows[] = {{0}, {100}, {-250}};
    for (const auto& row : rows) {
        const Vec3 start{100, 200, 50}, end{100 + 600, 200 + 800, 50 + row.dz};
        Profile(start, end, {50, 50 + row.dz / 2, 50 + row.dz});
        AvProjFlight f = Flight(start, end, 1.0f);
        ASSERT_TRUE(AvProjPlanFlight(&f)) << row.dz;
        EXPECT_FLOAT_EQ(f.g, 720.0f);
        EXPECT_FLOAT_EQ(f.vz, -720.0f + row.dz);
        EXPECT_NEAR(f.vx, 600.0f, 1e-3f);  // 1000 units in 1 s along (0.6, 0.8)
        EXPECT_NEAR(f.vy, 800.0f, 1e-3f);
        const Vec3 mid = AvProjGetPosition(&f, 0.5f), last = AvProjGetPosition(&f, 1.0f);
        EXPECT_NEAR(mid.z, 50 + row.dz / 2 - 180.0f, 1e-3f);
        EXPECT_NEAR(mid.x, 400.0f, 1e-3f);
        EXPECT_NEAR(last.x, end.x, 1e-3f);
        EXPECT_NEAR(last.y, end.y, 1e-3f);
        EXPECT_NEAR(last.z, end.z, 1e-3f);
        // The apex: vertical velocity 0 where the arc turns.
        const float apex = -f.vz / (2 * f.g);
        EXPECT_NEAR(AvProjGetVelocity(&f, apex).z, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(AvProjGetVelocity(&f, 0.3f).x, f.vx);
    }
}

TEST_F(AvProjTest, ArcClimbsOverTheGroundBetweenUnlessTheFlightIsShort) {
    // A ridge 300 up (z grows downwards) halfway along 1000 units, above the plain arc's 180.
    const Vec3 start{0, 0, 0}, end{1000, 0, 0};
    const struct {
        float T;
        float ridge;
        bool  accepted;
        bool  raised;
    } rows[] = {
        {1.0f, -300, true, true},          // raised to pass through the ridge
        {1.0f, -100, true, false},         // below the plain arc: untouched
        {0.25f, -300, true, false},        // short flights ignore the ground
        {0.2f, -100000, true, false},
        {1.0f, -100000, false, true},      // gravity capped at 7200: lift 7200 is too much
        {0.5f, -300, true, true},
    };
    for (const auto& row : rows) {
        Profile(start, end, {0, row.ridge * 0.5f, row.ridge, row.ridge * 0.5f, 0});
        AvProjFlight f = Flight(start, end, row.T);
        EXPECT_EQ(AvProjPlanFlight(&f), row.accepted) << row.T << " " << row.ridge;
        if (!row.raised) {
            EXPECT_FLOAT_EQ(f.g, 720.0f);
            continue;
        }
        EXPECT_GT(f.g, 720.0f);
        if (row.accepted)
            EXPECT_NEAR(AvProjGetPosition(&f, row.T * 0.5f).z, row.ridge, 1e-2f * std::fabs(row.ridge));
        else
            EXPECT_FLOAT_EQ(f.g, 7200.0f);
    }

    // The end below the ground there: the arc lands on the ground.
    Profile(start, end, {0, 0, -40});
    AvProjFlight f = Flight(start, end, 1.0f);
    ASSERT_TRUE(AvProjPlanFlight(&f));
    EXPECT_NEAR(AvProjGetPosition(&f, 1.0f).z, -40.0f, 1e-3f);

    // No profile: no flight.
    Map().profile.clear();
    EXPECT_FALSE(AvProjPlanFlight(&f));
}

TEST_F(AvProjTest, RaisedArcsClearEveryProfilePoint) {
    // Random rough ground: every accepted flight above a quarter second whose gravity stayed
    // below the cap passes over (or through) each profile point between the ends.
    std::mt19937                          rng(7);
    std::uniform_real_distribution<float> height(-400, 200), length(12, 5000), time(0.3f, 3.0f);
    u32                                   accepted = 0;
    for (int n = 0; n < 500; ++n) {
        const float L = length(rng);
        const Vec3  start{1000, 1000, 0}, end{1000 + L * 0.8f, 1000 - L * 0.6f, height(rng) * 0.25f};
        std::vector<float> heights = {0};
        const int          inner   = 1 + n % 20;
        for (int i = 0; i < inner; ++i)
            heights.push_back(height(rng));
        heights.push_back(end.z + std::fabs(height(rng)) * 0.1f);
        Profile(start, end, heights);
        AvProjFlight f = Flight(start, end, time(rng));
        if (!AvProjPlanFlight(&f) || f.g >= AV_PROJ_GRAVITY_MAX)
            continue;  // refused, or capped short of the steepest point
        ++accepted;
        for (size_t i = 1; i + 1 < Map().profile.size(); ++i) {
            const Vec3& p   = Map().profile[i];
            const float d   = std::hypot(p.x - start.x, p.y - start.y);
            const float tau = d / std::hypot(f.vx, f.vy);
            EXPECT_LE(AvProjGetPosition(&f, tau).z, p.z + 0.05f + 1e-4f * std::fabs(p.z)) << n << " " << i;
        }
    }
    EXPECT_GT(accepted, 250u);
}

TEST_F(AvProjTest, EndsAndFlightTimes) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec3 end;
        bool ok;
    } ends[] = {
        {{11, 0, 0}, false}, {{12, 0, 0}, true},    {{0, -12, 500}, true}, {{3000, 4000, 0}, true},
        {{3000, 4001, 0}, false}, {{inf, 0, 0}, false}, {{0, 0, 0}, false},
    };
    const Vec3 start{0, 0, 0};
    for (const auto& row : ends)
        EXPECT_EQ(AvProjCheckEnds(&start, &row.end), row.ok) << row.end.x << " " << row.end.y;
    const Vec3 badStart{nan, 0, 0}, end{100, 0, 0};
    EXPECT_FALSE(AvProjCheckEnds(&badStart, &end));

    // A flight time of 0 is no flight; a time from the server that is not finite, negative or
    // 60 s and more is refused with an Error line instead of reaching the arc.
    const struct {
        float time;
        bool  ok;
        bool  logged;
    } times[] = {
        {0.0f, false, false}, {0.5f, true, false}, {59.9f, true, false}, {60.0f, false, true},
        {inf, false, true},   {nan, false, true},  {-1.0f, false, true},
    };
    for (const auto& row : times) {
        MapLogCapture log;
        EXPECT_EQ(AvProjCheckFlightTime(row.time), row.ok) << row.time;
        EXPECT_EQ(log.Has("projectile flight time"), row.logged) << row.time;
    }
}

TEST_F(AvProjTest, ProjectilesFlyThenSoundTheirImpactUnlessLate) {
    MakeModel(u"arrow", {{AV_PROJ_SEQ_FLIGHT, 0, 1000}});
    const f32 start[3] = {1000, 1000, -20}, end[3] = {1600, 1800, -20};
    Profile({start[0], start[1], 0}, {end[0], end[1], 0}, {-20, -20, -20});

    // Refused: no flight time, ends 11 apart, no terrain profile, an arc that cannot clear a wall.
    const f32 near[3] = {1011, 1000, -20};
    EXPECT_EQ(AvProjCreate(u"arrow", start, end, 0.0f, 0), nullptr);
    EXPECT_EQ(AvProjCreate(u"arrow", start, near, 1.0f, 0), nullptr);
    EXPECT_EQ(AvProjCreate(u"arrow", start, end, 100.0f, 0), nullptr);
    const std::vector<Vec3> flat = Map().profile;
    Map().profile.clear();
    EXPECT_EQ(AvProjCreate(u"arrow", start, end, 1.0f, 0), nullptr);
    Profile({start[0], start[1], 0}, {end[0], end[1], 0}, {-20, -100000, -20});
    EXPECT_EQ(AvProjCreate(u"arrow", start, end, 1.0f, 0), nullptr);
    EXPECT_EQ(AvProjGetCount(), 0u);
    Map().profile = flat;

    // Two in flight: the first ends on time with its impact at the end point, the second is
    // first updated 1.5 s after its end and ends silently.
    ASSERT_NE(AvProjCreate(u"arrow", start, end, 1.0f, 0), nullptr);
    ASSERT_NE(AvProjCreate(u"arrow", start, end, 0.5f, AV_PROJ_FLAG_REVERSED), nullptr);
    EXPECT_EQ(AvProjGetCount(), 2u);
    TArray<HGrModel> list;
    AvProjRenderAll(0.0f, &list);
    EXPECT_GT(list.Count(), 0u);  // both submitted
    AvProjRenderAll(0.6f, &list);
    EXPECT_EQ(AvProjGetCount(), 1u);
    ASSERT_EQ(Impacts().size(), 1u);  // the half-second one ended 0.1 s ago
    EXPECT_EQ(Impacts()[0].index, 0u);
    EXPECT_NEAR(Impacts()[0].position.x, end[0], 1e-2f);
    EXPECT_NEAR(Impacts()[0].position.y, end[1], 1e-2f);
    EXPECT_NEAR(Impacts()[0].position.z, end[2], 1e-2f);
    AvProjRenderAll(1.9f, &list);  // 1.5 s past its end
    EXPECT_EQ(AvProjGetCount(), 0u);
    EXPECT_EQ(Impacts().size(), 1u);

    // Records are reused.
    ASSERT_NE(AvProjCreate(u"arrow", start, end, 1.0f, 0), nullptr);
    EXPECT_EQ(AvProjGetCount(), 1u);
}

TEST_F(AvProjTest, OrientationAlongTheVelocity) {
    // Level flight: forward is the heading and up points to -z (world z grows downwards);
    // reversed faces the other way.
    const struct {
        Vec3 velocity;
        bool reversed;
        Vec3 forward, up;
    } rows[] = {
        {{300, 0, 0}, false, {1, 0, 0}, {0, 0, -1}},
        {{0, 50, 0}, false, {0, 1, 0}, {0, 0, -1}},
        {{0, 50, 0}, true, {0, -1, 0}, {0, 0, -1}},
        {{-3, -4, 0}, false, {-0.6f, -0.8f, 0}, {0, 0, -1}},
    };
    for (const auto& row : rows) {
        Vec3 forward, up;
        AvProjGetOrientation(&row.velocity, row.reversed, &forward, &up);
        EXPECT_NEAR(forward.x, row.forward.x, 6e-3f);
        EXPECT_NEAR(forward.y, row.forward.y, 6e-3f);
        EXPECT_NEAR(forward.z, row.forward.z, 6e-3f);
        EXPECT_NEAR(up.x, row.up.x, 6e-3f);
        EXPECT_NEAR(up.y, row.up.y, 6e-3f);
        EXPECT_NEAR(up.z, row.up.z, 6e-3f);
    }
    // Climbing along +x at 45 degrees (z down): the model gets (norm.y, f.y, up.y) = (1, 0, 0)
    // and (norm.z, f.z, up.z) = (0, -0.7071, -0.7071).
    Vec3       forward, up;
    const Vec3 climb{1, 0, -1};
    AvProjGetOrientation(&climb, false, &forward, &up);
    EXPECT_NEAR(forward.x, 1.0f, 6e-3f);
    EXPECT_NEAR(forward.z, 0.0f, 6e-3f);
    EXPECT_NEAR(up.x, 0.0f, 6e-3f);
    EXPECT_NEAR(up.y, -0.7071f, 6e-3f);
    EXPECT_NEAR(up.z, -0.7071f, 6e-3f);
    EXPECT_NEAR(up.x * up.x + up.y * up.y + up.z * up.z, 1.0f, 1.2e-2f);
    // A zero velocity is logged and replaced.
    MapLogCapture log;
    const Vec3    zero{0, 0, 0};
    AvProjGetOrientation(&zero, false, &forward, &up);
    EXPECT_TRUE(log.Has("Projectile forward: (0,0,0)"));
    EXPECT_FALSE(std::isnan(forward.x));
}

}  // namespace
